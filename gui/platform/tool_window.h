#pragma once
// Stands in for a window without system menu: no close, minimise or maximise button, no task-bar
// entry, and no closing from its frame (window manager, Alt+F4); the program's own close() still works.
class QWidget;

void RemoveSystemMenu(QWidget* window);
