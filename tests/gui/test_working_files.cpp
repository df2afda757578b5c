// The working files: the private folder and where it goes, Open, Save As, Undo, the run's
// preparation and restore, the exit clean-up, the removal of folders that dead processes left,
// and, over a file layer that fails at any single step, that no image is ever lost.
#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QtTest>
#include <csignal>
#include <fcntl.h>
#include <filesystem>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "output/temp_output_name.h"
#include "gui/run/command_line.h"
#include "tests/gui/faulty_layer.h"
#include "tests/support/default_acl.h"
#include "tests/gui/gui_fixtures.h"
#include "gui/platform/private_directory.h"
#include "gui/run/run_step.h"
#include "gui/files/working_files.h"

namespace {

// Working files opened from a file holding `cur`, then with the previous file set to `prev`.
void Fill(WorkingFiles& w, const QTemporaryDir& scratch, const QByteArray& cur, const QByteArray& prev) {
    const QString chosen = scratch.filePath("chosen.jpg");
    Write(chosen, cur);
    QVERIFY(w.Open(chosen));
    Write(w.PrevPath(), prev);
}

// A 32 x 24 colour JPEG whose pixels depend on seed.
QByteArray Photo(int seed) {
    QImage image(32, 24, QImage::Format_RGB32);
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            image.setPixel(x, y,
                           qRgb((x * 8 + seed * 40) & 255, (y * 10 + seed * 70) & 255, (x * y + seed * 25) & 255));
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "JPEG", 90);
    return bytes;
}

// The contents of every file in the folder, by name.
QHash<QString, QByteArray> Contents(const QString& dir) {
    QHash<QString, QByteArray> all;
    for (const QString& name : Entries(dir)) all.insert(name, Read(dir + "/" + name));
    return all;
}

// The value of key in an owner record.
QByteArray Field(const QByteArray& record, const QByteArray& key) {
    for (const QByteArray& line : record.split('\n'))
        if (line.startsWith(key + '=')) return line.mid(key.size() + 1);
    return {};
}

// Field 22 of /proc/PID/stat, the start time an owner record keeps.
QByteArray StartField(pid_t pid) {
    const QByteArray stat = Read(QStringLiteral("/proc/%1/stat").arg(pid));
    const QList<QByteArray> fields = stat.mid(stat.lastIndexOf(')') + 2).split(' ');
    return fields.size() > 19 ? fields.at(19) : QByteArray();
}

CommandLine Line(const WorkingFiles& files) {
    return BuildCommandLine(files.PrevPath(), files.CurPath(), "SmartBlur", {16, 50, 50, 1});
}

// A stand-in vekcli: writes result over its output and exits 0, or damages its input and
// exits 1.
StartAndWait StandIn(const QByteArray& result, bool good) {
    return [result, good](const QStringList& arguments, RunOutcome& outcome) {
        if (good) {
            Write(arguments.at(2) + ".part", result);
            QFile::remove(arguments.at(2));
            QFile::rename(arguments.at(2) + ".part", arguments.at(2));
            outcome.exitCode = 0;
        } else {
            Write(arguments.at(1), "damaged");
            outcome.exitCode = 1;
        }
        return true;
    };
}

}  // namespace

enum class Operation { GoodRun, FailedRun, Undo };
Q_DECLARE_METATYPE(Operation)
Q_DECLARE_METATYPE(Fault)

class TestWorkingFiles : public QObject {
    Q_OBJECT
    QTemporaryDir scratch_;

private Q_SLOTS:
    void folderMadeAtFirstOpen() {
        QTemporaryDir base;
        WorkingFiles a(nullptr, base.path());
        WorkingFiles b(nullptr, base.path());
        QVERIFY(!a.HasFolder());
        QVERIFY(Entries(base.path()).isEmpty());
        Fill(a, scratch_, "A", "A");
        Fill(b, scratch_, "B", "B");
        QVERIFY(a.Directory() != b.Directory());
        QCOMPARE(QFileInfo(a.Directory()).absolutePath(), base.path());
        QVERIFY(QRegularExpression("^vek-[A-Za-z0-9]{6}$").match(QFileInfo(a.Directory()).fileName()).hasMatch());
        const auto mode = std::filesystem::status(a.Directory().toStdString()).permissions();
        QCOMPARE(int(mode), int(std::filesystem::perms::owner_all));  // 0700
        QCOMPARE(Entries(a.Directory()), (QStringList{"vek-cur.jpg", "vek-owner", "vek-prev.jpg"}));
        QVERIFY(Read(a.Directory() + "/vek-owner").startsWith("pid=" + QByteArray::number(qint64(getpid())) + "\n"));
        QCOMPARE(a.Shown(a.TempPath()), a.Directory() + "/vek-temp.jpg");
        // The files are reached through the folder's handle, not its name.
        QVERIFY2(a.TempPath().startsWith("/proc/"), qPrintable(a.TempPath()));
    }

