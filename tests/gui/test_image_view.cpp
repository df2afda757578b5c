// The image view of the main window: zoom keys, painting of the picture, layout and size limits.
#include "tests/gui/gui_fixtures.h"
#include "gui/view/image_view.h"
#include "gui/view/old.h"
#include "gui/platform/twips.h"
#include "gui/vek.h"
#include "tests/gui/vek_probe.h"
#include "tests/gui/view_probe.h"

#include <QAction>
#include <QApplication>
#include <QWheelEvent>
#include <QLineEdit>
#include <QScrollBar>
#include <QTest>
#include <cmath>

namespace {

// Pixels per source pixel at zoom z: one device pixel per source pixel at 1, and the offscreen
// screen has one device pixel per logical pixel.
double Scale(double z) { return z; }

}  // namespace

class TestImageView : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void plusThreeTimesThenEnter();
    void zoomStopsAtItsLimits();
    void otherCharacterKeysOnlyRepaint();
    void windowSeesKeysBeforeTheFocusedControl();
    void paintedWidthFollowsTheZoomMenu_data();
    void paintedWidthFollowsTheZoomMenu();
    void paintedWidthAtAStepOfTheKeys();
    void everyPixelCoversTheSameSquareAtWholeZooms_data();
    void everyPixelCoversTheSameSquareAtWholeZooms();
    void widePictureSpansTheOuterWidthOverTheBarRange();
    void narrowPictureMovesWithTheBars();
    void barsAndCornerBoxShowAbovePicture();
    void layoutFollowsTheClientArea();
    void outerSizeSnapsBackTo1300Twips_data();
    void outerSizeSnapsBackTo1300Twips();
    void wheelMovesTheBars_data();
    void wheelMovesTheBars();
    void wheelOverABarAtItsEndMovesNoOtherBar();
    void reducedPictureShowsEveryPixelsShare();
};

void TestImageView::plusThreeTimesThenEnter() {
    Vek vek;
    ShowAndWait(&vek);
    PaintLog paints;
    paints.Watch(vek.view(), "Vek");
    QScrollBar* h = vek.view()->HScroll();
    QScrollBar* v = vek.view()->VScroll();
    h->setFocus();
    paints.Clear();

    // The bar ignores "+", so the key travels on to the window: it still counts once.
    for (int i = 0; i < 3; ++i) QTest::keyClick(h, '+');
    QCOMPARE(vek.zoom(), 1.728);
    QCOMPARE(paints.Count("Vek"), 3);

    h->setValue(5000);
    v->setValue(6000);
    paints.Clear();
    QTest::keyClick(&vek, Qt::Key_Return);
    QCOMPARE(vek.zoom(), 1.0);
    QCOMPARE(h->value(), 0);
    QCOMPARE(v->value(), 0);
    // Each bar's change repaints at once, then the key's own refresh.
    QCOMPARE(paints.Count("Vek"), 3);
}

void TestImageView::zoomStopsAtItsLimits() {
    Vek vek;
    ShowAndWait(&vek);
    for (int i = 0; i < 21; ++i) QTest::keyClick(&vek, '+');
    QCOMPARE(vek.zoom(), std::pow(1.2, 21));
    QTest::keyClick(&vek, '+');
    QCOMPARE(vek.zoom(), 50.0);
    QTest::keyClick(&vek, '-');
    QCOMPARE(vek.zoom(), 50.0 / 1.2);

    QTest::keyClick(&vek, Qt::Key_Enter);
    for (int i = 0; i < 37; ++i) QTest::keyClick(&vek, '-');
    QVERIFY(vek.zoom() > 0.00115 && vek.zoom() < 0.0012);
    QTest::keyClick(&vek, '-');
    QCOMPARE(vek.zoom(), 0.001);
}

