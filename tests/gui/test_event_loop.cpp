// The front end never re-enters the event loop from inside an event: no processEvents and no
// nested loop during a run, Undo, Open or Save As. The application counts how deep events are
// being delivered; the event dispatcher wakes up for every pass of an event loop, so a wake-up
// while an event is being delivered is a loop run from inside a handler.
#include <QAbstractEventDispatcher>
#include <QAction>
#include <QApplication>
#include <QEventLoop>
#include <QFileDialog>
#include <QImageWriter>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTimer>
#include <QtTest>

#include "gui/dialog/go_process.h"
#include "gui/view/image_view.h"
#include "gui/vek.h"
#include "tests/gui/vek_probe.h"
#include "gui/files/working_files.h"
#include "tests/gui/gui_fixtures.h"

namespace {

class DepthCountingApplication : public QApplication {
public:
    using QApplication::QApplication;

    bool notify(QObject* receiver, QEvent* event) override {
        ++depth_;
        const bool handled = QApplication::notify(receiver, event);
        --depth_;
        return handled;
    }

    // Starts counting the loop passes that begin while an event is being delivered.
    void Watch() {
        reentries = 0;
        if (watching_) return;
        watching_ = true;
        QObject::connect(eventDispatcher(), &QAbstractEventDispatcher::awake, this, [this] {
            if (depth_ > 0) ++reentries;
        });
    }

    int reentries = 0;

private:
    int depth_ = 0;
    bool watching_ = false;
};

DepthCountingApplication* App() { return static_cast<DepthCountingApplication*>(qApp); }

// Presses the button, or triggers the item, from inside an event, as a user's click is.
void FromAnEvent(std::function<void()> what) { QTimer::singleShot(0, qApp, std::move(what)); }

}  // namespace

class TestEventLoop : public QObject {
    Q_OBJECT
    QTemporaryDir scratch_;
    QTemporaryDir tmpdir_;

private Q_SLOTS:
    void initTestCase() { qputenv("TMPDIR", QFile::encodeName(tmpdir_.path())); }

    // The count itself: a handler that lets pending events run, or runs a loop of its own, is seen.
    void seesALoopRunFromAHandler_data() {
        QTest::addColumn<bool>("nested");
        QTest::newRow("processEvents") << false;
        QTest::newRow("nested QEventLoop") << true;
    }
    void seesALoopRunFromAHandler() {
        QFETCH(bool, nested);
        App()->Watch();
        bool done = false;
        FromAnEvent([&] {
            if (nested) {
                QEventLoop loop;
                QTimer::singleShot(10, &loop, &QEventLoop::quit);
                loop.exec();
            } else {
                QCoreApplication::processEvents();
            }
            done = true;
        });
        QTRY_VERIFY(done);
        QVERIFY(App()->reentries > 0);
    }

    void runUndoOpenAndSaveNeverReenter() {
        Vek vek;
        ShowAndWait(&vek);
        const QString photo = MakeJpeg(scratch_.filePath("photo.jpg"));
        const QString standIn = scratch_.filePath("standin");
        // Output in pieces while it runs, then a result.
        WriteStandIn(standIn, "echo Start\nfor i in 1 2 3 4 5; do printf .; sleep 0.05; done\ncp \"$1\" \"$2\"\n");
        vek.setProgram(standIn);
        App()->Watch();

        // Open through the dialog, answered from an event as a user's click would be.
        FromAnEvent([&] { vek.action("MOpen")->trigger(); });
        QTRY_VERIFY(vek.fileDialog()->isVisible());
        FromAnEvent([&] {
            vek.fileDialog()->findChild<QLineEdit*>("fileNameEdit")->setText(photo);
            static_cast<QDialog*>(vek.fileDialog())->accept();
        });
        QTRY_VERIFY(!vek.current().isNull());

        // A run, started and finished from events.
        FromAnEvent([&] { vek.action("SmartBlur")->trigger(); });
        QTRY_VERIFY(vek.goProcess()->isVisible());
        FromAnEvent([&] { QTest::mouseClick(vek.goProcess()->findChild<QPushButton*>("Command1"), Qt::LeftButton); });
        QTRY_VERIFY(vek.isRunning());
        QTRY_VERIFY_WITH_TIMEOUT(!vek.isRunning(), 20000);
        QVERIFY(!vek.runMessage());
        QVERIFY(vek.isVisible());

        bool undone = false;
        FromAnEvent([&] {
            vek.action("MUndo")->trigger();
            undone = true;
        });
        QTRY_VERIFY(undone);

        // Save As to a new name.
        const QString target = scratch_.filePath("saved.jpg");
        FromAnEvent([&] { vek.action("MSave")->trigger(); });
        QTRY_VERIFY(vek.fileDialog()->isVisible());
        FromAnEvent([&] {
            vek.fileDialog()->findChild<QLineEdit*>("fileNameEdit")->setText(target);
            static_cast<QDialog*>(vek.fileDialog())->accept();
        });
        QTRY_VERIFY(QFile::exists(target));
        QCOMPARE(Read(target), Read(VekProbe::Files(vek).CurPath()));

        // Save As over that file: the question whether to replace it is answered from an event.
        Write(target, "old");
        FromAnEvent([&] { vek.action("MSave")->trigger(); });
        QTRY_VERIFY(vek.fileDialog()->isVisible());
        FromAnEvent([&] {
            vek.fileDialog()->findChild<QLineEdit*>("fileNameEdit")->setText(target);
            static_cast<QDialog*>(vek.fileDialog())->accept();
        });
        QTRY_VERIFY(vek.fileDialog()->findChild<QMessageBox*>() &&
                    vek.fileDialog()->findChild<QMessageBox*>()->isVisible());
        FromAnEvent([&] { vek.fileDialog()->findChild<QMessageBox*>()->button(QMessageBox::Yes)->click(); });
        QTRY_COMPARE(Read(target), Read(VekProbe::Files(vek).CurPath()));

        QCOMPARE(App()->reentries, 0);
    }

