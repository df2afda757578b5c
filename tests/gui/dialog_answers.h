#pragma once
// Answers for the main window's file dialog, which is shown rather than executed: a timer
// waits for it to come up and then fills in the name or cancels.
#include <QFileDialog>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QTimer>
#include <memory>

#include "gui/vek.h"

// Answers the next file dialog with `path` (empty: Cancel), confirming a replace if asked.
inline void AnswerDialog(Vek& vek, const QString& path) {
    auto* timer = new QTimer(&vek);
    // Ticks in a row the typed name has stayed in the field: the dialog fills in the name it
    // offers once it has read its folder, which may come after the name was typed.
    auto steady = std::make_shared<int>(0);
    QObject::connect(timer, &QTimer::timeout, timer, [timer, &vek, path, steady] {
        if (!vek.fileDialog()->isVisible()) return;
        if (path.isEmpty()) {
            timer->deleteLater();
            vek.fileDialog()->reject();
            return;
        }
        auto* field = vek.fileDialog()->findChild<QLineEdit*>("fileNameEdit");
        if (field->text() != path) {
            field->setText(path);
            *steady = 0;
            return;
        }
        if (++*steady < 5) return;
        timer->deleteLater();
        // The question whether to replace a file comes up inside accept(): answer it from here.
        auto* confirm = new QTimer(&vek);
        QObject::connect(confirm, &QTimer::timeout, confirm, [confirm, &vek] {
            if (auto* box = vek.fileDialog()->findChild<QMessageBox*>(); box && box->isVisible())
                box->button(QMessageBox::Yes)->click();
            if (!vek.fileDialog()->isVisible()) confirm->deleteLater();
        });
        confirm->start(10);
        // What the Open or Save button does with the name typed.
        static_cast<QDialog*>(vek.fileDialog())->accept();
    });
    timer->start(10);
}
