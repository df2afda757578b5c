#include "gui/files/photo_names.h"

#include <QFileInfo>
#include <QStringList>
#include <cmath>

QString WindowTitle(const QString& path, QSize size, double zoom) {
    if (path.isEmpty()) return QString::fromUtf8(kCaption);
    const QString name = QFileInfo(path).fileName() + QStringLiteral("[*]");
    // A default QSize is -1 by -1 and so counts as empty, as does one with either side zero.
    if (size.isEmpty()) return QStringLiteral("%1 \u2014 %2").arg(name, QString::fromUtf8(kCaption));
    return QStringLiteral("%1 \u2014 %2 \u00d7 %3 \u2014 %4 \u2014 %5")
        .arg(name)
        .arg(size.width())
        .arg(size.height())
        .arg(ZoomPercent(zoom), QString::fromUtf8(kCaption));
}

QString ZoomPercent(double zoom) {
    const double percent = zoom * 100;
    // The limit is 9.95, not 10, because one decimal would round 9.96 to "10.0"; it gives "10 %",
    // while 9.94 gives "9.9 %".
    const QString number = percent >= 9.95 ? QString::number(std::lround(percent)) : QString::number(percent, 'f', 1);
    return number + QStringLiteral(" %");
}

QString WithJpegExtension(const QString& path) {
    if (path.isEmpty()) return path;
    const QString name = QFileInfo(path).fileName();
    // A name that only begins with a dot (".photo") has no extension either.
    const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
    // Whatever follows an inner dot counts as an extension, so "kite.v2" stays as it is.
    if (dot > 0 && dot < name.size() - 1) return path;
    // "kite." and "kite" both become "kite.jpg".
    return path.endsWith(QLatin1Char('.')) ? path + QStringLiteral("jpg") : path + QStringLiteral(".jpg");
}

namespace {

// Extensions of the image formats a photo is commonly kept in besides JPEG and PNG, lower case.
const QStringList kOtherImageExtensions = {
    QStringLiteral("tif"), QStringLiteral("tiff"), QStringLiteral("webp"), QStringLiteral("gif"),
    QStringLiteral("bmp"), QStringLiteral("heic"), QStringLiteral("heif"), QStringLiteral("avif"),
    QStringLiteral("jxl"), QStringLiteral("jp2"),  QStringLiteral("j2k"),  QStringLiteral("ppm"),
    QStringLiteral("pgm"), QStringLiteral("pnm"),  QStringLiteral("pbm"),  QStringLiteral("tga"),
    QStringLiteral("ico"), QStringLiteral("svg"),  QStringLiteral("psd"),  QStringLiteral("xcf"),
    QStringLiteral("exr"), QStringLiteral("dng"),  QStringLiteral("raw"),  QStringLiteral("cr2"),
    QStringLiteral("nef"), QStringLiteral("arw"),  QStringLiteral("orf")};

}  // namespace

bool NamesOtherImageFormat(const QString& path) {
    const QString name = QFileInfo(path).fileName();
    const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
    // Only the last extension counts, in either case: "kite.PNG" matches, "kite.png.jpg" and
    // "kite.txt" do not.
    return dot > 0 && kOtherImageExtensions.contains(name.mid(dot + 1).toLower());
}

QString OtherFormatRefusal(const QString& path) {
    return QStringLiteral(
               "vek saves JPEG and PNG files: \u201c%1\u201d names another image format, and JPEG data "
               "under that name would mislead every program that opens it.\nThe image was not saved; choose a "
               "name ending in .jpg, or .png for a PNG.")
        .arg(QFileInfo(path).fileName());
}

QString ReplaceQuestion(const QString& path, bool opened) {
    QString text = QStringLiteral("%1 already exists.\nDo you want to replace it?").arg(QFileInfo(path).fileName());
    // SaveFlow compares canonical paths for this, so a symbolic link to the opened photo gets the
    // warning too.
    if (opened) text += QStringLiteral("\nThis is the photo you opened; replacing it loses the original.");
    return text;
}
