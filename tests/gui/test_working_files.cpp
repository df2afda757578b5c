// The working files: private directory, Open, Save As, Undo with its recovery, the run's
// preparation and restore, and the exit clean-up.
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QtTest>
#include <filesystem>

#include "gui_fixtures.h"
#include "working_files.h"

namespace {

// Working files opened from a file holding `cur`, then with the previous file set to `prev`.
void Fill(WorkingFiles& w, const QTemporaryDir& scratch, const QByteArray& cur, const QByteArray& prev) {
    const QString chosen = scratch.filePath("chosen.jpg");
    Write(chosen, cur);
    QVERIFY(w.Open(chosen));
    Write(w.PrevPath(), prev);
}

}  // namespace

class TestWorkingFiles : public QObject {
    Q_OBJECT
private slots:
    void privateDirectory() {
        WorkingFiles a;
        WorkingFiles b;
        QVERIFY(a.IsValid() && b.IsValid());
        QVERIFY(a.Directory() != b.Directory());
        QVERIFY(a.Directory().startsWith(QDir::tempPath() + "/"));
        const auto mode = std::filesystem::status(a.Directory().toStdString()).permissions();
        QCOMPARE(int(mode), int(std::filesystem::perms::owner_all));  // 0700
        QCOMPARE(QFileInfo(a.CurPath()).fileName(), QStringLiteral("vek-cur.jpg"));
        QCOMPARE(QFileInfo(a.PrevPath()).fileName(), QStringLiteral("vek-prev.jpg"));
        QCOMPARE(QFileInfo(a.TempPath()).fileName(), QStringLiteral("vek-temp.jpg"));
        QCOMPARE(QFileInfo(a.CurPath()).absolutePath(), a.Directory());
        // Nothing is in it before an Open.
        QVERIFY(QDir(a.Directory()).entryList(QDir::NoDotAndDotDot | QDir::AllEntries).isEmpty());
    }

    void instancesKeepToThemselves() {
        QTemporaryDir scratch;
        WorkingFiles a;
        WorkingFiles b;
        Fill(a, scratch, "A-cur", "A-prev");
        Fill(b, scratch, "B-cur", "B-prev");
        QVERIFY(b.Undo());
        b.Cleanup();
        QCOMPARE(Read(a.CurPath()), QByteArray("A-cur"));
        QCOMPARE(Read(a.PrevPath()), QByteArray("A-prev"));
    }

    void openCopiesToBoth() {
        QTemporaryDir scratch;
        WorkingFiles w;
        Fill(w, scratch, "old", "older");
        Write(scratch.filePath("new.jpg"), QByteArray("\xff\xd8new\0bytes", 11));
        QVERIFY(w.Open(scratch.filePath("new.jpg")));
        QCOMPARE(Read(w.CurPath()), QByteArray("\xff\xd8new\0bytes", 11));
        QCOMPARE(Read(w.PrevPath()), QByteArray("\xff\xd8new\0bytes", 11));
        QVERIFY(!QFile::exists(w.TempPath()));
        // A file that cannot be read changes neither working file.
        QVERIFY(!w.Open(scratch.filePath("missing.jpg")));
        QCOMPARE(Read(w.CurPath()), QByteArray("\xff\xd8new\0bytes", 11));
        QVERIFY(!QFile::exists(w.TempPath()));
    }

    void saveAsReplacesByteForByte() {
        QTemporaryDir scratch;
        WorkingFiles w;
        QByteArray image(70000, '\0');
        for (int i = 0; i < image.size(); ++i) image[i] = char(i * 7 + (i >> 9));
        Fill(w, scratch, image, "prev");
        const QString target = scratch.filePath("out");  // no extension added
        Write(target, QByteArray(200000, 'x'));           // longer than the image: no tail may stay
        QVERIFY(w.SaveAs(target));
        QCOMPARE(Read(target), image);
        QVERIFY(!QFile::exists(target + ".jpg"));
        QCOMPARE(Read(w.CurPath()), image);
        QCOMPARE(Read(w.PrevPath()), QByteArray("prev"));
        // A target that cannot be written fails and leaves the working files alone.
        QVERIFY(!w.SaveAs(scratch.filePath("no/such/folder/x.jpg")));
        QCOMPARE(Read(w.CurPath()), image);
    }

