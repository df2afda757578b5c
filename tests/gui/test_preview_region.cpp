// The live preview: every pixel of a previewed part is the pixel the method's whole-picture
// run gives, for each method, a few parameter sets and parts in the middle, at the edges and
// at the corners (ResDouble's in the doubled picture); a cancelled part gives nothing, and the
// runner hands back only the newest request's part.
#include "gui/preview/preview_region.h"
#include "gui/preview/preview_runner.h"

#include <QSignalSpy>
#include <QtTest>
#include <algorithm>
#include <cstring>
#include <map>
#include <random>

#include "jpeg/jpeg_coefficients.h"
#include "jpeg/jpeg_io.h"
#include "methods/deblock_chroma.h"
#include "methods/deblock_driver.h"
#include "methods/methods.h"

namespace {

// Flat patches wider than the cleanups' runs, ramps with noise, stripes and lone pixels, so
// runs and searches end at every kind of place, and some run their full length.
Image Textured(int width, int height, unsigned seed) {
    std::mt19937 gen(seed);
    std::uniform_int_distribution<int> noise(-3, 3), coin(0, 149), any(0, 255);
    Image image = AllocateImage(width, height);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            std::uint8_t* p = image.Row(y) + 3 * x;
            const int zone = (x / 29 + y / 31) % 4;
            for (int ch = 0; ch < 3; ++ch) {
                int v = 0;
                if (zone == 0) v = 90 + 40 * ch + (noise(gen) == 3 ? 1 : 0);  // nearly flat
                if (zone == 1) v = 20 + x + y + 30 * ch + noise(gen);         // ramp with noise
                if (zone == 2) v = ((x + 2 * y) % 9 < 4 ? 40 : 200) + ch;     // stripes
                if (zone == 3) v = 128 + 10 * noise(gen);                     // coarse noise
                if (coin(gen) == 0) v = any(gen);                             // lone pixel
                p[ch] = static_cast<std::uint8_t>(std::clamp(v, 0, 255));
            }
        }
    return image;
}

Image Copy(const Image& image) {
    Image copy = AllocateImage(image.width, image.height);
    std::memcpy(copy.pixels.get(), image.pixels.get(), image.Bytes());
    return copy;
}

// The method of the letter over the whole picture, as vekcli's drivers run it.
Image Whole(const Image& source, char letter, const Slots& values) {
    Image image = Copy(source);
    const char word[] = {letter, '\0'};
    if (!RunWhole(*MethodOfWord(word), image, values)) return Image();
    return image;
}

Slots Given(std::initializer_list<int> list) {
    Slots s = OmittedSlots();
    int i = 0;
    for (int v : list) s[std::size_t(i++)] = std::uint8_t(v);
    return s;
}

// The first pixel of part where preview and whole differ, as "x,y"; empty when all agree.
QString FirstDifference(const Image& preview, const Image& whole, QRect part) {
    if (preview.width != part.width() || preview.height != part.height())
        return QStringLiteral("size %1x%2").arg(preview.width).arg(preview.height);
    for (int y = 0; y < part.height(); ++y)
        for (int x = 0; x < part.width(); ++x)
            if (std::memcmp(preview.Row(y) + 3 * x, whole.Row(part.y() + y) + 3 * (part.x() + x), 3) != 0)
                return QStringLiteral("%1,%2").arg(part.x() + x).arg(part.y() + y);
    return {};
}

// Parts of a result w x h: the middle, each edge and corner, a part hanging over the edges
// (clipped), one row, one column and the whole.
QList<QPair<QString, QRect>> Parts(int w, int h) {
    return {{"middle", QRect(w / 3, h / 3, w / 4, h / 5)},
            {"top-left", QRect(0, 0, 13, 9)},
            {"top edge", QRect(w / 2, 0, 11, 7)},
            {"left edge", QRect(0, h / 2, 8, 12)},
            {"bottom-right", QRect(w - 10, h - 8, 10, 8)},
            {"over the edges", QRect(w - 6, h - 5, 40, 40)},
            {"one row", QRect(3, h / 2 + 1, w - 7, 1)},
            {"one column", QRect(w / 2 + 1, 2, 1, h - 3)},
            {"whole", QRect(0, 0, w, h)}};
}

}  // namespace

