#include "gui/files/open_flow.h"

#include <QFileInfo>
#include <QTimer>
#include <QtConcurrent/QtConcurrentRun>
#include <utility>

#include "gui/files/picture_file.h"

OpenFlow::OpenFlow(WorkingFiles& files, Window window, QObject* parent)
    : QObject(parent), files_(files), window_(std::move(window)) {}

OpenFlow::~OpenFlow() {
    if (watcher_) watcher_->waitForFinished();
}

void OpenFlow::open(const QString& chosen) {
    if (watcher_) {
        next_ = chosen;
        return;
    }
    start(chosen);
}

void OpenFlow::abandon() {
    if (!watcher_) return;
    // Nothing of it follows; the working files go with the rest.
    watcher_->waitForFinished();
    watcher_->disconnect(this);
    watcher_->deleteLater();
    watcher_ = nullptr;
    next_.clear();
}

OpenFlow::Work OpenFlow::Load(const QString& chosen, WorkingFiles* files, bool hadPhoto) {
    // Only a regular file is copied beside the check: a FIFO would keep the copy waiting.
    QFuture<WorkingFiles::StagedOpen> copies;
    const bool copying = files && QFileInfo(chosen).isFile();
    if (copying) copies = QtConcurrent::run([chosen, files] { return files->StageOpen(chosen); });
    Work work;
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
}

void OpenFlow::start(const QString& chosen) {
    path_ = chosen;
    // A folder that cannot be made leaves the worker only the check; the Open then fails with
    // the folder's reason.
    staged_ = files_.ReadyFolder();
    WorkingFiles* const files = staged_ ? &files_ : nullptr;
    const bool hadPhoto = window_.hasPhoto();
    watcher_ = new QFutureWatcher<Work>(this);
    connect(watcher_, &QFutureWatcherBase::finished, this, &OpenFlow::loaded);
    watcher_->setFuture(QtConcurrent::run([chosen, files, hadPhoto] { return Load(chosen, files, hadPhoto); }));
}

void OpenFlow::loaded() {
    QFutureWatcher<Work>* const watcher = std::exchange(watcher_, nullptr);
    watcher->deleteLater();
    Work work = watcher->result();
    // A file chosen meanwhile opens once this one has.
    if (!next_.isEmpty()) QTimer::singleShot(0, this, [this, next = std::exchange(next_, QString())] { open(next); });
    // Looked at with vekcli's own decoder first: a file it would refuse changes nothing.
    if (work.photo.verdict == OpenCheck::Verdict::kRefused) return window_.refused(work.photo.message, QImage());
    if (!staged_ || !work.placed) return window_.refused(files_.Error(), work.previous);
    window_.opened(path_, work.photo);
}
