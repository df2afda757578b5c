#pragma once
// The main window's messages: each shown, not executed (it waits on screen while the program
// goes on, with no event loop of its own), and gone when closed.
#include <QMessageBox>
#include <QString>

// A run that failed: reason, then state (where the images are; empty when the failure came
// before the start), and the last lines of what vekcli printed, the whole of it behind "Show
// Details...". Named "RunMessage".
QMessageBox* ShowRunMessage(QWidget* parent, const QString& reason, const QString& state, const QString& output);

// An Open, Save As or Undo that failed, or a photo that opened damaged. Named "FileMessage".
QMessageBox* ShowFileMessage(QWidget* parent, const QString& text);
