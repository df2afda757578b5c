#pragma once
// The zoom at which a whole picture fits a view, and the range every zoom of the views keeps.
#include <QSizeF>

inline constexpr double kMinZoom = 0.001;
inline constexpr double kMaxZoom = 50;
// One step of the zoom keys and of Ctrl with the wheel.
inline constexpr double kZoomStep = 1.2;

// The largest zoom at which a picture of `pixels` is drawn within a view of `view` logical pixels
// (the client area less the bars) on a screen of `ratio` device pixels per logical pixel, within
// the zoom range. The views draw a picture at zoom z pixels x z device pixels large.
double FitZoom(QSizeF pixels, QSizeF view, double ratio);