void TestImageView::otherCharacterKeysOnlyRepaint() {
    Vek vek;
    ShowAndWait(&vek);
    QTest::keyClick(&vek, '+');
    PaintLog paints;
    paints.Watch(vek.view(), "Vek");
    paints.Clear();
    QTest::keyClick(&vek, 'a');
    QTest::keyClick(vek.view()->VScroll(), '0');
    QTest::keyClick(&vek, ' ');
    QCOMPARE(vek.zoom(), 1.2);
    QCOMPARE(paints.Count("Vek"), 3);
}

void TestImageView::windowSeesKeysBeforeTheFocusedControl() {
    Vek vek;
    auto* edit = new QLineEdit(vek.view());
    ShowAndWait(&vek);
    edit->setFocus();
    double zoomSeenByControl = 0;
    connect(edit, &QLineEdit::textChanged, [&] { zoomSeenByControl = vek.zoom(); });
    QTest::keyClick(edit, '+');
    QCOMPARE(zoomSeenByControl, 1.2);
    QCOMPARE(edit->text(), QString("+"));
    QCOMPARE(vek.zoom(), 1.2);
}

void TestImageView::paintedWidthFollowsTheZoomMenu_data() {
    QTest::addColumn<QString>("item");
    QTest::addColumn<double>("factor");
    QTest::newRow("50%") << "MHalf" << 0.5;
    QTest::newRow("100%") << "MOrigional" << 1.0;
    QTest::newRow("200%") << "MDouble" << 2.0;
}

void TestImageView::paintedWidthFollowsTheZoomMenu() {
    QFETCH(QString, item);
    QFETCH(double, factor);
    Vek vek;
    VekProbe::SetPictures(vek, CodedPicture(150, 100), vek.previous());
    VekProbe::SetPictures(vek, vek.current(), CodedPicture(120, 100));
    ShowAndWait(&vek);
    ShowAndWait(vek.old());
    VekProbe::SetZoom(vek, 3);
    vek.old()->setZoom(3);
    PaintLog paints;
    paints.Watch(vek.view(), "Vek");
    paints.Watch(vek.old()->view(), "Old");
    paints.Clear();

    vek.action(item)->trigger();
    QCOMPARE(vek.zoom(), factor);
    QCOMPARE(vek.old()->zoom(), factor);
    QCOMPARE(paints.events, QStringList({"Vek", "Old"}));

    // The menu's factors are exact: 100 % is one picture pixel per device pixel.
    const Painted main(vek.view());
    QCOMPARE(main.Left(5), 0);
    QCOMPARE(main.Right(5) + 1, int(150 * Scale(factor)));
    QCOMPARE(main.Top(5), 0);
    const Painted previous(vek.old()->view());
    QCOMPARE(previous.Left(5), 0);
    QCOMPARE(previous.Right(5) + 1, int(120 * Scale(factor)));
}

// Three "+" from 100 %: 172.8 %, the picture drawn 345.6 pixels wide, so 345 or 346 columns.
void TestImageView::paintedWidthAtAStepOfTheKeys() {
    Vek vek;
    VekProbe::SetPictures(vek, CodedPicture(200, 100), vek.previous());
    ShowAndWait(&vek);
    for (int i = 0; i < 3; ++i) QTest::keyClick(&vek, '+');
    const Painted painted(vek.view());
    QCOMPARE(painted.Left(5), 0);
    QVERIFY2(std::abs(painted.Right(5) + 1 - 200 * Scale(1.728)) < 1,
             qPrintable(QString::number(painted.Right(5) + 1)));
}

void TestImageView::everyPixelCoversTheSameSquareAtWholeZooms_data() {
    QTest::addColumn<double>("zoom");
    QTest::addColumn<int>("bar");  // both bars' value: the picture's corner anywhere, not only at 0
    QTest::newRow("200 %") << 2.0 << 0;
    QTest::newRow("200 %, scrolled") << 2.0 << 12345;
    QTest::newRow("300 %, scrolled") << 3.0 << 20001;
    QTest::newRow("100 %, scrolled") << 1.0 << 777;
}

