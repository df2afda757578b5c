#pragma once
// The plain, one-pixel-at-a-time versions of the kernels of HCleanup, VCleanup, SmartBlur and
// ResDouble (Deblock has none: its bytes are held by its own tests), kept as the yardstick of the
// fast ones: the tests compare every fast kernel with these byte for byte, and vekbench times
// both in the same run. Same contracts as the kernels in the method headers.
#include <cstdint>

#include "methods/artifact_removal.h"
#include "methods/image.h"
#include "methods/res_double.h"
#include "methods/smart_blur.h"

void HCleanupRowsReference(const CleanupSettings& settings, const RowsView& src, std::int32_t first, std::int32_t last,
                           RowPointers dst);
void VCleanupRowsReference(const CleanupSettings& settings, const RowsView& src, std::int32_t first, std::int32_t last,
                           RowPointers dst);
void SmartBlurRowsReference(const SmartBlurSettings& settings, const RowsView& src, std::int32_t first,
                            std::int32_t last, RowPointers dst);
ResDoubleTally ResDoubleRowsReference(const ResDoubleSettings& settings, const RowsView& src, std::int32_t first,
                                      std::int32_t last, RowPointers dst);