    // Where the private folder goes: $TMPDIR only when it is a folder vek may write in.
    void temporaryFolderChoice_data() {
        QTest::addColumn<QByteArray>("tmpdir");
        QTest::addColumn<bool>("taken");
        QTest::newRow("writable folder") << QByteArray("good") << true;
        QTest::newRow("unset") << QByteArray() << false;
        QTest::newRow("missing") << QByteArray("missing") << false;
        QTest::newRow("a file") << QByteArray("file") << false;
        QTest::newRow("not UTF-8") << QByteArray("bad\xff\xfe") << false;
        if (geteuid() != 0) QTest::newRow("read-only folder") << QByteArray("readonly") << false;
    }
    void temporaryFolderChoice() {
        QFETCH(QByteArray, tmpdir);
        QFETCH(bool, taken);
        QTemporaryDir root;
        const QByteArray base = QFile::encodeName(root.path()) + "/";
        QVERIFY(QDir().mkdir(root.filePath("good")) && QDir().mkdir(root.filePath("readonly")));
        QVERIFY(QDir().mkdir(QFile::decodeName(base + "bad\xff\xfe")));
        chmod((base + "readonly").constData(), 0500);
        Write(root.filePath("file"), "x");
        const QByteArray value = tmpdir.isEmpty() ? tmpdir : base + tmpdir;
        QCOMPARE(ChooseTemporaryFolder(value, root.filePath("good")), root.filePath("good"));
        const QString fallback = root.filePath("fallback");
        QCOMPARE(ChooseTemporaryFolder(value, fallback), taken ? root.filePath("good") : QString());
        chmod((base + "readonly").constData(), 0700);
    }

    // A $TMPDIR that others may write without the sticky bit would let them move vek's folder
    // away and put theirs in its place: /tmp is used instead.
    void temporaryFolderOthersMayWrite_data() {
        QTest::addColumn<int>("mode");
        QTest::addColumn<bool>("taken");
        QTest::newRow("0700") << 0700 << true;
        QTest::newRow("0755") << 0755 << true;
        QTest::newRow("0777, sticky") << 01777 << true;
        QTest::newRow("0777") << 0777 << false;
        QTest::newRow("0770") << 0770 << false;
        QTest::newRow("0773") << 0773 << false;
    }
    void temporaryFolderOthersMayWrite() {
        QFETCH(int, mode);
        QFETCH(bool, taken);
        QTemporaryDir root;
        const QString tmpdir = root.filePath("tmp"), fallback = root.filePath("fallback");
        QVERIFY(QDir().mkdir(tmpdir) && QDir().mkdir(fallback));
        QCOMPARE(chmod(QFile::encodeName(tmpdir).constData(), mode_t(mode)), 0);
        QCOMPARE(ChooseTemporaryFolder(QFile::encodeName(tmpdir), fallback), taken ? tmpdir : fallback);
        // The fallback is held to the same rule.
        QCOMPARE(chmod(QFile::encodeName(fallback).constData(), 0777), 0);
        QCOMPARE(ChooseTemporaryFolder("", fallback), QString());
    }

    // Another user who may write the temporary folder moves vek's folder away and puts one of
    // theirs in its place, its files links to one of this user's: vek goes on in its own folder,
    // wherever it now is, and never reads, copies or removes through the planted one.
    void swappedFolderIsNotFollowed() {
        QTemporaryDir base;
        const QByteArray secret = "this user's secret, mode 0600";
        const QString secretPath = base.filePath("secret.txt");
        Write(secretPath, secret);
        QVERIFY(QFile::setPermissions(secretPath, QFileDevice::ReadOwner | QFileDevice::WriteOwner));
        WorkingFiles w(nullptr, base.path());
        const QString chosen = scratch_.filePath("swap.jpg");
        Write(chosen, Photo(1));
        QVERIFY(w.Open(chosen));
        const QString own = w.Directory(), moved = base.filePath("moved");
        QVERIFY(QFile::rename(own, moved));
        QVERIFY(QDir().mkdir(own));
        for (const char* name : {"vek-cur.jpg", "vek-prev.jpg"}) QVERIFY(QFile::link(secretPath, own + "/" + name));

        QVERIFY(RunStep(w, Line(w), StandIn(Photo(2), true)).Succeeded());
        QVERIFY(w.Undo());
        QVERIFY2(w.SaveAs(scratch_.filePath("swapped-saved.jpg")), qPrintable(w.Error()));
        QCOMPARE(Read(scratch_.filePath("swapped-saved.jpg")), Photo(1));
        QCOMPARE(Read(moved + "/vek-cur.jpg"), Photo(1));
        QCOMPARE(Read(moved + "/vek-prev.jpg"), Photo(2));
        w.Cleanup();
        QVERIFY(!QFileInfo::exists(moved));
        // The planted folder holds its two links and nothing else; the secret is untouched.
        QCOMPARE(Entries(own), (QStringList{"vek-cur.jpg", "vek-prev.jpg"}));
        for (const QString& name : Entries(own)) QVERIFY(QFileInfo(own + "/" + name).isSymLink());
        QCOMPARE(Read(secretPath), secret);
    }

    // A symbolic link in the folder is never followed: a run's copy of it fails instead of
    // copying what it names.
    void plantedLinkIsNotFollowed() {
        QTemporaryDir base;
        const QString secretPath = base.filePath("secret.txt");
        Write(secretPath, "secret");
        WorkingFiles w(nullptr, base.path());
        Fill(w, scratch_, "cur", "prev");
        QVERIFY(QFile::remove(w.CurPath()));
        QVERIFY(QFile::link(secretPath, w.CurPath()));
        QVERIFY(!w.PrepareRun());
        for (const QString& name : Entries(w.Directory())) {
            const QString path = w.Directory() + "/" + name;
            QVERIFY2(QFileInfo(path).isSymLink() || Read(path) != "secret", qPrintable(name));
        }
        QVERIFY(w.Error().contains(w.Directory()));
        QVERIFY2(!w.Error().contains("/proc/"), qPrintable(w.Error()));
    }

