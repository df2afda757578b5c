#include "jpeg/jpeg_encoder.h"

#include <cerrno>
#include <cstring>
#include <new>
#include <pthread.h>
#include <sched.h>

#include <jerror.h>
#include <jpegint.h>  // the entropy coder's methods: the picture's own object codes no MCU

#include "base/thread_start.h"
#include "memory/memory_budget.h"

namespace {

using FileDestination = JpegEncoder::FileDestination;

FileDestination& FileDestinationOf(j_compress_ptr cinfo) { return *reinterpret_cast<FileDestination*>(cinfo->dest); }

void StartFile(j_compress_ptr cinfo) {
    FileDestination& d = FileDestinationOf(cinfo);
    d.pub.next_output_byte = d.buffer;
    d.pub.free_in_buffer = sizeof d.buffer;
}

// Writes what the buffer holds; a short write stops the library as its own destination does.
void FlushFile(j_compress_ptr cinfo) {
    FileDestination& d = FileDestinationOf(cinfo);
    const std::size_t size = sizeof d.buffer - d.pub.free_in_buffer;
    if (std::fwrite(d.buffer, 1, size, d.file) != size) ERREXIT(cinfo, JERR_FILE_WRITE);
    StartFile(cinfo);
}

boolean EmptyFile(j_compress_ptr cinfo) {
    // A call means the buffer is full, but the library may be counting in a copy of its own and
    // leave this field stale; 0 makes FlushFile write all 65536 bytes.
    FileDestinationOf(cinfo).pub.free_in_buffer = 0;
    FlushFile(cinfo);
    return TRUE;
}

// The end of a stream the library wrote whole: what is left, then the file's own buffer.
void EndFile(j_compress_ptr cinfo) {
    FlushFile(cinfo);
    FILE* file = FileDestinationOf(cinfo).file;
    // fwrite may only have filled the stream's own buffer, so a full disk can show as late as this
    // flush.
    if (std::fflush(file) != 0 || std::ferror(file)) ERREXIT(cinfo, JERR_FILE_WRITE);
}

// The picture's object writes the headers only: the bands code the MCUs.
boolean SkipMcu(j_compress_ptr, JBLOCKROW*) { return TRUE; }

// The library's text for a message code.
std::string LibraryMessage(j_compress_ptr cinfo, int code, int parameter = 0) {
    // Overwrites fields of the shared error manager, so two threads must not be here at once;
    // Message sees to that with messageMutex_.
    cinfo->err->msg_code = code;
    cinfo->err->msg_parm.i[0] = parameter;
    char buffer[JMSG_LENGTH_MAX];
    (*cinfo->err->format_message)(reinterpret_cast<j_common_ptr>(cinfo), buffer);
    return buffer;
}

}  // namespace

// Takes as many MCU rows as kBandBytes holds, from 1 to 64. If McuRows gives 16, a width of 1000
// makes 48000 bytes an MCU row, 1048576 / 48000 gives 21, and the band has 336 rows; a width of
// 30000 gives 0, raised to 1, so 16 rows. A width of 0 or less counts as 1, which avoids a
// division by zero.
std::int32_t JpegEncoder::BandRows(std::int32_t width, int quality) {
    const std::int32_t mcu = McuRows(quality);
    const std::size_t mcuBytes = static_cast<std::size_t>(mcu) * 3 * static_cast<std::size_t>(width > 0 ? width : 1);
    const std::size_t mcus = kBandBytes / mcuBytes;
    return mcu * static_cast<std::int32_t>(mcus < 1 ? 1 : mcus > 64 ? 64 : mcus);
}

std::uint64_t JpegEncoder::Footprint(std::int32_t width, int threads, int quality) {
    // With 4 threads this is 5 library objects and 6 bands held, each counted twice for pixels and
    // codes, plus 2 for the joined bytes: 14 times a band's pixels.
    const int objects = 1 + (threads > 1 ? threads : 1);
    const std::uint64_t band =
        static_cast<std::uint64_t>(BandRows(width, quality)) * 3 * static_cast<std::uint64_t>(width > 0 ? width : 0);
    return static_cast<std::uint64_t>(objects) * EncoderLibraryBytes(width) +
           static_cast<std::uint64_t>(BandsHeld(threads)) * 2 * band + 2 * band;
}