class TestPreviewRegion : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void everyPixelIsTheWholeRunsPixel_data();
    void everyPixelIsTheWholeRunsPixel();
    void reachGrowsWithTheSmartBlurPasses();
    void deblockPartIsTheWholeRunsPixel_data();
    void deblockPartIsTheWholeRunsPixel();
    void cancelledPartGivesNothing();
    void cancelledDeblockStopsWithinOneStep();
    void partOutsideThePictureIsEmpty();
    void runnerHandsBackOnlyTheNewestPart();
    void runnerCancelAndClose();
};

void TestPreviewRegion::initTestCase() {
    // The whole-picture runs on one thread, so that they leave the processors to the preview's
    // own threads.
    qputenv("VEK_THREADS", "1");
}

void TestPreviewRegion::everyPixelIsTheWholeRunsPixel_data() {
    QTest::addColumn<char>("letter");
    QTest::addColumn<Slots>("values");
    QTest::addColumn<QRect>("part");
    QTest::addColumn<int>("threads");
    struct Set {
        const char* name;
        char letter;
        Slots values;
    };
    // Every method of the table with its defaults, by its letter in upper case.
    std::vector<Set> sets;
    std::vector<std::string> names;
    names.reserve(kMethods.size());
    for (const MethodEntry& m : kMethods) {
        if (m.source == MethodSource::kCoefficients) continue;  // from a file: deblockPartIsTheWholeRunsPixel
        names.push_back(std::string(m.word) + " defaults");
        sets.push_back({names.back().c_str(), char(std::toupper(m.letter)), OmittedSlots()});
    }
    const Set chosen[] = {
        // Every neighbour similar and equal weights: runs go their full 22 steps.
        {"HCleanup long runs", 'H', Given({200, 0, 12})},
        {"HCleanup steep", 'H', Given({40, 127, 0})},
        {"VCleanup long runs", 'V', Given({200, 0, 12})},
        {"SmartBlur 3 passes", 'S', Given({60, 90, 20, 3})},
        {"SmartBlur 8 passes", 'S', Given({200, 127, 127, 8})},
        {"SmartBlur no pass", 'S', Given({16, 50, 50, 0})},
        {"ResDouble deep, brightness", 'R', Given({30, 90, 3, 40, 2, 1})},
        {"ResDouble wide window", 'R', Given({127, 127, 127, 60, 1, 0})},
        {"ResDouble lowercase word", 'r', Given({10, 40, 0, 20})},
        // A small window and few samples, so a part's searches read little beyond it; with
        // loose limits every accepted block moves the focus.
        {"ResDouble small window", 'R', Given({12, 60, 2, 8, 2, 0})},
        {"ResDouble loose, few samples", 'R', Given({60, 200, 1, 10, 1, 1})},
    };
    sets.insert(sets.end(), std::begin(chosen), std::end(chosen));
    for (const Set& set : sets) {
        // Large enough that a middle part lies further from every edge than any reach but
        // ResDouble's; a doubling method's source smaller.
        const bool doubled = PreviewScale(set.letter) == 2;
        const int w = doubled ? 2 * 101 : 97;
        const int h = doubled ? 2 * 77 : 89;
        for (const auto& [where, part] : Parts(w, h))
            QTest::addRow("%s, %s", set.name, qPrintable(where)) << set.letter << set.values << part << 3;
    }
    // Bands on one thread and on many give the same bytes.
    QTest::addRow("HCleanup, one thread") << 'H' << Given({200, 0, 12}) << QRect(10, 30, 50, 40) << 1;
    QTest::addRow("SmartBlur, many threads") << 'S' << Given({60, 90, 20, 5}) << QRect(7, 20, 60, 50) << 12;
    // Odd edges in the doubled picture: a part that begins on a source row's second output row.
    QTest::addRow("ResDouble, odd part") << 'R' << OmittedSlots() << QRect(31, 17, 21, 15) << 4;
    // Only the part's own source columns are computed: a part on even bounds (handed back as
    // computed), columns narrower than a search's reach far from the left edge, the right half.
    QTest::addRow("ResDouble, even part") << 'R' << OmittedSlots() << QRect(40, 20, 60, 50) << 4;
    QTest::addRow("ResDouble, narrow far columns") << 'R' << Given({12, 60, 2, 8, 2, 0}) << QRect(151, 10, 3, 30) << 4;
    QTest::addRow("ResDouble, right half") << 'R' << Given({30, 90, 3, 40, 2, 1}) << QRect(120, 61, 82, 93) << 4;
}

