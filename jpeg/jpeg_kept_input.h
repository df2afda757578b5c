#pragma once
// One open input read once by several decompressions of it, each from its first byte at its
// own pace: the bytes the furthest of them has taken from the file are kept in memory for the
// others, so a pipe, a FIFO or standard input gives each the same bytes a file on disk would.
// The file itself is read in order and never sought. Each decompression sees the input as
// jpeg_stdio_src shows a file: an empty input is a fatal error, and past the end (or a failed
// read) a warning and an end-of-image marker.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <vector>

#include <jpeglib.h>

class KeptJpegInput {
public:
    // file stays open, owned by the caller, and must outlive every decompression attached.
    explicit KeptJpegInput(FILE* file) : file_(file) {}
    KeptJpegInput(const KeptJpegInput&) = delete;
    KeptJpegInput& operator=(const KeptJpegInput&) = delete;

    // Makes cinfo (created, no source yet) read the input from its first byte. Its source
    // lives in the object's permanent pool. Call from one thread at a time.
    void Attach(j_decompress_ptr cinfo);

    // The bytes taken from the file and kept so far.
    std::uint64_t KeptBytes() const { return kept_; }

    // The chunks' size: what one read of the file asks for.
    static constexpr std::size_t kChunkBytes = std::size_t{1} << 16;

private:
    struct Chunk {
        std::unique_ptr<JOCTET[]> bytes;
        std::size_t size = 0;
    };
    struct Source;
    static boolean Fill(j_decompress_ptr cinfo);
    static void Skip(j_decompress_ptr cinfo, long count);
    static void Start(j_decompress_ptr cinfo);
    static void Term(j_decompress_ptr cinfo);

    // Chunk `index`, read from the file if no decompression has taken it yet; null past the end
    // of the input, or when its memory cannot be had (then *noMemory).
    const Chunk* ChunkAt(std::size_t index, bool* noMemory);

    FILE* file_;
    std::vector<Chunk> chunks_;  // chunks never move their bytes: a source points into them
    std::uint64_t kept_ = 0;
    bool ended_ = false;  // the file gave no more
};
