// Decodes a colour JPEG with libjpeg; a file libjpeg cannot read ends the benchmark run.
#include "photo.h"

#include <cstdio>

#include <jpeglib.h>

Image LoadPhoto(const std::string& path) {
    FILE* f = std::fopen(path.c_str(), "rb");
    if (!f) return Image();
    jpeg_decompress_struct cinfo;
    jpeg_error_mgr jerr;
    cinfo.err = jpeg_std_error(&jerr);
    jpeg_create_decompress(&cinfo);
    jpeg_stdio_src(&cinfo, f);
    jpeg_read_header(&cinfo, TRUE);
    // Must come after the header is read, which sets a default colour space, and before
    // decompression starts.
    cinfo.out_color_space = JCS_RGB;
    jpeg_start_decompress(&cinfo);
    Image image;
    if (cinfo.output_components == 3)
        image = AllocateImage(static_cast<std::int32_t>(cinfo.output_width),
                              static_cast<std::int32_t>(cinfo.output_height));
    if (image) {
        while (cinfo.output_scanline < cinfo.output_height) {
            // The row pointer aims into the image itself, and each read advances output_scanline,
            // which ends the loop.
            JSAMPROW row = image.Row(static_cast<std::int32_t>(cinfo.output_scanline));
            jpeg_read_scanlines(&cinfo, &row, 1);
        }
        // libjpeg treats finishing before the last scanline as an error, so an empty image goes
        // straight to the destroy call.
        jpeg_finish_decompress(&cinfo);
    }
    jpeg_destroy_decompress(&cinfo);
    std::fclose(f);
    return image;
}
