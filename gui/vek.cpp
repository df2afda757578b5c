#include "gui/vek.h"

#include "gui/app_icon.h"
#include "gui/run/command_line.h"
#include "gui/run/turned_method.h"
#include "gui/dialog/go_process.h"
#include "gui/view/image_view.h"
#include "gui/view/old.h"
#include "gui/files/open_check.h"
#include "gui/files/photo_names.h"
#include "gui/files/picture_file.h"
#include "gui/files/save_flow.h"
#include "gui/preview/preview_control.h"
#include "gui/preview/preview_region.h"
#include "gui/platform/kept_place.h"
#include "gui/platform/run_console.h"
#include "gui/platform/twips.h"
#include "gui/view/thumbs.h"
#include "gui/run/vekcli_progress.h"
#include "gui/run/vekcli_run.h"
#include "gui/view/view_geometry.h"
#include "gui/files/working_files.h"
#include "methods/method_table.h"

#include <QAbstractButton>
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
#include <QStatusBar>
#include <QTimer>
#include <QtConcurrent/QtConcurrentRun>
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
    setWindowTitle(WindowTitle(QString()));
    setWindowIcon(AppIcon());
    KeepPlaceWhileHidden(this);
    view_ = new ImageView(
        this, [this]() -> const QImage& { return comparing_ && !preview_->isPreviewing() ? previous_ : current_; },
        zoom_);
    setCentralWidget(view_);
    connect(view_->HScroll(), &QScrollBar::valueChanged, this, &Vek::followHorizontal);
    connect(view_->VScroll(), &QScrollBar::valueChanged, this, &Vek::followVertical);
    // Whatever moved the view (bars, keys, zoom, size), the preview follows what shows.
    connect(view_, &ImageView::Painted, this, &Vek::updatePreview);
    preview_ = std::make_unique<PreviewControl>(view_);
    connect(preview_.get(), &PreviewControl::previewingChanged, this, [this] {
        if (old_) old_->view()->update();
    });
    connect(preview_.get(), &PreviewControl::messageChanged, this, &Vek::showPreviewMessage);
    connect(view_, &ImageView::Zoomed, this, &Vek::showTitle);
    connect(view_, &ImageView::CompareHeld, this, &Vek::compareHeld);
    buildMenus();
    view_->Load();

    // Client area of 6000 x 5010 twips; centred when first shown.
    const QSize client = TwipsToPixels(QSize(6000, 5010));
    resize(client.width(), client.height() + menuBar()->heightForWidth(client.width()));

    setUpSaving();
}

Vek::~Vek() {
    // An Open's worker may be copying into the working folder still, or Save As's out of it.
    if (opening_) opening_->waitForFinished();
    saving_->endSaving();
}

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
    for (const MethodEntry& method : kMethods) {
        QAction* item = process->addAction(QString::fromLatin1(method.menuItem));
        const QString word = QString::fromLatin1(method.word);
        item->setObjectName(word);
        connect(item, &QAction::triggered, this, [this, word] { goProcess()->showFor(word); });
    }
    AddSeparator(process, "msep");
    AddItem(process, "MUndo", "Undo", this, &Vek::undo, Qt::CTRL | Qt::Key_Z);

    zoomMenu_ = AddMenu(bar, "MZoom", "Zoom");
    QMenu* zoom = zoomMenu_->menu();
    AddItem(zoom, "MHalf", "Zoom to 50%", this, &Vek::zoomToHalf);
    AddItem(zoom, "MOrigional", "Zoom to 100%", this, &Vek::zoomToOriginal);
    AddItem(zoom, "MDouble", "Zoom to 200%", this, &Vek::zoomToDouble);
    QAction* fit = AddItem(zoom, "MFit", "Fit Window", this, &Vek::fitWindow);
    fit->setShortcuts({QKeySequence(Qt::Key_F), QKeySequence(Qt::CTRL | Qt::Key_0)});

    QMenu* window = AddMenu(bar, "MWindow", "Window")->menu();
    thumbnailsItem_ = AddItem(window, "MPreview", "Thumbnails", this, &Vek::toggleThumbnails);
    previousItem_ = AddItem(window, "MPrevious", "Previous", this, &Vek::togglePrevious);
    AddSeparator(window, "sep2");
    // Only its check mark counts: the bars' handlers read it.
    lockedViewsItem_ = window->addAction("Locked Views");
    lockedViewsItem_->setObjectName("MLockedViews");
    for (QAction* item : {thumbnailsItem_, previousItem_, lockedViewsItem_}) item->setCheckable(true);

    updateMenus();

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

