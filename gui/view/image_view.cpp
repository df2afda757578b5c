#include "gui/view/image_view.h"

#include "gui/app_icon.h"
#include "gui/view/fit_zoom.h"
#include "gui/platform/twips.h"
#include "gui/view/view_geometry.h"

#include <QApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QLabel>
#include <QPainter>
#include <QScrollBar>
#include <QWheelEvent>
#include <algorithm>
#include <cmath>

namespace {

constexpr double BarThicknessTwips = 255;
constexpr double CornerBoxTwips = 240;
constexpr double MinimumOuterTwips = 1300;

QScrollBar* MakeBar(Qt::Orientation orientation, const char* name, QWidget* parent) {
    auto* bar = new QScrollBar(orientation, parent);
    bar->setObjectName(name);
    bar->setRange(0, ImageView::BarMaximum);
    bar->setSingleStep(100);
    bar->setPageStep(700);
    // The view follows the committed value: a dragged thumb moves it on release.
    bar->setTracking(false);
    bar->setFocusPolicy(Qt::StrongFocus);
    const int thickness = TwipsToPixels(BarThicknessTwips);
    if (orientation == Qt::Horizontal)
        bar->setGeometry(0, 0, bar->width(), thickness);
    else
        bar->setGeometry(0, 0, thickness, bar->height());
    return bar;
}

}  // namespace

QRectF PicturePlacement(QSizeF pixels, double zoom, int h, int mh, int v, int mv, QSizeF outer, double ratio) {
    // Single-precision quotients running from 0 down to -1.
    const float fx = static_cast<float>(-h) / static_cast<float>(mh);
    const float fy = static_cast<float>(-v) / static_cast<float>(mv);
    const double dw = pixels.width() * zoom / ratio;
    const double dh = pixels.height() * zoom / ratio;
    const float x = static_cast<float>((dw - outer.width()) * fx);
    const float y = static_cast<float>((dh - outer.height()) * fy);
    // On a device pixel's corner: a picture pixel then starts where a device pixel starts.
    return {std::round(x * ratio) / ratio, std::round(y * ratio) / ratio, dw, dh};
}

ImageView::ImageView(QWidget* window, PictureSource picture, double& zoom, QWidget* parent)
    : QWidget(parent),
      window_(window),
      picture_(std::move(picture)),
      zoom_(zoom),
      hscroll_(MakeBar(Qt::Horizontal, "HScroll", this)),
      vscroll_(MakeBar(Qt::Vertical, "VScroll", this)),
      image1_(new QLabel(this)) {
    image1_->setObjectName("Image1");
    image1_->setPixmap(AppIconPixmap());
    image1_->setScaledContents(true);
    image1_->resize(TwipsToPixels(QSize(CornerBoxTwips, CornerBoxTwips)));
    // The hand that drags the picture; the bars and the corner box keep their own cursors.
    setCursor(Qt::OpenHandCursor);
    hscroll_->setCursor(Qt::ArrowCursor);
    vscroll_->setCursor(Qt::ArrowCursor);
    image1_->setCursor(Qt::ArrowCursor);
    // A refresh erases the client area to the window's face colour before painting.
    setAutoFillBackground(true);
    setBackgroundRole(QPalette::Window);
    // Key preview: the window sees every character key before the control with the focus.
    qApp->installEventFilter(this);
}

void ImageView::Load() { zoom_ = 1; }

void ImageView::Refresh() { repaint(); }

void ImageView::KeyPress(int k) {
    if (k == '+') zoom_ = zoom_ * kZoomStep;
    if (k == '-') zoom_ = zoom_ / kZoomStep;
    if (k == 13) {
        zoom_ = 1;
        // Each change runs the bar's handler at once, as a user's change would.
        hscroll_->setValue(0);
        vscroll_->setValue(0);
    }
    if (zoom_ < kMinZoom) zoom_ = kMinZoom;
    if (zoom_ > kMaxZoom) zoom_ = kMaxZoom;
    Refresh();
    Q_EMIT Zoomed();
}

void ImageView::ZoomAt(QPointF at, bool in) {
    const QRectF before = Placement();
    zoom_ = std::clamp(in ? zoom_ * kZoomStep : zoom_ / kZoomStep, kMinZoom, kMaxZoom);
    if (!before.isEmpty()) {
        // The point keeps its share of the picture's width and height.
        const QRectF after = Placement();
        const QSizeF outer = window_->frameGeometry().size();
        const double x = at.x() - (at.x() - before.x()) / before.width() * after.width();
        const double y = at.y() - (at.y() - before.y()) / before.height() * after.height();
        const int h = BarValueForPlace(x, after.width(), outer.width(), hscroll_->maximum(), hscroll_->value());
        const int v = BarValueForPlace(y, after.height(), outer.height(), vscroll_->maximum(), vscroll_->value());
        // Through the bars' values, so their handlers (Locked Views, the redraws) follow.
        hscroll_->setValue(h);
        vscroll_->setValue(v);
    }
    Refresh();
    Q_EMIT Zoomed();
}

