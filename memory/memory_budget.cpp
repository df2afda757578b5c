#include "memory/memory_budget.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <malloc.h>
#include <pthread.h>
#include <sys/resource.h>
#include <sys/sysinfo.h>
#include <unistd.h>
#include <vector>

namespace {

// Row buffers of the codecs, per pixel of width: a few groups of 16 rows of every component,
// for sampling, colour conversion and the context rows of upsampling. A bound, not a count.
constexpr std::uint64_t kCodecRowBytesPerPixel = 256;
constexpr std::uint64_t kCodecFixedBytes = std::uint64_t{1} << 20;

std::optional<std::uint64_t> MemAvailable() {
    std::FILE* f = std::fopen("/proc/meminfo", "r");
    if (!f) return std::nullopt;
    std::optional<std::uint64_t> bytes;
    char line[256];
    while (std::fgets(line, sizeof line, f)) {
        unsigned long long kib = 0;
        if (std::sscanf(line, "MemAvailable: %llu kB", &kib) == 1) {
            bytes = static_cast<std::uint64_t>(kib) * 1024;
            break;
        }
    }
    std::fclose(f);
    return bytes;
}

// The first line of a small file, without its line break; nothing when it cannot be read.
std::optional<std::string> FirstLine(const std::string& path) {
    std::FILE* f = std::fopen(path.c_str(), "r");
    if (!f) return std::nullopt;
    char line[256];
    const bool read = std::fgets(line, sizeof line, f) != nullptr;
    std::fclose(f);
    if (!read) return std::nullopt;
    std::string text(line);
    while (!text.empty() && (text.back() == '\n' || text.back() == ' ')) text.pop_back();
    return text;
}

std::optional<std::uint64_t> Number(const std::string& path) {
    const std::optional<std::string> text = FirstLine(path);
    if (!text || text->empty() || text->find_first_not_of("0123456789") != std::string::npos) return std::nullopt;
    return std::strtoull(text->c_str(), nullptr, 10);
}

// The group of the process in the hierarchy that the line of /proc/self/cgroup names: "0::"
// for v2, one listing "memory" among its controllers for v1.
std::optional<std::string> GroupOf(const std::string& selfCgroup, bool v2) {
    std::FILE* f = std::fopen(selfCgroup.c_str(), "r");
    if (!f) return std::nullopt;
    std::optional<std::string> group;
    char buffer[4096];
    while (!group && std::fgets(buffer, sizeof buffer, f)) {
        std::string line(buffer);
        if (!line.empty() && line.back() == '\n') line.pop_back();
        const std::size_t first = line.find(':'),
                          second = first == std::string::npos ? first : line.find(':', first + 1);
        if (second == std::string::npos) continue;
        const std::string controllers = "," + line.substr(first + 1, second - first - 1) + ",";
        if (v2 ? line.compare(0, 3, "0::") == 0 : controllers.find(",memory,") != std::string::npos)
            group = line.substr(second + 1);
    }
    std::fclose(f);
    return group;
}

// The file cache of a level that the kernel drops before it kills for memory: inactive_file of
// memory.stat (total_inactive_file in v1, which counts the levels below too); 0 when not told.
std::uint64_t ReclaimableCache(const std::string& statFile) {
    std::FILE* f = std::fopen(statFile.c_str(), "r");
    if (!f) return 0;
    std::uint64_t total = 0, own = 0;
    bool hasTotal = false;
    char line[256];
    while (std::fgets(line, sizeof line, f)) {
        unsigned long long bytes = 0;
        if (std::sscanf(line, "total_inactive_file %llu", &bytes) == 1) {
            total = bytes;
            hasTotal = true;
        } else if (std::sscanf(line, "inactive_file %llu", &bytes) == 1) {
            own = bytes;
        }
    }
    std::fclose(f);
    return hasTotal ? total : own;
}

// The least that limitFile minus usageFile leaves at any level from the process's group up to
// root; nothing when no level has a limit. The usage counts the file cache, of which what the
// kernel may drop at once is left too, as MemAvailable counts it.
std::optional<std::uint64_t> LeastLeft(const std::string& root, const std::string& group, const char* limitFile,
                                       const char* usageFile) {
    namespace fs = std::filesystem;
    std::vector<std::string> parts;
    for (const fs::path& part : fs::path(group).relative_path())
        if (!part.empty() && part != ".") parts.push_back(part.string());
    // Inside a container the tree may begin at the container's own group: the deepest tail of
    // the path that exists under root is the process's group.
    std::size_t skip = 0;
    const auto levelPath = [&](std::size_t depth) {
        fs::path level = root;
        for (std::size_t i = skip; i < skip + depth; ++i) level /= parts[i];
        return level;
    };
    std::error_code ec;
    while (skip < parts.size() && !fs::is_directory(levelPath(parts.size() - skip), ec)) ++skip;
    if (!fs::is_directory(levelPath(parts.size() - skip), ec)) return std::nullopt;
    std::optional<std::uint64_t> least;
    for (std::size_t depth = parts.size() - skip + 1; depth-- > 0;) {
        const fs::path level = levelPath(depth);
        // "max" (v2) is no number: that level sets no limit.
        const std::optional<std::uint64_t> limit = Number((level / limitFile).string());
        if (!limit) continue;
        std::uint64_t used = Number((level / usageFile).string()).value_or(0);
        used -= std::min(used, ReclaimableCache((level / "memory.stat").string()));
        const std::uint64_t left = *limit > used ? *limit - used : 0;
        if (!least || left < *least) least = left;
    }
    return least;
}

std::uint64_t RoundUp(std::uint64_t n, std::uint64_t multiple) {
    return multiple == 0 ? n : (n + multiple - 1) / multiple * multiple;
}

}  // namespace

