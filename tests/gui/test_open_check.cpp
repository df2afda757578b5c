// Open's look at a file before anything is replaced: what vekcli would refuse is refused with
// one message saying what the file is; a damaged JPEG opens with the library's first warning;
// a sound one opens with its pixels as vekcli decodes them.
#include "gui/files/open_check.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFuture>
#include <QTemporaryDir>
#include <QThread>
#include <QtConcurrent/QtConcurrentRun>
#include <QtTest>
#include <fcntl.h>
#include <unistd.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>
#include <cstdio>
#include <cstring>
#include <vector>

#include <jpeglib.h>

#include "jpeg/jpeg_io.h"

namespace {

// A width x height JPEG of 1 (greyscale), 3 (RGB) or 4 (CMYK) components, written by libjpeg.
QByteArray JpegBytes(int width, int height, int components, bool progressive = false) {
    std::vector<unsigned char> pixels(std::size_t(width) * height * components);
    // The i / 97 term shifts the pattern by one every 97 bytes, so rows don't simply repeat: byte
    // 97 is (679 + 1) % 251 = 178. The picture is the same on every run.
    for (std::size_t i = 0; i < pixels.size(); ++i) pixels[i] = static_cast<unsigned char>((i * 7 + i / 97) % 251);
    // Starting from null and 0 makes jpeg_mem_dest allocate the buffer and grow it as needed. It
    // comes from malloc and belongs to this function.
    unsigned char* buffer = nullptr;
    unsigned long size = 0;
    jpeg_compress_struct cinfo;
    jpeg_error_mgr errors;
    // The error manager has to be in place before jpeg_create_compress, which already reports its
    // own errors through it.
    cinfo.err = jpeg_std_error(&errors);
    jpeg_create_compress(&cinfo);
    jpeg_mem_dest(&cinfo, &buffer, &size);
    cinfo.image_width = JDIMENSION(width);
    cinfo.image_height = JDIMENSION(height);
    cinfo.input_components = components;
    // Set before jpeg_set_defaults, which derives the file's colour space and component count from
    // it. Quality and progression follow the defaults, which would otherwise overwrite them.
    cinfo.in_color_space = components == 1 ? JCS_GRAYSCALE : components == 4 ? JCS_CMYK : JCS_RGB;
    jpeg_set_defaults(&cinfo);
    jpeg_set_quality(&cinfo, 90, TRUE);
    if (progressive) jpeg_simple_progression(&cinfo);
    jpeg_start_compress(&cinfo, TRUE);
    while (cinfo.next_scanline < cinfo.image_height) {
        JSAMPROW row = &pixels[std::size_t(cinfo.next_scanline) * width * components];
        jpeg_write_scanlines(&cinfo, &row, 1);
    }
    jpeg_finish_compress(&cinfo);
    jpeg_destroy_compress(&cinfo);
    // QByteArray copies the bytes, so the buffer can go afterwards; jpeg_destroy_compress does not
    // release it.
    QByteArray bytes(reinterpret_cast<const char*>(buffer), qsizetype(size));
    std::free(buffer);
    return bytes;
}

// The frame header's height and width set to claim a picture of that size.
QByteArray ClaimSize(QByteArray jpeg, int width, int height) {
    // FF C0 marks a baseline frame header, so the input must not be progressive, whose marker is
    // FF C2. After the marker come two length bytes and one precision byte, which puts the height
    // at +5 and the width at +7, high byte first: 4000 becomes 0F A0. The compressed data stays
    // that of the small picture.
    const qsizetype sof = jpeg.indexOf(QByteArray("\xFF\xC0", 2));
    jpeg[sof + 5] = char(height >> 8);
    jpeg[sof + 6] = char(height & 0xFF);
    jpeg[sof + 7] = char(width >> 8);
    jpeg[sof + 8] = char(width & 0xFF);
    return jpeg;
}

QByteArray PngBytes() {
    QImage image(20, 10, QImage::Format_RGB32);
    image.fill(qRgb(10, 200, 30));
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

// The file is closed when f goes out of scope, so its bytes are written out before a caller opens
// the returned path. The path is good as long as dir lives.
QString Put(const QTemporaryDir& dir, const QString& name, const QByteArray& bytes) {
    const QString path = dir.filePath(name);
    QFile f(path);
    if (f.open(QIODevice::WriteOnly)) f.write(bytes);
    return path;
}

}  // namespace

class TestOpenCheck : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void refusedWithWhatItIs_data();
    void refusedWithWhatItIs();
    void damagedOpensWithTheFirstWarning();
    void unreadableSaysWhy_data();
    void unreadableSaysWhy();
    void soundOpensWithVekclisPixels_data();
    void soundOpensWithVekclisPixels();
    void memoryTooSmallIsRefused();
    void notARegularFileIsRefusedAtOnce_data();
    void notARegularFileIsRefusedAtOnce();
    void declaredSizeOutOfProportionIsSaid();
};

