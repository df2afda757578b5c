// The streaming drivers: a band reads only source rows it has reached, whatever the threads.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <stdexcept>
#include <mutex>
#include <random>
#include <sys/mman.h>
#include <unistd.h>

#include "methods/drivers.h"
#include "methods/method_table.h"
#include "methods/image_streams.h"
#include "methods/row_feed.h"
#include "base/thread_start.h"
#include "tests/support/fixtures.h"

namespace {

// A source whose rows can be read only from when they are reached until they are released:
// the raster lies on pages of its own, and the rows not yet reached or already released are
// protected, so a driver that reads such a row crashes. Through a ring it also checks that no
// row is asked for before the ring has room for it (the real ring would wait for ever), that
// windows stay as deep as declared, and that the whole raster is not used. Rows must be whole
// pages: the width is a multiple of 4096.
class GuardedSource : public RowSource {
public:
    GuardedSource(const ::Raster& pixels, std::int32_t width, std::int32_t height) : pixels_(pixels) {
        bytes_ = ImageBytes(width, height);
        void* base = mmap(nullptr, bytes_, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (base == MAP_FAILED) throw std::runtime_error("mmap failed");
        image_.pixels.reset(static_cast<std::uint8_t*>(base));
        image_.width = width;
        image_.height = height;
    }
    ~GuardedSource() override { munmap(image_.pixels.release(), bytes_); }

    std::int32_t Width() const override { return image_.width; }
    std::int32_t Height() const override { return image_.height; }
    bool Keep(std::int32_t ringRows, std::int32_t windowRows) override {
        ringRows_ = ringRows;
        windowRows_ = windowRows;
        return true;
    }
    bool Reach(std::int32_t rows) override {
        std::lock_guard<std::mutex> lock(mutex_);
        rows = std::min(rows, image_.height);
        if (ringRows_ > 0 && rows > released_ + ringRows_) {
            ADD_FAILURE() << "row " << rows - 1 << " asked for while row " << released_ << " is held, in a ring of "
                          << ringRows_;
            return false;
        }
        if (rows <= reached_) return true;
        const std::size_t from = static_cast<std::size_t>(reached_) * image_.RowBytes();
        const std::size_t to = static_cast<std::size_t>(rows) * image_.RowBytes();
        mprotect(image_.pixels.get() + from, to - from, PROT_READ | PROT_WRITE);
        std::memcpy(image_.pixels.get() + from, pixels_.data() + from, to - from);
        reached_ = rows;
        return true;
    }
    RowsView Window(std::int32_t first, std::int32_t last) override {
        std::lock_guard<std::mutex> lock(mutex_);
        EXPECT_GT(ringRows_, 0) << "a window of a source kept whole";
        EXPECT_GE(first, released_) << "a window from a released row";
        EXPECT_LE(last, reached_) << "a window below the rows reached";
        EXPECT_LE(last - first, windowRows_) << "a window deeper than declared";
        return RowsView{image_.Row(first), image_.width, last - first};
    }
    void Release(std::int32_t rows) override {
        std::lock_guard<std::mutex> lock(mutex_);
        EXPECT_GT(ringRows_, 0) << "rows released of a source kept whole";
        rows = std::min(rows, reached_);
        if (rows <= released_) return;
        const std::size_t from = static_cast<std::size_t>(released_) * image_.RowBytes();
        const std::size_t to = static_cast<std::size_t>(rows) * image_.RowBytes();
        mprotect(image_.pixels.get() + from, to - from, PROT_NONE);
        released_ = rows;
    }
    Image& Raster() override {
        EXPECT_EQ(ringRows_, 0) << "the whole raster of a source read through a ring";
        return image_;
    }

    std::int32_t RingRows() const { return ringRows_; }

private:
    const ::Raster& pixels_;
    Image image_;
    std::size_t bytes_ = 0;
    std::mutex mutex_;
    std::int32_t ringRows_ = -1;  // not told yet
    std::int32_t windowRows_ = 0;
    std::int32_t reached_ = 0;
    std::int32_t released_ = 0;
};

// Columns of slowly changing colour with a little noise: the runs of HCleanup and the searches
// of ResDouble go far up and down.
Raster Textured(int width, int height) {
    std::mt19937 gen(11);
    std::uniform_int_distribution<int> d(-5, 5);
    Raster r(static_cast<std::size_t>(width) * height * 3);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            for (int ch = 0; ch < 3; ++ch)
                r[(static_cast<std::size_t>(y) * width + x) * 3 + ch] =
                    static_cast<std::uint8_t>(100 + 20 * ch + x * 3 % 40 + d(gen));
    return r;
}

// Rows of a raster in memory, given in order as a decoder gives them; it fails at failAt.
class RasterReader : public RowReader {
public:
    RasterReader(const ::Raster& pixels, std::int32_t width, std::int32_t height, std::int32_t failAt = -1)
        : pixels_(pixels), width_(width), height_(height), failAt_(failAt) {}
    std::int32_t Width() const override { return width_; }
    std::int32_t Height() const override { return height_; }
    bool Read(RowPointers rows, std::int32_t count) override {
        const std::size_t rowBytes = ImageBytes(width_, 1);
        for (std::int32_t i = 0; i < count; ++i, ++next_) {
            if (next_ == failAt_) return false;
            std::memcpy(rows[i], pixels_.data() + static_cast<std::size_t>(next_) * rowBytes, rowBytes);
        }
        return true;
    }

private:
    const ::Raster& pixels_;
    std::int32_t width_, height_, failAt_;
    std::int32_t next_ = 0;
};

struct Outcome {
    Raster pixels;
    std::string out;
};

Outcome RunDriver(const MethodEntry* method, const Slots& slots, RowSource& source, int threads) {
    Progress progress;
    ImageSink sink;
    Outcome o;
    o.out = CaptureOut([&] {
        EXPECT_EQ(RunMethod(method, slots, MethodStreams{source, sink, progress, threads}), MethodOutcome::kDone);
    });
    o.pixels = ToRaster(sink.result);
    return o;
}

}  // namespace

TEST(Drivers, BandsReadOnlySourceRowsTheyHaveReachedAndNotReleased) {
    // 293 rows (a prime), so the bands leave rows unreached below each, and the rings of the
    // methods that work in place are shallower than the image.
    const int w = 4096, h = 293;
    ASSERT_EQ(ImageBytes(w, 1) % static_cast<std::size_t>(sysconf(_SC_PAGESIZE)), 0u);
    const Raster pixels = Textured(w, h);
    struct Case {
        const char* name;
        const MethodEntry* method;  // null: none
        Slots slots;
        bool ringed;  // read through a ring of rows, not kept whole
    };
    const Case cases[] = {
        {"HCleanup", MethodNamed("HCleanup"), MakeSlots({}), true},
        {"VCleanup", MethodNamed("VCleanup"), MakeSlots({}), true},
        {"SmartBlur", MethodNamed("SmartBlur"), MakeSlots({}), true},
        {"SmartBlur no pass", MethodNamed("SmartBlur"), MakeSlots({16, 50, 30, 0}), true},
        {"SmartBlur 3 passes", MethodNamed("SmartBlur"), MakeSlots({16, 50, 30, 3}), false},
        // A search that reaches 2 + 1 + 3 x 6 + 2 rows below: less than the image.
        {"ResDouble", MethodNamed("ResDouble"), MakeSlots({10, 40, 2, 6, 2, 0}), false},
        {"none", nullptr, MakeSlots({}), true},
    };
    for (const auto& c : cases) {
        Image whole = ToImage(pixels, w, h);
        ImageSource wholeSource(whole);
        const Outcome expected = RunDriver(c.method, c.slots, wholeSource, 1);
        for (int threads : {1, 3}) {
            GuardedSource guarded(pixels, w, h);
            const Outcome got = RunDriver(c.method, c.slots, guarded, threads);
            EXPECT_EQ(got.out, expected.out) << c.name << ", threads " << threads;
            EXPECT_TRUE(got.pixels == expected.pixels) << c.name << ", threads " << threads;
            if (c.ringed) {
                EXPECT_GT(guarded.RingRows(), 0) << c.name << ", threads " << threads;
                EXPECT_LT(guarded.RingRows(), h) << c.name << ", threads " << threads;
            } else {
                EXPECT_EQ(guarded.RingRows(), 0) << c.name << ", threads " << threads;
            }
        }
    }
}

TEST(RowFeed, TheRingAndTheRasterGiveWhatTheWholeImageGivesForEveryThreadCount) {
    // Tall enough that the ring goes round many times; widths of one pixel and of an odd number.
    struct Size {
        int w, h;
    };
    const Size sizes[] = {{1, 700}, {37, 1111}};
    struct Case {
        const char* name;
        const MethodEntry* method;  // null: none
        Slots slots;
    };
    const Case cases[] = {
        {"HCleanup", MethodNamed("HCleanup"), MakeSlots({})},
        {"HCleanup, threshold 0", MethodNamed("HCleanup"), MakeSlots({0})},
        {"VCleanup", MethodNamed("VCleanup"), MakeSlots({})},
        {"SmartBlur", MethodNamed("SmartBlur"), MakeSlots({})},
        {"SmartBlur 2 passes", MethodNamed("SmartBlur"), MakeSlots({16, 50, 30, 2})},
        {"ResDouble", MethodNamed("ResDouble"), MakeSlots({10, 40, 2, 6, 2, 0})},
        {"none", nullptr, MakeSlots({})},
    };
    for (const Size& z : sizes) {
        const Raster pixels = Textured(z.w, z.h);
        for (const auto& c : cases) {
            Image whole = ToImage(pixels, z.w, z.h);
            ImageSource wholeSource(whole);
            const Outcome expected = RunDriver(c.method, c.slots, wholeSource, 1);
            for (int threads : {1, 2, 3, 7}) {
                RasterReader reader(pixels, z.w, z.h);
                RowFeed feed(reader);
                const Outcome got = RunDriver(c.method, c.slots, feed, threads);
                const std::string what = std::string(c.name) + ", " + std::to_string(z.w) + " x " +
                                         std::to_string(z.h) + ", threads " + std::to_string(threads);
                EXPECT_EQ(got.out, expected.out) << what;
                EXPECT_TRUE(got.pixels == expected.pixels) << what;
            }
        }
    }
}

TEST(RowFeed, ThreadsTheSystemRefusesLeaveTheWorkToFewerAndTheResultAsItWas) {
    // 7 threads asked for; the system gives none (the bands decode their own rows on the
    // caller's thread), one (the decoder's), two or four.
    const int w = 37, h = 611;
    const Raster pixels = Textured(w, h);
    struct Case {
        const char* name;
        const MethodEntry* method;  // null: none
        Slots slots;
    };
    const Case cases[] = {
        {"HCleanup", MethodNamed("HCleanup"), MakeSlots({})},
        {"SmartBlur 2 passes", MethodNamed("SmartBlur"), MakeSlots({16, 50, 30, 2})},
        {"ResDouble", MethodNamed("ResDouble"), MakeSlots({10, 40, 2, 6, 2, 0})},
        {"none", nullptr, MakeSlots({})},
    };
    for (const auto& c : cases) {
        Image whole = ToImage(pixels, w, h);
        ImageSource wholeSource(whole);
        const Outcome expected = RunDriver(c.method, c.slots, wholeSource, 1);
        for (int allowed : {0, 1, 2, 4}) {
            RefuseThreadStartsAfter(allowed);
            RasterReader reader(pixels, w, h);
            Outcome got;
            {
                RowFeed feed(reader);
                got = RunDriver(c.method, c.slots, feed, 7);
            }
            RefuseThreadStartsAfter(-1);
            const std::string what = std::string(c.name) + ", " + std::to_string(allowed) + " threads given";
            EXPECT_EQ(got.out, expected.out) << what;
            EXPECT_TRUE(got.pixels == expected.pixels) << what;
        }
    }
}

TEST(RowFeed, AReaderThatFailsHalfWayStopsTheRunWithoutTheRestOfItsText) {
    const int w = 16, h = 900;
    const Raster pixels = Textured(w, h);
    for (const MethodEntry* method : {MethodNamed("HCleanup"), MethodNamed("SmartBlur"), MethodNamed("ResDouble"),
                                      static_cast<const MethodEntry*>(nullptr)}) {
        for (int threads : {1, 3}) {
            RasterReader reader(pixels, w, h, 450);
            RowFeed feed(reader);
            Progress progress;
            ImageSink sink;
            MethodOutcome outcome = MethodOutcome::kDone;
            const std::string out = CaptureOut([&] {
                outcome = RunMethod(method, MakeSlots({}), {feed, sink, progress, threads});
            });
            EXPECT_EQ(outcome, MethodOutcome::kSourceFailed) << threads;
            EXPECT_EQ(out.find("Concluded"), std::string::npos) << out;
        }
    }
}
