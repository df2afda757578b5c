#pragma once
// Helpers for the window tests: pictures whose pixels tell where they came from, a reading of what
// an image view has painted, and a log of paint events.
#include "gui/view/image_view.h"

#include <QEvent>
#include <QHash>
#include <QImage>
#include <QLabel>
#include <QPalette>
#include <QObject>
#include <QScrollBar>
#include <QStringList>
#include <QTest>
#include <QWidget>
#include <optional>

// Pixel (x, y) holds red x mod 256, green y mod 256 and, in blue 128..191, the high bits of both,
// so every painted pixel names the source pixel it shows (drawing scales without smoothing).
inline QImage CodedPicture(int w, int h) {
    QImage picture(w, h, QImage::Format_RGB32);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) picture.setPixel(x, y, qRgb(x & 255, y & 255, 128 + (x >> 8) * 8 + (y >> 8)));
    return picture;
}

inline std::optional<QPoint> SourceOf(QRgb pixel) {
    const int b = qBlue(pixel);
    if (b < 128 || b > 191) return std::nullopt;
    return QPoint(qRed(pixel) + 256 * ((b - 128) >> 3), qGreen(pixel) + 256 * ((b - 128) & 7));
}

// What the view shows in the part of its client area that the bars and the corner box leave free.
struct Painted {
    QImage image;
    QRect free;
    QRgb background;

    explicit Painted(ImageView* view)
        : image(view->grab().toImage()),
          free(0, 0, view->VScroll()->x(), view->HScroll()->y()),
          background(view->palette().color(QPalette::Window).rgb()) {}

    std::optional<QPoint> At(int x, int y) const { return SourceOf(image.pixel(x, y)); }

    // First and last column of row y that show the picture, or -1 when the row shows none.
    int Left(int y) const {
        for (int x = 0; x < free.width(); ++x)
            if (At(x, y)) return x;
        return -1;
    }
    int Right(int y) const {
        for (int x = free.width() - 1; x >= 0; --x)
            if (At(x, y)) return x;
        return -1;
    }
    int Top(int x) const {
        for (int y = 0; y < free.height(); ++y)
            if (At(x, y)) return y;
        return -1;
    }
    bool Blank() const {
        for (int y = 0; y < free.height(); ++y)
            for (int x = 0; x < free.width(); ++x)
                if (image.pixel(x, y) != background) return false;
        return true;
    }
};

// Records, in order, which of the watched widgets received a paint event.
class PaintLog : public QObject {
public:
    void Watch(QWidget* widget, const QString& name) {
        names_.insert(widget, name);
        widget->installEventFilter(this);
    }
    // Lets pending window-system updates land first, so only what a test does is recorded.
    void Clear() {
        QCoreApplication::processEvents();
        events.clear();
    }
    int Count(const QString& name) const { return events.count(name); }

    QStringList events;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::Paint && names_.contains(watched)) events << names_.value(watched);
        return false;
    }

private:
    QHash<QObject*, QString> names_;
};
