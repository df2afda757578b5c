// vek's own command line: --help and --version answer without a window system; a FILE that
// cannot be opened is named on standard error while the window opens empty.
#include <QProcess>
#include <QProcessEnvironment>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QtTest>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "tests/gui/gui_fixtures.h"

class TestCommandLine : public QObject {
    Q_OBJECT

    // The environment of a terminal without a display.
    static QProcessEnvironment NoDisplay() {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.remove("DISPLAY");
        env.remove("WAYLAND_DISPLAY");
        env.remove("QT_QPA_PLATFORM");
        return env;
    }

private Q_SLOTS:
    void answers_data() {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("out");  // a pattern standard output must match
        QTest::addColumn<QString>("err");  // the same for standard error
        QTest::newRow("--version") << QStringList{"--version"} << 0 << "^vek \\d+\\.\\d+\\.\\d+\\n$"
                                   << "^$";
        QTest::newRow("-v") << QStringList{"-v"} << 0 << "^vek \\d+\\.\\d+\\.\\d+\\n$"
                            << "^$";
        QTest::newRow("--help") << QStringList{"--help"} << 0
                                << "^Usage: \\S*vek \\[options\\] \\[FILE\\]\\n(.|\\n)*--version"
                                << "^$";
        QTest::newRow("unknown option") << QStringList{"--bogus"} << 1 << "^$"
                                        << "Unknown option 'bogus'";
        QTest::newRow("two files") << QStringList{"a.jpg", "b.jpg"} << 1 << "^$"
                                   << "^vek: one FILE at most";
    }
    void answers() {
        QFETCH(QStringList, arguments);
        QFETCH(int, status);
        QFETCH(QString, out);
        QFETCH(QString, err);
        QProcess vek;
        QProcessEnvironment env = NoDisplay();
        // Answers that end the program before any window need no window system; the others
        // are given the offscreen one.
        if (status != 0) env.insert("QT_QPA_PLATFORM", "offscreen");
        vek.setProcessEnvironment(env);
        vek.start(VEK_PATH, arguments);
        QVERIFY(vek.waitForFinished(20000));
        QCOMPARE(vek.exitStatus(), QProcess::NormalExit);
        QCOMPARE(vek.exitCode(), status);
        const QString stdOut = QString::fromLocal8Bit(vek.readAllStandardOutput());
        // Qt's own notes (a missing runtime directory) are not vek's.
        QString stdErr;
        for (const QString& line : QString::fromLocal8Bit(vek.readAllStandardError()).split('\n', Qt::SkipEmptyParts))
            if (!line.startsWith("QStandardPaths:")) stdErr += line + '\n';
        QVERIFY2(QRegularExpression(out).match(stdOut).hasMatch(), qPrintable(stdOut));
        QVERIFY2(QRegularExpression(err).match(stdErr).hasMatch(), qPrintable(stdErr));
    }

    void fileThatCannotBeOpened_data() {
        QTest::addColumn<bool>("grey");
        QTest::addColumn<QString>("says");
        QTest::newRow("missing") << false << "“missing.jpg” cannot be read: no such file or directory.";
        // Refused at start as Open refuses it, with what it is, on one line.
        QTest::newRow("greyscale") << true << "“missing.jpg” is a greyscale JPEG. vek works on colour JPEG photos.";
    }
    void fileThatCannotBeOpened() {
        QFETCH(bool, grey);
        QFETCH(QString, says);
        QTemporaryDir scratch;
        const QString missing = scratch.filePath("missing.jpg");
        if (grey) MakeJpeg(missing, 40, 30, true);
        QProcess vek;
        QProcessEnvironment env = NoDisplay();
        env.insert("QT_QPA_PLATFORM", "offscreen");
        vek.setProcessEnvironment(env);
        vek.setReadChannel(QProcess::StandardError);
        vek.start(VEK_PATH, {missing});
        QVERIFY(vek.waitForStarted());
        QByteArray err;
        while (!err.contains("vek:") && vek.waitForReadyRead(20000)) err += vek.readAllStandardError();
        // The window stays open, empty.
        QVERIFY(!vek.waitForFinished(300));
        err += vek.readAllStandardError();
        vek.kill();
        vek.waitForFinished();
        const QStringList ours = QString::fromLocal8Bit(err).split('\n').filter(QRegularExpression("^vek:"));
        QCOMPARE(ours.size(), 1);
        QCOMPARE(ours.first(), "vek: cannot open " + missing + ": " + says);
    }

    // A FIFO given at start is refused at once, as Open refuses it; SIGTERM then ends vek.
    void fifoIsRefusedAndSigtermEnds() {
        QTemporaryDir scratch;
        const QString fifo = scratch.filePath("pipe.jpg");
        QCOMPARE(mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
        QProcess vek;
        QProcessEnvironment env = NoDisplay();
        env.insert("QT_QPA_PLATFORM", "offscreen");
        vek.setProcessEnvironment(env);
        vek.setReadChannel(QProcess::StandardError);
        vek.start(VEK_PATH, {fifo});
        QVERIFY(vek.waitForStarted());
        QByteArray err;
        while (!err.contains("vek:") && vek.waitForReadyRead(10000)) err += vek.readAllStandardError();
        vek.terminate();
        const bool ended = vek.waitForFinished(10000);
        if (!ended) {
            // A vek waiting in its open for a writer: given one, so that the kill below is heard.
            const int writer = ::open(QFile::encodeName(fifo).constData(), O_WRONLY | O_NONBLOCK);
            if (writer >= 0) ::close(writer);
            vek.kill();
            vek.waitForFinished();
        }
        QVERIFY2(ended, "SIGTERM did not end vek");
        QCOMPARE(vek.exitStatus(), QProcess::NormalExit);
        const QStringList ours = QString::fromLocal8Bit(err).split('\n').filter(QRegularExpression("^vek:"));
        QCOMPARE(ours.size(), 1);
        QCOMPARE(
            ours.first(),
            "vek: cannot open " + fifo +
                ": \u201Cpipe.jpg\u201D is a FIFO (named pipe), not a photo file. vek works on colour JPEG photos.");
    }
};

QTEST_MAIN(TestCommandLine)
#include "test_command_line.moc"
