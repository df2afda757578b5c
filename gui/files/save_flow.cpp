#include "gui/files/save_flow.h"

#include <QAbstractButton>
#include <QFileInfo>
#include <QTimer>
#include <QtConcurrent/QtConcurrentRun>
#include <utility>

#include "gui/files/photo_names.h"

namespace {

const QString kJpegFilter = QStringLiteral("JPEG files (*.jpg *.JPG *.jpeg *.JPEG)");
const QString kPngFilter = QStringLiteral("PNG files (*.png *.PNG)");

}  // namespace

SaveFlow::SaveFlow(Window window, QObject* parent) : QObject(parent), window_(std::move(window)) {
    dialog_ = new QFileDialog(window_.widget, QStringLiteral("Image Files"));
    dialog_->setObjectName(QStringLiteral("Dialog"));
    dialog_->setOption(QFileDialog::DontUseNativeDialog);
    // A name saved without an extension gets ".jpg", or ".png" with the PNG filter chosen.
    dialog_->setDefaultSuffix(QStringLiteral("jpg"));
    connect(dialog_, &QFileDialog::filterSelected, this, [this](const QString& filter) {
        dialog_->setDefaultSuffix(filter == kPngFilter ? QStringLiteral("png") : QStringLiteral("jpg"));
    });
    // Shown, not executed: the choice comes back as a signal, with no event loop of its own. The
    // question before a file is replaced is asked the same way, by chosen.
    dialog_->setWindowModality(Qt::ApplicationModal);
    dialog_->setOption(QFileDialog::DontConfirmOverwrite);
    connect(dialog_, &QFileDialog::accepted, this, &SaveFlow::chosen);
    // A Save As asked for by the question and then cancelled keeps everything as it was.
    connect(dialog_, &QFileDialog::rejected, this, [this] { afterSave_ = AfterSave::Nothing; });
}

void SaveFlow::open() {
    if (writing_) {
        afterWritten_ = [this] { open(); };
        return;
    }
    if (askToSave(AfterSave::Open)) choose(Mode::Open);
}

void SaveFlow::saveAs() {
    if (writing_) {
        afterWritten_ = [this] { saveAs(); };
        return;
    }
    choose(Mode::Save);
}

bool SaveFlow::mayClose() {
    if (discarded_) return true;
    // The file being written is waited for; the close is asked for again once it is done.
    if (writing_) {
        afterWritten_ = [this] { window_.widget->close(); };
        return false;
    }
    return askToSave(AfterSave::Close);
}

void SaveFlow::endSaving() {
    if (!writing_) return;
    writing_->waitForFinished();
    writing_->disconnect(this);
    writing_->deleteLater();
    writing_ = nullptr;
    afterWritten_ = {};
}

void SaveFlow::opened(const QString& path) {
    if (lastName_.isEmpty()) lastName_ = QFileInfo(path).absoluteFilePath();
    openedPhoto_ = QFileInfo(path).canonicalFilePath();
}

void SaveFlow::choose(Mode mode) {
    const bool save = mode == Mode::Save;
    mode_ = mode;
    dialog_->setAcceptMode(save ? QFileDialog::AcceptSave : QFileDialog::AcceptOpen);
    dialog_->setFileMode(save ? QFileDialog::AnyFile : QFileDialog::ExistingFile);
    // vek opens JPEG files, and saves JPEG or PNG.
    dialog_->setNameFilters(save ? QStringList{kJpegFilter, kPngFilter} : QStringList{kJpegFilter});
    dialog_->selectNameFilter(kJpegFilter);
    dialog_->setDefaultSuffix(QStringLiteral("jpg"));
    // The name chosen last, opened or saved, is offered again.
    if (!lastName_.isEmpty()) dialog_->selectFile(lastName_);
    dialog_->show();
    dialog_->raise();
    dialog_->activateWindow();
}

void SaveFlow::chosen() {
    const QStringList names = dialog_->selectedFiles();
    if (names.isEmpty() || names.first().isEmpty()) return;
    if (mode_ == Mode::Open) {
        lastName_ = names.first();
        window_.open(lastName_);
        return;
    }
    const QString target = WithJpegExtension(names.first());
    if (NamesOtherImageFormat(target)) {
        // Not written, and not offered again.
        afterSave_ = AfterSave::Nothing;
        window_.report(OtherFormatRefusal(target));
        return;
    }
    lastName_ = target;
    if (!QFileInfo::exists(lastName_)) {
        saveTo(lastName_);
        return;
    }
    askToReplace(lastName_);
}