    void undoSwapsAndIsItsOwnRedo() {
        QTemporaryDir scratch;
        WorkingFiles w;
        Fill(w, scratch, "cur", "prev");
        QVERIFY(w.Undo());
        QCOMPARE(Read(w.CurPath()), QByteArray("prev"));
        QCOMPARE(Read(w.PrevPath()), QByteArray("cur"));
        QVERIFY(!QFile::exists(w.TempPath()));
        QVERIFY(w.Undo());
        QCOMPARE(Read(w.CurPath()), QByteArray("cur"));
        QCOMPARE(Read(w.PrevPath()), QByteArray("prev"));
    }

    // Each of the three renames in turn fails: both files keep their contents.
    void failedRenameLeavesBothFiles_data() {
        QTest::addColumn<int>("failing");
        QTest::newRow("first") << 1;
        QTest::newRow("second") << 2;
        QTest::newRow("third") << 3;
    }
    void failedRenameLeavesBothFiles() {
        QFETCH(int, failing);
        int call = 0;
        WorkingFiles w([&](const QString& from, const QString& to) {
            if (++call == failing) return false;
            return !QFile::exists(to) && QFile::rename(from, to);
        });
        QTemporaryDir scratch;
        Fill(w, scratch, "cur", "prev");
        QVERIFY(!w.Undo());
        QCOMPARE(Read(w.CurPath()), QByteArray("cur"));
        QCOMPARE(Read(w.PrevPath()), QByteArray("prev"));
        QVERIFY(!QFile::exists(w.TempPath()));
    }

    void runPrepareRestoreFinish() {
        QTemporaryDir scratch;
        WorkingFiles w;
        Fill(w, scratch, "cur", "prev");
        QVERIFY(w.PrepareRun());
        QCOMPARE(Read(w.PrevPath()), QByteArray("cur"));
        QCOMPARE(Read(w.CurPath()), QByteArray("cur"));
        Write(w.CurPath(), "half-written");  // what a failed vekcli may leave
        const QString unfinished = w.Directory() + "/.vek-cur.jpg.vekAb12Cd";  // a killed vekcli's
        Write(unfinished, "partial");
        QVERIFY(w.RestoreRun());
        QVERIFY(!QFile::exists(unfinished));
        QCOMPARE(Read(w.CurPath()), QByteArray("cur"));
        QCOMPARE(Read(w.PrevPath()), QByteArray("prev"));
        QVERIFY(!QFile::exists(w.TempPath()));

        // A good run: the result is current, the image before it previous, the old previous gone.
        QVERIFY(w.PrepareRun());
        Write(w.CurPath(), "result");
        w.FinishRun();
        QCOMPARE(Read(w.CurPath()), QByteArray("result"));
        QCOMPARE(Read(w.PrevPath()), QByteArray("cur"));
        QVERIFY(!QFile::exists(w.TempPath()));
        QVERIFY(!w.RestoreRun());  // nothing kept to restore from
    }

    void prepareFailsWithoutOpen() {
        WorkingFiles w;
        QVERIFY(!w.PrepareRun());
        QVERIFY(QDir(w.Directory()).entryList(QDir::NoDotAndDotDot | QDir::AllEntries).isEmpty());
    }

    void cleanupDeletesFilesAndDirectory() {
        QTemporaryDir scratch;
        QString dir;
        {
            WorkingFiles w;
            Fill(w, scratch, "cur", "prev");
            dir = w.Directory();
            Write(dir + "/.vek-cur.jpg.vekXy34Zw", "partial");  // left by a vekcli killed at the end
            w.Cleanup();
            QVERIFY(!QFile::exists(w.CurPath()));
            QVERIFY(!QFile::exists(w.PrevPath()));
            QVERIFY(!QFileInfo::exists(dir));
            QVERIFY(!w.IsValid());
        }
        // Never opened: the empty directory goes when the object does.
        {
            WorkingFiles w;
            dir = w.Directory();
        }
        QVERIFY(!QFileInfo::exists(dir));
        // A file of someone else's in there is not deleted with it.
        WorkingFiles w;
        Write(w.Directory() + "/other", "keep");
        w.Cleanup();
        QCOMPARE(Read(w.Directory() + "/other"), QByteArray("keep"));
        QFile::remove(w.Directory() + "/other");
        w.Cleanup();
        QVERIFY(!w.IsValid());
    }
};

QTEST_MAIN(TestWorkingFiles)
#include "test_working_files.moc"
