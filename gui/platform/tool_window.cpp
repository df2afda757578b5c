#include "platform/tool_window.h"

#include <QEvent>
#include <QGuiApplication>
#include <QObject>
#include <QWidget>
#include <QWindow>
#include <xcb/xcb.h>

namespace {

// A close request from the window system arrives as a spontaneous event; one from close() does not.
class RefuseFrameClose : public QObject {
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::Close && event->spontaneous()) {
            event->ignore();
            return true;
        }
        return QObject::eventFilter(watched, event);
    }
};

// Tells an X11 window manager again whose tool window this is. Qt names the owner only when the
// tool window is mapped; one mapped while its owner was hidden (after a run, the companions come
// back before the main window) is then taken for a window of its own, neither kept above the
// owner nor minimised with it.
void AnnounceOwner(QWidget* tool) {
    // Other platforms (the offscreen one offers an X11 interface without a connection) need nothing.
    if (QGuiApplication::platformName() != QLatin1String("xcb")) return;
    auto* x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
    QWidget* owner = tool->parentWidget();
    if (!x11 || !x11->connection() || !owner || !tool->isVisible() || !owner->isVisible()) return;
    const xcb_window_t ownerId = owner->window()->winId();
    xcb_change_property(x11->connection(), XCB_PROP_MODE_REPLACE, tool->winId(), XCB_ATOM_WM_TRANSIENT_FOR,
                        XCB_ATOM_WINDOW, 32, 1, &ownerId);
    xcb_flush(x11->connection());
}

// When the owner is shown again, its tool window is announced once the owner is on screen:
// then the window manager has taken the owner on and can link the two.
class FollowOwner : public QObject {
public:
    FollowOwner(QWidget* tool, QWidget* owner) : QObject(tool), tool_(tool), owner_(owner) {}

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (watched == owner_ && event->type() == QEvent::Show && !event->spontaneous()) {
            if (QWindow* window = owner_->windowHandle()) {
                window->installEventFilter(this);
                pending_ = true;
            }
        } else if (pending_ && event->type() == QEvent::Expose && owner_->windowHandle()->isExposed()) {
            pending_ = false;
            AnnounceOwner(tool_);
        }
        return false;
    }

private:
    QWidget* tool_;
    QWidget* owner_;
    bool pending_ = false;
};

}  // namespace

void RemoveSystemMenu(QWidget* window) {
    window->setWindowFlags(Qt::Tool | Qt::CustomizeWindowHint | Qt::WindowTitleHint);
    window->installEventFilter(new RefuseFrameClose(window));
    if (QWidget* owner = window->parentWidget()) owner->installEventFilter(new FollowOwner(window, owner));
    // The main window alone decides when the program ends.
    window->setAttribute(Qt::WA_QuitOnClose, false);
}
