// The runner with stand-in programs: where the program is found, its priority and working
// directory, how each run ends (not found, status, crash, cancel, a child that outlives it, a
// flood of output, a time limit), the console window fed by it, and a child that dies with vek.
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QPlainTextEdit>
#include <QProcess>
#include <QProgressBar>
#include <QPushButton>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTimer>
#include <QtTest>
#include <chrono>
#include <csignal>
#include <sys/resource.h>
#include <unistd.h>

#include "gui/platform/run_console.h"
#include "gui/run/vekcli_progress.h"
#include "gui/run/vekcli_run.h"
#include "tests/gui/gui_fixtures.h"

using namespace std::chrono_literals;

namespace {

QString ReadText(const QString& path) { return QString::fromLocal8Bit(Read(path)); }

// Leaves the time limit as RunOptions sets it. The default priority is Idle, so a test that wants
// the front end's own niceness has to ask for Normal.
RunOptions In(const QString& directory, ChildPriority priority = ChildPriority::Idle) {
    RunOptions options;
    options.directory = directory;
    options.priority = priority;
    return options;
}

// Starts the run and lets the event loop go until it has told its end, once.
RunOutcome Finish(VekcliRun& run, int timeoutMs = 20000) {
    // The spy is connected before start() so that it records every ending of this run, including
    // one told early.
    QSignalSpy finished(&run, &VekcliRun::finished);
    run.start();
    // wait() counts only signals that arrive while it spins the event loop. An ending emitted
    // inside start() itself would run into the timeout, so even a program that is not found must
    // report its end from the loop.
    if (!finished.wait(timeoutMs)) return {};
    QTest::qWait(20);  // a second ending would come now
    if (finished.count() != 1) return {};
    return finished.first().first().value<RunOutcome>();
}

}  // namespace


// Qt Test runs the slots in the order they are declared, all in one process. They share bin_ and
// the PATH set by initTestCase(), so a slot that changes PATH or the current directory must put it
// back for the slots after it.
class TestVekcliRun : public QObject {
    Q_OBJECT
    QTemporaryDir bin_;  // on PATH for the whole test
    QByteArray oldPath_;

    QString Script(const QString& name, const QByteArray& body) {
        const QString path = bin_.filePath(name);
        WriteStandIn(path, body);
        return path;
    }

private Q_SLOTS:
    void initTestCase() {
        // The spy in Finish() stores signal arguments as QVariant, which needs RunOutcome known to
        // the meta-type system.
        qRegisterMetaType<RunOutcome>();
        QVERIFY(bin_.isValid());
        oldPath_ = qgetenv("PATH");
        qputenv("PATH", QFile::encodeName(bin_.path()) + ":" + oldPath_);
        // Report the niceness and working directory into the file named by $1.
        Script("vek-standin-report", "nice > \"$1\"\npwd >> \"$1\"\n");
        Script("vek-standin-slow", "sleep 1\necho done > \"$1\"\n");
        // Writes to both streams: the outcomes row expects "line one" and "oops" together, in that
        // order, so standard error must be captured with standard output.
        Script("vek-standin-fail", "echo line one\necho oops >&2\nexit 3\n");
        // $$ is the script's own shell, so the started program itself dies of the signal rather
        // than ending with a status.
        Script("vek-standin-crash", "echo before\nkill -SEGV $$\n");
        // 600 dots at 0.1 s each take about 60 s, and the file named by $1 is written only after
        // the last one. A missing file therefore shows that the run was cut short.
        Script("vek-standin-dots",
               "printf 'Start\\n'\ni=0\nwhile [ $i -lt 600 ]; do printf .; sleep 0.1; i=$((i+1)); done\n"
               "echo finished > \"$1\"\n");
        // The background sleep inherits the script's output and holds it open for 300 s after the
        // script has ended. A runner that waited for the output to close would hang that long.
        Script("vek-standin-child", "sleep 300 &\necho $! > \"$1\"\n");
        // 300000 bytes are more than a Linux pipe holds by default (64 KiB), so the program can
        // finish only if its output is read while it runs. There is no newline in it either.
        Script("vek-standin-flood", "head -c 300000 /dev/zero | tr '\\0' .\n");
        // "armed" is printed only after the trap is set, so a cancel sent on the first output
        // cannot arrive while SIGTERM would still end the script.
        Script("vek-standin-stubborn", "trap '' TERM\necho armed\nwhile :; do sleep 0.1; done\n");
    }
    void cleanupTestCase() { qputenv("PATH", oldPath_); }