void TestOpenCheck::refusedWithWhatItIs_data() {
    QTest::addColumn<QString>("name");
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QString>("what");
    QTest::newRow("PNG") << "logo.png" << PngBytes() << "\u201Clogo.png\u201D is a PNG picture, not a JPEG file.";
    QTest::newRow("text named .jpg") << "notes.jpg" << QByteArray("just some words\n")
                                     << "\u201Cnotes.jpg\u201D is not a JPEG file.";
    QTest::newRow("empty") << "empty.jpg" << QByteArray() << "\u201Cempty.jpg\u201D is not a JPEG file.";
    QTest::newRow("greyscale") << "grey.jpg" << JpegBytes(32, 24, 1) << "\u201Cgrey.jpg\u201D is a greyscale JPEG.";
    QTest::newRow("CMYK") << "print.jpg" << JpegBytes(32, 24, 4) << "\u201Cprint.jpg\u201D is a CMYK JPEG.";
    // 65500 is the largest side libjpeg accepts, so the header itself passes and the size has to
    // be what refuses it: at 4 bytes a pixel it would take about 17 GB.
    QTest::newRow("65500 x 65500 header") << "huge.jpg" << ClaimSize(JpegBytes(16, 16, 3), 65500, 65500)
                                          << "\u201Chuge.jpg\u201D is a JPEG of 65500 \u00D7 65500 pixels, more than "
                                             "this computer's memory can hold to work on it.";
    // The first 40 bytes end inside the first quantization table, before the frame header, so not
    // even the size is known. The expected text stops at the bracket because the library's reason
    // follows.
    QTest::newRow("cut in its header") << "cut.jpg" << JpegBytes(32, 24, 3).left(40)
                                       << "\u201Ccut.jpg\u201D is a JPEG that cannot be decoded (";
}

void TestOpenCheck::refusedWithWhatItIs() {
    QFETCH(QString, name);
    QFETCH(QByteArray, bytes);
    QFETCH(QString, what);
    QTemporaryDir dir;
    const OpenCheck check = CheckOpen(Put(dir, name, bytes));
    QCOMPARE(int(check.verdict), int(OpenCheck::Verdict::kRefused));
    // Start and end are checked separately, leaving room for wording in between, such as the
    // library's reason for a file cut in its header.
    QVERIFY2(check.message.startsWith(what), qPrintable(check.message));
    QVERIFY2(check.message.endsWith("\nvek works on colour JPEG photos."), qPrintable(check.message));
    QVERIFY(!check.picture);
}

void TestOpenCheck::damagedOpensWithTheFirstWarning() {
    QTemporaryDir dir;
    const QByteArray whole = JpegBytes(64, 64, 3);
    const QString path = Put(dir, "cut.jpg", whole.left(whole.size() * 3 / 5));
    const OpenCheck check = CheckOpen(path);
    QCOMPARE(int(check.verdict), int(OpenCheck::Verdict::kDamaged));
    QCOMPARE(check.message, QString("\u201Ccut.jpg\u201D is damaged: Premature end of JPEG file.\n"
                                    "What could not be decoded shows grey."));
    QCOMPARE(check.size, QSize(64, 64));
    QVERIFY(check.picture);
    QCOMPARE(check.picture.width, 64);
}

