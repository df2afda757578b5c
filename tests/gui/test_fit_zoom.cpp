// Fit Window: the zoom at which the whole picture fits the view, for pictures and views of
// several shapes, checked through the placement the views draw with.
#include "gui/view/fit_zoom.h"
#include "gui/view/image_view.h"

#include <QtTest>

class TestFitZoom : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void wholePictureFitsTheView_data();
    void wholePictureFitsTheView();
    void zoomStaysInItsRange();
};

void TestFitZoom::wholePictureFitsTheView_data() {
    QTest::addColumn<QSizeF>("picture");
    QTest::addColumn<QSizeF>("view");
    QTest::addColumn<bool>("widthBound");  // whether the width fills the view (else the height)
    QTest::addColumn<double>("ratio");     // device pixels per logical pixel
    // Pictures in pixels, views in logical pixels.
    const double px = 1;
    const double tw = 1;
    QTest::newRow("landscape photo, landscape window")
        << QSizeF(6000 * px, 4000 * px) << QSizeF(1000 * tw, 800 * tw) << true << 1.0;
    QTest::newRow("landscape photo, wide window")
        << QSizeF(6000 * px, 4000 * px) << QSizeF(1800 * tw, 700 * tw) << false << 1.0;
    QTest::newRow("portrait photo, landscape window")
        << QSizeF(4000 * px, 6000 * px) << QSizeF(1000 * tw, 800 * tw) << false << 1.0;
    QTest::newRow("panorama, square window")
        << QSizeF(12000 * px, 2000 * px) << QSizeF(900 * tw, 900 * tw) << true << 1.0;
    QTest::newRow("small picture is enlarged")
        << QSizeF(40 * px, 30 * px) << QSizeF(1000 * tw, 800 * tw) << true << 1.0;
    QTest::newRow("square in square") << QSizeF(500 * px, 500 * px) << QSizeF(600 * tw, 600 * tw) << true << 1.0;
    QTest::newRow("landscape photo, two device pixels per pixel")
        << QSizeF(6000 * px, 4000 * px) << QSizeF(1000 * tw, 800 * tw) << true << 2.0;
    QTest::newRow("portrait photo, 1.5 device pixels per pixel")
        << QSizeF(4000 * px, 6000 * px) << QSizeF(1000 * tw, 800 * tw) << false << 1.5;
}

void TestFitZoom::wholePictureFitsTheView() {
    QFETCH(QSizeF, picture);
    QFETCH(QSizeF, view);
    QFETCH(bool, widthBound);
    QFETCH(double, ratio);
    const double zoom = FitZoom(picture, view, ratio);
    // Placed with the bars at 0, as Fit Window leaves them: at the top-left, and within the view.
    const QRectF placed = PicturePlacement(picture, zoom, 0, 32767, 0, 32767, view, ratio);
    QCOMPARE(placed.topLeft(), QPointF(0, 0));
    QVERIFY(placed.width() <= view.width() * (1 + 1e-12));
    QVERIFY(placed.height() <= view.height() * (1 + 1e-12));
    // And no smaller than it must be: one side fills the view.
    if (widthBound)
        QCOMPARE(placed.width(), view.width());
    else
        QCOMPARE(placed.height(), view.height());
    // Any larger step would not fit.
    const QRectF larger = PicturePlacement(picture, zoom * 1.001, 0, 32767, 0, 32767, view, ratio);
    QVERIFY(larger.width() > view.width() || larger.height() > view.height());
}

void TestFitZoom::zoomStaysInItsRange() {
    // A tiny picture in a large view stops at the largest zoom, a huge one at the smallest.
    QCOMPARE(FitZoom(QSizeF(10, 10), QSizeF(20000, 20000), 1), kMaxZoom);
    QCOMPARE(FitZoom(QSizeF(1e9, 1e9), QSizeF(100, 100), 1), kMinZoom);
    // A view collapsed to nothing, and no picture.
    QCOMPARE(FitZoom(QSizeF(5000, 5000), QSizeF(-30, 0), 1), kMinZoom);
    QCOMPARE(FitZoom(QSizeF(), QSizeF(5000, 5000), 1), 1.0);
}

QTEST_GUILESS_MAIN(TestFitZoom)
#include "test_fit_zoom.moc"
