#pragma once
// One band of a picture (whole MCU rows of it) compressed by libjpeg on its own thread, giving
// the bits the library writes for those rows when it compresses the whole picture. The library
// converts, downsamples, transforms, quantises and Huffman-codes the band with the picture's
// settings; only the DC predictions at the band's start differ from the whole picture's. So the
// band's first MCU is kept aside as coefficients, to be coded once the DC values before it are
// known (entropy_join.h), and every later DC is coded lowered by the first MCU's last DC of its
// component: the differences the library codes are then those of the whole picture.
#include <cstddef>
#include <cstdint>
#include <cstdio>

#include <jpeglib.h>

#include "jpeg/jpeg_error.h"

// A growing byte buffer that never throws: Reserve says whether the room was had.
struct CodedBytes {
    std::uint8_t* data = nullptr;
    std::size_t size = 0;
    std::size_t capacity = 0;

    CodedBytes() = default;
    ~CodedBytes();
    CodedBytes(const CodedBytes&) = delete;
    CodedBytes& operator=(const CodedBytes&) = delete;
    bool Reserve(std::size_t wanted);
};

// What a band gives the join.
struct BandStream {
    CodedBytes bytes;                    // the Huffman bits of the MCUs after the first, unstuffed, first bit highest
    std::uint64_t bits = 0;              // how many of them
    int blocks = 0;                      // blocks in an MCU
    JBLOCK first[C_MAX_BLOCKS_IN_MCU];   // the band's first MCU, quantised
    int lastDc[MAX_COMPS_IN_SCAN] = {};  // the DC of the band's last block of every component
};

// The settings of every compress object of the encoder, the picture's and its bands': RGB
// input, the library's defaults, baseline at quality (0 or less keeps the default).
void UseEncoderSettings(j_compress_ptr cinfo, std::int32_t width, std::int32_t height, int quality);

// Rows per MCU row of the pictures these settings give (16 for 4:2:0).
int McuRows(int quality);

class BandCompressor {
public:
    explicit BandCompressor(int quality);
    ~BandCompressor();
    BandCompressor(const BandCompressor&) = delete;
    BandCompressor& operator=(const BandCompressor&) = delete;

    // Compresses count rows of width RGB pixels. Every band but a picture's last holds whole MCU
    // rows. False on a library error: its message is in Trap() and the compressor is spent.
    bool Compress(const std::uint8_t* const* rows, std::int32_t width, std::int32_t count, BandStream& out);

    JpegErrorTrap& Trap() { return trap_; }

private:
    int quality_;
    JpegErrorTrap trap_;
    jpeg_compress_struct cinfo_{};
    bool created_ = false;
};
