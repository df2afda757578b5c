#pragma once
// A PNG writer as a row sink: 8-bit RGB through libpng, no interlace, with the metadata chunks
// of png_metadata.h ahead of the pixels, written to an open file as the rows come, in order.
// On more than one thread the rows are copied into bands that a thread of the writer's own
// filters and compresses while the method goes on; the calling thread waits in Put only when
// that thread is a few bands behind. The bytes are the same on any number of threads.
// A failure (a full disk, no memory) stops the writing and keeps its text; the remaining rows
// are then taken without a word, so that the method runs to its end and its text comes first.
#include <condition_variable>
#include <csetjmp>
#include <cstdio>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <png.h>

#include "methods/row_streams.h"
#include "png/png_metadata.h"

class PngWriter : public RowSink {
public:
    // out: the file to write, or null when there is none (every row is then dropped).
    // metadata: the chunks to write ahead of the pixels, or null; it must outlive Start.
    PngWriter(FILE* out, const PngMetadata* metadata = nullptr, int threads = 1);
    ~PngWriter() override;
    PngWriter(const PngWriter&) = delete;
    PngWriter& operator=(const PngWriter&) = delete;

    bool Start(std::int32_t width, std::int32_t height) override;
    void Put(SourceRowPointers rows, std::int32_t count) override;

    // Ends the stream and flushes the file; false when the writing stopped, now or before.
    bool Finish();
    // Why it stopped: the system's reason for a failed write (WriteError), else libpng's text.
    const std::string& FailureMessage() const { return failure_; }
    // errno of a failed write of the file, else 0.
    int WriteError() const { return writeError_; }
    // The metadata's ICC profile was given but libpng found it no valid profile: it is left out.
    bool ProfileLeftOut() const { return profileLeftOut_; }

    // What a writer of a picture width pixels wide holds on `threads` threads.
    static std::uint64_t Footprint(std::int32_t width, int threads);

    // Called by libpng (its callbacks are plain functions).
    void Stop(const char* message);
    void Write(png_bytep data, png_size_t size);

private:
    struct Band {
        std::vector<std::uint8_t> pixels;
        std::int32_t rows = 0;
    };

    template <typename F>
    bool Guarded(F&& step);
    void WriteHeader();
    void WriteRows(const std::uint8_t* pixels, std::int32_t rows);
    Band* TakeFreeBand();
    void Submit(Band* band);
    void Work();
    void StopWorker();

    FILE* out_;
    const PngMetadata* metadata_;
    int threads_;
    png_structp png_ = nullptr;
    png_infop info_ = nullptr;
    std::int32_t width_ = 0;
    std::int32_t height_ = 0;
    std::size_t rowBytes_ = 0;
    std::int32_t bandRows_ = 0;
    std::int32_t rowsIn_ = 0;
    std::string failure_;
    int writeError_ = 0;
    bool failed_ = false;  // under mutex_ once the worker runs
    bool profileLeftOut_ = false;
    std::vector<std::uint8_t> xmpText_;  // the packet with its closing NUL, for libpng's text

    std::mutex mutex_;
    std::condition_variable work_;   // a band to write, or the end
    std::condition_variable freed_;  // a band written
    std::vector<std::unique_ptr<Band>> bands_;
    std::vector<Band*> free_;
    std::deque<Band*> queue_;
    Band* filling_ = nullptr;
    bool stopping_ = false;
    std::thread worker_;
    bool working_ = false;  // the worker runs
};
