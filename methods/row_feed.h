#pragma once
// A row source that decodes ahead on a thread of its own: a reader's rows go into the whole
// raster as fast as the reader gives them, or into a ring of rows as fast as the driver
// releases the places of old ones. The driver's bands wait only for rows not decoded yet. When
// the system gives no thread for it, the bands decode the rows they wait for, one at a time.
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <thread>
#include <vector>

#include "methods/row_streams.h"

class RowFeed : public RowSource {
public:
    explicit RowFeed(RowReader& reader) : reader_(reader) {}
    // Stops the decoding thread where it stands; the reader keeps the rows it has not given.
    ~RowFeed() override { Stop(); }
    RowFeed(const RowFeed&) = delete;
    RowFeed& operator=(const RowFeed&) = delete;

    std::int32_t Width() const override { return reader_.Width(); }
    std::int32_t Height() const override { return reader_.Height(); }
    bool Keep(std::int32_t ringRows, std::int32_t windowRows) override;
    bool Reach(std::int32_t rows) override;
    RowsView Window(std::int32_t first, std::int32_t last) override;
    void Release(std::int32_t rows) override;
    Image& Raster() override { return storage_; }

    // Ends the decoding thread (a thread waiting for room gives up) and waits for it.
    void Stop();

private:
    void Decode();
    // One read of the reader after the last row decoded, once the ring has room for it; false
    // when the decoding has ended (all read, failed, stopping). Holds lock but while reading.
    bool DecodeStep(std::unique_lock<std::mutex>& lock);
    std::uint8_t* Place(std::int32_t row);

    RowReader& reader_;
    Image storage_;              // the raster, or the ring and the copy of its first rows
    std::int32_t ringRows_ = 0;  // 0: the whole raster
    std::int32_t windowRows_ = 0;
    std::thread thread_;
    std::mutex mutex_;
    std::condition_variable arrived_;  // rows decoded, or the decoding ended
    std::condition_variable room_;     // rows released, or a stop
    std::int32_t wake_ = 0;            // the fewest rows a waiting band waits for; 0: none waits
    bool waitingForRoom_ = false;
    std::int32_t decoded_ = 0;   // rows [0, decoded_) hold their pixels
    std::int32_t released_ = 0;  // rows [0, released_) are read no more
    bool failed_ = false;
    bool stopping_ = false;
    bool inline_ = false;    // no decoding thread: Reach decodes
    bool decoding_ = false;  // a band is decoding in Reach
};
