#pragma once
// Hiding and showing a window in its place: a window the program hides comes back where it was,
// at its size. A window manager places a newly mapped window anew unless the
// program has named its position, so the position is named again on show.
class QWidget;

void KeepPlaceWhileHidden(QWidget* window);
