#include "gui/files/open_check.h"

#include <QFile>
#include <QFileInfo>
#include <QImageReader>
#include <cstdio>

#include "jpeg/jpeg_decoder.h"
#include "jpeg/jpeg_rows.h"

namespace {

const char* const kColourPhotos = "vek works on colour JPEG photos.";

QString Named(const QString& path) { return QStringLiteral("\u201C%1\u201D").arg(QFileInfo(path).fileName()); }

OpenCheck Refused(const QString& text, QSize size = {}) {
    OpenCheck check;
    check.verdict = OpenCheck::Verdict::kRefused;
    check.message = text;
    check.size = size;
    return check;
}

OpenCheck NotForVek(const QString& path, const QString& what, QSize size = {}) {
    return Refused(QStringLiteral("%1 is %2.\n%3").arg(Named(path), what, QLatin1String(kColourPhotos)), size);
}

// What a file that does not begin as a JPEG is, as far as Qt's readers can tell.
QString NotJpeg(const QString& path) {
    const QByteArray format = QImageReader::imageFormat(path);
    if (format.isEmpty()) return QStringLiteral("not a JPEG file");
    return QStringLiteral("a %1 picture, not a JPEG file").arg(QString::fromLatin1(format.toUpper()));
}

// The header of a JPEG as the decoder found it.
struct HeaderFacts {
    QSize size;
    int components = 0;
    J_COLOR_SPACE space = JCS_UNKNOWN;
};

QString ColourModel(const HeaderFacts& h) {
    if (h.components == 1) return QStringLiteral("a greyscale JPEG");
    if (h.space == JCS_CMYK || h.space == JCS_YCCK) return QStringLiteral("a CMYK JPEG");
    return QStringLiteral("a JPEG of %1 components in a colour model vek does not know").arg(h.components);
}

// The whole decode of the file through the support vekcli uses, with vekcli's decoding
// settings (the library's defaults); with onlyHeader, the header alone.
class Decode : public JpegReadSteps {
public:
    explicit Decode(bool onlyHeader) : onlyHeader_(onlyHeader) {}

    bool Header(jpeg_decompress_struct& cinfo) override {
        header.size = QSize(int(cinfo.image_width), int(cinfo.image_height));
        header.components = cinfo.num_components;
        header.space = cinfo.jpeg_color_space;
        return !onlyHeader_;
    }

    JpegRowMemory Rows(jpeg_decompress_struct& cinfo) override {
        picture = AllocateImage(std::int32_t(cinfo.output_width), std::int32_t(cinfo.output_height));
        noMemory = !picture;
        return picture ? JpegRowMemory{picture.pixels.get(), picture.RowBytes()} : JpegRowMemory{};
    }

    HeaderFacts header;
    Image picture;
    bool noMemory = false;

private:
    bool onlyHeader_;
};

QString TooLarge(QSize size) {
    return QStringLiteral("a JPEG of %1 \u00D7 %2 pixels, more than this computer's memory can hold to work on it")
        .arg(size.width())
        .arg(size.height());
}

QString Undecodable(const std::string& message) {
    return QStringLiteral("a JPEG that cannot be decoded (%1)").arg(QString::fromLocal8Bit(message.c_str()));
}

}  // namespace

std::uint64_t FrontEndBytes(std::int32_t width, std::int32_t height) {
    const auto pixels = static_cast<std::uint64_t>(width) * static_cast<std::uint64_t>(height);
    return pixels * (4 + 4 + 3);
}

bool FitsPictureLimit(std::int32_t width, std::int32_t height) {
    const auto bytes = static_cast<std::uint64_t>(width) * static_cast<std::uint64_t>(height) * 4;
    return bytes <= static_cast<std::uint64_t>(kPictureLimitMegabytes) << 20;
}

OpenCheck CheckOpen(const QString& path, const MemoryCheck& fits) {
    const QByteArray name = QFile::encodeName(path);
    FILE* file = std::fopen(name.constData(), "rb");
    if (!file) return Refused(QStringLiteral("%1 cannot be read.").arg(Named(path)));
    unsigned char start[3] = {0, 0, 0};
    const bool jpeg = std::fread(start, 1, 3, file) == 3 && start[0] == 0xFF && start[1] == 0xD8 && start[2] == 0xFF;
    std::rewind(file);
    if (!jpeg) {
        std::fclose(file);
        return NotForVek(path, NotJpeg(path));
    }

    // Whether vekcli would take it: its own decoder, up to the first row.
    std::optional<RunFailure> failure;
    bool memory = true;
    {
        const MemoryCheck frontEnd = [&](std::int32_t w, std::int32_t h, std::uint64_t library) {
            memory = fits ? fits(w, h, library)
                          : FitsPictureLimit(w, h) && FitsAvailableMemory(ImageBytes(w, h) + library + FrontEndBytes(w, h));
            return memory;
        };
        JpegDecoder vekcli;
        failure = vekcli.Open(name.constData(), frontEnd);
    }
    // Then every row, the library's warnings held: the first one says how the file is damaged.
    Decode decode(failure.has_value());
    JpegErrorTrap trap;
    const JpegRead end = ReadJpegFile(file, trap, JpegWarnings::kHold, decode);
    std::fclose(file);
    const QSize size = decode.header.size;
    if (failure) {
        if (failure->kind == RunFailure::Kind::kLibrary) return NotForVek(path, Undecodable(failure->message), size);
        if (!memory || failure->message.empty()) return NotForVek(path, TooLarge(size), size);
        return NotForVek(path, ColourModel(decode.header), size);
    }
    if (end == JpegRead::kFailed) return NotForVek(path, Undecodable(trap.fatal), size);
    if (decode.noMemory) return NotForVek(path, TooLarge(size), size);
    OpenCheck check;
    check.size = size;
    check.picture = std::move(decode.picture);
    if (trap.held.empty()) {
        check.verdict = OpenCheck::Verdict::kOpens;
    } else {
        check.verdict = OpenCheck::Verdict::kDamaged;
        check.message = QStringLiteral("%1 is damaged: %2.\nWhat could not be decoded shows grey.")
                            .arg(Named(path), QString::fromLocal8Bit(trap.held.front().c_str()));
    }
    return check;
}
