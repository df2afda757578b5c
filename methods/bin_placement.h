#pragma once
// Where inside its bin a held AC coefficient of the luma most likely lay. The coefficients of
// each frequency are modelled as a Laplacian whose spread follows the neighbourhood: blocks are
// put in classes by how many AC coefficients they and their eight neighbours hold, and each
// class's rate per frequency is fitted to the file's quantised values (maximum likelihood over
// the counts of each magnitude). A non-zero coefficient starts a share of the way from its
// bin's centre to its class's Laplacian mean over the bin, nearer zero. Only fine quantisers
// get it (about quality 60 and up): at coarse ones the smoothing places the coefficients, and
// the chroma keeps its centres (re-encoding tips its moved coefficients into other bins).
// The rates are a whole-file value, made once from the whole file by the caller and passed to
// every region; a block's class is read from the coefficients around it, so the preview's crop
// and the run agree away from the crop's edge.
#include <cstdint>
#include <vector>

#include "methods/coefficient_planes.h"

// The mean of a Laplacian of rate t (per step) over a bin one step wide away from zero, as its
// distance from the bin's centre towards zero, in steps: 0 for t = 0, below 1/2.
float LaplacianBinShift(double t);

// The Laplacian rate (per step) that best explains counts of quantised magnitudes: `zeros`
// zeros, `held` non-zero values whose magnitudes sum to `magnitudes`; 0 where nothing is held.
double LaplacianRate(std::int64_t zeros, std::int64_t held, std::int64_t magnitudes);

// Each block's class (0 to kPlacementClasses - 1), row after row: by the mean count of AC
// coefficients held by the block and its neighbours inside the grid.
std::vector<std::uint8_t> PlacementClasses(const CoefficientPlane& plane);

// Whether any held coefficient of the plane leaves its bin's centre.
bool HasBinShift(const CoefficientPlane& plane);

// Sets each plane's binShift from its coefficients: the luma's where its quantisers are fine,
// zero elsewhere (the DC, frequencies the file leaves empty, the chroma, and planes with an
// earlier save's steps, whose bins are that save's).
void MarkBinPlacement(CoefficientImage& image);
