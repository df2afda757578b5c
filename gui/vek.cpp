#include "gui/vek.h"

#include "gui/app_icon.h"
#include "gui/menu_items.h"
#include "gui/window_messages.h"
#include "gui/run/turned_method.h"
#include "gui/dialog/go_process.h"
#include "gui/view/image_view.h"
#include "gui/view/old.h"
#include "gui/files/photo_names.h"
#include "gui/preview/preview_region.h"
#include "gui/platform/kept_place.h"
#include "gui/platform/twips.h"
#include "gui/view/thumbs.h"
#include "gui/view/view_geometry.h"
#include "methods/method_table.h"

#include <QAction>
#include <QCloseEvent>
#include <QScreen>
#include <QScrollBar>
#include <QStatusBar>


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
    setUpFlows();
}

Vek::~Vek() {
    // Save As's worker may be copying out of the working folder still.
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

    // The keys that open menus, without marks in the captions.
    AddMenuKeys(bar, this);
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

void Vek::setUpFlows() {
    OpenFlow::Window opening;
    opening.hasPhoto = [this] { return !current_.isNull(); };
    opening.opened = [this](const QString& chosen, OpenedPhoto& photo) { showOpened(chosen, photo); };
    opening.refused = [this](const QString& why, const QImage& previous) { openRefused(why, previous); };
    opening_ = std::make_unique<OpenFlow>(*files_, std::move(opening));
    RunFlow::Window running;
    running.hide = [this] { hideForRun(); };
    running.done = [this](const RunResult& result) { takeRunResult(result); };
    running.notPrepared = [this](const QString& why) { reportRunFailure(why, {}, {}); };
    runs_ = std::make_unique<RunFlow>(*files_, std::move(running));
}

std::function<QString()> Vek::saveWork(const QString& target) {
    // The working folder is an Open's until it is done, or a run's.
    if (isOpening() || isRunning()) return {};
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

void Vek::openFile(const QString& chosen) { opening_->open(chosen); }

void Vek::openRefused(const QString& why, const QImage& previous) {
    if (!previous.isNull()) previous_ = previous;
    reportFileFailure(why);
    Q_EMIT openFinished(false, why);
}

void Vek::showOpened(const QString& chosen, OpenedPhoto& photo) {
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
    if (isOpening() || saving_->saving()) return;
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
    return runs_->commandLine(go->command(), go->values(), orientation_).text;
}

void Vek::run(const QString& command, const QList<int>& values) {
    // The working folder is an Open's until it is done, and a Save As's.
    if (isOpening() || saving_->saving()) return;
    runs_->run(command, values, orientation_, current_.size());
}

void Vek::hideForRun() {
    thumbsBeforeRun_ = thumbs()->isVisible();
    oldBeforeRun_ = old()->isVisible();
    thumbs()->hide();
    old()->hide();
    goProcess()->hide();
    hide();
}

void Vek::takeRunResult(const RunResult& result) {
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
    if (thumbsBeforeRun_) thumbs()->show();
    if (oldBeforeRun_) old()->show();
    show();
    redrawViews();

    if (!result.Succeeded()) reportRunFailure(result.failure, result.state, result.output);
    Q_EMIT runFinished();
}

void Vek::reportRunFailure(const QString& reason, const QString& state, const QString& output) {
    runMessage_ = ShowRunMessage(this, reason, state, output);
}

void Vek::reportFileFailure(const QString& text) { fileMessage_ = ShowFileMessage(this, text); }

// ---- the end

void Vek::exit() { close(); }

void Vek::endOnSignal(std::function<void()> then) {
    const bool first = !ending_;
    ending_ = then ? std::move(then) : [] {};
    // During a run the run ends vekcli's whole group, puts the images back and then closes.
    if (runs_->cancel()) return;
    // vekcli has ended and its result is decoding: the run's last step ends vek.
    if (runs_->isRunning()) return;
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
    // Nothing of an Open in flight follows; the working files go with the rest.
    opening_->abandon();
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
    const bool wanted = go_->previewWanted() && !isRunning() &&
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
