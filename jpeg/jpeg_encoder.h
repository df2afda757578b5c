#pragma once
// The libjpeg compression steps of vekcli as a row sink: a baseline JPEG at the given quality
// (0 or less keeps the library's default) with every other setting left at the library's
// defaults, written to an open file as the rows come, with the input's metadata carried over.
// The picture is compressed in bands of whole MCU rows on `threads` threads, each band by
// libjpeg on its own (band_compress.h), and the bands' Huffman bits are joined into the one
// stream (entropy_join.h): the file holds exactly the bytes libjpeg writes for the whole picture
// in one go, whatever the number of threads. A band starts as soon as its rows are in; a few
// bands per thread are held at a time, and the calling thread waits in Put for room.
// A fatal library error (a size no JPEG can hold, a full disk) stops the encoding and keeps
// the message; the remaining rows are then taken without a word, so that the method runs to
// its end and its text comes first. Warnings are held the same way.
#include <atomic>
#include <condition_variable>
#include <cstdio>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "jpeg/jpeg_error.h"
#include "jpeg/jpeg_markers.h"
#include "jpeg/band_compress.h"
#include "jpeg/entropy_join.h"
#include "methods/row_streams.h"

class JpegEncoder : public RowSink {
public:
    // out: the file to write, or null when there is none (every row is then dropped).
    // metadata: the input's markers and density to write back, or null; it must outlive Start.
    // threads: 1 has libjpeg write the stream whole on the calling thread, as it comes; more
    // compress bands on that many threads of the encoder's.
    // bandMcuRows: MCU rows per band, or 0 for about kBandBytes of pixels a band.
    JpegEncoder(FILE* out, int quality, const JpegMetadata* metadata = nullptr, int threads = 1,
                std::int32_t bandMcuRows = 0)
        : out_(out),
          quality_(quality),
          metadata_(metadata),
          threads_(threads < 1 ? 1 : threads),
          bandMcuRows_(bandMcuRows) {}
    ~JpegEncoder() override;
    JpegEncoder(const JpegEncoder&) = delete;
    JpegEncoder& operator=(const JpegEncoder&) = delete;

    bool Start(std::int32_t width, std::int32_t height) override;
    void Put(SourceRowPointers rows, std::int32_t count) override;
    // libjpeg's defaults: 4:2:0.
    bool HalvesChroma() const override { return true; }

    // Ends the stream and prints the held warnings; false when the library stopped, now or
    // before (FatalMessage).
    bool Finish();
    const std::string& FatalMessage() const { return trap_.fatal; }
    // Its message code (JERR_OUT_OF_MEMORY when memory could not be had).
    int FatalCode() const { return trap_.fatalCode; }
    // errno of a failed write of the file once the library stopped on it, else 0.
    int WriteError() const { return writeError_; }

    // Rows per band for a picture width pixels wide, and bands held at once.
    static constexpr std::size_t kBandBytes = std::size_t{1} << 20;
    static std::int32_t BandRows(std::int32_t width, int quality);
    static int BandsHeld(int threads) { return threads <= 1 ? 1 : threads + 2; }

    // What an encoder of a picture width pixels wide holds on `threads` threads: libjpeg's row
    // buffers for the picture's object and every thread's, and the bands held, each with its
    // codes (at quality 90 far fewer bytes than its pixels) and the joined bytes of one.
    static std::uint64_t Footprint(std::int32_t width, int threads, int quality = 90);

    // Where the headers go, as libjpeg's stdio destination writes them.
    struct FileDestination {
        jpeg_destination_mgr pub;  // first, so that the library's pointer leads back here
        FILE* file;
        JOCTET buffer[65536];
    };

private:
    struct Band {
        std::int64_t index = 0;
        std::int32_t rows = 0;
        CodedBytes pixels;
        std::unique_ptr<std::uint8_t*[]> pointers;  // to its rows in pixels
        BandStream stream;
        bool compressed = false;
    };

    bool StartHeader();
    Band* TakeFreeBand();
    void Submit(Band* band);
    void Work(int worker);
    void Compress(BandCompressor& compressor, Band& band);
    void WriteReady(std::unique_lock<std::mutex>& lock);
    bool WriteBand(Band& band);
    bool WriteBytes(const std::uint8_t* data, std::size_t size);
    void Fail(const std::string& message, int code);
    std::string Message(int code, int parameter = 0);
    void StopWorkers();

    FILE* out_;
    int quality_;
    const JpegMetadata* metadata_;
    int threads_;
    std::int32_t bandMcuRows_;
    std::int32_t width_ = 0;
    std::int32_t height_ = 0;
    std::int32_t bandRows_ = 0;
    std::int32_t rowsIn_ = 0;       // rows given so far
    JpegErrorTrap trap_;            // the picture's compress object's, and the first failure
    jpeg_compress_struct cinfo_{};  // writes the headers and the library's messages
    bool created_ = false;
    std::unique_ptr<FileDestination> fileDestination_;
    std::unique_ptr<EntropyJoin> join_;
    std::mutex messageMutex_;  // the object's message fields, for the library's texts
    int writeError_ = 0;

    std::mutex mutex_;
    std::condition_variable work_;     // a band to compress, or the end
    std::condition_variable written_;  // a band written, or a failure
    std::vector<std::unique_ptr<Band>> bands_;
    std::vector<Band*> free_;
    std::deque<Band*> queue_;   // bands to compress, first first
    std::vector<Band*> order_;  // bands submitted and not yet written, by index modulo held
    Band* filling_ = nullptr;
    int held_ = 1;
    std::int64_t submitted_ = 0;
    std::int64_t writtenBands_ = 0;
    std::atomic<bool> failed_ = false;
    bool writing_ = false;
    bool stopping_ = false;
    std::vector<std::unique_ptr<BandCompressor>> compressors_;
    std::vector<JpegErrorTrap*> compressorTraps_;
    std::vector<std::thread> workers_;
};
