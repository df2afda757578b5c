// The main window as it starts: caption, size and place, members, and the whole menu bar.
#include "tests/gui/gui_fixtures.h"
#include "tests/gui/open_photo.h"
#include "gui/view/image_view.h"
#include "gui/view/old.h"
#include "gui/platform/twips.h"
#include "gui/vek.h"

#include <QAction>
#include <QFileDialog>
#include <QMenu>
#include <QMenuBar>
#include <QScreen>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

// Builds a fresh main window in each test and checks it from outside: its state at startup, its
// menu bar written out as text, and its answer to simulated key presses. The two keyboard tests
// are driven by tables of rows, each naming a menu or item by its object name. Key presses need an
// active window, so those tests wait for activation before sending any. A photo is opened first
// wherever an item must be enabled, because some menus start out disabled.
class TestVekWindow : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void startsWithItsCaptionSizeAndMembers();
    void menuBarHoldsEveryItemInOrder();
    void shortcutsTriggerTheirItems_data();
    void shortcutsTriggerTheirItems();
    void keysOpenTheMenus_data();
    void keysOpenTheMenus();
};

namespace {

// A main window with a photo open (so every menu is enabled), active for its shortcuts.
void OpenActive(Vek& vek, const QTemporaryDir& scratch) {
    QVERIFY(OpenAndWait(vek, MakeJpeg(scratch.filePath("photo.jpg"))));
    vek.activateWindow();
    // Activation is granted by the window system some time after the request, and a key sent
    // before that may not reach the shortcuts.
    QVERIFY(QTest::qWaitForWindowActive(&vek));
}

}  // namespace

void TestVekWindow::startsWithItsCaptionSizeAndMembers() {
    Vek vek;
    vek.show();
    QVERIFY(QTest::qWaitForWindowExposed(&vek));
    QCOMPARE(vek.windowTitle(), QString("V E K - JPEG Enhancement"));
    QVERIFY(!vek.windowIcon().isNull());
    QCOMPARE(vek.centralWidget(), vek.view());
    // A twip is 1/1440 inch, so at 96 dots per inch, or 15 twips to a pixel, this would be 400 by
    // 334.
    QCOMPARE(vek.view()->size(), TwipsToPixels(QSize(6000, 5010)));
    const QPoint offCentre = vek.frameGeometry().center() - vek.screen()->availableGeometry().center();
    // Allows one pixel in all for the rounding of halved sizes: an offset of (1,0) passes, while
    // (1,1) adds up to 2 and fails.
    QVERIFY2(offCentre.manhattanLength() <= 1, qPrintable(QString("%1,%2").arg(offCentre.x()).arg(offCentre.y())));
    QCOMPARE(vek.zoom(), 1.0);
    QVERIFY(vek.current().isNull());
    QVERIFY(vek.previous().isNull());
}

void TestVekWindow::menuBarHoldsEveryItemInOrder() {
    Vek vek;
    // name | caption | enabled | checkable; a menu's own line first, then its items.
    const QStringList expected = {
        "File|File|1|0",
        "MOpen|Open JPEG|1|0",
        "MSave|Save As...|0|0",
        "MExit|Exit|1|0",
        "MProcess|Process|0|0",
        "Deblock|JPEG Deblocking|1|0",
        "HCleanup|Horizontal Artifact Removal|1|0",
        "VCleanup|Vertical Artifact Removal|1|0",
        "SmartBlur|Smart Blur|1|0",
        "ResDouble|Enhance Resolution|1|0",
        "msep|-|1|0",
        "MUndo|Undo|1|0",
        "MZoom|Zoom|0|0",
        "MHalf|Zoom to 50%|1|0",
        "MOrigional|Zoom to 100%|1|0",
        "MDouble|Zoom to 200%|1|0",
        "MFit|Fit Window|1|0",
        "MWindow|Window|1|0",
        "MPreview|Thumbnails|1|1",
        "MPrevious|Previous|1|1",
        "sep2|-|1|0",
        "MLockedViews|Locked Views|1|1",
    };
    auto describe = [](const QAction* a) {
        return QString("%1|%2|%3|%4")
            .arg(a->objectName(), a->isSeparator() ? "-" : a->text())
            .arg(int(a->isEnabled()))
            .arg(int(a->isCheckable()));
    };
    QStringList actual;
    for (QAction* menu : vek.menuBar()->actions()) {
        actual << describe(menu);
        for (const QAction* item : menu->menu()->actions()) {
            actual << describe(item);
            QVERIFY(!item->isChecked());
        }
    }
    QCOMPARE(actual, expected);
}

