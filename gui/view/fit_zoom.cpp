/*
 * Takes the smaller of the width and height ratios, so both sides fit; an empty picture gives 1.
 */
#include "gui/view/fit_zoom.h"

#include <algorithm>


double FitZoom(QSizeF pixels, QSizeF view, double ratio) {
    if (pixels.width() <= 0 || pixels.height() <= 0) return 1;
    const double fit = std::min(std::max(0.0, view.width()) * ratio / pixels.width(),
                                std::max(0.0, view.height()) * ratio / pixels.height());
    return std::clamp(fit, kMinZoom, kMaxZoom);
}
