#include "gui/files/working_files.h"

#include "output/temp_output_name.h"
#include "gui/platform/private_directory.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <cerrno>
#include <cstring>
#include <unistd.h>

#include "output/file_replacement.h"
#include "png/png_name.h"

namespace {

const QString kCurName = QStringLiteral("vek-cur.jpg");
const QString kPrevName = QStringLiteral("vek-prev.jpg");
const QString kTempName = QStringLiteral("vek-temp.jpg");
// Where Open stages the new previous file, so both are complete before either is replaced.
const QString kOpenName = QStringLiteral("vek-open.jpg");

QString Capitalised(QString text) {
    if (!text.isEmpty()) text[0] = text[0].toUpper();
    return text;
}

}  // namespace

WorkingFiles::WorkingFiles(std::shared_ptr<FileLayer> layer, QString base)
    : fs_(layer ? std::move(layer) : std::make_shared<FileLayer>()), base_(std::move(base)) {
    current_.name = QStringLiteral("current image");
    previous_.name = QStringLiteral("previous image");
}

WorkingFiles::~WorkingFiles() {
    Cleanup();
    if (handle_ >= 0) close(handle_);
}

bool WorkingFiles::IsOwnName(const QString& name) {
    if (name == kCurName || name == kPrevName || name == kTempName || name == kOpenName) return true;
    return IsTempOutputOf(QFile::encodeName(name).toStdString(), kCurName.toStdString());
}

bool WorkingFiles::HasFolder() const { return !dir_.isEmpty(); }
QString WorkingFiles::Directory() const { return shownDir_; }
QString WorkingFiles::CurPath() const { return PathOf(Cur); }
QString WorkingFiles::PrevPath() const { return PathOf(Prev); }
QString WorkingFiles::TempPath() const { return PathOf(Temp); }

QString WorkingFiles::PathOf(Slot slot) const {
    static const QString names[kSlots] = {kCurName, kPrevName, kTempName};
    return dir_.isEmpty() ? QString() : dir_ + QLatin1Char('/') + names[slot];
}

QString WorkingFiles::ShownPath(Slot slot) const { return Shown(PathOf(slot)); }

QString WorkingFiles::Shown(const QString& path) const {
    return dir_.isEmpty() || !path.startsWith(dir_ + QLatin1Char('/')) ? path : shownDir_ + path.mid(dir_.size());
}

QString WorkingFiles::Error() const {
    // Paths through the folder's handle mean nothing to the user: name the folder.
    return dir_.isEmpty() || dir_ == shownDir_
               ? error_
               : QString(error_).replace(dir_ + QLatin1Char('/'), shownDir_ + QLatin1Char('/'));
}

bool WorkingFiles::EnsureFolder() {
    if (closed_) {
        error_ = QStringLiteral("vek is closing.");
        return false;
    }
    if (!dir_.isEmpty()) return true;
    const QString base = base_.isEmpty() ? ChooseTemporaryFolder() : base_;
    if (base.isEmpty()) {
        error_ = QStringLiteral(
            "There is no folder for the working copies: neither $TMPDIR nor /tmp is a "
            "folder vek may write in. Nothing was changed.");
        return false;
    }
    QString why;
    const QString made = fs_->MakeFolder(base, why);
    // The folder is opened once and checked; every later step goes through that handle, so a
    // folder moved away and replaced meanwhile by another user's is never used.
    const int handle = made.isEmpty() ? -1 : OpenPrivateDirectory(made, why);
    if (handle < 0) {
        error_ =
            QStringLiteral("The folder for the working copies could not be made: %1. Nothing was changed.").arg(why);
        return false;
    }
    handle_ = handle;
    shownDir_ = made;
    const QString through = HandlePath(handle);
    dir_ = through.isEmpty() ? made : through;
    return true;
}

void WorkingFiles::Scan() {
    for (int s = 0; s < kSlots; ++s) {
        exists_[s] = fs_->Exists(PathOf(Slot(s)));
        holds_[s] = exists_[s] ? fs_->Digest(PathOf(Slot(s))) : std::nullopt;
    }
}

bool WorkingFiles::HoldsAlsoElsewhere(Slot slot) const {
    for (int s = 0; s < kSlots; ++s)
        if (s != slot && holds_[s] && holds_[s] == holds_[slot]) return true;
    return false;
}