void SaveFlow::askToReplace(const QString& target) {
    const bool opened = !openedPhoto_.isEmpty() && QFileInfo(target).canonicalFilePath() == openedPhoto_;
    auto* question = new QMessageBox(QMessageBox::Warning, dialog_->windowTitle(), ReplaceQuestion(target, opened),
                                     QMessageBox::Yes | QMessageBox::No, dialog_);
    question->setObjectName(QStringLiteral("ReplaceQuestion"));
    // Two presses of Enter must not replace a file: the original when it is the photo opened.
    question->setDefaultButton(QMessageBox::No);
    question->setEscapeButton(QMessageBox::No);
    question->setAttribute(Qt::WA_DeleteOnClose);
    question->setWindowModality(Qt::ApplicationModal);
    connect(question, &QMessageBox::buttonClicked, this, [this, question, target](QAbstractButton* button) {
        if (button == question->button(QMessageBox::Yes))
            saveTo(target);
        else
            afterSave_ = AfterSave::Nothing;  // not replaced: nothing that follows a save happens
    });
    replaceQuestion_ = question;
    question->show();
}

void SaveFlow::saveTo(const QString& target) {
    const AfterSave then = std::exchange(afterSave_, AfterSave::Nothing);
    std::function<QString()> work = writing_ ? nullptr : window_.save(target);
    if (!work) return;
    afterWriting_ = then;
    writingTo_ = target;
    writing_ = new QFutureWatcher<QString>(this);
    connect(writing_, &QFutureWatcherBase::finished, this, &SaveFlow::written);
    writing_->setFuture(QtConcurrent::run(std::move(work)));
}

void SaveFlow::written() {
    QFutureWatcher<QString>* const watcher = std::exchange(writing_, nullptr);
    watcher->deleteLater();
    const AfterSave then = std::exchange(afterWriting_, AfterSave::Nothing);
    const std::function<void()> asked = std::exchange(afterWritten_, nullptr);
    // A failure leaves the target and the working files as they were (the window says why);
    // nothing that follows a save happens, but what was asked for meanwhile does.
    const bool saved = window_.saved(writingTo_, watcher->result());
    if (asked) QTimer::singleShot(0, this, asked);
    if (!saved) return;
    if (then == AfterSave::Close) {
        closeWindow();
    } else if (then == AfterSave::Open) {
        // Once this dialog's own accept has run its course.
        QTimer::singleShot(0, this, [this] { choose(Mode::Open); });
    }
}

bool SaveFlow::askToSave(AfterSave then) {
    if (!window_.unsaved()) return true;
    if (saveQuestion_) return false;
    auto* box = new QMessageBox(QMessageBox::Question, QString::fromUtf8(kCaption),
                                then == AfterSave::Open
                                    ? QStringLiteral("Save the enhanced image before opening another photo?")
                                    : QStringLiteral("Save the enhanced image before closing?"),
                                QMessageBox::Save | QMessageBox::Discard | QMessageBox::Cancel, window_.widget);
    box->setObjectName(QStringLiteral("SaveQuestion"));
    box->setDefaultButton(QMessageBox::Save);
    box->setAttribute(Qt::WA_DeleteOnClose);
    // Shown, not executed: the answer comes back as a signal, with no event loop of its own.
    connect(box, &QMessageBox::finished, this, [this, box, then](int) {
        const QMessageBox::StandardButton button = box->standardButton(box->clickedButton());
        afterSave_ = then;
        answered(button == QMessageBox::NoButton ? int(QMessageBox::Cancel) : int(button));
    });
    saveQuestion_ = box;
    box->open();
    return false;
}

void SaveFlow::answered(int button) {
    const AfterSave then = afterSave_;
    if (button == QMessageBox::Save) {
        // Through Save As; a cancelled or failed save leaves everything as it was.
        choose(Mode::Save);
        return;
    }
    afterSave_ = AfterSave::Nothing;
    if (button != QMessageBox::Discard) return;
    if (then == AfterSave::Close) {
        closeWindow();
    } else if (then == AfterSave::Open) {
        choose(Mode::Open);
    }
}

void SaveFlow::closeWindow() {
    discarded_ = true;
    window_.close();
}