JpegEncoder::~JpegEncoder() {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        failed_ = true;  // nothing more is written
    }
    StopWorkers();
    if (created_) jpeg_destroy_compress(&cinfo_);
}

// Workers leave only once the queue is empty, so joining them also sees every submitted band
// through. A second call finds workers_ empty and joins nothing.
void JpegEncoder::StopWorkers() {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        stopping_ = true;
    }
    work_.notify_all();
    for (std::thread& t : workers_) t.join();
    workers_.clear();
}

bool JpegEncoder::StartHeader() {
    auto* dest = new (std::nothrow) FileDestination;
    if (!dest) return false;
    fileDestination_.reset(dest);
    dest->file = out_;
    dest->pub.init_destination = StartFile;
    dest->pub.empty_output_buffer = EmptyFile;
    dest->pub.term_destination = EndFile;
    cinfo_.err = UseErrorTrap(trap_, JpegWarnings::kHold);
    return Guarded(trap_, [&] {
        jpeg_create_compress(&cinfo_);
        created_ = true;
        cinfo_.dest = &dest->pub;
        UseEncoderSettings(&cinfo_, width_, height_, quality_);
        // The density has to be set before jpeg_start_compress, which writes it in the JFIF
        // header; the markers must follow that call and precede the first row.
        if (metadata_) UseJpegDensity(&cinfo_, *metadata_);
        jpeg_start_compress(&cinfo_, TRUE);
        if (metadata_) WriteJpegMarkers(&cinfo_, *metadata_);
        // On one thread the library writes the stream whole, as it comes.
        if (threads_ == 1) return;
        // The tables, the frame and the scan header come with the first row.
        cinfo_.entropy->encode_mcu = SkipMcu;
        JSAMPROW row = static_cast<JSAMPROW>((*cinfo_.mem->alloc_large)(
            reinterpret_cast<j_common_ptr>(&cinfo_), JPOOL_IMAGE, static_cast<std::size_t>(width_) * 3));
        std::memset(row, 0, static_cast<std::size_t>(width_) * 3);
        jpeg_write_scanlines(&cinfo_, &row, 1);
        // The bands are written to out_ directly, so the headers must leave this buffer first.
        FlushFile(&cinfo_);
        join_.reset(new (std::nothrow) EntropyJoin(&cinfo_));
        if (!join_) ERREXIT1(&cinfo_, JERR_OUT_OF_MEMORY, 11);
    });
}

bool JpegEncoder::Start(std::int32_t width, std::int32_t height) {
    if (!out_) return true;
    width_ = width;
    height_ = height;
    if (!StartHeader()) {
        failed_ = true;
        return true;
    }
    if (threads_ == 1) return true;
    bandRows_ = bandMcuRows_ > 0 ? bandMcuRows_ * McuRows(quality_) : BandRows(width, quality_);
    const int workers = threads_ > 1 ? threads_ : 0;
    for (int w = 0; w < (workers > 0 ? workers : 1); ++w) {
        auto* c = new (std::nothrow) BandCompressor(quality_);
        if (!c) break;
        compressors_.emplace_back(c);
    }
    if (compressors_.empty()) {
        trap_.fatal = Message(JERR_OUT_OF_MEMORY, 12);
        failed_ = true;
        return true;
    }
    // A worker the system refuses leaves the bands to those it gave, or to this thread.
    workers_.reserve(static_cast<std::size_t>(workers));
    for (int w = 0; w < workers && w < static_cast<int>(compressors_.size()); ++w) {
        std::thread worker;
        if (!StartThread(worker, [this, w] { Work(w); })) break;
        workers_.push_back(std::move(worker));
    }
    held_ = BandsHeld(workers_.empty() ? 1 : static_cast<int>(workers_.size()));
    order_.assign(static_cast<std::size_t>(held_), nullptr);
    return true;
}

