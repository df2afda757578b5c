// The front end end to end with the real vekcli: Open, the runs of each method, Undo,
// Save As, failed and cancelled runs, and the exit clean-up. The file dialog is answered
// from the test.
#include <QAction>
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QHash>
#include <QImage>
#include <QLineEdit>
#include <QMessageBox>
#include <QProcess>
#include <QPushButton>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QTimer>
#include <QWindow>
#include <QtTest>
#include <functional>

#include "gui/dialog/go_process.h"
#include "tests/gui/dialog_answers.h"
#include "tests/gui/gui_fixtures.h"
#include "tests/gui/open_photo.h"
#include "gui/view/image_view.h"
#include "gui/view/old.h"
#include "gui/platform/run_console.h"
#include "gui/view/thumbs.h"
#include "gui/vek.h"
#include "tests/gui/vek_probe.h"
#include "gui/files/working_files.h"

namespace {

QImage Decode(const QString& path) { return QImage(path); }

// What vekcli itself makes of `input` with these arguments.
QImage VekcliResult(const QString& input, const QStringList& methodAndValues, const QString& dir) {
    const QString out = dir + "/expected.jpg";
    QFile::remove(out);
    QProcess p;
    p.start(VEKCLI_PATH, QStringList{input, out} + methodAndValues);
    p.waitForFinished(-1);
    return Decode(out);
}

// Records, in order, the show, hide, close and paint events of the watched objects and the
// enabled-state changes of the watched menu items; `note` is appended to every close.
class StepLog : public QObject {
public:
    void Watch(QObject* object, const QString& name) {
        names_.insert(object, name);
        object->installEventFilter(this);
    }
    void WatchEnabled(QAction* item) {
        QObject::connect(item, &QAction::changed, this, [this, item] {
            events << item->objectName() + (item->isEnabled() ? " enabled" : " disabled");
        });
    }
    // Lets pending window-system events land first, so only what follows is recorded.
    void Clear() {
        QCoreApplication::processEvents();
        events.clear();
    }
    // The events whose kind is one of `kinds`, in order.
    QStringList Only(const QStringList& kinds) const {
        QStringList kept;
        for (const QString& e : events)
            if (kinds.contains(e.section(' ', 1, 1))) kept << e;
        return kept;
    }

    QStringList events;
    std::function<QString()> note = [] { return QString(); };

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (!names_.contains(watched)) return false;
        const QString name = names_.value(watched);
        if (event->type() == QEvent::Show) events << name + " show";
        if (event->type() == QEvent::Hide) events << name + " hide";
        if (event->type() == QEvent::Paint) events << name + " paint";
        if (event->type() == QEvent::Close) events << name + " close" + note();
        return false;
    }

private:
    QHash<QObject*, QString> names_;
};

bool MenusEnabled(Vek& vek) {
    return vek.action("MSave")->isEnabled() && vek.action("MProcess")->isEnabled() && vek.action("MZoom")->isEnabled();
}
bool MenusDisabled(Vek& vek) {
    return !vek.action("MSave")->isEnabled() && !vek.action("MProcess")->isEnabled() &&
           !vek.action("MZoom")->isEnabled();
}

}  // namespace

class TestRuns : public QObject {
    Q_OBJECT
    QTemporaryDir scratch_;
    QTemporaryDir tmpdir_;  // $TMPDIR of this test: where the private folders go

    QString Fixture(const QString& name, int width = 40, int height = 30, bool grey = false) {
        return MakeJpeg(scratch_.filePath(name), width, height, grey);
    }

    void Open(Vek& vek, const QString& path) {
        AnswerDialog(vek, path);
        vek.action("MOpen")->trigger();
        WaitForDialog(vek);
    }

    // Chooses a method item and presses "Go" in the dialog.
    void RunWithDefaults(Vek& vek, QAction* item) {
        item->trigger();
        QVERIFY(vek.goProcess()->isVisible());
        PressGo(vek);
    }

    // Presses "Go" and lets the event loop run until the run's last step is done.
    static void PressGo(Vek& vek) {
        QTest::mouseClick(vek.goProcess()->findChild<QPushButton*>("Command1"), Qt::LeftButton);
        QTRY_VERIFY_WITH_TIMEOUT(!vek.isRunning(), 60000);
    }