std::optional<std::uint64_t> CgroupMemoryLeft(const CgroupPaths& paths) {
    if (const std::optional<std::string> group = GroupOf(paths.selfCgroup, true))
        if (std::optional<std::uint64_t> left = LeastLeft(paths.v2Root, *group, "memory.max", "memory.current"))
            return left;
    if (const std::optional<std::string> group = GroupOf(paths.selfCgroup, false))
        return LeastLeft(paths.v1MemoryRoot, *group, "memory.limit_in_bytes", "memory.usage_in_bytes");
    return std::nullopt;
}

std::optional<std::uint64_t> AvailableMemory() {
    std::optional<std::uint64_t> bytes = MemAvailable();
    if (!bytes) {
        struct sysinfo info;
        if (sysinfo(&info) == 0) bytes = (static_cast<std::uint64_t>(info.freeram) + info.bufferram) * info.mem_unit;
    }
    // A container's limit is not in MemAvailable: past it the kernel kills the run.
    const std::optional<std::uint64_t> group = CgroupMemoryLeft();
    if (group && (!bytes || *group < *bytes)) bytes = group;
    return bytes;
}

std::optional<std::uint64_t> AddressSpaceLeft() {
    rlimit limit{};
    if (getrlimit(RLIMIT_AS, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY) return std::nullopt;
    // The first number of statm: the pages of every mapping, as the limit counts them.
    unsigned long long pages = 0;
    std::FILE* f = std::fopen("/proc/self/statm", "r");
    const bool read = f && std::fscanf(f, "%llu", &pages) == 1;
    if (f) std::fclose(f);
    const long pageBytes = sysconf(_SC_PAGESIZE);
    // Without the count of what is mapped, the limit alone bounds what is left.
    const std::uint64_t used = read && pageBytes > 0 ? pages * static_cast<std::uint64_t>(pageBytes) : 0;
    return limit.rlim_cur > used ? limit.rlim_cur - used : 0;
}

std::uint64_t ThreadStacksBytes(int threads) {
    constexpr std::uint64_t kMostStackBytes = std::uint64_t{8} << 20;
    std::uint64_t stack = kMostStackBytes;
    pthread_attr_t attributes;
    if (pthread_getattr_default_np(&attributes) == 0) {
        std::size_t size = 0;
        if (pthread_attr_getstacksize(&attributes, &size) == 0 && size > 0)
            stack = std::min<std::uint64_t>(size, stack);
        pthread_attr_destroy(&attributes);
    }
    return static_cast<std::uint64_t>(std::max(threads, 0)) * stack;
}

void FitAllocatorToAddressSpace() {
    if (AddressSpaceLeft()) mallopt(M_ARENA_MAX, 1);
}

bool FitsAvailableMemory(std::uint64_t bytes, std::uint64_t addressBytes) {
    const std::optional<std::uint64_t> available = AvailableMemory();
    if (available && bytes > *available) return false;
    const std::optional<std::uint64_t> addressSpace = AddressSpaceLeft();
    return !addressSpace || addressBytes <= *addressSpace;
}

std::uint64_t DecoderLibraryBytes(const jpeg_decompress_struct& cinfo) {
    std::uint64_t bytes = kCodecFixedBytes + kCodecRowBytesPerPixel * cinfo.image_width;
    // A file of several scans is decoded from a buffer of every block's coefficients, as the
    // library sizes it.
    if (jpeg_has_multiple_scans(const_cast<j_decompress_ptr>(&cinfo))) {
        for (int c = 0; c < cinfo.num_components; ++c) {
            const jpeg_component_info& comp = cinfo.comp_info[c];
            bytes += RoundUp(comp.width_in_blocks, static_cast<std::uint64_t>(comp.h_samp_factor)) *
                     RoundUp(comp.height_in_blocks, static_cast<std::uint64_t>(comp.v_samp_factor)) * sizeof(JBLOCK);
        }
    }
    return bytes;
}

std::uint64_t EncoderLibraryBytes(std::int32_t width) {
    return kCodecFixedBytes + kCodecRowBytesPerPixel * static_cast<std::uint64_t>(width > 0 ? width : 0);
}
