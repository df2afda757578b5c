// The run step without a screen, driven by stand-in starters: a good run, and each way a run
// can fail, leaving both working files byte for byte as they were.
#include <QDir>
#include <QFile>
#include <QImage>
#include <QTemporaryDir>
#include <QtTest>

#include "command_line.h"
#include "gui_fixtures.h"
#include "run_step.h"
#include "working_files.h"

namespace {

// What a starter does to the output file named on the command line, and how it says it ended.
enum class Ending { NotFound, Status, Crash, Cancel, Undecodable };

}  // namespace

Q_DECLARE_METATYPE(Ending)

class TestRunStep : public QObject {
    Q_OBJECT
    QTemporaryDir scratch_;

    // Working files whose current and previous image differ.
    void Fill(WorkingFiles& files) {
        QVERIFY(files.Open(MakeJpeg(scratch_.filePath("current.jpg"), 40, 30)));
        Write(files.PrevPath(), Read(MakeJpeg(scratch_.filePath("previous.jpg"), 24, 16)));
    }

    static CommandLine Line(const WorkingFiles& files) {
        return BuildCommandLine(files.PrevPath(), files.CurPath(), "SmartBlur", {16, 50, 50, 1});
    }

private slots:
    void goodRunGivesBothPictures() {
        WorkingFiles files;
        Fill(files);
        const QByteArray before = Read(files.CurPath());
        const QString result = MakeJpeg(scratch_.filePath("result.jpg"), 80, 60);
        QStringList seen;
        const RunResult run = RunStep(files, Line(files), [&](const QStringList& arguments, ShellOutcome& outcome) {
            seen = arguments;
            // The step has made the previous file a copy of the current one before starting.
            if (Read(files.PrevPath()) != before) return false;
            Write(arguments.at(2), Read(result));
            outcome.exitCode = 0;
            outcome.output = "SmartBlur Started\n";
            return true;
        });
        QVERIFY2(run.Succeeded(), qPrintable(run.failure));
        QVERIFY(run.prepared);
        QCOMPARE(seen, Line(files).arguments);
        QCOMPARE(run.current, QImage(result));
        QCOMPARE(run.previous.size(), QSize(40, 30));
        QCOMPARE(run.output, QStringLiteral("SmartBlur Started\n"));
        QCOMPARE(Read(files.CurPath()), Read(result));
        QCOMPARE(Read(files.PrevPath()), before);
        QVERIFY(!QFile::exists(files.TempPath()));
    }

    void failure_data() {
        QTest::addColumn<Ending>("ending");
        QTest::addColumn<QString>("reason");
        QTest::newRow("not found") << Ending::NotFound << "could not be started. Program not found: vekcli";
        QTest::newRow("non-zero status") << Ending::Status << "ended with status 1";
        QTest::newRow("crash") << Ending::Crash << "ended abnormally";
        QTest::newRow("cancel") << Ending::Cancel << "cancelled";
        QTest::newRow("result does not decode") << Ending::Undecodable << "could not be read";
    }
    void failure() {
        QFETCH(Ending, ending);
        QFETCH(QString, reason);
        WorkingFiles files;
        Fill(files);
        const QByteArray cur = Read(files.CurPath());
        const QByteArray prev = Read(files.PrevPath());
        const QString unfinished = files.Directory() + "/.vek-cur.jpg.vekQ1w2E3";

        const RunResult run = RunStep(files, Line(files), [&](const QStringList& arguments, ShellOutcome& outcome) {
            switch (ending) {
                case Ending::NotFound:
                    outcome.error = "Program not found: " + arguments.first();
                    return false;
                case Ending::Status:
                    Write(arguments.at(2), "half-written");
                    outcome.exitCode = 1;
                    outcome.output = "Unable to load infile data.\n";
                    break;
                case Ending::Crash:
                case Ending::Cancel:
                    // Killed while writing its hidden output file.
                    Write(unfinished, "partial");
                    outcome.crashed = true;
                    outcome.cancelled = ending == Ending::Cancel;
                    break;
                case Ending::Undecodable:
                    Write(arguments.at(2), "not a JPEG at all");
                    outcome.exitCode = 0;
                    break;
            }
            return true;
        });

        QVERIFY(!run.Succeeded());
        QVERIFY2(run.failure.contains(reason), qPrintable(run.failure));
        QVERIFY(run.prepared);
        QVERIFY(run.current.isNull() && run.previous.isNull());
        QCOMPARE(Read(files.CurPath()), cur);
        QCOMPARE(Read(files.PrevPath()), prev);
        QVERIFY(!QFile::exists(files.TempPath()));
        QVERIFY(!QFile::exists(unfinished));
        if (ending == Ending::Status) QCOMPARE(run.output, QStringLiteral("Unable to load infile data.\n"));
    }

    void withoutWorkingFilesNothingStarts() {
        WorkingFiles files;
        bool called = false;
        const RunResult run = RunStep(files, Line(files), [&](const QStringList&, ShellOutcome&) {
            called = true;
            return true;
        });
        QVERIFY(!called);
        QVERIFY(!run.prepared);
        QVERIFY(run.failure.contains("could not be prepared"));
        QVERIFY(QDir(files.Directory()).entryList(QDir::NoDotAndDotDot | QDir::AllEntries).isEmpty());
    }
};

QTEST_MAIN(TestRunStep)
#include "test_run_step.moc"