    // The file dialog is answered from the event loop; its choice is taken when it closes, or
    // when the question whether to replace a file, which comes up as it closes, is answered;
    // an Open then checks and decodes the file on its worker.
    static void WaitForDialog(Vek& vek) {
        const auto answered = [&vek] {
            const auto* question = vek.fileDialog()->findChild<QMessageBox*>();
            return !vek.fileDialog()->isVisible() && !(question && question->isVisible()) && !vek.isOpening();
        };
        QTRY_VERIFY_WITH_TIMEOUT(answered(), 20000);
    }

    // Closes the run's failure message, checking it is there and names the reason.
    void CloseFailureMessage(Vek& vek, const QString& expected) {
        QVERIFY(vek.runMessage());
        QVERIFY(vek.runMessage()->isVisible());
        const QString all = vek.runMessage()->text() + "\n" + vek.runMessage()->informativeText();
        QVERIFY2(all.contains(expected), qPrintable(all));
        vek.runMessage()->close();
        QTRY_VERIFY(!vek.runMessage());
    }

    // A script standing in for vekcli, for the failures the real one does not show on demand.
    QString StandIn(const QString& name, const QByteArray& body) {
        const QString path = scratch_.filePath(name);
        WriteStandIn(path, body);
        return path;
    }

private Q_SLOTS:
    void initTestCase() { qputenv("TMPDIR", QFile::encodeName(tmpdir_.path())); }

    void cancelledOpenCreatesNothing() {
        Vek vek;
        vek.show();
        Open(vek, QString());
        QVERIFY(!VekProbe::Files(vek).HasFolder());
        QVERIFY(Entries(tmpdir_.path()).isEmpty());
        QVERIFY(MenusDisabled(vek));
        QVERIFY(vek.current().isNull());
    }

    void openCreatesBothFilesAndEnablesMenus() {
        Vek vek;
        vek.show();
        const QString photo = Fixture("open.jpg");
        Open(vek, photo);
        QCOMPARE(Read(VekProbe::Files(vek).CurPath()), Read(photo));
        QCOMPARE(Read(VekProbe::Files(vek).PrevPath()), Read(photo));
        QVERIFY(MenusEnabled(vek));
        QCOMPARE(vek.current(), Decode(photo));
        QCOMPARE(vek.previous(), Decode(photo));
        QCOMPARE(vek.fileDialog()->windowTitle(), QStringLiteral("Image Files"));
        QCOMPARE(vek.fileDialog()->nameFilters(), QStringList{"JPEG files (*.jpg *.JPG *.jpeg *.JPEG)"});
        // Save As offers the name chosen last in Open.
        QString offered;
        QTimer::singleShot(50, &vek, [&] {
            offered = vek.fileDialog()->findChild<QLineEdit*>("fileNameEdit")->text();
            vek.fileDialog()->reject();
        });
        vek.action("MSave")->trigger();
        WaitForDialog(vek);
        QCOMPARE(offered, QFileInfo(photo).fileName());
        QCOMPARE(vek.fileDialog()->directory().absolutePath(), QFileInfo(photo).absolutePath());
    }

    void openOfAFileThatDoesNotDecodeChangesNothing() {
        Vek vek;
        vek.show();
        const QString photo = Fixture("good.jpg");
        const QString bad = scratch_.filePath("bad.jpg");
        Write(bad, "not a picture at all");
        Open(vek, bad);
        QVERIFY(MenusDisabled(vek));
        QVERIFY(!QFile::exists(VekProbe::Files(vek).CurPath()));
        Open(vek, photo);
        Open(vek, bad);
        QCOMPARE(Read(VekProbe::Files(vek).CurPath()), Read(photo));
        QCOMPARE(Read(VekProbe::Files(vek).PrevPath()), Read(photo));
        QCOMPARE(vek.current(), Decode(photo));
    }

