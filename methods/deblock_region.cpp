#include "methods/deblock_region.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <vector>

#include "methods/deblock_chroma.h"
#include "methods/deblock_driver.h"

namespace {

// Division truncates toward zero, so v must not be negative: with step 16, 37 gives 32.
std::int32_t Down(std::int32_t v, std::int32_t step) { return v / step * step; }
std::int32_t Up(std::int32_t v, std::int32_t step) { return (v + step - 1) / step * step; }

}  // namespace

PixelBox DeblockSourceBox(const CoefficientImage& image, PixelBox part, std::int32_t reach) {
    const std::int32_t mw = 8 * image.maxHSampling, mh = 8 * image.maxVSampling;
    // With 16-pixel MCUs, x from 100 to 200 and a reach of 32 give 64 to 240; in a picture 235
    // wide the end becomes 235, the one case where it may be unaligned.
    return PixelBox{Down(std::max(part.x0 - reach, 0), mw), Down(std::max(part.y0 - reach, 0), mh),
                    std::min(Up(part.x1 + reach, mw), image.width), std::min(Up(part.y1 + reach, mh), image.height)};
}

CoefficientImage CropCoefficients(const CoefficientImage& image, PixelBox box) {
    CoefficientImage out;
    out.width = box.x1 - box.x0;
    out.height = box.y1 - box.y0;
    out.maxHSampling = image.maxHSampling;
    out.maxVSampling = image.maxVSampling;
    out.movedEarlierBlocks = image.movedEarlierBlocks;
    for (const CoefficientPlane& p : image.planes) {
        // Pixels per block of this component across and down.
        const std::int32_t bw = 8 * image.maxHSampling / p.hSampling, bh = 8 * image.maxVSampling / p.vSampling;
        const std::int32_t bx0 = box.x0 / bw, by0 = box.y0 / bh;
        // At the picture's edge the padding blocks come too, as in the whole run.
        const std::int32_t bx1 = box.x1 == image.width ? p.blocksWide : std::min(Up(box.x1, bw) / bw, p.blocksWide);
        const std::int32_t by1 = box.y1 == image.height ? p.blocksHigh : std::min(Up(box.y1, bh) / bh, p.blocksHigh);
        CoefficientPlane c;
        c.blocksWide = bx1 - bx0;
        c.blocksHigh = by1 - by0;
        c.hSampling = p.hSampling;
        c.vSampling = p.vSampling;
        c.quant = p.quant;
        c.earlierQuant = p.earlierQuant;
        c.binShift = p.binShift;
        // The samples inside the picture: to its edge where the box reaches it, else the blocks.
        c.width = box.x1 == image.width ? p.width - bx0 * 8 : c.blocksWide * 8;
        c.height = box.y1 == image.height ? p.height - by0 * 8 : c.blocksHigh * 8;
        c.coefficients.resize(static_cast<std::size_t>(c.blocksWide) * static_cast<std::size_t>(c.blocksHigh) * 64);
        for (std::int32_t by = 0; by < c.blocksHigh; ++by)
            std::memcpy(
                c.coefficients.data() + static_cast<std::size_t>(by) * static_cast<std::size_t>(c.blocksWide) * 64,
                p.Block(bx0, by0 + by), static_cast<std::size_t>(c.blocksWide) * 64 * sizeof(std::int16_t));
        out.planes.push_back(std::move(c));
    }
    return out;
}

std::int32_t DeblockSamplingReach(const CoefficientImage& image, std::int32_t reach) {
    // The coarsest component's block in pixels, across or down.
    std::int32_t coarsest = 16;
    for (const CoefficientPlane& p : image.planes)
        if (p.hSampling > 0 && p.vSampling > 0)
            coarsest = std::max({coarsest, 8 * image.maxHSampling / p.hSampling, 8 * image.maxVSampling / p.vSampling});
    return static_cast<std::int32_t>(static_cast<std::int64_t>(reach) * coarsest / 16);
}

bool DeblockRegion(const ParamValues& values, const RegionSource& source, PixelRect region, RowPointers out,
                   const RegionWork& work) {
    const PixelRect picture{0, 0, source.pictureWidth, source.pictureHeight};
    if (!source.coefficients || source.area != picture || work.Cancelled()) return false;
    const CoefficientImage& image = *source.coefficients;
    if (image.width != picture.x1 || image.height != picture.y1) return false;
    // The upsampling is the whole picture's: a crop's edge column may hold fewer samples.
    const std::vector<ComponentUpsampling> how = DeblockUpsampling(image);
    if (how.empty()) return false;
    region = PixelRect{std::clamp(region.x0, 0, picture.x1), std::clamp(region.y0, 0, picture.y1),
                       std::clamp(region.x1, 0, picture.x1), std::clamp(region.y1, 0, picture.y1)};
    if (region.Empty()) return true;
    const PixelBox box = DeblockSourceBox(image, PixelBox{region.x0, region.y0, region.x1, region.y1},
                                          DeblockSamplingReach(image, DeblockReach(values).rows));
    const bool whole = box.x0 == 0 && box.y0 == 0 && box.x1 == picture.x1 && box.y1 == picture.y1;
    CoefficientImage crop;
    if (!whole) crop = CropCoefficients(image, box);
    const CoefficientImage& from = whole ? image : crop;
    std::vector<CorrectionPlane> corrections;
    if (!DeblockCorrections(from, SettingsFrom<DeblockSettings>(values), work.threads, corrections, work.step,
                            work.cancel) ||
        work.Cancelled() || !RemakeChroma(from, how, source.resultChroma, corrections, work.threads))
        return false;
    if (source.arrive && !source.arrive(box.y1)) return false;
    // Rows of the box's width, from its first column: the region's rows straight through out where
    // the region spans the box, else each band's rows in a raster of their own.
    const std::int32_t w = box.x1 - box.x0;
    const std::size_t left = 3 * static_cast<std::size_t>(region.x0 - box.x0);
    const std::size_t bytes = 3 * static_cast<std::size_t>(region.Width());
    const bool spans = region.x0 == box.x0 && region.x1 == box.x1;
    std::atomic<bool> shortOfMemory{false};
    const bool done = InRegionBands(region.Height(), work, [&](std::int32_t first, std::int32_t last) {
        Image band;
        std::vector<std::uint8_t*> rows(static_cast<std::size_t>(last - first));
        if (!spans) {
            band = AllocateImage(w, last - first);
            if (!band) {
                shortOfMemory.store(true);
                return;
            }
        }
        for (std::int32_t r = first; r < last; ++r) {
            const std::uint8_t* pixels = source.pixels.Row(region.y0 + r) + 3 * static_cast<std::size_t>(box.x0);
            std::uint8_t* row = spans ? out[r] : band.Row(r - first);
            if (row != pixels) std::memcpy(row, pixels, 3 * static_cast<std::size_t>(w));
            rows[static_cast<std::size_t>(r - first)] = row;
        }
        AddCorrections(from, how, corrections, rows.data(), region.y0 - box.y0 + first, region.y0 - box.y0 + last, w);
        if (!spans)
            for (std::int32_t r = first; r < last; ++r) std::memcpy(out[r], band.Row(r - first) + left, bytes);
    });
    return done && !shortOfMemory.load();
}
