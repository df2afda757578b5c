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

#include "gui/files/orientation.h"
#include "gui/run/run_step.h"

class GoProcess;
class ImageView;
class PreviewRunner;
class Old;
class RunConsole;
class Thumbs;
class VekcliRun;
class WorkingFiles;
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
    // Replaces both pictures without touching the files or redrawing anything.
    void setPictures(QImage current, QImage previous);

    // Scale factor of this window's view; set here, nothing is redrawn.
    double zoom() const { return zoom_; }
    void setZoom(double factor) { zoom_ = factor; }

    ImageView* view() const { return view_; }
    // The previous-image and the thumbnail window, each created hidden on first use.
    Old* old();
    Thumbs* thumbs();
    // The processing dialog, created hidden on first use.
    GoProcess* goProcess();
    // The one file dialog, for Open and Save As alike, so the name chosen last is offered again.
    QFileDialog* fileDialog() const { return dialog_; }
    // This instance's working files.
    WorkingFiles& files() { return *files_; }

    // The Open steps for a chosen file, without the dialog; false (nothing changed) when the file
    // is refused, does not decode or cannot be copied, with the reason in error if given (and
    // on screen). A damaged JPEG opens, with a message saying how.
    bool openFile(const QString& chosen, QString* error = nullptr);

    // Whether the current image is not the one last opened or saved.
    bool isModified() const { return !currentSaved_; }
    // The question asked before Exit or Open would drop it, while on screen.
    QMessageBox* saveQuestion() const { return saveQuestion_; }
    // The question asked before Save As replaces a file, while on screen.
    QMessageBox* replaceQuestion() const { return replaceQuestion_; }
    // How the pictures are turned from the stored grid of the working files.
    Orientation orientation() const { return orientation_; }
    // Whether the main view shows the picture before the step now (backslash held).
    bool isComparing() const { return comparing_; }
    // Whether the main view shows the live preview now, and the runner that computes it.
    bool isPreviewing() const { return previewing_; }
    PreviewRunner* previewRunner() const { return preview_.get(); }

    // The program word of a run, vekcli unless told otherwise.
    void setProgram(const QString& program) { program_ = program; }
    // The command line "Go" would run now, and the one the last run ran.
    QString commandLine();
    QString lastCommandLine() const { return lastCommandLine_; }
    // Whether a run has begun and its last step not yet come.
    bool isRunning() const { return bool(step_); }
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

signals:
    // A run's last step is done: the windows are back and the result (or the message) shows.
    void runFinished();

public slots:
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

private slots:
    // A bar of this view moved: handed on to Old while the views are locked.
    void followHorizontal(int value);
    void followVertical(int value);
    void fileChosen();
    void finishRun(const RunOutcome& outcome);
    // The dialog's method, values or Preview box changed, or the view moved: what the main
    // view shows is asked for, or the view put back.
    void updatePreview();
    void showPreview(const QImage& part, QRect stored);
    // Backslash held: the main view shows the picture before the step (the current one without
    // the preview while previewing), released the picture after it again.
    void compareHeld(bool held);

private:
    enum class FileDialogMode { Open, Save };
    // What a run keeps from its first step to its last.
    struct Step {
        PreparedStep prepared;
        bool thumbsShown = false;
        bool oldShown = false;
    };

    void buildMenus();
    void setUpDialog();
    // Shows the file dialog for Open or Save As; fileChosen follows when a name is chosen.
    void chooseFile(FileDialogMode mode);
    // Save As's copy of the current image to target, replacing it.
    void saveTo(const QString& target);
    // The question before Save As replaces target; No is the default answer.
    void askToReplace(const QString& target);
    // The title: the photo's name, the size of the picture shown and the zoom.
    void showTitle();
    void zoomBoth(double factor);
    // Redraw Vek, then Old: what follows every change of the pictures or of both zooms.
    void redrawViews();
    void reportRunFailure(const QString& reason, const QString& state, const QString& output);
    void reportFileFailure(const QString& text);
    void endPreview();
    // What follows the answer Save, once the image is saved.
    enum class AfterSave { Nothing, Close, Open };
    // Asks whether to save the current image before `then`; returns false when it asked.
    bool askToSave(AfterSave then);
    void saveAnswered(int button);
    void photoNamed(const QString& path);

    QImage current_;
    QImage previous_;
    double zoom_ = 1;
    ImageView* view_;
    QFileDialog* dialog_ = nullptr;
    FileDialogMode dialogMode_ = FileDialogMode::Open;
    QString lastName_;
    // The photo last opened (its canonical path), which Save As warns before replacing, and the
    // name the title shows.
    QString openedPhoto_;
    QString titleName_;
    QString program_ = QStringLiteral("vekcli");
    QString lastCommandLine_;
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
    AfterSave afterSave_ = AfterSave::Nothing;
    // Discard was chosen: the close goes through without asking again.
    bool discarded_ = false;
    QPointer<QMessageBox> saveQuestion_;
    QPointer<QMessageBox> replaceQuestion_;
    // The live preview: the part last asked for (the result's stored grid) with what it was
    // asked with, and whether the main view shows it.
    std::unique_ptr<PreviewRunner> preview_;
    bool previewing_ = false;
    bool comparing_ = false;
    QRect previewAsked_;
    QString previewCommand_;
    QList<int> previewValues_;
    std::function<void()> ending_;
    std::unique_ptr<Step> step_;
    // Declared last, so they go before the pictures the previous-image view reads. Old and Thumbs
    // are child windows too; going first, they leave this window's children when they go.
    std::unique_ptr<Old> old_;
    std::unique_ptr<Thumbs> thumbs_;
    std::unique_ptr<GoProcess> go_;
    std::unique_ptr<WorkingFiles> files_;
    // The run and its console go first of all, ending a vekcli still running.
    std::unique_ptr<RunConsole> console_;
    std::unique_ptr<VekcliRun> runner_;
};