// Every source pixel in sight shows as a square of zoom x zoom device pixels (cut only at the
// view's edges), never some one and some two pixels wide.
void TestImageView::everyPixelCoversTheSameSquareAtWholeZooms() {
    QFETCH(double, zoom);
    QFETCH(int, bar);
    Vek vek;
    VekProbe::SetPictures(vek, CodedPicture(700, 500), vek.previous());
    ShowAndWait(&vek);
    VekProbe::SetZoom(vek, zoom);
    vek.view()->HScroll()->setValue(bar);
    vek.view()->VScroll()->setValue(bar);
    const Painted painted(vek.view());
    const int n = int(zoom);
    auto runs = [&](auto at, int length) {
        // Lengths of the runs of equal source pixels along a line, the cut ones at its ends left out.
        QList<int> lengths;
        int start = 0;
        for (int i = 1; i <= length; ++i)
            if (i == length || at(i) != at(start)) {
                if (start > 0 && i < length) lengths << i - start;
                start = i;
            }
        return lengths;
    };
    // Device pixels of the painted image: on a screen of two device pixels per logical one too.
    for (const int y : {20, 101, painted.free.height() - 4}) {
        const QList<int> lengths = runs([&](int x) { return painted.At(x, y); }, painted.free.width());
        QVERIFY(lengths.size() > 10);
        for (const int length : lengths)
            QVERIFY2(length == n, qPrintable(QStringLiteral("row %1: %2").arg(y).arg(length)));
    }
    for (const int x : {20, 157}) {
        const QList<int> lengths = runs([&](int y) { return painted.At(x, y); }, painted.free.height());
        QVERIFY(lengths.size() > 10);
        for (const int length : lengths)
            QVERIFY2(length == n, qPrintable(QStringLiteral("column %1: %2").arg(x).arg(length)));
    }
}

void TestImageView::widePictureSpansTheOuterWidthOverTheBarRange() {
    Vek vek;
    VekProbe::SetPictures(vek, CodedPicture(800, 600), vek.previous());
    ShowAndWait(&vek);
    const double s = Scale(1);

    const Painted start(vek.view());
    QCOMPARE(start.At(0, 0), QPoint(0, 0));

    vek.view()->HScroll()->setValue(32767);
    vek.view()->VScroll()->setValue(32767);
    const Painted end(vek.view());
    const QRect outer = vek.frameGeometry();
    // Where source pixel c shows at x, the picture's left edge is about x - c * s; its right edge
    // then lies at the outer width, behind the bar and the frame.
    const int x = 10, y = 10;
    const std::optional<QPoint> source = end.At(x, y);
    QVERIFY(source);
    const double left = x + 0.5 - (source->x() + 0.5) * s;
    const double top = y + 0.5 - (source->y() + 0.5) * s;
    QVERIFY2(std::abs(left + 800 * s - outer.width()) <= 1, qPrintable(QString::number(left + 800 * s)));
    QVERIFY2(std::abs(top + 600 * s - outer.height()) <= 1, qPrintable(QString::number(top + 600 * s)));
}

void TestImageView::narrowPictureMovesWithTheBars() {
    Vek vek;
    VekProbe::SetPictures(vek, CodedPicture(200, 100), vek.previous());
    ShowAndWait(&vek);
    const QRect outer = vek.frameGeometry();
    const double dw = 200 * Scale(1), dh = 100 * Scale(1);
    for (const int value : {0, 16384, 32767}) {
        vek.view()->HScroll()->setValue(value);
        vek.view()->VScroll()->setValue(value);
        const Painted painted(vek.view());
        const double f = value / 32767.0;
        const double left = (outer.width() - dw) * f, top = (outer.height() - dh) * f;
        QVERIFY2(std::abs(painted.Left(int(top) + 5) - left) <= 1, qPrintable(QString::number(value)));
        QVERIFY2(std::abs(painted.Top(int(left) + 5) - top) <= 1, qPrintable(QString::number(value)));
    }
}

