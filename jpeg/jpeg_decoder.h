#pragma once
// The libjpeg decompression steps of vekcli as a row reader. Open reads the header and refuses
// what is not a colour file, in the order and with the messages of the loader that decoded
// everything up front; the rows are then decoded in order as they are read, by one thread at
// a time (the run's decoding thread, row_feed.h). The library's warnings go to standard error
// when the decoder meets the damage. After the last row the decompression is finished and the
// input closed. A fatal library error stops the decoding for good. The markers are read in
// time linear in their count (jpeg_markers.h).
#include <cstdio>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "jpeg/jpeg_decompression.h"
#include "jpeg/jpeg_kept_input.h"
#include "jpeg/jpeg_markers.h"
#include "memory/memory_budget.h"
#include "methods/row_streams.h"
#include "base/run_failure.h"

// What a run makes sure of once the header says the input is a colour photo that fits, before
// anything is decoded: a failure here ends the opening with it.
using BeforeDecoding = std::function<std::optional<RunFailure>(std::int32_t width, std::int32_t height)>;

class JpegDecoder : public RowReader {
public:
    JpegDecoder() = default;
    ~JpegDecoder() override;
    JpegDecoder(const JpegDecoder&) = delete;
    JpegDecoder& operator=(const JpegDecoder&) = delete;

    // Opens path and reads up to the first row: "File Not Found", "Unrecognized color model.",
    // "Not 24-bit RGB file!", no memory for the run (no message) or a fatal library error,
    // each with its cause. A run that fits asks first: by default the raster and the library's
    // buffers must fit in the memory available; a progressive file of more than kMaxScans
    // scans is corrupt data. before, if given, is asked after that and before the start of the
    // decompression, which reads every scan of a progressive file.
    std::optional<RunFailure> Open(const char* path, const MemoryCheck& fits = {}, const BeforeDecoding& before = {});
    // Before Open: the decoder reads its input through a kept input (jpeg_kept_input.h), which
    // a second decompression of the same bytes then reads too (Input), as for Deblock's
    // coefficients; the bytes are held until the decoding ends.
    void KeepInput() { keepInput_ = true; }
    // The kept input between Open and the last row; null without KeepInput or once it ended.
    KeptJpegInput* Input() { return kept_.get(); }
    // The same for a file already open (path names it in messages), read from its current
    // position and left open; warnings as asked (held ones in HeldWarnings).
    std::optional<RunFailure> Open(FILE* file, const char* path, const MemoryCheck& fits,
                                   JpegWarnings warnings = JpegWarnings::kPrint, const BeforeDecoding& before = {});

    // What the header declares, once Open has read it, whether or not Open refused the file.
    struct Header {
        std::int32_t width = 0;
        std::int32_t height = 0;
        int components = 0;
        J_COLOR_SPACE space = JCS_UNKNOWN;
    };
    const Header& Declared() const { return declared_; }
    // The size of the file in bytes (0 when it has none, as for a pipe).
    std::uint64_t FileBytes() const { return fileBytes_; }
    // The decompression between Open and the last row (for its quantisation tables); null
    // once it has ended.
    const jpeg_decompress_struct* Decompression() const {
        return decompression_.Created() ? &decompression_.Info() : nullptr;
    }
    // The library's warnings held so far, with JpegWarnings::kHold.
    const std::vector<std::string>& HeldWarnings() const { return decompression_.Trap().held; }

    std::int32_t Width() const override { return width_; }
    std::int32_t Height() const override { return height_; }
    bool Read(RowPointers rows, std::int32_t count) override;

    // Decodes and drops the rows not read yet; false when the library stopped, now or before.
    bool ReadToEnd();

    // The input's markers and density, kept by Open (no memory for them fails like no memory
    // for the raster); they outlive the library object.
    JpegMetadata& Metadata() { return metadata_; }

    // The library's stop as a failure, once Read or ReadToEnd has given false: its message,
    // and as the cause the path with the system's reason when reading the file failed, else
    // with the library's message.
    RunFailure Failure() const;
    // Whether the library stopped, in Open or later, for want of memory.
    bool OutOfMemory() const;

private:
    std::optional<RunFailure> Start(const MemoryCheck& fits, JpegWarnings warnings, const BeforeDecoding& before);
    bool FitsMemory(const MemoryCheck& fits) const;
    bool Decode(RowPointers rows, std::int32_t count);
    // After count more rows were decoded (read) or the library stopped (!read).
    bool Finished(bool read, std::int32_t count);
    void Close();

    JpegDecompression decompression_;
    JpegMarkerStore markerStore_;
    FILE* file_ = nullptr;
    bool keepInput_ = false;
    std::unique_ptr<KeptJpegInput> kept_;
    bool ownsFile_ = false;
    Header declared_;
    std::uint64_t fileBytes_ = 0;
    std::string path_;
    std::int32_t width_ = 0;
    std::int32_t height_ = 0;
    JpegMetadata metadata_;
    std::mutex mutex_;
    std::int32_t decoded_ = 0;  // rows given so far
    bool failed_ = false;
    int readError_ = 0;  // errno of a failed read of the file
};
