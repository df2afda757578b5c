#include "gui/platform/kept_place.h"

#include <QEvent>
#include <QObject>
#include <QRect>
#include <QWidget>
#include <QWindow>
#include <optional>

namespace {

class PlaceKeeper : public QObject {
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        // Spontaneous hides and shows (minimising, restoring) are the window system's own business.
        if (event->spontaneous()) return false;
        auto* window = static_cast<QWidget*>(watched);
        if (event->type() == QEvent::Hide) {
            place_ = window->geometry();
        } else if (event->type() == QEvent::Show && place_) {
            // Sent before the window is mapped. The widget gets its place back, and the position is
            // named on the window itself as the program's choice, which the window manager then
            // keeps; QWidget alone would name nothing where Qt already holds that position.
            window->setGeometry(*place_);
            if (QWindow* handle = window->windowHandle()) handle->setPosition(place_->topLeft());
        }
        return false;
    }

private:
    std::optional<QRect> place_;  // client area, as Qt reports it
};

}  // namespace

void KeepPlaceWhileHidden(QWidget* window) { window->installEventFilter(new PlaceKeeper(window)); }
