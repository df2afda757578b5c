// Writes a CMYK JPEG of a few pixels, which cjpeg cannot make, for the fuzzers' seeds.
#include <cstdio>
#include <vector>

#include <jpeglib.h>

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: write_cmyk_seed OUT.jpg\n");
        return 2;
    }
    FILE* f = std::fopen(argv[1], "wb");
    if (!f) return 1;
    constexpr int kW = 9, kH = 7;
    jpeg_compress_struct cinfo;
    jpeg_error_mgr jerr;
    // The error manager has to be in place before jpeg_create_compress, which already reports
    // through it.
    cinfo.err = jpeg_std_error(&jerr);
    jpeg_create_compress(&cinfo);
    jpeg_stdio_dest(&cinfo, f);
    cinfo.image_width = kW;
    cinfo.image_height = kH;
    cinfo.input_components = 4;
    cinfo.in_color_space = JCS_CMYK;
    // Picks its defaults from in_color_space, so that field is set before this call.
    jpeg_set_defaults(&cinfo);
    jpeg_set_quality(&cinfo, 80, TRUE);
    jpeg_start_compress(&cinfo, TRUE);
    std::vector<JSAMPLE> row(kW * 4);
    while (cinfo.next_scanline < cinfo.image_height) {
        // Steps by 37 a sample and 11 a row, wrapped to a byte: in row 1, sample 7 is 259 + 11 =
        // 270, stored as 14.
        for (int i = 0; i < kW * 4; ++i) row[i] = static_cast<JSAMPLE>((i * 37 + cinfo.next_scanline * 11) & 0xff);
        JSAMPROW p = row.data();
        jpeg_write_scanlines(&cinfo, &p, 1);
    }
    jpeg_finish_compress(&cinfo);
    jpeg_destroy_compress(&cinfo);
    // Closing writes out what is still buffered, so a failure there also counts.
    return std::fclose(f) == 0 ? 0 : 1;
}
