/*
 * Turns pictures, sizes and rectangles between the way a file stores them and the way its
 * orientation shows them. Oriented sets the order, mirror and flip first and then a quarter turn
 * clockwise; ShownRect follows it and StoredRect undoes it backwards, so the three must change
 * together.
 */
#include "gui/orientation.h"

#include <QImageReader>
#include <QTransform>
#include <algorithm>

namespace {

// Tests one bit: a 270 degree turn is this bit with mirror and flip, while 180 degrees is mirror
// and flip alone.
bool QuarterTurn(Orientation o) { return o & QImageIOHandler::TransformationRotate90; }

// Mirroring or turning can swap the corners, so they are sorted again; both corners belong to the
// rectangle.
QRect Spanning(QPoint a, QPoint b) {
    return QRect(QPoint(std::min(a.x(), b.x()), std::min(a.y(), b.y())), QPoint(std::max(a.x(), b.x()), std::max(a.y(), b.y())));
}

}  // namespace

Orientation FileOrientation(const QString& path) {
    QImageReader reader(path);
    return reader.canRead() ? reader.transformation() : QImageIOHandler::TransformationNone;
}

QImage Oriented(const QImage& stored, Orientation o) {
    if (o == QImageIOHandler::TransformationNone || stored.isNull()) return stored;
    QImage turned = stored.mirrored(o & QImageIOHandler::TransformationMirror, o & QImageIOHandler::TransformationFlip);
    if (QuarterTurn(o)) turned = turned.transformed(QTransform().rotate(90));
    return turned;
}

QSize OrientedSize(QSize stored, Orientation o) { return QuarterTurn(o) ? stored.transposed() : stored; }

QRect StoredRect(QRect shown, QSize stored, Orientation o) {
    if (shown.isEmpty()) return {};
    // Each shown pixel is one stored pixel: the rectangle between the two far corners' sources.
    auto source = [&](QPoint s) {
        int x = s.x();
        int y = s.y();
        if (QuarterTurn(o)) {
            // With 4 by 3 stored, shown (0, 0) comes from stored (0, 2), the bottom left;
            // ShownRect takes it back to (3 - 1 - 2, 0).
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
