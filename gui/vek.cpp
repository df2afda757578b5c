#include "gui/vek.h"

#include "gui/app_icon.h"
#include "gui/command_line.h"
#include "gui/go_process.h"
#include "gui/image_view.h"
#include "gui/method_table.h"
#include "gui/old.h"
#include "gui/picture_file.h"
#include "gui/platform/kept_place.h"
#include "gui/platform/run_console.h"
#include "gui/platform/twips.h"
#include "gui/thumbs.h"
#include "gui/vekcli_progress.h"
#include "gui/vekcli_run.h"
#include "gui/working_files.h"

#include <QAction>
#include <QCloseEvent>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QScreen>
#include <QScrollBar>
#include <QShortcut>
#include <algorithm>

namespace {

// Qt shows a shortcut beside the caption; the caption itself stays as it is.
template <typename Slot>
QAction* AddItem(QMenu* menu, const char* name, const QString& caption, const Vek* receiver, Slot slot,
                 const QKeySequence& shortcut = {}) {
    QAction* item = menu->addAction(caption, receiver, slot);
    item->setObjectName(name);
    item->setShortcut(shortcut);
    return item;
}

QAction* AddSeparator(QMenu* menu, const char* name) {
    QAction* line = menu->addSeparator();
    line->setObjectName(name);
    return line;
}

QAction* AddMenu(QMenuBar* bar, const char* name, const QString& caption) {
    QAction* title = bar->addMenu(caption)->menuAction();
    title->setObjectName(name);
    return title;
}

}  // namespace

Vek::Vek(QWidget* parent) : QMainWindow(parent), files_(std::make_unique<WorkingFiles>()) {
    setObjectName("Vek");
    setWindowTitle("V E K - JPEG Enhancement");
    setWindowIcon(AppIcon());
    KeepPlaceWhileHidden(this);
    view_ = new ImageView(this, [this]() -> const QImage& { return current_; }, zoom_);
    setCentralWidget(view_);
    connect(view_->HScroll(), &QScrollBar::valueChanged, this, &Vek::followHorizontal);
    connect(view_->VScroll(), &QScrollBar::valueChanged, this, &Vek::followVertical);
    buildMenus();
    view_->Load();

    // Client area of 6000 x 5010 twips; centred when first shown.
    const QSize client = TwipsToPixels(QSize(6000, 5010));
    resize(client.width(), client.height() + menuBar()->heightForWidth(client.width()));

    setUpDialog();
}

Vek::~Vek() = default;

void Vek::showEvent(QShowEvent* event) {
    // By now the window exists, so its frame is known as far as the window system tells it.
    if (!centred_) {
        centred_ = true;
        if (const QScreen* s = screen()) {
            QRect placed = frameGeometry();
            placed.moveCenter(s->availableGeometry().center());
            move(placed.topLeft());
        }
    }
    QMainWindow::showEvent(event);
}

