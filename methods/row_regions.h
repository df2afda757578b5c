#pragma once
// The region computations of the methods that work on rows of pixels (region.h): HCleanup,
// VCleanup, SmartBlur and ResDouble, each over its kernel, with the reach its entry declares.
#include "methods/region.h"

bool HCleanupRegion(const ParamValues& values, const RegionSource& source, PixelRect region, RowPointers out,
                    const RegionWork& work);
bool VCleanupRegion(const ParamValues& values, const RegionSource& source, PixelRect region, RowPointers out,
                    const RegionWork& work);
// Every pass of the values; one pass at a time (SmartBlurOnePass) is what vekcli's driver runs over whole
// rasters.
bool SmartBlurRegion(const ParamValues& values, const RegionSource& source, PixelRect region, RowPointers out,
                     const RegionWork& work);
// Reads the whole picture: a pixel's search depends on its position in it. Adds the region's
// tally to work.sums.
bool ResDoubleRegion(const ParamValues& values, const RegionSource& source, PixelRect region, RowPointers out,
                     const RegionWork& work);
