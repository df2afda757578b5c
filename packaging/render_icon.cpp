// vek-icon OUTDIR SIZE...: writes the application icon the windows use as
// OUTDIR/SIZExSIZE/apps/vek.png for each SIZE, the layout of an icon theme.
#include "gui/app_icon.h"

#include <QDir>
#include <QGuiApplication>
#include <QImage>

#include <cstdio>

int main(int argc, char** argv) {
    QGuiApplication app(argc, argv);  // pixmaps need a platform, offscreen will do
    if (argc < 3) {
        std::fprintf(stderr, "usage: vek-icon OUTDIR SIZE...\n");
        return 1;
    }
    const QImage icon = AppIconPixmap().toImage();
    for (int i = 2; i < argc; ++i) {
        const int size = QString::fromLocal8Bit(argv[i]).toInt();
        if (size <= 0) {
            std::fprintf(stderr, "vek-icon: not a size: %s\n", argv[i]);
            return 1;
        }
        const QString dir = QStringLiteral("%1/%2x%2/apps").arg(QString::fromLocal8Bit(argv[1])).arg(size);
        const QString file = dir + QStringLiteral("/vek.png");
        // The painting is 64 x 64; other sizes are smooth rescalings of it.
        const QImage scaled =
            size == icon.width() ? icon : icon.scaled(size, size, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
        if (!QDir().mkpath(dir) || !scaled.save(file, "PNG")) {
            std::fprintf(stderr, "vek-icon: cannot write %s\n", qPrintable(file));
            return 1;
        }
    }
    return 0;
}