void Vek::buildMenus() {
    QMenuBar* bar = menuBar();

    QMenu* file = AddMenu(bar, "File", "File")->menu();
    AddItem(file, "MOpen", "Open JPEG", this, &Vek::open, Qt::CTRL | Qt::Key_O);
    saveItem_ = AddItem(file, "MSave", "Save As...", this, &Vek::saveAs, Qt::CTRL | Qt::Key_S);
    AddItem(file, "MExit", "Exit", this, &Vek::exit, Qt::CTRL | Qt::Key_Q);

    processMenu_ = AddMenu(bar, "MProcess", "Process");
    QMenu* process = processMenu_->menu();
    // Each method item configures the dialog for its method and shows it.
    for (const MethodSpec& spec : MethodTable()) {
        QAction* item = process->addAction(spec.itemCaption);
        item->setObjectName(spec.word);
        const QString word = spec.word;
        connect(item, &QAction::triggered, this, [this, word] { goProcess()->showFor(word); });
    }
    AddSeparator(process, "msep");
    AddItem(process, "MUndo", "Undo", this, &Vek::undo, Qt::CTRL | Qt::Key_Z);

    zoomMenu_ = AddMenu(bar, "MZoom", "Zoom");
    QMenu* zoom = zoomMenu_->menu();
    AddItem(zoom, "MHalf", "Zoom to 50%", this, &Vek::zoomToHalf);
    AddItem(zoom, "MOrigional", "Zoom to 100%", this, &Vek::zoomToOriginal);
    AddItem(zoom, "MDouble", "Zoom to 200%", this, &Vek::zoomToDouble);

    QMenu* window = AddMenu(bar, "MWindow", "Window")->menu();
    thumbnailsItem_ = AddItem(window, "MPreview", "Thumbnails", this, &Vek::toggleThumbnails);
    previousItem_ = AddItem(window, "MPrevious", "Previous", this, &Vek::togglePrevious);
    AddSeparator(window, "sep2");
    // Only its check mark counts: the bars' handlers read it.
    lockedViewsItem_ = window->addAction("Locked Views");
    lockedViewsItem_->setObjectName("MLockedViews");
    for (QAction* item : {thumbnailsItem_, previousItem_, lockedViewsItem_}) item->setCheckable(true);

    // Saving, processing and zooming wait for the first opened file.
    saveItem_->setEnabled(false);
    processMenu_->setEnabled(false);
    zoomMenu_->setEnabled(false);

    // The keys that open menus, without marks in the captions: F10 the first menu, Alt and a
    // menu's first letter that menu. A disabled menu does not open.
    const QList<QAction*> titles = bar->actions();
    auto* f10 = new QShortcut(Qt::Key_F10, this);
    connect(f10, &QShortcut::activated, bar, [bar, first = titles.first()] { bar->setActiveAction(first); });
    for (QAction* title : titles) {
        const auto letter = Qt::Key(Qt::Key_A + (title->text().at(0).toUpper().unicode() - 'A'));
        auto* alt = new QShortcut(Qt::ALT | letter, this);
        connect(alt, &QShortcut::activated, bar, [bar, title] { bar->setActiveAction(title); });
    }
}

QAction* Vek::action(const QString& name) const { return findChild<QAction*>(name); }

// ---- the pictures and the two views

void Vek::setPictures(QImage current, QImage previous) {
    current_ = std::move(current);
    previous_ = std::move(previous);
}

void Vek::refresh() { view_->Refresh(); }

void Vek::redrawViews() {
    refresh();
    old()->refresh();
}

void Vek::updateThumbs() {
    // Callers load both pictures first; without a current picture there is nothing to fit.
    if (current_.isNull()) return;
    thumbs()->draw(current_, previous_);
}

void Vek::followHorizontal(int value) {
    if (lockedViewsItem_->isChecked()) {
        old()->view()->HScroll()->setValue(value);
        old()->refresh();
    }
    refresh();
}

void Vek::followVertical(int value) {
    if (lockedViewsItem_->isChecked()) {
        old()->view()->VScroll()->setValue(value);
        old()->refresh();
    }
    refresh();
}

void Vek::zoomBoth(double factor) {
    zoom_ = factor;
    old()->setZoom(factor);
    redrawViews();
}

void Vek::zoomToHalf() { zoomBoth(0.5); }

void Vek::zoomToOriginal() { zoomBoth(1); }

void Vek::zoomToDouble() { zoomBoth(2); }

// ---- the companion windows

Old* Vek::old() {
    if (!old_) old_ = std::make_unique<Old>([this]() -> const QImage& { return previous_; }, this);
    return old_.get();
}

Thumbs* Vek::thumbs() {
    if (!thumbs_) thumbs_ = std::make_unique<Thumbs>(this);
    return thumbs_.get();
}

GoProcess* Vek::goProcess() {
    if (!go_) {
        go_ = std::make_unique<GoProcess>();
        connect(go_.get(), &GoProcess::runRequested, this, &Vek::run);
    }
    return go_.get();
}

