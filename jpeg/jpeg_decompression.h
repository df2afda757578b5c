#pragma once
// One libjpeg decompression with what every decode here puts around it: the error trap, the
// scan limit, an open file (or a kept input, read by several decompressions) as its source and
// its header read. The row decoder, the whole decode of a file, the banded decode of a result,
// the quality estimate and the read of the coefficients (jpeg_coefficients.h) all start from
// here and go on with library calls of their own inside Run.
#include <cstdio>
#include <utility>

#include <jpeglib.h>

#include "jpeg/jpeg_error.h"
#include "jpeg/jpeg_kept_input.h"
#include "jpeg/jpeg_scan_limit.h"

class JpegDecompression {
public:
    JpegDecompression() = default;
    ~JpegDecompression() { Destroy(); }
    // libjpeg holds pointers into the object: it stays where it was made.
    JpegDecompression(const JpegDecompression&) = delete;
    JpegDecompression& operator=(const JpegDecompression&) = delete;

    // Creates the decompression with warnings handled as asked, watches its scans, takes in
    // (from its current position, left open) as its source, calls beforeHeader (which may ask
    // for markers to be kept) and reads the header. False when the library stopped on a fatal
    // error: its message is in Trap(), and only Destroy is left to call.
    template <typename BeforeHeader>
    bool Start(FILE* in, JpegWarnings warnings, BeforeHeader&& beforeHeader) {
        return StartWith([in](j_decompress_ptr cinfo) { jpeg_stdio_src(cinfo, in); }, warnings, beforeHeader);
    }
    bool Start(FILE* in, JpegWarnings warnings) {
        return Start(in, warnings, [](j_decompress_ptr) {});
    }
    // The same with a kept input as the source, read from its first byte.
    template <typename BeforeHeader>
    bool Start(KeptJpegInput& in, JpegWarnings warnings, BeforeHeader&& beforeHeader) {
        return StartWith([&in](j_decompress_ptr cinfo) { in.Attach(cinfo); }, warnings, beforeHeader);
    }
    bool Start(KeptJpegInput& in, JpegWarnings warnings) {
        return Start(in, warnings, [](j_decompress_ptr) {});
    }

    // Runs f, a few library calls on Info(), inside the trap: false when the library stopped
    // on a fatal error. f must own nothing that needs destroying (see Guarded).
    template <typename F>
    bool Run(F&& f) {
        return Guarded(trap_, std::forward<F>(f));
    }

    jpeg_decompress_struct& Info() { return cinfo_; }
    const jpeg_decompress_struct& Info() const { return cinfo_; }
    // The trap's fatal message and held warnings outlive Destroy.
    JpegErrorTrap& Trap() { return trap_; }
    const JpegErrorTrap& Trap() const { return trap_; }
    // Whether the library object exists (Start was called and Destroy was not since).
    bool Created() const { return created_; }

    // Frees what the library holds; the file stays open.
    void Destroy() {
        if (created_) jpeg_destroy_decompress(&cinfo_);
        created_ = false;
    }

private:
    template <typename UseSource, typename BeforeHeader>
    bool StartWith(UseSource&& useSource, JpegWarnings warnings, BeforeHeader& beforeHeader) {
        Destroy();
        cinfo_.err = UseErrorTrap(trap_, warnings);
        return Run([&] {
            jpeg_create_decompress(&cinfo_);
            created_ = true;
            LimitScans(cinfo_, scanLimit_);
            useSource(&cinfo_);
            beforeHeader(&cinfo_);
            jpeg_read_header(&cinfo_, TRUE);
        });
    }

    JpegErrorTrap trap_;
    JpegScanLimit scanLimit_;
    jpeg_decompress_struct cinfo_{};
    bool created_ = false;
};
