#pragma once
// Block edges on another grid: a photo saved blocky, cropped by other than a multiple of 8
// samples and saved again finely keeps its first save's block edges in the decoded picture, off
// the file's own block grid, where the earlier save's steps cannot be found from the
// coefficients. Their mark is a phase of the 8-sample grid, other than the file's own, at which
// the decoded luma changes from one sample to the next much more than at the other phases.
#include "methods/coefficient_planes.h"

// The most that the luma's mean step between neighbouring samples at one phase of the 8-sample
// grid other than the file's own, across or down, exceeds the median over the eight phases (1:
// no phase stands out), on strips of two rows of blocks spread over the picture. 1 when the
// picture is too small to tell (under 128 samples across or down).
float MovedBlockEdgeContrast(const CoefficientImage& image);

// From that contrast: the decoded picture shows the block edges of an earlier save on another
// grid. The quality benchmark chose the bound, on camera photos saved once and moved re-saves.
bool ShowsMovedBlocks(const CoefficientImage& image);
