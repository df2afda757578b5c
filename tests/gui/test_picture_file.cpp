// Pictures decoded from files: the same picture Qt's own reader gives, by libjpeg without
// keeping markers for a JPEG (so a file of many markers opens at once), by Qt's reader for the
// rest, with its messages.
#include <QBuffer>
#include <QImageReader>
#include <QImageWriter>
#include <QTemporaryDir>
#include <QtTest>

#include "gui/files/picture_file.h"
#include "tests/gui/gui_fixtures.h"

class TestPictureFile : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void sameAsQtsReader_data() {
        QTest::addColumn<QString>("kind");
        QTest::newRow("colour") << "colour";
        QTest::newRow("grey") << "grey";
        QTest::newRow("progressive") << "progressive";
        QTest::newRow("cut short") << "cut";
        QTest::newRow("100000 comments") << "comments";
        QTest::newRow("a PNG named .jpg") << "png";
    }
    void sameAsQtsReader() {
        QFETCH(QString, kind);
        const QString path = dir_.filePath(kind + ".jpg");
        const QString colour = MakeJpeg(dir_.filePath("source.jpg"), 37, 23, kind == "grey");
        QImage source(colour);
        QByteArray bytes = Read(colour);
        if (kind == "progressive") {
            QImageWriter writer(path, "JPEG");
            writer.setProgressiveScanWrite(true);
            QVERIFY(writer.write(source));
            bytes = Read(path);
        } else if (kind == "cut") {
            bytes.truncate(bytes.size() * 2 / 3);
        } else if (kind == "comments") {
            QByteArray comments;
            for (int i = 0; i < 100000; ++i) comments += QByteArray("\xff\xfe\x00\x03", 4) + char('a' + i % 26);
            bytes.insert(2, comments);
        } else if (kind == "png") {
            QBuffer buffer(&bytes);
            bytes.clear();
            buffer.open(QIODevice::WriteOnly);
            QVERIFY(source.save(&buffer, "PNG"));
        }
        Write(path, bytes);
        // Qt's reader takes seconds over many markers: it is asked about the file without them.
        QImageReader reader(kind == "comments" ? colour : path);
        reader.setAutoTransform(false);
        const QImage qts = reader.read();
        QVERIFY(!qts.isNull());
        const QImage ours = DecodePicture(path);
        QCOMPARE(ours.format(), qts.format());
        QCOMPARE(ours.size(), qts.size());
        QVERIFY(ours == qts);
    }

    void missingFileKeepsQtsMessage() {
        QString error;
        QVERIFY(DecodePicture(dir_.filePath("missing.jpg"), &error).isNull());
        QCOMPARE(error, QStringLiteral("File not found"));
    }

private:
    QTemporaryDir dir_;
};

QTEST_MAIN(TestPictureFile)
#include "test_picture_file.moc"
