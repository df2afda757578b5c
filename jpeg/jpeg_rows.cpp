/*
 * Decodes rows into caller memory, directly or as a guarded run over a whole file. In that run the
 * caller's Header step comes before the decompression starts and its Rows step after.
 */
#include "jpeg/jpeg_rows.h"

#include <algorithm>

#include "jpeg/jpeg_decompression.h"

namespace {

// libjpeg gives at most a few rows a call; offering more saves nothing.
constexpr JDIMENSION kRowsPerCall = 4;

}  // namespace

void ReadJpegRows(j_decompress_ptr cinfo, JDIMENSION last, std::uint8_t* base, std::size_t stride) {
    while (cinfo->output_scanline < last) {
        const JDIMENSION first = cinfo->output_scanline;
        // With last 10 and output_scanline 8, only 2 rows are offered, so nothing is written past
        // the band.
        const JDIMENSION n = std::min(kRowsPerCall, last - first);
        JSAMPROW rows[kRowsPerCall];
        for (JDIMENSION i = 0; i < n; ++i) rows[i] = base + static_cast<std::size_t>(first + i) * stride;
        jpeg_read_scanlines(cinfo, rows, n);
    }
}

JpegRead ReadJpegFile(FILE* in, JpegErrorTrap& trap, JpegWarnings warnings, JpegReadSteps& steps) {
    JpegDecompression decompression;
    jpeg_decompress_struct& cinfo = decompression.Info();
    JpegRead end = JpegRead::kDecoded;
    const bool finished = decompression.Start(in, warnings) && decompression.Run([&] {
        if (!steps.Header(cinfo)) {
            end = JpegRead::kStopped;
            return;
        }
        jpeg_start_decompress(&cinfo);
        const JpegRowMemory memory = steps.Rows(cinfo);
        if (!memory.base) {
            end = JpegRead::kStopped;
            return;
        }
        // The default last is clamped here: at height 100 with first 40, 40 rows are skipped and
        // 40 to 99 decoded.
        const JDIMENSION last = std::min(memory.last, cinfo.output_height);
        if (memory.first > 0) jpeg_skip_scanlines(&cinfo, std::min(memory.first, last));
        ReadJpegRows(&cinfo, last, memory.base, memory.stride);
        // The library treats finishing with rows unread as a fatal error, so a shorter band goes
        // straight to Destroy.
        if (last == cinfo.output_height) jpeg_finish_decompress(&cinfo);
    });
    decompression.Destroy();
    trap = std::move(decompression.Trap());
    return finished ? end : JpegRead::kFailed;
}
