#pragma once
// A picture reduced with smooth (area-averaging) scaling, so that a picture drawn smaller than
// its pixels shows every pixel's share instead of dropping rows and columns. The copy is kept
// until the picture or the size changes, so a repaint only draws it.
#include <QImage>
#include <QSize>

class SmoothCopy {
public:
    // The picture reduced to size (device pixels), made afresh only when picture or size changed.
    const QImage& Reduced(const QImage& picture, QSize size);

private:
    qint64 key_ = 0;
    QSize size_;
    QImage copy_;
};
