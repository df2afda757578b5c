#include "methods/deblock_region.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "methods/deblock_driver.h"

namespace {

std::int32_t Down(std::int32_t v, std::int32_t step) { return v / step * step; }
std::int32_t Up(std::int32_t v, std::int32_t step) { return (v + step - 1) / step * step; }

}  // namespace

PixelBox DeblockSourceBox(const CoefficientImage& image, PixelBox part, std::int32_t reach) {
    const std::int32_t mw = 8 * image.maxHSampling, mh = 8 * image.maxVSampling;
    return PixelBox{Down(std::max(part.x0 - reach, 0), mw), Down(std::max(part.y0 - reach, 0), mh),
                    std::min(Up(part.x1 + reach, mw), image.width), std::min(Up(part.y1 + reach, mh), image.height)};
}

CoefficientImage CropCoefficients(const CoefficientImage& image, PixelBox box) {
    CoefficientImage out;
    out.width = box.x1 - box.x0;
    out.height = box.y1 - box.y0;
    out.maxHSampling = image.maxHSampling;
    out.maxVSampling = image.maxVSampling;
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

Image DeblockPart(const CoefficientImage& image, const Image& decoded, const DeblockSettings& settings, PixelBox part,
                  std::int32_t reach, int threads) {
    if (image.width != decoded.width || image.height != decoded.height) return Image();
    // The upsampling is the whole picture's: a crop's edge column may hold fewer samples.
    const std::vector<ComponentUpsampling> how = DeblockUpsampling(image);
    if (how.empty()) return Image();
    part = PixelBox{std::clamp(part.x0, 0, image.width), std::clamp(part.y0, 0, image.height),
                    std::clamp(part.x1, 0, image.width), std::clamp(part.y1, 0, image.height)};
    if (part.x1 < part.x0 || part.y1 < part.y0) return Image();
    if (part.x1 == part.x0 || part.y1 == part.y0) return AllocateImage(part.x1 - part.x0, part.y1 - part.y0);
    const PixelBox box = DeblockSourceBox(image, part, DeblockSamplingReach(image, std::max(reach, 0)));
    const CoefficientImage crop = CropCoefficients(image, box);
    std::vector<CorrectionPlane> corrections;
    if (!DeblockCorrections(crop, settings, threads, corrections)) return Image();
    const std::int32_t w = box.x1 - box.x0, h = box.y1 - box.y0;
    Image around = AllocateImage(w, h);
    if (!around) return Image();
    std::vector<std::uint8_t*> rows(static_cast<std::size_t>(h));
    for (std::int32_t y = 0; y < h; ++y) {
        std::memcpy(around.Row(y), decoded.Row(box.y0 + y) + 3 * static_cast<std::size_t>(box.x0), around.RowBytes());
        rows[static_cast<std::size_t>(y)] = around.Row(y);
    }
    AddCorrections(crop, how, corrections, rows.data(), 0, h, w);
    Image out = AllocateImage(part.x1 - part.x0, part.y1 - part.y0);
    if (!out) return Image();
    for (std::int32_t y = part.y0; y < part.y1; ++y)
        std::memcpy(out.Row(y - part.y0), around.Row(y - box.y0) + 3 * static_cast<std::size_t>(part.x0 - box.x0),
                    out.RowBytes());
    return out;
}
