// The main window's title for a photo and the name Save As writes.
#include "gui/files/photo_names.h"

#include <QtTest>

class TestPhotoNames : public QObject {
    Q_OBJECT

private slots:
    void titleNamesThePhoto();
    void saveAsAddsJpg_data();
    void saveAsAddsJpg();
};

void TestPhotoNames::titleNamesThePhoto() {
    QCOMPARE(WindowTitle(QString()), QString("V E K - JPEG Enhancement"));
    QCOMPARE(WindowTitle("/home/ann/Pictures/kite.jpg"), QString("kite.jpg[*] \u2014 V E K - JPEG Enhancement"));
    // What the window shows, with and without the modified mark.
    QWidget window;
    window.setWindowTitle(WindowTitle("/tmp/kite.jpg"));
    QCOMPARE(window.windowTitle(), QString("kite.jpg[*] \u2014 V E K - JPEG Enhancement"));
}

void TestPhotoNames::saveAsAddsJpg_data() {
    QTest::addColumn<QString>("given");
    QTest::addColumn<QString>("written");
    QTest::newRow("no extension") << "/home/ann/photo" << "/home/ann/photo.jpg";
    QTest::newRow("jpg") << "/home/ann/photo.jpg" << "/home/ann/photo.jpg";
    QTest::newRow("JPEG") << "/home/ann/photo.JPEG" << "/home/ann/photo.JPEG";
    QTest::newRow("another extension kept") << "/home/ann/photo.png" << "/home/ann/photo.png";
    QTest::newRow("dot in a folder name") << "/home/ann/v1.2/photo" << "/home/ann/v1.2/photo.jpg";
    QTest::newRow("trailing dot") << "/home/ann/photo." << "/home/ann/photo.jpg";
    QTest::newRow("leading dot only") << "/home/ann/.photo" << "/home/ann/.photo.jpg";
    QTest::newRow("nothing chosen") << "" << "";
}

void TestPhotoNames::saveAsAddsJpg() {
    QFETCH(QString, given);
    QFETCH(QString, written);
    QCOMPARE(WithJpegExtension(given), written);
}

QTEST_MAIN(TestPhotoNames)
#include "test_photo_names.moc"
