#pragma once
// The live preview's part of a method's result: the method's own region computation (its entry
// in the method table, the one vekcli's driver runs), so every pixel of the part is the value
// vekcli's method computes for it over the whole picture (before the JPEG encoding). A part is
// computed from the source pixels it depends on, its reach around it, on as many threads as the
// pool has.
#include <QRect>
#include <QThreadPool>
#include <atomic>
#include <cstdint>

#include "methods/coefficient_planes.h"
#include "methods/image.h"
#include "methods/method_table.h"

// The method is named by the first letter of its word, in either case, as vekcli chooses it
// (a letter of the method table). Any other letter is no method.
bool IsPreviewMethod(char letter);

// Result pixels per source pixel along each side: the method's scale, 1 for no method.
int PreviewScale(char letter);

// Source pixels around a part that its result depends on, with the values in use: the
// method's reach (ResDouble's part is computed from the whole source, its own columns and rows
// only: each pixel's search depends on its position and the source alone); none for no method.
using PreviewReach = PartReach;
PreviewReach MethodReach(char letter, const Slots& values);

// The part `region` (in result pixels, clipped to the result) of what the method gives for
// the whole source, as a raster of the clipped region's size. It runs on as many threads as
// pool allows (the global pool when null); when cancel turns true the computation stops at the
// next band (Deblock's at the next step of its rounds) and gives an empty raster, as it does
// for an unknown method or when memory cannot be had. A method that reads the file's
// coefficients (Deblock) takes them from coefficients, the file's that source was decoded from
// (with what Deblock derives from the whole file marked in them); without them it gives an
// empty raster.
Image PreviewRegion(const Image& source, char letter, const Slots& values, QRect region,
                    const std::atomic<bool>* cancel = nullptr, QThreadPool* pool = nullptr,
                    const CoefficientImage* coefficients = nullptr);
