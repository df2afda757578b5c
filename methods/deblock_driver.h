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

// How far a result pixel depends on the file around it, in pixels each way, on the usual
// samplings: a round of smoothing moves a change across one block of the coarsest component
// (16 pixels for chroma at half resolution), and the blocks a part needs are whole MCUs (one
// more), and the chroma remade at full resolution a few samples more (deblock_chroma.h).
// Coarser components reach further (DeblockSamplingReach).
PartReach DeblockReach(const ParamValues& values);

// How the library brings a component to the pixel grid: `across` x `down` pixels a sample, by
// its triangular filter where a ratio is 2 (2 x 1, 1 x 2 and 2 x 2, the first and last with
// more than two samples across), else each sample repeated.
struct ComponentUpsampling {
    std::int32_t across = 1;
    std::int32_t down = 1;
    bool triangular = false;
};

// Each component's upsampling, in the image's order; empty for an image of other than three
// components or with a sampling the library does not decode (ratios that are not whole).
std::vector<ComponentUpsampling> DeblockUpsampling(const CoefficientImage& image);

// Rows [first, last) of an RGB raster `width` wide (rows[0] is row first) with the corrections
// added: each component brought to the pixel grid as `how` says, the YCbCr change turned to
// RGB, rounded and clamped. Nothing is added when a row would reach past a plane.
void AddCorrections(const CoefficientImage& image, const std::vector<ComponentUpsampling>& how,
                    const std::vector<CorrectionPlane>& corrections, RowPointers rows, std::int32_t first,
                    std::int32_t last, std::int32_t width);
// The same with the image's own upsampling (a whole picture's).
void AddCorrections(const CoefficientImage& image, const std::vector<CorrectionPlane>& corrections, RowPointers rows,
                    std::int32_t first, std::int32_t last, std::int32_t width);
