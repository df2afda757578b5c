#pragma once
// A folder's default ACL set with setfacl, for the tests of what a new file gets in it.
#include <cstdlib>
#include <string>
#include <sys/stat.h>
#include <sys/xattr.h>

// Gives folder the default ACL "u::rw,g::rw,o::-" (a new file: -rw-rw----). Empty on success,
// else why not, for the test's skip: no setfacl, or a file system without ACLs.
inline std::string SetGroupOnlyDefaultAcl(const std::string& folder) {
    if (std::system("command -v setfacl >/dev/null 2>&1") != 0) return "setfacl is not installed (Debian: acl)";
    const std::string command = "setfacl -d -m u::rw,g::rw,o::- '" + folder + "' 2>/dev/null";
    if (std::system(command.c_str()) != 0) return "the file system of " + folder + " has no ACLs";
    return {};
}

// The permission bits of the file at path, -1 when it is missing.
inline int ModeOf(const std::string& path) {
    struct stat st;
    return stat(path.c_str(), &st) == 0 ? static_cast<int>(st.st_mode & 07777) : -1;
}

// The access ACL of the file at path as the kernel keeps it; empty when it has none.
inline std::string AccessAclOf(const std::string& path) {
    char acl[4096];
    const ssize_t size = getxattr(path.c_str(), "system.posix_acl_access", acl, sizeof acl);
    return size > 0 ? std::string(acl, static_cast<std::size_t>(size)) : std::string();
}
