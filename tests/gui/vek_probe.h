#pragma once
// The tests' and benches' own way into the main window, for what no user does: its working
// files, its pictures and its zoom set directly. The window lets this one seam in as a friend.
#include <QImage>
#include <utility>

#include "gui/files/working_files.h"
#include "gui/vek.h"

struct VekProbe {
    // This instance's working files.
    static WorkingFiles& Files(Vek& vek) { return *vek.files_; }
    // Replaces both pictures without touching the files or redrawing anything.
    static void SetPictures(Vek& vek, QImage current, QImage previous) {
        vek.current_ = std::move(current);
        vek.previous_ = std::move(previous);
    }
    // Sets the view's scale factor; nothing is redrawn.
    static void SetZoom(Vek& vek, double factor) { vek.zoom_ = factor; }
};
