// Stands in for a vek that is killed during a run: starts its arguments as a run, prints the
// child's process id and waits.
#include <QCoreApplication>
#include <QStringList>
#include <cstdio>

#include "gui/run/vekcli_run.h"

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    VekcliRun run(app.arguments().mid(1), RunOptions{});
    run.start();
    std::printf("%lld\n", static_cast<long long>(run.processId()));
    std::fflush(stdout);
    return app.exec();
}
