#include "gui/smooth_copy.h"

const QImage& SmoothCopy::Reduced(const QImage& picture, QSize size) {
    if (copy_.isNull() || key_ != picture.cacheKey() || size_ != size) {
        // Dropped first, so the old and the new copy are never held at once.
        copy_ = QImage();
        copy_ = picture.scaled(size, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
        key_ = picture.cacheKey();
        size_ = size;
    }
    return copy_;
}