// The checkable items have already turned their check mark over when these run.
void Vek::toggleThumbnails() { thumbs()->setVisible(thumbnailsItem_->isChecked()); }

void Vek::togglePrevious() { old()->setVisible(previousItem_->isChecked()); }

// ---- the working files: Open, Save As, Undo

void Vek::setUpDialog() {
    dialog_ = new QFileDialog(this, QStringLiteral("Image Files"));
    dialog_->setObjectName(QStringLiteral("Dialog"));
    dialog_->setOption(QFileDialog::DontUseNativeDialog);
    dialog_->setNameFilter(QStringLiteral("JPEG files (*.jpg *.JPG *.jpeg *.JPEG)"));
    // Shown, not executed: the choice comes back as a signal, with no event loop of its own.
    dialog_->setWindowModality(Qt::ApplicationModal);
    connect(dialog_, &QFileDialog::accepted, this, &Vek::fileChosen);
}

void Vek::chooseFile(FileDialogMode mode) {
    const bool save = mode == FileDialogMode::Save;
    dialogMode_ = mode;
    dialog_->setAcceptMode(save ? QFileDialog::AcceptSave : QFileDialog::AcceptOpen);
    dialog_->setFileMode(save ? QFileDialog::AnyFile : QFileDialog::ExistingFile);
    // The name chosen last, opened or saved, is offered again.
    if (!lastName_.isEmpty()) dialog_->selectFile(lastName_);
    dialog_->show();
    dialog_->raise();
    dialog_->activateWindow();
}

void Vek::fileChosen() {
    const QStringList chosen = dialog_->selectedFiles();
    if (chosen.isEmpty() || chosen.first().isEmpty()) return;
    lastName_ = chosen.first();
    if (dialogMode_ == FileDialogMode::Open) {
        openFile(lastName_);
    } else {
        files_->SaveAs(lastName_);
    }
}

void Vek::open() { chooseFile(FileDialogMode::Open); }

void Vek::saveAs() { chooseFile(FileDialogMode::Save); }

bool Vek::openFile(const QString& chosen, QString* error) {
    // Decoded before anything is copied, so a file that does not decode changes nothing.
    const QImage picture = DecodePicture(chosen, error);
    if (picture.isNull()) return false;
    if (!files_->Open(chosen)) {
        // Nothing was changed, as a rule; the pictures follow the files in any case.
        if (!current_.isNull()) {
            const QImage previous = DecodePicture(files_->PrevPath());
            if (!previous.isNull()) previous_ = previous;
        }
        if (error) *error = files_->Error();
        reportFileFailure(files_->Error());
        return false;
    }
    if (lastName_.isEmpty()) lastName_ = QFileInfo(chosen).absoluteFilePath();
    current_ = picture;
    previous_ = picture;
    updateThumbs();
    redrawViews();
    saveItem_->setEnabled(true);
    processMenu_->setEnabled(true);
    zoomMenu_->setEnabled(true);
    return true;
}

void Vek::undo() {
    if (!files_->Undo()) {
        // The pictures stay those of the images, wherever the message says they are now.
        reportFileFailure(files_->Error());
        return;
    }
    QImage current = DecodePicture(files_->CurPath());
    QImage previous = DecodePicture(files_->PrevPath());
    if (current.isNull() || previous.isNull()) {
        // Pictures and files stay paired: swap the files back.
        files_->Undo();
        return;
    }
    current_ = current;
    previous_ = previous;
    updateThumbs();
    redrawViews();
}

// ---- the runs of vekcli

QString Vek::commandLine() {
    GoProcess* go = goProcess();
    return BuildCommandLine(files_->PrevPath(), files_->CurPath(), go->command(), go->values(), program_).text;
}

