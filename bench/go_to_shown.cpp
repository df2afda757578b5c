// How long the front end takes from "Go" to the result on screen, beside vekcli's own run of the
// same command line, in one run: each round runs vekcli alone, then the same step through the
// main window (the photo opened afresh, "Go" pressed, until the run's last step has shown the
// windows and repainted them). Prints the medians, what the front end adds and the goal for it,
// what of it comes after vekcli has ended (the part a loaded machine blurs least), and this
// process's peak memory (vekcli's excluded).
//
//   vekbench-go-to-shown PHOTO.jpg [ROUNDS] [METHOD...]
//
// Run it with QT_QPA_PLATFORM=offscreen for figures without a window system's own costs;
// bench/go-to-shown makes the 24-megapixel photo and runs every method in a process of its own.
#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QProcess>
#include <QPushButton>
#include <QTemporaryDir>
#include <algorithm>
#include <cstdio>
#include <sys/resource.h>
#include <vector>

#include "gui/run/command_line.h"
#include "gui/dialog/go_process.h"
#include "gui/view/image_view.h"
#include "gui/platform/child_process.h"
#include "gui/vek.h"
#include "gui/files/working_files.h"
#include "methods/method_table.h"

namespace {

// Tells when the main window's view has painted, and when the console window went: the first
// thing the run does once vekcli has ended.
class PaintWatch : public QObject {
public:
    bool painted = false;
    QEventLoop* loop = nullptr;
    bool finished = false;
    QObject* vekView = nullptr;
    QElapsedTimer* clock = nullptr;
    double consoleGone = 0;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::Hide && watched->objectName() == QLatin1String("RunConsole")) {
            if (consoleGone == 0) consoleGone = clock->nsecsElapsed() / 1e9;
            return false;
        }
        if (event->type() == QEvent::Paint && watched == vekView) {
            painted = true;
            if (finished && loop) loop->quit();
        }
        return false;
    }
};

// Open's own steps, waited for in an event loop of this bench's.
bool OpenAndWait(Vek& vek, const QString& photo) {
    QEventLoop loop;
    bool opened = false;
    QObject::connect(&vek, &Vek::openFinished, &loop, [&](bool ok) {
        opened = ok;
        loop.quit();
    });
    vek.openFile(photo);
    loop.exec();
    return opened;
}

double Median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

// vekcli alone on the photo with the dialog's defaults, at the front end's idle priority, in seconds.
double VekcliAlone(const QString& vekcli, const QString& photo, const QString& out, const QString& method,
                   const QList<int>& values) {
    const CommandLine line = BuildCommandLine(photo, out, method, values, vekcli);
    QProcess process;
    process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    process.setStandardOutputFile(QProcess::nullDevice());
    QElapsedTimer clock;
    clock.start();
    // At the priority the front end gives it.
    PrepareChild(process, ChildPriority::Idle);
    process.start(vekcli, line.arguments.mid(1));
    process.waitForFinished(-1);
    const double seconds = clock.nsecsElapsed() / 1e9;
    if (process.exitCode() != 0) std::fprintf(stderr, "vekcli %s failed\n", qPrintable(method));
    return seconds;
}

struct Step {
    double shown = 0;  // from "Go" to the result shown
    double run = 0;    // from "Go" to vekcli's end as the run takes it up
};

// One step through the main window, from "Go" to the result painted, in seconds.
Step GoToShown(Vek& vek, const QString& photo, const QString& method) {
    if (!OpenAndWait(vek, photo)) {
        std::fprintf(stderr, "cannot open %s\n", qPrintable(photo));
        return {};
    }
    vek.goProcess()->showFor(method);
    QEventLoop loop;
    // Shown: the run's last step is done and the main view has painted the result.
    PaintWatch watch;
    watch.loop = &loop;
    watch.vekView = vek.view();
    vek.view()->installEventFilter(&watch);
    QObject::connect(&vek, &Vek::runFinished, &loop, [&] {
        watch.finished = true;
        if (watch.painted) loop.quit();
    });
    QElapsedTimer clock;
    watch.clock = &clock;
    clock.start();
    vek.goProcess()->findChild<QPushButton*>("Command1")->click();
    watch.painted = false;
    for (QWidget* window : QApplication::topLevelWidgets())
        if (window->objectName() == QLatin1String("RunConsole")) window->installEventFilter(&watch);
    loop.exec();
    Step step;
    step.shown = clock.nsecsElapsed() / 1e9;
    step.run = watch.consoleGone;
    if (vek.runMessage()) std::fprintf(stderr, "run failed: %s\n", qPrintable(vek.runMessage()->text()));
    return step;
}

}  // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() < 2) {
        std::fprintf(stderr, "usage: vekbench-go-to-shown PHOTO.jpg [ROUNDS] [METHOD...]\n");
        return 2;
    }
    const QString photo = args[1];
    const int rounds = args.size() > 2 ? std::max(1, args[2].toInt()) : 3;
    QStringList methods = args.mid(3);
    if (methods.isEmpty())
        for (const MethodEntry& m : kMethods) methods << QString::fromLatin1(m.word);
    const QString vekcli = QCoreApplication::applicationDirPath() + "/vekcli";
    QTemporaryDir scratch;

    Vek vek;
    vek.setProgram(vekcli);
    vek.resize(1600, 1000);
    vek.show();
    std::printf(
        "| Method | vekcli alone | Go to shown | front end adds | of which after vekcli | goal |\n"
        "|---|---|---|---|---|---|\n");
    for (const QString& method : methods) {
        vek.goProcess()->showFor(method);
        const QList<int> values = vek.goProcess()->values();
        std::vector<double> alone, shown, after;
        for (int i = 0; i < rounds; ++i) {
            alone.push_back(VekcliAlone(vekcli, photo, scratch.filePath("alone.jpg"), method, values));
            const Step step = GoToShown(vek, photo, method);
            shown.push_back(step.shown);
            after.push_back(step.shown - step.run);
        }
        const double a = Median(alone), s = Median(shown);
        const double goal = (method == "ResDouble" ? 0.3 : 0.15) + 0.1 * a;
        std::printf("| %s | %.3f s | %.3f s | %.3f s | %.3f s | %.3f s |\n", qPrintable(method), a, s, s - a,
                    Median(after), goal);
        std::fflush(stdout);
    }
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    std::printf("peak memory of the front end: %.0f MiB\n", usage.ru_maxrss / 1024.0);
    return 0;
}
