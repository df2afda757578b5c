#pragma once
// How a view's picture meets the view: the part of the picture the view shows (what the live
// preview computes), where a part of the picture is drawn, and how the bars follow a hand that
// drags the picture.
#include <QRect>
#include <QRectF>
#include <QSize>

// The pixels of a picture `shown` pixels large, drawn into `placement` (view pixels), that lie
// under `viewport`, grown by one pixel each way for the smoothing, within the picture.
QRect ShownPart(QRectF placement, QRectF viewport, QSize shown);

// Where a part (in picture pixels) of a picture `shown` pixels large, drawn into `placement`,
// falls in the view.
QRectF PartPlacement(QRect part, QRectF placement, QSize shown);

// A bar's value once the hand has moved the picture by `move` pixels along it: the picture
// follows the hand. The view spreads `overflow` (drawn size less the window's outer size, in
// pixels) over the bar's range [0, maximum]; with no overflow nothing moves.
int DraggedBarValue(int value, int maximum, double move, double overflow);

// The bar value that puts a picture drawn `drawn` pixels long at `place` along the bar, in a
// window `outer` pixels long (the view spreads drawn - outer over [0, maximum]), within the
// range; `value` when the overflow is nil and the bar moves nothing.
int BarValueForPlace(double place, double drawn, double outer, int maximum, int value);