JpegEncoder::Band* JpegEncoder::TakeFreeBand() {
    std::unique_lock<std::mutex> lock(mutex_);
    // With held_ bands made and none free, the calling thread waits here, which bounds the memory
    // when compressing or writing is slower than the rows come.
    written_.wait(lock, [&] { return failed_ || !free_.empty() || static_cast<int>(bands_.size()) < held_; });
    if (failed_) return nullptr;
    if (!free_.empty()) {
        Band* b = free_.back();
        free_.pop_back();
        return b;
    }
    auto* b = new (std::nothrow) Band;
    const std::size_t rowBytes = static_cast<std::size_t>(width_) * 3;
    if (b) b->pointers.reset(new (std::nothrow) std::uint8_t*[static_cast<std::size_t>(bandRows_)]);
    if (!b || !b->pointers || !b->pixels.Reserve(rowBytes * static_cast<std::size_t>(bandRows_))) {
        delete b;
        // Fail locks mutex_ itself, so it must be free by then.
        lock.unlock();
        Fail(Message(JERR_OUT_OF_MEMORY, 13), JERR_OUT_OF_MEMORY);
        return nullptr;
    }
    for (std::int32_t r = 0; r < bandRows_; ++r)
        b->pointers[r] = b->pixels.data + static_cast<std::size_t>(r) * rowBytes;
    bands_.emplace_back(b);
    return b;
}

void JpegEncoder::Put(SourceRowPointers rows, std::int32_t count) {
    if (!created_ || failed_) return;
    if (threads_ == 1) {
        failed_ = !Guarded(trap_, [&] {
            for (std::int32_t done = 0; done < count;) {
                const JDIMENSION n = jpeg_write_scanlines(&cinfo_, const_cast<JSAMPARRAY>(rows + done),
                                                          static_cast<JDIMENSION>(count - done));
                if (n == 0) break;  // past the last row: the library has warned
                done += static_cast<std::int32_t>(n);
            }
        });
        if (failed_ && std::ferror(out_)) writeError_ = errno;
        return;
    }
    const std::size_t rowBytes = static_cast<std::size_t>(width_) * 3;
    for (std::int32_t r = 0; r < count; ++r) {
        if (rowsIn_ >= height_) {
            const std::string warning = Message(JWRN_TOO_MUCH_DATA);
            std::lock_guard<std::mutex> lock(mutex_);
            trap_.held.push_back(warning);
            return;
        }
        if (!filling_) {
            filling_ = TakeFreeBand();
            if (!filling_) return;
            filling_->rows = 0;
        }
        std::memcpy(filling_->pixels.data + static_cast<std::size_t>(filling_->rows) * rowBytes, rows[r], rowBytes);
        ++filling_->rows;
        ++rowsIn_;
        // The last band may be short: 1000 rows in bands of 336 make 336, 336 and 328.
        if (filling_->rows == bandRows_ || rowsIn_ == height_) {
            Submit(filling_);
            filling_ = nullptr;
        }
    }
}

void JpegEncoder::Submit(Band* band) {
    std::unique_lock<std::mutex> lock(mutex_);
    band->index = submitted_++;
    band->compressed = false;
    // At most held_ bands are out at once and their indexes are consecutive, so no two share a
    // slot: with 6 held, band 7 takes slot 1, which band 1 has left.
    order_[static_cast<std::size_t>(band->index % held_)] = band;
    // Here held_ is 1: the band is compressed, written and freed before the next TakeFreeBand,
    // which would otherwise wait for ever.
    if (workers_.empty()) {
        lock.unlock();
        Compress(*compressors_[0], *band);
        lock.lock();
        band->compressed = true;
        WriteReady(lock);
        return;
    }
    queue_.push_back(band);
    lock.unlock();
    work_.notify_one();
}

void JpegEncoder::Work(int worker) {
    // Batch work: woken for a band, a worker does not preempt the thread that handed it over
    // (the method's, which on a busy machine would otherwise stall for a slice of every band).
    sched_param batch{};
    pthread_setschedparam(pthread_self(), SCHED_BATCH, &batch);
    BandCompressor& compressor = *compressors_[static_cast<std::size_t>(worker)];
    std::unique_lock<std::mutex> lock(mutex_);
    for (;;) {
        work_.wait(lock, [&] { return stopping_ || !queue_.empty(); });
        if (queue_.empty()) return;
        Band* band = queue_.front();
        queue_.pop_front();
        lock.unlock();
        Compress(compressor, *band);
        lock.lock();
        // Set even if Compress failed or did nothing: WriteReady must still pass the band, or
        // writtenBands_ would not reach submitted_ and Finish would wait for ever.
        band->compressed = true;
        WriteReady(lock);
    }
}

