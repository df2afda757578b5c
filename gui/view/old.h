#pragma once
// The previous-image window: a second image view showing the picture it is given (the main
// window's Previous) with a zoom factor and scroll position of its own. A tool window of its
// owner: kept above it and minimised with it.
#include <QWidget>

#include "gui/view/image_view.h"

class Old : public QWidget {
    Q_OBJECT

public:
    explicit Old(ImageView::PictureSource previous, QWidget* owner = nullptr);

    // Scale factor of this window's view; set here, nothing is redrawn.
    double zoom() const { return zoom_; }
    void setZoom(double factor) { zoom_ = factor; }

    ImageView* view() const { return view_; }

public slots:
    // Erase and paint the client area at once, before returning.
    void refresh();

signals:
    // The window system's close button (or Alt+F4) hid the window.
    void hiddenFromFrame();

private:
    double zoom_ = 1;
    ImageView* view_;
};
