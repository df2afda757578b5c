#pragma once
// The libjpeg compression steps of vekcli as a row sink: a baseline JPEG at the given quality
// (0 or less keeps the library's default) with every other setting left at the library's
// defaults, written to an open file as the rows come, with the input's metadata carried over.
// A fatal library error (a size no JPEG can hold, a full disk) stops the encoding and keeps
// the message; the remaining rows are then taken without a word, so that the method runs to
// its end and its text comes first. Warnings are held the same way.
#include <cstdio>
#include <string>

#include "jpeg/jpeg_error.h"
#include "jpeg/jpeg_markers.h"
#include "methods/row_streams.h"

class JpegEncoder : public RowSink {
public:
    // out: the file to write, or null when there is none (every row is then dropped).
    // metadata: the input's markers and density to write back, or null; it must outlive Start.
    JpegEncoder(FILE* out, int quality, const JpegMetadata* metadata = nullptr)
        : out_(out), quality_(quality), metadata_(metadata) {}
    ~JpegEncoder() override;
    JpegEncoder(const JpegEncoder&) = delete;
    JpegEncoder& operator=(const JpegEncoder&) = delete;

    bool Start(std::int32_t width, std::int32_t height) override;
    void Put(RowPointers rows, std::int32_t count) override;

    // Ends the stream (jpeg_finish_compress) and prints the held warnings; false when the
    // library stopped, now or before (FatalMessage).
    bool Finish();
    const std::string& FatalMessage() const { return trap_.fatal; }
    // errno of a failed write of the file once the library stopped on it, else 0.
    int WriteError() const { return writeError_; }

private:
    FILE* out_;
    int quality_;
    const JpegMetadata* metadata_;
    JpegErrorTrap trap_;
    jpeg_compress_struct cinfo_{};
    bool created_ = false;
    bool failed_ = false;
    int writeError_ = 0;
};
