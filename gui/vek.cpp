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
#include "gui/preview/preview_region.h"
#include "gui/preview/preview_runner.h"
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
#include <QTimer>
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

namespace {

// The dialog's values as vekcli's slots take them from its command line: the low 8 bits of
// each, the rest omitted.
Slots SlotsOf(const QList<int>& values) {
    Slots given = OmittedSlots();
    for (int i = 0; i < values.size() && i < int(given.size()); ++i) given[std::size_t(i)] = std::uint8_t(values[i] & 0xFF);
    return given;
}

}  // namespace

Vek::Vek(QWidget* parent)
    : QMainWindow(parent), preview_(std::make_unique<PreviewRunner>()), files_(std::make_unique<WorkingFiles>()) {
    setObjectName("Vek");
    setWindowTitle(WindowTitle(QString()));
    setWindowIcon(AppIcon());
    KeepPlaceWhileHidden(this);
    view_ = new ImageView(this, [this]() -> const QImage& { return comparing_ && !previewing_ ? previous_ : current_; },
                          zoom_);
    setCentralWidget(view_);
    connect(view_->HScroll(), &QScrollBar::valueChanged, this, &Vek::followHorizontal);
    connect(view_->VScroll(), &QScrollBar::valueChanged, this, &Vek::followVertical);
    // Whatever moved the view (bars, keys, zoom, size), the preview follows what shows.
    connect(view_, &ImageView::Painted, this, &Vek::updatePreview);
    connect(view_, &ImageView::Zoomed, this, &Vek::showTitle);
    connect(view_, &ImageView::CompareHeld, this, &Vek::compareHeld);
    connect(preview_.get(), &PreviewRunner::ready, this, &Vek::showPreview);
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
        old_ = std::make_unique<Old>([this]() -> const QImage& { return previewing_ ? current_ : previous_; }, this);
        // Hidden from its frame, as by the menu item: the check mark follows.
        connect(old_.get(), &Old::hiddenFromFrame, previousItem_, [item = previousItem_] { item->setChecked(false); });
    }
    return old_.get();
}

Thumbs* Vek::thumbs() {
    if (!thumbs_) {
        thumbs_ = std::make_unique<Thumbs>(this);
        connect(thumbs_.get(), &Thumbs::hiddenFromFrame, thumbnailsItem_, [item = thumbnailsItem_] { item->setChecked(false); });
    }
    return thumbs_.get();
}