// The run is three steps: this one prepares the files, hides the windows and starts vekcli;
// the runner's signals feed the console; finishRun takes the result and brings the windows back.
void Vek::run(const QString& command, const QList<int>& values) {
    if (step_) return;
    const CommandLine line = BuildCommandLine(files_->PrevPath(), files_->CurPath(), command, values, program_);
    lastCommandLine_ = line.text;
    auto step = std::make_unique<Step>();
    step->prepared = PrepareStep(*files_, line);
    if (!step->prepared.prepared) {
        reportRunFailure(step->prepared.failure, {}, {});
        return;
    }
    // Only the console window is on screen while vekcli runs.
    step->thumbsShown = thumbs()->isVisible();
    step->oldShown = old()->isVisible();
    thumbs()->hide();
    old()->hide();
    goProcess()->hide();
    hide();
    step_ = std::move(step);

    RunOptions options;
    options.directory = QDir::currentPath();
    options.priority = ChildPriority::Idle;
    runner_ = std::make_unique<VekcliRun>(
        line.arguments, options, VekcliProgress(DotsPerPass(current_.height()), PassCount(command, values)));
    console_ = std::make_unique<RunConsole>();
    FeedConsole(*runner_, *console_);
    connect(runner_.get(), &VekcliRun::finished, this, &Vek::finishRun);
    console_->show();
    console_->raise();
    console_->activateWindow();
    runner_->start();
}

void Vek::finishRun(const RunOutcome& outcome) {
    // Called by the runner itself: it goes once its signal has returned.
    runner_.release()->deleteLater();
    console_->finish();
    console_.reset();
    const std::unique_ptr<Step> step = std::move(step_);
    const RunResult result = FinishStep(*files_, step->prepared, outcome);
    if (ending_) {
        close();
        ending_();
        emit runFinished();
        return;
    }

    // On failure the pictures stay those of the images from before the run.
    if (result.Succeeded()) {
        current_ = result.current;
        previous_ = result.previous;
    }
    updateThumbs();
    if (step->thumbsShown) thumbs()->show();
    if (step->oldShown) old()->show();
    show();
    redrawViews();

    if (!result.Succeeded()) reportRunFailure(result.failure, result.state, result.output);
    emit runFinished();
}

void Vek::reportRunFailure(const QString& reason, const QString& state, const QString& output) {
    // Not blocking: the message waits on screen while the program goes on. state tells where
    // the images are; a failure before the start tells it in reason.
    auto* box = new QMessageBox(QMessageBox::Warning, QStringLiteral("V E K - Processing"),
                                state.isEmpty() ? reason : reason + QLatin1Char('\n') + state, QMessageBox::Ok, this);
    box->setObjectName(QStringLiteral("RunMessage"));
    box->setAttribute(Qt::WA_DeleteOnClose);
    if (!output.trimmed().isEmpty()) {
        // The last lines hold vekcli's reason; the whole output is behind "Show Details...".
        const QStringList lines = output.trimmed().split(QLatin1Char('\n'));
        box->setInformativeText(QStringLiteral("vekcli printed:\n") +
                                lines.mid(std::max<qsizetype>(0, lines.size() - 8)).join(QLatin1Char('\n')));
        box->setDetailedText(output);
    }
    runMessage_ = box;
    box->open();
}

void Vek::reportFileFailure(const QString& text) {
    auto* box = new QMessageBox(QMessageBox::Warning, QStringLiteral("V E K - JPEG Enhancement"), text,
                                QMessageBox::Ok, this);
    box->setObjectName(QStringLiteral("FileMessage"));
    box->setAttribute(Qt::WA_DeleteOnClose);
    fileMessage_ = box;
    box->open();
}

// ---- the end

void Vek::exit() { close(); }

void Vek::endOnSignal(std::function<void()> then) {
    const bool first = !ending_;
    ending_ = then ? std::move(then) : [] {};
    // During a run the run ends vekcli's whole group, puts the images back and then closes.
    if (runner_) {
        runner_->cancel();
        return;
    }
    if (!first) return;
    close();
    ending_();
}

void Vek::closeEvent(QCloseEvent* event) {
    if (thumbs_) thumbs_->close();
    if (old_) old_->close();
    if (go_) go_->close();
    files_->Cleanup();
    event->accept();
}