bool WorkingFiles::Replaceable(Slot slot) const {
    if (!exists_[slot]) return true;
    if (!holds_[slot]) return false;  // cannot be read: what it holds is unknown
    if (*holds_[slot] != current_.digest && *holds_[slot] != previous_.digest) return true;
    return HoldsAlsoElsewhere(slot);
}

bool WorkingFiles::Move(Slot from, Slot to, bool replace) {
    QString why;
    if (!fs_->Rename(PathOf(from), PathOf(to), replace, why)) {
        error_ = why;
        return false;
    }
    holds_[to] = holds_[from];
    exists_[to] = true;
    holds_[from].reset();
    exists_[from] = false;
    return true;
}

bool WorkingFiles::InPlace(const Image& cur, const Image& prev) const {
    return holds_[Cur] == cur.digest && holds_[Prev] == prev.digest;
}

bool WorkingFiles::Arrange(const Image& cur, const Image& prev) {
    // A file other than not_ that holds digest, the scratch file first.
    const auto holder = [this](const FileDigest& digest, Slot not_) -> std::optional<Slot> {
        for (Slot s : {Temp, Prev, Cur})
            if (s != not_ && holds_[s] == digest) return s;
        return std::nullopt;
    };
    // Each round makes one rename; a swap takes three.
    for (int round = 0; round < 6; ++round) {
        if (InPlace(cur, prev)) return true;
        const std::optional<Slot> forCur = holder(cur.digest, Cur), forPrev = holder(prev.digest, Prev);
        const bool curWrong = holds_[Cur] != cur.digest, prevWrong = holds_[Prev] != prev.digest;
        bool done;
        if (curWrong && forCur && Replaceable(Cur))
            done = Move(*forCur, Cur, true);
        else if (prevWrong && forPrev && Replaceable(Prev))
            done = Move(*forPrev, Prev, true);
        else if (!exists_[Temp] && curWrong && forCur && exists_[Cur])
            done = Move(Cur, Temp, false);  // make room: what cur holds is needed elsewhere
        else if (!exists_[Temp] && prevWrong && forPrev && exists_[Prev])
            done = Move(Prev, Temp, false);
        else
            return false;  // an image is nowhere to be found, or the scratch name is taken
        if (!done) return false;
    }
    return InPlace(cur, prev);
}

void WorkingFiles::Tidy() {
    // vekcli writes its result into a hidden file beside the current file and renames it into
    // place when complete; a vekcli killed meanwhile leaves that file behind.
    const QDir dir(dir_);
    for (const QString& name : dir.entryList(QDir::Files | QDir::Hidden | QDir::System))
        if (name.startsWith(QLatin1Char('.')) && IsOwnName(name)) fs_->Remove(dir.filePath(name));
    if (exists_[Temp] && Replaceable(Temp) && fs_->Remove(PathOf(Temp))) {
        exists_[Temp] = false;
        holds_[Temp].reset();
    }
}

QString WorkingFiles::Whereabouts(const Image& cur, const Image& prev, const QString& asBefore) {
    Scan();
    if (InPlace(cur, prev) && !exists_[Temp]) return asBefore;
    QStringList told;
    for (const auto& [image, own] : {std::pair<const Image&, Slot>{cur, Cur}, {prev, Prev}}) {
        std::optional<Slot> found;
        if (holds_[own] == image.digest) found = own;
        for (Slot s : {Cur, Prev, Temp})
            if (!found && holds_[s] == image.digest) found = s;
        if (!found)
            told << QStringLiteral("%1 could not be found.").arg(Capitalised(QStringLiteral("the ") + image.name));
        else if (*found == own)
            told
                << QStringLiteral("%1 is in %2.").arg(Capitalised(QStringLiteral("the ") + image.name), ShownPath(own));
        else
            told << QStringLiteral("%1 could not be put back; it is kept in %2.")
                        .arg(Capitalised(QStringLiteral("the ") + image.name), ShownPath(*found));
    }
    return told.join(QLatin1Char(' '));
}

bool WorkingFiles::Open(const QString& chosen) {
    if (!ReadyFolder()) return false;
    return FinishOpen(StageOpen(chosen));
}

bool WorkingFiles::ReadyFolder() {
    error_.clear();
    return EnsureFolder();
}

