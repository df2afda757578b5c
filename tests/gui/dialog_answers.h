#pragma once
// Answers for the main window's file dialog, which is shown rather than executed: a timer
// waits for it to come up and then fills in the name or cancels.
#include <QFileDialog>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QTimer>

#include "gui/vek.h"

// Answers the next file dialog with `path` (empty: Cancel), confirming a replace if asked.
inline void AnswerDialog(Vek& vek, const QString& path) {
    auto* timer = new QTimer(&vek);
    QObject::connect(timer, &QTimer::timeout, timer, [timer, &vek, path] {
        if (!vek.fileDialog()->isVisible()) return;
        timer->deleteLater();
        if (path.isEmpty()) {
            vek.fileDialog()->reject();
            return;
        }
        // The question whether to replace a file comes up inside accept(): answer it from here.
        auto* confirm = new QTimer(&vek);
        QObject::connect(confirm, &QTimer::timeout, confirm, [confirm, &vek] {
            if (auto* box = vek.fileDialog()->findChild<QMessageBox*>(); box && box->isVisible())
                box->button(QMessageBox::Yes)->click();
            if (!vek.fileDialog()->isVisible()) confirm->deleteLater();
        });
        confirm->start(10);
        // Typed into the name field, then what the Open or Save button does.
        vek.fileDialog()->findChild<QLineEdit*>("fileNameEdit")->setText(path);
        static_cast<QDialog*>(vek.fileDialog())->accept();
    });
    timer->start(10);
}