    void startFileOpensWithoutDialog() {
        Vek vek;
        vek.show();
        const QString photo = Fixture("start.jpg");
        QVERIFY(OpenAndWait(vek, photo));
        QCOMPARE(Read(VekProbe::Files(vek).CurPath()), Read(photo));
        QVERIFY(MenusEnabled(vek));
        QVERIFY(!OpenAndWait(vek, scratch_.filePath("missing.jpg")));
        QCOMPARE(vek.current(), Decode(photo));
    }

    void undoAfterOpenChangesNothingVisible() {
        Vek vek;
        vek.show();
        const QString photo = Fixture("undo.jpg");
        Open(vek, photo);
        const QImage before = vek.current();
        vek.action("MUndo")->trigger();
        QCOMPARE(vek.current(), before);
        QCOMPARE(vek.previous(), before);
        QCOMPARE(Read(VekProbe::Files(vek).CurPath()), Read(photo));
    }

    void methodWithDefaults_data() {
        QTest::addColumn<QString>("item");
        QTest::addColumn<QString>("tail");
        QTest::addColumn<int>("scale");
        QTest::newRow("HCleanup") << "HCleanup"
                                  << "HCleanup 16 64 12" << 1;
        QTest::newRow("VCleanup") << "VCleanup"
                                  << "VCleanup 16 64 12" << 1;
        QTest::newRow("SmartBlur") << "SmartBlur"
                                   << "SmartBlur 16 50 50 1" << 1;
        QTest::newRow("ResDouble") << "ResDouble"
                                   << "ResDouble 10 40 10 20 0 0" << 2;
    }
    void methodWithDefaults() {
        QFETCH(QString, item);
        QFETCH(QString, tail);
        QFETCH(int, scale);
        Vek vek;
        vek.show();
        const QString photo = Fixture("method.jpg");
        Open(vek, photo);
        vek.action("MPrevious")->trigger();  // Old shown, Thumbs not: only Old comes back
        QVERIFY(vek.old()->isVisible());

        vek.action(item)->trigger();
        const QString expected = QStringLiteral("vekcli %1 %2 %3")
                                     .arg(VekProbe::Files(vek).PrevPath(), VekProbe::Files(vek).CurPath(), tail);
        QCOMPARE(vek.commandLine(), expected);
        PressGo(vek);
        QCOMPARE(vek.lastCommandLine(), expected);

        const QImage result = VekcliResult(photo, tail.split(' '), scratch_.path());
        QVERIFY(!result.isNull());
        QCOMPARE(result.size(), QSize(40 * scale, 30 * scale));
        QCOMPARE(Decode(VekProbe::Files(vek).CurPath()), result);
        QCOMPARE(vek.current(), result);
        QCOMPARE(Read(VekProbe::Files(vek).PrevPath()), Read(photo));
        QCOMPARE(vek.previous(), Decode(photo));
        QVERIFY(!QFile::exists(VekProbe::Files(vek).TempPath()));
        QVERIFY(!vek.runMessage());

        QVERIFY(vek.isVisible());
        QVERIFY(vek.old()->isVisible());
        QVERIFY(!vek.thumbs()->isVisible());
        QVERIFY(!vek.goProcess()->isVisible());
    }

    void runUndoUndo() {
        Vek vek;
        vek.show();
        const QString photo = Fixture("runundo.jpg");
        Open(vek, photo);
        vek.action("MPreview")->trigger();
        RunWithDefaults(vek, vek.action("SmartBlur"));
        const QImage result = vek.current();
        const QImage before = Decode(photo);
        QVERIFY(result != before);
        QVERIFY(vek.thumbs()->isVisible());
        QVERIFY(!vek.old()->isVisible());

        vek.action("MUndo")->trigger();
        QCOMPARE(vek.current(), before);
        QCOMPARE(vek.previous(), result);
        QCOMPARE(Read(VekProbe::Files(vek).CurPath()), Read(photo));
        vek.action("MUndo")->trigger();
        QCOMPARE(vek.current(), result);
        QCOMPARE(vek.previous(), before);
    }