    void runsAtLowestPriorityInGivenDirectory() {
        QTemporaryDir work;
        const QString report = work.filePath("report");
        VekcliRun idle({"vek-standin-report", report}, In(work.path()));
        const RunOutcome outcome = Finish(idle);
        const QStringList lines = ReadText(report).split('\n', Qt::SkipEmptyParts);
        QCOMPARE(lines.size(), 2);
        QCOMPARE(lines[0], QStringLiteral("19"));
        // pwd may spell the path differently when a part of it is a symbolic link, so both sides
        // are resolved before they are compared.
        QCOMPARE(QDir(lines[1]).canonicalPath(), QDir(work.path()).canonicalPath());
        QVERIFY(outcome.started);
        QCOMPARE(outcome.exitCode, 0);
        QVERIFY(!outcome.crashed && !outcome.cancelled && !outcome.timedOut);

        // At normal priority the child keeps the front end's own.
        errno = 0;
        // The expected value is read from this process instead of being taken as 0, so the check
        // also holds when the tests themselves run under nice.
        const int own = getpriority(PRIO_PROCESS, 0);
        VekcliRun normal({"vek-standin-report", report}, In(work.path(), ChildPriority::Normal));
        QVERIFY(Finish(normal).started);
        QCOMPARE(ReadText(report).split('\n').first(), QString::number(own));
    }

    void notStarted() {
        QTemporaryDir work;
        VekcliRun missing({"vek-no-such-program"}, In(work.path()));
        RunOutcome outcome = Finish(missing);
        QVERIFY(!outcome.started);
        QCOMPARE(outcome.error, QStringLiteral("Program not found: vek-no-such-program"));
        VekcliRun empty({}, In(work.path()));
        QVERIFY(!Finish(empty).started);
        // A working directory that does not exist: the program cannot be started there.
        VekcliRun nowhere({"vek-standin-report", "/dev/null"}, In(work.filePath("gone")));
        outcome = Finish(nowhere);
        QVERIFY(!outcome.started);
        QVERIFY(!outcome.error.isEmpty());
    }

    void neverFromCurrentDirectory() {
        QTemporaryDir here;
        WriteStandIn(here.filePath("vek-standin-cwd"), "touch ran\n");
        const QString oldDir = QDir::currentPath();
        const QByteArray path = qgetenv("PATH");
        QVERIFY(QDir::setCurrent(here.path()));
        qputenv("PATH", path + "::.");  // empty and relative entries both mean "here"
        QVERIFY(FindProgram("vek-standin-cwd").isEmpty());
        QVERIFY(FindProgram("./vek-standin-cwd").isEmpty());
        VekcliRun run({"vek-standin-cwd"}, In(here.path()));
        // Kept in a variable so that PATH and the current directory are restored before the result
        // is checked: a failing QVERIFY leaves the slot at once.
        const bool started = Finish(run).started;
        qputenv("PATH", path);
        QDir::setCurrent(oldDir);
        QVERIFY(!started);
        // The script would create "ran" in its working directory, which is this folder, so the
        // missing file shows that it never ran.
        QVERIFY(!QFile::exists(here.filePath("ran")));
    }

    void ownDirectoryBeforePath() {
        // The process id keeps test processes running at the same time from sharing a name, as one
        // of the two files goes into the application's real directory.
        const QString name = QStringLiteral("vek-standin-order-%1").arg(getpid());
        const QString beside = QCoreApplication::applicationDirPath() + "/" + name;
        WriteStandIn(beside, "echo beside > \"$1\"\n");
        Script(name, "echo path > \"$1\"\n");
        QTemporaryDir work;
        VekcliRun run({name, work.filePath("who")}, In(work.path(), ChildPriority::Normal));
        const bool started = Finish(run).started;
        const QString found = FindProgram(name);
        // No temporary folder cleans up this copy, so it is removed before the checks that could
        // leave the slot.
        QFile::remove(beside);
        QVERIFY(started);
        QCOMPARE(ReadText(work.filePath("who")), QStringLiteral("beside\n"));
        QCOMPARE(found, beside);
        QCOMPARE(FindProgram(name), bin_.filePath(name));  // once it is gone from beside
    }

