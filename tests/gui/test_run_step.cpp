// The run step without a screen, driven by stand-in starters: a good run, and each way a run
// can fail (vekcli's status, or what it wrote: not a JPEG, a truncated one, a PNG, a picture
// of the wrong size, a damaged input), leaving both working files byte for byte as they were.
#include <QDir>
#include <QFile>
#include <QImage>
#include <QImageWriter>
#include <QTemporaryDir>
#include <QtTest>
#include <thread>

#include "base/thread_start.h"
#include "gui/run/command_line.h"
#include "gui/files/jpeg_check.h"
#include "tests/gui/gui_fixtures.h"
#include "gui/run/run_step.h"
#include "gui/files/working_files.h"

namespace {

// What a starter does to the output file named on the command line, and how it says it ended.
enum class Ending {
    NotFound,
    Status,
    Crash,
    Cancel,
    Undecodable,
    Truncated,
    Png,
    WrongSize,
    Grey,
    DamagedInput,
    DamagedInputStatus0
};

// A JPEG of the given size whose pixels differ from MakeJpeg's.
QByteArray OtherJpeg(const QString& path, int width, int height) {
    QImage image(MakeJpeg(path, width, height));
    image.invertPixels();
    image.save(path, "JPEG", 90);
    return Read(path);
}

}  // namespace

Q_DECLARE_METATYPE(Ending)

class TestRunStep : public QObject {
    Q_OBJECT
    QTemporaryDir scratch_;

    // Working files whose current and previous image differ (the current one made by a run).
    void Fill(WorkingFiles& files) {
        QVERIFY(files.Open(MakeJpeg(scratch_.filePath("previous.jpg"), 40, 30)));
        const QByteArray current = OtherJpeg(scratch_.filePath("current.jpg"), 40, 30);
        const RunResult run = RunStep(files, Line(files), [&](const QStringList& arguments, RunOutcome& outcome) {
            Write(arguments.at(2), current);
            outcome.exitCode = 0;
            return true;
        });
        QVERIFY2(run.Succeeded(), qPrintable(run.failure));
        QCOMPARE(Read(files.CurPath()), current);
    }

