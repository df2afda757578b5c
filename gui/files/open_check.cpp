#include "gui/files/open_check.h"

#include <QFile>
#include <QFileInfo>
#include <QImageReader>
#include <QStringList>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <vector>

#include "gui/files/regular_file.h"
#include "jpeg/declared_size.h"
#include "jpeg/jpeg_decoder.h"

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

// A file the system would not let us read, and why ("no such file or directory").
OpenCheck Unreadable(const QString& path, int error) {
    QString why = QString::fromLocal8Bit(std::strerror(error));
    if (!why.isEmpty()) why[0] = why[0].toLower();
    return Refused(QStringLiteral("%1 cannot be read: %2.").arg(Named(path), why));
}

// what completes the sentence after "is", so it carries its own article and no full stop: "a
// greyscale JPEG" gives “x.jpg” is a greyscale JPEG.
OpenCheck NotForVek(const QString& path, const QString& what, QSize size = {}) {
    return Refused(QStringLiteral("%1 is %2.\n%3").arg(Named(path), what, QLatin1String(kColourPhotos)), size);
}

// What a file that does not begin as a JPEG is, as far as Qt's readers can tell.
QString NotJpeg(FILE* file) {
    QFile device;
    std::rewind(file);
    // DontCloseHandle leaves the FILE open when device is destroyed, since CheckOpen closes it
    // afterwards.
    if (!device.open(file, QIODevice::ReadOnly, QFileDevice::DontCloseHandle)) return QStringLiteral("not a JPEG file");
    const QByteArray format = QImageReader::imageFormat(&device);
    if (format.isEmpty()) return QStringLiteral("not a JPEG file");
    return QStringLiteral("a %1 picture, not a JPEG file").arg(QString::fromLatin1(format.toUpper()));
}

QString ColourModel(const JpegDecoder::Header& h) {
    if (h.components == 1) return QStringLiteral("a greyscale JPEG");
    if (h.space == JCS_CMYK || h.space == JCS_YCCK) return QStringLiteral("a CMYK JPEG");
    return QStringLiteral("a JPEG of %1 components in a colour model vek does not know").arg(h.components);
}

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
    // Widened before multiplying, as the product can exceed 32 bits. At 11 bytes a pixel, 6000 ×
    // 4000 needs 264,000,000 bytes.
    const auto pixels = static_cast<std::uint64_t>(width) * static_cast<std::uint64_t>(height);
    return pixels * (4 + 4 + 3);
}

bool FitsPictureLimit(std::int32_t width, std::int32_t height) {
    const auto bytes = static_cast<std::uint64_t>(width) * static_cast<std::uint64_t>(height) * 4;
    // The limit comes to 2^32 bytes: 32768 × 32768 pixels just fit, one more row does not. The
    // cast precedes the shift because 4096 << 20 overflows an int.
    return bytes <= static_cast<std::uint64_t>(kPictureLimitMegabytes) << 20;
}

OpenCheck CheckOpen(const QString& path, const MemoryCheck& fits) {
    const QByteArray name = QFile::encodeName(path);
    const RegularFile opened = OpenRegularFile(path);
    if (!opened.notRegular.isEmpty()) return NotForVek(path, opened.notRegular + QStringLiteral(", not a photo file"));
    if (!opened.file) return Unreadable(path, opened.error);
    FILE* const file = opened.file;
    unsigned char start[3] = {0, 0, 0};
    errno = 0;
    const bool jpeg = std::fread(start, 1, 3, file) == 3 && start[0] == 0xFF && start[1] == 0xD8 && start[2] == 0xFF;
    if (std::ferror(file)) {
        const int error = errno ? errno : EIO;
        std::fclose(file);
        return Unreadable(path, error);
    }
    if (!jpeg) {
        const QString what = NotJpeg(file);
        std::fclose(file);
        return NotForVek(path, what);
    }
    std::rewind(file);

    // vekcli's own decoder says whether vekcli would take it, then decodes every row with the
    // library's warnings held: the first one says how the file is damaged.
    bool memory = true;
    const MemoryCheck frontEnd = [&](std::int32_t w, std::int32_t h, std::uint64_t library) {
        memory = fits ? fits(w, h, library)
                      : FitsPictureLimit(w, h) && FitsAvailableMemory(ImageBytes(w, h) + library + FrontEndBytes(w, h));
        return memory;
    };
    JpegDecoder decoder;
    const std::optional<RunFailure> failure = decoder.Open(file, name.constData(), frontEnd, JpegWarnings::kHold);
    const JpegDecoder::Header declared = decoder.Declared();
    const QSize size = declared.width > 0 ? QSize(declared.width, declared.height) : QSize();
    Image picture;
    std::optional<std::string> undecodable;
    if (!failure) {
        picture = AllocateImage(decoder.Width(), decoder.Height());
        if (picture) {
            std::vector<std::uint8_t*> rows(std::size_t(picture.height));
            for (std::int32_t r = 0; r < picture.height; ++r) rows[std::size_t(r)] = picture.Row(r);
            if (!decoder.Read(rows.data(), picture.height)) undecodable = decoder.Failure().message;
        }
    }
    std::fclose(file);
    if (failure) {
        if (failure->kind == RunFailure::Kind::kLibrary) return NotForVek(path, Undecodable(failure->message), size);
        if (!memory || failure->message.empty()) return NotForVek(path, TooLarge(size), size);
        return NotForVek(path, ColourModel(declared), size);
    }
    if (undecodable) return NotForVek(path, Undecodable(*undecodable), size);
    if (!picture) return NotForVek(path, TooLarge(size), size);
    OpenCheck check;
    check.size = size;
    check.picture = std::move(picture);
    QStringList said;
    if (DeclaresFarTooMuch(declared.width, declared.height, decoder.FileBytes()))
        said << QStringLiteral(
                    "%1 declares %2 \u00D7 %3 pixels in only %4 bytes: most of the picture is not in the file.")
                    .arg(Named(path))
                    .arg(declared.width)
                    .arg(declared.height)
                    .arg(decoder.FileBytes());
    const std::vector<std::string>& held = decoder.HeldWarnings();
    check.verdict = held.empty() ? OpenCheck::Verdict::kOpens : OpenCheck::Verdict::kDamaged;
    if (!held.empty())
        said << QStringLiteral("%1 is damaged: %2.\nWhat could not be decoded shows grey.")
                    .arg(Named(path), QString::fromLocal8Bit(held.front().c_str()));
    check.message = said.join(QLatin1Char('\n'));
    return check;
}
