#include "jpeg/band_compress.h"

#include <bit>
#include <cstdlib>
#include <cstring>

#include <jerror.h>
#include <jpegint.h>  // the entropy coder's methods, which the band's hook wraps

#include "jpeg/entropy_join.h"

CodedBytes::~CodedBytes() { std::free(data); }

bool CodedBytes::Reserve(std::size_t wanted) {
    if (wanted <= capacity) return true;
    std::size_t grown = capacity < 65536 ? 65536 : 2 * capacity;
    if (grown < wanted) grown = wanted;
    void* bigger = std::realloc(data, grown);
    if (!bigger) return false;
    data = static_cast<std::uint8_t*>(bigger);
    capacity = grown;
    return true;
}

void UseEncoderSettings(j_compress_ptr cinfo, std::int32_t width, std::int32_t height, int quality) {
    cinfo->image_width = static_cast<JDIMENSION>(width);
    cinfo->image_height = static_cast<JDIMENSION>(height);
    cinfo->input_components = 3;
    cinfo->in_color_space = JCS_RGB;
    jpeg_set_defaults(cinfo);
    if (quality > 0) jpeg_set_quality(cinfo, quality, TRUE);
}

int McuRows(int quality) {
    jpeg_compress_struct cinfo{};
    jpeg_error_mgr err;
    cinfo.err = jpeg_std_error(&err);
    jpeg_create_compress(&cinfo);
    UseEncoderSettings(&cinfo, 1, 1, quality);
    int v = 1;
    for (int c = 0; c < cinfo.num_components; ++c) v = std::max(v, cinfo.comp_info[c].v_samp_factor);
    jpeg_destroy_compress(&cinfo);
    return v * DCTSIZE;
}

namespace {

// The band's compressed file in memory, growing as the library fills it.
struct MemoryDestination {
    jpeg_destination_mgr pub;  // first, so that the library's pointer leads back here
    CodedBytes* bytes;
};

MemoryDestination& DestinationOf(j_compress_ptr cinfo) { return *reinterpret_cast<MemoryDestination*>(cinfo->dest); }

void StartDestination(j_compress_ptr cinfo) {
    MemoryDestination& d = DestinationOf(cinfo);
    if (!d.bytes->Reserve(65536)) ERREXIT1(cinfo, JERR_OUT_OF_MEMORY, 10);
    d.pub.next_output_byte = d.bytes->data;
    d.pub.free_in_buffer = d.bytes->capacity;
}

boolean GrowDestination(j_compress_ptr cinfo) {
    MemoryDestination& d = DestinationOf(cinfo);
    const std::size_t used = d.bytes->capacity;  // the library calls this with the buffer full
    if (!d.bytes->Reserve(2 * used)) ERREXIT1(cinfo, JERR_OUT_OF_MEMORY, 10);
    d.pub.next_output_byte = d.bytes->data + used;
    d.pub.free_in_buffer = d.bytes->capacity - used;
    return TRUE;
}

void EndDestination(j_compress_ptr cinfo) {
    MemoryDestination& d = DestinationOf(cinfo);
    d.bytes->size = d.bytes->capacity - d.pub.free_in_buffer;
}

// The hook around the library's Huffman coder for one band.
struct BandHook {
    boolean (*encode)(j_compress_ptr, JBLOCKROW*);
    void (*finish)(j_compress_ptr);
    BandStream* out;
    long mcus = 0;
    std::size_t entropyStart = 0;        // where the coded data begins in the band's file
    int component[C_MAX_BLOCKS_IN_MCU];  // of every block of an MCU, as the scan numbers them
    int shift[MAX_COMPS_IN_SCAN] = {};   // what every DC after the first MCU is lowered by
    int coded[MAX_COMPS_IN_SCAN] = {};   // the last DC given to the library, lowered
    JBLOCK sentinel[C_MAX_BLOCKS_IN_MCU];
    JBLOCKROW sentinelRows[C_MAX_BLOCKS_IN_MCU];
};

BandHook& HookOf(j_compress_ptr cinfo) { return *static_cast<BandHook*>(cinfo->client_data); }

boolean EncodeBandMcu(j_compress_ptr cinfo, JBLOCKROW* mcu) {
    BandHook& h = HookOf(cinfo);
    const int blocks = cinfo->blocks_in_MCU;
    if (h.mcus == 0) {
        h.entropyStart = static_cast<std::size_t>(cinfo->dest->next_output_byte - h.out->bytes.data);
        for (int b = 0; b < blocks; ++b) {
            std::memcpy(h.out->first[b], mcu[b][0], sizeof(JBLOCK));
            h.shift[h.component[b]] = mcu[b][0][0];
            h.out->lastDc[h.component[b]] = mcu[b][0][0];
        }
        h.mcus = 1;
        return TRUE;
    }
    for (int b = 0; b < blocks; ++b) mcu[b][0][0] = static_cast<JCOEF>(mcu[b][0][0] - h.shift[h.component[b]]);
    if (!h.encode(cinfo, mcu)) {
        // Suspended: the MCU comes again, transformed afresh.
        for (int b = 0; b < blocks; ++b) mcu[b][0][0] = static_cast<JCOEF>(mcu[b][0][0] + h.shift[h.component[b]]);
        return FALSE;
    }
    for (int b = 0; b < blocks; ++b) {
        const int c = h.component[b];
        h.coded[c] = mcu[b][0][0];
        h.out->lastDc[c] = mcu[b][0][0] + h.shift[c];
    }
    ++h.mcus;
    return TRUE;
}

// A last MCU of no change in DC and no AC coefficient ends the band's bits: its codes are known
// and end in a zero bit, so the padding of ones after it tells where the band's own bits end.
void FinishBand(j_compress_ptr cinfo) {
    BandHook& h = HookOf(cinfo);
    for (int b = 0; b < cinfo->blocks_in_MCU; ++b) {
        std::memset(h.sentinel[b], 0, sizeof(JBLOCK));
        h.sentinel[b][0] = static_cast<JCOEF>(h.coded[h.component[b]]);
        h.sentinelRows[b] = &h.sentinel[b];
    }
    if (!h.encode(cinfo, h.sentinelRows)) ERREXIT(cinfo, JERR_CANT_SUSPEND);
    h.finish(cinfo);
}

// The bits of the closing MCU, and whether its last code ends in a zero bit.
bool SentinelBits(j_compress_ptr cinfo, const BandHook& h, std::uint64_t& bits) {
    bits = 0;
    bool endsInZero = false;
    for (int b = 0; b < cinfo->blocks_in_MCU; ++b) {
        const jpeg_component_info* comp = cinfo->cur_comp_info[h.component[b]];
        const HuffmanCodes dc = CodesOf(*cinfo->dc_huff_tbl_ptrs[comp->dc_tbl_no]);
        const HuffmanCodes ac = CodesOf(*cinfo->ac_huff_tbl_ptrs[comp->ac_tbl_no]);
        if (dc.size[0] == 0 || ac.size[0] == 0) return false;
        bits += static_cast<std::uint64_t>(dc.size[0] + ac.size[0]);
        endsInZero = (ac.code[0] & 1u) == 0;
    }
    return endsInZero;
}

// Removes the zero after every 0xFF of coded data, in place.
std::size_t Unstuff(std::uint8_t* data, std::size_t size) {
    std::size_t to = 0;
    for (std::size_t from = 0; from < size; ++from) {
        const std::uint8_t b = data[from];
        data[to++] = b;
        if (b == 0xFF) ++from;
    }
    return to;
}

}  // namespace

