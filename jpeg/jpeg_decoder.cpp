#include "jpeg/jpeg_decoder.h"

#include <algorithm>
#include <cerrno>
#include <new>
#include <sys/stat.h>
#include <vector>

#include <jerror.h>

#include "jpeg/jpeg_rows.h"

namespace {

// libjpeg gives at most a few rows a call; offering more saves nothing.
constexpr std::int32_t kRowsPerCall = 4;

// Asked only for colour spaces that Start refuses, so whatever is not one of the two named is
// JCS_UNKNOWN there.
const char* ColourSpaceName(J_COLOR_SPACE space) {
    switch (space) {
        case JCS_CMYK:
            return "CMYK";
        case JCS_YCCK:
            return "YCCK";
        default:
            return "unknown";
    }
}

}  // namespace

JpegDecoder::~JpegDecoder() { Close(); }

void JpegDecoder::Close() {
    decompression_.Destroy();
    kept_.reset();
    if (file_ && ownsFile_) std::fclose(file_);
    file_ = nullptr;
}

std::optional<RunFailure> JpegDecoder::Open(const char* path, const MemoryCheck& fits, const BeforeDecoding& before) {
    path_ = path;
    file_ = std::fopen(path, "rb");
    if (!file_) return RunFailure{RunFailure::Kind::kLoad, "File Not Found", CannotRead(path, SystemReason(errno))};
    ownsFile_ = true;
    return Start(fits, JpegWarnings::kPrint, before);
}

std::optional<RunFailure> JpegDecoder::Open(FILE* file, const char* path, const MemoryCheck& fits,
                                            JpegWarnings warnings, const BeforeDecoding& before) {
    path_ = path;
    file_ = file;
    ownsFile_ = false;
    return Start(fits, warnings, before);
}

std::optional<RunFailure> JpegDecoder::Start(const MemoryCheck& fits, JpegWarnings warnings,
                                             const BeforeDecoding& before) {
    const char* path = path_.c_str();
    const auto loadFailure = [&](const char* message, const std::string& reason) {
        Close();
        return RunFailure{RunFailure::Kind::kLoad, message, CannotRead(path, reason)};
    };
    struct stat status {};
    if (fstat(fileno(file_), &status) == 0 && S_ISREG(status.st_mode))
        fileBytes_ = static_cast<std::uint64_t>(status.st_size);
    jpeg_decompress_struct& info = decompression_.Info();
    bool fitting = true;
    std::optional<RunFailure> refused;
    const auto keepMarkers = [&](j_decompress_ptr cinfo) { SaveJpegMarkers(cinfo, markerStore_); };
    if (keepInput_) {
        kept_.reset(new (std::nothrow) KeptJpegInput(file_));
        if (!kept_) return loadFailure("", "not enough memory");
    }
    const bool headerRead = kept_ ? decompression_.Start(*kept_, warnings, keepMarkers)
                                  : decompression_.Start(file_, warnings, keepMarkers);
    const bool started = headerRead && decompression_.Run([&] {
        declared_ = Header{static_cast<std::int32_t>(info.image_width), static_cast<std::int32_t>(info.image_height),
                           info.num_components, info.jpeg_color_space};
        // The library's own large buffers come with the start: what cannot fit stops before.
        jpeg_calc_output_dimensions(&info);
        fitting = FitsMemory(fits);
        // Asked before the start, which reads every scan of a progressive file; a file
        // refused for its colours is refused as before, after the start.
        const bool colour = info.jpeg_color_space != JCS_UNKNOWN && info.jpeg_color_space != JCS_CMYK &&
                            info.jpeg_color_space != JCS_YCCK && info.output_components == 3;
        if (fitting && colour && before)
            refused =
                before(static_cast<std::int32_t>(info.output_width), static_cast<std::int32_t>(info.output_height));
        if (fitting && !refused) jpeg_start_decompress(&info);
    });
    if (refused) {
        Close();
        return refused;
    }
    if (!started) {
        if (file_ && std::ferror(file_)) readError_ = errno;
        const RunFailure failure = Failure();
        Close();
        return failure;
    }
    const std::string size = std::to_string(info.output_width) + " x " + std::to_string(info.output_height);
    const std::string noMemory = "not enough memory for a photo of " + size + " pixels";
    if (!KeepJpegMetadata(&info, markerStore_, metadata_)) return loadFailure("", noMemory);
    if (info.jpeg_color_space == JCS_UNKNOWN || info.jpeg_color_space == JCS_CMYK || info.jpeg_color_space == JCS_YCCK)
        return loadFailure("Unrecognized color model.",
                           std::string(ColourSpaceName(info.jpeg_color_space)) + " colour, not RGB");
    if (info.output_components != 3)
        return loadFailure("Not 24-bit RGB file!",
                           info.output_components == 1
                               ? std::string("greyscale, not RGB")
                               : std::to_string(info.output_components) + " components, not RGB");
    if (!fitting) return loadFailure("", noMemory);
    width_ = static_cast<std::int32_t>(info.output_width);
    height_ = static_cast<std::int32_t>(info.output_height);
    return std::nullopt;
}

