#include "gui/image_view.h"

#include "gui/app_icon.h"
#include "gui/platform/twips.h"

#include <QApplication>
#include <QKeyEvent>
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

QRectF PicturePlacement(QSizeF pixels, double zoom, int h, int mh, int v, int mv, QSizeF outer) {
    // Single-precision quotients running from 0 down to -1.
    const float fx = static_cast<float>(-h) / static_cast<float>(mh);
    const float fy = static_cast<float>(-v) / static_cast<float>(mv);
    const double dw = pixels.width() * zoom * kPictureScale;
    const double dh = pixels.height() * zoom * kPictureScale;
    const float x = static_cast<float>((dw - outer.width()) * fx);
    const float y = static_cast<float>((dh - outer.height()) * fy);
    return {x, y, dw, dh};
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
    // A refresh erases the client area to the window's face colour before painting.
    setAutoFillBackground(true);
    setBackgroundRole(QPalette::Window);
    // Key preview: the window sees every character key before the control with the focus.
    qApp->installEventFilter(this);
}

void ImageView::Load() { zoom_ = 1; }

void ImageView::Refresh() { repaint(); }

void ImageView::KeyPress(int k) {
    if (k == '+') zoom_ = zoom_ * 1.2;
    if (k == '-') zoom_ = zoom_ / 1.2;
    if (k == 13) {
        zoom_ = 1;
        // Each change runs the bar's handler at once, as a user's change would.
        hscroll_->setValue(0);
        vscroll_->setValue(0);
    }
    if (zoom_ < 0.001) zoom_ = 0.001;
    if (zoom_ > 50) zoom_ = 50;
    Refresh();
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

void ImageView::paintEvent(QPaintEvent*) {
    const QImage& picture = picture_();
    if (picture.isNull()) return;
    const QRectF target = PicturePlacement(picture.size(), zoom_, hscroll_->value(), hscroll_->maximum(),
                                           vscroll_->value(), vscroll_->maximum(), window_->frameGeometry().size());
    // Drawn on the client area itself, so it stays below the bars and the corner box and is clipped.
    QPainter painter(this);
    const double ratio = devicePixelRatioF();
    const QSize device(std::max(1, int(std::lround(target.width() * ratio))),
                       std::max(1, int(std::lround(target.height() * ratio))));
    // At its own size or larger every pixel shows, as a sharp square when enlarged.
    if (device.width() >= picture.width() && device.height() >= picture.height()) {
        painter.drawImage(target, picture);
        return;
    }
    // Smaller than its pixels: drawn from a smoothly reduced copy of the part on screen, into the
    // same place. Only that part: a large picture drawn near its own size would otherwise cost a
    // copy nearly as large as itself at every change.
    const QRectF visible = target & QRectF(rect());
    if (visible.isEmpty()) return;
    const double sx = picture.width() / target.width(), sy = picture.height() / target.height();
    const QRect source = QRectF((visible.x() - target.x()) * sx, (visible.y() - target.y()) * sy,
                                visible.width() * sx, visible.height() * sy)
                             .toAlignedRect() &
                         picture.rect();
    if (source.isEmpty()) return;
    const QRectF part(target.x() + source.x() / sx, target.y() + source.y() / sy, source.width() / sx,
                      source.height() / sy);
    const QSize size(std::max(1, int(std::lround(part.width() * ratio))),
                     std::max(1, int(std::lround(part.height() * ratio))));
    painter.drawImage(part, reduced_.Reduced(picture, source, size));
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
    if (event->type() == QEvent::KeyRelease) {
        lastKey_ = nullptr;
        return false;
    }
    if (event->type() != QEvent::KeyPress || !watched->isWidgetType()) return false;
    auto* receiver = static_cast<QWidget*>(watched);
    if (receiver->window() != window_) return false;
    if (event == lastKey_ && lastKeyReceiver_ && receiver != lastKeyReceiver_ && receiver->isAncestorOf(lastKeyReceiver_))
        return false;
    lastKey_ = event;
    lastKeyReceiver_ = receiver;

    const auto* key = static_cast<const QKeyEvent*>(event);
    if (key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) {
        KeyPress(13);
    } else {
        for (const QChar c : key->text()) KeyPress(c.unicode());
    }
    // Not consumed: the focused control still gets the key.
    return false;
}
