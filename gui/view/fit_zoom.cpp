#include "gui/view/fit_zoom.h"

#include <algorithm>

#include "gui/view/image_view.h"

double FitZoom(QSizeF pixels, QSizeF view) {
    if (pixels.width() <= 0 || pixels.height() <= 0) return 1;
    const double fit = std::min(std::max(0.0, view.width()) / (pixels.width() * kPictureScale),
                                std::max(0.0, view.height()) / (pixels.height() * kPictureScale));
    return std::clamp(fit, kMinZoom, kMaxZoom);
}