BandCompressor::BandCompressor(int quality) : quality_(quality) {}

BandCompressor::~BandCompressor() {
    if (created_) jpeg_destroy_compress(&cinfo_);
}

bool BandCompressor::Compress(const std::uint8_t* const* rows, std::int32_t width, std::int32_t count,
                              BandStream& out) {
    MemoryDestination dest{};
    BandHook hook{};
    hook.out = &out;
    out.bits = 0;
    out.bytes.size = 0;
    const bool done = Guarded(trap_, [&] {
        if (!created_) {
            cinfo_.err = UseErrorTrap(trap_, JpegWarnings::kHold);
            jpeg_create_compress(&cinfo_);
            created_ = true;
        }
        dest.pub.init_destination = StartDestination;
        dest.pub.empty_output_buffer = GrowDestination;
        dest.pub.term_destination = EndDestination;
        dest.bytes = &out.bytes;
        cinfo_.dest = &dest.pub;
        cinfo_.client_data = &hook;
        UseEncoderSettings(&cinfo_, width, count, quality_);
        cinfo_.write_JFIF_header = FALSE;
        jpeg_start_compress(&cinfo_, TRUE);
        // One sequential scan of every component with fixed tables: the coder's methods are
        // set now, once, and the MCUs come to it in order.
        if (cinfo_.optimize_coding || cinfo_.progressive_mode || cinfo_.num_scans != 1 ||
            cinfo_.blocks_in_MCU > C_MAX_BLOCKS_IN_MCU)
            ERREXIT(&cinfo_, JERR_NOT_COMPILED);
        for (int b = 0; b < cinfo_.blocks_in_MCU; ++b) hook.component[b] = cinfo_.MCU_membership[b];
        std::uint64_t sentinelBits = 0;
        if (!SentinelBits(&cinfo_, hook, sentinelBits)) ERREXIT(&cinfo_, JERR_NOT_COMPILED);
        hook.encode = cinfo_.entropy->encode_mcu;
        hook.finish = cinfo_.entropy->finish_pass;
        cinfo_.entropy->encode_mcu = EncodeBandMcu;
        cinfo_.entropy->finish_pass = FinishBand;
        out.blocks = cinfo_.blocks_in_MCU;
        for (std::int32_t done = 0; done < count;) {
            const JDIMENSION n = jpeg_write_scanlines(&cinfo_, const_cast<JSAMPARRAY>(rows + done),
                                                      static_cast<JDIMENSION>(count - done));
            if (n == 0) ERREXIT(&cinfo_, JERR_CANT_SUSPEND);
            done += static_cast<std::int32_t>(n);
        }
        jpeg_finish_compress(&cinfo_);
        // The coded data lies between the first MCU and the closing EOI marker.
        std::uint8_t* data = out.bytes.data;
        const std::size_t end = out.bytes.size;
        if (end < hook.entropyStart + 3 || data[end - 2] != 0xFF || data[end - 1] != JPEG_EOI)
            ERREXIT(&cinfo_, JERR_NOT_COMPILED);
        const std::size_t coded = end - 2 - hook.entropyStart;
        std::memmove(data, data + hook.entropyStart, coded);
        const std::size_t size = Unstuff(data, coded);
        // The padding: the ones after the closing MCU's last zero bit.
        const int padding = std::countr_one(static_cast<unsigned>(data[size - 1]));
        const std::uint64_t total = 8 * static_cast<std::uint64_t>(size) - static_cast<std::uint64_t>(padding);
        if (padding >= 8 || total < sentinelBits) ERREXIT(&cinfo_, JERR_NOT_COMPILED);
        out.bytes.size = size;
        out.bits = total - sentinelBits;
    });
    cinfo_.client_data = nullptr;
    cinfo_.dest = nullptr;
    if (!done) {
        jpeg_destroy_compress(&cinfo_);
        created_ = false;
    }
    return done;
}
