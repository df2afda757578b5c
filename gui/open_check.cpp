/*
 * Decides whether a file opens, opens as damaged or is refused with a message, and decodes its
 * picture on the way. CheckOpen goes from cheap to costly: the first three bytes, the header, a
 * trial by vekcli's own decoder, then every row. WarningDecode keeps one libjpeg state and one
 * error trap for header and rows, so ReadHeader must succeed before Decode, and a warning held
 * from either marks the file as damaged. A refusal returns a new OpenCheck, without the rows
 * decoded so far.
 */
#include "gui/open_check.h"

#include <QFile>
#include <QFileInfo>
#include <QImageReader>
#include <cstdio>

#include "cli/jpeg_decoder.h"
#include "cli/jpeg_error.h"
#include "cli/jpeg_scan_limit.h"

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
    // The arguments go in together in one pass, so a file name that holds %2 is left as it is.
    return Refused(QStringLiteral("%1 is %2.\n%3").arg(Named(path), what, QLatin1String(kColourPhotos)), size);
}

// What a file that does not begin as a JPEG is, as far as Qt's readers can tell.
QString NotJpeg(const QString& path) {
    // Judged by content: a PNG named photo.jpg gives "a PNG picture, not a JPEG file".
    const QByteArray format = QImageReader::imageFormat(path);
    if (format.isEmpty()) return QStringLiteral("not a JPEG file");
    return QStringLiteral("a %1 picture, not a JPEG file").arg(QString::fromLatin1(format.toUpper()));
}

// The header of a JPEG as the decoder found it.
struct Header {
    QSize size;
    int components = 0;
    J_COLOR_SPACE space = JCS_UNKNOWN;
};

// CheckOpen asks this only when vekcli's decoder refused for neither a library error nor memory,
// so the colour model is the reason left to name.
QString ColourModel(const Header& h) {
    if (h.components == 1) return QStringLiteral("a greyscale JPEG");
    if (h.space == JCS_CMYK || h.space == JCS_YCCK) return QStringLiteral("a CMYK JPEG");
    return QStringLiteral("a JPEG of %1 components in a colour model vek does not know").arg(h.components);
}

// One libjpeg decompression of the whole file, the library's warnings held rather than printed.
// A fatal error leaves by a long jump to the trap, so the object owns only plain data.
class WarningDecode {
public:
    // The trap goes in before jpeg_create_decompress, which can already fail and report through
    // it.
    explicit WarningDecode(FILE* file) : file_(file) { cinfo_.err = UseErrorTrap(trap_, true); }
    ~WarningDecode() {
        // Creation can itself jump out; created_ is set only once it has returned.
        if (created_) jpeg_destroy_decompress(&cinfo_);
    }
    // A copy would destroy the same library memory twice.
    WarningDecode(const WarningDecode&) = delete;
    WarningDecode& operator=(const WarningDecode&) = delete;

    bool ReadHeader(Header& header) {
        return Guarded(trap_, [&] {
            jpeg_create_decompress(&cinfo_);
            created_ = true;
            jpeg_stdio_src(&cinfo_, file_);
            jpeg_read_header(&cinfo_, TRUE);
            header.size = QSize(int(cinfo_.image_width), int(cinfo_.image_height));
            header.components = cinfo_.num_components;
            header.space = cinfo_.jpeg_color_space;
        });
    }

    // Every row into picture, with the settings vekcli's decoder uses (the library's defaults).
    bool Decode(Image& picture) {
        return Guarded(trap_, [&] {
            // The scans of a progressive file are all read within jpeg_start_decompress, so the
            // limit has to be in place before it.
            LimitScans(cinfo_, scanLimit_);
            jpeg_start_decompress(&cinfo_);
            picture = AllocateImage(std::int32_t(cinfo_.output_width), std::int32_t(cinfo_.output_height));
            if (!picture) {
                // The return leaves only the lambda, not Decode; noMemory_ is what makes Decode
                // report failure.
                noMemory_ = true;
                return;
            }
            while (cinfo_.output_scanline < cinfo_.output_height) {
                JSAMPROW row = picture.Row(std::int32_t(cinfo_.output_scanline));
                jpeg_read_scanlines(&cinfo_, &row, 1);
            }
            jpeg_finish_decompress(&cinfo_);
        }) && !noMemory_;
    }

    const JpegErrorTrap& Trap() const { return trap_; }
    bool NoMemory() const { return noMemory_; }

private:
    // Not owned: CheckOpen closes it.
    FILE* file_;
    JpegErrorTrap trap_;
    JpegScanLimit scanLimit_;
    jpeg_decompress_struct cinfo_{};
    bool created_ = false;
    bool noMemory_ = false;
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

// Counts 11 bytes per pixel: 6000 by 4000 gives 264,000,000. Both sides are widened before
// multiplying, since the product can pass 32 bits; neither may be negative.
std::uint64_t FrontEndBytes(std::int32_t width, std::int32_t height) {
    const auto pixels = static_cast<std::uint64_t>(width) * static_cast<std::uint64_t>(height);
    return pixels * (4 + 4 + 3);
}

// At 4 bytes per pixel, 6000 by 4000 takes 96,000,000 bytes and needs a limit of at least 92
// (times 1,048,576); a picture exactly at the limit fits.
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
    // libjpeg has to read from the first marker again.
    std::rewind(file);
    if (!jpeg) {
        std::fclose(file);
        return NotForVek(path, NotJpeg(path));
    }

    OpenCheck check;
    {
        WarningDecode decode(file);
        Header header;
        if (!decode.ReadHeader(header)) {
            std::fclose(file);
            return NotForVek(path, Undecodable(decode.Trap().fatal));
        }
        // Whether vekcli would take it: its own decoder, up to the first row.
        {
            // Keeps the memory check's answer for choosing the message below; it stays true if the
            // decoder refuses before asking.
            bool memory = true;
            const MemoryCheck frontEnd = [&](std::int32_t w, std::int32_t h, std::uint64_t library) {
                // A check given by the caller replaces both default tests, the picture limit and
                // the available memory.
                memory = fits ? fits(w, h, library)
                              : FitsPictureLimit(w, h) &&
                                    FitsAvailableMemory(ImageBytes(w, h) + library + FrontEndBytes(w, h));
                return memory;
            };
            JpegDecoder vekcli;
            // Opened by name, so the read position of file stays where Decode has to go on.
            const std::optional<RunFailure> failure = vekcli.Open(name.constData(), frontEnd);
            if (failure) {
                std::fclose(file);
                if (failure->kind == RunFailure::Kind::kLibrary)
                    return NotForVek(path, Undecodable(failure->message), header.size);
                // Library errors are dealt with above, so what remains after memory is the colour
                // model.
                if (!memory || failure->message.empty()) return NotForVek(path, TooLarge(header.size), header.size);
                return NotForVek(path, ColourModel(header), header.size);
            }
        }
        if (!decode.Decode(check.picture)) {
            std::fclose(file);
            if (decode.NoMemory()) return NotForVek(path, TooLarge(header.size), header.size);
            return NotForVek(path, Undecodable(decode.Trap().fatal), header.size);
        }
        check.size = header.size;
        // Damage still leaves a picture to show; only the first warning is quoted.
        if (!decode.Trap().held.empty()) {
            check.verdict = OpenCheck::Verdict::kDamaged;
            check.message = QStringLiteral("%1 is damaged: %2.\nWhat could not be decoded shows grey.")
                                .arg(Named(path), QString::fromLocal8Bit(decode.Trap().held.front().c_str()));
        } else {
            check.verdict = OpenCheck::Verdict::kOpens;
        }
    }
    std::fclose(file);
    return check;
}