    void missingTmpdirMeansTmp() {
        const QByteArray saved = qgetenv("TMPDIR");
        qputenv("TMPDIR", "/nonexistent/vek-test");
        {
            WorkingFiles w;
            Fill(w, scratch_, "cur", "cur");
            QCOMPARE(QFileInfo(w.Directory()).absolutePath(), QStringLiteral("/tmp"));
        }
        qputenv("TMPDIR", saved);
    }

    void openWithoutFolderSaysSoAndChangesNothing() {
        WorkingFiles w(nullptr, scratch_.filePath("no/such/folder"));
        Write(scratch_.filePath("photo.jpg"), "photo");
        QVERIFY(!w.Open(scratch_.filePath("photo.jpg")));
        QVERIFY2(w.Error().contains("folder for the working copies could not be made"), qPrintable(w.Error()));
        QVERIFY(w.Error().contains("Nothing was changed."));
        QVERIFY(!w.HasFolder());
        QVERIFY(!QFileInfo::exists(scratch_.filePath("no")));
    }

    void instancesKeepToThemselves() {
        WorkingFiles a;
        WorkingFiles b;
        Fill(a, scratch_, "A-cur", "A-prev");
        Fill(b, scratch_, "B-cur", "B-prev");
        QVERIFY(b.Undo());
        b.Cleanup();
        QCOMPARE(Read(a.CurPath()), QByteArray("A-cur"));
        QCOMPARE(Read(a.PrevPath()), QByteArray("A-prev"));
    }

    void openCopiesToBoth() {
        WorkingFiles w;
        Fill(w, scratch_, "old", "old");
        Write(scratch_.filePath("new.jpg"), QByteArray("\xff\xd8new\0bytes", 11));
        QVERIFY(w.Open(scratch_.filePath("new.jpg")));
        QCOMPARE(Read(w.CurPath()), QByteArray("\xff\xd8new\0bytes", 11));
        QCOMPARE(Read(w.PrevPath()), QByteArray("\xff\xd8new\0bytes", 11));
        QCOMPARE(Entries(w.Directory()), (QStringList{"vek-cur.jpg", "vek-owner", "vek-prev.jpg"}));
        // A file that cannot be read changes neither working file.
        QVERIFY(!w.Open(scratch_.filePath("missing.jpg")));
        QVERIFY(w.Error().contains("Nothing was changed."));
        QCOMPARE(Read(w.CurPath()), QByteArray("\xff\xd8new\0bytes", 11));
        QCOMPARE(Entries(w.Directory()), (QStringList{"vek-cur.jpg", "vek-owner", "vek-prev.jpg"}));
    }

    void saveAsReplacesByteForByte() {
        WorkingFiles w;
        QByteArray image(70000, '\0');
        for (int i = 0; i < image.size(); ++i) image[i] = char(i * 7 + (i >> 9));
        Fill(w, scratch_, image, "prev");
        const QString target = scratch_.filePath("out");  // no extension added
        Write(target, QByteArray(200000, 'x'));           // longer than the image: no tail may stay
        QVERIFY(w.SaveAs(target));
        QCOMPARE(Read(target), image);
        QVERIFY(!QFile::exists(target + ".jpg"));
        QCOMPARE(Read(w.CurPath()), image);
        QCOMPARE(Read(w.PrevPath()), QByteArray("prev"));
        // A target that cannot be written fails and leaves the working files alone.
        QVERIFY(!w.SaveAs(scratch_.filePath("no/such/folder/x.jpg")));
        QCOMPARE(Read(w.CurPath()), image);
    }

    // The copy is complete and on disk before it replaces the target, and the folder is
    // flushed after the rename: a power cut leaves the old file or the new one. The steps are
    // those of vekcli's output, with and without unnamed files.
    void saveAsFlushesThenRenamesThenFlushesTheFolder_data() {
        QTest::addColumn<bool>("unnamed");
        QTest::addColumn<bool>("existing");
        QTest::addColumn<QStringList>("steps");  // "hidden": a hidden name beside saved.jpg
        QTest::newRow("unnamed, replaced") << true << true << QStringList{"new unnamed",
                                                                          "copy into new saved.jpg",
                                                                          "attributes of saved.jpg",
                                                                          "flush",
                                                                          "name hidden",
                                                                          "rename over saved.jpg",
                                                                          "flush folder"};
        QTest::newRow("unnamed, new") << true << false
                                      << QStringList{"new unnamed", "copy into new saved.jpg", "flush",
                                                     "name saved.jpg", "flush folder"};
        QTest::newRow("named, replaced") << false << true << QStringList{"new unnamed",
                                                                         "new named",
                                                                         "copy into new saved.jpg",
                                                                         "attributes of saved.jpg",
                                                                         "flush",
                                                                         "rename over saved.jpg",
                                                                         "flush folder"};
        QTest::newRow("named, new") << false << false
                                    << QStringList{
                                           "new unnamed",           "new named",   "copy into new saved.jpg", "flush",
                                           "rename over saved.jpg", "flush folder"};
    }
    void saveAsFlushesThenRenamesThenFlushesTheFolder() {
        QFETCH(bool, unnamed);
        QFETCH(bool, existing);
        QFETCH(QStringList, steps);
        auto layer = std::make_shared<FaultyLayer>();
        layer->noUnnamed = !unnamed;
        WorkingFiles w(layer);
        Fill(w, scratch_, "image", "prev");
        QTemporaryDir out;
        if (existing) Write(out.filePath("saved.jpg"), "old");
        layer->log.clear();
        QVERIFY2(w.SaveAs(out.filePath("saved.jpg")), qPrintable(w.Error()));
        QStringList log = layer->log;
        QVERIFY(log.last() == "flush folder " + QFileInfo(out.path()).fileName());
        log.last() = "flush folder";
        for (QString& step : log)
            if (step.startsWith("name .") && IsTempOutputOf(QFile::encodeName(step.mid(5)).toStdString(), "saved.jpg"))
                step = "name hidden";
        QCOMPARE(log, steps);
        QCOMPARE(Read(out.filePath("saved.jpg")), QByteArray("image"));
        QCOMPARE(Entries(out.path()), QStringList{"saved.jpg"});
    }

