#include "suggest/suggest_estimate.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <utility>
#include <vector>

#include "jpeg/jpeg_decompression.h"
#include "methods/earlier_save.h"

QuantTable StandardLuminanceTable(int quality) { return StandardQuant(false, quality, true); }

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

std::optional<QuantTable> LuminanceTable(const jpeg_decompress_struct& cinfo) {
    const int slot = cinfo.num_components > 0 ? cinfo.comp_info[0].quant_tbl_no : 0;
    const JQUANT_TBL* q = slot >= 0 && slot < NUM_QUANT_TBLS ? cinfo.quant_tbl_ptrs[slot] : nullptr;
    if (!q) return std::nullopt;
    QuantTable table{};
    for (std::size_t i = 0; i < table.size(); ++i) table[i] = q->quantval[i];
    return table;
}

std::optional<QuantTable> ReadLuminanceTable(const char* path) {
    FILE* file = std::fopen(path, "rb");
    if (!file) return std::nullopt;
    JpegDecompression decompression;
    std::optional<QuantTable> table;
    // Warnings held and dropped: a decode of the picture prints them.
    if (decompression.Start(file, JpegWarnings::kHold)) table = LuminanceTable(decompression.Info());
    decompression.Destroy();
    std::fclose(file);
    return table;
}

namespace {

// Tiles of this many pixels square, whose finest detail is measured on its own.
constexpr std::int32_t kTile = 32;

// The value below which this share of values lies (values reordered).
double Quantile(std::vector<double>& values, double share) {
    const std::size_t k = static_cast<std::size_t>(share * static_cast<double>(values.size() - 1));
    std::nth_element(values.begin(), values.begin() + static_cast<std::ptrdiff_t>(k), values.end());
    return values[k];
}

// One tile's detail: the RMS of the diagonal Haar detail of its pixels (level 1) and of its
// 2 x 2 means (level 2), over all three channels, and of the luma's level-1 detail its energy
// and its sums of products with the next block to the right and below; false for a tile so dark
// or bright in some channel that clipping would hide its noise.
struct TileMeasure {
    double level1 = 0.0, level2 = 0.0;
    double energy = 0.0, horizontal = 0.0, vertical = 0.0;
};

bool TileDetail(const Image& image, std::int32_t left, std::int32_t top, TileMeasure& tile) {
    constexpr int kBlocks = kTile / 2;  // level-1 blocks along a side
    constexpr double kLuma[3] = {0.299, 0.587, 0.114};
    double luma[kBlocks][kBlocks] = {};
    double sum1 = 0.0, sum2 = 0.0;
    double mean[3] = {0.0, 0.0, 0.0};
    for (std::int32_t y = top; y < top + kTile; y += 4) {
        const std::uint8_t* rows[4] = {image.Row(y), image.Row(y + 1), image.Row(y + 2), image.Row(y + 3)};
        for (std::int32_t x = left; x < left + kTile; x += 4) {
            for (int c = 0; c < 3; ++c) {
                double quad[2][2];  // the 2 x 2 means of this 4 x 4 block
                for (int qy = 0; qy < 2; ++qy) {
                    for (int qx = 0; qx < 2; ++qx) {
                        const std::uint8_t* a = rows[2 * qy] + 3 * (x + 2 * qx) + c;
                        const std::uint8_t* b = rows[2 * qy + 1] + 3 * (x + 2 * qx) + c;
                        const double hh = (a[0] - a[3] - b[0] + b[3]) / 2.0;
                        sum1 += hh * hh;
                        luma[(y - top) / 2 + qy][(x - left) / 2 + qx] += kLuma[c] * hh;
                        quad[qy][qx] = (a[0] + a[3] + b[0] + b[3]) / 4.0;
                        mean[c] += quad[qy][qx];
                    }
                }
                const double hh2 = (quad[0][0] - quad[0][1] - quad[1][0] + quad[1][1]) / 2.0;
                sum2 += hh2 * hh2;
            }
        }
    }
    constexpr double quads = (kTile / 2) * (kTile / 2);
    for (const double m : mean)
        if (m / quads <= 16.0 || m / quads >= 239.0) return false;
    tile.level1 = std::sqrt(sum1 / (quads * 3.0));
    tile.level2 = std::sqrt(sum2 / (quads / 4.0 * 3.0));
    for (int by = 0; by < kBlocks; ++by) {
        for (int bx = 0; bx < kBlocks; ++bx) {
            tile.energy += luma[by][bx] * luma[by][bx];
            if (bx + 1 < kBlocks) tile.horizontal += luma[by][bx] * luma[by][bx + 1];
            if (by + 1 < kBlocks) tile.vertical += luma[by][bx] * luma[by + 1][bx];
        }
    }
    return true;
}

}  // namespace

NoiseMeasure MeasureNoise(const Image& image) {
    std::vector<TileMeasure> tiles;
    for (std::int32_t top = 0; top + kTile <= image.height; top += kTile) {
        for (std::int32_t left = 0; left + kTile <= image.width; left += kTile) {
            TileMeasure tile;
            if (TileDetail(image, left, top, tile)) tiles.push_back(tile);
        }
    }
    if (tiles.empty()) return {};
    std::vector<double> level1, ratio;
    for (const TileMeasure& t : tiles) level1.push_back(t.level1);
    // The smoothest tiles show the noise with the least texture on top.
    const double typical = Quantile(level1, 0.10);
    const double smooth = Quantile(level1, 0.20);
    double energy = 0.0, horizontal = 0.0, vertical = 0.0;
    for (const TileMeasure& t : tiles) {
        if (t.level1 > smooth || t.level1 <= 0.0) continue;
        ratio.push_back(t.level2 / t.level1);
        energy += t.energy;
        horizontal += t.horizontal;
        vertical += t.vertical;
    }
    if (ratio.empty()) return {};
    NoiseMeasure measure;
    // White noise halves from one level to the next (ratio 0.5); texture keeps or grows its
    // detail (1 or more). Taking the next level's share out leaves the noise alone.
    const double r = Quantile(ratio, 0.5);
    measure.level = typical * std::sqrt(std::max(0.0, 4.0 / 3.0 * (1.0 - r * r)));
    // White noise is independent from one block to the next; texture is not.
    if (energy > 0.0) measure.structure = (std::abs(horizontal) + std::abs(vertical)) / energy;
    return measure;
}

double EstimateNoise(const Image& image) { return MeasureNoise(image).level; }
