#pragma once
// Moving whole RGB rasters between JPEG files and memory, for tools and tests, with the codec
// pieces vekcli streams through (jpeg_decoder.h, jpeg_encoder.h, output_file.h).
#include <optional>

#include "methods/image.h"
#include "jpeg/jpeg_encoder.h"
#include "jpeg/jpeg_markers.h"
#include "output/output_file.h"
#include "base/run_failure.h"

// Decodes a colour JPEG into a new RGB raster. On failure prints the reason as vekcli does
// ("File Not Found", "Unrecognized color model.", "Not 24-bit RGB file!" on standard output, a
// fatal library message on standard error; nothing when the raster cannot be allocated) and
// gives an empty image. The input's markers and density go to metadata when it is given.
Image LoadJpeg(const char* path, JpegMetadata* metadata = nullptr);

// Encodes the raster as a baseline JPEG at the given quality (0 or less keeps the library's
// default) into a new file beside the output, which replaces the output only once complete.
// Writes back the markers and density of metadata when it is given. Gives 1 on success, 0
// after printing the reason as vekcli does.
int SaveJpeg(const char* path, const Image& image, int quality, const JpegMetadata* metadata = nullptr);

// The end of writing a result: the encoder's last data and warnings, then the new file in the
// output's place. The failure, if any, in the order vekcli reports them: an output that could
// not be opened, a fatal library error, then closing and placing the file.
std::optional<RunFailure> FinishJpegFile(JpegEncoder& encoder, PendingOutput& output);