void TestPreviewRegion::deblockPartIsTheWholeRunsPixel_data() {
    QTest::addColumn<QString>("photo");  // the set's photo and whole run, made once per set
    QTest::addColumn<Slots>("values");
    QTest::addColumn<int>("quality");
    QTest::addColumn<QSize>("size");
    QTest::addColumn<QRect>("part");
    // Larger than twice the reach of the defaults (272 pixels: a coarse file makes up to twice
    // the rounds), so that a middle part is cut on every side; not whole MCUs, so that the
    // padding blocks are read. At quality 10 and 20 the rounds beyond the count are made, on
    // textured blocks and flat ones. Sixteen rounds reach past the whole larger photo, so
    // their photo is smaller: every part of it takes the whole picture in, as it would there.
    const QSize large(590, 555), small(330, 283);
    const struct {
        const char* name;
        Slots values;
        int quality;
        QSize size;
    } sets[] = {{"defaults", OmittedSlots(), 20, large},
                {"defaults, quality 10", OmittedSlots(), 10, large},
                {"16 rounds, strong", Given({40, 16, 0}), 10, small},
                {"one round, quality 60", Given({12, 1, 20}), 60, large}};
    for (const auto& set : sets)
        for (const auto& [where, part] : Parts(set.size.width(), set.size.height()))
            QTest::addRow("%s, %s", set.name, qPrintable(where))
                << QString(set.name) << set.values << set.quality << set.size << part;
    QTest::addRow("defaults, off the MCUs")
        << QStringLiteral("defaults") << OmittedSlots() << 20 << large << QRect(171, 149, 77, 61);
}

namespace {

// A photo saved at a quality, its coefficients, and Deblock's whole run over it: what
// vekcli's driver computes for the decoded picture before it encodes it.
struct DeblockedPhoto {
    Image source;
    CoefficientImage coefficients;
    Image whole;
};

DeblockedPhoto Deblocked(const Slots& values, int quality, QSize size) {
    DeblockedPhoto d;
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("photo.jpg"));
    const Image texture = Textured(size.width(), size.height(), 5);
    QImage picture(texture.pixels.get(), texture.width, texture.height, int(texture.RowBytes()), QImage::Format_RGB888);
    if (!picture.save(path, "JPG", quality)) return d;  // 4:2:0, the coarsest chroma
    d.source = LoadJpeg(QFile::encodeName(path).constData());
    d.coefficients = ReadJpegCoefficients(QFile::encodeName(path).constData());
    std::vector<CorrectionPlane> corrections;
    if (!d.source ||
        !DeblockCorrections(d.coefficients, SettingsFrom<DeblockSettings>(kDeblockParams, values), 4, corrections) ||
        !RemakeChroma(d.coefficients, DeblockUpsampling(d.coefficients), ResultChroma::kHalved, corrections, 4))
        return d;
    d.whole = Copy(d.source);
    std::vector<std::uint8_t*> rows(std::size_t(d.whole.height));
    for (int y = 0; y < d.whole.height; ++y) rows[std::size_t(y)] = d.whole.Row(y);
    AddCorrections(d.coefficients, corrections, rows.data(), 0, d.whole.height, d.whole.width);
    return d;
}

}  // namespace

// Deblock's part from the file's coefficients: every pixel is the whole run's.
void TestPreviewRegion::deblockPartIsTheWholeRunsPixel() {
    QFETCH(QString, photo);
    QFETCH(Slots, values);
    QFETCH(int, quality);
    QFETCH(QSize, size);
    QFETCH(QRect, part);
    static std::map<QString, DeblockedPhoto> made;
    auto found = made.find(photo);
    if (found == made.end()) found = made.emplace(photo, Deblocked(values, quality, size)).first;
    const DeblockedPhoto& d = found->second;
    QVERIFY(d.source && d.whole);
    QCOMPARE(int(d.coefficients.planes.size()), 3);
    QVERIFY(d.coefficients.maxHSampling == 2 && d.coefficients.maxVSampling == 2);
    QVERIFY(std::memcmp(d.whole.pixels.get(), d.source.pixels.get(), d.whole.Bytes()) != 0);
    QThreadPool pool;
    pool.setMaxThreadCount(3);
    const QRect clipped = part & QRect(0, 0, d.whole.width, d.whole.height);
    const Image preview = PreviewRegion(d.source, 'D', values, part, nullptr, &pool, &d.coefficients);
    QVERIFY(preview);
    QCOMPARE(FirstDifference(preview, d.whole, clipped), QString());
    // Without the coefficients there is no part to give.
    QVERIFY(!PreviewRegion(d.source, 'd', values, part, nullptr, &pool));
}