void Vek::updateMenus() {
    // Saving, processing and zooming wait for the first opened file.
    const bool photo = !current_.isNull();
    for (QAction* item : {saveItem_, processMenu_, zoomMenu_}) item->setEnabled(photo);
}

QAction* Vek::action(const QString& name) const { return findChild<QAction*>(name); }

// ---- the pictures and the two views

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
    showTitle();
    redrawViews();
}

void Vek::zoomToHalf() { zoomBoth(0.5); }

void Vek::zoomToOriginal() { zoomBoth(1); }

void Vek::zoomToDouble() { zoomBoth(2); }

void Vek::fitWindow() {
    if (current_.isNull()) return;
    // Both views take the zoom, as with the other items; the main view shows the whole photo
    // from its top-left corner.
    zoom_ = view_->FitZoom();
    old()->setZoom(zoom_);
    showTitle();
    view_->HScroll()->setValue(0);
    view_->VScroll()->setValue(0);
    redrawViews();
}

// ---- the companion windows

Old* Vek::old() {
    // While the main view shows the preview, the previous-image window shows the current image.
    if (!old_) {
        old_ = std::make_unique<Old>(
            [this]() -> const QImage& { return preview_->isPreviewing() ? current_ : previous_; }, this);
        // Hidden from its frame, as by the menu item: the check mark follows.
        connect(old_.get(), &Old::hiddenFromFrame, previousItem_, [item = previousItem_] { item->setChecked(false); });
    }
    return old_.get();
}

Thumbs* Vek::thumbs() {
    if (!thumbs_) {
        thumbs_ = std::make_unique<Thumbs>(this);
        connect(thumbs_.get(), &Thumbs::hiddenFromFrame, thumbnailsItem_,
                [item = thumbnailsItem_] { item->setChecked(false); });
    }
    return thumbs_.get();
}

GoProcess* Vek::goProcess() {
    if (!go_) {
        go_ = std::make_unique<GoProcess>();
        go_->photoPath = [this] { return files_->CurPath(); };
        // The picture as shown; the dialog measures it on the stored grid, on a worker.
        go_->photoPicture = [this] { return current_; };
        go_->photoOrientation = [this] { return orientation_; };
        connect(go_.get(), &GoProcess::runRequested, this, &Vek::run);
        connect(go_.get(), &GoProcess::previewChanged, this, &Vek::updatePreview);
    }
    return go_.get();
}

// The checkable items have already turned their check mark over when these run.
void Vek::toggleThumbnails() { thumbs()->setVisible(thumbnailsItem_->isChecked()); }

void Vek::togglePrevious() { old()->setVisible(previousItem_->isChecked()); }

// ---- the working files: Open, Save As, Undo

void Vek::setUpSaving() {
    SaveFlow::Window window;
    window.widget = this;
    window.unsaved = [this] { return !currentSaved_ && !current_.isNull(); };
    window.save = [this](const QString& target) { return saveWork(target); };
    window.saved = [this](const QString& target, const QString& failure) { return saved(target, failure); };
    window.open = [this](const QString& path) { openFile(path); };
    window.report = [this](const QString& text) { reportFileFailure(text); };
    window.close = [this] { close(); };
    saving_ = std::make_unique<SaveFlow>(std::move(window));
}

std::function<QString()> Vek::saveWork(const QString& target) {
    // The working folder is an Open's until it is done, or a run's.
    if (opening_ || step_) return {};
    const WorkingFiles* files = files_.get();
    return [files, target] { return files->SaveCopy(target); };
}

bool Vek::saved(const QString& target, const QString& failure) {
    // A failure leaves the target and the working files as they were: say why.
    if (!failure.isEmpty()) {
        reportFileFailure(failure);
        return false;
    }
    currentSaved_ = true;
    previousSaved_ = false;
    photoNamed(target);
    return true;
}

void Vek::open() { saving_->open(); }

void Vek::saveAs() { saving_->saveAs(); }

void Vek::photoNamed(const QString& path) {
    titleName_ = path;
    showTitle();
    setWindowModified(!currentSaved_);
}

void Vek::showTitle() { setWindowTitle(WindowTitle(titleName_, current_.size(), zoom_)); }

void Vek::openFile(const QString& chosen) {
    // One Open at a time owns the working folder: a file chosen meanwhile comes next.
    if (opening_) {
        nextOpen_ = chosen;
        return;
    }
    startOpen(chosen);
}

