#include "gui/platform/tool_window.h"

#include <QEvent>
#include <QGuiApplication>
#include <QObject>
#include <QTimer>
#include <QWidget>
#include <QWindow>

namespace {

// A close request from the window system arrives as a spontaneous event; one from close() does not.
// The window is hidden instead of closed.
class HideOnFrameClose : public QObject {
public:
    HideOnFrameClose(QWidget* window, std::function<void()> hidden)
        : QObject(window), window_(window), hidden_(std::move(hidden)) {}

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (watched == window_ && event->type() == QEvent::Close && event->spontaneous()) {
            event->ignore();
            window_->hide();
            if (hidden_) hidden_();
            return true;
        }
        return QObject::eventFilter(watched, event);
    }

private:
    QWidget* window_;
    std::function<void()> hidden_;
};

// An X11 window manager links a tool window to its owner when the tool window is mapped, and
// only if the owner is then on screen; changing the owner hint later does not link them with
// openbox. A tool window shown while its owner was hidden (after a run the companions come back
// before the main window) would be a window of its own, neither kept above the owner nor
// minimised with it, so it is shown once more when the owner is back on screen.
class FollowOwner : public QObject {
public:
    FollowOwner(QWidget* tool, QWidget* owner) : QObject(tool), tool_(tool), owner_(owner) {
        // Other platforms (the offscreen one of the tests, for one) need nothing of this.
        if (QGuiApplication::platformName() != QLatin1String("xcb")) return;
        tool->installEventFilter(this);
        owner->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::Show && !event->spontaneous()) {
            if (watched == tool_ && !owner_->isVisible()) {
                orphaned_ = true;
            } else if (watched == owner_ && orphaned_) {
                if (QWindow* window = owner_->windowHandle()) window->installEventFilter(this);
            }
        } else if (event->type() == QEvent::Hide && watched == tool_ && !event->spontaneous()) {
            orphaned_ = false;
        } else if (event->type() == QEvent::Expose && orphaned_ && watched == owner_->windowHandle() &&
                   owner_->windowHandle()->isExposed()) {
            orphaned_ = false;
            watched->removeEventFilter(this);
            // After the expose is handled; the place keeper brings the window back where it was.
            QTimer::singleShot(0, tool_, [tool = tool_, owner = owner_] {
                if (!tool->isVisible() || !owner->isVisible()) return;
                tool->hide();
                tool->show();
            });
        }
        return false;
    }

private:
    QWidget* tool_;
    QWidget* owner_;
    bool orphaned_ = false;  // shown while the owner was hidden, not yet shown again
};

}  // namespace

void RemoveSystemMenu(QWidget* window, std::function<void()> hidden) {
    window->setWindowFlags(Qt::Tool | Qt::CustomizeWindowHint | Qt::WindowTitleHint);
    window->installEventFilter(new HideOnFrameClose(window, std::move(hidden)));
    if (QWidget* owner = window->parentWidget()) owner->installEventFilter(new FollowOwner(window, owner));
    // The main window alone decides when the program ends.
    window->setAttribute(Qt::WA_QuitOnClose, false);
}
