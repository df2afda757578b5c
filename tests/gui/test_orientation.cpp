// A photo the right way up: the orientation tag read from a JPEG's EXIF block, the picture
// turned as it says (as Qt's own reader turns it), and rectangles of the turned picture mapped
// back to the stored grid.
#include "gui/files/orientation.h"

#include <QImageReader>
#include <QTemporaryDir>
#include <QtTest>
#include <cstdio>

#include "tests/gui/oriented_jpeg.h"

namespace {

// A JPEG of picture with the orientation tag (none when 0).
void WriteJpeg(const QString& path, const QImage& picture, int orientation) {
    WriteOrientedJpeg(path, picture, orientation, 95);
}

// 48 x 32: red top-left quarter, green top-right, blue bottom-left, white bottom-right.
QImage Quarters() {
    QImage image(48, 32, QImage::Format_RGB32);
    for (int y = 0; y < 32; ++y)
        for (int x = 0; x < 48; ++x)
            image.setPixel(x, y,
                           y < 16 ? (x < 24 ? qRgb(230, 20, 20) : qRgb(20, 230, 20))
                                  : (x < 24 ? qRgb(20, 20, 230) : qRgb(240, 240, 240)));
    return image;
}

QImage Stored(const QString& path) {
    QImageReader reader(path);
    reader.setAutoTransform(false);
    return reader.read().convertToFormat(QImage::Format_RGB32);
}

// Which quarter colour a pixel is closest to: r, g, b or w.
char Colour(QRgb c) {
    if (qRed(c) > 150 && qGreen(c) > 150) return 'w';
    if (qRed(c) > 150) return 'r';
    if (qGreen(c) > 150) return 'g';
    return 'b';
}

// The colours at the four corners of a picture (a few pixels in), clockwise from top-left.
QString Corners(const QImage& image) {
    const int r = image.width() - 4, b = image.height() - 4;
    return QString(QLatin1Char(Colour(image.pixel(3, 3)))) + QLatin1Char(Colour(image.pixel(r, 3))) +
           QLatin1Char(Colour(image.pixel(r, b))) + QLatin1Char(Colour(image.pixel(3, b)));
}

// A small picture whose every pixel is its own colour.
QImage Numbered(int w, int h) {
    QImage image(w, h, QImage::Format_RGB32);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) image.setPixel(x, y, qRgb(x, y, 7 * x + 13 * y));
    return image;
}

}  // namespace

class TestOrientation : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void tagTurnsThePicture_data();
    void tagTurnsThePicture();
    void storedRectShowsTheSamePixels_data();
    void storedRectShowsTheSamePixels();
};

void TestOrientation::tagTurnsThePicture_data() {
    QTest::addColumn<int>("tag");
    QTest::addColumn<int>("turn");
    QTest::addColumn<QSize>("shown");
    QTest::addColumn<QString>("corners");
    // Stored corners clockwise from top-left: red, green, white, blue.
    QTest::newRow("no tag") << 0 << int(QImageIOHandler::TransformationNone) << QSize(48, 32) << "rgwb";
    QTest::newRow("1, upright") << 1 << int(QImageIOHandler::TransformationNone) << QSize(48, 32) << "rgwb";
    // Taken upright: a quarter turn clockwise brings the stored left column to the top.
    QTest::newRow("6, a quarter turn") << 6 << int(QImageIOHandler::TransformationRotate90) << QSize(32, 48) << "brgw";
    QTest::newRow("3, upside down") << 3 << int(QImageIOHandler::TransformationRotate180) << QSize(48, 32) << "wbrg";
    QTest::newRow("8, a quarter turn back")
        << 8 << int(QImageIOHandler::TransformationRotate270) << QSize(32, 48) << "gwbr";
    QTest::newRow("2, mirrored") << 2 << int(QImageIOHandler::TransformationMirror) << QSize(48, 32) << "grbw";
}

void TestOrientation::tagTurnsThePicture() {
    QFETCH(int, tag);
    QFETCH(int, turn);
    QFETCH(QSize, shown);
    QFETCH(QString, corners);
    QTemporaryDir dir;
    const QString path = dir.filePath("photo.jpg");
    WriteJpeg(path, Quarters(), tag);
    const Orientation orientation = FileOrientation(path);
    QCOMPARE(int(orientation), turn);
    const QImage stored = Stored(path);
    QCOMPARE(stored.size(), QSize(48, 32));
    QCOMPARE(Corners(stored), QString("rgwb"));
    const QImage turned = Oriented(stored, orientation);
    QCOMPARE(turned.size(), shown);
    QCOMPARE(OrientedSize(stored.size(), orientation), shown);
    QCOMPARE(Corners(turned), corners);
    // Pixel for pixel what Qt's reader shows when it turns the photo itself.
    QImageReader reader(path);
    reader.setAutoTransform(true);
    QCOMPARE(turned, reader.read().convertToFormat(QImage::Format_RGB32));
}

void TestOrientation::storedRectShowsTheSamePixels_data() {
    QTest::addColumn<int>("turn");
    for (int t = 0; t < 8; ++t) QTest::addRow("turn %d", t) << t;
}

void TestOrientation::storedRectShowsTheSamePixels() {
    QFETCH(int, turn);
    const auto o = Orientation(turn);
    const QImage stored = Numbered(9, 6);
    const QImage shown = Oriented(stored, o);
    const QRect rects[] = {QRect(0, 0, 1, 1), QRect(2, 1, 3, 4), QRect(0, 0, shown.width(), shown.height()),
                           QRect(shown.width() - 2, shown.height() - 3, 2, 3), QRect(1, 0, 1, shown.height())};
    for (const QRect& r : rects) {
        const QRect back = StoredRect(r, stored.size(), o);
        QCOMPARE(back.size(), OrientedSize(r.size(), o));
        QCOMPARE(Oriented(stored.copy(back), o), shown.copy(r));
        QCOMPARE(ShownRect(back, stored.size(), o), r);
    }
    QVERIFY(StoredRect(QRect(), stored.size(), o).isEmpty());
}

QTEST_GUILESS_MAIN(TestOrientation)
#include "test_orientation.moc"