void TestOpenCheck::unreadableSaysWhy_data() {
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("says");
    QTest::newRow("missing") << "missing"
                             << "\u201Cgone.jpg\u201D cannot be read: no such file or directory.";
    QTest::newRow("under a file") << "under a file"
                                  << "\u201Cgone.jpg\u201D cannot be read: not a directory.";
    QTest::newRow("no permission") << "no permission"
                                   << "\u201Cgone.jpg\u201D cannot be read: permission denied.";
    QTest::newRow("read fails") << "read fails"
                                << "\u201Cmem\u201D cannot be read: input/output error.";
}

// A file the system does not let vek read is refused with the system's reason.
void TestOpenCheck::unreadableSaysWhy() {
    QFETCH(QString, kind);
    QFETCH(QString, says);
    QTemporaryDir dir;
    QString path = dir.filePath("gone.jpg");
    if (kind == "under a file") path = Put(dir, "photo.jpg", JpegBytes(8, 8, 3)) + "/gone.jpg";
    if (kind == "no permission") {
        if (geteuid() == 0) QSKIP("root reads a file of any mode");
        Put(dir, "gone.jpg", JpegBytes(8, 8, 3));
        QVERIFY(QFile::setPermissions(path, QFileDevice::WriteOwner));
    }
    // A regular file whose reads fail: a process's memory file read at address 0.
    if (kind == "read fails") path = "/proc/self/mem";
    const OpenCheck check = CheckOpen(path);
    QCOMPARE(int(check.verdict), int(OpenCheck::Verdict::kRefused));
    QCOMPARE(check.message, says);
    QVERIFY(!check.picture);
}

void TestOpenCheck::soundOpensWithVekclisPixels_data() {
    QTest::addColumn<bool>("progressive");
    QTest::newRow("baseline") << false;
    QTest::newRow("progressive") << true;
}

void TestOpenCheck::soundOpensWithVekclisPixels() {
    QFETCH(bool, progressive);
    QTemporaryDir dir;
    // Neither 45 nor 31 is a multiple of 8, so the blocks at the right and bottom edges are partly
    // outside the picture and their cropping is compared too.
    const QString path = Put(dir, "kite.jpg", JpegBytes(45, 31, 3, progressive));
    const OpenCheck check = CheckOpen(path);
    QCOMPARE(int(check.verdict), int(OpenCheck::Verdict::kOpens));
    QVERIFY(check.message.isEmpty());
    QCOMPARE(check.size, QSize(45, 31));
    const Image vekcli = LoadJpeg(QFile::encodeName(path).constData());
    QVERIFY(vekcli);
    QCOMPARE(check.picture.width, vekcli.width);
    QCOMPARE(check.picture.height, vekcli.height);
    // The dimensions are compared first because this reads the same number of bytes from both
    // buffers.
    QVERIFY(std::memcmp(check.picture.pixels.get(), vekcli.pixels.get(), vekcli.Bytes()) == 0);
}

void TestOpenCheck::memoryTooSmallIsRefused() {
    QTemporaryDir dir;
    const QString path = Put(dir, "kite.jpg", JpegBytes(45, 31, 3));
    QSize asked;
    // The callback stands in for the memory check: answering false plays a computer with too
    // little. The recorded size shows that it was asked, and with the picture's real dimensions.
    const OpenCheck check = CheckOpen(path, [&](std::int32_t w, std::int32_t h, std::uint64_t) {
        asked = QSize(w, h);
        return false;
    });
    QCOMPARE(asked, QSize(45, 31));
    QCOMPARE(int(check.verdict), int(OpenCheck::Verdict::kRefused));
    QVERIFY2(check.message.contains("45 \u00D7 31 pixels, more than this computer's memory"),
             qPrintable(check.message));
    // The front end's own limit on a picture: 4 bytes a pixel within 4096 MB.
    QVERIFY(FitsPictureLimit(32768, 32768));
    // 32768 x 32768 x 4 is exactly 4096 MB, so the limit itself still fits; one more row is 131072
    // bytes too many.
    QVERIFY(!FitsPictureLimit(32768, 32769));
}

void TestOpenCheck::notARegularFileIsRefusedAtOnce_data() {
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("what");
    QTest::newRow("FIFO") << "fifo"
                          << "a FIFO (named pipe)";
    QTest::newRow("folder") << "folder"
                            << "a folder";
    QTest::newRow("device") << "device"
                            << "a device";
    QTest::newRow("socket") << "socket"
                            << "a socket";
}