void TestVekWindow::shortcutsTriggerTheirItems_data() {
    QTest::addColumn<QString>("item");
    QTest::addColumn<QKeySequence>("keys");
    QTest::newRow("Open JPEG") << "MOpen" << QKeySequence(Qt::CTRL | Qt::Key_O);
    QTest::newRow("Save As...") << "MSave" << QKeySequence(Qt::CTRL | Qt::Key_S);
    QTest::newRow("Undo") << "MUndo" << QKeySequence(Qt::CTRL | Qt::Key_Z);
    QTest::newRow("Exit") << "MExit" << QKeySequence(Qt::CTRL | Qt::Key_Q);
    QTest::newRow("Fit Window") << "MFit" << QKeySequence(Qt::Key_F);
}

void TestVekWindow::shortcutsTriggerTheirItems() {
    QFETCH(QString, item);
    QFETCH(QKeySequence, keys);
    QTemporaryDir scratch;
    Vek vek;
    vek.show();
    OpenActive(vek, scratch);
    QAction* action = vek.action(item);
    // Shown beside the caption by Qt; the caption stays as it is.
    QCOMPARE(action->shortcut(), keys);
    QVERIFY(!action->text().contains('&'));
    // The file dialogs are cancelled as soon as they come up.
    QTimer cancel;
    // The timer keeps firing while a dialog runs an event loop of its own, so the key click below
    // can return instead of waiting for a user.
    connect(&cancel, &QTimer::timeout, vek.fileDialog(), [&vek] {
        if (vek.fileDialog()->isVisible()) vek.fileDialog()->reject();
    });
    cancel.start(20);
    QSignalSpy triggered(action, &QAction::triggered);
    // A key sequence can hold several chords. These rows have one each, split here into the key
    // and modifiers that keyClick wants.
    const QKeyCombination key = keys[0];
    QTest::keyClick(&vek, key.key(), key.keyboardModifiers());
    // Exactly one: 0 would mean the shortcut is disabled or ambiguous, 2 that the key is handled
    // twice.
    QCOMPARE(triggered.count(), 1);
    if (item == "MExit") QVERIFY(!vek.isVisible());
}

void TestVekWindow::keysOpenTheMenus_data() {
    QTest::addColumn<QKeySequence>("keys");
    QTest::addColumn<bool>("opened");
    QTest::addColumn<QString>("menu");
    QTest::addColumn<bool>("fromOld");  // pressed in the previous-image window
    QTest::newRow("F10") << QKeySequence(Qt::Key_F10) << true << "File" << false;
    QTest::newRow("Alt+F") << QKeySequence(Qt::ALT | Qt::Key_F) << true << "File" << false;
    QTest::newRow("Alt+P") << QKeySequence(Qt::ALT | Qt::Key_P) << true << "MProcess" << false;
    QTest::newRow("Alt+Z") << QKeySequence(Qt::ALT | Qt::Key_Z) << true << "MZoom" << false;
    QTest::newRow("Alt+W") << QKeySequence(Qt::ALT | Qt::Key_W) << true << "MWindow" << false;
    QTest::newRow("Alt+W in Previous Image") << QKeySequence(Qt::ALT | Qt::Key_W) << true << "MWindow" << true;
    // The one row that expects nothing to open: MProcess stays disabled until there is a photo, so
    // the test skips OpenActive for it.
    QTest::newRow("Alt+P before a photo is open") << QKeySequence(Qt::ALT | Qt::Key_P) << false << "MProcess" << false;
}

void TestVekWindow::keysOpenTheMenus() {
    QFETCH(QKeySequence, keys);
    QFETCH(bool, opened);
    QFETCH(QString, menu);
    QFETCH(bool, fromOld);
    QTemporaryDir scratch;
    Vek vek;
    vek.show();
    if (opened) {
        OpenActive(vek, scratch);
    } else {
        vek.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&vek));
    }
    QWidget* target = &vek;
    if (fromOld) {
        // The key goes to the previous-image window, yet the menu looked at below is still the
        // main window's.
        target = vek.old();
        target->show();
        target->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(target));
    }
    const QKeyCombination key = keys[0];
    QTest::keyClick(target, key.key(), key.keyboardModifiers());
    QMenu* popup = vek.action(menu)->menu();
    if (opened) {
        // The popup may come up only after keyClick has returned, so this retries instead of
        // checking once.
        QTRY_VERIFY(popup->isVisible());
        QCOMPARE(vek.menuBar()->activeAction(), vek.action(menu));
        // Closed so that no open popup is left holding keyboard and mouse when the window is
        // destroyed.
        popup->close();
    } else {
        // There is no event to wait for when nothing should happen, so a late popup gets 50 ms to
        // show itself.
        QTest::qWait(50);
        QVERIFY(!popup->isVisible());
    }
}

QTEST_MAIN(TestVekWindow)
#include "test_vek_window.moc"
