/*
 * Computes the zoom that fits a whole picture in the view, within limits.
 */
#include "gui/fit_zoom.h"

#include <algorithm>

double FitZoom(QSizeF himetric, QSizeF viewTwips) {
    if (himetric.width() <= 0 || himetric.height() <= 0) return 1;
    // The tighter side decides: 1000x500 in 1000x1000 gives min(2, 4) = 2.
    const double fit = std::min(2 * std::max(0.0, viewTwips.width()) / himetric.width(),
                                2 * std::max(0.0, viewTwips.height()) / himetric.height());
    return std::clamp(fit, kMinZoom, kMaxZoom);
}
