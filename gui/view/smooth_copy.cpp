#include "gui/view/smooth_copy.h"

const QImage& SmoothCopy::Reduced(const QImage& picture, QRect source, QSize size) {
    if (copy_.isNull() || key_ != picture.cacheKey() || source_ != source || size_ != size) {
        // Dropped first, so the old and the new copy are never held at once.
        copy_ = QImage();
        if (source == picture.rect()) {
            copy_ = picture.scaled(size, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
        } else {
            // The part read where it lies, without a copy of it.
            const QImage part(
                picture.constBits() + source.y() * picture.bytesPerLine() + source.x() * (picture.depth() / 8),
                source.width(), source.height(), picture.bytesPerLine(), picture.format());
            copy_ = part.scaled(size, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
        }
        key_ = picture.cacheKey();
        source_ = source;
        size_ = size;
    }
    return copy_;
}