    // Each way a run can fail: files, pictures and windows are as before, and a message says why.
    void failedRun_data() {
        QTest::addColumn<QString>("how");
        QTest::addColumn<QString>("message");
        QTest::newRow("not found") << "missing"
                                   << "could not be started";
        QTest::newRow("vekcli fails") << "grey"
                                      << "Not 24-bit RGB file!";
        QTest::newRow("status without output") << "status"
                                               << "status 1";
        QTest::newRow("result does not decode") << "garbage"
                                                << "not usable: Not a JPEG file";
        QTest::newRow("cancelled") << "cancel"
                                   << "cancelled";
        QTest::newRow("damages its input, status 1") << "damage"
                                                     << "status 1";
        QTest::newRow("truncated JPEG, status 0") << "truncated"
                                                  << "not usable: Premature end of JPEG file";
        QTest::newRow("PNG, status 0") << "png"
                                       << "not usable: Not a JPEG file";
        QTest::newRow("JPEG of the wrong size") << "size"
                                                << "not usable: not of the size expected";
    }
    void failedRun() {
        QFETCH(QString, how);
        QFETCH(QString, message);
        Vek vek;
        vek.show();
        Open(vek, Fixture("fail.jpg", 40, 30));
        if (how != "grey") RunWithDefaults(vek, vek.action("HCleanup"));  // previous and current now differ
        vek.action("MPreview")->trigger();
        const QByteArray cur = Read(VekProbe::Files(vek).CurPath());
        const QByteArray prev = Read(VekProbe::Files(vek).PrevPath());
        const QImage current = vek.current();
        const QImage previous = vek.previous();

        if (how == "missing") vek.setProgram("vek-no-such-program");
        // Open refuses a greyscale photo: vekcli itself is given one in place of its input.
        if (how == "grey")
            vek.setProgram(StandIn("standin-grey", "exec '" VEKCLI_PATH "' '" +
                                                       QFile::encodeName(Fixture("grey.jpg", 40, 30, true)) +
                                                       "' \"$2\" \"$3\"\n"));
        if (how == "status") vek.setProgram(StandIn("standin-status", "exit 1\n"));
        if (how == "garbage") vek.setProgram(StandIn("standin-garbage", "echo garbage > \"$2\"\n"));
        if (how == "damage") vek.setProgram(StandIn("standin-damage", "echo garbage > \"$1\"\nexit 1\n"));
        if (how == "truncated") vek.setProgram(StandIn("standin-truncated", "head -c 400 \"$1\" > \"$2\"\n"));
        if (how == "png") {
            QImage(Fixture("png-source.jpg")).save(scratch_.filePath("result.png"), "PNG");
            vek.setProgram(
                StandIn("standin-png", "cp '" + QFile::encodeName(scratch_.filePath("result.png")) + "' \"$2\"\n"));
        }
        if (how == "size")
            vek.setProgram(
                StandIn("standin-size", "cp '" + QFile::encodeName(Fixture("small.jpg", 20, 15)) + "' \"$2\"\n"));
        if (how == "cancel") {
            vek.setProgram(StandIn("standin-slow", "printf 'Starting\\n'\nsleep 60\necho late > \"$2\"\n"));
            // Cancel as soon as the console window is up and has shown vekcli's first line.
            auto* poll = new QTimer(&vek);
            QObject::connect(poll, &QTimer::timeout, poll, [poll] {
                auto* console = qobject_cast<RunConsole*>(QApplication::activeModalWidget());
                if (!console || !console->output().startsWith("Starting")) return;
                poll->deleteLater();
                QTest::mouseClick(console->findChild<QPushButton*>("Cancel"), Qt::LeftButton);
            });
            poll->start(20);
        }
        RunWithDefaults(vek, vek.action("VCleanup"));

        QCOMPARE(Read(VekProbe::Files(vek).CurPath()), cur);
        QCOMPARE(Read(VekProbe::Files(vek).PrevPath()), prev);
        QVERIFY(!QFile::exists(VekProbe::Files(vek).TempPath()));
        QCOMPARE(vek.current(), current);
        QCOMPARE(vek.previous(), previous);
        QVERIFY(vek.isVisible());
        QVERIFY(vek.thumbs()->isVisible());
        QVERIFY(!vek.goProcess()->isVisible());
        QVERIFY(vek.runMessage() && vek.runMessage()->text().contains("The images are as they were before the run."));
        CloseFailureMessage(vek, message);

        // The working files still serve: Undo swaps the two images from before.
        if (how != "grey") {
            vek.action("MUndo")->trigger();
            QCOMPARE(vek.current(), previous);
        }
    }

