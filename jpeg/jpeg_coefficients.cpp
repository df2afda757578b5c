/*
 * Reads the quantised DCT coefficients of a three-component YCbCr JPEG, with each plane's sizes,
 * sampling factors and quantisation table, without decoding to pixels. The library work runs under
 * the error trap, and its block arrays are copied into vectors that outlive the decompressor.
 * Failure shows as an image with no planes.
 */
#include "jpeg/jpeg_coefficients.h"

#include <cstdio>
#include <memory>
#include <new>

#include "jpeg/jpeg_error.h"
#include "jpeg/jpeg_scan_limit.h"

namespace {

struct FileCloser {
    void operator()(FILE* f) const { std::fclose(f); }
};

struct Decompress {
    jpeg_decompress_struct cinfo{};
    // Set once jpeg_create_decompress has returned, so an earlier exit destroys nothing.
    bool created = false;
    ~Decompress() {
        if (created) jpeg_destroy_decompress(&cinfo);
    }
};

}  // namespace

CoefficientImage ReadJpegCoefficients(const char* path) {
    CoefficientImage image;
    const std::unique_ptr<FILE, FileCloser> file(std::fopen(path, "rb"));
    if (!file) return image;
    JpegErrorTrap trap;
    JpegScanLimit limit;
    // Declared after the file, trap and limit, so it is destroyed before them.
    Decompress d;
    d.cinfo.err = UseErrorTrap(trap, JpegWarnings::kHold);
    bool fits = true;
    const bool read = Guarded(trap, [&] {
        jpeg_create_decompress(&d.cinfo);
        d.created = true;
        jpeg_stdio_src(&d.cinfo, file.get());
        jpeg_read_header(&d.cinfo, TRUE);
        if (d.cinfo.jpeg_color_space != JCS_YCbCr || d.cinfo.num_components != 3) return;
        // Must come before jpeg_read_coefficients, which reads all the file's scans in one call.
        LimitScans(d.cinfo, limit);
        jvirt_barray_ptr* arrays = jpeg_read_coefficients(&d.cinfo);
        image.width = static_cast<std::int32_t>(d.cinfo.image_width);
        image.height = static_cast<std::int32_t>(d.cinfo.image_height);
        image.maxHSampling = d.cinfo.max_h_samp_factor;
        image.maxVSampling = d.cinfo.max_v_samp_factor;
        try {
            image.planes.resize(3);
            for (int c = 0; c < 3; ++c) {
                const jpeg_component_info& comp = d.cinfo.comp_info[c];
                CoefficientPlane& plane = image.planes[static_cast<std::size_t>(c)];
                // Blocks are rounded up, samples are not: at 4:2:0 a picture 100 wide has chroma
                // 50 samples wide in 7 blocks, which cover 56.
                plane.blocksWide = static_cast<std::int32_t>(comp.width_in_blocks);
                plane.blocksHigh = static_cast<std::int32_t>(comp.height_in_blocks);
                plane.width = static_cast<std::int32_t>(comp.downsampled_width);
                plane.height = static_cast<std::int32_t>(comp.downsampled_height);
                plane.hSampling = comp.h_samp_factor;
                plane.vSampling = comp.v_samp_factor;
                // The library saves a component's table when its first scan starts, so a component
                // without a scan has none.
                if (!comp.quant_table) {
                    fits = false;
                    return;
                }
                for (int i = 0; i < 64; ++i) plane.quant[static_cast<std::size_t>(i)] = comp.quant_table->quantval[i];
                plane.coefficients.resize(static_cast<std::size_t>(plane.blocksWide) *
                                          static_cast<std::size_t>(plane.blocksHigh) * 64);
                for (JDIMENSION by = 0; by < comp.height_in_blocks; ++by) {
                    // Rows are fetched one at a time, read-only, and copied before the next
                    // access, which may reuse the library's buffer.
                    JBLOCKARRAY row = (*d.cinfo.mem->access_virt_barray)(reinterpret_cast<j_common_ptr>(&d.cinfo),
                                                                         arrays[c], by, 1, FALSE);
                    std::int16_t* dst = plane.coefficients.data() +
                                        static_cast<std::size_t>(by) * static_cast<std::size_t>(plane.blocksWide) * 64;
                    // Blocks lie row by row, 64 values each: with 7 blocks a row, coefficient 5 of
                    // block 2 in row 1 is at (7 + 2) * 64 + 5 = 581.
                    for (JDIMENSION bx = 0; bx < comp.width_in_blocks; ++bx)
                        for (int i = 0; i < 64; ++i) dst[bx * 64 + static_cast<JDIMENSION>(i)] = row[0][bx][i];
                }
            }
        } catch (const std::bad_alloc&) {
            fits = false;
        }
    });
    // Drops half-filled planes; width and height may stay set, so only the planes tell success.
    if (!read || !fits) image.planes.clear();
    return image;
}
