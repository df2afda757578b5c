#pragma once
// Deblock's chroma at full resolution. The library brings a component sampled at half the
// resolution to the pixel grid by its triangular filter; a JPEG encoder halves it again by the
// mean of each pair (or 2 x 2 group) of pixels, and the mean of the triangle's pixels is not the
// sample they came from but that sample blurred with its neighbours (1/8, 3/4, 1/8 each way).
// So a photo loses colour detail at every save. Here the deblocked samples are sharpened by the
// inverse of that blur before the triangle brings them to the pixels: the pixels' pair means
// give the samples back, or, for a result saved as a JPEG that halves its chroma both ways, the
// samples that the decoder's triangle turns into the least blurred colour.
#include <cstdint>
#include <vector>

#include "methods/deblock.h"
#include "methods/deblock_driver.h"
#include "methods/region.h"

// Samples each way a remade sample reads of the deblocked samples.
inline constexpr std::int32_t kChromaReachSamples = 6;

// How strongly a component is sharpened, 0 to 1, from its quantiser scale (the deblocked
// samples' noise grows with it, and the sharpening would raise it): for a result saved with
// halved chroma toward the samples the next decoding needs, else toward the pixels' pair means
// giving the samples back.
float ChromaSharpening(float quantiserScale, ResultChroma result);

// Remakes the corrections of each chroma component that `how` (the whole picture's upsampling)
// brings to the pixel grid by the triangular filter, along each way it does; the others stay.
// False when the memory for it cannot be had.
bool RemakeChroma(const CoefficientImage& image, const std::vector<ComponentUpsampling>& how, ResultChroma result,
                  std::vector<CorrectionPlane>& corrections, int threads);
