#pragma once
// The previous-image window: a second image view showing the picture it is given (the main
// window's Previous) with a zoom factor and scroll position of its own. A tool window of its
// owner: kept above it and minimised with it.
#include <QWidget>

#include "gui/image_view.h"

class Old : public QWidget {
    Q_OBJECT

public:
    explicit Old(ImageView::PictureSource previous, QWidget* owner = nullptr);

    double Zoom = 1;  // scale factor of this window's view

    ImageView* view() const { return view_; }
    // Erase and paint the client area at once, before returning.
    void Refresh();

private slots:
    void on_HScroll_valueChanged(int value);
    void on_VScroll_valueChanged(int value);

private:
    ImageView* view_;
};
