/*
 * Converts between view pixels and picture pixels, and between a bar's value and the picture's
 * place, from the arguments alone.
 */
#include "gui/view/view_geometry.h"

#include <algorithm>
#include <cmath>

QRect ShownPart(QRectF placement, QRectF viewport, QSize shown) {
    const QRectF visible = placement & viewport;
    // An empty placement makes the intersection empty too, so this return also keeps zero out of
    // the divisors below.
    if (visible.isEmpty() || shown.isEmpty()) return {};
    const double sx = shown.width() / placement.width();
    const double sy = shown.height() / placement.height();
    // A picture 100 wide drawn 200 wide at -50, viewport 0 to 100: scale 0.5, left 25 - 1 = 24,
    // right 75 + 1 = 76.
    const int left = int(std::floor((visible.left() - placement.left()) * sx)) - 1;
    const int top = int(std::floor((visible.top() - placement.top()) * sy)) - 1;
    const int right = int(std::ceil((visible.right() - placement.left()) * sx)) + 1;
    const int bottom = int(std::ceil((visible.bottom() - placement.top()) * sy)) + 1;
    // QRect takes its second corner as inclusive, hence the - 1; the intersection trims the margin
    // at the picture's border.
    return QRect(QPoint(left, top), QPoint(right - 1, bottom - 1)) & QRect(QPoint(0, 0), shown);
}

QRectF PartPlacement(QRect part, QRectF placement, QSize shown) {
    const double sx = placement.width() / shown.width();
    const double sy = placement.height() / shown.height();
    return {placement.left() + part.x() * sx, placement.top() + part.y() * sy, part.width() * sx, part.height() * sy};
}

int DraggedBarValue(int value, int maximum, double move, double overflow) {
    // The picture sits at -overflow * value / maximum: a move of m takes the value by
    // -m * maximum / overflow.
    if (std::abs(overflow) < 1e-9 || maximum <= 0) return value;
    // Value 50, maximum 100, overflow 200: a move of 20 gives 50 - 10 = 40.
    const double next = value - move * maximum / overflow;
    return int(std::lround(std::clamp(next, 0.0, double(maximum))));
}

int BarValueForPlace(double place, double drawn, double outer, int maximum, int value) {
    // The picture sits at -(drawn - outer) * value / maximum.
    const double overflow = drawn - outer;
    if (std::abs(overflow) < 1e-9 || maximum <= 0) return value;
    // Place -50, drawn 300, outer 100, maximum 100 give 25.
    return int(std::lround(std::clamp(-place * maximum / overflow, 0.0, double(maximum))));
}
