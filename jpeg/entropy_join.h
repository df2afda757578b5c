#pragma once
// The picture's one Huffman-coded stream from its bands' (band_compress.h), in band order: each
// band's first MCU coded here with the DC predictions the band before left, then the band's own
// bits shifted to follow on bit by bit, a zero stuffed after every 0xFF byte, and at the end the
// last byte filled with one bits, as libjpeg writes them.
#include <cstddef>
#include <cstdint>
#include <cstdio>

#include <jpeglib.h>

#include "jpeg/band_compress.h"

// The code and its length in bits of every symbol of a Huffman table (length 0: none).
struct HuffmanCodes {
    unsigned code[256];
    int size[256];
};
HuffmanCodes CodesOf(const JHUFF_TBL& table);

class EntropyJoin {
public:
    // cinfo: the picture's compress object, its compression started: its scan and tables.
    explicit EntropyJoin(j_compress_ptr cinfo);

    // Appends a band's stream. False when the memory for the bytes could not be had.
    bool Append(const BandStream& band);

    // Fills the last byte with one bits.
    bool Finish();

    // The bytes joined since the last Clear.
    const std::uint8_t* Data() const { return out_.data; }
    std::size_t Size() const { return out_.size; }
    void Clear() { out_.size = 0; }

private:
    void Put(unsigned code, int size);
    void PutByte(unsigned byte);
    void PutStream(const std::uint8_t* data, std::uint64_t bits);
    void PutBlock(const JBLOCK& block, int component);

    int blocks_;
    int component_[C_MAX_BLOCKS_IN_MCU];
    int dcTable_[MAX_COMPS_IN_SCAN];
    int acTable_[MAX_COMPS_IN_SCAN];
    HuffmanCodes dc_[NUM_HUFF_TBLS];
    HuffmanCodes ac_[NUM_HUFF_TBLS];
    int last_[MAX_COMPS_IN_SCAN] = {};  // the DC predictions
    std::uint64_t pending_ = 0;         // bits not yet in a byte, the last `pendingBits` of it
    int pendingBits_ = 0;
    CodedBytes out_;
    std::uint8_t* at_ = nullptr;  // where the next byte goes, in out_
};
