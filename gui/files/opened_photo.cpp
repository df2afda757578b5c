#include "gui/files/opened_photo.h"

#include <QFileInfo>
#include <QThreadPool>
#include <QtConcurrent/QtConcurrentMap>
#include <algorithm>
#include <vector>

QImage PictureOf(const Image& raster) {
    QImage picture(raster.width, raster.height, QImage::Format_RGB32);
    if (picture.isNull()) return picture;
    // Bands of rows, a few per core: a 24-megapixel photo is converted in a few milliseconds.
    constexpr std::int32_t kBandRows = 128;
    std::vector<std::int32_t> bands;
    for (std::int32_t top = 0; top < raster.height; top += kBandRows) bands.push_back(top);
    uchar* const bits = picture.bits();
    const qsizetype stride = picture.bytesPerLine();
    // A pool of its own: Open runs this on a thread of the global pool, which on one processor
    // holds that thread alone, and the window thread's painting waits on that pool too.
    static QThreadPool pool;
    QtConcurrent::blockingMap(&pool, bands, [&](std::int32_t top) {
        const std::int32_t bottom = std::min(raster.height, top + kBandRows);
        for (std::int32_t y = top; y < bottom; ++y) {
            const std::uint8_t* from = raster.Row(y);
            auto* to = reinterpret_cast<QRgb*>(bits + y * stride);
            for (std::int32_t x = 0; x < raster.width; ++x, from += 3) to[x] = qRgb(from[0], from[1], from[2]);
        }
    });
    return picture;
}

OpenedPhoto LoadPhoto(const QString& path) {
    OpenCheck check = CheckOpen(path);
    OpenedPhoto photo;
    photo.verdict = check.verdict;
    photo.message = check.message;
    if (check.verdict == OpenCheck::Verdict::kRefused) return photo;
    photo.orientation = FileOrientation(path);
    photo.shown = Oriented(PictureOf(check.picture), photo.orientation);
    // Catches a failed conversion as well as a failed turn; source is still null then, as for
    // other refusals.
    if (photo.shown.isNull()) {
        photo.verdict = OpenCheck::Verdict::kRefused;
        photo.message = QStringLiteral("\u201C%1\u201D is too large to show.").arg(QFileInfo(path).fileName());
        return photo;
    }
    // Moved only now, because PictureOf reads the raster above.
    photo.source = std::make_shared<const Image>(std::move(check.picture));
    return photo;
}