GoProcess* Vek::goProcess() {
    if (!go_) {
        go_ = std::make_unique<GoProcess>();
        go_->photoPath = [this] { return files_->CurPath(); };
        // Measured on the stored grid, as vekcli --suggest measures it: the noise estimate is
        // not the same on the turned picture.
        go_->photoPicture = [this] { return Unoriented(current_, orientation_); };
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

void Vek::setUpDialog() {
    dialog_ = new QFileDialog(this, QStringLiteral("Image Files"));
    dialog_->setObjectName(QStringLiteral("Dialog"));
    dialog_->setOption(QFileDialog::DontUseNativeDialog);
    dialog_->setNameFilter(QStringLiteral("JPEG files (*.jpg *.JPG *.jpeg *.JPEG)"));
    // A name saved without an extension gets ".jpg".
    dialog_->setDefaultSuffix(QStringLiteral("jpg"));
    // Shown, not executed: the choice comes back as a signal, with no event loop of its own. The
    // question before a file is replaced is asked the same way, by fileChosen.
    dialog_->setWindowModality(Qt::ApplicationModal);
    dialog_->setOption(QFileDialog::DontConfirmOverwrite);
    connect(dialog_, &QFileDialog::accepted, this, &Vek::fileChosen);
    // A Save As asked for by the question and then cancelled keeps everything as it was.
    connect(dialog_, &QFileDialog::rejected, this, [this] { afterSave_ = AfterSave::Nothing; });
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
    if (dialogMode_ == FileDialogMode::Open) {
        lastName_ = chosen.first();
        openFile(lastName_);
        return;
    }
    const QString target = WithJpegExtension(chosen.first());
    if (NamesOtherImageFormat(target)) {
        // Not written, and not offered again.
        afterSave_ = AfterSave::Nothing;
        reportFileFailure(OtherFormatRefusal(target));
        return;
    }
    lastName_ = target;
    if (!QFileInfo::exists(lastName_)) {
        saveTo(lastName_);
        return;
    }
    askToReplace(lastName_);
}

void Vek::askToReplace(const QString& target) {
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

void Vek::saveTo(const QString& target) {
    const AfterSave then = std::exchange(afterSave_, AfterSave::Nothing);
    // A failure leaves the target and the working files as they were: say why; nothing that
    // follows a save happens.
    if (!files_->SaveAs(target)) {
        reportFileFailure(files_->Error());
        return;
    }
    currentSaved_ = true;
    previousSaved_ = false;
    photoNamed(target);
    if (then == AfterSave::Close) {
        discarded_ = true;
        close();
    } else if (then == AfterSave::Open) {
        // Once this dialog's own accept has run its course.
        QTimer::singleShot(0, this, [this] { chooseFile(FileDialogMode::Open); });
    }
}

void Vek::open() {
    if (askToSave(AfterSave::Open)) chooseFile(FileDialogMode::Open);
}

void Vek::photoNamed(const QString& path) {
    titleName_ = path;
    showTitle();
    setWindowModified(!currentSaved_);
}

void Vek::showTitle() { setWindowTitle(WindowTitle(titleName_, current_.size(), zoom_)); }

bool Vek::askToSave(AfterSave then) {
    if (currentSaved_ || current_.isNull()) return true;
    if (saveQuestion_) return false;
    auto* box = new QMessageBox(QMessageBox::Question, QString::fromUtf8(kCaption),
                                then == AfterSave::Open
                                    ? QStringLiteral("Save the enhanced image before opening another photo?")
                                    : QStringLiteral("Save the enhanced image before closing?"),
                                QMessageBox::Save | QMessageBox::Discard | QMessageBox::Cancel, this);
    box->setObjectName(QStringLiteral("SaveQuestion"));
    box->setDefaultButton(QMessageBox::Save);
    box->setAttribute(Qt::WA_DeleteOnClose);
    // Shown, not executed: the answer comes back as a signal, with no event loop of its own.
    connect(box, &QMessageBox::finished, this, [this, box, then](int) {
        const QMessageBox::StandardButton button = box->standardButton(box->clickedButton());
        afterSave_ = then;
        saveAnswered(button == QMessageBox::NoButton ? int(QMessageBox::Cancel) : int(button));
    });
    saveQuestion_ = box;
    box->open();
    return false;
}

void Vek::saveAnswered(int button) {
    const AfterSave then = afterSave_;
    if (button == QMessageBox::Save) {
        // Through Save As; a cancelled or failed save leaves everything as it was.
        chooseFile(FileDialogMode::Save);
        return;
    }
    afterSave_ = AfterSave::Nothing;
    if (button != QMessageBox::Discard) return;
    if (then == AfterSave::Close) {
        discarded_ = true;
        close();
    } else if (then == AfterSave::Open) {
        chooseFile(FileDialogMode::Open);
    }
}

void Vek::saveAs() { chooseFile(FileDialogMode::Save); }

bool Vek::openFile(const QString& chosen, QString* error) {
    // Looked at with vekcli's own decoder first: a file it would refuse changes nothing.
    OpenCheck check = CheckOpen(chosen);
    if (check.verdict == OpenCheck::Verdict::kRefused) {
        if (error) *error = check.message;
        reportFileFailure(check.message);
        return false;
    }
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
    openedPhoto_ = QFileInfo(chosen).canonicalFilePath();
    endPreview();
    // The preview works on the pixels vekcli will read: the working file is a copy of these.
    preview_->setSource(std::make_shared<const Image>(std::move(check.picture)));
    orientation_ = FileOrientation(chosen);
    current_ = picture;
    previous_ = picture;
    currentSaved_ = true;
    previousSaved_ = true;
    photoNamed(chosen);
    updateThumbs();
    redrawViews();
    saveItem_->setEnabled(true);
    processMenu_->setEnabled(true);
    zoomMenu_->setEnabled(true);
    if (check.verdict == OpenCheck::Verdict::kDamaged) reportFileFailure(check.message);
    updatePreview();
    return true;
}

void Vek::undo() {
    if (!files_->Undo()) {
        // The pictures stay those of the images, wherever the message says they are now.
        reportFileFailure(files_->Error());
        return;
    }
    // The files were checked by size and hash as they moved: the pictures swap as they are.
    std::swap(current_, previous_);
    std::swap(currentSaved_, previousSaved_);
    orientation_ = FileOrientation(files_->CurPath());
    preview_->setSourceFile(files_->CurPath());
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
    if (step_) return;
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
    console_->showCommand(line.text,
                          TurnedMethodNote(chosen ? QString::fromLatin1(chosen->title) : command, command, orientation_));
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
        // The result keeps the orientation tag of its input: shown turned as the tag says.
        orientation_ = FileOrientation(files_->CurPath());
        previous_ = std::move(current_);
        current_ = Oriented(result.current, orientation_);
        previousSaved_ = currentSaved_;
        currentSaved_ = false;
        preview_->setSourceFile(files_->CurPath());
        showTitle();
        setWindowModified(true);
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
    // A result not saved is asked about first; a signal's ending does not ask.
    if (!ending_ && !discarded_ && !askToSave(AfterSave::Close)) {
        event->ignore();
        return;
    }
    endPreview();
    if (thumbs_) thumbs_->close();
    if (old_) old_->close();
    if (go_) go_->close();
    files_->Cleanup();
    event->accept();
}

// ---- the live preview

void Vek::updatePreview() {
    if (!go_ || !go_->previewWanted() || current_.isNull() || step_ || !IsPreviewMethod(go_->command().isEmpty() ? 0 : go_->command().at(0).toLatin1())) {
        endPreview();
        return;
    }
    // The preview computes on the stored grid, as the run does.
    const GridMethod grid = StoredGridMethod(go_->command(), go_->values(), orientation_);
    const char letter = grid.word.at(0).toLatin1();
    const int scale = PreviewScale(letter);
    if (!previewing_ || view_->PictureScale() != scale) {
        // ResDouble's preview shows the doubled picture at the same zoom: twice as large.
        previewing_ = true;
        view_->SetPictureScale(scale);
        view_->ClearOverlay();
        previewAsked_ = QRect();
        view_->update();
        if (old_) old_->view()->update();
    }
    const QSize shown = current_.size() * scale;
    const QRect part = ShownPart(view_->Placement(), view_->Viewport(), shown);
    const QRect stored = StoredRect(part, OrientedSize(shown, orientation_), orientation_);
    const QList<int>& values = grid.values;
    if (stored == previewAsked_ && grid.word == previewCommand_ && values == previewValues_) return;
    previewAsked_ = stored;
    previewCommand_ = grid.word;
    previewValues_ = values;
    if (stored.isEmpty()) return;
    preview_->request(letter, SlotsOf(values), stored);
}

void Vek::showPreview(const QImage& part, QRect stored) {
    if (!previewing_) return;
    const QSize storedResult = OrientedSize(current_.size() * view_->PictureScale(), orientation_);
    view_->SetOverlay(Oriented(part, orientation_), ShownRect(stored, storedResult, orientation_));
    view_->update();
}

void Vek::compareHeld(bool held) {
    comparing_ = held;
    view_->ShowOverlay(!held);
    refresh();
}

void Vek::endPreview() {
    if (!previewing_) return;
    previewing_ = false;
    preview_->cancel();
    previewAsked_ = QRect();
    previewCommand_.clear();
    previewValues_.clear();
    view_->ClearOverlay();
    view_->SetPictureScale(1);
    view_->update();
    if (old_) old_->view()->update();
}
