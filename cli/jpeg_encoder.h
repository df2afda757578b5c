#pragma once
// The libjpeg compression steps of vekcli as a row sink: a baseline JPEG at the given quality
// (0 or less keeps the library's default) with every other setting left at the library's
// defaults, written to an open file as the rows come. A fatal library error (a size no JPEG
// can hold, a full disk) stops the encoding and keeps the message; the remaining rows are then
// taken without a word, so the method runs to its end and its text comes first, as when the
// encoder only started after the method. Warnings are held the same way.
#include <cstdio>
#include <string>

#include "jpeg_error.h"
#include "row_streams.h"

class JpegEncoder : public RowSink {
public:
    // out: the file to write, or null when there is none (every row is then dropped).
    JpegEncoder(FILE* out, int quality) : out_(out), quality_(quality) {}
    ~JpegEncoder() override;
    JpegEncoder(const JpegEncoder&) = delete;
    JpegEncoder& operator=(const JpegEncoder&) = delete;

    bool Start(std::int32_t width, std::int32_t height) override;
    void Put(RowPointers rows, std::int32_t count) override;

    // Ends the stream (jpeg_finish_compress) and prints the held warnings; false when the
    // library stopped, now or before (FatalMessage).
    bool Finish();
    const std::string& FatalMessage() const { return trap_.fatal; }

private:
    FILE* out_;
    int quality_;
    JpegErrorTrap trap_;
    jpeg_compress_struct cinfo_{};
    bool created_ = false;
    bool failed_ = false;
};