void TestPreviewRegion::everyPixelIsTheWholeRunsPixel() {
    QFETCH(char, letter);
    QFETCH(Slots, values);
    QFETCH(QRect, part);
    QFETCH(int, threads);
    const bool doubled = PreviewScale(letter) == 2;
    const Image source = doubled ? Textured(101, 77, 7) : Textured(97, 89, 11);
    const Image whole = Whole(source, char(std::toupper(letter)), values);
    QThreadPool pool;
    pool.setMaxThreadCount(threads);
    const QRect clipped = part & QRect(0, 0, whole.width, whole.height);
    const Image preview = PreviewRegion(source, letter, values, part, nullptr, &pool);
    QVERIFY(preview);
    QCOMPARE(FirstDifference(preview, whole, clipped), QString());
}

void TestPreviewRegion::reachGrowsWithTheSmartBlurPasses() {
    for (int passes = 0; passes <= 8; ++passes) {
        const PreviewReach reach = MethodReach('S', Given({16, 50, 50, passes}));
        QCOMPARE(reach.rows, passes);
        QCOMPARE(reach.columns, passes);
    }
    // Passes above 8 run 8.
    QCOMPARE(MethodReach('S', Given({16, 50, 50, 200})).rows, 8);
    // Omitted: one pass.
    QCOMPARE(MethodReach('s', OmittedSlots()).rows, 1);
    QCOMPARE(MethodReach('H', OmittedSlots()).columns, 0);
    QCOMPARE(MethodReach('V', OmittedSlots()).rows, 0);
    // ResDouble: its window (radius 11), 3 for each of its 20 samples, and a block.
    QCOMPARE(MethodReach('R', OmittedSlots()).columns, 11 + 60 + 3);
}

void TestPreviewRegion::cancelledPartGivesNothing() {
    // A photo with its coefficients, so that Deblock has all it reads and gives nothing only for
    // being cancelled.
    const DeblockedPhoto d = Deblocked(OmittedSlots(), 20, QSize(40, 30));
    QVERIFY(d.source && d.coefficients.planes.size() == 3);
    const std::atomic<bool> cancelled{true};
    for (const MethodEntry& m : kMethods) {
        QVERIFY(
            PreviewRegion(d.source, m.letter, OmittedSlots(), QRect(0, 0, 20, 20), nullptr, nullptr, &d.coefficients));
        QVERIFY(!PreviewRegion(d.source, m.letter, OmittedSlots(), QRect(0, 0, 20, 20), &cancelled, nullptr,
                               &d.coefficients));
    }
    // Neither a method vekcli does not know.
    QVERIFY(!PreviewRegion(d.source, 'X', OmittedSlots(), QRect(0, 0, 20, 20)));
}

// Deblock's part, cancelled while its rounds run, makes no step after the one in which the cancel
// came (the steps counted as they are reported), and none when cancelled before it starts.
void TestPreviewRegion::cancelledDeblockStopsWithinOneStep() {
    // A part whose blocks and reach are cut from a larger picture, as the preview's are.
    const DeblockedPhoto d = Deblocked(OmittedSlots(), 20, QSize(700, 600));
    QVERIFY(d.source && d.coefficients.planes.size() == 3);
    const MethodEntry& deblock = *MethodNamed("Deblock");
    const ParamValues values = ValuesInUse(deblock.params, OmittedSlots());
    const RegionSource whole{d.source, PixelRect{0, 0, d.source.width, d.source.height}, d.source.width,
                             d.source.height, &d.coefficients};
    const PixelRect part{300, 260, 400, 340};
    Image out = AllocateImage(part.Width(), part.Height());
    std::vector<std::uint8_t*> rows(std::size_t(out.height));
    for (int y = 0; y < out.height; ++y) rows[std::size_t(y)] = out.Row(y);
    for (const int cancelAt : {1, 2, 0}) {
        std::atomic<bool> cancel{cancelAt == 0};
        int steps = 0, total = 0;
        RegionWork work;
        work.threads = 3;
        work.cancel = &cancel;
        work.step = [&](std::int32_t done, std::int32_t all) {
            steps = done;
            total = all;
            if (done == cancelAt) cancel.store(true);
        };
        QVERIFY(!deblock.region(values, whole, part, rows.data(), work));
        QCOMPARE(steps, cancelAt);
        if (cancelAt > 0) QVERIFY2(total > cancelAt + 1, "the rounds had more steps to make");
    }
    // Not cancelled, the same part is made, every step of it.
    RegionWork work;
    work.threads = 3;
    int steps = 0;
    work.step = [&](std::int32_t done, std::int32_t) { steps = done; };
    QVERIFY(deblock.region(values, whole, part, rows.data(), work));
    QVERIFY(steps > 2);
    QCOMPARE(FirstDifference(out, d.whole, QRect(part.x0, part.y0, part.Width(), part.Height())), QString());
}

