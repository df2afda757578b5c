// How a view's picture meets the view: the part under the view (what the preview computes),
// where a part is drawn, and the bars after a drag, checked through the placement the views
// draw with.
#include "gui/view/image_view.h"
#include "gui/view/view_geometry.h"

#include <QtTest>

class TestViewGeometry : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void shownPartIsWhatTheViewShows_data();
    void shownPartIsWhatTheViewShows();
    void partIsDrawnWhereThePictureHasIt();
    void dragMovesThePictureWithTheHand_data();
    void dragMovesThePictureWithTheHand();
};

void TestViewGeometry::shownPartIsWhatTheViewShows_data() {
    QTest::addColumn<QRectF>("placement");
    QTest::addColumn<QRectF>("viewport");
    QTest::addColumn<QSize>("shown");
    QTest::addColumn<QRect>("part");
    // A 6000 x 4000 photo drawn at its pixels' size from the top-left: the view's pixels, and one more.
    QTest::newRow("100 %, top-left") << QRectF(0, 0, 6000, 4000) << QRectF(0, 0, 1600, 1000) << QSize(6000, 4000)
                                     << QRect(0, 0, 1601, 1001);
    // Scrolled to the middle and enlarged twice: half the view's pixels of the picture.
    QTest::newRow("200 %, scrolled") << QRectF(-5000, -3000, 12000, 8000) << QRectF(0, 0, 1600, 1000)
                                     << QSize(6000, 4000) << QRect(2499, 1499, 802, 502);
    // Fit: all of it.
    QTest::newRow("fit") << QRectF(0, 0, 1500, 1000) << QRectF(0, 0, 1600, 1000) << QSize(6000, 4000)
                         << QRect(0, 0, 6000, 4000);
    // Scrolled away entirely: nothing.
    QTest::newRow("out of sight") << QRectF(1700, 0, 100, 100) << QRectF(0, 0, 1600, 1000) << QSize(50, 50) << QRect();
}

void TestViewGeometry::shownPartIsWhatTheViewShows() {
    QFETCH(QRectF, placement);
    QFETCH(QRectF, viewport);
    QFETCH(QSize, shown);
    QFETCH(QRect, part);
    const QRect got = ShownPart(placement, viewport, shown);
    QCOMPARE(got, part);
    // Whatever shows in the viewport lies within the part drawn.
    if (!part.isEmpty()) {
        const QRectF drawn = PartPlacement(got, placement, shown);
        QVERIFY(drawn.contains(placement & viewport));
    }
}

void TestViewGeometry::partIsDrawnWhereThePictureHasIt() {
    const QRectF placement(-40, 10, 300, 150);  // a 600 x 300 picture at half size
    QCOMPARE(PartPlacement(QRect(0, 0, 600, 300), placement, QSize(600, 300)), placement);
    QCOMPARE(PartPlacement(QRect(100, 50, 20, 10), placement, QSize(600, 300)), QRectF(10, 35, 10, 5));
}

void TestViewGeometry::dragMovesThePictureWithTheHand_data() {
    QTest::addColumn<double>("width");  // the picture as drawn at zoom 1, pixels
    QTest::addColumn<int>("value");
    QTest::addColumn<double>("move");
    QTest::newRow("wide picture, hand to the left") << 6000.0 << 10000 << -200.0;
    QTest::newRow("wide picture, hand to the right") << 6000.0 << 10000 << 170.0;
    // Narrower than the window: the picture moves with the bar, so the hand takes the bar along.
    QTest::newRow("narrow picture, hand to the right") << 400.0 << 1000 << 100.0;
}

void TestViewGeometry::dragMovesThePictureWithTheHand() {
    QFETCH(double, width);
    QFETCH(int, value);
    QFETCH(double, move);
    const QSizeF outer(1600, 1000);
    const int max = ImageView::BarMaximum;
    // A picture drawn `width` pixels wide at zoom 1, one device pixel per logical one.
    const QSizeF pixels(width, 700);
    const double before = PicturePlacement(pixels, 1, value, max, 0, max, outer, 1).x();
    const int next = DraggedBarValue(value, max, move, width - outer.width());
    const double after = PicturePlacement(pixels, 1, next, max, 0, max, outer, 1).x();
    // Within one bar step's worth of the hand's move, and the half pixel the corner is rounded by.
    QVERIFY2(std::abs(after - before - move) <= std::abs(width - outer.width()) / max + 1 + 1e-6,
             qPrintable(QStringLiteral("moved %1 for %2").arg(after - before).arg(move)));
    // At the ends of the range the picture stops.
    QCOMPARE(DraggedBarValue(100, max, 1e9, width - outer.width()), width > outer.width() ? 0 : max);
    QCOMPARE(DraggedBarValue(100, max, 50, 0), 100);
}

QTEST_GUILESS_MAIN(TestViewGeometry)
#include "test_view_geometry.moc"