bool JpegDecoder::FitsMemory(const MemoryCheck& fits) const {
    const jpeg_decompress_struct& info = decompression_.Info();
    const auto width = static_cast<std::int32_t>(info.output_width);
    const auto height = static_cast<std::int32_t>(info.output_height);
    const std::uint64_t library = DecoderLibraryBytes(info);
    // A caller's check replaces the default one altogether and gets the library's bytes as a
    // separate figure.
    if (fits) return fits(width, height, library);
    return FitsAvailableMemory(ImageBytes(width, height) + library);
}

bool JpegDecoder::Read(RowPointers rows, std::int32_t count) {
    std::lock_guard<std::mutex> lock(mutex_);
    return Decode(rows, count);
}

bool JpegDecoder::ReadToEnd() {
    std::lock_guard<std::mutex> lock(mutex_);
    // After the last row or a stop the library object is gone, so this returns before touching it.
    if (failed_ || decoded_ >= height_) return !failed_;
    // Every row into the one row, with a stride of 0.
    std::vector<std::uint8_t> row(ImageBytes(width_, 1));
    jpeg_decompress_struct& info = decompression_.Info();
    const bool read = decompression_.Run([&] {
        ReadJpegRows(&info, static_cast<JDIMENSION>(height_), row.data(), 0);
        jpeg_finish_decompress(&info);
    });
    // The whole remainder is counted at once: with 40 of 100 rows given, 60 are added and Finished
    // closes the input.
    return Finished(read, height_ - decoded_);
}

bool JpegDecoder::Decode(RowPointers rows, std::int32_t count) {
    if (failed_) return false;
    // Cuts the request to the rows left: at row 8 of 10 a count of 4 becomes 2, and 8 + 2 == 10
    // then ends the decompression below.
    count = std::min(count, height_ - decoded_);
    jpeg_decompress_struct& info = decompression_.Info();
    const bool read = decompression_.Run([&info, rows, count, this] {
        for (std::int32_t done = 0; done < count;) {
            const std::int32_t n = std::min(kRowsPerCall, count - done);
            // The library may give fewer rows than it is offered, so done moves on by its answer.
            done += static_cast<std::int32_t>(
                jpeg_read_scanlines(&info, const_cast<JSAMPARRAY>(rows + done), static_cast<JDIMENSION>(n)));
        }
        // Kept inside Run because finishing reads on to the end of the image and can still stop on
        // an error.
        if (decoded_ + count == height_) jpeg_finish_decompress(&info);
    });
    return Finished(read, count);
}

bool JpegDecoder::Finished(bool read, std::int32_t count) {
    if (!read) {
        // Decode and ReadToEnd look at this flag first, since Close destroys the object they would
        // use.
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
    RunFailure failure{RunFailure::Kind::kLibrary, decompression_.Trap().fatal};
    failure.cause =
        CannotRead(path_.c_str(), readError_ != 0 ? SystemReason(readError_) : LibraryReason(failure.message));
    return failure;
}

bool JpegDecoder::OutOfMemory() const { return decompression_.Trap().fatalCode == JERR_OUT_OF_MEMORY; }
