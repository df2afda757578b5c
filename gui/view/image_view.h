#pragma once
// The client area of the main and the previous-image window: one picture scaled by a zoom factor
// and moved by two scroll bars (and the wheel, and the hand dragging the picture), the
// application icon in the corner where the bars meet, and the zoom keys (and Ctrl with the
// wheel). Every paint draws the owner's picture again; a picture drawn smaller than its pixels
// is drawn from a smoothly reduced copy of the part on screen, kept while they stay. A part of
// another picture (the live preview's) may be drawn over it.
#include <QImage>
#include <QPointer>
#include <QRectF>
#include <QSizeF>
#include <QWidget>
#include <functional>

#include "gui/view/smooth_copy.h"

class QLabel;
class QScrollBar;

// Where a picture of `pixels` is drawn, in logical pixels from the top-left of the client area,
// at zoom `zoom`, with the bars at h of mh and v of mv in a window whose outer size is `outer`
// logical pixels, on a screen of `ratio` device pixels per logical pixel. At zoom 1 one picture
// pixel covers one device pixel, at zoom z a square z device pixels wide; the picture's corner
// sits on a device pixel's corner, so at a whole-number zoom every picture pixel covers the same
// number of device pixels. The full overflow is spread over the whole bar range.
QRectF PicturePlacement(QSizeF pixels, double zoom, int h, int mh, int v, int mv, QSizeF outer, double ratio);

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
    // One step of the zoom keys in (or out) that keeps the picture's point under `at` (view
    // pixels) where it is, as far as the bars' range lets it; as for a key, the view is redrawn.
    void ZoomAt(QPointF at, bool in);

    // The zoom at which the whole picture as drawn (PictureScale times the owner's) fits the
    // client area less the bars, on this view's screen.
    double FitZoom() const;

    // Pixels of the picture as drawn for each pixel of the owner's picture: 2 while the view
    // shows what a resolution doubling will give, else 1.
    void SetPictureScale(int scale);
    int PictureScale() const { return scale_; }
    // A part of the picture as drawn (in its pixels, `scale` times the owner's), drawn over the
    // owner's picture until cleared.
    void SetOverlay(const QImage& part, QRect where);
    void ClearOverlay();
    // Whether the overlay is drawn; it is kept either way.
    void ShowOverlay(bool shown);
    bool HasOverlay() const { return !overlay_.isNull(); }
    const QImage& Overlay() const { return overlay_; }
    QRect OverlayWhere() const { return overlayWhere_; }
    // The owner's picture, as this view reads it now.
    const QImage& Picture() const { return picture_(); }
    // Where the picture is drawn now, in pixels of this view, and the area it shows through.
    QRectF Placement() const;
    QRectF Viewport() const;

    static constexpr int BarMaximum = 32767;

signals:
    // The picture was drawn: what shows of it may have changed.
    void Painted();
    // A key or the wheel may have changed the zoom.
    void Zoomed();
    // The backslash key went down (held) or up in this view's window, or the window lost the
    // keyboard while it was down; key repeats do not count.
    void CompareHeld(bool held);

protected:
    void resizeEvent(QResizeEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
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
    int scale_ = 1;
    QImage overlay_;
    QRect overlayWhere_;
    SmoothCopy overlayReduced_;
    bool overlayShown_ = true;
    bool compareHeld_ = false;
    // Where the hand took the picture, while the left button drags it.
    bool dragging_ = false;
    QPointF dragFrom_;
    // Parts of a notch not yet turned into a step, from high-resolution wheels.
    QPoint wheelRest_;
    // A key the receiver leaves unaccepted goes on to its parents; it is handled only once.
    const QEvent* lastKey_ = nullptr;
    QPointer<QWidget> lastKeyReceiver_;
};
