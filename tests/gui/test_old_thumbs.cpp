// The previous-image window, the thumbnail window and the Window menu that drives them.
#include "tests/gui/gui_fixtures.h"
#include "gui/view/image_view.h"
#include "gui/view/old.h"
#include "gui/platform/twips.h"
#include "gui/view/thumbs.h"
#include "gui/vek.h"
#include "tests/gui/view_probe.h"

#include <QAction>
#include <QApplication>
#include <QLabel>
#include <QScrollBar>
#include <QTest>
#include <QCloseEvent>
#include <QtTest/qtestspontaneevent.h>
#include <cmath>

namespace {

// The box as shown, and the source pixel it shows at (x, y) of its inside.
struct Box {
    QImage image;
    QPoint inside;
    explicit Box(QLabel* box) : image(box->grab().toImage()), inside(box->contentsRect().topLeft()) {}
    std::optional<QPoint> At(int x, int y) const { return SourceOf(image.pixel(inside + QPoint(x, y))); }
};

}  // namespace

class TestOldThumbs : public QObject {
    Q_OBJECT

private slots:
    void windowItemShowsThenHides_data();
    void windowItemShowsThenHides();
    void closeButtonHidesAndClearsTheCheckMark_data();
    void closeButtonHidesAndClearsTheCheckMark();
    void oldShowsPreviousOrOnlyItsControls();
    void keysAndBarsOfOldStayInOld();
    void lockedViewsHandVekBarsToOld();
    void zoomMenuSetsTheZoomOfHiddenOld();
    void thumbnailSize_data();
    void thumbnailSize();
    void thumbnailsAreDrawnTopLeftAtOneSize();
};

void TestOldThumbs::windowItemShowsThenHides_data() {
    QTest::addColumn<QString>("item");
    QTest::newRow("Previous") << "MPrevious";
    QTest::newRow("Thumbnails") << "MPreview";
}

void TestOldThumbs::windowItemShowsThenHides() {
    QFETCH(QString, item);
    Vek vek;
    ShowAndWait(&vek);
    QWidget* window = item == "MPrevious" ? static_cast<QWidget*>(vek.old()) : vek.thumbs();
    QAction* action = vek.action(item);
    QVERIFY(!window->isVisible());
    action->trigger();
    QVERIFY(action->isChecked());
    QVERIFY(window->isVisible());
    action->trigger();
    QVERIFY(!action->isChecked());
    QVERIFY(!window->isVisible());
}

void TestOldThumbs::closeButtonHidesAndClearsTheCheckMark_data() { windowItemShowsThenHides_data(); }

// The close button some window managers draw all the same (or Alt+F4) does what the menu item
// does: the window goes, not destroyed, and the item's check mark with it.
void TestOldThumbs::closeButtonHidesAndClearsTheCheckMark() {
    QFETCH(QString, item);
    Vek vek;
    ShowAndWait(&vek);
    QWidget* window = item == "MPrevious" ? static_cast<QWidget*>(vek.old()) : vek.thumbs();
    QAction* action = vek.action(item);
    QVERIFY(!(window->windowFlags() & Qt::WindowCloseButtonHint));
    action->trigger();
    QVERIFY(window->isVisible());
    QCloseEvent fromFrame;  // as the window manager asks
    QSpontaneKeyEvent::setSpontaneous(&fromFrame);
    qApp->notify(window, &fromFrame);
    QVERIFY(!fromFrame.isAccepted());
    QVERIFY(!window->isVisible());
    QVERIFY(!action->isChecked());
    QVERIFY(vek.isVisible());
    // One click brings it back, with its check mark.
    action->trigger();
    QVERIFY(action->isChecked());
    QVERIFY(window->isVisible());
    window->close();  // as the program does when it ends
    QVERIFY(!window->isVisible());
}

void TestOldThumbs::oldShowsPreviousOrOnlyItsControls() {
    Vek vek;
    vek.setPictures(CodedPicture(300, 200), vek.previous());
    Old* old = vek.old();
    QCOMPARE(old->windowTitle(), QString("V E K - Previous Image"));
    ShowAndWait(old);
    QCOMPARE(old->view()->size(), TwipsToPixels(QSize(6000, 5010)));
    QVERIFY(Painted(old->view()).Blank());
    QVERIFY(old->view()->HScroll()->isVisible());
    QVERIFY(old->view()->Image1()->isVisible());

    // Previous is read at each paint.
    vek.setPictures(vek.current(), CodedPicture(100, 50));
    old->refresh();
    const Painted painted(old->view());
    QCOMPARE(painted.At(0, 0), QPoint(0, 0));
    // One picture pixel per device pixel at zoom 1.
    QCOMPARE(painted.Right(5) + 1, 100);
}

void TestOldThumbs::keysAndBarsOfOldStayInOld() {
    Vek vek;
    ShowAndWait(&vek);
    ShowAndWait(vek.old());
    vek.action("MLockedViews")->trigger();
    PaintLog paints;
    paints.Watch(vek.view(), "Vek");
    paints.Watch(vek.old()->view(), "Old");
    paints.Clear();

    QTest::keyClick(vek.old(), '+');
    QCOMPARE(vek.old()->zoom(), 1.2);
    QCOMPARE(vek.zoom(), 1.0);
    vek.old()->view()->HScroll()->setValue(3000);
    QCOMPARE(vek.view()->HScroll()->value(), 0);
    QCOMPARE(paints.events, QStringList({"Old", "Old"}));

    QTest::keyClick(&vek, '+');
    QCOMPARE(vek.zoom(), 1.2);
    QCOMPARE(vek.old()->zoom(), 1.2);
}