    // A stand-in that leaves a child running, and one that prints 300,000 dots without a line
    // break: both give a good result, and nothing of the run is left running.
    void standInsThatGiveAResult_data() {
        QTest::addColumn<QByteArray>("body");
        QTest::newRow("child outlives it") << QByteArray("sleep 300 &\necho $! > \"$3.pid\"\ncp \"$1\" \"$2\"\n");
        QTest::newRow("300,000 dots, no line break")
            << QByteArray("head -c 300000 /dev/zero | tr '\\0' .\ncp \"$1\" \"$2\"\n");
    }
    void standInsThatGiveAResult() {
        QFETCH(QByteArray, body);
        Vek vek;
        vek.show();
        const QString photo = Fixture("child.jpg");
        Open(vek, photo);
        // The method word is the third argument: the child's pid goes beside the stand-in.
        vek.setProgram(
            StandIn("standin-result", body.replace("$3.pid", QFile::encodeName(scratch_.filePath("child.pid")))));
        QFile::remove(scratch_.filePath("child.pid"));
        RunWithDefaults(vek, vek.action("HCleanup"));
        QVERIFY2(!vek.runMessage(), vek.runMessage() ? qPrintable(vek.runMessage()->text()) : "");
        QCOMPARE(Read(VekProbe::Files(vek).CurPath()), Read(photo));
        QCOMPARE(vek.current(), Decode(photo));
        if (body.contains("sleep")) {
            const qint64 child = Read(scratch_.filePath("child.pid")).trimmed().toLongLong();
            QVERIFY(child > 0);
            QTRY_VERIFY(!Runs(child));
        }
    }

    void saveAsReplacesByteForByte() {
        Vek vek;
        vek.show();
        Open(vek, Fixture("save.jpg"));
        RunWithDefaults(vek, vek.action("HCleanup"));
        const QByteArray cur = Read(VekProbe::Files(vek).CurPath());
        const QByteArray prev = Read(VekProbe::Files(vek).PrevPath());
        const QString target = scratch_.filePath("saved");
        Write(target, QByteArray(100000, 'x'));
        Write(target + ".jpg", QByteArray(100000, 'y'));
        AnswerDialog(vek, target);
        vek.action("MSave")->trigger();
        WaitForDialog(vek);
        // A name without an extension is saved with ".jpg" (written on a worker); the file of the
        // bare name stays.
        QTRY_COMPARE(Read(target + ".jpg"), cur);
        QTRY_VERIFY(!vek.isModified());  // the outcome back on the window thread
        QCOMPARE(Read(target), QByteArray(100000, 'x'));
        QCOMPARE(Read(VekProbe::Files(vek).CurPath()), cur);
        QCOMPARE(Read(VekProbe::Files(vek).PrevPath()), prev);
        // Cancelled, nothing is written.
        Write(target + ".jpg", "keep");
        AnswerDialog(vek, QString());
        vek.action("MSave")->trigger();
        WaitForDialog(vek);
        QCOMPARE(Read(target + ".jpg"), QByteArray("keep"));
        // A failure is shown, naming the file and the reason.
        const QString nowhere = scratch_.filePath("no/such/folder/x.jpg");
        AnswerDialog(vek, nowhere);
        vek.action("MSave")->trigger();
        WaitForDialog(vek);
        QMessageBox* box = nullptr;
        QTRY_VERIFY((box = vek.findChild<QMessageBox*>("FileMessage")) && box->isVisible());
        QVERIFY2(box->text().contains(nowhere) && box->text().contains("No such file or directory"),
                 qPrintable(box->text()));
        box->close();
        QCOMPARE(Read(VekProbe::Files(vek).CurPath()), cur);
    }

