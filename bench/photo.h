#pragma once
// Reads a photograph for the benchmarks with libjpeg directly.
#include <string>

#include "image.h"

// The RGB pixels of a colour JPEG, or an empty image when it cannot be read as one.
Image LoadPhoto(const std::string& path);
