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
#include "gui/run_step.h"
#include "gui/thumbs.h"
#include "gui/vekcli_progress.h"
#include "gui/working_files.h"

#include <QAction>
#include <QCloseEvent>
#include <QCoreApplication>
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

// Lets the event loop handle every pending window event, then goes on.
void ProcessPendingEvents() { QCoreApplication::processEvents(); }

}  // namespace

Vek::Vek(QWidget* parent) : QMainWindow(parent), files_(std::make_unique<WorkingFiles>()) {
    setObjectName("Vek");
    setWindowTitle("V E K - JPEG Enhancement");
    setWindowIcon(AppIcon());
    KeepPlaceWhileHidden(this);
    view_ = new ImageView(this, [this]() -> const QImage& { return Current; }, Zoom);
    setCentralWidget(view_);
    connect(view_->HScroll(), &QScrollBar::valueChanged, this, &Vek::on_HScroll_valueChanged);
    connect(view_->VScroll(), &QScrollBar::valueChanged, this, &Vek::on_VScroll_valueChanged);
    BuildMenus();
    view_->Load();

    // Client area of 6000 x 5010 twips; centred when first shown.
    const QSize client = TwipsToPixels(QSize(6000, 5010));
    resize(client.width(), client.height() + menuBar()->heightForWidth(client.width()));

    SetupDialog();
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

void Vek::BuildMenus() {
    QMenuBar* bar = menuBar();

    QMenu* file = AddMenu(bar, "File", "File")->menu();
    AddItem(file, "MOpen", "Open JPEG", this, &Vek::on_MOpen_triggered, Qt::CTRL | Qt::Key_O);
    MSave = AddItem(file, "MSave", "Save As...", this, &Vek::on_MSave_triggered, Qt::CTRL | Qt::Key_S);
    AddItem(file, "MExit", "Exit", this, &Vek::on_MExit_triggered, Qt::CTRL | Qt::Key_Q);

    MProcess = AddMenu(bar, "MProcess", "Process");
    QMenu* process = MProcess->menu();
    // Each method item configures the dialog for its method and shows it.
    for (const MethodSpec& spec : MethodTable()) {
        QAction* item = process->addAction(spec.itemCaption);
        item->setObjectName(spec.word);
        const QString word = spec.word;
        connect(item, &QAction::triggered, this, [this, word] { goProcess()->ShowFor(word); });
    }
    AddSeparator(process, "msep");
    AddItem(process, "MUndo", "Undo", this, &Vek::on_MUndo_triggered, Qt::CTRL | Qt::Key_Z);

    MZoom = AddMenu(bar, "MZoom", "Zoom");
    QMenu* zoom = MZoom->menu();
    AddItem(zoom, "MHalf", "Zoom to 50%", this, &Vek::on_MHalf_triggered);
    AddItem(zoom, "MOrigional", "Zoom to 100%", this, &Vek::on_MOrigional_triggered);
    AddItem(zoom, "MDouble", "Zoom to 200%", this, &Vek::on_MDouble_triggered);

    QMenu* window = AddMenu(bar, "MWindow", "Window")->menu();
    MPreview = AddItem(window, "MPreview", "Thumbnails", this, &Vek::on_MPreview_triggered);
    MPrevious = AddItem(window, "MPrevious", "Previous", this, &Vek::on_MPrevious_triggered);
    AddSeparator(window, "sep2");
    // Only its check mark counts: the bars' handlers read it.
    MLockedViews = window->addAction("Locked Views");
    MLockedViews->setObjectName("MLockedViews");
    for (QAction* item : {MPreview, MPrevious, MLockedViews}) item->setCheckable(true);

    // Saving, processing and zooming wait for the first opened file.
    MSave->setEnabled(false);
    MProcess->setEnabled(false);
    MZoom->setEnabled(false);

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

void Vek::Refresh() { view_->Refresh(); }

void Vek::RedrawViews() {
    Refresh();
    old()->Refresh();
}

void Vek::UpdateThumbs() {
    Thumbs* boxes = thumbs();
    // Callers load both pictures first; without a current picture there is nothing to fit.
    if (Current.isNull()) return;
    const QSizeF box(PixelsToTwips(boxes->Current->width()), PixelsToTwips(boxes->Current->height()));
    const QSizeF picture(PixelsToHimetric(Current.width()), PixelsToHimetric(Current.height()));
    boxes->Clear(boxes->Current);
    boxes->Clear(boxes->Previous);
    const QSizeF size = ThumbnailSize(box, picture);
    boxes->Draw(boxes->Current, Current, size);
    boxes->Draw(boxes->Previous, Previous, size);
}

void Vek::on_HScroll_valueChanged(int value) {
    if (MLockedViews->isChecked()) {
        old()->view()->HScroll()->setValue(value);
        old()->Refresh();
    }
    Refresh();
}

void Vek::on_VScroll_valueChanged(int value) {
    if (MLockedViews->isChecked()) {
        old()->view()->VScroll()->setValue(value);
        old()->Refresh();
    }
    Refresh();
}

void Vek::ZoomBoth(double factor) {
    Zoom = factor;
    old()->Zoom = factor;
    RedrawViews();
}

void Vek::on_MHalf_triggered() { ZoomBoth(0.5); }

void Vek::on_MOrigional_triggered() { ZoomBoth(1); }

void Vek::on_MDouble_triggered() { ZoomBoth(2); }

// ---- the companion windows

Old* Vek::old() {
    if (!old_) old_ = std::make_unique<Old>([this]() -> const QImage& { return Previous; }, this);
    return old_.get();
}

Thumbs* Vek::thumbs() {
    if (!thumbs_) thumbs_ = std::make_unique<Thumbs>(this);
    return thumbs_.get();
}

GoProcess* Vek::goProcess() {
    if (!go_) {
        go_ = std::make_unique<GoProcess>();
        go_->PhotoPath = [this] { return files_->CurPath(); };
        connect(go_.get(), &GoProcess::RunRequested, this, &Vek::Run);
    }
    return go_.get();
}

// The checkable items have already turned their check mark over when these run.
void Vek::on_MPreview_triggered() { thumbs()->setVisible(MPreview->isChecked()); }

void Vek::on_MPrevious_triggered() { old()->setVisible(MPrevious->isChecked()); }

// ---- the working files: Open, Save As, Undo

WorkingFiles& Vek::Files() { return *files_; }

void Vek::SetupDialog() {
    Dialog = new QFileDialog(this, QStringLiteral("Image Files"));
    Dialog->setObjectName(QStringLiteral("Dialog"));
    Dialog->setOption(QFileDialog::DontUseNativeDialog);
    Dialog->setNameFilter(QStringLiteral("JPEG files (*.jpg *.JPG *.jpeg *.JPEG)"));
}

QString Vek::ChooseFile(FileDialogMode mode) {
    const bool save = mode == FileDialogMode::Save;
    Dialog->setAcceptMode(save ? QFileDialog::AcceptSave : QFileDialog::AcceptOpen);
    Dialog->setFileMode(save ? QFileDialog::AnyFile : QFileDialog::ExistingFile);
    // The name chosen last, opened or saved, is offered again.
    if (!lastName_.isEmpty()) Dialog->selectFile(lastName_);
    if (Dialog->exec() != QDialog::Accepted) return {};
    const QStringList chosen = Dialog->selectedFiles();
    if (chosen.isEmpty() || chosen.first().isEmpty()) return {};
    lastName_ = chosen.first();
    return lastName_;
}

void Vek::on_MOpen_triggered() {
    const QString chosen = ChooseFile(FileDialogMode::Open);
    if (!chosen.isEmpty()) OpenFile(chosen);
}

bool Vek::OpenFile(const QString& chosen, QString* error) {
    // Decoded before anything is copied, so a file that does not decode changes nothing.
    const QImage picture = DecodePicture(chosen, error);
    if (picture.isNull()) return false;
    if (!files_->Open(chosen)) {
        // Nothing was changed, as a rule; the pictures follow the files in any case.
        if (!Current.isNull()) {
            const QImage previous = DecodePicture(files_->PrevPath());
            if (!previous.isNull()) Previous = previous;
        }
        if (error) *error = files_->Error();
        ReportFileFailure(files_->Error());
        return false;
    }
    if (lastName_.isEmpty()) lastName_ = QFileInfo(chosen).absoluteFilePath();
    Current = picture;
    Previous = picture;
    UpdateThumbs();
    ProcessPendingEvents();
    RedrawViews();
    ProcessPendingEvents();
    MSave->setEnabled(true);
    MProcess->setEnabled(true);
    MZoom->setEnabled(true);
    return true;
}

void Vek::on_MSave_triggered() {
    const QString target = ChooseFile(FileDialogMode::Save);
    if (target.isEmpty()) return;
    files_->SaveAs(target);
    ProcessPendingEvents();
}

void Vek::on_MUndo_triggered() {
    if (!files_->Undo()) {
        // The pictures stay those of the images, wherever the message says they are now.
        ReportFileFailure(files_->Error());
        return;
    }
    QImage current = DecodePicture(files_->CurPath());
    QImage previous = DecodePicture(files_->PrevPath());
    if (current.isNull() || previous.isNull()) {
        // Pictures and files stay paired: swap the files back.
        files_->Undo();
        return;
    }
    Current = current;
    Previous = previous;
    UpdateThumbs();
    RedrawViews();
}

// ---- the runs of vekcli

QString Vek::RunCommandLine() {
    GoProcess* go = goProcess();
    return BuildCommandLine(files_->PrevPath(), files_->CurPath(), go->Command, go->Values(), Cli).text;
}

void Vek::Run(const QString& command, const QList<int>& values) {
    const CommandLine line = BuildCommandLine(files_->PrevPath(), files_->CurPath(), command, values, Cli);
    LastCommandLine = line.text;
    const VekcliProgress progress(DotsPerPass(Current.height()), PassCount(command, values));

    bool hidden = false, thumbsShown = false, oldShown = false;
    running_ = true;
    const RunResult result = RunStep(*files_, line, [&](const QStringList& arguments, ShellOutcome& outcome) {
        // Only the console window is on screen while vekcli runs.
        thumbsShown = thumbs()->isVisible();
        oldShown = old()->isVisible();
        thumbs()->hide();
        old()->hide();
        goProcess()->hide();
        hide();
        hidden = true;
        ProcessPendingEvents();
        if (ending_) {  // a signal came before vekcli started
            outcome.cancelled = true;
            return true;
        }
        const bool started = StartInConsole(arguments, progress, outcome);
        ProcessPendingEvents();
        return started;
    });
    running_ = false;
    if (ending_) {
        close();
        ending_();
        return;
    }
    if (!hidden) {
        ReportRunFailure(result.failure, result.state, result.output);
        return;
    }

    // On failure the pictures stay those of the images from before the run.
    if (result.Succeeded()) {
        Current = result.current;
        Previous = result.previous;
    }
    ProcessPendingEvents();

    UpdateThumbs();
    if (thumbsShown) thumbs()->show();
    if (oldShown) old()->show();
    show();
    RedrawViews();
    ProcessPendingEvents();

    if (!result.Succeeded()) ReportRunFailure(result.failure, result.state, result.output);
}

void Vek::ReportRunFailure(const QString& reason, const QString& state, const QString& output) {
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
    RunMessage = box;
    box->open();
}

void Vek::ReportFileFailure(const QString& text) {
    auto* box = new QMessageBox(QMessageBox::Warning, QStringLiteral("V E K - JPEG Enhancement"), text,
                                QMessageBox::Ok, this);
    box->setObjectName(QStringLiteral("FileMessage"));
    box->setAttribute(Qt::WA_DeleteOnClose);
    FileMessage = box;
    box->open();
}

// ---- the end

void Vek::on_MExit_triggered() { close(); }

void Vek::EndOnSignal(std::function<void()> then) {
    const bool first = !ending_;
    ending_ = then ? std::move(then) : [] {};
    // During a run the run ends vekcli's whole group, puts the images back and then closes.
    if (running_) {
        if (RunConsole* console = RunConsole::Running()) console->EndRun();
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
