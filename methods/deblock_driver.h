#pragma once
// The Deblock driver as vekcli streams it: the corrections from the file's coefficients (the
// run's coefficients, read beside the decoding), then the decoded rows with the corrections
// added, to the sink in order. Without coefficients (a file that is not YCbCr) the rows pass
// unchanged.
#include <cstdint>
#include <vector>

#include "methods/deblock.h"
#include "methods/drivers.h"
#include "methods/row_streams.h"
#include "methods/slots.h"

MethodOutcome StreamDeblock(const MethodEntry& method, const Slots& given, const MethodStreams& run);
std::uint64_t DeblockFootprint(const ParamValues& values, std::int32_t width, std::int32_t height, int threads);

// How far a result pixel depends on the file around it, in pixels each way: a round of
// smoothing moves a change across one block of the coarsest component (16 pixels for
// subsampled chroma), and the blocks a part needs are whole MCUs (one more).
PartReach DeblockReach(const ParamValues& values);

// Rows [first, last) of an RGB raster `width` wide (rows[0] is row first) with the corrections
// added: chroma brought to the pixel grid as the library upsamples it, the YCbCr change
// turned to RGB, rounded and clamped.
void AddCorrections(const CoefficientImage& image, const std::vector<CorrectionPlane>& corrections, RowPointers rows,
                    std::int32_t first, std::int32_t last, std::int32_t width);