void Vek::startOpen(const QString& chosen) {
    openingPath_ = chosen;
    // The photo is copied into the folder while it is checked and decoded, and the copies put
    // in place once it opens, all on the worker: the window thread leaves the working files
    // alone until the Open is done (Undo, runs and Save As wait for it).
    openingStaged_ = files_->ReadyFolder();
    WorkingFiles* const files = openingStaged_ ? files_.get() : nullptr;
    const bool hadPhoto = !current_.isNull();
    opening_ = new QFutureWatcher<OpenWork>(this);
    connect(opening_, &QFutureWatcherBase::finished, this, &Vek::photoLoaded);
    opening_->setFuture(QtConcurrent::run([chosen, files, hadPhoto] {
        // Only a regular file is copied beside the check: a FIFO would keep the copy waiting.
        QFuture<WorkingFiles::StagedOpen> copies;
        const bool copying = files && QFileInfo(chosen).isFile();
        if (copying) copies = QtConcurrent::run([chosen, files] { return files->StageOpen(chosen); });
        OpenWork work;
        work.photo = LoadPhoto(chosen);
        const bool opens = work.photo.verdict != OpenCheck::Verdict::kRefused;
        if (copying) {
            work.staged = copies.result();
        } else if (files && opens) {
            work.staged = files->StageOpen(chosen);
        }
        if (!files) return work;
        if (!opens) {
            files->DropStagedOpen();
            return work;
        }
        work.placed = files->FinishOpen(work.staged);
        // Nothing was changed, as a rule; the pictures follow the files in any case.
        if (!work.placed && hadPhoto) work.previous = DecodePicture(files->PrevPath());
        return work;
    }));
}

void Vek::photoLoaded() {
    QFutureWatcher<OpenWork>* const watcher = std::exchange(opening_, nullptr);
    watcher->deleteLater();
    const QString chosen = openingPath_;
    OpenWork work = watcher->result();
    OpenedPhoto& photo = work.photo;
    // A file chosen meanwhile opens once this one has.
    if (!nextOpen_.isEmpty())
        QTimer::singleShot(0, this, [this, next = std::exchange(nextOpen_, QString())] { openFile(next); });
    const auto fail = [this](const QString& why) {
        reportFileFailure(why);
        Q_EMIT openFinished(false, why);
    };
    // Looked at with vekcli's own decoder first: a file it would refuse changes nothing.
    if (photo.verdict == OpenCheck::Verdict::kRefused) return fail(photo.message);
    if (!openingStaged_ || !work.placed) {
        if (!work.previous.isNull()) previous_ = work.previous;
        return fail(files_->Error());
    }
    saving_->opened(chosen);
    endPreview();
    // The preview works on the pixels vekcli will read: the working file is a copy of these.
    preview_->runner()->setSource(std::move(photo.source), files_->CurPath());
    orientation_ = photo.orientation;
    current_ = photo.shown;
    previous_ = photo.shown;
    currentSaved_ = true;
    previousSaved_ = true;
    photoNamed(chosen);
    updateThumbs();
    redrawViews();
    updateMenus();
    if (!photo.message.isEmpty()) reportFileFailure(photo.message);
    updatePreview();
    Q_EMIT openFinished(true, QString());
}

void Vek::undo() {
    // The working folder is an Open's until it is done, and a Save As's.
    if (opening_ || saving_->saving()) return;
    if (!files_->Undo()) {
        // The pictures stay those of the images, wherever the message says they are now.
        reportFileFailure(files_->Error());
        return;
    }
    // The files were checked by size and hash as they moved: the pictures swap as they are.
    std::swap(current_, previous_);
    std::swap(currentSaved_, previousSaved_);
    orientation_ = FileOrientation(files_->CurPath());
    preview_->runner()->setSourceFile(files_->CurPath());
    showTitle();
    setWindowModified(!currentSaved_);
    // With the dialog open, the preview is asked afresh of the new current image.
    endPreview();
    updateThumbs();
    redrawViews();
    updatePreview();
}

// ---- the runs of vekcli

QString Vek::commandLine() {
    GoProcess* go = goProcess();
    const GridMethod grid = StoredGridMethod(go->command(), go->values(), orientation_);
    return BuildCommandLine(files_->PrevPath(), files_->CurPath(), grid.word, grid.values, program_).text;
}

