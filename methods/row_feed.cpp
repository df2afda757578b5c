#include "methods/row_feed.h"

#include <algorithm>
#include <cstring>

#include "base/thread_start.h"

namespace {

// Rows a call of the reader takes: the waiting bands learn of new rows this often.
constexpr std::int32_t kRowsPerRead = 8;

}  // namespace

bool RowFeed::Keep(std::int32_t ringRows, std::int32_t windowRows) {
    const std::int32_t h = reader_.Height();
    // A ring as deep as the image is the raster itself.
    if (ringRows >= h) ringRows = 0;
    ringRows_ = ringRows;
    windowRows_ = std::max<std::int32_t>(windowRows, 1);
    storage_ = AllocateImage(reader_.Width(), ringRows_ > 0 ? RingStorageRows(ringRows_, windowRows_) : h);
    if (!storage_) return false;
    // Without a thread of its own the bands decode the rows they wait for themselves.
    inline_ = !StartThread(thread_, [this] { Decode(); });
    return true;
}

std::uint8_t* RowFeed::Place(std::int32_t row) { return storage_.Row(ringRows_ > 0 ? row % ringRows_ : row); }

void RowFeed::Decode() {
    std::unique_lock<std::mutex> lock(mutex_);
    while (DecodeStep(lock)) {}
}

bool RowFeed::DecodeStep(std::unique_lock<std::mutex>& lock) {
    const std::int32_t h = reader_.Height();
    const std::int32_t next = decoded_;
    if (next >= h || failed_ || stopping_) return false;
    std::int32_t n = std::min(kRowsPerRead, h - next);
    if (ringRows_ > 0) {
        // A row takes the place of the one ringRows above it, once that is released.
        waitingForRoom_ = true;
        room_.wait(lock, [&] { return stopping_ || next < released_ + ringRows_; });
        waitingForRoom_ = false;
        if (stopping_) return false;
        n = std::min(n, released_ + ringRows_ - next);
    }
    std::uint8_t* rows[kRowsPerRead];
    for (std::int32_t i = 0; i < n; ++i) rows[i] = Place(next + i);
    lock.unlock();
    const bool read = reader_.Read(rows, n);
    if (read && ringRows_ > 0) {
        // The ring's first rows again after its end, so that windows across its end are whole.
        for (std::int32_t r = next; r < next + n; ++r) {
            const std::int32_t place = r % ringRows_;
            if (place < windowRows_ - 1)
                std::memcpy(storage_.Row(ringRows_ + place), rows[r - next], storage_.RowBytes());
        }
    }
    lock.lock();
    if (read) decoded_ = next + n;
    failed_ = !read;
    // Only once a band's rows are all there: the others sleep on.
    if (wake_ > 0 && (failed_ || decoded_ >= wake_ || decoded_ == h)) {
        wake_ = 0;
        arrived_.notify_all();
    }
    return read;
}

bool RowFeed::Reach(std::int32_t rows) {
    rows = std::min(rows, reader_.Height());
    std::unique_lock<std::mutex> lock(mutex_);
    while (!failed_ && !stopping_ && decoded_ < rows && decoded_ < reader_.Height()) {
        if (inline_ && !decoding_) {
            // One band at a time decodes; the others wait for its rows as for the thread's.
            decoding_ = true;
            DecodeStep(lock);
            decoding_ = false;
            arrived_.notify_all();
            continue;
        }
        wake_ = wake_ > 0 ? std::min(wake_, rows) : rows;
        arrived_.wait(lock);
    }
    return decoded_ >= rows;
}

RowsView RowFeed::Window(std::int32_t first, std::int32_t last) {
    return RowsView{Place(first), storage_.width, last - first};
}

void RowFeed::Release(std::int32_t rows) {
    bool wake;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        if (rows <= released_) return;
        released_ = rows;
        wake = waitingForRoom_;
    }
    if (wake) room_.notify_one();
}

void RowFeed::Stop() {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        stopping_ = true;
    }
    arrived_.notify_all();
    room_.notify_all();
    if (thread_.joinable()) thread_.join();
}