    // Each single step of the replacement failing in turn: the target is as it was, nothing is
    // left beside it and the message names the file and the reason; a folder that cannot be
    // flushed after the rename is told as such, the file saved.
    void saveAsFailsAtEveryStep_data() {
        QTest::addColumn<bool>("unnamed");
        QTest::addColumn<bool>("existing");
        QTest::newRow("unnamed, replaced") << true << true;
        QTest::newRow("unnamed, new") << true << false;
        QTest::newRow("named, replaced") << false << true;
        QTest::newRow("named, new") << false << false;
    }
    void saveAsFailsAtEveryStep() {
        QFETCH(bool, unnamed);
        QFETCH(bool, existing);
        const auto attempt = [&](int failAt, Fault fault, QString& error, QStringList& entries, QByteArray& saved) {
            auto layer = std::make_shared<FaultyLayer>();
            layer->noUnnamed = !unnamed;
            WorkingFiles w(layer);
            Fill(w, scratch_, "image", "prev");
            QTemporaryDir out;
            if (existing) Write(out.filePath("saved.jpg"), "old");
            layer->steps = 0;
            layer->failAt = failAt;
            layer->fault = fault;
            const bool done = w.SaveAs(out.filePath("saved.jpg"));
            error = w.Error();
            entries = Entries(out.path());
            saved = Read(out.filePath("saved.jpg"));
            if (Read(w.CurPath()) != "image" || Read(w.PrevPath()) != "prev") error += " [working files changed]";
            return std::pair<bool, int>{done, layer->steps};
        };
        QString error;
        QStringList entries;
        QByteArray saved;
        const int steps = attempt(-1, Fault::Refuse, error, entries, saved).second;
        QVERIFY(steps >= 5);
        const QStringList untouched = existing ? QStringList{"saved.jpg"} : QStringList{};
        const QByteArray before = existing ? QByteArray("old") : Read(scratch_.filePath("never-made"));
        int failures = 0;
        for (int step = 0; step < steps; ++step) {
            for (const Fault fault : {Fault::Refuse, Fault::FullDisk}) {
                const bool done = attempt(step, fault, error, entries, saved).first;
                QVERIFY2(!done, qPrintable(QString::number(step)));
                QVERIFY2(!error.contains("[working files changed]"), qPrintable(error));
                if (step == steps - 1) {  // the folder's flush, after the rename
                    QVERIFY2(
                        error.contains("was saved, but may not be on disk yet") && error.contains("Input/output error"),
                        qPrintable(error));
                    QCOMPARE(saved, QByteArray("image"));
                    QCOMPARE(entries, QStringList{"saved.jpg"});
                    continue;
                }
                ++failures;
                QVERIFY2(error.contains("saved.jpg") &&
                             (error.contains("Input/output error") || error.contains("No space left on device")),
                         qPrintable(QString::number(step) + ": " + error));
                QCOMPARE(entries, untouched);
                QCOMPARE(saved, before);
            }
        }
        QVERIFY(failures > 0);
    }

