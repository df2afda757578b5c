// Starting a program and waiting for it, with stand-in scripts: where the program is found,
// its priority and working directory, the wait, the outcome, and the console window with
// live output, progress and Cancel.
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTimer>
#include <QtTest>
#include <sys/resource.h>
#include <unistd.h>

#include "tests/gui/gui_fixtures.h"
#include "gui/platform/run_console.h"
#include "gui/platform/super_shell.h"
#include "gui/vekcli_progress.h"

namespace {

// Runs small shell scripts through SuperShell and judges it by what they leave behind: files in a
// temporary directory and the fields of a ShellOutcome. initTestCase has to come first, since it
// puts the scripts' directory on PATH and writes the shared ones that later tests start by bare
// name. Each script takes the file to write as its first argument, so a missing file shows that a
// script never ran or was ended early. The last test passes in its own RunConsole, to watch the
// window while SuperShell is still waiting.
QString ReadText(const QString& path) { return QString::fromLocal8Bit(Read(path)); }

}  // namespace

class TestSuperShell : public QObject {
    Q_OBJECT
    QTemporaryDir bin_;  // on PATH for the whole test
    QByteArray oldPath_;

    QString Script(const QString& name, const QByteArray& body) {
        const QString path = bin_.filePath(name);
        WriteStandIn(path, body);
        return path;
    }

private slots:
    void initTestCase() {
        QVERIFY(bin_.isValid());
        oldPath_ = qgetenv("PATH");
        qputenv("PATH", QFile::encodeName(bin_.path()) + ":" + oldPath_);
        // Report the niceness and working directory into the file named by $1.
        Script("vek-standin-report", "nice > \"$1\"\npwd >> \"$1\"\n");
        // The file appears only after a second, so a SuperShell that returned early would leave
        // the caller without its "done" line.
        Script("vek-standin-slow", "sleep 1\necho done > \"$1\"\n");
        Script("vek-standin-fail", "echo line one\necho oops >&2\nexit 3\n");
        // 600 dots at 0.1 s each take at least a minute, and the file is written only after the
        // last one. A child ended early therefore leaves no file.
        Script("vek-standin-dots", "printf 'Start\\n'\ni=0\nwhile [ $i -lt 600 ]; do printf .; sleep 0.1; i=$((i+1)); done\n"
                                   "echo finished > \"$1\"\n");
    }
    void cleanupTestCase() { qputenv("PATH", oldPath_); }

    void runsAtLowestPriorityInGivenDirectory() {
        QTemporaryDir work;
        const QString report = work.filePath("report");
        ShellOutcome outcome;
        QVERIFY(SuperShell({"vek-standin-report", report}, work.path(), INFINITE, SW_HIDE, IDLE_PRIORITY_CLASS,
                           &outcome));
        const QStringList lines = ReadText(report).split('\n', Qt::SkipEmptyParts);
        QCOMPARE(lines.size(), 2);
        // 19 is the weakest niceness on Linux, which is what the idle class has to come out as.
        QCOMPARE(lines[0], QStringLiteral("19"));
        // Canonical paths are compared because the temporary directory may be reached through a
        // symbolic link, which pwd and Qt can spell differently.
        QCOMPARE(QDir(lines[1]).canonicalPath(), QDir(work.path()).canonicalPath());
        QCOMPARE(outcome.exitCode, 0);
        QVERIFY(!outcome.crashed && !outcome.cancelled && !outcome.timedOut);

        // Without the idle class the child keeps the front end's own priority.
        errno = 0;
        const int own = getpriority(PRIO_PROCESS, 0);
        QVERIFY(SuperShell({"vek-standin-report", report}, work.path(), INFINITE, SW_HIDE, 0));
        // The script's first redirection truncates the report, so this line comes from the second
        // run, not from the 19 above.
        QCOMPARE(ReadText(report).split('\n').first(), QString::number(own));
    }

    // False means the program never started. One that starts and then fails still gives true, as
    // outcomeOfAFailingProgram checks.
    void notStartedGivesFalse() {
        QTemporaryDir work;
        ShellOutcome outcome;
        QVERIFY(!SuperShell({"vek-no-such-program"}, work.path(), INFINITE, SW_HIDE, IDLE_PRIORITY_CLASS, &outcome));
        QVERIFY(!outcome.error.isEmpty());
        QVERIFY(!SuperShell({}, work.path(), INFINITE, SW_HIDE, IDLE_PRIORITY_CLASS));
        // A working directory that does not exist: the program cannot be started there.
        QVERIFY(!SuperShell({"vek-standin-report", "/dev/null"}, work.filePath("gone"), INFINITE, SW_HIDE,
                            IDLE_PRIORITY_CLASS));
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
        // The directory holding the script is both the current one and the working directory asked
        // for, and neither may serve as a place to look. Had the script run, it would have left
        // "ran" there.
        QVERIFY(!SuperShell({"vek-standin-cwd"}, here.path(), INFINITE, SW_HIDE, IDLE_PRIORITY_CLASS));
        qputenv("PATH", path);
        QDir::setCurrent(oldDir);
        QVERIFY(!QFile::exists(here.filePath("ran")));
    }

