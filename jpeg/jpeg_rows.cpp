#include "jpeg/jpeg_rows.h"

#include <algorithm>

#include "jpeg/jpeg_scan_limit.h"

namespace {

// libjpeg gives at most a few rows a call; offering more saves nothing.
constexpr JDIMENSION kRowsPerCall = 4;

}  // namespace

void ReadJpegRows(j_decompress_ptr cinfo, JDIMENSION last, std::uint8_t* base, std::size_t stride) {
    while (cinfo->output_scanline < last) {
        const JDIMENSION first = cinfo->output_scanline;
        const JDIMENSION n = std::min(kRowsPerCall, last - first);
        JSAMPROW rows[kRowsPerCall];
        for (JDIMENSION i = 0; i < n; ++i) rows[i] = base + static_cast<std::size_t>(first + i) * stride;
        jpeg_read_scanlines(cinfo, rows, n);
    }
}

JpegRead ReadJpegFile(FILE* in, JpegErrorTrap& trap, JpegWarnings warnings, JpegReadSteps& steps) {
    jpeg_decompress_struct cinfo{};
    JpegScanLimit scanLimit;
    cinfo.err = UseErrorTrap(trap, warnings);
    bool created = false;
    JpegRead end = JpegRead::kDecoded;
    const bool finished = Guarded(trap, [&] {
        jpeg_create_decompress(&cinfo);
        created = true;
        LimitScans(cinfo, scanLimit);
        jpeg_stdio_src(&cinfo, in);
        jpeg_read_header(&cinfo, TRUE);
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
        ReadJpegRows(&cinfo, cinfo.output_height, memory.base, memory.stride);
        jpeg_finish_decompress(&cinfo);
    });
    if (created) jpeg_destroy_decompress(&cinfo);
    return finished ? end : JpegRead::kFailed;
}
