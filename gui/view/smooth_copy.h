#pragma once
// A part of a picture reduced with smooth (area-averaging) scaling, so that a picture drawn smaller
// than its pixels shows every pixel's share instead of dropping rows and columns. The copy is kept
// until the picture, the part or the size changes, so a repaint only draws it.
#include <QImage>
#include <QRect>
#include <QSize>

class SmoothCopy {
public:
    // The part `source` of the picture reduced to size (device pixels), made afresh only when
    // picture, part or size changed.
    const QImage& Reduced(const QImage& picture, QRect source, QSize size);

private:
    qint64 key_ = 0;
    QRect source_;
    QSize size_;
    QImage copy_;
};