WorkingFiles::StagedOpen WorkingFiles::StageOpen(const QString& chosen) const {
    // Both new files are staged complete before either old one is replaced.
    StagedOpen open;
    const QString staged = dir_ + QLatin1Char('/') + kOpenName;
    fs_->Remove(PathOf(Temp));
    fs_->Remove(staged);
    // The copies follow no symbolic link: the photo's own links are resolved here.
    const QString real = QFileInfo(chosen).canonicalFilePath();
    const QString from = real.isEmpty() ? chosen : real;
    open.staged = fs_->Copy(from, PathOf(Temp), open.why) && fs_->Copy(from, staged, open.why);
    if (open.staged) {
        open.digest = fs_->Digest(PathOf(Temp));
        open.staged = open.digest && fs_->Digest(staged) == open.digest;
        if (!open.staged) open.why = QStringLiteral("the copies do not match the photo");
    }
    return open;
}

void WorkingFiles::DropStagedOpen() {
    fs_->Remove(PathOf(Temp));
    fs_->Remove(dir_ + QLatin1Char('/') + kOpenName);
}

bool WorkingFiles::FinishOpen(const StagedOpen& open) {
    error_.clear();
    const QString staged = dir_ + QLatin1Char('/') + kOpenName;
    QString why = open.why;
    const bool done = open.staged && fs_->Rename(staged, PathOf(Prev), true, why);
    if (!done) {
        DropStagedOpen();
        error_ =
            QStringLiteral("The photo could not be copied to the working folder: %1. Nothing was changed.").arg(why);
        return false;
    }
    const std::optional<FileDigest>& digest = open.digest;
    // Renames within one folder fail only on a broken file system; then the previous file is
    // already the new photo.
    if (!fs_->Rename(PathOf(Temp), PathOf(Cur), true, why)) {
        fs_->Remove(PathOf(Temp));
        previous_.digest = *digest;
        Scan();
        error_ = QStringLiteral("The photo could not be opened: %1. The previous image is now that photo.").arg(why);
        return false;
    }
    current_.digest = previous_.digest = *digest;
    opened_ = true;
    // What the slots hold is known from the staging: renames change no byte.
    exists_[Cur] = exists_[Prev] = true;
    holds_[Cur] = holds_[Prev] = digest;
    exists_[Temp] = false;
    holds_[Temp] = std::nullopt;
    return true;
}

bool WorkingFiles::SaveAs(const QString& target) {
    error_ = SaveCopy(target);
    return error_.isEmpty();
}

QString WorkingFiles::SaveCopy(const QString& target) const {
    if (!opened_ || !fs_->Exists(CurPath())) return QStringLiteral("No image is open.");
    // The result goes into a new file beside the target, which replaces it only once it is
    // complete and on disk; the target itself is never written into.
    using Step = FileReplacement::Step;
    FileReplacement replacement(QFile::encodeName(target).toStdString(), *fs_);
    const OutputTarget& where = replacement.Target();
    const QString real = QFile::decodeName(QByteArray::fromStdString(where.path));
    const QString folder = QFile::decodeName(QByteArray::fromStdString(FolderOf(where.path)));
    const QString untouched =
        where.exists ? QStringLiteral("%1 was not changed.").arg(real) : QStringLiteral("Nothing was written.");
    const auto fail = [&](const QString& why) {
        return QStringLiteral("The image could not be saved as %1: %2. %3").arg(target, why, untouched);
    };
    const auto reason = [&] { return QString::fromLocal8Bit(std::strerror(replacement.Error())); };
    if (replacement.Failed() == Step::kTarget) {
        if (!where.refusal.empty()) return fail(QString::fromStdString(where.refusal));
        if (where.exists && access(QFile::encodeName(folder).constData(), W_OK | X_OK) != 0)
            return fail(QStringLiteral("no new file can be made in the folder %1 (%2), and vek does not write into the "
                                       "file itself, which a failure would leave cut short")
                            .arg(folder, reason()));
        return fail(reason());
    }
    if (replacement.Fd() < 0)
        return fail(QStringLiteral("cannot make a new file in the folder %1: %2").arg(folder, reason()));
    QString why;
    const bool png = HasPngExtension(QFile::encodeName(target).toStdString());
    const bool written = png ? fs_->PngInto(CurPath(), replacement.Fd(), real, why)
                             : fs_->CopyInto(CurPath(), replacement.Fd(), real, why);
    if (!written) return fail(why);
    if (replacement.Place()) return QString();
    switch (replacement.Failed()) {
        case Step::kFlushFolder:
            return QStringLiteral("%1 was saved, but may not be on disk yet: cannot write the folder %2 to disk: %3.")
                .arg(real, folder, reason());
        case Step::kAttributes:
            return fail(QStringLiteral("cannot give the new file the mode and owner of %1: %2").arg(real, reason()));
        case Step::kFlush:
            return fail(QStringLiteral("cannot write the new %1 to disk: %2").arg(real, reason()));
        case Step::kPlace:
            return fail(QStringLiteral("cannot rename the new file to %1: %2").arg(real, reason()));
        default:
            if (!where.refusal.empty()) return fail(QString::fromStdString(where.refusal));
            return fail(reason());
    }
}