void TestOldThumbs::lockedViewsHandVekBarsToOld() {
    Vek vek;
    ShowAndWait(&vek);
    ShowAndWait(vek.old());
    QScrollBar* oldH = vek.old()->view()->HScroll();
    QScrollBar* oldV = vek.old()->view()->VScroll();
    PaintLog paints;
    paints.Watch(vek.view(), "Vek");
    paints.Watch(vek.old()->view(), "Old");

    vek.view()->HScroll()->setValue(1000);
    QCOMPARE(oldH->value(), 0);

    vek.action("MLockedViews")->trigger();
    QVERIFY(vek.action("MLockedViews")->isChecked());
    QCOMPARE(oldH->value(), 0);  // nothing is brought into line until a bar of Vek moves
    paints.Clear();
    vek.view()->HScroll()->setValue(5000);
    QCOMPARE(oldH->value(), 5000);
    // Old's own change, the refresh of Old, then the refresh of Vek.
    QCOMPARE(paints.events, QStringList({"Old", "Old", "Vek"}));
    vek.view()->VScroll()->setValue(4000);
    QCOMPARE(oldV->value(), 4000);

    vek.old()->setZoom(2);
    QTest::keyClick(&vek, Qt::Key_Return);
    QCOMPARE(oldH->value(), 0);
    QCOMPARE(oldV->value(), 0);
    QCOMPARE(vek.old()->zoom(), 2.0);

    vek.view()->HScroll()->setValue(6000);
    vek.action("MLockedViews")->trigger();
    QVERIFY(!vek.action("MLockedViews")->isChecked());
    QCOMPARE(oldH->value(), 6000);
    vek.view()->HScroll()->setValue(7000);
    QCOMPARE(oldH->value(), 6000);
}

void TestOldThumbs::zoomMenuSetsTheZoomOfHiddenOld() {
    Vek vek;
    ShowAndWait(&vek);
    vek.action("MHalf")->trigger();
    QCOMPARE(vek.zoom(), 0.5);
    QCOMPARE(vek.old()->zoom(), 0.5);
    QVERIFY(!vek.old()->isVisible());
}

void TestOldThumbs::thumbnailSize_data() {
    QTest::addColumn<QSizeF>("picture");
    QTest::addColumn<QSizeF>("expected");
    QTest::newRow("landscape 3:2") << QSizeF(3000, 2000) << QSizeF(1815, 1210);
    QTest::newRow("portrait 2:3") << QSizeF(2000, 3000) << QSizeF(1290, 1935);
    // The box's own proportions fit the height exactly.
    QTest::newRow("box-proportioned") << QSizeF(363, 387) << QSizeF(1815, 1935);
}

void TestOldThumbs::thumbnailSize() {
    QFETCH(QSizeF, picture);
    QFETCH(QSizeF, expected);
    const QSizeF size = ThumbnailSize(QSizeF(1815, 1935), picture);
    QCOMPARE(size.width(), expected.width());
    QCOMPARE(size.height(), expected.height());
    if (picture.width() * 1935 == picture.height() * 1815) QVERIFY(size.height() == 1935.0);
}

void TestOldThumbs::thumbnailsAreDrawnTopLeftAtOneSize() {
    Vek vek;
    Thumbs* thumbs = vek.thumbs();
    QCOMPARE(thumbs->windowTitle(), QString("V E K - Thumbnails"));
    QCOMPARE(thumbs->minimumSize(), TwipsToPixels(QSize(4335, 2520)));
    QCOMPARE(thumbs->maximumSize(), thumbs->minimumSize());
    QCOMPARE(thumbs->findChild<QLabel*>("Current")->size(), TwipsToPixels(QSize(1815, 1935)));

    // 3:2 fills the width: 121 x 80.7 pixels from the outer box, inside a 117 x 125 inside.
    vek.setPictures(CodedPicture(300, 200), vek.previous());
    vek.setPictures(vek.current(), CodedPicture(100, 300));
    vek.updateThumbs();  // drawn while hidden, kept for the showing
    ShowAndWait(thumbs);
    const Box current(thumbs->findChild<QLabel*>("Current"));
    // Reduced by sampling at pixel centres, the first pixel shows one of the first few source pixels.
    QVERIFY(current.At(0, 0) && current.At(0, 0)->manhattanLength() <= 3);
    QVERIFY(current.At(116, 79));
    QVERIFY(!current.At(5, 82));
    // Previous takes the same size whatever its own proportions.
    const Box previous(thumbs->findChild<QLabel*>("Previous"));
    QVERIFY(previous.At(0, 0) && previous.At(0, 0)->manhattanLength() <= 3);
    const std::optional<QPoint> corner = previous.At(116, 79);
    QVERIFY(corner);
    QVERIFY((*corner - QPoint(96, 295)).manhattanLength() <= 2);
    QVERIFY(!previous.At(5, 82));

    // 2:3 fills the height, 86 pixels wide; what the wider thumbnail left is cleared.
    vek.setPictures(CodedPicture(200, 300), vek.previous());
    vek.updateThumbs();
    const Box portrait(thumbs->findChild<QLabel*>("Current"));
    QVERIFY(portrait.At(84, 120));
    QVERIFY(!portrait.At(88, 10));
    QVERIFY(!Box(thumbs->findChild<QLabel*>("Previous")).At(88, 10));
}

QTEST_MAIN(TestOldThumbs)
#include "test_old_thumbs.moc"
