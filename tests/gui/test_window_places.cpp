// Where the windows are: the main window and its companions come back where they were, at their
// size, after a run and after a hide and show from the Window menu; the companions are tool
// windows of the main window.
#include <QAction>
#include <QMessageBox>
#include <QPushButton>
#include <QTemporaryDir>
#include <QWindow>
#include <QtTest>

#include "gui/dialog/go_process.h"
#include "tests/gui/gui_fixtures.h"
#include "tests/gui/open_photo.h"
#include "gui/view/old.h"
#include "gui/view/thumbs.h"
#include "gui/vek.h"

namespace {

// Stands in for a window manager that places every newly mapped window anew, in the top-left
// corner at a size of its own, unless the program names the place again as the window is shown.
class PlacingWindowManager : public QObject {
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::Show && !event->spontaneous()) {
            auto* window = static_cast<QWidget*>(watched);
            window->move(0, 0);
            if (window->minimumSize() != window->maximumSize()) window->resize(window->minimumSizeHint());
        }
        return false;
    }
};

}  // namespace

class TestWindowPlaces : public QObject {
    Q_OBJECT
    QTemporaryDir scratch_;

private Q_SLOTS:
    void placesKeptAcrossHideAndShow_data() {
        QTest::addColumn<QString>("window");
        QTest::addColumn<QString>("how");
        QTest::newRow("Vek, run") << "Vek"
                                  << "run";
        QTest::newRow("Old, run") << "Old"
                                  << "run";
        QTest::newRow("Thumbs, run") << "Thumbs"
                                     << "run";
        QTest::newRow("Old, Window menu") << "Old"
                                          << "MPrevious";
        QTest::newRow("Thumbs, Window menu") << "Thumbs"
                                             << "MPreview";
    }
    void placesKeptAcrossHideAndShow() {
        QFETCH(QString, window);
        QFETCH(QString, how);
        Vek vek;
        ShowAndWait(&vek);
        QVERIFY(OpenAndWait(vek, MakeJpeg(scratch_.filePath("photo.jpg"))));
        vek.action("MPrevious")->trigger();
        vek.action("MPreview")->trigger();
        QVERIFY(QTest::qWaitForWindowExposed(vek.old()));
        QVERIFY(QTest::qWaitForWindowExposed(vek.thumbs()));
        // Each somewhere of its own, as a user may have put them.
        vek.setGeometry(150, 130, 520, 420);
        vek.old()->setGeometry(700, 90, 380, 300);
        vek.thumbs()->move(60, 640);
        QWidget* watched = window == "Vek"   ? static_cast<QWidget*>(&vek)
                           : window == "Old" ? static_cast<QWidget*>(vek.old())
                                             : static_cast<QWidget*>(vek.thumbs());
        const QRect client = watched->geometry();
        const QRect frame = watched->frameGeometry();
        PlacingWindowManager manager;
        for (QWidget* w :
             {static_cast<QWidget*>(&vek), static_cast<QWidget*>(vek.old()), static_cast<QWidget*>(vek.thumbs())})
            w->installEventFilter(&manager);

        if (how == "run") {
            const QString standIn = scratch_.filePath("standin-copy");
            WriteStandIn(standIn, "cp \"$1\" \"$2\"\n");
            vek.setProgram(standIn);
            vek.action("HCleanup")->trigger();
            QTest::mouseClick(vek.goProcess()->findChild<QPushButton*>("Command1"), Qt::LeftButton);
            QTRY_VERIFY_WITH_TIMEOUT(!vek.isRunning(), 20000);
            QVERIFY(!vek.runMessage());
        } else {
            vek.action(how)->trigger();
            QVERIFY(!watched->isVisible());
            vek.action(how)->trigger();
        }
        QVERIFY(watched->isVisible());
        QCOMPARE(watched->geometry(), client);
        QCOMPARE(watched->frameGeometry(), frame);
    }

    // Transient for the main window, so kept above it and minimised with it; still without a
    // close button. The processing dialog stays a window of its own.
    void companionsAreToolWindowsOfTheMainWindow() {
        Vek vek;
        ShowAndWait(&vek);
        for (QWidget* companion : {static_cast<QWidget*>(vek.old()), static_cast<QWidget*>(vek.thumbs())}) {
            ShowAndWait(companion);
            QCOMPARE(companion->windowType(), Qt::Tool);
            QCOMPARE(companion->parentWidget(), &vek);
            QCOMPARE(companion->windowHandle()->transientParent(), vek.windowHandle());
            QVERIFY(!(companion->windowFlags() & Qt::WindowCloseButtonHint));
        }
        QCOMPARE(vek.goProcess()->parentWidget(), nullptr);
    }
};

QTEST_MAIN(TestWindowPlaces)
#include "test_window_places.moc"