    static CommandLine Line(const WorkingFiles& files) {
        return BuildCommandLine(files.PrevPath(), files.CurPath(), "SmartBlur", {16, 50, 50, 1});
    }

private Q_SLOTS:
    void goodRunGivesBothPictures() {
        WorkingFiles files;
        Fill(files);
        const QByteArray before = Read(files.CurPath());
        const QString result = MakeJpeg(scratch_.filePath("result.jpg"), 40, 30);  // the size SmartBlur gives
        QStringList seen;
        const RunResult run = RunStep(files, Line(files), [&](const QStringList& arguments, RunOutcome& outcome) {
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
        QTest::newRow("result not a JPEG") << Ending::Undecodable << "not usable: Not a JPEG file";
        QTest::newRow("truncated JPEG, status 0") << Ending::Truncated << "not usable: Premature end of JPEG file";
        QTest::newRow("PNG, status 0") << Ending::Png << "not usable: Not a JPEG file";
        QTest::newRow("JPEG of the wrong size") << Ending::WrongSize << "not usable: not of the size expected";
        QTest::newRow("grey JPEG") << Ending::Grey << "not usable: not a colour image";
        QTest::newRow("damages its input, status 1") << Ending::DamagedInput << "ended with status 1";
        QTest::newRow("damages its input, status 0") << Ending::DamagedInputStatus0 << "changed its input file";
    }
    void failure() {
        QFETCH(Ending, ending);
        QFETCH(QString, reason);
        WorkingFiles files;
        Fill(files);
        const QByteArray cur = Read(files.CurPath());
        const QByteArray prev = Read(files.PrevPath());
        const QString unfinished = files.Directory() + "/.vek-cur.jpg.vekQ1w2E3";

        const RunResult run = RunStep(files, Line(files), [&](const QStringList& arguments, RunOutcome& outcome) {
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
                case Ending::Truncated: {
                    const QByteArray whole = OtherJpeg(scratch_.filePath("whole.jpg"), 40, 30);
                    Write(arguments.at(2), whole.left(whole.size() * 2 / 3));
                    outcome.exitCode = 0;
                    break;
                }
                case Ending::Png:
                    QImage(MakeJpeg(scratch_.filePath("png.jpg"), 40, 30)).save(arguments.at(2), "PNG");
                    outcome.exitCode = 0;
                    break;
                case Ending::WrongSize:
                    Write(arguments.at(2), Read(MakeJpeg(scratch_.filePath("small.jpg"), 20, 15)));
                    outcome.exitCode = 0;
                    break;
                case Ending::Grey:
                    Write(arguments.at(2), Read(MakeJpeg(scratch_.filePath("grey.jpg"), 40, 30, true)));
                    outcome.exitCode = 0;
                    break;
                case Ending::DamagedInput:
                case Ending::DamagedInputStatus0:
                    Write(arguments.at(1), "damaged");
                    if (ending == Ending::DamagedInputStatus0)
                        QImage(MakeJpeg(scratch_.filePath("r.jpg"), 40, 30)).mirrored().save(arguments.at(2), "JPEG");
                    outcome.exitCode = ending == Ending::DamagedInput ? 1 : 0;
                    break;
            }
            return true;
        });

        QVERIFY(!run.Succeeded());
        QVERIFY2(run.failure.contains(reason), qPrintable(run.failure));
        if (ending != Ending::DamagedInputStatus0)
            QCOMPARE(run.state, QStringLiteral("The images are as they were before the run."));
        QVERIFY(run.prepared);
        QVERIFY(run.current.isNull());
        QVERIFY(!QFile::exists(unfinished));
        if (ending == Ending::DamagedInputStatus0) {
            // Its output replaced the current file and its input, the only copy left, is gone:
            // the message says so instead of claiming all is as before.
            QVERIFY2(run.state.contains("The current image could not be found."), qPrintable(run.state));
            QVERIFY2(run.state.contains("The previous image is in " + files.Shown(files.PrevPath())),
                     qPrintable(run.state));
            QCOMPARE(Read(files.PrevPath()), prev);
            return;
        }
        QCOMPARE(Read(files.CurPath()), cur);
        QCOMPARE(Read(files.PrevPath()), prev);
        QVERIFY(!QFile::exists(files.TempPath()));
        if (ending == Ending::Status) QCOMPARE(run.output, QStringLiteral("Unable to load infile data.\n"));
    }

    // The result of ResDouble is taken only at twice the width and height.
    void resolutionDoublingSize_data() {
        QTest::addColumn<int>("scale");
        QTest::addColumn<bool>("taken");
        QTest::newRow("doubled") << 2 << true;
        QTest::newRow("same size") << 1 << false;
    }
    void resolutionDoublingSize() {
        QFETCH(int, scale);
        QFETCH(bool, taken);
        WorkingFiles files;
        Fill(files);
        const QByteArray result = Read(MakeJpeg(scratch_.filePath("double.jpg"), 40 * scale, 30 * scale));
        const CommandLine line =
            BuildCommandLine(files.PrevPath(), files.CurPath(), "ResDouble", {10, 40, 10, 20, 0, 0});
        const RunResult run = RunStep(files, line, [&](const QStringList& arguments, RunOutcome& outcome) {
            Write(arguments.at(2), result);
            outcome.exitCode = 0;
            return true;
        });
        QCOMPARE(run.Succeeded(), taken);
        QCOMPARE(Read(files.CurPath()) == result, taken);
    }

    // A result tall enough to be decoded in several bands at once comes out as Qt's reader decodes
    // it, and damage anywhere, in the first band or the last, refuses it; also when the system
    // gives no thread for the bands (one thread decodes them all).
    void resultDecodedInBands_data() {
        QTest::addColumn<double>("cutAt");  // where the damage goes, as a share of the file; 0: none
        QTest::addColumn<QString>("problem");
        QTest::newRow("sound") << 0.0 << "";
        QTest::newRow("end of data in the first band") << 0.1 << "Corrupt JPEG data";
        QTest::newRow("end of data in a middle band") << 0.5 << "Corrupt JPEG data";
        QTest::newRow("truncated in the last band") << -0.95 << "Premature end of JPEG file";
        QTest::newRow("progressive, in one band") << 2.0 << "";
    }
    void resultDecodedInBands() {
        QFETCH(double, cutAt);
        QFETCH(QString, problem);
        const QString path = MakeJpeg(scratch_.filePath("tall.jpg"), 48, 1400);
        const bool progressive = cutAt > 1;
        if (progressive) {
            QImageWriter progressive(path, "JPEG");
            progressive.setProgressiveScanWrite(true);
            QVERIFY(progressive.write(QImage(path)));
            cutAt = 0;
        }
        const QImage qt(path);
        QByteArray bytes = Read(path);
        if (cutAt > 0) bytes.insert(qsizetype(bytes.size() * cutAt), "\xff\xd9");  // an end marker inside the data
        if (cutAt < 0) bytes.truncate(qsizetype(bytes.size() * -cutAt));
        Write(path, bytes);
        for (const int allowed : {-1, 0}) {
            RefuseThreadStartsAfter(allowed);
            QImage picture(8, 8, QImage::Format_RGB32);
            const JpegCheck check = CheckJpeg(path, QSize(48, 1400), &picture);
            const int refused = ThreadStartsRefused();
            RefuseThreadStartsAfter(-1);
            // Several bands (one scan, more than one core) ask for a thread, and take the refusal.
            if (allowed == 0 && !progressive && std::thread::hardware_concurrency() > 1) QCOMPARE(refused, 1);
            QCOMPARE(check.sound, problem.isEmpty());
            if (problem.isEmpty()) {
                QCOMPARE(picture, qt);
            } else {
                QVERIFY2(check.problem.contains(problem), qPrintable(check.problem));
                QVERIFY(picture.isNull());
            }
        }
    }

    void withoutWorkingFilesNothingStarts() {
        QTemporaryDir base;
        WorkingFiles files(nullptr, base.path());
        bool called = false;
        const RunResult run = RunStep(files, Line(files), [&](const QStringList&, RunOutcome&) {
            called = true;
            return true;
        });
        QVERIFY(!called);
        QVERIFY(!run.prepared);
        QCOMPARE(run.failure, QStringLiteral("No image is open."));
        QVERIFY(QDir(base.path()).entryList(QDir::NoDotAndDotDot | QDir::AllEntries).isEmpty());
    }
};

QTEST_MAIN(TestRunStep)
#include "test_run_step.moc"
