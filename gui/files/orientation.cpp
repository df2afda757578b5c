#include "gui/files/orientation.h"

#include <QFile>
#include <QTransform>
#include <algorithm>

namespace {

bool QuarterTurn(Orientation o) { return o & QImageIOHandler::TransformationRotate90; }

QRect Spanning(QPoint a, QPoint b) {
    return QRect(QPoint(std::min(a.x(), b.x()), std::min(a.y(), b.y())),
                 QPoint(std::max(a.x(), b.x()), std::max(a.y(), b.y())));
}

}  // namespace

namespace {

// The turn of each EXIF orientation value, 1 to 8.
constexpr QImageIOHandler::Transformations kTurns[] = {QImageIOHandler::TransformationNone,
                                                       QImageIOHandler::TransformationMirror,
                                                       QImageIOHandler::TransformationRotate180,
                                                       QImageIOHandler::TransformationFlip,
                                                       QImageIOHandler::TransformationFlipAndRotate90,
                                                       QImageIOHandler::TransformationRotate90,
                                                       QImageIOHandler::TransformationMirrorAndRotate90,
                                                       QImageIOHandler::TransformationRotate270};

// The orientation tag (0x0112) of the first image directory of an EXIF block (after
// "Exif\0\0"), every offset checked against the block; 0 when there is none.
int TagOfExif(const QByteArray& tiff) {
    if (tiff.size() < 8) return 0;
    const bool little = tiff.startsWith("II");
    if (!little && !tiff.startsWith("MM")) return 0;
    auto u16 = [&](qsizetype at) -> quint32 {
        const auto a = quint8(tiff[at]), b = quint8(tiff[at + 1]);
        return little ? a | b << 8 : a << 8 | b;
    };
    auto u32 = [&](qsizetype at) -> quint32 {
        return little ? u16(at) | u16(at + 2) << 16 : u16(at) << 16 | u16(at + 2);
    };
    if (u16(2) != 42) return 0;
    const quint32 directory = u32(4);
    if (directory > quint32(tiff.size()) - 2) return 0;
    const quint32 entries = u16(directory);
    for (quint32 i = 0; i < entries; ++i) {
        const quint64 entry = quint64(directory) + 2 + 12 * quint64(i);
        if (entry + 12 > quint64(tiff.size())) return 0;
        // A SHORT: its value in the first two bytes of the value field.
        if (u16(qsizetype(entry)) == 0x0112 && u16(qsizetype(entry) + 2) == 3) return int(u16(qsizetype(entry) + 8));
    }
    return 0;
}

}  // namespace

Orientation FileOrientation(const QString& path) {
    // Read by hand from the markers before the first scan: one pass, each segment skipped by
    // its length, so a file of many markers costs no more than reading them.
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly) || file.read(2) != QByteArray("\xFF\xD8", 2))
        return QImageIOHandler::TransformationNone;
    for (;;) {
        char byte = 0;
        if (!file.getChar(&byte) || quint8(byte) != 0xFF) break;
        do {
            if (!file.getChar(&byte)) return QImageIOHandler::TransformationNone;
        } while (quint8(byte) == 0xFF);
        const quint8 marker = quint8(byte);
        if (marker == 0xDA || marker == 0xD9) break;                         // the scan or the end: no more headers
        if (marker == 0x01 || (marker >= 0xD0 && marker <= 0xD7)) continue;  // no length
        const QByteArray length = file.read(2);
        if (length.size() != 2) break;
        const int size = (quint8(length[0]) << 8 | quint8(length[1])) - 2;
        if (size < 0) break;
        if (marker == 0xE1) {
            const QByteArray segment = file.read(size);
            if (segment.size() != size) break;
            if (segment.startsWith(QByteArray("Exif\0\0", 6))) {
                const int tag = TagOfExif(segment.mid(6));
                return tag >= 1 && tag <= 8 ? kTurns[tag - 1] : QImageIOHandler::TransformationNone;
            }
        } else if (!file.seek(file.pos() + size)) {
            break;
        }
    }
    return QImageIOHandler::TransformationNone;
}

QImage Oriented(const QImage& stored, Orientation o) {
    if (o == QImageIOHandler::TransformationNone || stored.isNull()) return stored;
    QImage turned = stored.mirrored(o & QImageIOHandler::TransformationMirror, o & QImageIOHandler::TransformationFlip);
    if (QuarterTurn(o)) turned = turned.transformed(QTransform().rotate(90));
    return turned;
}

QImage Unoriented(const QImage& shown, Orientation o) {
    if (o == QImageIOHandler::TransformationNone || shown.isNull()) return shown;
    const QImage unturned = QuarterTurn(o) ? shown.transformed(QTransform().rotate(-90)) : shown;
    return unturned.mirrored(o & QImageIOHandler::TransformationMirror, o & QImageIOHandler::TransformationFlip);
}

QSize OrientedSize(QSize stored, Orientation o) { return QuarterTurn(o) ? stored.transposed() : stored; }

QRect StoredRect(QRect shown, QSize stored, Orientation o) {
    if (shown.isEmpty()) return {};
    // Each shown pixel is one stored pixel: the rectangle between the two far corners' sources.
    auto source = [&](QPoint s) {
        int x = s.x();
        int y = s.y();
        if (QuarterTurn(o)) {
            x = s.y();
            y = stored.height() - 1 - s.x();
        }
        if (o & QImageIOHandler::TransformationMirror) x = stored.width() - 1 - x;
        if (o & QImageIOHandler::TransformationFlip) y = stored.height() - 1 - y;
        return QPoint(x, y);
    };
    return Spanning(source(shown.topLeft()), source(shown.bottomRight()));
}

QRect ShownRect(QRect stored, QSize storedSize, Orientation o) {
    if (stored.isEmpty()) return {};
    // Mirrored and flipped first, then a quarter turn clockwise: the left column comes to the top.
    auto shownAt = [&](QPoint p) {
        int x = p.x();
        int y = p.y();
        if (o & QImageIOHandler::TransformationMirror) x = storedSize.width() - 1 - x;
        if (o & QImageIOHandler::TransformationFlip) y = storedSize.height() - 1 - y;
        return QuarterTurn(o) ? QPoint(storedSize.height() - 1 - y, x) : QPoint(x, y);
    };
    return Spanning(shownAt(stored.topLeft()), shownAt(stored.bottomRight()));
}