// The run is three steps: this one prepares the files, hides the windows and starts vekcli;
// the runner's signals feed the console; finishRun takes the result and brings the windows back.
void Vek::run(const QString& command, const QList<int>& values) {
    if (step_ || opening_ || saving_->saving()) return;
    // What the user chose on the picture as shown, as vekcli runs it on the stored grid.
    const GridMethod grid = StoredGridMethod(command, values, orientation_);
    const CommandLine line = BuildCommandLine(files_->PrevPath(), files_->CurPath(), grid.word, grid.values, program_);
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
    // Progress counts the stored grid's rows, which vekcli works on.
    const int rows = OrientedSize(current_.size(), orientation_).height();
    runner_ = std::make_unique<VekcliRun>(line.arguments, options,
                                          VekcliProgress(DotsPerPass(rows), PassCount(grid.word, grid.values)));
    console_ = std::make_unique<RunConsole>();
    const MethodEntry* chosen = MethodNamed(command.toStdString());
    console_->showCommand(
        line.text, TurnedMethodNote(chosen ? QString::fromLatin1(chosen->title) : command, command, orientation_));
    FeedConsole(*runner_, *console_);
    connect(runner_.get(), &VekcliRun::finished, this, &Vek::finishRun);
    console_->show();
    console_->raise();
    console_->activateWindow();
    runner_->start();
}

void Vek::finishRun(const RunOutcome& outcome) {
    // Called by the runner itself: it goes once its signal has returned, or with this window.
    runner_->setParent(this);
    runner_.release()->deleteLater();
    console_->finish();
    console_.reset();
    // The result decodes on a worker; the window thread reads the files' hashes meanwhile and
    // then goes back to its events until resultDecoded.
    step_->finishing = BeginFinish(*files_, step_->prepared, outcome);
    if (!step_->finishing.decode.isValid()) return resultDecoded();
    auto* watcher = new QFutureWatcher<ResultDecode>(this);
    connect(watcher, &QFutureWatcherBase::finished, this, [this, watcher] {
        watcher->deleteLater();
        resultDecoded();
    });
    watcher->setFuture(step_->finishing.decode);
}

void Vek::resultDecoded() {
    const std::unique_ptr<Step> step = std::move(step_);
    const RunResult result = EndFinish(*files_, std::move(step->finishing));
    if (ending_) {
        close();
        ending_();
        Q_EMIT runFinished();
        return;
    }

    // On failure the pictures stay those of the images from before the run.
    if (result.Succeeded()) {
        // The result keeps the orientation tag of its input: shown turned as the tag says.
        orientation_ = result.orientation;
        previous_ = std::move(current_);
        current_ = result.shown;
        previousSaved_ = currentSaved_;
        currentSaved_ = false;
        preview_->runner()->setSourceFile(files_->CurPath());
        showTitle();
        setWindowModified(true);
    }
    updateThumbs();
    if (step->thumbsShown) thumbs()->show();
    if (step->oldShown) old()->show();
    show();
    redrawViews();

    if (!result.Succeeded()) reportRunFailure(result.failure, result.state, result.output);
    Q_EMIT runFinished();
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
    auto* box =
        new QMessageBox(QMessageBox::Warning, QStringLiteral("V E K - JPEG Enhancement"), text, QMessageBox::Ok, this);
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
    // vekcli has ended and its result is decoding: the run's last step ends vek.
    if (step_) return;
    if (!first) return;
    close();
    ending_();
}

void Vek::closeEvent(QCloseEvent* event) {
    // A result not saved is asked about first; a signal's ending does not ask.
    if (!ending_ && !saving_->mayClose()) {
        event->ignore();
        return;
    }
    endPreview();
    if (opening_) {
        // Nothing of it follows; the working files go with the rest.
        opening_->waitForFinished();
        opening_->disconnect(this);
        opening_->deleteLater();
        opening_ = nullptr;
        nextOpen_.clear();
    }
    // A file being saved is written to its end before the working files go.
    saving_->endSaving();
    if (thumbs_) thumbs_->close();
    if (old_) old_->close();
    if (go_) go_->close();
    files_->Cleanup();
    event->accept();
}

// ---- the live preview

void Vek::updatePreview() {
    if (!go_) return endPreview();
    const bool wanted = go_->previewWanted() && !step_ &&
                        IsPreviewMethod(go_->command().isEmpty() ? 0 : go_->command().at(0).toLatin1());
    // The preview computes on the stored grid, as the run does.
    const GridMethod grid = StoredGridMethod(go_->command(), go_->values(), orientation_);
    preview_->update(wanted, grid.word, grid.values, current_, orientation_);
}

void Vek::compareHeld(bool held) {
    comparing_ = held;
    view_->ShowOverlay(!held);
    refresh();
}

void Vek::endPreview() { preview_->end(); }

void Vek::showPreviewMessage(const QString& message) {
    // The status line comes with the first message and stays; no question waits on an answer.
    if (message.isEmpty() && !findChild<QStatusBar*>()) return;
    statusBar()->showMessage(message);
}