    // The orders of the steps: Open paints the main view, then the previous view, and only then
    // enables the three menus; a run hides the windows one by one and brings back those that
    // were shown, main window last; closing closes the companions before the files go. Open,
    // the run and Undo leave both zooms and all bars where they were.
    void stepOrdersOfOpenRunUndoAndExit() {
        Vek vek;
        vek.show();
        vek.action("MPreview")->trigger();
        vek.action("MPrevious")->trigger();
        QVERIFY(QTest::qWaitForWindowExposed(vek.old()));
        VekProbe::SetZoom(vek, 1.44);
        vek.old()->setZoom(0.6);
        vek.view()->HScroll()->setValue(5000);
        vek.view()->VScroll()->setValue(7000);
        vek.old()->view()->HScroll()->setValue(300);
        auto unmoved = [&vek] {
            return vek.zoom() == 1.44 && vek.old()->zoom() == 0.6 && vek.view()->HScroll()->value() == 5000 &&
                   vek.view()->VScroll()->value() == 7000 && vek.old()->view()->HScroll()->value() == 300 &&
                   vek.old()->view()->VScroll()->value() == 0;
        };

        StepLog views, windows;
        views.Watch(vek.view(), "VekView");
        views.Watch(vek.old()->view(), "OldView");
        for (const char* item : {"MSave", "MProcess", "MZoom"}) views.WatchEnabled(vek.action(item));
        windows.Watch(&vek, "Vek");
        windows.Watch(vek.old(), "Old");
        windows.Watch(vek.thumbs(), "Thumbs");
        windows.Watch(vek.goProcess(), "GoProcess");

        views.Clear();
        QVERIFY(OpenAndWait(vek, Fixture("order.jpg")));
        QCOMPARE(views.events,
                 (QStringList{"VekView paint", "OldView paint", "MSave enabled", "MProcess enabled", "MZoom enabled"}));
        QVERIFY(unmoved());

        vek.action("SmartBlur")->trigger();
        windows.Clear();
        PressGo(vek);
        QVERIFY(!vek.runMessage());
        QCOMPARE(windows.Only({"show", "hide"}), (QStringList{"Thumbs hide", "Old hide", "GoProcess hide", "Vek hide",
                                                              "Thumbs show", "Old show", "Vek show"}));
        QVERIFY(unmoved());

        views.Clear();
        vek.action("MUndo")->trigger();
        QCOMPARE(views.events, (QStringList{"VekView paint", "OldView paint"}));
        QVERIFY(unmoved());

        vek.action("HCleanup")->trigger();  // the dialog is open when the program ends
        const QString cur = VekProbe::Files(vek).CurPath(), prev = VekProbe::Files(vek).PrevPath();
        windows.note = [&] { return QFile::exists(cur) && QFile::exists(prev) ? QString(" (files kept)") : QString(); };
        windows.Clear();
        vek.action("MExit")->trigger();
        QCOMPARE(windows.Only({"close"}), (QStringList{"Vek close (files kept)", "Thumbs close (files kept)",
                                                       "Old close (files kept)", "GoProcess close (files kept)"}));
        QVERIFY(!QFile::exists(cur));
        QVERIFY(!QFile::exists(prev));
    }

    void closingDeletesWorkingFiles_data() {
        QTest::addColumn<bool>("byMenu");
        QTest::newRow("Exit") << true;
        QTest::newRow("title bar") << false;
    }
    void closingDeletesWorkingFiles() {
        QFETCH(bool, byMenu);
        Vek vek;
        vek.show();
        Open(vek, Fixture("close.jpg"));
        vek.action("MPreview")->trigger();
        vek.action("MPrevious")->trigger();
        vek.action("HCleanup")->trigger();
        const QString dir = VekProbe::Files(vek).Directory();
        QVERIFY(QFile::exists(VekProbe::Files(vek).CurPath()));
        if (byMenu)
            vek.action("MExit")->trigger();
        else
            vek.windowHandle()->close();
        QVERIFY(!vek.isVisible());
        QVERIFY(!vek.thumbs()->isVisible());
        QVERIFY(!vek.old()->isVisible());
        QVERIFY(!vek.goProcess()->isVisible());
        QVERIFY(!QFileInfo::exists(dir + "/vek-cur.jpg"));
        QVERIFY(!QFileInfo::exists(dir + "/vek-prev.jpg"));
        QVERIFY(!QFileInfo::exists(dir));
    }
};

QTEST_MAIN(TestRuns)
#include "test_runs.moc"