    void tellsItsEndOnlyAfterTheEnd() {
        QTemporaryDir work;
        VekcliRun run({"vek-standin-slow", work.filePath("done")}, In(work.path()));
        bool endedEarly = false;
        // Looks for the file at the moment the signal arrives. The script writes it as its last
        // act, so a signal sent before the program ended would find it missing.
        connect(&run, &VekcliRun::finished, this, [&] { endedEarly = !QFile::exists(work.filePath("done")); });
        run.start();
        QVERIFY(run.isRunning());
        QVERIFY(run.processId() > 0);
        QVERIFY(!QFile::exists(work.filePath("done")));  // start() returned at once
        QTRY_VERIFY_WITH_TIMEOUT(!run.isRunning(), 10000);
        QVERIFY(!endedEarly);
        QCOMPARE(ReadText(work.filePath("done")), QStringLiteral("done\n"));
        QCOMPARE(run.processId(), 0);
    }

    // How each run ends. `act` runs once the program has printed its first output.
    void outcomes_data() {
        QTest::addColumn<QString>("program");
        QTest::addColumn<int>("limitMs");
        QTest::addColumn<bool>("cancel");
        QTest::addColumn<int>("exitCode");
        QTest::addColumn<bool>("crashed");
        QTest::addColumn<bool>("cancelled");
        QTest::addColumn<bool>("timedOut");
        QTest::addColumn<QString>("outputStart");
        QTest::newRow("non-zero status") << "vek-standin-fail" << -1 << false << 3 << false << false << false
                                         << "line one\noops\n";
        QTest::newRow("crash") << "vek-standin-crash" << -1 << false << -1 << true << false << false << "before\n";
        // A run ended by force counts as crashed with exit code -1 as well, so the cancelled and
        // timedOut flags are what tell it from a real crash.
        QTest::newRow("cancel") << "vek-standin-dots" << -1 << true << -1 << true << true << false << "Start\n";
        QTest::newRow("cancel, SIGTERM ignored")
            << "vek-standin-stubborn" << -1 << true << -1 << true << true << false << "armed\n";
        QTest::newRow("time limit") << "vek-standin-dots" << 300 << false << -1 << true << false << true << "Start\n";
        QTest::newRow("a child outlives it")
            << "vek-standin-child" << -1 << false << 0 << false << false << false << "";
        QTest::newRow("a flood of output")
            << "vek-standin-flood" << -1 << false << 0 << false << false << false << QString(300000, '.');
    }
    void outcomes() {
        QFETCH(QString, program);
        QFETCH(int, limitMs);
        QFETCH(bool, cancel);
        QFETCH(int, exitCode);
        QFETCH(bool, crashed);
        QFETCH(bool, cancelled);
        QFETCH(bool, timedOut);
        QFETCH(QString, outputStart);
        QTemporaryDir work;
        const QString file = work.filePath("file");
        RunOptions options = In(work.path());
        if (limitMs >= 0) options.limit = std::chrono::milliseconds(limitMs);
        VekcliRun run({program, file}, options, VekcliProgress(40, 1));
        QByteArray seen;
        int lastDone = -1, lastTotal = -1;
        connect(&run, &VekcliRun::output, this, [&](const QByteArray& bytes) {
            // Taken before the bytes are appended, so cancel() is called once, on the first output
            // only.
            const bool first = seen.isEmpty();
            seen += bytes;
            if (first && cancel) run.cancel();
        });
        connect(&run, &VekcliRun::progress, this, [&](int done, int total) {
            lastDone = done;
            lastTotal = total;
        });
        const auto started = std::chrono::steady_clock::now();
        const RunOutcome outcome = Finish(run, 30000);
        const auto took = std::chrono::steady_clock::now() - started;
        QVERIFY(outcome.started);
        QCOMPARE(outcome.exitCode, exitCode);
        QCOMPARE(outcome.crashed, crashed);
        QCOMPARE(outcome.cancelled, cancelled);
        QCOMPARE(outcome.timedOut, timedOut);
        QCOMPARE(outcome.output.left(outputStart.size()), outputStart);
        // The pieces told by the output signal must add up to exactly the output in the outcome,
        // with nothing lost or repeated.
        QCOMPARE(QString::fromLocal8Bit(seen), outcome.output);
        // Holds for the programs that print no dots too: the total must be told at least once in
        // each run.
        QCOMPARE(lastTotal, 40);
        if (program == "vek-standin-flood") {
            QCOMPARE(outcome.output.size(), 300000);
            // 300000 dots against a total of 40: the count stops at the total.
            QCOMPARE(lastDone, 40);
        }
        if (program == "vek-standin-dots") {
            QVERIFY(!QFile::exists(file));  // ended long before its 60 seconds
            QVERIFY(took < 10s);
        }
        if (program == "vek-standin-stubborn")
            QVERIFY(took >= VekcliRun::kGrace * 3 / 4);  // killed only after the grace
        if (program == "vek-standin-child") {
            // Its child goes with it; the end is not held up by it.
            const qint64 child = Read(file).trimmed().toLongLong();
            QVERIFY(child > 0);
            // Polled, since the process may vanish slightly after the end is told. Its own 300 s
            // are far longer than the poll waits.
            QTRY_VERIFY(!Runs(child));
            QVERIFY(took < 10s);
        }
    }

