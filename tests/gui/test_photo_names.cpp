// The main window's title for a photo and the name Save As writes.
#include "gui/files/photo_names.h"

#include <QtTest>

// Pins the exact strings and answers of four path and zoom helpers. The title checks use literal
// arguments, while the other three tests are driven by tables: Qt Test runs the slot ending in
// _data first, then calls its partner once per row, where QFETCH reads the columns by name and
// type. A renamed or retyped column must therefore change in both slots. The paths are plain text,
// as no file is created here, and the tests share no state.
class TestPhotoNames : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void titleNamesThePhoto();
    void saveAsAddsJpg_data();
    void saveAsAddsJpg();
    void zoomAsAPercentage_data();
    void zoomAsAPercentage();
    void otherImageFormatsAreNamed_data();
    void otherImageFormatsAreNamed();
};

void TestPhotoNames::titleNamesThePhoto() {
    // With no photo open the title is the bare program name, without the [*] mark.
    QCOMPARE(WindowTitle(QString()), QString("V E K - JPEG Enhancement"));
    QCOMPARE(WindowTitle("/home/ann/Pictures/kite.jpg"), QString("kite.jpg[*] \u2014 V E K - JPEG Enhancement"));
    // What the window shows, with and without the modified mark.
    QWidget window;
    window.setWindowTitle(WindowTitle("/tmp/kite.jpg"));
    // windowTitle() returns the text as it was set, so [*] is still in it; Qt swaps it for an
    // asterisk or nothing only in the title bar, following windowModified.
    QCOMPARE(window.windowTitle(), QString("kite.jpg[*] \u2014 V E K - JPEG Enhancement"));
    // With the picture's size and the zoom.
    QCOMPARE(WindowTitle("/tmp/kite.jpg", QSize(2560, 1600), 1),
             QString("kite.jpg[*] \u2014 2560 \u00d7 1600 \u2014 100 % \u2014 V E K - JPEG Enhancement"));
}

void TestPhotoNames::zoomAsAPercentage_data() {
    QTest::addColumn<double>("zoom");
    QTest::addColumn<QString>("shown");
    QTest::newRow("100 %") << 1.0 << "100 %";
    // 1.728 is 172.8 %, rounded to a whole number.
    QTest::newRow("three steps in") << 1.728 << "173 %";
    QTest::newRow("50 %") << 0.5 << "50 %";
    QTest::newRow("largest") << 50.0 << "5000 %";
    QTest::newRow("just under 10 %") << 0.0994 << "9.9 %";
    // 9.96 % would round to 10.0 at one decimal, so the decimal must go by the rounded value, not
    // by zoom < 0.1.
    QTest::newRow("rounds up to 10 %") << 0.0996 << "10 %";
    QTest::newRow("smallest") << 0.001 << "0.1 %";
}

void TestPhotoNames::zoomAsAPercentage() {
    QFETCH(double, zoom);
    QFETCH(QString, shown);
    QCOMPARE(ZoomPercent(zoom), shown);
}

void TestPhotoNames::otherImageFormatsAreNamed_data() {
    QTest::addColumn<QString>("name");
    QTest::addColumn<bool>("other");
    QTest::newRow("png, saved as a PNG") << "/home/ann/kite.png" << false;
    QTest::newRow("TIFF, capitals") << "/home/ann/kite.TIFF" << true;
    QTest::newRow("webp") << "/home/ann/kite.webp" << true;
    QTest::newRow("heic") << "/home/ann/kite.heic" << true;
    QTest::newRow("jpg") << "/home/ann/kite.jpg" << false;
    QTest::newRow("jpeg") << "/home/ann/kite.jpeg" << false;
    QTest::newRow("tif in a folder name only") << "/home/ann/x.tif/kite.jpg" << false;
    QTest::newRow("a name that is only an extension") << "/home/ann/.tif" << false;
    QTest::newRow("not an image format") << "/home/ann/kite.v2" << false;
}

void TestPhotoNames::otherImageFormatsAreNamed() {
    QFETCH(QString, name);
    QFETCH(bool, other);
    QCOMPARE(NamesOtherImageFormat(name), other);
}

void TestPhotoNames::saveAsAddsJpg_data() {
    QTest::addColumn<QString>("given");
    QTest::addColumn<QString>("written");
    QTest::newRow("no extension") << "/home/ann/photo"
                                  << "/home/ann/photo.jpg";
    QTest::newRow("jpg") << "/home/ann/photo.jpg"
                         << "/home/ann/photo.jpg";
    QTest::newRow("JPEG") << "/home/ann/photo.JPEG"
                          << "/home/ann/photo.JPEG";
    QTest::newRow("another extension kept") << "/home/ann/photo.png"
                                            << "/home/ann/photo.png";
    QTest::newRow("dot in a folder name") << "/home/ann/v1.2/photo"
                                          << "/home/ann/v1.2/photo.jpg";
    // The dot already there is reused, so the result is not "photo..jpg".
    QTest::newRow("trailing dot") << "/home/ann/photo."
                                  << "/home/ann/photo.jpg";
    QTest::newRow("leading dot only") << "/home/ann/.photo"
                                      << "/home/ann/.photo.jpg";
    // An empty name, as from a cancelled file dialog, must stay empty rather than become ".jpg".
    QTest::newRow("nothing chosen") << ""
                                    << "";
}

void TestPhotoNames::saveAsAddsJpg() {
    QFETCH(QString, given);
    QFETCH(QString, written);
    QCOMPARE(WithJpegExtension(given), written);
}

// The title test builds a QWidget, which needs the QApplication this macro creates.
QTEST_MAIN(TestPhotoNames)
#include "test_photo_names.moc"
