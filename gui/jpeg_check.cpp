#include "gui/jpeg_check.h"

#include <QFile>
#include <csetjmp>
#include <cstdio>

#include <jpeglib.h>

#include "cli/jpeg_scan_limit.h"

namespace {

struct StrictErrors {
    jpeg_error_mgr pub;
    jpeg_progress_mgr progress;
    std::jmp_buf back;
    char message[JMSG_LENGTH_MAX];
};

[[noreturn]] void Fail(j_common_ptr cinfo) {
    auto* errors = reinterpret_cast<StrictErrors*>(cinfo->err);
    (*cinfo->err->format_message)(cinfo, errors->message);
    std::longjmp(errors->back, 1);
}

// A warning (level -1) is corrupt or missing data: as bad as an error here.
void Warn(j_common_ptr cinfo, int level) {
    if (level < 0) Fail(cinfo);
}

void CountScans(j_common_ptr cinfo) {
    auto* d = reinterpret_cast<j_decompress_ptr>(cinfo);
    auto* errors = reinterpret_cast<StrictErrors*>(cinfo->err);
    // The bound vekcli applies: a file built to keep a decoder busy.
    if (d->is_decompressor && d->input_scan_number > kMaxScans) {
        std::snprintf(errors->message, sizeof errors->message, "more than %d scans", kMaxScans);
        std::longjmp(errors->back, 1);
    }
}

enum class Depth { Header, Whole };

// Reads the header of the file in in, and with Depth::Whole decodes every row. Fills size
// and, on failure, problem; only plain data lives across the jumps back here.
bool Inspect(FILE* in, Depth depth, QSize expected, QSize& size, QString& problem) {
    jpeg_decompress_struct cinfo;
    StrictErrors errors;
    cinfo.err = jpeg_std_error(&errors.pub);
    errors.pub.error_exit = Fail;
    errors.pub.emit_message = Warn;
    errors.message[0] = '\0';
    const char* refusal = nullptr;
    if (setjmp(errors.back)) {
        jpeg_destroy_decompress(&cinfo);
        problem = QString::fromLocal8Bit(errors.message);
        return false;
    }
    jpeg_create_decompress(&cinfo);
    errors.progress.progress_monitor = CountScans;
    cinfo.progress = &errors.progress;
    jpeg_stdio_src(&cinfo, in);
    jpeg_read_header(&cinfo, TRUE);
    size = QSize(int(cinfo.image_width), int(cinfo.image_height));
    const bool colour = cinfo.num_components == 3 &&
                        (cinfo.jpeg_color_space == JCS_YCbCr || cinfo.jpeg_color_space == JCS_RGB);
    if (!colour)
        refusal = "not a colour image";
    else if (depth == Depth::Whole && size != expected)
        refusal = "not of the size expected";
    if (refusal || depth == Depth::Header) {
        jpeg_destroy_decompress(&cinfo);
        if (refusal) problem = QString::fromLatin1(refusal);
        return !refusal;
    }
    // Only the entropy-coded data can be corrupt; the fastest decoding sees all of it.
    cinfo.out_color_space = JCS_RGB;
    cinfo.dct_method = JDCT_IFAST;
    cinfo.do_fancy_upsampling = FALSE;
    jpeg_start_decompress(&cinfo);
    JSAMPARRAY row = (*cinfo.mem->alloc_sarray)(reinterpret_cast<j_common_ptr>(&cinfo), JPOOL_IMAGE,
                                                cinfo.output_width * cinfo.output_components, 1);
    while (cinfo.output_scanline < cinfo.output_height) jpeg_read_scanlines(&cinfo, row, 1);
    jpeg_finish_decompress(&cinfo);
    jpeg_destroy_decompress(&cinfo);
    return true;
}

JpegCheck Look(const QString& path, Depth depth, QSize expected) {
    JpegCheck check;
    FILE* in = std::fopen(QFile::encodeName(path).constData(), "rb");
    if (!in) {
        check.problem = QStringLiteral("it cannot be read");
        return check;
    }
    check.sound = Inspect(in, depth, expected, check.size, check.problem);
    std::fclose(in);
    return check;
}

}  // namespace

JpegCheck CheckJpeg(const QString& path, QSize expected) { return Look(path, Depth::Whole, expected); }

QSize JpegSize(const QString& path) {
    const JpegCheck header = Look(path, Depth::Header, {});
    return header.sound ? header.size : QSize();
}
