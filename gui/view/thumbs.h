#pragma once
// The thumbnail window: the current and the previous picture side by side, each fitted into a box
// that keeps what is drawn into it. A tool window of its owner, as the previous-image window.
#include <QSizeF>
#include <QWidget>

class QImage;
class QLabel;

// The thumbnail size of a picture of size `picture` in a box of outer size `box`, in the box's
// units: the picture's proportions, filling the box in one direction (ties fit the height).
QSizeF ThumbnailSize(QSizeF box, QSizeF picture);

class Thumbs : public QWidget {
    Q_OBJECT

public:
    explicit Thumbs(QWidget* owner = nullptr);

    // Both boxes cleared, then both pictures drawn at the size that fits current into its box.
    void draw(const QImage& current, const QImage& previous);

signals:
    // The window system's close button (or Alt+F4) hid the window.
    void hiddenFromFrame();

private:
    // Fill a box with its background colour.
    void clear(QLabel* box);
    // Draw the whole picture into the box at its top-left corner, `size` pixels, clipped to the box.
    void drawInto(QLabel* box, const QImage& picture, QSizeF size);

    // The two boxes, named "Current" and "Previous".
    QLabel* const current_;
    QLabel* const previous_;
};
