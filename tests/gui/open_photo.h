#pragma once
// Open through the main window's own steps, without the dialog, waiting for their end (the
// check and decode run on a worker while the test's event loop goes on).
#include <QSignalSpy>
#include <QString>

#include "gui/vek.h"

// Whether the photo opened; why not in why, if given.
inline bool OpenAndWait(Vek& vek, const QString& path, QString* why = nullptr) {
    QSignalSpy done(&vek, &Vek::openFinished);
    vek.openFile(path);
    if (!done.wait(60000)) return false;
    if (why) *why = done.first().at(1).toString();
    return done.first().at(0).toBool();
}
