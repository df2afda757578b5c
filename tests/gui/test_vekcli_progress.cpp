// Reading vekcli's progress from its output: dots per pass, pass headers, the full stops of
// the start and closing lines, and the pass count of a run; shown by the console window.
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QtTest>

#include "gui/platform/run_console.h"
#include "gui/run/vekcli_progress.h"

namespace {

// What the runner does with output arriving in pieces of `piece` bytes: reads the progress
// from it and feeds both to the console window.
void Feed(RunConsole& console, VekcliProgress reader, const QByteArray& output, int piece) {
    const RunProgress start = reader({});
    console.showProgress(start.done, start.total);
    for (qsizetype i = 0; i < output.size(); i += piece) {
        const QByteArray bytes = output.mid(i, piece);
        console.append(bytes);
        const RunProgress now = reader(bytes);
        console.showProgress(now.done, now.total);
    }
}

QProgressBar* Bar(const RunConsole& console) { return console.findChild<QProgressBar*>("Progress"); }
QPlainTextEdit* Text(const RunConsole& console) { return console.findChild<QPlainTextEdit*>("Text"); }

}  // namespace

class TestVekcliProgress : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void dotCounting_data() {
        QTest::addColumn<int>("height");
        QTest::addColumn<int>("passes");
        QTest::addColumn<QByteArray>("output");
        QTest::addColumn<int>("value");
        QTest::addColumn<int>("maximum");
        const QByteArray h30 = "Starting Horizontal Artifact Removal, parameters: 16 64 12\n";
        QTest::newRow("half") << 30 << 1 << h30 + QByteArray(15, '.') << 15 << 30;
        QTest::newRow("closing line's full stop not counted")
            << 30 << 1 << h30 + QByteArray(30, '.') + "\nHorizontal Artifact Removal Concluded.\n"
            << 30 << 30;
        QTest::newRow("height 100, step 2") << 100 << 1 << h30 + QByteArray(50, '.') << 50 << 50;
        QTest::newRow("height 81, step 2") << 81 << 1 << h30 + QByteArray(10, '.') << 10 << 41;
        QTest::newRow("second pass") << 80 << 2
                                     << QByteArray("SmartBlur Started, parameters 16 50 50 2\n\nPass 1:") +
                                            QByteArray(40, '.') + "\nPass 2:" + QByteArray(10, '.')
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
        // Output arrives in pieces of any size.
        Feed(console, VekcliProgress(DotsPerPass(height), passes), output, 7);
        QCOMPARE(Bar(console)->maximum(), maximum);
        QCOMPARE(Bar(console)->value(), value);
        QCOMPARE(console.output(), QString::fromLatin1(output));
        QCOMPARE(Text(console)->toPlainText(), QString::fromLatin1(output));
    }

    // One endless line of dots: counted as they come, and shown in lines of bounded length, so
    // neither the reading nor the text view's layout grows with the line.
    void endlessLineOfDots() {
        RunConsole console;
        Feed(console, VekcliProgress(DotsPerPass(30), 1), QByteArray(300000, '.'), 100);
        QCOMPARE(Bar(console)->maximum(), 30);
        QCOMPARE(Bar(console)->value(), 30);
        QCOMPARE(console.output().size(), 300000);
        const QStringList shown = Text(console)->toPlainText().split(QLatin1Char('\n'));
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