void ImageView::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    Resize();
}

void ImageView::Resize() {
    // At least 1300 twips of outer size each way; each change raises a nested resize of its own.
    const int minimum = TwipsToPixels(MinimumOuterTwips);
    if (PixelsToTwips(window_->frameGeometry().width()) < MinimumOuterTwips)
        window_->resize(window_->width() + minimum - window_->frameGeometry().width(), window_->height());
    if (PixelsToTwips(window_->frameGeometry().height()) < MinimumOuterTwips)
        window_->resize(window_->width(), window_->height() + minimum - window_->frameGeometry().height());

    // The controls are placed in whole pixels, which are whole multiples of the twips they stand for.
    // A step whose size would be negative (the client area has collapsed) ends the layout there.
    const int hHeight = hscroll_->height();
    const int hWidth = width() - hHeight;
    if (hWidth < 0) return;
    hscroll_->setGeometry(0, height() - hHeight, hWidth, hHeight);

    const int vWidth = vscroll_->width();
    const int vHeight = height() - vWidth;
    if (vHeight < 0) return;
    vscroll_->setGeometry(width() - vWidth, 0, vWidth, vHeight);

    image1_->move(width() - vscroll_->width(), height() - hscroll_->height());
}

// The picture as drawn: during ResDouble's preview, the doubled one.
double ImageView::FitZoom() const {
    return ::FitZoom(QSizeF(picture_().size() * scale_), Viewport().size(), devicePixelRatioF());
}

void ImageView::SetPictureScale(int scale) {
    // Where the picture lies in the bars' range is kept: the same fraction of the new overflow.
    scale_ = scale;
}

void ImageView::SetOverlay(const QImage& part, QRect where) {
    overlay_ = part;
    overlayWhere_ = where;
}

void ImageView::ShowOverlay(bool shown) { overlayShown_ = shown; }

void ImageView::ClearOverlay() {
    overlay_ = QImage();
    overlayWhere_ = QRect();
}

QRectF ImageView::Placement() const {
    const QImage& picture = picture_();
    if (picture.isNull()) return {};
    return PicturePlacement(QSizeF(picture.size() * scale_), zoom_, hscroll_->value(), hscroll_->maximum(),
                            vscroll_->value(), vscroll_->maximum(), window_->frameGeometry().size(),
                            devicePixelRatioF());
}

QRectF ImageView::Viewport() const {
    return QRectF(0, 0, std::max(0, width() - vscroll_->width()), std::max(0, height() - hscroll_->height()));
}

namespace {

// Draws picture into target (view pixels), clipped to the view's rectangle. At its own size or
// larger every pixel shows, as a sharp square when enlarged; smaller than its pixels it is drawn
// from a smoothly reduced copy of the part on screen, into the same place. Only that part: a
// large picture drawn near its own size would otherwise cost a copy nearly as large as itself
// at every change.
void DrawPicture(QPainter& painter, const QImage& picture, const QRectF& target, const QRectF& view, double ratio,
                 SmoothCopy& reduced) {
    const QSize device(std::max(1, int(std::lround(target.width() * ratio))),
                       std::max(1, int(std::lround(target.height() * ratio))));
    if (device.width() >= picture.width() && device.height() >= picture.height()) {
        painter.drawImage(target, picture);
        return;
    }
    const QRectF visible = target & view;
    if (visible.isEmpty()) return;
    const double sx = picture.width() / target.width(), sy = picture.height() / target.height();
    const QRect source = QRectF((visible.x() - target.x()) * sx, (visible.y() - target.y()) * sy, visible.width() * sx,
                                visible.height() * sy)
                             .toAlignedRect() &
                         picture.rect();
    if (source.isEmpty()) return;
    const QRectF part(target.x() + source.x() / sx, target.y() + source.y() / sy, source.width() / sx,
                      source.height() / sy);
    const QSize size(std::max(1, int(std::lround(part.width() * ratio))),
                     std::max(1, int(std::lround(part.height() * ratio))));
    painter.drawImage(part, reduced.Reduced(picture, source, size));
}

}  // namespace

void ImageView::paintEvent(QPaintEvent*) {
    const QImage& picture = picture_();
    if (picture.isNull()) return;
    const QRectF target = Placement();
    // Drawn on the client area itself, so it stays below the bars and the corner box and is clipped.
    QPainter painter(this);
    const double ratio = devicePixelRatioF();
    DrawPicture(painter, picture, target, QRectF(rect()), ratio, reduced_);
    // The preview's part over it, in the same way.
    if (!overlay_.isNull() && overlayShown_)
        DrawPicture(painter, overlay_, PartPlacement(overlayWhere_, target, picture.size() * scale_), QRectF(rect()),
                    ratio, overlayReduced_);
    painter.end();
    Q_EMIT Painted();
}

