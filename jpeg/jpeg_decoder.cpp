#include "jpeg/jpeg_decoder.h"

#include <algorithm>
#include <cerrno>
#include <vector>

#include "jpeg/jpeg_rows.h"

namespace {

// libjpeg gives at most a few rows a call; offering more saves nothing.
constexpr std::int32_t kRowsPerCall = 4;

const char* ColourSpaceName(J_COLOR_SPACE space) {
    switch (space) {
        case JCS_CMYK: return "CMYK";
        case JCS_YCCK: return "YCCK";
        default: return "unknown";
    }
}

}  // namespace

JpegDecoder::~JpegDecoder() { Close(); }

void JpegDecoder::Close() {
    if (created_) jpeg_destroy_decompress(&cinfo_);
    created_ = false;
    if (file_) std::fclose(file_);
    file_ = nullptr;
}

std::optional<RunFailure> JpegDecoder::Open(const char* path, const MemoryCheck& fits, const BeforeDecoding& before) {
    path_ = path;
    const auto loadFailure = [&](const char* message, const std::string& reason) {
        Close();
        return RunFailure{RunFailure::Kind::kLoad, message, CannotRead(path, reason)};
    };
    cinfo_.err = UseErrorTrap(trap_, JpegWarnings::kPrint);
    file_ = std::fopen(path, "rb");
    if (!file_) return loadFailure("File Not Found", SystemReason(errno));
    bool fitting = true;
    const bool headerRead = Guarded(trap_, [&] {
        jpeg_create_decompress(&cinfo_);
        created_ = true;
        jpeg_stdio_src(&cinfo_, file_);
        SaveJpegMarkers(&cinfo_, markerStore_);
        jpeg_read_header(&cinfo_, TRUE);
        LimitScans(cinfo_, scanLimit_);  // the start reads the scans of a progressive file
        // The library's own large buffers come with the start: what cannot fit stops before.
        jpeg_calc_output_dimensions(&cinfo_);
        fitting = FitsMemory(fits);
    });
    // A file refused for its colours is refused as before, after the start.
    const bool colour = cinfo_.jpeg_color_space != JCS_UNKNOWN && cinfo_.jpeg_color_space != JCS_CMYK &&
                        cinfo_.jpeg_color_space != JCS_YCCK && cinfo_.output_components == 3;
    if (headerRead && fitting && colour && before)
        if (std::optional<RunFailure> failure =
                before(static_cast<std::int32_t>(cinfo_.output_width), static_cast<std::int32_t>(cinfo_.output_height))) {
            Close();
            return failure;
        }
    const bool started = headerRead && Guarded(trap_, [&] {
        if (fitting) jpeg_start_decompress(&cinfo_);
    });
    if (!started) {
        if (file_ && std::ferror(file_)) readError_ = errno;
        const RunFailure failure = Failure();
        Close();
        return failure;
    }
    const std::string size = std::to_string(cinfo_.output_width) + " x " + std::to_string(cinfo_.output_height);
    const std::string noMemory = "not enough memory for a photo of " + size + " pixels";
    if (!KeepJpegMetadata(&cinfo_, markerStore_, metadata_)) return loadFailure("", noMemory);
    if (cinfo_.jpeg_color_space == JCS_UNKNOWN || cinfo_.jpeg_color_space == JCS_CMYK ||
        cinfo_.jpeg_color_space == JCS_YCCK)
        return loadFailure("Unrecognized color model.",
                           std::string(ColourSpaceName(cinfo_.jpeg_color_space)) + " colour, not RGB");
    if (cinfo_.output_components != 3)
        return loadFailure("Not 24-bit RGB file!", cinfo_.output_components == 1
                                                       ? std::string("greyscale, not RGB")
                                                       : std::to_string(cinfo_.output_components) + " components, not RGB");
    if (!fitting) return loadFailure("", noMemory);
    width_ = static_cast<std::int32_t>(cinfo_.output_width);
    height_ = static_cast<std::int32_t>(cinfo_.output_height);
    return std::nullopt;
}

bool JpegDecoder::FitsMemory(const MemoryCheck& fits) const {
    const auto width = static_cast<std::int32_t>(cinfo_.output_width);
    const auto height = static_cast<std::int32_t>(cinfo_.output_height);
    const std::uint64_t library = DecoderLibraryBytes(cinfo_);
    if (fits) return fits(width, height, library);
    return FitsAvailableMemory(ImageBytes(width, height) + library);
}

bool JpegDecoder::Read(RowPointers rows, std::int32_t count) {
    std::lock_guard<std::mutex> lock(mutex_);
    return Decode(rows, count);
}

bool JpegDecoder::ReadToEnd() {
    std::lock_guard<std::mutex> lock(mutex_);
    if (failed_ || decoded_ >= height_) return !failed_;
    // Every row into the one row, with a stride of 0.
    std::vector<std::uint8_t> row(ImageBytes(width_, 1));
    const bool read = Guarded(trap_, [&] {
        ReadJpegRows(&cinfo_, static_cast<JDIMENSION>(height_), row.data(), 0);
        jpeg_finish_decompress(&cinfo_);
    });
    return Finished(read, height_ - decoded_);
}

bool JpegDecoder::Decode(RowPointers rows, std::int32_t count) {
    if (failed_) return false;
    count = std::min(count, height_ - decoded_);
    const bool read = Guarded(trap_, [this, rows, count] {
        for (std::int32_t done = 0; done < count;) {
            const std::int32_t n = std::min(kRowsPerCall, count - done);
            done += static_cast<std::int32_t>(
                jpeg_read_scanlines(&cinfo_, const_cast<JSAMPARRAY>(rows + done), static_cast<JDIMENSION>(n)));
        }
        if (decoded_ + count == height_) jpeg_finish_decompress(&cinfo_);
    });
    return Finished(read, count);
}

bool JpegDecoder::Finished(bool read, std::int32_t count) {
    if (!read) {
        failed_ = true;
        if (file_ && std::ferror(file_)) readError_ = errno;
        Close();
        return false;
    }
    decoded_ += count;
    if (decoded_ == height_) Close();
    return true;
}

RunFailure JpegDecoder::Failure() const {
    RunFailure failure{RunFailure::Kind::kLibrary, trap_.fatal};
    if (readError_ != 0) failure.cause = CannotRead(path_.c_str(), SystemReason(readError_));
    return failure;
}
