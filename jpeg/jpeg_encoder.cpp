#include "jpeg/jpeg_encoder.h"

#include <cerrno>

JpegEncoder::~JpegEncoder() {
    if (created_) jpeg_destroy_compress(&cinfo_);
}

bool JpegEncoder::Start(std::int32_t width, std::int32_t height) {
    if (!out_) return true;
    cinfo_.err = UseErrorTrap(trap_, JpegWarnings::kHold);
    failed_ = !Guarded(trap_, [&] {
        jpeg_create_compress(&cinfo_);
        created_ = true;
        jpeg_stdio_dest(&cinfo_, out_);
        cinfo_.image_width = static_cast<JDIMENSION>(width);
        cinfo_.image_height = static_cast<JDIMENSION>(height);
        cinfo_.input_components = 3;
        cinfo_.in_color_space = JCS_RGB;
        jpeg_set_defaults(&cinfo_);
        if (quality_ > 0) jpeg_set_quality(&cinfo_, quality_, TRUE);
        if (metadata_) UseJpegDensity(&cinfo_, *metadata_);
        jpeg_start_compress(&cinfo_, TRUE);
        if (metadata_) WriteJpegMarkers(&cinfo_, *metadata_);
    });
    return true;
}

void JpegEncoder::Put(RowPointers rows, std::int32_t count) {
    if (!created_ || failed_) return;
    failed_ = !Guarded(trap_, [&] {
        for (std::int32_t done = 0; done < count;) {
            const JDIMENSION n = jpeg_write_scanlines(&cinfo_, const_cast<JSAMPARRAY>(rows + done),
                                                      static_cast<JDIMENSION>(count - done));
            if (n == 0) break;  // past the last row: the library has warned
            done += static_cast<std::int32_t>(n);
        }
    });
    if (failed_ && std::ferror(out_)) writeError_ = errno;
}

bool JpegEncoder::Finish() {
    if (created_ && !failed_) {
        failed_ = !Guarded(trap_, [&] { jpeg_finish_compress(&cinfo_); });
        if (failed_ && std::ferror(out_)) writeError_ = errno;
    }
    PrintHeldWarnings(trap_);
    return created_ && !failed_;
}
