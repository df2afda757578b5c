#pragma once
// The main window: holds the current and the previous picture, shows the current one with its own
// zoom and scroll position, and carries the menu bar that leads to everything else: Open, Save As,
// Undo and the runs of vekcli over the working files, the zoom, and the companion windows.
#include <QImage>
#include <QList>
#include <QMainWindow>
#include <QMessageBox>
#include <QPointer>
#include <functional>
#include <memory>

#include "gui/files/open_flow.h"
#include "gui/files/opened_photo.h"
#include "gui/files/orientation.h"
#include "gui/files/working_files.h"
#include "gui/files/save_flow.h"
#include "gui/preview/preview_control.h"
#include "gui/run/run_flow.h"
#include "gui/run/run_step.h"

class GoProcess;
class ImageView;
class Old;
class Thumbs;
class QAction;
class QFileDialog;

class Vek : public QMainWindow {
    Q_OBJECT

public:
    explicit Vek(QWidget* parent = nullptr);
    ~Vek() override;

    // The working image, shown here and in the left thumbnail, and the image before the last
    // step, shown by Old and in the right thumbnail.
    const QImage& current() const { return current_; }
    const QImage& previous() const { return previous_; }

    // Scale factor of this window's view.
    double zoom() const { return zoom_; }

    ImageView* view() const { return view_; }
    // The previous-image and the thumbnail window, each created hidden on first use.
    Old* old();
    Thumbs* thumbs();
    // The processing dialog, created hidden on first use.
    GoProcess* goProcess();
    // The one file dialog, for Open and Save As alike, so the name chosen last is offered again.
    QFileDialog* fileDialog() const { return saving_->dialog(); }

    // The Open steps for a chosen file, without the dialog: the file is checked and decoded on
    // a worker thread while the window goes on; opened follows. Nothing changes when the file
    // is refused, does not decode or cannot be copied (the reason on screen). A damaged JPEG
    // opens, with a message saying how. A second Open before the first is done follows it.
    void openFile(const QString& chosen);
    // Whether an Open is being checked and decoded now.
    bool isOpening() const { return opening_->isOpening(); }

    // Whether the current image is not the one last opened or saved.
    bool isModified() const { return !currentSaved_; }
    // The question asked before Exit or Open would drop it, while on screen.
    QMessageBox* saveQuestion() const { return saving_->saveQuestion(); }
    // The question asked before Save As replaces a file, while on screen.
    QMessageBox* replaceQuestion() const { return saving_->replaceQuestion(); }
    // How the pictures are turned from the stored grid of the working files.
    Orientation orientation() const { return orientation_; }
    // Whether the main view shows the picture before the step now (backslash held).
    bool isComparing() const { return comparing_; }
    // Whether the main view shows the live preview now, and the runner that computes it.
    bool isPreviewing() const { return preview_->isPreviewing(); }
    PreviewRunner* previewRunner() const { return preview_->runner(); }
    // Why the last preview part could not be made, shown in the status line; empty when it was.
    QString previewMessage() const { return preview_->message(); }

    // The program word of a run, vekcli unless told otherwise.
    void setProgram(const QString& program) { runs_->setProgram(program); }
    // The command line "Go" would run now, and the one the last run ran.
    QString commandLine();
    QString lastCommandLine() const { return runs_->lastCommandLine(); }
    // Whether a run has begun and its last step not yet come.
    bool isRunning() const { return runs_->isRunning(); }
    // The message of the last failed run, and of the last failed Open or Undo, while on screen.
    QMessageBox* runMessage() const { return runMessage_; }
    QMessageBox* fileMessage() const { return fileMessage_; }

    // A signal asked vek to end: a running vekcli is ended, then the same clean-up as Exit
    // runs and then is called.
    void endOnSignal(std::function<void()> then);

    // Erase and paint the client area at once, before returning.
    void refresh();
    // Redraw both thumbnails from the current and the previous picture.
    void updateThumbs();

