#include "cli/memory_budget.h"

#include <cstdio>
#include <sys/sysinfo.h>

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

std::uint64_t RoundUp(std::uint64_t n, std::uint64_t multiple) {
    return multiple == 0 ? n : (n + multiple - 1) / multiple * multiple;
}

}  // namespace

std::optional<std::uint64_t> AvailableMemory() {
    if (std::optional<std::uint64_t> bytes = MemAvailable()) return bytes;
    struct sysinfo info;
    if (sysinfo(&info) != 0) return std::nullopt;
    return (static_cast<std::uint64_t>(info.freeram) + info.bufferram) * info.mem_unit;
}

bool FitsAvailableMemory(std::uint64_t bytes) {
    const std::optional<std::uint64_t> available = AvailableMemory();
    return !available || bytes <= *available;
}

std::uint64_t DecoderLibraryBytes(const jpeg_decompress_struct& cinfo) {
    std::uint64_t bytes = kCodecFixedBytes + kCodecRowBytesPerPixel * cinfo.image_width;
    // A file of several scans is decoded from a buffer of every block's coefficients, as the
    // library sizes it.
    if (jpeg_has_multiple_scans(const_cast<j_decompress_ptr>(&cinfo))) {
        for (int c = 0; c < cinfo.num_components; ++c) {
            const jpeg_component_info& comp = cinfo.comp_info[c];
            bytes += RoundUp(comp.width_in_blocks, static_cast<std::uint64_t>(comp.h_samp_factor)) *
                     RoundUp(comp.height_in_blocks, static_cast<std::uint64_t>(comp.v_samp_factor)) *
                     sizeof(JBLOCK);
        }
    }
    return bytes;
}

std::uint64_t EncoderLibraryBytes(std::int32_t width) {
    return kCodecFixedBytes + kCodecRowBytesPerPixel * static_cast<std::uint64_t>(width > 0 ? width : 0);
}
