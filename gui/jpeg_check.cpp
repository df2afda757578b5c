#include "gui/jpeg_check.h"

#include <QFile>
#include <cstdio>

#include "cli/jpeg_rows.h"
#include "cli/jpeg_scan_limit.h"

namespace {

enum class Depth { Header, Whole };

// The header's size and colour, and with Depth::Whole every row, into one scratch row.
class StrictLook : public JpegReadSteps {
public:
    StrictLook(Depth depth, QSize expected) : depth_(depth), expected_(expected) {}

    bool Header(jpeg_decompress_struct& cinfo) override {
        size = QSize(int(cinfo.image_width), int(cinfo.image_height));
        const bool colour = cinfo.num_components == 3 &&
                            (cinfo.jpeg_color_space == JCS_YCbCr || cinfo.jpeg_color_space == JCS_RGB);
        if (!colour)
            refusal = "not a colour image";
        else if (depth_ == Depth::Whole && size != expected_)
            refusal = "not of the size expected";
        if (refusal || depth_ == Depth::Header) return false;
        // Only the entropy-coded data can be corrupt; the fastest decoding sees all of it.
        cinfo.out_color_space = JCS_RGB;
        cinfo.dct_method = JDCT_IFAST;
        cinfo.do_fancy_upsampling = FALSE;
        return true;
    }

    JpegRowMemory Rows(jpeg_decompress_struct& cinfo) override {
        JSAMPARRAY row = (*cinfo.mem->alloc_sarray)(reinterpret_cast<j_common_ptr>(&cinfo), JPOOL_IMAGE,
                                                    cinfo.output_width * cinfo.output_components, 1);
        return {row[0], 0};
    }

    QSize size;
    const char* refusal = nullptr;

private:
    Depth depth_;
    QSize expected_;
};

// Reads the header of the file in in, and with Depth::Whole decodes every row; any warning
// (corrupt or missing data) is as bad as an error here. Fills size and, on failure, problem.
bool Inspect(FILE* in, Depth depth, QSize expected, QSize& size, QString& problem) {
    StrictLook look(depth, expected);
    JpegErrorTrap trap;
    const JpegRead end = ReadJpegFile(in, trap, JpegWarnings::kFatal, look);
    size = look.size;
    if (end == JpegRead::kFailed) {
        problem = IsTooManyScans(trap.fatalCode) ? QStringLiteral("more than %1 scans").arg(kMaxScans)
                                                 : QString::fromLocal8Bit(trap.fatal.c_str());
        return false;
    }
    if (look.refusal) problem = QString::fromLatin1(look.refusal);
    return !look.refusal;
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
