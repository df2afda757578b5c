#include "app_icon.h"
#include "vek.h"

#include <QApplication>
#include <QImageReader>

// Until opening files exists: `vek FILE` shows FILE as both the current and the previous picture.
static void ShowStartupPicture(Vek& vek, const QString& path) {
    const QImage picture = QImageReader(path).read();
    if (picture.isNull()) return;
    vek.Current = picture;
    vek.Previous = picture;
    vek.UpdateThumbs();
    vek.Refresh();
}

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    app.setWindowIcon(AppIcon());
    Vek vek;
    vek.show();
    if (argc > 1) ShowStartupPicture(vek, QString::fromLocal8Bit(argv[1]));
    return app.exec();
}
