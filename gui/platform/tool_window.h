#pragma once
// A window without a window menu: no close, minimise or maximise button, no task-bar entry. A
// window manager that draws a close button all the same (or Alt+F4) hides the window, as its
// menu item would, and `hidden` is called so the item's check mark can follow; the
// program's own close() still works.
// A window with a parent widget becomes a tool window of the parent's window: transient for it,
// kept above it and minimised with it, also when it is shown again before its owner.
#include <functional>

class QWidget;

void RemoveSystemMenu(QWidget* window, std::function<void()> hidden = {});
