#include "platform/private_directory.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

QString CreatePrivateDirectory() {
    QTemporaryDir dir(QDir::tempPath() + QStringLiteral("/vek-XXXXXX"));
    if (!dir.isValid()) return {};
    dir.setAutoRemove(false);
    const QString path = dir.path();
    // QTemporaryDir already makes it 0700; say so explicitly, it is what keeps others out.
    if (!QFile::setPermissions(path, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner)) {
        QDir().rmdir(path);
        return {};
    }
    return path;
}

// rmdir, not a recursive delete.
bool RemovePrivateDirectory(const QString& path) { return QDir().rmdir(path); }