    // A target the replacement refuses before it makes anything: the message names the file
    // and the reason.
    void saveAsFailures_data() {
        QTest::addColumn<QString>("target");  // under the scratch folder
        QTest::addColumn<int>("failAt");      // step of the layer that fails; -1: none
        QTest::addColumn<Fault>("fault");
        QTest::addColumn<QString>("reason");
        QTest::newRow("full disk") << "dir/saved.jpg" << 1 << Fault::FullDisk << "No space left on device";
        QTest::newRow("flush fails") << "dir/saved.jpg" << 3 << Fault::Refuse << "Input/output error";
        QTest::newRow("rename fails") << "dir/saved.jpg" << 5 << Fault::Refuse << "Input/output error";
        QTest::newRow("missing folder") << "no/such/x.jpg" << -1 << Fault::Refuse << "No such file or directory";
        QTest::newRow("a folder") << "dir" << -1 << Fault::Refuse << "Is a directory";
        QTest::newRow("link into a missing folder")
            << "dir/dangling.jpg" << -1 << Fault::Refuse << "No such file or directory";
        QTest::newRow("link loop") << "dir/loop.jpg" << -1 << Fault::Refuse << "Too many levels of symbolic links";
        QTest::newRow("name too long") << "dir/" + QString(256, 'n') << -1 << Fault::Refuse << "File name too long";
        if (geteuid() != 0) {
            QTest::newRow("folder without permission")
                << "locked/new.jpg" << -1 << Fault::Refuse << "Permission denied";
            QTest::newRow("folder that allows no new file")
                << "locked/saved.jpg" << -1 << Fault::Refuse << "no new file can be made in the folder";
        }
    }
    void saveAsFailures() {
        QFETCH(QString, target);
        QFETCH(int, failAt);
        QFETCH(Fault, fault);
        QFETCH(QString, reason);
        auto layer = std::make_shared<FaultyLayer>();
        WorkingFiles w(layer);
        Fill(w, scratch_, "image", "prev");
        QTemporaryDir root;
        QVERIFY(QDir().mkdir(root.filePath("dir")) && QDir().mkdir(root.filePath("locked")));
        Write(root.filePath("dir/saved.jpg"), "old");
        Write(root.filePath("locked/saved.jpg"), "old");
        QVERIFY(QFile::link(root.filePath("no/real.jpg"), root.filePath("dir/dangling.jpg")));
        QVERIFY(QFile::link("loop.jpg", root.filePath("dir/loop.jpg")));
        chmod(QFile::encodeName(root.filePath("locked")).constData(), 0555);
        const QHash<QString, QByteArray> before = Contents(root.filePath("dir"));
        layer->steps = 0;
        layer->failAt = failAt;
        layer->fault = fault;
        const bool saved = w.SaveAs(root.filePath(target));
        const QHash<QString, QByteArray> after = Contents(root.filePath("dir"));
        const QHash<QString, QByteArray> locked = Contents(root.filePath("locked"));
        chmod(QFile::encodeName(root.filePath("locked")).constData(), 0755);
        QVERIFY(!saved);
        QVERIFY2(w.Error().contains(root.filePath(target)) && w.Error().contains(reason), qPrintable(w.Error()));
        QVERIFY2(!w.Error().contains("Unknown error"), qPrintable(w.Error()));
        QCOMPARE(after, before);
        QCOMPARE(locked, (QHash<QString, QByteArray>{{"saved.jpg", "old"}}));
        QVERIFY(!QFileInfo::exists(root.filePath("no")));
        QCOMPARE(Read(w.CurPath()), QByteArray("image"));
        QCOMPARE(Read(w.PrevPath()), QByteArray("prev"));
    }

    // A new file gets what the folder's default ACL gives (not the umask's world-readable
    // mode); a replaced one keeps its own mode and ACL whatever the folder's default says.
    void saveAsHonoursTheFoldersDefaultAcl() {
        WorkingFiles w;
        Fill(w, scratch_, "image", "prev");
        QTemporaryDir root;
        const std::string folder = QFile::encodeName(root.path()).toStdString();
        Write(root.filePath("kept.jpg"), "old");
        chmod((folder + "/kept.jpg").c_str(), 0604);
        const std::string why = SetGroupOnlyDefaultAcl(folder);
        if (!why.empty()) QSKIP(why.c_str());
        const mode_t mask = umask(022);
        const bool saved = w.SaveAs(root.filePath("new.jpg")) && w.SaveAs(root.filePath("kept.jpg"));
        umask(mask);
        QVERIFY2(saved, qPrintable(w.Error()));
        QCOMPARE(ModeOf(folder + "/new.jpg"), 0660);
        QCOMPARE(ModeOf(folder + "/kept.jpg"), 0604);
        QCOMPARE(Read(root.filePath("kept.jpg")), QByteArray("image"));
    }

    // A vek killed in the middle of a Save As leaves nothing in the user's folder: the copy has
    // no name until it is complete.
    void saveAsKilledHalfWayLeavesNothingBehind() {
        QTemporaryDir out, base;
        Write(out.filePath("saved.jpg"), "old");
        const int probe = open(QFile::encodeName(out.path()).constData(), O_TMPFILE | O_WRONLY, 0600);
        if (probe < 0) QSKIP("this file system makes no unnamed files; a killed Save As leaves its .vek file");
        close(probe);
        struct Killing : FaultyLayer {
            bool CopyInto(const QString&, int fd, const QString&, QString&) override {
                if (::write(fd, "par", 3) == 3) raise(SIGKILL);
                return false;
            }
        };
        const pid_t child = fork();
        QVERIFY(child >= 0);
        if (child == 0) {
            WorkingFiles w(std::make_shared<Killing>(), base.path());
            Write(base.filePath("chosen.jpg"), "image");
            if (w.Open(base.filePath("chosen.jpg"))) w.SaveAs(out.filePath("saved.jpg"));
            _exit(0);
        }
        int status = 0;
        QCOMPARE(waitpid(child, &status, 0), child);
        QVERIFY(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL);
        QCOMPARE(Entries(out.path()), QStringList{"saved.jpg"});
        QCOMPARE(Read(out.filePath("saved.jpg")), QByteArray("old"));
    }

    // Every name the file system allows: a 250-byte name is made and replaced in place, its
    // hidden temporary name cut to fit.
    void saveAsTakesNamesUpToTheFileSystemsLimit() {
        for (const bool unnamed : {true, false}) {
            auto layer = std::make_shared<FaultyLayer>();
            layer->noUnnamed = !unnamed;
            WorkingFiles w(layer);
            Fill(w, scratch_, "image", "prev");
            QTemporaryDir root;
            // 250 bytes; the hidden name's cut falls inside the last two-byte character.
            const QString name = "e" + QString(122, QChar(0x00e9)) + "e.jpg";
            QCOMPARE(QFile::encodeName(name).size(), 250);
            QVERIFY2(w.SaveAs(root.filePath(name)), qPrintable(w.Error()));
            QVERIFY2(w.SaveAs(root.filePath(name)), qPrintable(w.Error()));
            QCOMPARE(Read(root.filePath(name)), QByteArray("image"));
            QCOMPARE(Entries(root.path()), QStringList{name});
        }
    }

