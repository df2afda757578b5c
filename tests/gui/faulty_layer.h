#pragma once
// A file layer that fails at one chosen step of its copies, renames and removals and of the
// replacement path's system calls: refused outright (EIO), or a copy that stops part way as on
// a full disk. Counting the steps of a
// fault-free run tells a test how many single failures there are to try.
#include <QFile>
#include <QFileInfo>
#include <QStringList>
#include <cerrno>
#include <unistd.h>

#include "gui/files/file_layer.h"

enum class Fault { Refuse, FullDisk };

class FaultyLayer : public FileLayer {
public:
    int failAt = -1;         // index of the step that fails; -1: none
    bool noUnnamed = false;  // as on a file system that makes no unnamed files (FAT)
    Fault fault = Fault::Refuse;
    int steps = 0;  // steps taken so far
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
    bool CopyInto(const QString& from, int fd, const QString& to, QString& error) override {
        log << "copy into new " + QFileInfo(to).fileName();
        if (Fails()) {
            if (fault == Fault::FullDisk) {
                QFile in(from);
                if (in.open(QIODevice::ReadOnly)) {
                    const QByteArray half = in.read(in.size() / 2);
                    if (::write(fd, half.constData(), size_t(half.size())) < 0) return false;
                }
            }
            error = QStringLiteral("cannot write %1: No space left on device").arg(to);
            return false;
        }
        return FileLayer::CopyInto(from, fd, to, error);
    }
    bool Remove(const QString& path) override { return Fails() ? false : FileLayer::Remove(path); }

    // The steps of the one replacement path, failing with EIO.
    int NewUnnamed(int folder, mode_t mode) override {
        log << "new unnamed";
        if (noUnnamed) {
            errno = EOPNOTSUPP;
            return -1;
        }
        return Refused() ? -1 : FileLayer::NewUnnamed(folder, mode);
    }
    int NewNamed(int dirFd, const std::string& name, mode_t mode) override {
        log << "new named";
        return Refused() ? -1 : FileLayer::NewNamed(dirFd, name, mode);
    }
    bool CopyAttributes(int fd, const OutputTarget& of) override {
        log << "attributes of " + QFileInfo(QString::fromStdString(of.path)).fileName();
        return !Refused() && FileLayer::CopyAttributes(fd, of);
    }
    bool FlushData(int fd) override {
        log << "flush";
        return !Refused() && FileLayer::FlushData(fd);
    }
    bool NameUnnamed(int fd, int folder, const std::string& name) override {
        log << "name " + QString::fromStdString(name);
        return !Refused() && FileLayer::NameUnnamed(fd, folder, name);
    }
    bool RenameOver(int fromDir, const std::string& from, int toDir, const std::string& to) override {
        log << "rename over " + QString::fromStdString(to);
        return !Refused() && FileLayer::RenameOver(fromDir, from, toDir, to);
    }
    bool FlushNamesOf(int folder) override {
        // The folder by the name the kernel knows it by.
        log << "flush folder " + QFileInfo(QFile::symLinkTarget("/proc/self/fd/" + QString::number(folder))).fileName();
        return !Refused() && FileLayer::FlushNamesOf(folder);
    }

private:
    bool Refused() {
        if (!Fails()) return false;
        errno = EIO;
        return true;
    }
    bool Fails() {
        if (steps++ != failAt) return false;
        hit = true;
        return true;
    }
};
