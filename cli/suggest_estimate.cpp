#include "cli/suggest_estimate.h"

#include <cstdio>
#include <cstdlib>
#include <vector>

#include "cli/jpeg_error.h"

namespace {

// The luminance table of the JPEG standard's annex K, which libjpeg scales by the quality.
constexpr QuantTable kAnnexKLuminance{
    16, 11, 10, 16, 24,  40,  51,  61,  12, 12, 14, 19, 26,  58,  60,  55,
    14, 13, 16, 24, 40,  57,  69,  56,  14, 17, 22, 29, 51,  87,  80,  62,
    18, 22, 37, 56, 68,  109, 103, 77,  24, 35, 55, 64, 81,  104, 113, 92,
    49, 64, 78, 87, 103, 121, 120, 101, 72, 92, 95, 98, 112, 100, 103, 99};

}  // namespace

QuantTable StandardLuminanceTable(int quality) {
    // jpeg_quality_scaling and jpeg_add_quant_table with force-baseline.
    const long scale = quality < 50 ? 5000 / quality : 200 - 2 * quality;
    QuantTable table;
    for (std::size_t i = 0; i < table.size(); ++i) {
        long v = (kAnnexKLuminance[i] * scale + 50) / 100;
        if (v < 1) v = 1;
        if (v > 255) v = 255;
        table[i] = static_cast<std::uint16_t>(v);
    }
    return table;
}

int EstimateJpegQuality(const QuantTable& table) {
    int best = 1;
    long bestDistance = -1;
    for (int q = 1; q <= 100; ++q) {
        const QuantTable standard = StandardLuminanceTable(q);
        long distance = 0;
        for (std::size_t i = 0; i < table.size(); ++i) distance += std::labs(long{table[i]} - long{standard[i]});
        if (bestDistance < 0 || distance < bestDistance) {
            best = q;
            bestDistance = distance;
        }
    }
    return best;
}

std::optional<QuantTable> ReadLuminanceTable(const char* path) {
    FILE* file = std::fopen(path, "rb");
    if (!file) return std::nullopt;
    JpegErrorTrap trap;
    jpeg_decompress_struct cinfo{};
    cinfo.err = UseErrorTrap(trap, JpegWarnings::kHold);  // held and dropped: the decode printed them
    bool created = false;
    QuantTable table{};
    bool found = false;
    const bool read = Guarded(trap, [&] {
        jpeg_create_decompress(&cinfo);
        created = true;
        jpeg_stdio_src(&cinfo, file);
        jpeg_read_header(&cinfo, TRUE);
        const int slot = cinfo.num_components > 0 ? cinfo.comp_info[0].quant_tbl_no : 0;
        const JQUANT_TBL* q = slot >= 0 && slot < NUM_QUANT_TBLS ? cinfo.quant_tbl_ptrs[slot] : nullptr;
        if (q) {
            for (std::size_t i = 0; i < table.size(); ++i) table[i] = q->quantval[i];
            found = true;
        }
    });
    if (created) jpeg_destroy_decompress(&cinfo);
    std::fclose(file);
    if (!read || !found) return std::nullopt;
    return table;
}

double EstimateNoise(const Image& image) {
    // |a - b - c + d| of every 2 x 2 block and channel is 0 to 1020; its histogram gives the
    // median without holding the values.
    std::vector<std::uint64_t> counts(1021, 0);
    std::uint64_t total = 0;
    for (std::int32_t y = 0; y + 1 < image.height; y += 2) {
        const std::uint8_t* top = image.Row(y);
        const std::uint8_t* bottom = image.Row(y + 1);
        for (std::int32_t x = 0; x + 1 < image.width; x += 2) {
            for (int c = 0; c < 3; ++c) {
                const int i = 3 * x + c;
                const int hh = top[i] - top[i + 3] - bottom[i] + bottom[i + 3];
                ++counts[static_cast<std::size_t>(hh < 0 ? -hh : hh)];
            }
        }
        total += static_cast<std::uint64_t>(image.width / 2) * 3u;
    }
    if (total == 0) return 0.0;
    // The median: 0 when at least half the details are 0 (a flat picture has no noise),
    // otherwise interpolated with each integer value spread over the step around it.
    const double half = static_cast<double>(total) / 2.0;
    double below = static_cast<double>(counts[0]);
    double median = 0.0;
    for (std::size_t v = 1; v < counts.size() && below < half; ++v) {
        const double n = static_cast<double>(counts[v]);
        if (below + n >= half) median = static_cast<double>(v) - 0.5 + (half - below) / n;
        below += n;
    }
    // The Haar detail is (a - b - c + d) / 2, whose deviation is that of the noise.
    return median / 2.0 / 0.6745;
}
