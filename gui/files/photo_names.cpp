#include "gui/files/photo_names.h"

#include <QFileInfo>

QString WindowTitle(const QString& path) {
    if (path.isEmpty()) return QString::fromUtf8(kCaption);
    return QStringLiteral("%1[*] \u2014 %2").arg(QFileInfo(path).fileName(), QString::fromUtf8(kCaption));
}

QString WithJpegExtension(const QString& path) {
    if (path.isEmpty()) return path;
    const QString name = QFileInfo(path).fileName();
    // A name that only begins with a dot (".photo") has no extension either.
    const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
    if (dot > 0 && dot < name.size() - 1) return path;
    return path.endsWith(QLatin1Char('.')) ? path + QStringLiteral("jpg") : path + QStringLiteral(".jpg");
}
