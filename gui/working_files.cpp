#include "working_files.h"

#include "cli/temp_output_name.h"
#include "platform/private_directory.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <cstdio>

namespace {

constexpr qint64 kChunk = 1 << 16;

// Streams the bytes of from into an open device; false on any read or write error.
bool CopyInto(const QString& from, QIODevice& to) {
    QFile in(from);
    if (!in.open(QIODevice::ReadOnly)) return false;
    QByteArray buffer;
    while (!in.atEnd()) {
        buffer = in.read(kChunk);
        if (buffer.isEmpty() && in.error() != QFileDevice::NoError) return false;
        if (to.write(buffer) != buffer.size()) return false;
    }
    return in.error() == QFileDevice::NoError;
}

// rename(2) replaces an existing target in one step.
bool RenameReplacing(const QString& from, const QString& to) {
    return std::rename(QFile::encodeName(from).constData(), QFile::encodeName(to).constData()) == 0;
}

bool DefaultRename(const QString& from, const QString& to) {
    if (!QFile::exists(from) || QFile::exists(to)) return false;
    return RenameReplacing(from, to);
}

}  // namespace

bool CopyReplacing(const QString& from, const QString& to) {
    QSaveFile out(to);
    // A target in a folder we may not create files in, but may write, is still written.
    out.setDirectWriteFallback(true);
    if (!out.open(QIODevice::WriteOnly)) return false;
    if (!CopyInto(from, out)) {
        out.cancelWriting();
        return false;
    }
    return out.commit();
}

WorkingFiles::WorkingFiles(Renamer rename)
    : dir_(CreatePrivateDirectory()), rename_(rename ? std::move(rename) : Renamer(DefaultRename)) {}

WorkingFiles::~WorkingFiles() { Cleanup(); }

bool WorkingFiles::IsValid() const { return !dir_.isEmpty(); }

QString WorkingFiles::Directory() const { return dir_; }
QString WorkingFiles::CurPath() const { return dir_ + QStringLiteral("/vek-cur.jpg"); }
QString WorkingFiles::PrevPath() const { return dir_ + QStringLiteral("/vek-prev.jpg"); }
QString WorkingFiles::TempPath() const { return dir_ + QStringLiteral("/vek-temp.jpg"); }

bool WorkingFiles::Open(const QString& chosen) {
    if (!IsValid()) return false;
    // Stage the new current file under the scratch name and the new previous file in a
    // save file; only when both are written do they replace the old ones.
    QFile::remove(TempPath());
    QFile staged(TempPath());
    if (!staged.open(QIODevice::WriteOnly) || !CopyInto(chosen, staged)) {
        staged.close();
        QFile::remove(TempPath());
        return false;
    }
    staged.close();
    QSaveFile prev(PrevPath());
    if (!prev.open(QIODevice::WriteOnly) || !CopyInto(chosen, prev)) {
        prev.cancelWriting();
        QFile::remove(TempPath());
        return false;
    }
    if (!prev.commit()) {
        QFile::remove(TempPath());
        return false;
    }
    if (!RenameReplacing(TempPath(), CurPath())) {
        QFile::remove(TempPath());
        return false;
    }
    return true;
}

bool WorkingFiles::SaveAs(const QString& target) const {
    if (!IsValid() || !QFile::exists(CurPath())) return false;
    return CopyReplacing(CurPath(), target);
}

bool WorkingFiles::Undo() {
    if (!IsValid()) return false;
    // The scratch name holds nothing between operations; a leftover would block the swap.
    QFile::remove(TempPath());
    if (!rename_(PrevPath(), TempPath())) return false;
    if (!rename_(CurPath(), PrevPath())) {
        rename_(TempPath(), PrevPath());
        return false;
    }
    if (!rename_(TempPath(), CurPath())) {
        rename_(PrevPath(), CurPath());
        rename_(TempPath(), PrevPath());
        return false;
    }
    return true;
}

bool WorkingFiles::PrepareRun() {
    if (!IsValid() || !QFile::exists(CurPath())) return false;
    QFile::remove(TempPath());
    // The previous file is kept aside; the copy of the current one keeps the current image.
    if (!rename_(PrevPath(), TempPath())) return false;
    if (!CopyReplacing(CurPath(), PrevPath())) {
        rename_(TempPath(), PrevPath());
        return false;
    }
    return true;
}

void WorkingFiles::RemoveUnfinishedOutput() {
    // vekcli writes its result into a hidden file beside the current file and renames it into
    // place when complete; a vekcli killed meanwhile (Cancel) leaves that file behind.
    const QDir dir(dir_);
    const std::string current = QFileInfo(CurPath()).fileName().toStdString();
    for (const QString& name : dir.entryList(QDir::Files | QDir::Hidden))
        if (IsTempOutputOf(QFile::encodeName(name).toStdString(), current)) QFile::remove(dir.filePath(name));
}

bool WorkingFiles::RestoreRun() {
    if (!IsValid()) return false;
    RemoveUnfinishedOutput();
    if (!QFile::exists(TempPath())) return false;
    // The previous file still holds the current image from before the run.
    if (!CopyReplacing(PrevPath(), CurPath())) return false;
    return RenameReplacing(TempPath(), PrevPath());
}

void WorkingFiles::FinishRun() {
    if (IsValid()) QFile::remove(TempPath());
}

void WorkingFiles::Cleanup() {
    if (!IsValid()) return;
    QFile::remove(CurPath());
    QFile::remove(PrevPath());
    QFile::remove(TempPath());
    RemoveUnfinishedOutput();
    if (RemovePrivateDirectory(dir_)) dir_.clear();
}