    // A symbolic link stays a link: the file it names is replaced, with its mode kept.
    void saveAsThroughALinkKeepsTheLinkAndTheMode() {
        WorkingFiles w;
        Fill(w, scratch_, "image", "prev");
        QTemporaryDir root;
        QVERIFY(QDir().mkdir(root.filePath("real")));
        Write(root.filePath("real/photo.jpg"), "old");
        chmod(QFile::encodeName(root.filePath("real/photo.jpg")).constData(), 0640);
        QVERIFY(QFile::link("real/photo.jpg", root.filePath("link.jpg")));
        QVERIFY(QFile::link("real/new.jpg", root.filePath("dangling.jpg")));
        QVERIFY2(w.SaveAs(root.filePath("link.jpg")), qPrintable(w.Error()));
        QVERIFY2(w.SaveAs(root.filePath("dangling.jpg")), qPrintable(w.Error()));
        QVERIFY(QFileInfo(root.filePath("link.jpg")).isSymLink());
        QVERIFY(QFileInfo(root.filePath("dangling.jpg")).isSymLink());
        QCOMPARE(Read(root.filePath("real/photo.jpg")), QByteArray("image"));
        QCOMPARE(Read(root.filePath("real/new.jpg")), QByteArray("image"));
        struct stat st;
        QCOMPARE(stat(QFile::encodeName(root.filePath("real/photo.jpg")).constData(), &st), 0);
        QCOMPARE(int(st.st_mode & 0777), 0640);
        QCOMPARE(Entries(root.filePath("real")), (QStringList{"new.jpg", "photo.jpg"}));
    }

    // In a sticky folder anyone may write to, another user's link is not followed: Save As
    // refuses with the reason, and what the link names is untouched; the user's own is followed.
    void saveAsFollowsNoOtherUsersLinkInAStickyFolder() {
        if (geteuid() != 0) QSKIP("only root can make a link of another user");
        WorkingFiles w;
        Fill(w, scratch_, "image", "prev");
        QTemporaryDir root;
        QVERIFY(QDir().mkdir(root.filePath("shared")));
        const QByteArray shared = QFile::encodeName(root.filePath("shared"));
        QCOMPARE(chmod(shared.constData(), 01777), 0);
        QCOMPARE(chown(shared.constData(), 12347, 12347), 0);
        Write(root.filePath("notes.txt"), "notes");
        for (const char* name : {"theirs.jpg", "mine.jpg"}) {
            QVERIFY(QFile::link(root.filePath("notes.txt"), root.filePath("shared/") + name));
            const uid_t owner = QByteArray(name) == "theirs.jpg" ? 12345 : geteuid();
            QCOMPARE(lchown(QFile::encodeName(root.filePath("shared/") + name).constData(), owner, owner), 0);
        }
        QVERIFY(!w.SaveAs(root.filePath("shared/theirs.jpg")));
        QVERIFY2(w.Error().contains("not following the symbolic link '" + root.filePath("shared/theirs.jpg") + "'") &&
                     w.Error().contains("sticky folder"),
                 qPrintable(w.Error()));
        QCOMPARE(Read(root.filePath("notes.txt")), QByteArray("notes"));
        QVERIFY2(w.SaveAs(root.filePath("shared/mine.jpg")), qPrintable(w.Error()));
        QCOMPARE(Read(root.filePath("notes.txt")), QByteArray("image"));
        QCOMPARE(Entries(root.filePath("shared")), (QStringList{"mine.jpg", "theirs.jpg"}));
    }

    void undoSwapsAndIsItsOwnRedo() {
        WorkingFiles w;
        const QString chosen = scratch_.filePath("undo.jpg");
        Write(chosen, Photo(1));
        QVERIFY(w.Open(chosen));
        QVERIFY(RunStep(w, Line(w), StandIn(Photo(2), true)).Succeeded());
        QVERIFY(w.Undo());
        QCOMPARE(Read(w.CurPath()), Photo(1));
        QCOMPARE(Read(w.PrevPath()), Photo(2));
        QVERIFY(!QFile::exists(w.TempPath()));
        QVERIFY(w.Undo());
        QCOMPARE(Read(w.CurPath()), Photo(2));
        QCOMPARE(Read(w.PrevPath()), Photo(1));
    }

    // A scratch file left by a step that could not be finished is never removed by Undo while
    // it holds an image; Undo finds the image there.
    void undoFindsAKeptImage() {
        WorkingFiles w;
        const QString chosen = scratch_.filePath("kept.jpg");
        Write(chosen, Photo(1));
        QVERIFY(w.Open(chosen));
        QVERIFY(RunStep(w, Line(w), StandIn(Photo(2), true)).Succeeded());
        // As a failed run's restore that could not move the previous image back leaves them.
        QVERIFY(QFile::rename(w.PrevPath(), w.TempPath()));
        QVERIFY(QFile::copy(w.CurPath(), w.PrevPath()));
        QVERIFY(w.Undo());
        QCOMPARE(Read(w.CurPath()), Photo(1));
        QCOMPARE(Read(w.PrevPath()), Photo(2));
        QVERIFY(!QFile::exists(w.TempPath()));
    }

