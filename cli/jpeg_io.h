#pragma once
// Moving RGB rasters between JPEG files and memory, through libjpeg's stdio source and destination.
#include <cstdint>

#include "image.h"

// Decodes a colour JPEG into a new RGB raster. On failure prints the
// reason on standard output ("File Not Found", "Unrecognized color model.",
// "Not 24-bit RGB file!") and gives an empty image; a raster that cannot be allocated gives
// an empty image without a message. Fatal library errors end the process with status 1.
Image LoadJpeg(const char* path);

// Encodes the raster as a baseline JPEG at the given quality (0 or less keeps the library's
// default). The data goes to a new file beside the output, which replaces the output only once
// it is complete, so a failure never leaves a partial file or destroys an existing one (the
// output may even be the input). Gives 1 on success, 0 after printing the reason.
int SaveJpeg(const char* path, const Image& image, int quality);
