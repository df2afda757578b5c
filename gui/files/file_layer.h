#pragma once
// The file operations the working files are made of, one call per step, so that a test can
// make any single step fail (refused, a write error or a full disk part way through a copy).
// Save As replaces its file by the output library's one replacement path, whose steps are
// the ReplaceSteps this layer inherits. The base class does them on the real file system.
#include <QByteArray>
#include <QString>
#include <QtGlobal>
#include <optional>

#include "output/replace_steps.h"

// What a file holds, told apart by its size and SHA-256.
struct FileDigest {
    qint64 size = 0;
    QByteArray sha256;

    bool operator==(const FileDigest&) const = default;
};

class FileLayer : public ReplaceSteps {
public:
    ~FileLayer() override = default;

    // A new private folder (mode 0700, recording this process as its owner) under base;
    // its path, or empty with the reason in error.
    virtual QString MakeFolder(const QString& base, QString& error);
    // Copies from into a new file to (mode 0600), which must not exist yet; neither may be a
    // symbolic link. A copy that fails part way (a full disk) may leave part of to behind; the
    // caller removes it.
    virtual bool Copy(const QString& from, const QString& to, QString& error);
    // Copies from into the open file fd, which is to become to (named so in the error).
    virtual bool CopyInto(const QString& from, int fd, const QString& to, QString& error);
    // Writes the PNG of the JPEG from into the open file fd, which is to become to.
    virtual bool PngInto(const QString& from, int fd, const QString& to, QString& error);
    // Renames within one folder. replace: an existing to is replaced in the same step;
    // otherwise the rename fails when to exists, so nothing is ever overwritten.
    virtual bool Rename(const QString& from, const QString& to, bool replace, QString& error);
    virtual bool Remove(const QString& path);
    // Whether anything has that name, a symbolic link too.
    virtual bool Exists(const QString& path);
    // Empty when the file is missing, a symbolic link or cannot be read to its end.
    virtual std::optional<FileDigest> Digest(const QString& path);
};
