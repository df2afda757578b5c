#pragma once
// The client area of the main and the previous-image window: one picture scaled by a zoom factor
// and moved by two scroll bars (and the wheel), the application icon in the corner where the bars
// meet, and the zoom keys. Every paint draws the owner's picture again; a picture drawn smaller
// than its pixels is drawn from a smoothly reduced copy of the part on screen, kept while they stay.
#include <QImage>
#include <QPointer>
#include <QRectF>
#include <QSizeF>
#include <QWidget>
#include <functional>

#include "gui/smooth_copy.h"

class QLabel;
class QScrollBar;

// A picture is drawn at this share of its pixels at zoom 1: the size its pixels had at the
// screen's resolution in hundredths of a millimetre, read as twips and halved (2540 / 2880).
constexpr double kPictureScale = 127.0 / 144.0;

// Where a picture of `pixels` is drawn, in pixels from the top-left of the client area, at zoom
// `zoom`, with the bars at h of mh and v of mv in a window whose outer size is `outer` pixels.
// The full overflow is spread over the whole bar range.
QRectF PicturePlacement(QSizeF pixels, double zoom, int h, int mh, int v, int mv, QSizeF outer);

class ImageView : public QWidget {
    Q_OBJECT

public:
    // Read afresh at each paint, so the view always shows what its owner holds at that moment.
    using PictureSource = std::function<const QImage&()>;

    // `window` is the top-level whose outer size places the picture and whose character keys the
    // view sees before the focused control; `zoom` is the owner's zoom factor.
    ImageView(QWidget* window, PictureSource picture, double& zoom, QWidget* parent = nullptr);

    QScrollBar* HScroll() const { return hscroll_; }
    QScrollBar* VScroll() const { return vscroll_; }
    QLabel* Image1() const { return image1_; }

    // The window's Load: the zoom factor starts at 1.
    void Load();
    // Erase and paint at once, before returning.
    void Refresh();
    // One character key, by its character code (13 for Enter).
    void KeyPress(int k);

    static constexpr int BarMaximum = 32767;

protected:
    void resizeEvent(QResizeEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void Resize();

    QWidget* window_;
    PictureSource picture_;
    double& zoom_;
    QScrollBar* hscroll_;
    QScrollBar* vscroll_;
    QLabel* image1_;
    SmoothCopy reduced_;
    // Parts of a notch not yet turned into a step, from high-resolution wheels.
    QPoint wheelRest_;
    // A key the receiver leaves unaccepted goes on to its parents; it is handled only once.
    const QEvent* lastKey_ = nullptr;
    QPointer<QWidget> lastKeyReceiver_;
};
