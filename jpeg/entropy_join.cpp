#include "jpeg/entropy_join.h"

#include <bit>
#include <cstring>

#include <jpegint.h>  // jpeg_natural_order, the zigzag order of the coefficients

HuffmanCodes CodesOf(const JHUFF_TBL& table) {
    HuffmanCodes codes{};
    // Canonical codes: each length's symbols in table order, each code one more than the one
    // before, doubled at every step of length.
    unsigned code = 0;
    int k = 0;
    for (int length = 1; length <= 16; ++length) {
        for (int i = 0; i < table.bits[length]; ++i, ++k) {
            const int symbol = table.huffval[k];
            codes.code[symbol] = code++;
            codes.size[symbol] = length;
        }
        code <<= 1;
    }
    return codes;
}

EntropyJoin::EntropyJoin(j_compress_ptr cinfo) : blocks_(cinfo->blocks_in_MCU) {
    for (int b = 0; b < blocks_; ++b) component_[b] = cinfo->MCU_membership[b];
    for (int c = 0; c < cinfo->comps_in_scan; ++c) {
        const jpeg_component_info* comp = cinfo->cur_comp_info[c];
        dcTable_[c] = comp->dc_tbl_no;
        acTable_[c] = comp->ac_tbl_no;
        dc_[comp->dc_tbl_no] = CodesOf(*cinfo->dc_huff_tbl_ptrs[comp->dc_tbl_no]);
        ac_[comp->ac_tbl_no] = CodesOf(*cinfo->ac_huff_tbl_ptrs[comp->ac_tbl_no]);
    }
}

void EntropyJoin::PutByte(unsigned byte) {
    *at_++ = static_cast<std::uint8_t>(byte);
    if (byte == 0xFF) *at_++ = 0;
}

void EntropyJoin::Put(unsigned code, int size) {
    pending_ = (pending_ << size) | (code & ((1u << size) - 1));
    pendingBits_ += size;
    while (pendingBits_ >= 8) {
        pendingBits_ -= 8;
        PutByte(static_cast<unsigned>(pending_ >> pendingBits_) & 0xFF);
    }
    pending_ &= (std::uint64_t{1} << pendingBits_) - 1;
}

namespace {

// The number of bits of a coefficient's magnitude (its category).
int Category(int value) { return value == 0 ? 0 : std::bit_width(static_cast<unsigned>(value < 0 ? -value : value)); }

// The bits that follow a category's code: the value, or one less than it when negative.
unsigned ExtraBits(int value) { return static_cast<unsigned>(value < 0 ? value - 1 : value); }

bool HasByteFF(std::uint64_t word) {
    const std::uint64_t x = ~word;
    return ((x - 0x0101010101010101ull) & ~x & 0x8080808080808080ull) != 0;
}

}  // namespace

void EntropyJoin::PutBlock(const JBLOCK& block, int c) {
    const HuffmanCodes& dc = dc_[dcTable_[c]];
    const HuffmanCodes& ac = ac_[acTable_[c]];
    const int diff = block[0] - last_[c];
    last_[c] = block[0];
    const int nbits = Category(diff);
    Put(dc.code[nbits], dc.size[nbits]);
    if (nbits) Put(ExtraBits(diff), nbits);
    int run = 0;
    for (int k = 1; k < DCTSIZE2; ++k) {
        const int v = block[jpeg_natural_order[k]];
        if (v == 0) {
            ++run;
            continue;
        }
        for (; run > 15; run -= 16) Put(ac.code[0xF0], ac.size[0xF0]);
        const int n = Category(v);
        const int symbol = (run << 4) + n;
        Put(ac.code[symbol], ac.size[symbol]);
        Put(ExtraBits(v), n);
        run = 0;
    }
    if (run > 0) Put(ac.code[0], ac.size[0]);
}

// The bits go on from the pending ones: each byte of them shifted by what is pending.
void EntropyJoin::PutStream(const std::uint8_t* data, std::uint64_t bits) {
    const std::size_t whole = static_cast<std::size_t>(bits / 8);
    const int shift = pendingBits_;
    std::size_t i = 0;
    for (; i + 8 <= whole; i += 8) {
        std::uint64_t word;
        std::memcpy(&word, data + i, 8);
        word = __builtin_bswap64(word);
        const std::uint64_t joined = shift == 0 ? word : (pending_ << (64 - shift)) | (word >> shift);
        pending_ = shift == 0 ? 0 : word & ((std::uint64_t{1} << shift) - 1);
        if (!HasByteFF(joined)) {
            const std::uint64_t big = __builtin_bswap64(joined);
            std::memcpy(at_, &big, 8);
            at_ += 8;
        } else {
            for (int b = 56; b >= 0; b -= 8) PutByte(static_cast<unsigned>(joined >> b) & 0xFF);
        }
    }
    for (; i < whole; ++i) Put(data[i], 8);
    const int rest = static_cast<int>(bits % 8);
    if (rest) Put(static_cast<unsigned>(data[whole]) >> (8 - rest), rest);
}

bool EntropyJoin::Append(const BandStream& band) {
    // Every byte may take a stuffed zero; an MCU is at most 10 blocks of 64 codes of 27 bits.
    const std::size_t most = out_.size + 2 * (band.bytes.size + 8) + 2 * 10 * 64 * 4 + 16;
    if (!out_.Reserve(most)) return false;
    at_ = out_.data + out_.size;
    for (int b = 0; b < blocks_; ++b) PutBlock(band.first[b], component_[b]);
    PutStream(band.bytes.data, band.bits);
    for (int c = 0; c < MAX_COMPS_IN_SCAN; ++c) last_[c] = band.lastDc[c];
    out_.size = static_cast<std::size_t>(at_ - out_.data);
    return true;
}

bool EntropyJoin::Finish() {
    if (!out_.Reserve(out_.size + 2)) return false;
    at_ = out_.data + out_.size;
    if (pendingBits_ > 0) Put(0xFF, 8 - pendingBits_);
    out_.size = static_cast<std::size_t>(at_ - out_.data);
    return true;
}
