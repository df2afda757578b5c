#pragma once
// Deblock over a part of the picture, for the live preview: the file's blocks of the part
// grown by the method's reach and aligned outward to whole MCUs, rebuilt on their own. Every
// pixel of the part is then the whole run's pixel: a round of smoothing carries a change
// across at most one block of any component, and the reach counts every round.
#include <cstdint>

#include "methods/deblock.h"
#include "methods/image.h"

struct PixelBox {
    std::int32_t x0, y0, x1, y1;  // [x0, x1) x [y0, y1)
};

// The box grown by reach each way, aligned outward to the image's MCUs, within the picture.
PixelBox DeblockSourceBox(const CoefficientImage& image, PixelBox part, std::int32_t reach);

// The blocks of an MCU-aligned box as an image of their own.
CoefficientImage CropCoefficients(const CoefficientImage& image, PixelBox box);

// The reach for this image's sampling: `reach` (DeblockReach's, for blocks of 16 pixels at the
// coarsest) grown in proportion where a component's blocks cover more pixels (ratios 3 and 4).
std::int32_t DeblockSamplingReach(const CoefficientImage& image, std::int32_t reach);

// The part's pixels (clipped to the picture): `decoded` is the whole picture as vekcli decodes it. Empty when the memory
// cannot be had, the coefficients do not belong to the picture or their sampling is not one
// the library decodes.
Image DeblockPart(const CoefficientImage& image, const Image& decoded, const DeblockSettings& settings, PixelBox part,
                  std::int32_t reach, int threads);
