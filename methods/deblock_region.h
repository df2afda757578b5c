#pragma once
// Deblock's region computation, for vekcli's run (once over the whole picture: its reach makes
// bands wasteful) and the live preview's part alike: the file's blocks of the region grown by
// the method's reach and aligned outward to whole MCUs, rebuilt on their own (the whole file's
// when that is all of it). Every pixel of the region is then the whole run's pixel: a round of
// smoothing carries a change across at most one block of any component, and the reach counts
// every round. What Deblock derives from the whole file (the upsampling of its components, the
// reach of its sampling, the earlier save's steps marked in the planes) is taken from the whole
// file's coefficients, never from the cut.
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

// The reach for this image's sampling: `reach` (DeblockReach's, for blocks of 16 pixels at the
// coarsest) grown in proportion where a component's blocks cover more pixels (ratios 3 and 4).
std::int32_t DeblockSamplingReach(const CoefficientImage& image, std::int32_t reach);

// The region (region.h) from the whole decoded picture and the file's coefficients; the
// corrections' rounds on work's threads, reporting each step and looking at cancel before each,
// and the pixels it adds them to waited for (source.arrive) only once the corrections are made.
// out may be the source's own rows, which it then adds to. False when cancelled, when the memory
// cannot be had, or when the coefficients do not belong to the picture or their sampling is not
// one the library decodes.
bool DeblockRegion(const ParamValues& values, const RegionSource& source, PixelRect region, RowPointers out,
                   const RegionWork& work);
