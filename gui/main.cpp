#include "app_icon.h"
#include "platform/private_directory.h"
#include "platform/signal_bridge.h"
#include "vek.h"
#include "working_files.h"

#include <QApplication>

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    app.setWindowIcon(AppIcon());
    // What vek processes of this user left when they died: their working copies of photos.
    RemoveStalePrivateDirectories(ChooseTemporaryFolder(), WorkingFiles::IsOwnName);
    Vek vek;
    // SIGTERM, SIGINT and SIGHUP end vek as Exit does, a running vekcli first.
    SignalBridge endings;
    QObject::connect(&endings, &SignalBridge::Received, &vek, [&vek] { vek.EndOnSignal([] { QCoreApplication::quit(); }); });
    vek.show();
    // `vek FILE` opens FILE through the same steps as Open, without the dialog.
    const QStringList args = app.arguments();
    if (args.size() > 1) vek.OpenFile(args.at(1));
    return app.exec();
}