void ImageView::mousePressEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton || picture_().isNull()) return QWidget::mousePressEvent(event);
    dragging_ = true;
    dragFrom_ = event->position();
    setCursor(Qt::ClosedHandCursor);
    event->accept();
}

void ImageView::mouseMoveEvent(QMouseEvent* event) {
    if (!dragging_) return QWidget::mouseMoveEvent(event);
    const QPointF move = event->position() - dragFrom_;
    dragFrom_ = event->position();
    // The view spreads the picture's overflow beyond the window's outer size over each bar.
    const QRectF placed = Placement();
    const QRect outer = window_->frameGeometry();
    const double overflowX = placed.width() - outer.width();
    const double overflowY = placed.height() - outer.height();
    // Through the bars' values, so their handlers (Locked Views, the redraws) follow.
    hscroll_->setValue(DraggedBarValue(hscroll_->value(), hscroll_->maximum(), move.x(), overflowX));
    vscroll_->setValue(DraggedBarValue(vscroll_->value(), vscroll_->maximum(), move.y(), overflowY));
    event->accept();
}

void ImageView::mouseReleaseEvent(QMouseEvent* event) {
    if (!dragging_ || event->button() != Qt::LeftButton) return QWidget::mouseReleaseEvent(event);
    dragging_ = false;
    setCursor(Qt::OpenHandCursor);
    event->accept();
}

void ImageView::wheelEvent(QWheelEvent* event) {
    // Over a bar the bar scrolls itself; what it leaves at the end of its range stops here.
    QWidget* under = childAt(event->position().toPoint());
    if (under == hscroll_ || under == vscroll_) {
        event->accept();
        return;
    }
    // One notch is 120 eighths of a degree; Shift turns the vertical wheel to the horizontal bar.
    QPoint delta = event->angleDelta();
    if (event->modifiers() & Qt::ControlModifier) {
        // Ctrl: the zoom keys' steps about the pointer, a turn away from the user zooming in.
        wheelRest_ += QPoint(0, delta.y());
        const int notches = wheelRest_.y() / 120;
        wheelRest_ -= QPoint(0, notches * 120);
        for (int i = 0; i < std::abs(notches); ++i) ZoomAt(event->position(), notches > 0);
        event->accept();
        return;
    }
    if (event->modifiers() & Qt::ShiftModifier) delta = QPoint(delta.x() + delta.y(), 0);
    wheelRest_ += delta;
    const QPoint notches(wheelRest_.x() / 120, wheelRest_.y() / 120);
    wheelRest_ -= notches * 120;
    // Through the bars' values, so their handlers (Locked Views, the redraws) follow as for a click;
    // a turn away from the user moves up or left.
    if (notches.x()) hscroll_->setValue(hscroll_->value() - notches.x() * hscroll_->singleStep());
    if (notches.y()) vscroll_->setValue(vscroll_->value() - notches.y() * vscroll_->singleStep());
    event->accept();
}

bool ImageView::eventFilter(QObject* watched, QEvent* event) {
    if (compareHeld_ && watched == window_ && event->type() == QEvent::WindowDeactivate) {
        // The key's release goes elsewhere now.
        compareHeld_ = false;
        Q_EMIT CompareHeld(false);
        return false;
    }
    if (event->type() == QEvent::KeyRelease) {
        lastKey_ = nullptr;
        const auto* key = static_cast<const QKeyEvent*>(event);
        if (compareHeld_ && key->key() == Qt::Key_Backslash && !key->isAutoRepeat() && watched->isWidgetType() &&
            static_cast<QWidget*>(watched)->window() == window_) {
            compareHeld_ = false;
            Q_EMIT CompareHeld(false);
        }
        return false;
    }
    if (event->type() != QEvent::KeyPress || !watched->isWidgetType()) return false;
    auto* receiver = static_cast<QWidget*>(watched);
    if (receiver->window() != window_) return false;
    if (event == lastKey_ && lastKeyReceiver_ && receiver != lastKeyReceiver_ &&
        receiver->isAncestorOf(lastKeyReceiver_))
        return false;
    lastKey_ = event;
    lastKeyReceiver_ = receiver;

    const auto* key = static_cast<const QKeyEvent*>(event);
    if (key->key() == Qt::Key_Backslash && !key->isAutoRepeat() && !compareHeld_) {
        compareHeld_ = true;
        Q_EMIT CompareHeld(true);
    }
    if (key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) {
        KeyPress(13);
    } else {
        for (const QChar c : key->text()) KeyPress(c.unicode());
    }
    // Not consumed: the focused control still gets the key.
    return false;
}
