#pragma once
// The picture the benchmarks use when no photograph is given: 6000 x 4000 pixels of gradients
// with noise, the same bytes in every run.
#include "methods/image.h"

Image MadeUpPhoto();