    void runPrepareRestoreFinish() {
        WorkingFiles w;
        const QString chosen = scratch_.filePath("prep.jpg");
        Write(chosen, Photo(1));
        QVERIFY(w.Open(chosen));
        QVERIFY(RunStep(w, Line(w), StandIn(Photo(2), true)).Succeeded());
        QVERIFY(w.PrepareRun());
        QCOMPARE(Read(w.PrevPath()), Photo(2));
        QCOMPARE(Read(w.CurPath()), Photo(2));
        QCOMPARE(Read(w.TempPath()), Photo(1));
        Write(w.CurPath(), "half-written");                                    // what a failed vekcli may leave
        const QString unfinished = w.Directory() + "/.vek-cur.jpg.vekAb12Cd";  // a killed vekcli's
        Write(unfinished, "partial");
        QCOMPARE(w.RestoreRun(), QStringLiteral("The images are as they were before the run."));
        QCOMPARE(Entries(w.Directory()), (QStringList{"vek-cur.jpg", "vek-owner", "vek-prev.jpg"}));
        QCOMPARE(Read(w.CurPath()), Photo(2));
        QCOMPARE(Read(w.PrevPath()), Photo(1));
    }

    void prepareFailsWithoutOpen() {
        QTemporaryDir base;
        WorkingFiles w(nullptr, base.path());
        QVERIFY(!w.PrepareRun());
        QVERIFY(Entries(base.path()).isEmpty());
    }

    void cleanupDeletesFilesAndFolder() {
        QString dir;
        {
            WorkingFiles w;
            Fill(w, scratch_, "cur", "prev");
            dir = w.Directory();
            Write(dir + "/.vek-cur.jpg.vekXy34Zw", "partial");  // left by a vekcli killed at the end
            Write(w.TempPath(), "kept");
            w.Cleanup();
            QVERIFY(!QFileInfo::exists(dir));
            QVERIFY(!w.HasFolder());
            // No folder is made after the clean-up.
            QVERIFY(!w.Open(scratch_.filePath("chosen.jpg")));
            QVERIFY(!w.HasFolder());
        }
        // A file of someone else's in there is not deleted with it, and the folder stays vek's.
        WorkingFiles w;
        Fill(w, scratch_, "cur", "prev");
        dir = w.Directory();
        Write(dir + "/other", "keep");
        w.Cleanup();
        QCOMPARE(Entries(dir), (QStringList{"other", "vek-owner"}));
        QFile::remove(dir + "/other");
        w.Cleanup();
        QVERIFY(!QFileInfo::exists(dir));
    }

    // At start vek removes the folders of its dead processes, their own files only.
    void staleFoldersRemoved() {
        QTemporaryDir base;
        QString why;
        const auto make = [&](const QByteArray& record) {
            const QString dir = CreatePrivateDirectory(base.path(), why);
            if (!record.isEmpty()) Write(dir + "/vek-owner", record);
            Write(dir + "/vek-cur.jpg", "photo");
            Write(dir + "/.vek-cur.jpg.vekAAAAAA", "partial");
            return dir;
        };
        QProcess ended;
        ended.start("true");
        QVERIFY(ended.waitForStarted());
        const QByteArray deadPid = QByteArray::number(ended.processId());
        QVERIFY(ended.waitForFinished());
        const QByteArray live = OwnerRecord();
        QByteArray dead = live;
        dead.replace(QByteArray("pid=") + QByteArray::number(qint64(getpid())), "pid=" + deadPid);
        QByteArray earlierBoot = live;
        earlierBoot.replace("boot=", "boot=x");
        QByteArray reused = live;  // this pid, but the process recorded started at another time
        reused.replace("start=", "start=1");

        // A vek that was killed and not yet reaped by its parent: a zombie, not running.
        const pid_t zombie = fork();
        if (zombie == 0) _exit(0);
        QVERIFY(zombie > 0);
        QTRY_VERIFY(Read(QStringLiteral("/proc/%1/stat").arg(zombie)).contains(") Z "));
        QByteArray unreaped = live;
        unreaped.replace(QByteArray("pid=") + QByteArray::number(qint64(getpid())),
                         "pid=" + QByteArray::number(zombie));
        unreaped.replace("start=" + Field(live, "start") + "\n", "start=" + StartField(zombie) + "\n");
        // Another machine's folders on a shared temporary folder: never judged from here, even
        // when their pid is dead here or their boot id is not this machine's.
        const auto elsewhere = [&](QByteArray record, const QByteArray& key) {
            record.replace(key + "=" + Field(live, key), key + "=other");
            return record;
        };
        const QString otherHost = make(elsewhere(dead, "host")), otherMachine = make(elsewhere(earlierBoot, "machine"));
        QByteArray unnamed = dead;  // a record that does not say which machine
        unnamed.truncate(unnamed.indexOf("host="));
        const QString unknownMachine = make(unnamed);

        const QString running = make(live), gone = make(dead), rebooted = make(earlierBoot), recycled = make(reused);
        const QString unreapedDir = make(unreaped);
        const QString withForeign = make(dead);
        Write(withForeign + "/notes.txt", "someone's");
        const QString unrecorded = make(QByteArray());
        QFile::remove(unrecorded + "/vek-owner");
        const QString notVek = base.filePath("other-dir");
        QVERIFY(QDir().mkdir(notVek));
        Write(notVek + "/vek-cur.jpg", "photo");
        const QString otherForm = base.filePath("vek-toolongname");
        QVERIFY(QDir().mkdir(otherForm));
        Write(otherForm + "/vek-owner", dead);

        const int removed = RemoveStalePrivateDirectories(base.path(), WorkingFiles::IsOwnName);
        waitpid(zombie, nullptr, 0);
        QCOMPARE(removed, 4);
        QVERIFY(!QFileInfo::exists(gone) && !QFileInfo::exists(rebooted) && !QFileInfo::exists(recycled));
        QVERIFY(!QFileInfo::exists(unreapedDir));
        for (const QString& kept : {otherHost, otherMachine, unknownMachine})
            QCOMPARE(Entries(kept), (QStringList{".vek-cur.jpg.vekAAAAAA", "vek-cur.jpg", "vek-owner"}));
        QCOMPARE(Entries(running), (QStringList{".vek-cur.jpg.vekAAAAAA", "vek-cur.jpg", "vek-owner"}));
        QCOMPARE(Entries(withForeign), (QStringList{"notes.txt", "vek-owner"}));
        QCOMPARE(Entries(unrecorded), (QStringList{".vek-cur.jpg.vekAAAAAA", "vek-cur.jpg"}));
        QCOMPARE(Entries(notVek), QStringList{"vek-cur.jpg"});
        QCOMPARE(Entries(otherForm), QStringList{"vek-owner"});
    }