void JpegEncoder::Compress(BandCompressor& compressor, Band& band) {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        if (failed_) return;
    }
    if (!compressor.Compress(band.pointers.get(), width_, band.rows, band.stream))
        Fail(compressor.Trap().fatal, compressor.Trap().fatalCode);
}

void JpegEncoder::Fail(const std::string& message, int code) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (!failed_) {
        try {
            trap_.fatal = message;
        } catch (const std::bad_alloc&) {
            trap_.fatal.clear();
        }
        trap_.fatalCode = code;
    }
    failed_ = true;
    work_.notify_all();
    written_.notify_all();
}

// One thread at a time writes the bands compressed, in order; the others go on compressing.
void JpegEncoder::WriteReady(std::unique_lock<std::mutex>& lock) {
    // The thread already writing will find this band: it was marked under the lock, and the writer
    // looks again under that lock before it clears writing_.
    if (writing_) return;
    writing_ = true;
    while (writtenBands_ < submitted_) {
        Band*& slot = order_[static_cast<std::size_t>(writtenBands_ % held_)];
        Band* band = slot;
        // Later bands wait for the next in order: if 4 is unfinished and 5 is ready, the thread
        // that finishes 4 writes both.
        if (!band || !band->compressed) break;
        const bool write = !failed_;
        // Open during the write so that other threads can go on; writing_ meanwhile keeps join_ to
        // this thread.
        lock.unlock();
        if (write) WriteBand(*band);
        lock.lock();
        slot = nullptr;
        free_.push_back(band);
        ++writtenBands_;
        written_.notify_all();
    }
    writing_ = false;
}

bool JpegEncoder::WriteBand(Band& band) {
    join_->Clear();
    if (!join_->Append(band.stream)) {
        Fail(Message(JERR_OUT_OF_MEMORY, 14), JERR_OUT_OF_MEMORY);
        return false;
    }
    return WriteBytes(join_->Data(), join_->Size());
}

bool JpegEncoder::WriteBytes(const std::uint8_t* data, std::size_t size) {
    if (size == 0 || std::fwrite(data, 1, size, out_) == size) return true;
    // Saved first, since building the message could change errno.
    writeError_ = errno;
    Fail(Message(JERR_FILE_WRITE), JERR_FILE_WRITE);
    return false;
}

std::string JpegEncoder::Message(int code, int parameter) {
    std::lock_guard<std::mutex> lock(messageMutex_);
    // Without memory for the text the failure's code still tells it.
    try {
        return LibraryMessage(&cinfo_, code, parameter);
    } catch (const std::bad_alloc&) {
        return {};
    }
}

bool JpegEncoder::Finish() {
    if (created_ && !failed_ && threads_ == 1) {
        failed_ = !Guarded(trap_, [&] { jpeg_finish_compress(&cinfo_); });
        if (failed_ && std::ferror(out_)) writeError_ = errno;
    } else if (created_ && !failed_) {
        // Left over only when fewer rows came than height_: Put submits the last band of a full
        // picture itself.
        if (filling_) {
            Submit(filling_);
            filling_ = nullptr;
        }
        {
            std::unique_lock<std::mutex> lock(mutex_);
            written_.wait(lock, [&] { return writtenBands_ == submitted_; });
        }
        StopWorkers();
        // jpeg_finish_compress is not called on this path, so its check for missing rows and its
        // end marker are made here.
        if (!failed_ && rowsIn_ < height_) Fail(Message(JERR_TOO_LITTLE_DATA), JERR_TOO_LITTLE_DATA);
        if (!failed_) {
            static const std::uint8_t kEnd[2] = {0xFF, JPEG_EOI};
            join_->Clear();
            if (!join_->Finish()) Fail(Message(JERR_OUT_OF_MEMORY, 14), JERR_OUT_OF_MEMORY);
            if (!failed_ && WriteBytes(join_->Data(), join_->Size()) && WriteBytes(kEnd, 2) &&
                (std::fflush(out_) != 0 || std::ferror(out_))) {
                writeError_ = errno;
                Fail(Message(JERR_FILE_WRITE), JERR_FILE_WRITE);
            }
        }
    }
    // Joins the workers of a run that failed on the way; after it no thread adds to the warnings
    // printed next.
    StopWorkers();
    PrintHeldWarnings(trap_);
    for (auto& c : compressors_) PrintHeldWarnings(c->Trap());
    return created_ && !failed_;
}