    // While Open checks and decodes a large photo, and while a run's result decodes, the window
    // thread goes on: a probe timer ticks, and the view repaints when asked.
    void openAndARunsResultLeaveTheWindowAnswering() {
        Vek vek;
        ShowAndWait(&vek);
        // 24 megapixels, progressive: a decode of some hundred milliseconds on any machine, and
        // of the result in one band.
        QImage big(6000, 4000, QImage::Format_RGB32);
        for (int y = 0; y < big.height(); ++y) {
            auto* row = reinterpret_cast<QRgb*>(big.scanLine(y));
            for (int x = 0; x < big.width(); ++x) row[x] = qRgb((x * 7 + y) & 0xFF, (y * 3) & 0xFF, (x ^ y) & 0xFF);
        }
        const QString photo = scratch_.filePath("big.jpg");
        QImageWriter writer(photo, "jpeg");
        writer.setProgressiveScanWrite(true);
        QVERIFY(writer.write(big));
        const QString standIn = scratch_.filePath("copies");
        WriteStandIn(standIn, "cp \"$1\" \"$2\"\n");
        vek.setProgram(standIn);

        int ticks = 0, paints = 0;
        bool counting = false;
        PaintCounter counter(&paints, &counting);
        vek.view()->installEventFilter(&counter);
        QTimer probe;
        probe.setTimerType(Qt::PreciseTimer);
        connect(&probe, &QTimer::timeout, &vek, [&] {
            if (!counting) return;
            ++ticks;
            vek.view()->update();
        });
        probe.start(2);

        bool opened = false;
        connect(&vek, &Vek::openFinished, &vek, [&](bool ok) {
            opened = ok;
            counting = false;
        });
        counting = true;
        vek.openFile(photo);
        QTRY_VERIFY_WITH_TIMEOUT(!counting, 60000);
        QVERIFY(opened);
        QCOMPARE(vek.current().size(), QSize(6000, 4000));
        QVERIFY2(ticks >= 3, qPrintable(QString("%1 ticks while opening").arg(ticks)));
        QVERIFY2(paints >= 1, qPrintable(QString("%1 paints while opening").arg(paints)));

        // A run whose result is the photo itself: counted from vekcli's end (its console goes)
        // to the run's last step.
        ticks = 0;
        connect(&vek, &Vek::runFinished, &vek, [&] { counting = false; });
        vek.action("SmartBlur")->trigger();
        QTRY_VERIFY(vek.goProcess()->isVisible());
        QTest::mouseClick(vek.goProcess()->findChild<QPushButton*>("Command1"), Qt::LeftButton);
        QWidget* console = nullptr;
        QTRY_VERIFY((console = FindConsole()) != nullptr);
        ConsoleGone gone(&counting);
        console->installEventFilter(&gone);
        QTRY_VERIFY_WITH_TIMEOUT(!vek.isRunning(), 60000);
        QVERIFY(!vek.runMessage());
        QVERIFY(gone.seen);
        QVERIFY2(ticks >= 1, qPrintable(QString("%1 ticks while the result decoded").arg(ticks)));
    }

private:
    // Counts the view's paints while counting.
    class PaintCounter : public QObject {
    public:
        PaintCounter(int* paints, const bool* counting) : paints_(paints), counting_(counting) {}
        bool eventFilter(QObject*, QEvent* event) override {
            if (event->type() == QEvent::Paint && *counting_) ++*paints_;
            return false;
        }

    private:
        int* paints_;
        const bool* counting_;
    };
    // Starts the count when the run's console goes: vekcli has ended.
    class ConsoleGone : public QObject {
    public:
        explicit ConsoleGone(bool* counting) : counting_(counting) {}
        bool eventFilter(QObject*, QEvent* event) override {
            if (event->type() == QEvent::Hide && !seen) {
                seen = true;
                *counting_ = true;
            }
            return false;
        }
        bool seen = false;

    private:
        bool* counting_;
    };
    static QWidget* FindConsole() {
        for (QWidget* window : QApplication::topLevelWidgets())
            if (window->objectName() == QLatin1String("RunConsole") && window->isVisible()) return window;
        return nullptr;
    }
};

int main(int argc, char** argv) {
    DepthCountingApplication app(argc, argv);
    TestEventLoop test;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&test, argc, argv);
}

#include "test_event_loop.moc"
