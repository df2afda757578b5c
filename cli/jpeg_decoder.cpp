/*
 * Decodes a JPEG on demand into a raster that holds the whole picture. Open goes as far as the
 * started decompression and the allocated raster; Reach then decodes down to the row a caller asks
 * for, through DecodeTo, and decoded_ marks how far the pixels are valid. Close lets go of the
 * library object and the file once they are done with, while the raster, the metadata and the
 * error message stay.
 */
#include "cli/jpeg_decoder.h"

#include <algorithm>

#include "cli/jpeg_rows.h"

namespace {

RunFailure LoadFailure(const char* reason) { return RunFailure{RunFailure::Kind::kLoad, reason}; }

}  // namespace

JpegDecoder::~JpegDecoder() { Close(); }

// Both members are reset, so a repeated call does nothing: the destructor comes here even after
// Open or Reach has closed.
void JpegDecoder::Close() {
    if (created_) jpeg_destroy_decompress(&cinfo_);
    created_ = false;
    if (file_) std::fclose(file_);
    file_ = nullptr;
}

std::optional<RunFailure> JpegDecoder::Open(const char* path, const MemoryCheck& fits) {
    cinfo_.err = UseErrorTrap(trap_, JpegWarnings::kPrint);
    file_ = std::fopen(path, "rb");
    if (!file_) return LoadFailure("File Not Found");
    bool fitting = true;
    const bool started = Guarded(trap_, [&] {
        jpeg_create_decompress(&cinfo_);
        // Set once the object exists, so that Close destroys it when a later step fails.
        created_ = true;
        jpeg_stdio_src(&cinfo_, file_);
        SaveJpegMarkers(&cinfo_, markerStore_);
        jpeg_read_header(&cinfo_, TRUE);
        LimitScans(cinfo_, scanLimit_);  // the start reads the scans of a progressive file
        // The library's own large buffers come with the start: what cannot fit stops before.
        jpeg_calc_output_dimensions(&cinfo_);
        fitting = FitsMemory(fits);
        if (fitting) jpeg_start_decompress(&cinfo_);
    });
    if (!started) {
        Close();
        return RunFailure{RunFailure::Kind::kLibrary, trap_.fatal};
    }
    if (!KeepJpegMetadata(&cinfo_, markerStore_, metadata_)) {
        Close();
        return LoadFailure("");
    }
    if (cinfo_.jpeg_color_space == JCS_UNKNOWN || cinfo_.jpeg_color_space == JCS_CMYK ||
        cinfo_.jpeg_color_space == JCS_YCCK) {
        Close();
        return LoadFailure("Unrecognized color model.");
    }
    if (cinfo_.output_components != 3) {
        Close();
        return LoadFailure("Not 24-bit RGB file!");
    }
    // Tested after the colour checks, so a CMYK file that is also too large is refused for its
    // colours.
    if (!fitting) {
        Close();
        return LoadFailure("");
    }
    image_ = AllocateImage(static_cast<std::int32_t>(cinfo_.output_width),
                           static_cast<std::int32_t>(cinfo_.output_height));
    if (!image_) {
        Close();
        return LoadFailure("");
    }
    return std::nullopt;
}

bool JpegDecoder::FitsMemory(const MemoryCheck& fits) const {
    const auto width = static_cast<std::int32_t>(cinfo_.output_width);
    const auto height = static_cast<std::int32_t>(cinfo_.output_height);
    const std::uint64_t library = DecoderLibraryBytes(cinfo_);
    if (fits) return fits(width, height, library);
    return FitsAvailableMemory(ImageBytes(width, height) + library);
}

bool JpegDecoder::Reach(std::int32_t rows) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (failed_) return false;
    rows = std::min(rows, image_.height);
    // With 48 rows decoded, asking for 40 returns here and asking for 64 decodes 16 more. Calls
    // after the last row also end here, when the library object is gone.
    if (rows <= decoded_) return true;
    if (!DecodeTo(rows)) {
        // Close destroys the library object, so no later call may decode; even rows already
        // decoded are refused from now on.
        failed_ = true;
        Close();
        return false;
    }
    if (decoded_ == image_.height) {
        Close();
        // mutex_ is still held, so the callback must not call Reach.
        if (complete_) complete_();
    }
    return true;
}

bool JpegDecoder::DecodeTo(std::int32_t rows) {
    return Guarded(trap_, [this, rows] {
        ReadJpegRows(&cinfo_, static_cast<JDIMENSION>(rows), image_.pixels.get(), image_.RowBytes());
        decoded_ = static_cast<std::int32_t>(cinfo_.output_scanline);
        // Finishing inside the guard makes a fatal error at the end of the stream fail Reach too.
        if (decoded_ == image_.height) jpeg_finish_decompress(&cinfo_);
    });
}