    // A menu item (or a menu's own action: File, MProcess, MZoom, MWindow) by its object name.
    QAction* action(const QString& name) const;

Q_SIGNALS:
    // A run's last step is done: the windows are back and the result (or the message) shows.
    void runFinished();
    // An Open's last step is done: the photo shows (opened), or error says why not.
    void openFinished(bool opened, const QString& error);

public Q_SLOTS:
    void open();
    void saveAs();
    void undo();
    void exit();
    void zoomToHalf();
    void zoomToOriginal();
    void zoomToDouble();
    void fitWindow();
    void toggleThumbnails();
    void togglePrevious();
    // "Go" of the processing dialog: one run of vekcli on the working files.
    void run(const QString& command, const QList<int>& values);

protected:
    void showEvent(QShowEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

private Q_SLOTS:
    // A bar of this view moved: handed on to Old while the views are locked.
    void followHorizontal(int value);
    void followVertical(int value);
    // The dialog's method, values or Preview box changed, or the view moved: what the main
    // view shows is asked for, or the view put back.
    void updatePreview();
    // Backslash held: the main view shows the picture before the step (the current one without
    // the preview while previewing), released the picture after it again.
    void compareHeld(bool held);
    // The preview's message to the status line (or taken from it when empty).
    void showPreviewMessage(const QString& message);

private:
    // The tests' and benches' seam (tests/gui/vek_probe.h).
    friend struct VekProbe;

    void buildMenus();
    // Which menus and items can be used now: the one place they are enabled and disabled.
    void updateMenus();
    // The file dialog and the questions around saving (files/save_flow.h).
    void setUpSaving();
    // The Open and the run flows (files/open_flow.h, run/run_flow.h).
    void setUpFlows();
    // Save As to target: the copy of the current image (or its PNG) for a worker to write, none
    // while the working files are an Open's or a run's; and its outcome, back on this thread:
    // false when it failed (said).
    std::function<QString()> saveWork(const QString& target);
    bool saved(const QString& target, const QString& failure);
    // The title: the photo's name, the size of the picture shown and the zoom.
    void showTitle();
    void zoomBoth(double factor);
    // Redraw Vek, then Old: what follows every change of the pictures or of both zooms.
    void redrawViews();
    void reportRunFailure(const QString& reason, const QString& state, const QString& output);
    void reportFileFailure(const QString& text);
    void endPreview();
    void photoNamed(const QString& path);
    // The Open flow's ends: the photo opened is shown, or nothing changed and the message says why.
    void showOpened(const QString& chosen, OpenedPhoto& photo);
    void openRefused(const QString& why, const QImage& previous);
    // The run flow's: every window but the console goes, and comes back with the result.
    void hideForRun();
    void takeRunResult(const RunResult& result);

    QImage current_;
    QImage previous_;
    double zoom_ = 1;
    ImageView* view_;
    // The one file dialog and the questions around saving.
    std::unique_ptr<SaveFlow> saving_;
    // The name the title shows.
    QString titleName_;
    QPointer<QMessageBox> runMessage_;
    QPointer<QMessageBox> fileMessage_;
    // The items whose state the handlers read or change.
    QAction* saveItem_ = nullptr;
    QAction* processMenu_ = nullptr;
    QAction* zoomMenu_ = nullptr;
    QAction* thumbnailsItem_ = nullptr;
    QAction* previousItem_ = nullptr;
    QAction* lockedViewsItem_ = nullptr;
    bool centred_ = false;
    Orientation orientation_ = QImageIOHandler::TransformationNone;
    // Which picture is the image last opened or saved.
    bool currentSaved_ = true;
    bool previousSaved_ = true;
    // The live preview in the main view.
    std::unique_ptr<PreviewControl> preview_;
    bool comparing_ = false;
    std::function<void()> ending_;
    // Which companion windows a run hid, to come back with its result.
    bool thumbsBeforeRun_ = false;
    bool oldBeforeRun_ = false;
    // Declared last, so they go before the pictures the previous-image view reads. Old and Thumbs
    // are child windows too; going first, they leave this window's children when they go.
    std::unique_ptr<Old> old_;
    std::unique_ptr<Thumbs> thumbs_;
    std::unique_ptr<GoProcess> go_;
    std::unique_ptr<WorkingFiles> files_;
    // The Open flow goes before the files its worker may still be copying into.
    std::unique_ptr<OpenFlow> opening_;
    // The run and its console go first of all, ending a vekcli still running.
    std::unique_ptr<RunFlow> runs_;
};
