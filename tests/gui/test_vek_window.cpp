// The main window as it starts: caption, size and place, members, and the whole menu bar.
#include "image_view.h"
#include "platform/twips.h"
#include "vek.h"

#include <QAction>
#include <QMenu>
#include <QMenuBar>
#include <QScreen>
#include <QTest>

class TestVekWindow : public QObject {
    Q_OBJECT

private slots:
    void startsWithItsCaptionSizeAndMembers();
    void menuBarHoldsEveryItemInOrder();
};

void TestVekWindow::startsWithItsCaptionSizeAndMembers() {
    Vek vek;
    vek.show();
    QVERIFY(QTest::qWaitForWindowExposed(&vek));
    QCOMPARE(vek.windowTitle(), QString("V E K - JPEG Enhancement"));
    QVERIFY(!vek.windowIcon().isNull());
    QCOMPARE(vek.centralWidget(), vek.view());
    QCOMPARE(vek.view()->size(), TwipsToPixels(QSize(6000, 5010)));
    const QPoint offCentre = vek.frameGeometry().center() - vek.screen()->availableGeometry().center();
    QVERIFY2(offCentre.manhattanLength() <= 1, qPrintable(QString("%1,%2").arg(offCentre.x()).arg(offCentre.y())));
    QCOMPARE(vek.Zoom, 1.0);
    QVERIFY(vek.Current.isNull());
    QVERIFY(vek.Previous.isNull());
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
        "HCleanup|Horizontal Artifact Removal|1|0",
        "VCleanup|Vertical Artfact Removal|1|0",
        "SmartBlur|Smart Blur|1|0",
        "ResDouble|Enhance Resolution|1|0",
        "msep|-|1|0",
        "MUndo|Undo|1|0",
        "MZoom|Zoom|0|0",
        "MHalf|Zoom to 50%|1|0",
        "MOrigional|Zoom to 100%|1|0",
        "MDouble|Zoom to 200%|1|0",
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

QTEST_MAIN(TestVekWindow)
#include "test_vek_window.moc"