void TestImageView::barsAndCornerBoxShowAbovePicture() {
    Vek vek;
    VekProbe::SetPictures(vek, CodedPicture(800, 600), vek.previous());
    ShowAndWait(&vek);
    ImageView* view = vek.view();
    const QImage painted = view->grab().toImage();
    for (QWidget* control : {static_cast<QWidget*>(view->HScroll()), static_cast<QWidget*>(view->VScroll()),
                             static_cast<QWidget*>(view->Image1())}) {
        const QImage own = control->grab().toImage();
        const QPoint inside(own.width() / 2, own.height() / 2);
        QCOMPARE(painted.pixel(control->pos() + inside), own.pixel(inside));
    }
}

void TestImageView::layoutFollowsTheClientArea() {
    Vek vek;
    ShowAndWait(&vek);
    vek.resize(520, 430);
    const int cw = vek.view()->width(), ch = vek.view()->height();
    const int bar = TwipsToPixels(255.0);
    QCOMPARE(vek.view()->HScroll()->geometry(), QRect(0, ch - bar, cw - bar, bar));
    QCOMPARE(vek.view()->VScroll()->geometry(), QRect(cw - bar, 0, bar, ch - bar));
    QCOMPARE(vek.view()->Image1()->geometry(), QRect(QPoint(cw - bar, ch - bar), TwipsToPixels(QSize(240, 240))));
}

void TestImageView::outerSizeSnapsBackTo1300Twips_data() {
    QTest::addColumn<bool>("previousWindow");
    QTest::newRow("Vek") << false;
    QTest::newRow("Old") << true;
}

void TestImageView::outerSizeSnapsBackTo1300Twips() {
    QFETCH(bool, previousWindow);
    Vek vek;
    QWidget* window = previousWindow ? static_cast<QWidget*>(vek.old()) : &vek;
    ShowAndWait(window);
    const int minimum = TwipsToPixels(1300.0);

    window->resize(40, 300);
    QCOMPARE(window->frameGeometry().width(), minimum);
    QVERIFY(window->frameGeometry().height() >= 300);
    window->resize(300, 40);
    QCOMPARE(window->frameGeometry().height(), minimum);
    QCOMPARE(window->width(), 300);
}

void TestImageView::wheelMovesTheBars_data() {
    QTest::addColumn<bool>("previousWindow");
    QTest::addColumn<bool>("locked");
    QTest::addColumn<QPoint>("start");  // h, v
    QTest::addColumn<QPoint>("delta");  // angle delta of each event, eighths of a degree
    QTest::addColumn<int>("events");
    QTest::addColumn<bool>("shift");
    QTest::addColumn<QPoint>("end");
    const QPoint down(0, -120), up(0, 120);
    QTest::newRow("one notch down") << false << false << QPoint(0, 0) << down << 1 << false << QPoint(0, 100);
    QTest::newRow("three notches up") << false << false << QPoint(0, 1000) << QPoint(0, 360) << 1 << false
                                      << QPoint(0, 700);
    QTest::newRow("Shift turns to the horizontal bar")
        << false << false << QPoint(500, 0) << down << 1 << true << QPoint(600, 0);
    QTest::newRow("tilt wheel") << false << false << QPoint(500, 0) << QPoint(-120, 0) << 1 << false << QPoint(600, 0);
    QTest::newRow("half notches add up") << false << false << QPoint(0, 0) << QPoint(0, -60) << 2 << false
                                         << QPoint(0, 100);
    QTest::newRow("half a notch is no step")
        << false << false << QPoint(0, 0) << QPoint(0, -60) << 1 << false << QPoint(0, 0);
    QTest::newRow("top end") << false << false << QPoint(0, 0) << up << 1 << false << QPoint(0, 0);
    QTest::newRow("bottom end") << false << false << QPoint(0, 32767) << down << 1 << false << QPoint(0, 32767);
    QTest::newRow("right end") << false << false << QPoint(32700, 0) << down << 1 << true << QPoint(32767, 0);
    QTest::newRow("locked: Old follows") << false << true << QPoint(0, 0) << down << 2 << false << QPoint(0, 200);
    QTest::newRow("Old") << true << false << QPoint(0, 300) << down << 1 << false << QPoint(0, 400);
    QTest::newRow("Old, locked: Vek stays") << true << true << QPoint(200, 0) << down << 1 << true << QPoint(300, 0);
}

