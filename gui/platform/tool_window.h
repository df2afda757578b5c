#pragma once
// Stands in for a window without system menu: no close, minimise or maximise button, no task-bar
// entry, and no closing from its frame (window manager, Alt+F4); the program's own close() still works.
// A window with a parent widget becomes a tool window of the parent's window: transient for it,
// kept above it and minimised with it, also when it is shown again before its owner.
class QWidget;

void RemoveSystemMenu(QWidget* window);
