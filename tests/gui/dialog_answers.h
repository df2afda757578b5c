#pragma once
// Answers for the main window's file dialog, which is shown rather than executed: a timer
// waits for it to come up and then fills in the name or cancels.
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QFileSystemModel>
#include <QListView>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QTimer>
#include <algorithm>
#include <memory>

#include "gui/vek.h"

// Answers the next file dialog with `path` (empty: Cancel), confirming a replace if asked. The
// flag it returns turns true once the answer was given (the dialog may come up late under load).
inline std::shared_ptr<bool> AnswerDialog(Vek& vek, const QString& path) {
    auto answered = std::make_shared<bool>(false);
    auto* timer = new QTimer(&vek);
    // The dialog selects the name it offers in its list once it has read its folder, which
    // under load may come well after it is shown, and a file selected in the list is saved
    // whatever the field says. So the name is typed once the folder is in the list (or after
    // 5 s), any other selection is cleared as typing would, and the name is accepted once both
    // have stayed so for five ticks in a row.
    auto waited = std::make_shared<int>(0);
    auto steady = std::make_shared<int>(0);
    QObject::connect(timer, &QTimer::timeout, timer, [timer, &vek, path, waited, steady, answered] {
        if (!vek.fileDialog()->isVisible()) return;
        if (path.isEmpty()) {
            timer->deleteLater();
            vek.fileDialog()->reject();
            *answered = true;
            return;
        }
        auto* field = vek.fileDialog()->findChild<QLineEdit*>("fileNameEdit");
        auto* list = vek.fileDialog()->findChild<QListView*>("listView");
        const QModelIndex root = list->rootIndex();
        const bool listed = list->model()->rowCount(root) > 0 ||
                            QDir(vek.fileDialog()->directory()).isEmpty(QDir::AllEntries | QDir::NoDotAndDotDot);
        if (!listed && ++*waited < 500) return;
        const QModelIndexList chosen = list->selectionModel()->selectedRows();
        const bool other = std::any_of(chosen.begin(), chosen.end(), [&](const QModelIndex& i) {
            return i.data(QFileSystemModel::FilePathRole).toString() != path;
        });
        if (field->text() != path || other) {
            if (other) list->selectionModel()->clearSelection();
            field->setText(path);
            *steady = 0;
            return;
        }
        if (++*steady < 5) return;
        timer->deleteLater();
        // The question whether to replace a file comes up inside accept(): answer it from here.
        auto* confirm = new QTimer(&vek);
        // Only the file typed is replaced: a question about any other is a fault, answered No.
        QObject::connect(confirm, &QTimer::timeout, confirm, [confirm, &vek, path] {
            if (auto* box = vek.fileDialog()->findChild<QMessageBox*>(); box && box->isVisible())
                box->button(box->text().contains(QFileInfo(path).fileName()) ? QMessageBox::Yes : QMessageBox::No)
                    ->click();
            if (!vek.fileDialog()->isVisible()) confirm->deleteLater();
        });
        confirm->start(10);
        // What the Open or Save button does with the name typed.
        static_cast<QDialog*>(vek.fileDialog())->accept();
        *answered = true;
    });
    timer->start(10);
    return answered;
}
