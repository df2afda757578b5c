// Reading vekcli's progress from its output: dots per pass, pass headers, the full stops of
// the start and closing lines, and the pass count of a run; shown by the console window.
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QtTest>

#include "gui/platform/run_console.h"
#include "gui/vekcli_progress.h"

class TestVekcliProgress : public QObject {
    Q_OBJECT
private slots:
    void dotCounting_data() {
        QTest::addColumn<int>("height");
        QTest::addColumn<int>("passes");
        QTest::addColumn<QByteArray>("output");
        QTest::addColumn<int>("value");
        QTest::addColumn<int>("maximum");
        const QByteArray h30 = "Starting Horizontal Artifact Removal, parameters: 16 64 12\n";
        QTest::newRow("half") << 30 << 1 << h30 + QByteArray(15, '.') << 15 << 30;
        QTest::newRow("closing line's full stop not counted")
            << 30 << 1 << h30 + QByteArray(30, '.') + "\nHorizontal Artifact Removal Concluded.\n" << 30 << 30;
        QTest::newRow("height 100, step 2") << 100 << 1 << h30 + QByteArray(50, '.') << 50 << 50;
        QTest::newRow("height 81, step 2") << 81 << 1 << h30 + QByteArray(10, '.') << 10 << 41;
        QTest::newRow("second pass")
            << 80 << 2
            << QByteArray("SmartBlur Started, parameters 16 50 50 2\n\nPass 1:") + QByteArray(40, '.') + "\nPass 2:" +
                   QByteArray(10, '.')
            << 50 << 80;
        QTest::newRow("pass header resyncs") << 80 << 3 << QByteArray("\nPass 3:..") << 82 << 120;
        QTest::newRow("ResDouble statistics")
            << 20 << 1
            << QByteArray("ResDouble Started, parameters: 10 40 10 20 0 0\n") + QByteArray(20, '.') +
                   "\nResDouble Concluded, 33% coverage.  Mismatch: 5Debug count: 0\n"
            << 20 << 20;
    }
    void dotCounting() {
        QFETCH(int, height);
        QFETCH(int, passes);
        QFETCH(QByteArray, output);
        QFETCH(int, value);
        QFETCH(int, maximum);
        RunConsole console;
        console.SetProgressReader(VekcliProgress(DotsPerPass(height), passes));
        // Output arrives in pieces of any size.
        for (int i = 0; i < output.size(); i += 7) console.Feed(output.mid(i, 7));
        QCOMPARE(console.Progress->maximum(), maximum);
        QCOMPARE(console.Progress->value(), value);
        QCOMPARE(console.Output(), QString::fromLatin1(output));
        QCOMPARE(console.Text->toPlainText(), QString::fromLatin1(output));
    }

    // One endless line of dots: counted as they come, and shown in lines of bounded length, so
    // neither the reading nor the text view's layout grows with the line.
    void endlessLineOfDots() {
        RunConsole console;
        console.SetProgressReader(VekcliProgress(DotsPerPass(30), 1));
        const QByteArray piece(100, '.');
        for (int i = 0; i < 3000; ++i) console.Feed(piece);
        QCOMPARE(console.Progress->maximum(), 30);
        QCOMPARE(console.Progress->value(), 30);
        QCOMPARE(console.Output().size(), 300000);
        const QStringList shown = console.Text->toPlainText().split(QLatin1Char('\n'));
        QCOMPARE(shown.join(QString()).size(), 300000);
        for (const QString& line : shown) QVERIFY(line.size() <= 1000);
    }

    void passCounts() {
        QCOMPARE(PassCount("SmartBlur", {16, 50, 50, 3}), 3);
        QCOMPARE(PassCount("SmartBlur", {16, 50, 50, 0}), 0);
        QCOMPARE(PassCount("SmartBlur", {16, 50, 50, 100}), 8);  // vekcli runs no more
        QCOMPARE(PassCount("HCleanup", {16, 64, 12}), 1);
        QCOMPARE(PassCount("ResDouble", {10, 40, 10, 20, 0, 0}), 1);
        QCOMPARE(DotsPerPass(39), 39);
        QCOMPARE(DotsPerPass(0), 0);
    }
};

QTEST_MAIN(TestVekcliProgress)
#include "test_vekcli_progress.moc"