    // The console shows output while the child runs, counts its dots, is the one modal
    // window, and its Cancel ends the child.
    void consoleLiveOutputAndCancel() {
        QTemporaryDir work;
        RunConsole console;
        VekcliRun run({"vek-standin-dots", work.filePath("end")}, In(work.path()), VekcliProgress(40, 2));
        FeedConsole(run, console);
        auto* bar = console.findChild<QProgressBar*>("Progress");
        int seenValue = -1;
        QString seenText;
        bool wasModal = false;
        QTimer poll;
        connect(&poll, &QTimer::timeout, &console, [&] {
            // Waiting for three counted dots makes sure that "Start" and at least "..." have
            // reached the text before it is read.
            if (bar->value() < 3) return;
            seenValue = bar->value();
            seenText = console.findChild<QPlainTextEdit*>("Text")->toPlainText();
            wasModal = QApplication::activeModalWidget() == &console && console.isVisible();
            // Stopped before the click so that a later tick cannot press Cancel again or overwrite
            // what was seen.
            poll.stop();
            QTest::mouseClick(console.findChild<QPushButton*>("Cancel"), Qt::LeftButton);
        });
        connect(&run, &VekcliRun::finished, &console, &RunConsole::finish);
        poll.start(50);
        console.show();
        const RunOutcome outcome = Finish(run);
        QVERIFY(seenValue >= 3);
        // VekcliProgress(40, 2) gives 40 x 2 = 80 steps.
        QCOMPARE(bar->maximum(), 80);
        QVERIFY(seenText.startsWith("Start\n..."));
        QVERIFY(wasModal);
        QCOMPARE(console.windowTitle(), QStringLiteral("vekcli"));
        QVERIFY(outcome.cancelled && outcome.crashed);
        QVERIFY(outcome.output.startsWith("Start\n"));
        QCOMPARE(console.output(), outcome.output);
        QVERIFY(!console.isVisible());
        QVERIFY(!QFile::exists(work.filePath("end")));
    }

    // A front end killed outright takes its vekcli with it.
    void childDiesWithItsParent() {
        QProcess parent;
        parent.start(RUN_PARENT_PATH, {"sleep", "300"});
        QVERIFY(parent.waitForStarted());
        QTRY_VERIFY_WITH_TIMEOUT(parent.canReadLine(), 10000);
        const qint64 child = parent.readLine().trimmed().toLongLong();
        QVERIFY(child > 0);
        // Checked while the parent lives, so that the child's absence later can be put down to the
        // parent's death.
        QVERIFY(Runs(child));
        ::kill(pid_t(parent.processId()), SIGKILL);
        QVERIFY(parent.waitForFinished());
        // SIGKILL cannot be caught, so the parent had no chance to end the child by code of its
        // own.
        QTRY_VERIFY_WITH_TIMEOUT(!Runs(child), 10000);
    }

    // A run destroyed while its program runs ends it and all it started.
    void destroyedWhileRunning() {
        QTemporaryDir work;
        // Declared outside the block because run, which knows the id, is destroyed at the block's
        // end.
        qint64 pid = 0;
        {
            VekcliRun run({"vek-standin-dots", work.filePath("end")}, In(work.path()));
            run.start();
            pid = run.processId();
            QVERIFY(pid > 0);
        }
        QTRY_VERIFY(!Runs(pid));
    }
};

// Makes a full QApplication, which the console's widgets need; a guiless main would not do.
QTEST_MAIN(TestVekcliRun)
#include "test_vekcli_run.moc"
