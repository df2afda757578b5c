#include "app_icon.h"
#include "vek.h"

#include <QApplication>

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    app.setWindowIcon(AppIcon());
    Vek vek;
    vek.show();
    // `vek FILE` opens FILE through the same steps as Open, without the dialog.
    const QStringList args = app.arguments();
    if (args.size() > 1) vek.OpenFile(args.at(1));
    return app.exec();
}