    void ownDirectoryBeforePath() {
        // The process id keeps two test runs sharing this build directory from overwriting or
        // removing each other's script.
        const QString name = QStringLiteral("vek-standin-order-%1").arg(getpid());
        const QString beside = QCoreApplication::applicationDirPath() + "/" + name;
        WriteStandIn(beside, "echo beside > \"$1\"\n");
        Script(name, "echo path > \"$1\"\n");
        QTemporaryDir work;
        const bool started = SuperShell({name, work.filePath("who")}, work.path(), INFINITE, SW_HIDE, 0);
        const QString found = FindProgram(name);
        // Removed before any check, because a failing QVERIFY returns at once and would leave the
        // script beside the test program. That is why the results are first kept in started and
        // found.
        QFile::remove(beside);
        QVERIFY(started);
        QCOMPARE(ReadText(work.filePath("who")), QStringLiteral("beside\n"));
        QCOMPARE(found, beside);
        QCOMPARE(FindProgram(name), bin_.filePath(name));  // once it is gone from beside
    }

    void waitsForTheEnd_data() {
        QTest::addColumn<int>("show");
        QTest::newRow("no window") << int(SW_HIDE);
        QTest::newRow("console window") << int(SW_SHOWNORMAL);
    }
    void waitsForTheEnd() {
        QFETCH(int, show);
        QTemporaryDir work;
        QVERIFY(SuperShell({"vek-standin-slow", work.filePath("done")}, work.path(), INFINITE, qint16(show),
                           IDLE_PRIORITY_CLASS));
        QCOMPARE(ReadText(work.filePath("done")), QStringLiteral("done\n"));
    }

    // Qt Test pairs a test with its data function by the _data suffix, so this one borrows the
    // same two rows: hidden and with a console window.
    void outcomeOfAFailingProgram_data() { waitsForTheEnd_data(); }
    void outcomeOfAFailingProgram() {
        QFETCH(int, show);
        QTemporaryDir work;
        ShellOutcome outcome;
        QVERIFY(SuperShell({"vek-standin-fail"}, work.path(), INFINITE, qint16(show), IDLE_PRIORITY_CLASS, &outcome));
        QCOMPARE(outcome.exitCode, 3);
        QVERIFY(!outcome.crashed && !outcome.cancelled);
        // One line went to standard output and the other to standard error; both must end up in
        // the same output.
        QVERIFY(outcome.output.contains("line one"));
        QVERIFY(outcome.output.contains("oops"));
    }

    void finiteLimitEndsTheChild() {
        QTemporaryDir work;
        ShellOutcome outcome;
        // The limit is far shorter than the script's minute. Running out of time still returns
        // true, since the program did start; the outcome carries timedOut, with crashed set as
        // well because the child was ended by force.
        QVERIFY(SuperShell({"vek-standin-dots", work.filePath("end")}, work.path(), 300, SW_HIDE, 0, &outcome));
        QVERIFY(outcome.timedOut);
        QVERIFY(outcome.crashed);
        QVERIFY(!QFile::exists(work.filePath("end")));
    }

    // The console shows output while the child runs, counts its dots, is the one modal
    // window, and its Cancel ends the child.
    void consoleLiveOutputAndCancel() {
        QTemporaryDir work;
        RunConsole console;
        // 40 dots a pass over 2 passes, hence the maximum of 80 checked below.
        console.SetProgressReader(VekcliProgress(40, 2));
        int seenValue = -1;
        QString seenText;
        bool wasModal = false;
        QTimer poll;
        // SuperShell returns only when the child has ended, so the window has to be looked at from
        // a timer that fires during the wait. The lambda just records what it sees; the checks
        // follow once SuperShell is back.
        connect(&poll, &QTimer::timeout, &console, [&] {
            if (console.Progress->value() < 3) return;
            seenValue = console.Progress->value();
            seenText = console.Text->toPlainText();
            wasModal = QApplication::activeModalWidget() == &console && console.isVisible();
            // Stopped before the click, so that no later tick can overwrite the recorded values or
            // press Cancel again.
            poll.stop();
            QTest::mouseClick(console.Cancel, Qt::LeftButton);
        });
        poll.start(50);
        ShellOutcome outcome;
        QVERIFY(SuperShell({"vek-standin-dots", work.filePath("end")}, work.path(), INFINITE, SW_SHOWNORMAL,
                           IDLE_PRIORITY_CLASS, &outcome, &console));
        // Several dots may arrive between two ticks, so the value can be above 3. It is still -1
        // if the timer never saw three dots.
        QVERIFY(seenValue >= 3);
        QCOMPARE(console.Progress->maximum(), 80);
        QVERIFY(seenText.startsWith("Start\n..."));
        QVERIFY(wasModal);
        QCOMPARE(console.windowTitle(), QStringLiteral("vekcli"));
        QVERIFY(outcome.cancelled && outcome.crashed);
        QVERIFY(outcome.output.startsWith("Start\n"));
        QVERIFY(!console.isVisible());
        QVERIFY(!QFile::exists(work.filePath("end")));
    }
};

QTEST_MAIN(TestSuperShell)
#include "test_super_shell.moc"
