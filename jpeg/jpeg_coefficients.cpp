#include "jpeg/jpeg_coefficients.h"

#include <cerrno>
#include <cstdio>
#include <memory>
#include <new>

#include <jerror.h>

#include "jpeg/jpeg_decompression.h"
#include "base/run_failure.h"

namespace {

struct FileCloser {
    void operator()(FILE* f) const { std::fclose(f); }
};

// The planes of a started decompression (its header read) into read.image.
void ReadPlanes(JpegDecompression& d, CoefficientRead& read) {
    using Status = CoefficientRead::Status;
    jpeg_decompress_struct& cinfo = d.Info();
    CoefficientImage& image = read.image;
    bool ycbcr = true, fits = true;
    const bool finished = d.Run([&] {
        if (cinfo.jpeg_color_space != JCS_YCbCr || cinfo.num_components != 3) {
            ycbcr = false;
            return;
        }
        jvirt_barray_ptr* arrays = jpeg_read_coefficients(&cinfo);
        image.width = static_cast<std::int32_t>(cinfo.image_width);
        image.height = static_cast<std::int32_t>(cinfo.image_height);
        image.maxHSampling = cinfo.max_h_samp_factor;
        image.maxVSampling = cinfo.max_v_samp_factor;
        try {
            image.planes.resize(3);
            for (int c = 0; c < 3; ++c) {
                const jpeg_component_info& comp = cinfo.comp_info[c];
                CoefficientPlane& plane = image.planes[static_cast<std::size_t>(c)];
                plane.blocksWide = static_cast<std::int32_t>(comp.width_in_blocks);
                plane.blocksHigh = static_cast<std::int32_t>(comp.height_in_blocks);
                plane.width = static_cast<std::int32_t>(comp.downsampled_width);
                plane.height = static_cast<std::int32_t>(comp.downsampled_height);
                plane.hSampling = comp.h_samp_factor;
                plane.vSampling = comp.v_samp_factor;
                // No scan of the file carried this component.
                if (!comp.quant_table) {
                    ycbcr = false;
                    return;
                }
                for (int i = 0; i < 64; ++i) plane.quant[static_cast<std::size_t>(i)] = comp.quant_table->quantval[i];
                plane.coefficients.resize(static_cast<std::size_t>(plane.blocksWide) *
                                          static_cast<std::size_t>(plane.blocksHigh) * 64);
                for (JDIMENSION by = 0; by < comp.height_in_blocks; ++by) {
                    JBLOCKARRAY row = (*cinfo.mem->access_virt_barray)(reinterpret_cast<j_common_ptr>(&cinfo),
                                                                       arrays[c], by, 1, FALSE);
                    std::int16_t* dst = plane.coefficients.data() +
                                        static_cast<std::size_t>(by) * static_cast<std::size_t>(plane.blocksWide) * 64;
                    for (JDIMENSION bx = 0; bx < comp.width_in_blocks; ++bx)
                        for (int i = 0; i < 64; ++i) dst[bx * 64 + static_cast<JDIMENSION>(i)] = row[0][bx][i];
                }
            }
        } catch (const std::bad_alloc&) {
            fits = false;
        }
    });
    if (!finished) {
        read.status = d.Trap().fatalCode == JERR_OUT_OF_MEMORY ? Status::kNoMemory : Status::kFailed;
        read.message = d.Trap().fatal;
    } else if (!fits) {
        read.status = Status::kNoMemory;
    } else {
        read.status = ycbcr ? Status::kRead : Status::kNotYCbCr;
    }
    if (read.status != Status::kRead) image = CoefficientImage();
}

// Starts d on the source, then reads the planes.
template <typename Source>
CoefficientRead ReadFrom(Source& source) {
    CoefficientRead read;
    JpegDecompression d;
    if (d.Start(source, JpegWarnings::kHold)) {
        ReadPlanes(d, read);
    } else {
        read.status = d.Trap().fatalCode == JERR_OUT_OF_MEMORY ? CoefficientRead::Status::kNoMemory
                                                               : CoefficientRead::Status::kFailed;
        read.message = d.Trap().fatal;
    }
    return read;
}

}  // namespace

CoefficientRead ReadCoefficients(KeptJpegInput& input) { return ReadFrom(input); }

CoefficientRead ReadCoefficients(const char* path) {
    const std::unique_ptr<FILE, FileCloser> file(std::fopen(path, "rb"));
    if (!file) {
        CoefficientRead read;
        read.message = SystemReason(errno);
        return read;
    }
    FILE* in = file.get();
    return ReadFrom(in);
}