    // Every single step of a run and of Undo fails in turn: no image is lost, the message says
    // where each is (and claims "as they were" only when so), and an Undo after it loses nothing.
    void singleFailureLosesNothing_data() {
        QTest::addColumn<Operation>("operation");
        QTest::addColumn<Fault>("fault");
        QTest::newRow("good run, refused step") << Operation::GoodRun << Fault::Refuse;
        QTest::newRow("good run, full disk") << Operation::GoodRun << Fault::FullDisk;
        QTest::newRow("failed run, refused step") << Operation::FailedRun << Fault::Refuse;
        QTest::newRow("failed run, full disk") << Operation::FailedRun << Fault::FullDisk;
        QTest::newRow("undo, refused step") << Operation::Undo << Fault::Refuse;
    }
    void singleFailureLosesNothing() {
        QFETCH(Operation, operation);
        QFETCH(Fault, fault);
        const QByteArray previous = Photo(1), current = Photo(2), result = Photo(3);
        const QString chosen = scratch_.filePath("photo.jpg");
        Write(chosen, previous);
        int tried = 0;
        for (int failAt = 0;; ++failAt) {
            auto layer = std::make_shared<FaultyLayer>();
            WorkingFiles w(layer);
            QVERIFY(w.Open(chosen));
            QVERIFY(RunStep(w, Line(w), StandIn(current, true)).Succeeded());
            layer->steps = 0;
            layer->failAt = failAt;
            layer->fault = fault;

            bool succeeded;
            QString message;
            if (operation == Operation::Undo) {
                succeeded = w.Undo();
                message = w.Error();
            } else {
                const RunResult run = RunStep(w, Line(w), StandIn(result, operation == Operation::GoodRun));
                succeeded = run.Succeeded();
                message = run.failure + "\n" + run.state;
            }
            if (!layer->hit) break;  // every step has failed once
            ++tried;
            layer->failAt = -1;
            const QString at = QStringLiteral("step %1").arg(failAt);

            // Every image that existed before is still in one of the files; after a good run
            // the result and the image before it are what the user has.
            const QList<QByteArray> held = Contents(w.Directory()).values();
            const bool resultTaken = succeeded && operation == Operation::GoodRun;
            QVERIFY2(held.contains(resultTaken ? result : previous) && held.contains(current),
                     qPrintable(at + ": " + message));
            if (succeeded) {
                // nothing to say: checked by the Undo below
            } else if (message.contains("as they were before") || message.contains("Nothing was changed.")) {
                QCOMPARE(Read(w.CurPath()), current);
                QCOMPARE(Read(w.PrevPath()), previous);
            } else {
                // Each image is named with a file that holds it.
                for (const QByteArray& image : {current, previous}) {
                    bool named = false;
                    for (const QString& path : {w.CurPath(), w.PrevPath(), w.TempPath()})
                        named = named || (message.contains(w.Shown(path)) && Read(path) == image);
                    QVERIFY2(named, qPrintable(at + ": " + message));
                }
            }

            // A later Undo loses nothing and swaps the two images the user has.
            QVERIFY2(!succeeded || operation != Operation::FailedRun, qPrintable(at));
            QByteArray cur = current, prev = previous;
            if (succeeded && operation == Operation::GoodRun) cur = result, prev = current;
            if (succeeded && operation == Operation::Undo) cur = previous, prev = current;
            QVERIFY2(w.Undo(), qPrintable(at + ": " + w.Error()));
            QCOMPARE(Read(w.CurPath()), prev);
            QCOMPARE(Read(w.PrevPath()), cur);
            QVERIFY(!QFile::exists(w.TempPath()));
        }
        QVERIFY(tried >= 2);
    }
};

QTEST_MAIN(TestWorkingFiles)
#include "test_working_files.moc"
