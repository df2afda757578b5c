#pragma once
// The thumbnail window: the current and the previous picture side by side, each fitted into a box
// that keeps what is drawn into it. A tool window of its owner, as the previous-image window.
#include <QSizeF>
#include <QWidget>

class QImage;
class QLabel;

// The thumbnail size, in twips, of a picture of natural size `picture` in a box of outer size
// `box`: the picture's proportions, filling the box in one direction (ties fit the height).
QSizeF ThumbnailSize(QSizeF box, QSizeF picture);

class Thumbs : public QWidget {
    Q_OBJECT

public:
    explicit Thumbs(QWidget* owner = nullptr);

    // The two boxes, named as their objects.
    QLabel* const Current;
    QLabel* const Previous;

    // Fill a box with its background colour.
    void Clear(QLabel* box);
    // Draw the whole picture into the box at its top-left corner, `twips` in size, clipped to the box.
    void Draw(QLabel* box, const QImage& picture, QSizeF twips);
};
