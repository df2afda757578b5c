#include "gui/files/jpeg_check.h"

#include <QFile>
#include <algorithm>
#include <cstdio>
#include <thread>
#include <vector>

#include "base/thread_start.h"
#include "jpeg/jpeg_rows.h"
#include "jpeg/jpeg_scan_limit.h"

namespace {

enum class Depth { Header, Whole };

// The header's size, colour and scans, and with Depth::Whole every row, into one scratch row.
class StrictLook : public JpegReadSteps {
public:
    StrictLook(Depth depth, QSize expected) : depth_(depth), expected_(expected) {}

    bool Header(jpeg_decompress_struct& cinfo) override {
        size = QSize(int(cinfo.image_width), int(cinfo.image_height));
        multipleScans = jpeg_has_multiple_scans(&cinfo);
        const bool colour =
            cinfo.num_components == 3 && (cinfo.jpeg_color_space == JCS_YCbCr || cinfo.jpeg_color_space == JCS_RGB);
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
    bool multipleScans = false;
    const char* refusal = nullptr;

private:
    Depth depth_;
    QSize expected_;
};

QString ProblemOf(const JpegErrorTrap& trap) {
    return IsTooManyScans(trap.fatalCode) ? QStringLiteral("more than %1 scans").arg(kMaxScans)
                                          : QString::fromLocal8Bit(trap.fatal.c_str());
}

// Reads the header of the file in in, and with Depth::Whole decodes every row; any warning
// (corrupt or missing data) is as bad as an error here. Fills check's size, scans and problem.
bool Inspect(FILE* in, Depth depth, QSize expected, JpegCheck& check) {
    StrictLook look(depth, expected);
    JpegErrorTrap trap;
    const JpegRead end = ReadJpegFile(in, trap, JpegWarnings::kFatal, look);
    check.size = look.size;
    check.multipleScans = look.multipleScans;
    if (end == JpegRead::kFailed) {
        check.problem = ProblemOf(trap);
        return false;
    }
    if (look.refusal) check.problem = QString::fromLatin1(look.refusal);
    return !look.refusal;
}

JpegCheck Look(const QString& path, Depth depth, QSize expected) {
    JpegCheck check;
    FILE* in = std::fopen(QFile::encodeName(path).constData(), "rb");
    if (!in) {
        check.problem = QStringLiteral("it cannot be read");
        return check;
    }
    check.sound = Inspect(in, depth, expected, check);
    std::fclose(in);
    return check;
}

// Rows first to last (exclusive) straight into the picture's rows, in the byte order of Qt's
// 32-bit RGB, with the library's default (accurate) transform and upsampling, as Qt's own
// reader decodes.
class BandRows : public JpegReadSteps {
public:
    BandRows(uchar* bits, qsizetype stride, int first, int last)
        : bits_(bits), stride_(stride), first_(first), last_(last) {}

    bool Header(jpeg_decompress_struct& cinfo) override {
        cinfo.out_color_space = Q_BYTE_ORDER == Q_LITTLE_ENDIAN ? JCS_EXT_BGRX : JCS_EXT_XRGB;
        return true;
    }
    JpegRowMemory Rows(jpeg_decompress_struct&) override {
        return {bits_, std::size_t(stride_), JDIMENSION(first_), JDIMENSION(last_)};
    }

private:
    uchar* bits_;
    qsizetype stride_;
    int first_, last_;
};

// Decodes a band of the file at path into the picture's bits; fills problem on failure.
bool DecodeBand(const QString& path, uchar* bits, qsizetype stride, int first, int last, QString& problem) {
    FILE* in = std::fopen(QFile::encodeName(path).constData(), "rb");
    if (!in) {
        problem = QStringLiteral("it cannot be read");
        return false;
    }
    BandRows band(bits, stride, first, last);
    JpegErrorTrap trap;
    const bool decoded = ReadJpegFile(in, trap, JpegWarnings::kFatal, band) == JpegRead::kDecoded;
    std::fclose(in);
    if (!decoded) problem = ProblemOf(trap);
    return decoded;
}

// Bands of rows, each decoded by a thread of its own: a whole decode is the one step between
// vekcli's end and its result on screen that grows with the picture.
bool DecodeInBands(const QString& path, QSize size, bool multipleScans, QImage& picture, QString& problem) {
    picture = QImage(size, QImage::Format_RGB32);
    if (picture.isNull()) {
        problem = QStringLiteral("too large to show");
        return false;
    }
    // Bands of whole groups of 16 rows (the tallest row group a JPEG has), at least 256 rows each.
    const int height = size.height();
    const int threads = std::clamp(int(std::thread::hardware_concurrency()), 1, 8);
    // A file of several scans holds all its coefficients while it decodes: one band only.
    const int bands = multipleScans ? 1 : std::clamp(height / 256, 1, threads);
    const int step = ((height + bands - 1) / bands + 15) / 16 * 16;
    uchar* const bits = picture.bits();
    const qsizetype stride = picture.bytesPerLine();
    std::vector<QString> problems(bands);
    std::vector<char> sound(bands, 0);
    const auto decode = [&](int b) {
        const int first = std::min(height, b * step), last = std::min(height, (b + 1) * step);
        sound[b] = first >= last || DecodeBand(path, bits, stride, first, last, problems[b]);
    };
    std::vector<std::thread> workers;
    workers.reserve(std::size_t(bands));
    int started = 1;
    // A thread the system refuses leaves the bands after it to this one.
    for (; started < bands; ++started) {
        std::thread worker;
        if (!StartThread(worker, [&decode, started] { decode(started); })) break;
        workers.push_back(std::move(worker));
    }
    decode(0);
    for (int b = started; b < bands; ++b) decode(b);
    for (std::thread& worker : workers) worker.join();
    // The first band that failed met the first problem in the file: every band after it read past it.
    for (int b = 0; b < bands; ++b)
        if (!sound[b]) {
            problem = problems[b];
            picture = QImage();
            return false;
        }
    return true;
}

}  // namespace

JpegCheck CheckJpeg(const QString& path, QSize expected, QImage* picture) {
    if (!picture) return Look(path, Depth::Whole, expected);
    JpegCheck check = Look(path, Depth::Header, {});
    if (check.sound && check.size != expected) {
        check.sound = false;
        check.problem = QStringLiteral("not of the size expected");
    }
    if (check.sound) check.sound = DecodeInBands(path, check.size, check.multipleScans, *picture, check.problem);
    if (!check.sound) *picture = QImage();
    return check;
}

QSize JpegSize(const QString& path) {
    const JpegCheck header = Look(path, Depth::Header, {});
    return header.sound ? header.size : QSize();
}
