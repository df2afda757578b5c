#pragma once
// A file layer that fails at one chosen step of its copies, renames, flushes and removals: refused
// outright, or a copy that stops part way as on a full disk. Counting the steps of a
// fault-free run tells a test how many single failures there are to try.
#include <QFile>
#include <QFileInfo>
#include <QStringList>

#include "gui/files/file_layer.h"

enum class Fault { Refuse, FullDisk };

class FaultyLayer : public FileLayer {
public:
    int failAt = -1;  // index of the step that fails; -1: none
    Fault fault = Fault::Refuse;
    int steps = 0;    // steps taken so far
    bool hit = false;
    QStringList log;  // the copies, renames and flushes, in order, by file name

    bool Copy(const QString& from, const QString& to, QString& error) override {
        log << "copy " + QFileInfo(to).fileName();
        if (Fails()) {
            if (fault == Fault::FullDisk) {
                QFile in(from), out(to);
                if (in.open(QIODevice::ReadOnly) && out.open(QIODevice::WriteOnly | QIODevice::NewOnly))
                    out.write(in.read(in.size() / 2));
            }
            error = QStringLiteral("cannot write %1: No space left on device").arg(to);
            return false;
        }
        return FileLayer::Copy(from, to, error);
    }
    bool Rename(const QString& from, const QString& to, bool replace, QString& error) override {
        log << "rename " + QFileInfo(from).fileName() + " " + QFileInfo(to).fileName();
        if (Fails()) {
            error = QStringLiteral("cannot rename %1: Input/output error").arg(from);
            return false;
        }
        return FileLayer::Rename(from, to, replace, error);
    }
    bool Remove(const QString& path) override { return Fails() ? false : FileLayer::Remove(path); }
    bool Flush(const QString& path, QString& error) override {
        log << "flush " + QFileInfo(path).fileName();
        if (Fails()) {
            error = QStringLiteral("cannot write %1 to disk: Input/output error").arg(path);
            return false;
        }
        return FileLayer::Flush(path, error);
    }
    bool FlushFolder(const QString& folder, QString& error) override {
        log << "flush folder " + QFileInfo(folder).fileName();
        if (Fails()) {
            error = QStringLiteral("cannot write the folder %1 to disk: Input/output error").arg(folder);
            return false;
        }
        return FileLayer::FlushFolder(folder, error);
    }

private:
    bool Fails() {
        if (steps++ != failAt) return false;
        hit = true;
        return true;
    }
};
