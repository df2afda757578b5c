// Methods chosen on a photo shown turned by its orientation tag mean what the user sees: for
// the quarter turns (tags 5 to 8) Horizontal Artifact Removal runs as VCleanup on the stored
// grid, Vertical as HCleanup, and Smart Blur's two weights change places, in the run's command
// line, in its console and in the live preview alike.
#include <QLabel>
#include <QCheckBox>
#include <QProcess>
#include <QPushButton>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QtTest>

#include "gui/dialog/go_process.h"
#include "gui/files/orientation.h"
#include "gui/platform/run_console.h"
#include "gui/preview/preview_region.h"
#include "gui/preview/preview_runner.h"
#include "gui/vek.h"
#include "gui/view/image_view.h"
#include "gui/files/working_files.h"
#include "jpeg/jpeg_io.h"
#include "tests/gui/gui_fixtures.h"
#include "tests/gui/open_photo.h"
#include "tests/gui/oriented_jpeg.h"
#include "tests/gui/vek_probe.h"

class TestTurnedMethods : public QObject {
    Q_OBJECT
    QTemporaryDir scratch_;
    QTemporaryDir tmpdir_;

private Q_SLOTS:
    void initTestCase() { qputenv("TMPDIR", QFile::encodeName(tmpdir_.path())); }
    void methodMeansWhatIsShown_data();
    void methodMeansWhatIsShown();
    void suggestedIsVekclisOnTheStoredGrid_data();
    void suggestedIsVekclisOnTheStoredGrid();
};

void TestTurnedMethods::methodMeansWhatIsShown_data() {
    QTest::addColumn<int>("tag");
    QTest::addColumn<QString>("item");  // the Process menu item chosen
    QTest::addColumn<QString>("runs");  // vekcli's method word and values
    // Smart Blur with a vertical weight of 30 and a horizontal one of 90 on the picture as shown.
    for (int tag = 1; tag <= 8; ++tag) {
        const bool quarter = tag >= 5;
        QTest::addRow("tag %d, horizontal", tag)
            << tag << "HCleanup" << (quarter ? "VCleanup 16 64 12" : "HCleanup 16 64 12");
        QTest::addRow("tag %d, vertical", tag)
            << tag << "VCleanup" << (quarter ? "HCleanup 16 64 12" : "VCleanup 16 64 12");
        QTest::addRow("tag %d, smart blur", tag)
            << tag << "SmartBlur" << (quarter ? "SmartBlur 16 90 30 1" : "SmartBlur 16 30 90 1");
    }
}

void TestTurnedMethods::methodMeansWhatIsShown() {
    QFETCH(int, tag);
    QFETCH(QString, item);
    QFETCH(QString, runs);
    // Stripes one way and a ramp the other, so a method along the wrong axis gives other pixels.
    QImage stored(64, 40, QImage::Format_RGB888);
    for (int y = 0; y < stored.height(); ++y)
        for (int x = 0; x < stored.width(); ++x)
            stored.setPixel(x, y, qRgb((x / 3) % 2 ? 200 : 40, y * 6, (x * 7 + y * 3) & 255));
    const QString photo = scratch_.filePath(QStringLiteral("tag%1-%2.jpg").arg(tag).arg(item));
    WriteOrientedJpeg(photo, stored, tag, 30);

    Vek vek;
    vek.show();
    QVERIFY(OpenAndWait(vek, photo));
    vek.action(item)->trigger();
    if (item == "SmartBlur") {
        vek.goProcess()->findChild<QScrollBar*>("HScroll2")->setValue(30);
        vek.goProcess()->findChild<QScrollBar*>("HScroll3")->setValue(90);
    }
    const QString prefix =
        QStringLiteral("vekcli %1 %2 ").arg(VekProbe::Files(vek).PrevPath(), VekProbe::Files(vek).CurPath());
    QCOMPARE(vek.commandLine(), prefix + runs);

    // The preview: vekcli's method and values as above, over the stored grid, turned as shown.
    QVERIFY(QTest::qWaitFor([&] { return vek.view()->HasOverlay() && !vek.previewRunner()->busy(); }, 20000));
    const QStringList words = runs.split(' ');
    Slots values = OmittedSlots();
    for (int i = 1; i < words.size(); ++i) values[std::size_t(i - 1)] = std::uint8_t(words[i].toInt());
    const Image source = LoadJpeg(QFile::encodeName(VekProbe::Files(vek).CurPath()).constData());
    const QRect storedPart = StoredRect(vek.view()->OverlayWhere(), stored.size(), vek.orientation());
    const Image part = PreviewRegion(source, words[0].at(0).toLatin1(), values, storedPart);
    const QImage expected(part.pixels.get(), part.width, part.height, qsizetype(part.RowBytes()),
                          QImage::Format_RGB888);
    QCOMPARE(vek.view()->Overlay(), Oriented(expected.copy(), vek.orientation()));

    // The run: its command line, and the console says why it differs from the item chosen.
    // The console is on screen only while vekcli runs: read as soon as it is there.
    QString console;
    QTimer poll;
    connect(&poll, &QTimer::timeout, this, [&] {
        for (QWidget* w : QApplication::topLevelWidgets())
            if (auto* c = qobject_cast<RunConsole*>(w); c && console.isEmpty()) console = c->command();
    });
    poll.start(1);
    QTest::mouseClick(vek.goProcess()->findChild<QPushButton*>("Command1"), Qt::LeftButton);
    QTRY_VERIFY_WITH_TIMEOUT(!vek.isRunning(), 60000);
    QCOMPARE(vek.lastCommandLine(), prefix + runs);
    QVERIFY(console.startsWith(prefix + runs));
    QCOMPARE(console.contains("orientation tag"), tag >= 5);
    QVERIFY(Read(VekProbe::Files(vek).CurPath()) != Read(photo));
    vek.endOnSignal({});
}

