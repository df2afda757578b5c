#include "gui/orientation.h"

#include <QImageReader>
#include <QTransform>
#include <algorithm>

namespace {

bool QuarterTurn(Orientation o) { return o & QImageIOHandler::TransformationRotate90; }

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
            x = s.y();
            y = stored.height() - 1 - s.x();
        }
        if (o & QImageIOHandler::TransformationMirror) x = stored.width() - 1 - x;
        if (o & QImageIOHandler::TransformationFlip) y = stored.height() - 1 - y;
        return QPoint(x, y);
    };
    const QPoint a = source(shown.topLeft());
    const QPoint b = source(shown.bottomRight());
    return QRect(QPoint(std::min(a.x(), b.x()), std::min(a.y(), b.y())), QPoint(std::max(a.x(), b.x()), std::max(a.y(), b.y())));
}
