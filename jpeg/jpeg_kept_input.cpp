#include "jpeg/jpeg_kept_input.h"

#include <new>

#include <jerror.h>

namespace {

// The parameter of "Insufficient memory (case %d)" when a chunk of the input cannot be kept.
constexpr int kNoChunkMemory = 15;

}  // namespace

struct KeptJpegInput::Source {
    jpeg_source_mgr pub;  // first, so that the library's pointer to it leads back here
    KeptJpegInput* input;
    std::size_t next;  // the chunk this decompression takes next
    bool startOfFile;
    JOCTET end[2];  // the end-of-image marker given past the end
};

const KeptJpegInput::Chunk* KeptJpegInput::ChunkAt(std::size_t index, bool* noMemory) {
    if (index < chunks_.size()) return &chunks_[index];
    if (ended_) return nullptr;
    Chunk chunk;
    chunk.bytes.reset(new (std::nothrow) JOCTET[kChunkBytes]);
    if (!chunk.bytes) {
        *noMemory = true;
        return nullptr;
    }
    // fread gives less than asked only at the end of the input or on an error.
    chunk.size = std::fread(chunk.bytes.get(), 1, kChunkBytes, file_);
    if (chunk.size < kChunkBytes) ended_ = true;
    if (chunk.size == 0) return nullptr;
    try {
        chunks_.push_back(std::move(chunk));
    } catch (const std::bad_alloc&) {
        *noMemory = true;
        return nullptr;
    }
    kept_ += chunks_.back().size;
    return &chunks_.back();
}

void KeptJpegInput::Attach(j_decompress_ptr cinfo) {
    auto* source = static_cast<Source*>(
        (*cinfo->mem->alloc_small)(reinterpret_cast<j_common_ptr>(cinfo), JPOOL_PERMANENT, sizeof(Source)));
    source->pub.init_source = Start;
    source->pub.fill_input_buffer = Fill;
    source->pub.skip_input_data = Skip;
    source->pub.resync_to_restart = jpeg_resync_to_restart;
    source->pub.term_source = Term;
    source->pub.next_input_byte = nullptr;
    source->pub.bytes_in_buffer = 0;
    source->input = this;
    source->next = 0;
    source->startOfFile = true;
    cinfo->src = &source->pub;
}

void KeptJpegInput::Start(j_decompress_ptr cinfo) { reinterpret_cast<Source*>(cinfo->src)->startOfFile = true; }

void KeptJpegInput::Term(j_decompress_ptr) {}

boolean KeptJpegInput::Fill(j_decompress_ptr cinfo) {
    auto* source = reinterpret_cast<Source*>(cinfo->src);
    bool noMemory = false;
    const Chunk* chunk = source->input->ChunkAt(source->next, &noMemory);
    if (noMemory) ERREXIT1(cinfo, JERR_OUT_OF_MEMORY, kNoChunkMemory);
    if (chunk) {
        ++source->next;
        source->pub.next_input_byte = chunk->bytes.get();
        source->pub.bytes_in_buffer = chunk->size;
    } else {
        // As the library's stdio source ends.
        if (source->startOfFile) ERREXIT(cinfo, JERR_INPUT_EMPTY);
        WARNMS(cinfo, JWRN_JPEG_EOF);
        source->end[0] = 0xFF;
        source->end[1] = JPEG_EOI;
        source->pub.next_input_byte = source->end;
        source->pub.bytes_in_buffer = 2;
    }
    source->startOfFile = false;
    return TRUE;
}

void KeptJpegInput::Skip(j_decompress_ptr cinfo, long count) {
    jpeg_source_mgr* source = cinfo->src;
    if (count <= 0) return;
    while (count > static_cast<long>(source->bytes_in_buffer)) {
        count -= static_cast<long>(source->bytes_in_buffer);
        Fill(cinfo);
    }
    source->next_input_byte += count;
    source->bytes_in_buffer -= static_cast<std::size_t>(count);
}
