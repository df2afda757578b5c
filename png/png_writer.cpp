#include "png/png_writer.h"

#include <cerrno>
#include <cstring>
#include <new>

#include "base/thread_start.h"

namespace {

// Pixels a band holds, about; and bands held at once besides the one being filled.
constexpr std::size_t kBandBytes = std::size_t{1} << 20;
constexpr std::size_t kBandsQueued = 2;
constexpr const char* kXmpKeyword = "XML:com.adobe.xmp";
// zlib's level 4 (libpng's filters chosen row by row as by default): on photographs about 2 %
// larger than level 6, libpng's default, in well under half the time (docs/benchmarks.md).
constexpr int kCompressionLevel = 4;

PngWriter& WriterOf(png_structp png) { return *static_cast<PngWriter*>(png_get_error_ptr(png)); }

void OnError(png_structp png, png_const_charp message) { WriterOf(png).Stop(message); }

// libpng's warnings (a profile it leaves out, ...) say nothing the run does not say itself.
void OnWarning(png_structp, png_const_charp) {}

void OnWrite(png_structp png, png_bytep data, png_size_t size) {
    static_cast<PngWriter*>(png_get_io_ptr(png))->Write(data, size);
}

// The file is flushed once, at the end.
void OnFlush(png_structp) {}

std::int32_t BandRowsFor(std::size_t rowBytes) {
    const std::size_t rows = kBandBytes / (rowBytes > 0 ? rowBytes : 1);
    return static_cast<std::int32_t>(rows < 1 ? 1 : rows > 256 ? 256 : rows);
}

// JFIF's density as PNG's pixels per metre (an aspect ratio alone when the unit is none).
void SetDensity(png_structp png, png_infop info, const PngMetadata& m) {
    if (!m.hasDensity || m.xDensity <= 0 || m.yDensity <= 0) return;
    if (m.densityUnit == 1)
        png_set_pHYs(png, info, static_cast<png_uint_32>((m.xDensity * 10000 + 127) / 254),
                     static_cast<png_uint_32>((m.yDensity * 10000 + 127) / 254), PNG_RESOLUTION_METER);
    else if (m.densityUnit == 2)
        png_set_pHYs(png, info, static_cast<png_uint_32>(m.xDensity * 100), static_cast<png_uint_32>(m.yDensity * 100),
                     PNG_RESOLUTION_METER);
    else if (m.xDensity != m.yDensity)
        png_set_pHYs(png, info, static_cast<png_uint_32>(m.xDensity), static_cast<png_uint_32>(m.yDensity),
                     PNG_RESOLUTION_UNKNOWN);
}

}  // namespace

PngWriter::PngWriter(FILE* out, const PngMetadata* metadata, int threads)
    : out_(out), metadata_(metadata), threads_(threads < 1 ? 1 : threads) {}

PngWriter::~PngWriter() {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        failed_ = true;  // nothing more is written
    }
    StopWorker();
    if (png_) png_destroy_write_struct(&png_, &info_);
}

std::uint64_t PngWriter::Footprint(std::int32_t width, int threads) {
    const std::uint64_t rowBytes = 3 * static_cast<std::uint64_t>(width > 0 ? width : 0);
    const std::uint64_t band = static_cast<std::uint64_t>(BandRowsFor(rowBytes)) * rowBytes;
    // libpng's rows (this one, the one before, the filters' trials) and zlib's window and tables.
    const std::uint64_t library = 6 * (rowBytes + 1) + (std::uint64_t{1} << 19);
    return library + (threads > 1 ? (kBandsQueued + 1) * band : 0);
}

void PngWriter::Stop(const char* message) {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        if (!failed_ || failure_.empty()) failure_ = writeError_ != 0 ? std::strerror(writeError_) : message;
        failed_ = true;
    }
    freed_.notify_all();
    png_longjmp(png_, 1);
}

void PngWriter::Write(png_bytep data, png_size_t size) {
    if (std::fwrite(data, 1, size, out_) == size) return;
    writeError_ = errno != 0 ? errno : EIO;
    png_error(png_, "write error");
}

template <typename F>
bool PngWriter::Guarded(F&& step) {
    if (setjmp(png_jmpbuf(png_))) return false;
    step();
    return true;
}

