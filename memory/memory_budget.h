#pragma once
// Whether the memory of a run can be had. A header of a few hundred bytes can claim
// 65500 x 65500 pixels; a run that would need more than the system has is refused at once,
// before anything large is allocated, instead of paging for minutes until the kernel's
// out-of-memory killer ends some process.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <optional>
#include <string>

#include <jpeglib.h>

// Decides, once the header is read, whether a run over a width x height input may go on when
// the JPEG library needs libraryBytes to decode it.
using MemoryCheck = std::function<bool(std::int32_t width, std::int32_t height, std::uint64_t libraryBytes)>;

// What the system says it can give now without swapping: MemAvailable of /proc/meminfo, else
// sysinfo's free and buffer memory, and no more than the process's control groups still allow
// (CgroupMemoryLeft); nothing when none tells.
std::optional<std::uint64_t> AvailableMemory();

// Where the control groups are looked up; a test points them at a fake tree.
struct CgroupPaths {
    std::string selfCgroup = "/proc/self/cgroup";
    std::string v2Root = "/sys/fs/cgroup";  // the unified hierarchy
    std::string v1MemoryRoot = "/sys/fs/cgroup/memory";
};

// The least that any level of the process's control group, from its own up to the root, still
// allows: memory.max minus memory.current in cgroup v2, or, where no v2 level limits memory,
// memory.limit_in_bytes minus memory.usage_in_bytes of cgroup v1; the inactive file cache of
// memory.stat, which the kernel drops before it kills, counts as allowed. Nothing when no level sets a
// limit. A container that sees its own group as the root of the tree is looked up from the
// deepest part of the group's path that exists there.
std::optional<std::uint64_t> CgroupMemoryLeft(const CgroupPaths& paths = {});

// What the process's address-space limit (RLIMIT_AS) still leaves: the limit less the address
// space mapped now (/proc/self/statm); nothing when no limit is set.
std::optional<std::uint64_t> AddressSpaceLeft();

// Address space the stacks of `threads` threads started from now on reserve: the size every new
// thread's stack gets by default, at most 8 MiB each (a thread refused for its stack leaves
// its work to fewer).
std::uint64_t ThreadStacksBytes(int threads);

// Under an address-space limit, the allocator keeps every thread's small allocations in one
// arena instead of reserving 64 MiB of address space for each thread's own; call before the
// first thread starts. Nothing without a limit.
void FitAllocatorToAddressSpace();

// Whether bytes more can be had (AvailableMemory), and addressBytes more of address space
// (AddressSpaceLeft): the bytes and whatever the run reserves beside them, as its threads'
// stacks. True when the system does not tell.
bool FitsAvailableMemory(std::uint64_t bytes, std::uint64_t addressBytes);
inline bool FitsAvailableMemory(std::uint64_t bytes) { return FitsAvailableMemory(bytes, bytes); }

// What the decoder of cinfo (its header read) holds: the coefficients of the whole image when
// the file has several scans, and its row buffers.
std::uint64_t DecoderLibraryBytes(const jpeg_decompress_struct& cinfo);

// What one libjpeg compress object holds for a picture width pixels wide: its row buffers.
std::uint64_t EncoderLibraryBytes(std::int32_t width);
