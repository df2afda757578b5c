// The main window's handlers over the working files: Open, Save As, Undo, the runs of vekcli
// and the exit clean-up.
#include "vek.h"

#include "command_line.h"
#include "go_process.h"
#include "old.h"
#include "platform/super_shell.h"
#include "run_console.h"
#include "thumbs.h"
#include "working_files.h"

#include <QCloseEvent>
#include <QCoreApplication>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QImageReader>
#include <QMessageBox>
#include <algorithm>

namespace {

// A picture decoded from a file as it is stored (no turning by its orientation tag, which
// vekcli does not apply either); null when the file does not decode.
QImage Decode(const QString& path) {
    QImageReader reader(path);
    reader.setAutoTransform(false);
    return reader.read();
}

void Yield() { QCoreApplication::processEvents(); }

// Why a run failed, for the message; empty when it did not.
QString RunFailure(bool started, const ShellOutcome& outcome, bool decoded) {
    if (!started) return QStringLiteral("vekcli could not be started. %1").arg(outcome.error);
    if (outcome.cancelled) return QStringLiteral("The run was cancelled.");
    if (outcome.timedOut) return QStringLiteral("The run took too long and was ended.");
    if (outcome.crashed) return QStringLiteral("vekcli ended abnormally.");
    if (outcome.exitCode != 0) return QStringLiteral("vekcli ended with status %1.").arg(outcome.exitCode);
    if (!decoded) return QStringLiteral("The image written by vekcli could not be read.");
    return {};
}

}  // namespace

void Vek::SetupFiles() {
    // Qt's default limit (256 MB) refuses a large photograph after a resolution doubling.
    QImageReader::setAllocationLimit(4096);
    files_ = std::make_unique<WorkingFiles>();
    Dialog = new QFileDialog(this, QStringLiteral("Image Files"));
    Dialog->setObjectName(QStringLiteral("Dialog"));
    Dialog->setOption(QFileDialog::DontUseNativeDialog);
    Dialog->setNameFilter(QStringLiteral("JPEG files (*.jpg *.JPG *.jpeg *.JPEG)"));
}

WorkingFiles& Vek::Files() { return *files_; }

GoProcess* Vek::goProcess() {
    if (!go_) {
        go_ = std::make_unique<GoProcess>();
        connect(go_.get(), &GoProcess::RunRequested, this, &Vek::Run);
    }
    return go_.get();
}

QString Vek::ChooseFile(bool save) {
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
    const QString chosen = ChooseFile(false);
    if (!chosen.isEmpty()) OpenFile(chosen);
}

bool Vek::OpenFile(const QString& chosen) {
    // Decoded before anything is copied, so a file that does not decode changes nothing.
    const QImage picture = Decode(chosen);
    if (picture.isNull()) return false;
    if (!files_->Open(chosen)) return false;
    if (lastName_.isEmpty()) lastName_ = QFileInfo(chosen).absoluteFilePath();
    Current = picture;
    Previous = picture;
    UpdateThumbs();
    Yield();
    Refresh();
    old()->Refresh();
    Yield();
    MSave->setEnabled(true);
    MProcess->setEnabled(true);
    MZoom->setEnabled(true);
    return true;
}

void Vek::on_MSave_triggered() {
    const QString target = ChooseFile(true);
    if (target.isEmpty()) return;
    files_->SaveAs(target);
    Yield();
}

void Vek::on_MUndo_triggered() {
    if (!files_->Undo()) return;
    QImage current = Decode(files_->CurPath());
    QImage previous = Decode(files_->PrevPath());
    if (current.isNull() || previous.isNull()) {
        // Pictures and files stay paired: swap the files back.
        files_->Undo();
        return;
    }
    Current = current;
    Previous = previous;
    UpdateThumbs();
    Refresh();
    old()->Refresh();
}

void Vek::on_MExit_triggered() { close(); }

void Vek::on_HCleanup_triggered() { goProcess()->ShowFor(QStringLiteral("HCleanup")); }
void Vek::on_VCleanup_triggered() { goProcess()->ShowFor(QStringLiteral("VCleanup")); }
void Vek::on_SmartBlur_triggered() { goProcess()->ShowFor(QStringLiteral("SmartBlur")); }
void Vek::on_ResDouble_triggered() { goProcess()->ShowFor(QStringLiteral("ResDouble")); }

QString Vek::RunCommandLine() {
    GoProcess* go = goProcess();
    return BuildCommandLine(files_->PrevPath(), files_->CurPath(), go->Command, go->Values(), Cli).text;
}

void Vek::Run(const QString& command, const QList<int>& values) {
    // The previous file is kept aside, so a failed run can give both files back.
    if (!files_->PrepareRun()) {
        ReportRunFailure(QStringLiteral("The working files could not be prepared for the run."), {});
        return;
    }
    const CommandLine line = BuildCommandLine(files_->PrevPath(), files_->CurPath(), command, values, Cli);
    LastCommandLine = line.text;

    const bool thumbsShown = thumbs()->isVisible();
    const bool oldShown = old()->isVisible();
    thumbs()->hide();
    old()->hide();
    goProcess()->hide();
    hide();
    Yield();

    const QString directory = QDir::currentPath();
    RunConsole console;
    console.Expect(DotsPerPass(Current.height()), PassCount(command, values));
    ShellOutcome outcome;
    const bool started = SuperShell(line.arguments, directory, INFINITE, SW_SHOWNORMAL, IDLE_PRIORITY_CLASS,
                                    &outcome, &console);
    Yield();

    QImage current, previous;
    if (started && !outcome.crashed && outcome.exitCode == 0) {
        current = Decode(files_->CurPath());
        previous = Decode(files_->PrevPath());
    }
    const QString failure = RunFailure(started, outcome, !current.isNull() && !previous.isNull());
    if (failure.isEmpty()) {
        Current = current;
        Previous = previous;
        files_->FinishRun();
    } else {
        // Both files and both pictures go back to what they were before the run.
        files_->RestoreRun();
    }
    Yield();

    UpdateThumbs();
    if (thumbsShown) thumbs()->show();
    if (oldShown) old()->show();
    show();
    Refresh();
    old()->Refresh();
    Yield();

    if (!failure.isEmpty()) ReportRunFailure(failure, outcome.output);
}

void Vek::ReportRunFailure(const QString& reason, const QString& output) {
    // Not blocking: the message waits on screen while the program goes on.
    auto* box = new QMessageBox(QMessageBox::Warning, QStringLiteral("V E K - Processing"),
                                reason + QStringLiteral("\nThe images are as they were before the run."),
                                QMessageBox::Ok, this);
    box->setObjectName(QStringLiteral("RunMessage"));
    box->setAttribute(Qt::WA_DeleteOnClose);
    if (!output.trimmed().isEmpty()) {
        // The last lines hold vekcli's reason; the whole output is behind "Show Details...".
        const QStringList lines = output.trimmed().split(QLatin1Char('\n'));
        box->setInformativeText(QStringLiteral("vekcli printed:\n") + lines.mid(std::max<qsizetype>(0, lines.size() - 8)).join(QLatin1Char('\n')));
        box->setDetailedText(output);
    }
    RunMessage = box;
    box->open();
}

void Vek::closeEvent(QCloseEvent* event) {
    if (thumbs_) thumbs_->close();
    if (old_) old_->close();
    if (go_) go_->close();
    files_->Cleanup();
    event->accept();
}