void TestImageView::wheelMovesTheBars() {
    QFETCH(bool, previousWindow);
    QFETCH(bool, locked);
    QFETCH(QPoint, start);
    QFETCH(QPoint, delta);
    QFETCH(int, events);
    QFETCH(bool, shift);
    QFETCH(QPoint, end);
    Vek vek;
    ShowAndWait(&vek);
    ShowAndWait(vek.old());
    ImageView* view = previousWindow ? vek.old()->view() : vek.view();
    ImageView* other = previousWindow ? vek.view() : vek.old()->view();
    view->HScroll()->setValue(start.x());
    view->VScroll()->setValue(start.y());
    if (locked) vek.action("MLockedViews")->trigger();
    PaintLog paints;
    paints.Watch(view, "view");
    paints.Clear();

    const QPointF inside(view->width() / 3.0, view->height() / 3.0);
    for (int i = 0; i < events; ++i) {
        QWheelEvent wheel(inside, view->mapToGlobal(inside), QPoint(), delta, Qt::NoButton,
                          shift ? Qt::ShiftModifier : Qt::NoModifier, Qt::NoScrollPhase, false);
        QApplication::sendEvent(view, &wheel);
    }
    QCOMPARE(QPoint(view->HScroll()->value(), view->VScroll()->value()), end);
    // A bar that moves repaints as a click on it would; one at its end moves nothing.
    QCOMPARE(paints.Count("view") > 0, end != start);
    // Locked Views hands Vek's new values to Old, never Old's to Vek.
    const QPoint followed(other->HScroll()->value(), other->VScroll()->value());
    QCOMPARE(followed, locked && !previousWindow ? end : QPoint(0, 0));
}

// A turn over a bar is the bar's: one it leaves at the end of its range goes on to the view, at
// the same point, and must not move the other bar from there.
void TestImageView::wheelOverABarAtItsEndMovesNoOtherBar() {
    Vek vek;
    ShowAndWait(&vek);
    ImageView* view = vek.view();
    QScrollBar* h = view->HScroll();
    h->setValue(h->maximum());
    const QPointF overBar = h->geometry().center();
    QWheelEvent wheel(overBar, view->mapToGlobal(overBar), QPoint(), QPoint(0, -120), Qt::NoButton, Qt::NoModifier,
                      Qt::NoScrollPhase, false);
    QApplication::sendEvent(view, &wheel);
    QCOMPARE(h->value(), h->maximum());
    QCOMPARE(view->VScroll()->value(), 0);
}

// A one-pixel grid (every other row and column black) drawn at 50%: each painted pixel shows a
// share of several, a grey near the grid's mean, not a pattern of kept and dropped lines.
void TestImageView::reducedPictureShowsEveryPixelsShare() {
    QImage grid(600, 400, QImage::Format_RGB32);
    for (int y = 0; y < grid.height(); ++y)
        for (int x = 0; x < grid.width(); ++x)
            grid.setPixel(x, y, x % 2 && y % 2 ? qRgb(255, 255, 255) : qRgb(0, 0, 0));
    Vek vek;
    VekProbe::SetPictures(vek, grid, vek.previous());
    ShowAndWait(&vek);
    vek.action("MHalf")->trigger();
    const QImage painted = vek.view()->grab().toImage();
    const int w = int(600 * Scale(0.5)), h = int(400 * Scale(0.5));  // 300 x 200
    int darkest = 255, lightest = 0;
    for (int y = 1; y < h - 1; ++y)
        for (int x = 1; x < w - 1; ++x) {
            const int grey = qGreen(painted.pixel(x, y));
            darkest = std::min(darkest, grey);
            lightest = std::max(lightest, grey);
        }
    // A quarter of the grid is white: a mean of 64.
    QVERIFY2(darkest >= 32 && lightest <= 96, qPrintable(QString("%1..%2").arg(darkest).arg(lightest)));
}

QTEST_MAIN(TestImageView)
#include "test_image_view.moc"
