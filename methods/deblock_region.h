#pragma once
// Deblock over a part of the picture, for the live preview: the file's blocks of the part
// grown by the method's reach and aligned outward to whole MCUs, rebuilt on their own. Every
// pixel of the part is then the whole run's pixel: a round of smoothing carries a change
// across at most one block of any component, and the reach counts every round.
#include <cstdint>

#include "methods/deblock.h"
#include "methods/image.h"
#include "methods/region.h"

struct PixelBox {
    std::int32_t x0, y0, x1, y1;  // [x0, x1) x [y0, y1)
};

// The box grown by reach each way, aligned outward to the image's MCUs, within the picture.
PixelBox DeblockSourceBox(const CoefficientImage& image, PixelBox part, std::int32_t reach);

// The blocks of an MCU-aligned box as an image of their own.
CoefficientImage CropCoefficients(const CoefficientImage& image, PixelBox box);

// The part's pixels: `decoded` is the whole picture as vekcli decodes it. Empty when the memory
// cannot be had or the coefficients do not belong to the picture.
Image DeblockPart(const CoefficientImage& image, const RowsView& decoded, const DeblockSettings& settings,
                  PixelBox part, std::int32_t reach, int threads);

// Deblock's region computation (region.h): the source is the whole decoded picture with the
// file's coefficients.
bool DeblockRegion(const ParamValues& values, const RegionSource& source, PixelRect region, RowPointers out,
                   const RegionWork& work);
