#include "gui/files/png_copy.h"

#include <QFile>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <unistd.h>
#include <vector>

#include "jpeg/jpeg_decoder.h"
#include "png/png_metadata.h"
#include "png/png_writer.h"

namespace {

// Rows decoded and handed to the writer at a time.
constexpr std::int32_t kRows = 16;

QString Reason(int error) { return QString::fromLocal8Bit(std::strerror(error)); }

}  // namespace

bool WritePngOfJpeg(const QString& from, int fd, const QString& to, QString& error) {
    const auto cannotRead = [&](const QString& why) {
        error = QStringLiteral("cannot read %1: %2").arg(from, why);
        return false;
    };
    const auto cannotWrite = [&](const QString& why) {
        error = QStringLiteral("cannot write %1: %2").arg(to, why);
        return false;
    };
    const QByteArray path = QFile::encodeName(from);
    FILE* in = std::fopen(path.constData(), "rb");
    if (!in) return cannotRead(Reason(errno));
    // A stream of its own on the new file, which the caller keeps open to put in place.
    const int writeFd = dup(fd);
    FILE* out = writeFd >= 0 ? fdopen(writeFd, "wb") : nullptr;
    if (!out) {
        const int why = errno;
        if (writeFd >= 0) close(writeFd);
        std::fclose(in);
        return cannotWrite(Reason(why));
    }
    bool done = false;
    {
        // The rows stream from the decoder to the writer: neither holds the picture. Warnings of
        // a damaged file are held, not printed.
        JpegDecoder decoder;
        const MemoryCheck fits = [](std::int32_t width, std::int32_t, std::uint64_t libraryBytes) {
            return FitsAvailableMemory(libraryBytes + PngWriter::Footprint(width, 2) + ImageBytes(width, kRows));
        };
        if (const std::optional<RunFailure> failure = decoder.Open(in, path.constData(), fits, JpegWarnings::kHold)) {
            cannotRead(QString::fromStdString(failure->message.empty() ? failure->cause : failure->message));
        } else {
            const PngMetadata metadata = PngMetadataOf(decoder.Metadata());
            PngWriter writer(out, &metadata, 2);
            writer.Start(decoder.Width(), decoder.Height());
            std::vector<std::uint8_t> pixels(ImageBytes(decoder.Width(), kRows));
            std::uint8_t* rows[kRows];
            for (std::int32_t r = 0; r < kRows; ++r) rows[r] = pixels.data() + ImageBytes(decoder.Width(), r);
            bool read = true;
            for (std::int32_t y = 0; read && y < decoder.Height(); y += kRows) {
                const std::int32_t count = std::min(kRows, decoder.Height() - y);
                read = decoder.Read(rows, count);
                if (read) writer.Put(rows, count);
            }
            if (!read) {
                cannotRead(QString::fromStdString(decoder.Failure().message));
            } else if (!writer.Finish()) {
                cannotWrite(writer.WriteError() != 0 ? Reason(writer.WriteError())
                                                     : QString::fromStdString(writer.FailureMessage()));
            } else {
                done = true;
            }
        }
    }
    std::fclose(in);
    if (std::fclose(out) != 0 && done) return cannotWrite(Reason(errno));
    return done;
}
