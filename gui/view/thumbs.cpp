/*
 * Shows two pictures as thumbnails by painting them into pixmaps that two labels hold, so the
 * labels can repaint without the pictures. Each draw first gives both labels a blank pixmap, works
 * out one size from the current picture, then paints both pictures at that size.
 */
#include "gui/view/thumbs.h"

#include "gui/app_icon.h"
#include "gui/platform/kept_place.h"
#include "gui/platform/tool_window.h"
#include "gui/platform/twips.h"

#include <QFrame>
#include <QImage>
#include <QLabel>
#include <QPainter>
#include <QPixmap>
#include <algorithm>

namespace {

// Position and size are in twips; both boxes share top, width and height, so one thumbnail size
// serves both.
QLabel* MakeBox(QWidget* parent, const char* name, int left) {
    auto* box = new QLabel(parent);
    box->setObjectName(name);
    box->setFrameStyle(QFrame::Panel | QFrame::Sunken);
    box->setLineWidth(2);
    box->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    box->setGeometry(TwipsToPixels(QRect(left, 120, 1815, 1935)));
    return box;
}

QLabel* MakeLabel(QWidget* parent, const char* name, const QString& caption, QRect twips) {
    auto* label = new QLabel(caption, parent);
    label->setObjectName(name);
    label->setGeometry(TwipsToPixels(twips));
    // Wide enough for its caption in the system font; the left edge stays where it was placed.
    label->resize(std::max(label->width(), label->sizeHint().width()), label->height());
    return label;
}

}  // namespace

// A 200 x 100 picture in a 100 x 100 box is relatively wider (1 < 2), so it takes the full width:
// 100 x 50.
QSizeF ThumbnailSize(QSizeF box, QSizeF picture) {
    const double tw = box.width(), th = box.height();
    const double cw = picture.width(), ch = picture.height();
    if (tw / th < cw / ch) return {tw, (ch / cw) * tw};
    return {(cw / ch) * th, th};
}

Thumbs::Thumbs(QWidget* owner)
    : QWidget(owner), current_(MakeBox(this, "Current", 120)), previous_(MakeBox(this, "Previous", 2400)) {
    setObjectName("Thumbs");
    setWindowTitle("V E K - Thumbnails");
    setWindowIcon(AppIcon());
    RemoveSystemMenu(this, [this] { emit hiddenFromFrame(); });
    KeepPlaceWhileHidden(this);
    MakeLabel(this, "Label1", "Current", QRect(720, 2160, 615, 255));
    MakeLabel(this, "Label2", "Previous", QRect(3000, 2160, 735, 255));
    // A plain one-pixel divider from (2160, 120) down to (2160, 2040).
    auto* line = new QFrame(this);
    line->setObjectName("Line1");
    line->setFrameStyle(QFrame::VLine | QFrame::Plain);
    line->setLineWidth(1);
    const QPoint top = TwipsToPixels(QPoint(2160, 120));
    line->setGeometry(top.x(), top.y(), 1, TwipsToPixels(2040.0) - top.y());
    setFixedSize(TwipsToPixels(QSize(4335, 2520)));
    // Gives each box a pixmap from the start, before the first draw.
    clear(current_);
    clear(previous_);
}

void Thumbs::draw(const QImage& current, const QImage& previous) {
    clear(current_);
    clear(previous_);
    // Sized from current alone: a previous picture of other proportions is stretched to the same
    // rectangle, not fitted by itself.
    const QSizeF size = ThumbnailSize(current_->size(), current.size());
    drawInto(current_, current, size);
    drawInto(previous_, previous, size);
}

void Thumbs::clear(QLabel* box) {
    // In device pixels, so a thumbnail is as sharp as the screen shows it.
    const double ratio = box->devicePixelRatioF();
    QPixmap blank(box->contentsRect().size() * ratio);
    // At ratio 2, a 100 x 80 interior has a 200 x 160 pixmap; this setting makes it still cover
    // 100 x 80 logical pixels.
    blank.setDevicePixelRatio(ratio);
    blank.fill(box->palette().color(box->backgroundRole()));
    box->setPixmap(blank);
}

void Thumbs::drawInto(QLabel* box, const QImage& picture, QSizeF size) {
    // Box coordinates start inside the border, so a thumbnail sized from the outer box is cut there.
    QPixmap drawing = box->pixmap();
    // Paints on a copy of the label's pixmap, so the result shows only once it is set back, after
    // the painter has ended.
    QPainter painter(&drawing);
    painter.drawImage(QRectF(QPointF(0, 0), size), picture);
    painter.end();
    box->setPixmap(drawing);
}
