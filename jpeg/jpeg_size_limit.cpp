#include "jpeg/jpeg_size_limit.h"

#include <cstdio>

#include <jpeglib.h>
#include <jerror.h>

std::optional<RunFailure> EncodableSize(std::int64_t width, std::int64_t height) {
    if (width <= JPEG_MAX_DIMENSION && height <= JPEG_MAX_DIMENSION) return std::nullopt;
    // The text from the library's message table, so that it reads as the encoder's would.
    jpeg_compress_struct cinfo{};
    jpeg_error_mgr manager;
    cinfo.err = jpeg_std_error(&manager);
    manager.msg_code = JERR_IMAGE_TOO_BIG;
    manager.msg_parm.i[0] = JPEG_MAX_DIMENSION;
    char message[JMSG_LENGTH_MAX];
    manager.format_message(reinterpret_cast<j_common_ptr>(&cinfo), message);
    return RunFailure{RunFailure::Kind::kLibrary, message};
}
