#pragma once
// The one file dialog of the main window and the questions around saving: Open and Save As
// choose a name in it (the name chosen last offered again); before an unsaved result would be
// lost (Exit, Open) the user is asked whether to save it; before Save As replaces a file, whether
// to replace it; and once a save asked for by that question is done, what was asked for goes
// on (the window closes, or Open's dialog comes). Every dialog and question is shown, not
// executed: the answers come back as signals, with no event loop of their own. The file itself
// is written (copied, or a PNG made, and flushed to disk) on a worker thread while the window
// goes on painting; its outcome comes back through a future's watcher.
#include <QFileDialog>
#include <QFutureWatcher>
#include <QMessageBox>
#include <QObject>
#include <QPointer>
#include <QString>
#include <functional>

class SaveFlow : public QObject {
    Q_OBJECT

public:
    // What the flow asks of the window it serves.
    struct Window {
        QWidget* widget = nullptr;      // the dialogs' parent
        std::function<bool()> unsaved;  // whether a result would be lost
        // Save As to this name: the work for a worker thread, which writes the file and gives why
        // it failed (empty when saved), or none when the window cannot save now.
        std::function<std::function<QString()>(const QString&)> save;
        // Back on the window's thread once that work is done, with why it failed: false when
        // it did (the window says why).
        std::function<bool(const QString& target, const QString& failure)> saved;
        std::function<void(const QString&)> open;    // Open this file
        std::function<void(const QString&)> report;  // a message about a name that cannot be saved
        std::function<void()> close;                 // the window closes, without asking again
    };
    explicit SaveFlow(Window window, QObject* parent = nullptr);

    // Open: asks first when a result would be lost, then shows the dialog.
    void open();
    // Save As: the dialog for a name to save to.
    void saveAs();
    // Whether a file is being written; the working files are its until it is done.
    bool saving() const { return writing_ != nullptr; }
    // When the window ends anyway: waits for the file being written, and drops what would follow.
    void endSaving();
    // Before the window closes: true when it may, false when the question was asked (or is on
    // screen); an answer of Save or Discard closes it later.
    bool mayClose();

    // The photo last opened (a name), which Save As warns before replacing, and the name
    // offered the first time the dialog comes.
    void opened(const QString& path);

    QFileDialog* dialog() const { return dialog_; }
    // The question before a result is lost, and the one before a file is replaced, while on screen.
    QMessageBox* saveQuestion() const { return saveQuestion_; }
    QMessageBox* replaceQuestion() const { return replaceQuestion_; }

private:
    enum class Mode { Open, Save };
    // What follows the answer Save, once the image is saved.
    enum class AfterSave { Nothing, Close, Open };

    // Shows the dialog for Open or Save As; chosen follows when a name is chosen.
    void choose(Mode mode);
    void chosen();
    void askToReplace(const QString& target);
    void saveTo(const QString& target);
    // The worker's outcome, on the window's thread.
    void written();
    // Asks whether to save before `then`; false when it asked.
    bool askToSave(AfterSave then);
    void answered(int button);
    void closeWindow();

    Window window_;
    QFileDialog* dialog_;
    Mode mode_ = Mode::Open;
    QString lastName_;
    QString openedPhoto_;  // canonical path
    AfterSave afterSave_ = AfterSave::Nothing;
    // Discard (or a save for Exit) was chosen: the close goes through without asking again.
    bool discarded_ = false;
    QFutureWatcher<QString>* writing_ = nullptr;
    QString writingTo_;
    AfterSave afterWriting_ = AfterSave::Nothing;
    // Asked for while a file was being written: Open, Save As or closing the window, once it is.
    std::function<void()> afterWritten_;
    QPointer<QMessageBox> saveQuestion_;
    QPointer<QMessageBox> replaceQuestion_;
};