void PngWriter::WriteHeader() {
    png_set_write_fn(png_, this, OnWrite, OnFlush);
    // Problems libpng may pass over (a profile it finds wrong) leave the chunk out, not the file.
    png_set_benign_errors(png_, 1);
    png_set_compression_level(png_, kCompressionLevel);
    png_set_IHDR(png_, info_, static_cast<png_uint_32>(width_), static_cast<png_uint_32>(height_), 8,
                 PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    if (metadata_) {
        const PngMetadata& m = *metadata_;
        if (!m.icc.empty()) {
            png_set_iCCP(png_, info_, "ICC profile", PNG_COMPRESSION_TYPE_BASE, m.icc.data(),
                         static_cast<png_uint_32>(m.icc.size()));
            profileLeftOut_ = png_get_valid(png_, info_, PNG_INFO_iCCP) == 0;
        }
        if (!m.exif.empty())
            png_set_eXIf_1(png_, info_, static_cast<png_uint_32>(m.exif.size()), const_cast<png_bytep>(m.exif.data()));
        if (!m.xmp.empty()) {
            // libpng reads the text up to its first NUL: the packet's own length is what it is.
            xmpText_.assign(m.xmp.begin(), m.xmp.end());
            xmpText_.push_back(0);
            png_text text{};
            text.compression = PNG_ITXT_COMPRESSION_NONE;
            text.key = const_cast<png_charp>(kXmpKeyword);
            text.text = reinterpret_cast<png_charp>(xmpText_.data());
            text.lang = const_cast<png_charp>("");
            text.lang_key = const_cast<png_charp>("");
            png_set_text(png_, info_, &text, 1);
        }
        SetDensity(png_, info_, m);
    }
    png_write_info(png_, info_);
}

bool PngWriter::Start(std::int32_t width, std::int32_t height) {
    if (!out_) return true;
    width_ = width;
    height_ = height;
    rowBytes_ = 3 * static_cast<std::size_t>(width);
    png_ = png_create_write_struct(PNG_LIBPNG_VER_STRING, this, OnError, OnWarning);
    if (png_) info_ = png_create_info_struct(png_);
    if (!png_ || !info_) {
        failure_ = std::strerror(ENOMEM);
        failed_ = true;
        return true;
    }
    if (!Guarded([&] { WriteHeader(); })) return true;
    if (threads_ == 1) return true;
    bandRows_ = BandRowsFor(rowBytes_);
    working_ = StartThread(worker_, [this] { Work(); });
    return true;
}

void PngWriter::WriteRows(const std::uint8_t* pixels, std::int32_t rows) {
    Guarded([&] {
        for (std::int32_t r = 0; r < rows; ++r)
            png_write_row(png_, const_cast<png_bytep>(pixels + static_cast<std::size_t>(r) * rowBytes_));
    });
}

void PngWriter::Put(SourceRowPointers rows, std::int32_t count) {
    if (!png_) return;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        if (failed_) return;
    }
    // Rows past the height are dropped, as libpng would refuse them.
    if (count > height_ - rowsIn_) count = height_ - rowsIn_;
    if (!working_) {
        Guarded([&] {
            for (std::int32_t r = 0; r < count; ++r) png_write_row(png_, const_cast<png_bytep>(rows[r]));
        });
        rowsIn_ += count;
        return;
    }
    for (std::int32_t r = 0; r < count; ++r) {
        if (!filling_) {
            filling_ = TakeFreeBand();
            if (!filling_) return;
            filling_->rows = 0;
        }
        std::memcpy(filling_->pixels.data() + static_cast<std::size_t>(filling_->rows) * rowBytes_, rows[r], rowBytes_);
        ++filling_->rows;
        ++rowsIn_;
        if (filling_->rows == bandRows_ || rowsIn_ == height_) {
            Submit(filling_);
            filling_ = nullptr;
        }
    }
}

PngWriter::Band* PngWriter::TakeFreeBand() {
    std::unique_lock<std::mutex> lock(mutex_);
    freed_.wait(lock, [&] { return failed_ || !free_.empty() || bands_.size() < kBandsQueued + 1; });
    if (failed_) return nullptr;
    if (!free_.empty()) {
        Band* band = free_.back();
        free_.pop_back();
        return band;
    }
    auto band = std::unique_ptr<Band>(new (std::nothrow) Band);
    bool room = band != nullptr;
    if (room) {
        try {
            band->pixels.resize(static_cast<std::size_t>(bandRows_) * rowBytes_);
        } catch (const std::bad_alloc&) {
            room = false;
        }
    }
    if (!room) {
        failure_ = std::strerror(ENOMEM);
        failed_ = true;
        return nullptr;
    }
    bands_.push_back(std::move(band));
    return bands_.back().get();
}

void PngWriter::Submit(Band* band) {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        queue_.push_back(band);
    }
    work_.notify_one();
}

void PngWriter::Work() {
    std::unique_lock<std::mutex> lock(mutex_);
    for (;;) {
        work_.wait(lock, [&] { return stopping_ || !queue_.empty(); });
        if (queue_.empty()) return;
        Band* band = queue_.front();
        const bool write = !failed_;
        lock.unlock();
        if (write) WriteRows(band->pixels.data(), band->rows);
        lock.lock();
        queue_.pop_front();
        free_.push_back(band);
        freed_.notify_all();
    }
}

void PngWriter::StopWorker() {
    if (!working_) return;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        stopping_ = true;
    }
    work_.notify_all();
    worker_.join();
    working_ = false;
}

bool PngWriter::Finish() {
    if (!png_) return false;
    if (working_) {
        if (filling_) {
            Submit(filling_);
            filling_ = nullptr;
        }
        StopWorker();  // once every band queued is written
    }
    {
        std::lock_guard<std::mutex> lock(mutex_);
        if (failed_) return false;
    }
    if (rowsIn_ < height_) {
        failure_ = "fewer rows than the picture's height";
        failed_ = true;
        return false;
    }
    if (!Guarded([&] { png_write_end(png_, nullptr); })) return false;
    if (std::fflush(out_) != 0 || std::ferror(out_)) {
        writeError_ = errno != 0 ? errno : EIO;
        failure_ = std::strerror(writeError_);
        failed_ = true;
        return false;
    }
    return true;
}