bool WorkingFiles::Undo() {
    error_.clear();
    if (!opened_) return false;
    const Image cur = current_, prev = previous_;
    // A scratch file is there only when a step could not be finished: look at every file.
    if (fs_->Exists(TempPath())) Scan();
    // What the files hold is known since the last operation; Arrange only renames, so it
    // finds the images also where a failed step left them.
    if (Arrange(prev, cur)) {
        current_.digest = prev.digest;
        previous_.digest = cur.digest;
        Tidy();
        return true;
    }
    const QString why = error_.isEmpty() ? QStringLiteral("the working files are not as vek left them") : error_;
    Scan();
    Arrange(cur, prev);
    Tidy();
    error_ = QStringLiteral("Undo failed: %1. %2")
                 .arg(why, Whereabouts(cur, prev, QStringLiteral("The images are as they were before the Undo.")));
    return false;
}

bool WorkingFiles::PrepareRun() {
    error_.clear();
    if (!opened_) {
        error_ = QStringLiteral("No image is open.");
        return false;
    }
    const auto fail = [this](const QString& why) {
        error_ = QStringLiteral("The run did not start: %1. %2")
                     .arg(why, Whereabouts(current_, previous_, QStringLiteral("Nothing was changed.")));
        return false;
    };
    // An image a failed step left under another name goes back to its place first.
    if (!InPlace(current_, previous_) || exists_[Temp]) {
        Scan();
        if (!Arrange(current_, previous_))
            return fail(error_.isEmpty() ? QStringLiteral("the working files are not in order") : error_);
        Tidy();
        if (exists_[Temp]) return fail(QStringLiteral("%1 is in the way").arg(ShownPath(Temp)));
    }
    // The previous image is kept aside until the run has given a result.
    if (!Move(Prev, Temp, false)) return fail(error_);
    QString why;
    if (!fs_->Copy(CurPath(), PrevPath(), why)) {
        // A full disk leaves part of a copy: it holds no image.
        fs_->Remove(PrevPath());
        exists_[Prev] = false;
        holds_[Prev].reset();
        Move(Temp, Prev, true);
        return fail(why);
    }
    exists_[Prev] = true;
    holds_[Prev] = current_.digest;
    return true;
}

bool WorkingFiles::InputIntact() { return opened_ && fs_->Digest(PrevPath()) == current_.digest; }

QString WorkingFiles::RestoreRun() {
    // vekcli may have changed any file: look at what is there.
    Scan();
    Arrange(current_, previous_);
    Tidy();
    return Whereabouts(current_, previous_, QStringLiteral("The images are as they were before the run."));
}

std::optional<FileDigest> WorkingFiles::ResultDigest() { return fs_->Digest(CurPath()); }

void WorkingFiles::FinishRun(std::optional<FileDigest> result) {
    previous_.digest = current_.digest;
    exists_[Cur] = fs_->Exists(CurPath());
    holds_[Cur] = result ? result : fs_->Digest(CurPath());
    if (holds_[Cur]) current_.digest = *holds_[Cur];
    // The image from before the last step is no longer reachable: one step is kept.
    fs_->Remove(TempPath());
    exists_[Temp] = fs_->Exists(TempPath());
    holds_[Temp] = exists_[Temp] ? fs_->Digest(TempPath()) : std::nullopt;
    Tidy();
}

void WorkingFiles::Cleanup() {
    closed_ = true;
    if (dir_.isEmpty()) return;
    // Through the handle, wherever the folder is now; by name only where /proc is missing.
    const bool gone =
        dir_ != shownDir_ ? RemovePrivateDirectory(handle_, IsOwnName) : RemovePrivateDirectory(dir_, IsOwnName);
    if (!gone) return;
    dir_.clear();
    shownDir_.clear();
    if (handle_ >= 0) close(handle_);
    handle_ = -1;
}