void TestTurnedMethods::suggestedIsVekclisOnTheStoredGrid_data() {
    QTest::addColumn<int>("tag");
    QTest::newRow("a quarter turn (6)") << 6;
    QTest::newRow("transposed (5)") << 5;
    QTest::newRow("upside down (3)") << 3;
}

// "Suggested", then Go, runs the very step `vekcli --suggest` prints for the photo: measured on
// the stored grid, and handed to vekcli the grid's way round. The photo (1000 x 750, half of it
// fine stripes, noise of sigma 8.57) estimates 5.92 on its stored grid and 5.84 turned a quarter,
// on the two sides of the 5.9 where SmartBlur's suggestion goes from two passes to three.
void TestTurnedMethods::suggestedIsVekclisOnTheStoredGrid() {
    QFETCH(int, tag);
    QImage stored(1000, 750, QImage::Format_RGB888);
    quint32 seed = 4242;
    auto gauss = [&seed] {
        double sum = 0;  // twelve uniforms: close enough to a normal of sigma 1
        for (int i = 0; i < 12; ++i) {
            seed = seed * 1664525u + 1013904223u;
            sum += (seed >> 8) / double(1 << 24);
        }
        return sum - 6;
    };
    for (int y = 0; y < stored.height(); ++y)
        for (int x = 0; x < stored.width(); ++x) {
            auto n = [&](int v) { return std::clamp(int(std::lround(v + 8.57 * gauss())), 0, 255); };
            stored.setPixel(x, y, qRgb(n(y < 375 ? 120 : 120 + ((x / 3) % 2) * 40), n(80 + y / 6), n(140)));
        }
    const QString photo = scratch_.filePath(QStringLiteral("noisy%1.jpg").arg(tag));
    WriteOrientedJpeg(photo, stored, tag, 92);

    QProcess suggest;
    suggest.start(VEKCLI_PATH, {"--suggest", photo});
    QVERIFY(suggest.waitForFinished(60000));
    const QStringList printed = QString::fromLocal8Bit(suggest.readAllStandardOutput()).split('\n');
    QString smartBlur;
    for (const QString& line : printed)
        if (line.contains(" SmartBlur ")) smartBlur = line.mid(line.indexOf("SmartBlur"));
    QVERIFY2(!smartBlur.isEmpty(), qPrintable(printed.join('\n')));

    Vek vek;
    vek.show();
    QVERIFY(OpenAndWait(vek, photo));
    vek.action("SmartBlur")->trigger();
    auto* button = vek.goProcess()->findChild<QPushButton*>("Command3");
    QTRY_VERIFY(!vek.goProcess()->isMeasuring());
    QVERIFY(button->isEnabled());
    // The noise words the console printed.
    const QString words = printed.value(1).mid(printed.value(1).indexOf('(') + 1).chopped(1);
    QVERIFY2(button->toolTip().contains(words), qPrintable(button->toolTip() + " / " + printed.value(1)));
    QTest::mouseClick(button, Qt::LeftButton);
    vek.goProcess()->previewBox()->setChecked(false);
    QTest::mouseClick(vek.goProcess()->findChild<QPushButton*>("Command1"), Qt::LeftButton);
    QTRY_VERIFY_WITH_TIMEOUT(!vek.isRunning(), 60000);
    QVERIFY2(vek.lastCommandLine().endsWith(" " + smartBlur), qPrintable(vek.lastCommandLine() + " / " + smartBlur));
    vek.endOnSignal({});
}

QTEST_MAIN(TestTurnedMethods)
#include "test_turned_methods.moc"
