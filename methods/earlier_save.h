#pragma once
// A JPEG saved twice: a blocky photo decoded and saved again at a higher quality keeps the
// blocks of its first save, but its tables are the second save's, so Deblock alone would smooth
// within bins far narrower than the ones that made the blocks. On the same block grid the
// second save's coefficients still sit close to multiples of the first save's steps; from how
// closely they do, the first save's quality is found (the usual tables scaled as libjpeg
// scales them), and Deblock then smooths within the first save's bins.
#include <array>
#include <cstdint>

#include "methods/coefficient_planes.h"

// The usual luma or chroma table, natural order, scaled for quality 1 to 100 as libjpeg scales
// it; `baseline` keeps every step at most 255.
std::array<std::uint16_t, 64> StandardQuant(bool chroma, int quality, bool baseline);

// The quality of a coarser earlier save found on the file's own block grid, or 0 when the
// coefficients show none (a file saved once, a crop whose grid moved, a first save of other
// tables, too few blocks to tell).
int EarlierSaveQuality(const CoefficientImage& image);

// Sets each plane's earlierQuant to the earlier save's steps where they are coarser than the
// file's and the plane's coefficients agree with them (zero elsewhere: the file's own bin), and
// returns the quality found (0: none, every earlierQuant left zero). A whole-file value: made
// once, before any part is cut from the image.
int MarkEarlierSave(CoefficientImage& image);
