#pragma once
// Open as a flow of its own: a chosen file is checked, decoded and copied into the working
// folder on a worker, and the copies put in place there once it opens, while the window goes on
// painting and answering; the window thread leaves the working files alone until the Open is
// done. The window is told once: the photo opened, or why nothing changed. One Open owns the
// working folder at a time: a file chosen meanwhile opens once it is done.
#include <QFutureWatcher>
#include <QImage>
#include <QObject>
#include <QString>
#include <functional>

#include "gui/files/opened_photo.h"
#include "gui/files/working_files.h"

class OpenFlow : public QObject {
    Q_OBJECT

public:
    // What the flow tells the window it serves.
    struct Window {
        std::function<bool()> hasPhoto;  // whether a photo is open now
        // The photo is the working files' now: the window shows it.
        std::function<void(const QString& chosen, OpenedPhoto& photo)> opened;
        // Nothing opened, for this reason; previous, when not null, is the previous image as the
        // working files hold it now (they could not be placed after a photo was open).
        std::function<void(const QString& why, const QImage& previous)> refused;
    };
    OpenFlow(WorkingFiles& files, Window window, QObject* parent = nullptr);
    // An Open's worker may be copying into the working folder still: waited for.
    ~OpenFlow() override;

    // Opens the file chosen; one chosen while an Open is in flight follows it.
    void open(const QString& chosen);
    // Whether an Open is being checked and decoded now.
    bool isOpening() const { return watcher_ != nullptr; }
    // The window closes: an Open in flight is waited for and nothing of it follows, nor of a
    // file chosen meanwhile.
    void abandon();

private:
    // What the worker gives back: the photo checked and decoded, and its copies staged in the
    // working folder meanwhile.
    struct Work {
        OpenedPhoto photo;
        WorkingFiles::StagedOpen staged;
        bool placed = false;  // the copies are the working files now
        QImage previous;      // the previous image as the files have it, when they could not be placed
    };
    // The worker's steps: check, decode and copy side by side, then place the copies.
    static Work Load(const QString& chosen, WorkingFiles* files, bool hadPhoto);
    void start(const QString& chosen);
    // The worker is done: the window is told.
    void loaded();

    WorkingFiles& files_;
    Window window_;
    // The Open in flight on its worker, the file it is for, whether the folder took copies,
    // and the file chosen meanwhile, opened next.
    QFutureWatcher<Work>* watcher_ = nullptr;
    QString path_;
    bool staged_ = false;
    QString next_;
};
