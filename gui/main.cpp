#include "gui/app_icon.h"
#include "gui/platform/private_directory.h"
#include "gui/platform/signal_bridge.h"
#include "gui/vek.h"
#include "vek_version.h"
#include "gui/files/working_files.h"

#include <QApplication>
#include <QCommandLineParser>
#include <QTimer>
#include <cstdio>

namespace {

void Describe(QCommandLineParser& parser) {
    QCoreApplication::setApplicationName(QStringLiteral("vek"));
    QCoreApplication::setApplicationVersion(QStringLiteral(VEK_VERSION));
    parser.setApplicationDescription(
        QStringLiteral("JPEG photo enhancement: open a photo, run one of vekcli's methods on it, compare, "
                       "undo and save."));
    parser.addHelpOption();
    parser.addVersionOption();
    parser.addPositionalArgument(QStringLiteral("FILE"), QStringLiteral("A JPEG photo to open at start."),
                                 QStringLiteral("[FILE]"));
}

// --help and --version need no window system: answered before one is sought.
void AnswerHelpOrVersion(int argc, char** argv) {
    QStringList arguments;
    for (int i = 0; i < argc; ++i) arguments << QString::fromLocal8Bit(argv[i]);
    QCommandLineParser parser;
    const QCommandLineOption help = parser.addHelpOption();
    const QCommandLineOption version = parser.addVersionOption();
    // Options of Qt's own (-platform, -style, ...) fail this parse; the window system takes them.
    if (!parser.parse(arguments) || !(parser.isSet(help) || parser.isSet(version))) return;
    QCoreApplication app(argc, argv);
    QCommandLineParser full;
    Describe(full);
    full.process(app);  // prints and ends the program
}

}  // namespace

int main(int argc, char** argv) {
    AnswerHelpOrVersion(argc, argv);
    QApplication app(argc, argv);
    QCommandLineParser parser;
    Describe(parser);
    parser.process(app);
    const QStringList files = parser.positionalArguments();
    if (files.size() > 1) {
        std::fprintf(stderr, "vek: one FILE at most (see vek --help)\n");
        return 1;
    }

    app.setWindowIcon(AppIcon());
    // What vek processes of this user left when they died: their working copies of photos.
    RemoveStalePrivateDirectories(ChooseTemporaryFolder(), WorkingFiles::IsOwnName);
    Vek vek;
    // SIGTERM, SIGINT and SIGHUP end vek as Exit does, a running vekcli first.
    SignalBridge endings;
    QObject::connect(&endings, &SignalBridge::Received, &vek,
                     [&vek] { vek.endOnSignal([] { QCoreApplication::quit(); }); });
    vek.show();
    // `vek FILE` opens FILE through the same steps as Open, without the dialog, once the event
    // loop runs, so a signal that comes meanwhile finds a loop to end.
    if (!files.isEmpty()) {
        const QString file = files.first();
        auto* said = new QObject(&vek);
        QObject::connect(&vek, &Vek::openFinished, said, [said, file](bool opened, QString why) {
            if (!opened)
                std::fprintf(stderr, "vek: cannot open %s: %s\n", qPrintable(file), qPrintable(why.replace('\n', ' ')));
            said->deleteLater();  // the first Open's end only
        });
        QTimer::singleShot(0, &vek, [&vek, file] { vek.openFile(file); });
    }
    return app.exec();
}
