#include "platform/tool_window.h"

#include <QEvent>
#include <QObject>
#include <QWidget>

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

}  // namespace

void RemoveSystemMenu(QWidget* window) {
    window->setWindowFlags(Qt::Tool | Qt::CustomizeWindowHint | Qt::WindowTitleHint);
    window->installEventFilter(new RefuseFrameClose(window));
    // The main window alone decides when the program ends.
    window->setAttribute(Qt::WA_QuitOnClose, false);
}
