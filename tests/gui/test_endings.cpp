// How vek ends on SIGTERM, SIGINT and SIGHUP: with a photo open and during a run, no private
// folder and no vekcli (nor anything it started) is left; at start, the folders of dead vek
// processes go while those of running ones and folders that are not vek's stay.
#include <QAction>
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QPushButton>
#include <QProcess>
#include <QTemporaryDir>
#include <QTimer>
#include <QtTest>
#include <csignal>
#include <unistd.h>

#include "gui/dialog/go_process.h"
#include "tests/gui/gui_fixtures.h"
#include "tests/gui/open_photo.h"
#include "gui/platform/private_directory.h"
#include "gui/platform/signal_bridge.h"
#include "gui/vek.h"
#include "gui/files/working_files.h"

class TestEndings : public QObject {
    Q_OBJECT
    QTemporaryDir scratch_;
    QTemporaryDir tmpdir_;  // $TMPDIR of this test and of the vek it starts

    // The private folders under $TMPDIR.
    QStringList Folders() const { return QDir(tmpdir_.path()).entryList({"vek-*"}, QDir::Dirs | QDir::Hidden); }

private Q_SLOTS:
    void initTestCase() { qputenv("TMPDIR", QFile::encodeName(tmpdir_.path())); }

    void signalWithAPhotoOpen() {
        bool ended = false;
        {
            Vek vek;
            SignalBridge bridge;
            QVERIFY(bridge.IsActive());
            connect(&bridge, &SignalBridge::Received, &vek, [&] { vek.endOnSignal([&] { ended = true; }); });
            vek.show();
            QVERIFY(OpenAndWait(vek, MakeJpeg(scratch_.filePath("open.jpg"))));
            QCOMPARE(Folders().size(), 1);
            ::kill(getpid(), SIGTERM);
            QTRY_VERIFY(ended);
            QVERIFY(Folders().isEmpty());
            QVERIFY(!vek.isVisible());
        }
    }

    // The signal comes while vekcli runs and has started a child of its own: both end, the
    // images are put back and then removed with the folder.
    void signalDuringARun() {
        bool ended = false;
        Vek vek;
        SignalBridge bridge;
        connect(&bridge, &SignalBridge::Received, &vek, [&] { vek.endOnSignal([&] { ended = true; }); });
        vek.show();
        QVERIFY(OpenAndWait(vek, MakeJpeg(scratch_.filePath("run.jpg"))));
        const QString pids = scratch_.filePath("pids");
        QFile::remove(pids);
        const QString standIn = scratch_.filePath("standin-slow");
        WriteStandIn(standIn, "sleep 300 &\necho $$ $! > '" + QFile::encodeName(pids) + "'\nwait\n");
        vek.setProgram(standIn);
        auto* poll = new QTimer(&vek);
        connect(poll, &QTimer::timeout, poll, [poll, pids, &vek] {
            if (!vek.isRunning() || Read(pids).split(' ').size() < 2) return;
            poll->deleteLater();
            ::kill(getpid(), SIGTERM);
        });
        poll->start(20);
        vek.action("HCleanup")->trigger();
        QTest::mouseClick(vek.goProcess()->findChild<QPushButton*>("Command1"), Qt::LeftButton);
        QTRY_VERIFY_WITH_TIMEOUT(!vek.isRunning(), 20000);
        QVERIFY(ended);
        QVERIFY(Folders().isEmpty());
        const QList<QByteArray> both = Read(pids).trimmed().split(' ');
        QCOMPARE(both.size(), 2);
        QTRY_VERIFY(!Runs(both[0].toLongLong()));
        QTRY_VERIFY(!Runs(both[1].toLongLong()));
        QVERIFY(!vek.isVisible());
    }

    // The program itself: started with a photo, sent a signal, it ends with nothing left; at
    // its start it removed a dead vek's folder and kept the others.
    void programEndsOnSignal_data() {
        QTest::addColumn<int>("sig");
        QTest::newRow("SIGTERM") << SIGTERM;
        QTest::newRow("SIGINT") << SIGINT;
        QTest::newRow("SIGHUP") << SIGHUP;
    }
    void programEndsOnSignal() {
        QFETCH(int, sig);
        QString why;
        // A folder of a vek that died: its pid no longer runs.
        QProcess ended;
        ended.start("true");
        QVERIFY(ended.waitForStarted());
        const qint64 deadPid = ended.processId();
        QVERIFY(ended.waitForFinished());
        const QString dead = CreatePrivateDirectory(tmpdir_.path(), why);
        QByteArray record = OwnerRecord();
        record.replace("pid=" + QByteArray::number(qint64(getpid())), "pid=" + QByteArray::number(deadPid));
        Write(dead + "/vek-owner", record);
        Write(dead + "/vek-cur.jpg", "photo");
        // A folder of a running vek (this test) and one that is not vek's.
        const QString running = CreatePrivateDirectory(tmpdir_.path(), why);
        Write(running + "/vek-cur.jpg", "photo");
        const QString foreign = tmpdir_.filePath("vek-Foreig");
        QVERIFY(QDir().mkpath(foreign));
        Write(foreign + "/vek-cur.jpg", "photo");

        QProcess vek;
        vek.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        vek.start(VEK_PATH, {MakeJpeg(scratch_.filePath("program.jpg"))});
        QVERIFY(vek.waitForStarted());
        // Its own folder with the working copy appears once the photo is open.
        const auto ownFolderReady = [&] {
            const QByteArray owner = "pid=" + QByteArray::number(vek.processId()) + "\n";
            for (const QString& name : Folders()) {
                const QString dir = tmpdir_.filePath(name);
                if (Read(dir + "/vek-owner").startsWith(owner) && QFile::exists(dir + "/vek-prev.jpg")) return true;
            }
            return false;
        };
        QTRY_VERIFY_WITH_TIMEOUT(ownFolderReady(), 20000);
        QVERIFY(!QFileInfo::exists(dead));
        QVERIFY(vek.processId() > 0);
        ::kill(pid_t(vek.processId()), sig);
        QVERIFY(vek.waitForFinished(20000));
        QCOMPARE(vek.exitStatus(), QProcess::NormalExit);
        QCOMPARE(vek.exitCode(), 0);
        QStringList left = Folders();
        left.sort();
        QStringList kept{QFileInfo(running).fileName(), "vek-Foreig"};
        kept.sort();
        QCOMPARE(left, kept);
        QCOMPARE(Entries(running), (QStringList{"vek-cur.jpg", "vek-owner"}));
        RemovePrivateDirectory(running, WorkingFiles::IsOwnName);
        QFile::remove(foreign + "/vek-cur.jpg");
        QDir().rmdir(foreign);
    }
};

QTEST_MAIN(TestEndings)
#include "test_endings.moc"
