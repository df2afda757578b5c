// The front end never re-enters the event loop from inside an event: no processEvents and no
// nested loop during a run, Undo, Open or Save As. The application counts how deep events are
// being delivered; the event dispatcher wakes up for every pass of an event loop, so a wake-up
// while an event is being delivered is a loop run from inside a handler.
#include <QAbstractEventDispatcher>
#include <QAction>
#include <QApplication>
#include <QEventLoop>
#include <QFileDialog>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTimer>
#include <QtTest>

#include "gui/dialog/go_process.h"
#include "gui/vek.h"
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
void FromAnEvent(std::function<void()> what) {
    QTimer::singleShot(0, qApp, std::move(what));
}

}  // namespace

class TestEventLoop : public QObject {
    Q_OBJECT
    QTemporaryDir scratch_;
    QTemporaryDir tmpdir_;

private slots:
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
        QCOMPARE(Read(target), Read(vek.files().CurPath()));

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
        QTRY_COMPARE(Read(target), Read(vek.files().CurPath()));

        QCOMPARE(App()->reentries, 0);
    }
};

int main(int argc, char** argv) {
    DepthCountingApplication app(argc, argv);
    TestEventLoop test;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&test, argc, argv);
}

#include "test_event_loop.moc"