void TestPreviewRegion::partOutsideThePictureIsEmpty() {
    const Image source = Textured(40, 30, 3);
    const Image outside = PreviewRegion(source, 'H', OmittedSlots(), QRect(40, 0, 10, 10));
    QVERIFY(outside);
    QCOMPARE(outside.width * outside.height, 0);
    // ResDouble's result is twice as large: (40, 0) is inside it.
    const Image doubled = PreviewRegion(source, 'R', OmittedSlots(), QRect(40, 0, 10, 10));
    QCOMPARE(doubled.width, 10);
    QCOMPARE(doubled.height, 10);
}

void TestPreviewRegion::runnerHandsBackOnlyTheNewestPart() {
    auto source = std::make_shared<const Image>(Textured(97, 89, 11));
    PreviewRunner runner;
    runner.setSource(source);
    QSignalSpy ready(&runner, &PreviewRunner::ready);
    // Three moves of a slider in a row: only the last one's part comes back.
    runner.request('S', Given({16, 50, 50, 8}), QRect(0, 0, 97, 89));
    runner.request('S', Given({30, 50, 50, 4}), QRect(0, 0, 97, 89));
    const Slots last = Given({60, 90, 20, 3});
    runner.request('S', last, QRect(20, 10, 200, 30));
    QVERIFY(runner.busy());
    QVERIFY(ready.wait(10000));
    QTest::qWait(50);
    QCOMPARE(ready.count(), 1);
    QVERIFY(!runner.busy());
    const QImage picture = ready.at(0).at(0).value<QImage>();
    const QRect region = ready.at(0).at(1).toRect();
    QCOMPARE(region, QRect(20, 10, 77, 30));
    QCOMPARE(picture.size(), region.size());
    const Image whole = Whole(*source, 'S', last);
    for (int y = 0; y < region.height(); ++y)
        QVERIFY(std::memcmp(picture.constScanLine(y), whole.Row(region.y() + y) + 3 * region.x(), 3 * region.width()) ==
                0);
}

void TestPreviewRegion::runnerCancelAndClose() {
    auto source = std::make_shared<const Image>(Textured(200, 160, 5));
    {
        PreviewRunner runner;
        QSignalSpy ready(&runner, &PreviewRunner::ready);
        // Nothing to work on yet: nothing comes.
        runner.request('H', OmittedSlots(), QRect(0, 0, 50, 50));
        QVERIFY(!runner.busy());
        runner.setSource(source);
        // Cancelled at once (the view put back): its part never comes.
        runner.request('R', Given({127, 127, 127, 127, 2, 1}), QRect(0, 0, 400, 320));
        runner.cancel();
        runner.waitForDone();
        QTest::qWait(50);
        QCOMPARE(ready.count(), 0);
        QVERIFY(!runner.busy());
        // A new picture cancels what was asked of the old one.
        runner.request('H', OmittedSlots(), QRect(0, 0, 50, 50));
        runner.setSource(std::make_shared<const Image>(Textured(60, 50, 9)));
        runner.waitForDone();
        QTest::qWait(50);
        QCOMPARE(ready.count(), 0);
        // Closing with a part in flight waits for it and delivers nothing afterwards.
        runner.request('R', Given({127, 127, 127, 127, 2, 1}), QRect(0, 0, 120, 100));
    }
    QTest::qWait(20);
}

QTEST_GUILESS_MAIN(TestPreviewRegion)
#include "test_preview_region.moc"
