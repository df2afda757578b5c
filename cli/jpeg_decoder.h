#pragma once
// The libjpeg decompression steps of vekcli as a row source. Open reads the header, refuses
// what is not a colour file and allocates the raster, each refusal with vekcli's message; the
// rows are then decoded as the method's bands ask for them, from any thread, one caller at a
// time. After the last row the decompression is finished and the input closed; only then is
// the run's text let out (OnComplete), so that the library's warnings come before it. A fatal
// library error stops the decoding for good. The markers are read in time linear in their
// count (jpeg_markers.h).
#include <cstdio>
#include <functional>
#include <mutex>
#include <optional>
#include <string>

#include "cli/jpeg_error.h"
#include "cli/jpeg_markers.h"
#include "cli/jpeg_scan_limit.h"
#include "cli/memory_budget.h"
#include "methods/row_streams.h"
#include "cli/run_failure.h"

class JpegDecoder : public RowSource {
public:
    JpegDecoder() = default;
    ~JpegDecoder() override;
    JpegDecoder(const JpegDecoder&) = delete;
    JpegDecoder& operator=(const JpegDecoder&) = delete;

    // Opens path and reads up to the first row: "File Not Found", "Unrecognized color model.",
    // "Not 24-bit RGB file!", no memory for the raster (no message) or a fatal library error.
    // A run that fits asks first: by default the raster and the library's buffers must fit in
    // the memory available; a progressive file of more than kMaxScans scans is corrupt data.
    std::optional<RunFailure> Open(const char* path, const MemoryCheck& fits = {});

    // Called once, on the thread that decoded the last row, after a good finish.
    void OnComplete(std::function<void()> complete) { complete_ = std::move(complete); }

    Image& Raster() override { return image_; }
    bool Reach(std::int32_t rows) override;

    // The input's markers and density, kept by Open (no memory for them fails like no memory
    // for the raster); they outlive the library object.
    JpegMetadata& Metadata() { return metadata_; }

    // The library's message once Reach has given false.
    const std::string& FatalMessage() const { return trap_.fatal; }

private:
    bool FitsMemory(const MemoryCheck& fits) const;
    bool DecodeTo(std::int32_t rows);
    void Close();

    JpegErrorTrap trap_;
    JpegScanLimit scanLimit_;
    JpegMarkerStore markerStore_;
    jpeg_decompress_struct cinfo_{};
    bool created_ = false;
    FILE* file_ = nullptr;
    Image image_;
    JpegMetadata metadata_;
    std::function<void()> complete_;
    std::mutex mutex_;
    std::int32_t decoded_ = 0;  // rows [0, decoded_) hold their pixels
    bool failed_ = false;
};
