#pragma once
// Row decoding over libjpeg, for every program that reads JPEG files: the rows of a started
// decompression into the caller's memory, and a whole decode of a file for callers that want
// its pixels only (no marker is kept), with the error trap and the scan limit in place.
#include <cstddef>
#include <cstdint>
#include <cstdio>

#include <jpeglib.h>

#include "jpeg/jpeg_error.h"

// Inside Guarded: decodes the rows from cinfo's output_scanline up to last (exclusive); row r
// goes to base + r * stride, so a stride of 0 decodes every row into the one at base.
void ReadJpegRows(j_decompress_ptr cinfo, JDIMENSION last, std::uint8_t* base, std::size_t stride);

// Where the rows of a decode go: row r at base + r * stride; a null base stops the decode. A
// band decodes rows [first, last) alone: the rows above are skipped (their entropy-coded data is
// still read), and only a band that ends at the last row reads the file to its end.
struct JpegRowMemory {
    std::uint8_t* base = nullptr;
    std::size_t stride = 0;
    JDIMENSION first = 0;
    JDIMENSION last = ~JDIMENSION{0};  // up to the last row
};

// The caller's part in a whole decode. Both run inside the trap, between library calls.
class JpegReadSteps {
public:
    virtual ~JpegReadSteps() = default;
    // The header is read: false stops here; true goes on, with the decompression parameters
    // (output colour space, DCT method, ...) set as the caller wants them.
    virtual bool Header(jpeg_decompress_struct& cinfo) = 0;
    // The decompression is started and the output size known: the memory for the rows.
    virtual JpegRowMemory Rows(jpeg_decompress_struct& cinfo) = 0;
};

enum class JpegRead {
    kDecoded,  // every row
    kStopped,  // by Header or Rows
    kFailed,   // a fatal library error (a warning too with JpegWarnings::kFatal): see trap
};

// Decodes the JPEG stream of in, from its current position, through steps. The file stays open;
// the library's fatal message and held warnings are left in trap.
JpegRead ReadJpegFile(FILE* in, JpegErrorTrap& trap, JpegWarnings warnings, JpegReadSteps& steps);