void TestOpenCheck::notARegularFileIsRefusedAtOnce() {
    QFETCH(QString, kind);
    QFETCH(QString, what);
    QTemporaryDir dir;
    QString path = dir.filePath("photo.jpg");
    const QByteArray name = QFile::encodeName(path);
    int socketFd = -1;
    if (kind == "fifo") {
        // No writer ever opens this FIFO, so an ordinary blocking open for reading would wait on
        // it forever.
        QCOMPARE(mkfifo(name.constData(), 0600), 0);
    } else if (kind == "folder") {
        QVERIFY(QDir().mkdir(path));
    } else if (kind == "device") {
        // Only path changes here; the expected message then names the file "null".
        path = "/dev/null";
    } else {
        socketFd = socket(AF_UNIX, SOCK_STREAM, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        // Strictly less, so that the zeroed address keeps a terminating null after the copied
        // path.
        QVERIFY(std::size_t(name.size()) < sizeof address.sun_path);
        std::memcpy(address.sun_path, name.constData(), std::size_t(name.size()));
        // Binding is what creates the socket's entry in the directory. The descriptor stays open
        // until the check is over.
        QCOMPARE(bind(socketFd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    }
    // On a thread of its own, so that a check waiting for a writer fails here instead of hanging.
    QFuture<std::pair<int, QString>> checked = QtConcurrent::run([path] {
        const OpenCheck c = CheckOpen(path);
        return std::make_pair(int(c.verdict), c.message);
    });
    QDeadlineTimer deadline(5000);
    while (!checked.isFinished() && !deadline.hasExpired()) QThread::msleep(5);
    // Noted before the rescue below, which could let a waiting check finish and look prompt.
    const bool atOnce = checked.isFinished();
    if (!atOnce) {
        // Opening the write end releases a reader blocked on the FIFO, so that result() below can
        // return. With O_NONBLOCK this open fails at once if nobody is reading, instead of waiting
        // itself.
        const int writer = ::open(name.constData(), O_WRONLY | O_NONBLOCK);
        if (writer >= 0) ::close(writer);
    }
    const auto [verdict, message] = checked.result();
    // Closed before the checks, since a failing QVERIFY2 or QCOMPARE returns from the function
    // right there.
    if (socketFd >= 0) ::close(socketFd);
    QVERIFY2(atOnce, "the check waited");
    QCOMPARE(verdict, int(OpenCheck::Verdict::kRefused));
    QCOMPARE(message, QStringLiteral("\u201C%1\u201D is %2, not a photo file.\nvek works on colour JPEG photos.")
                          .arg(QFileInfo(path).fileName(), what));
}

void TestOpenCheck::declaredSizeOutOfProportionIsSaid() {
    QTemporaryDir dir;
    // A few hundred bytes that claim 4000 x 4000 pixels open, grey where the file says nothing.
    const QByteArray claims = ClaimSize(JpegBytes(16, 16, 3), 4000, 4000);
    const OpenCheck check = CheckOpen(Put(dir, "claims.jpg", claims));
    QCOMPARE(int(check.verdict), int(OpenCheck::Verdict::kDamaged));
    QCOMPARE(check.size, QSize(4000, 4000));
    QVERIFY(check.picture);
    const QString said = QStringLiteral(
                             "\u201Cclaims.jpg\u201D declares 4000 \u00D7 4000 pixels in only %1 bytes: "
                             "most of the picture is not in the file.\n")
                             .arg(claims.size());
    // The note on proportion has to come first, with the decoder's own warning after it. The byte
    // count is taken from the file made here, as it depends on the encoder.
    QVERIFY2(check.message.startsWith(said), qPrintable(check.message));
    QVERIFY2(check.message.contains("is damaged: "), qPrintable(check.message));
    // The same picture at its true size says nothing.
    const OpenCheck small = CheckOpen(Put(dir, "small.jpg", JpegBytes(16, 16, 3)));
    QCOMPARE(int(small.verdict), int(OpenCheck::Verdict::kOpens));
    QVERIFY(small.message.isEmpty());
}

// No window is shown and QImage works without a GUI application, so the test needs no display.
QTEST_GUILESS_MAIN(TestOpenCheck)
#include "test_open_check.moc"
