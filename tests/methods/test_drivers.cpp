// The streaming drivers: a band reads only source rows it has reached, whatever the threads.
#include <gtest/gtest.h>

#include <cstring>
#include <mutex>
#include <random>
#include <sys/mman.h>
#include <unistd.h>

#include "methods/drivers.h"
#include "methods/image_streams.h"
#include "tests/support/fixtures.h"

namespace {

// A source whose rows cannot be read until they are reached: the raster lies on pages of its
// own and the rows not yet reached are protected, so a driver that reads a row before it has
// reached it crashes. Rows must be whole pages: the width is a multiple of 4096.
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

    Image& Raster() override { return image_; }
    bool Reach(std::int32_t rows) override {
        std::lock_guard<std::mutex> lock(mutex_);
        if (rows <= reached_) return true;
        const std::size_t from = static_cast<std::size_t>(reached_) * image_.RowBytes();
        const std::size_t to = static_cast<std::size_t>(rows) * image_.RowBytes();
        mprotect(image_.pixels.get() + from, to - from, PROT_READ | PROT_WRITE);
        std::memcpy(image_.pixels.get() + from, pixels_.data() + from, to - from);
        reached_ = rows;
        return true;
    }

private:
    const ::Raster& pixels_;
    Image image_;
    std::size_t bytes_ = 0;
    std::mutex mutex_;
    std::int32_t reached_ = 0;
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
                r[(static_cast<std::size_t>(y) * width + x) * 3 + ch] = static_cast<std::uint8_t>(100 + 20 * ch + x * 3 % 40 + d(gen));
    return r;
}

struct Outcome {
    Raster pixels;
    std::string out;
};

Outcome RunDriver(MethodDriver driver, const Slots& slots, RowSource& source, int threads) {
    Progress progress;
    ImageSink sink;
    Outcome o;
    o.out = CaptureOut([&] {
        EXPECT_EQ(driver(slots, MethodStreams{source, sink, progress, threads}), MethodOutcome::kDone);
    });
    o.pixels = ToRaster(sink.result);
    return o;
}

}  // namespace

TEST(Drivers, BandsReadOnlySourceRowsTheyHaveReached) {
    // 89 rows (a prime), so the bands on one thread (22 rows) leave rows unreached below each.
    const int w = 4096, h = 89;
    ASSERT_EQ(ImageBytes(w, 1) % static_cast<std::size_t>(sysconf(_SC_PAGESIZE)), 0u);
    const Raster pixels = Textured(w, h);
    struct Case {
        const char* name;
        MethodDriver driver;
        Slots slots;
    };
    const Case cases[] = {
        {"HCleanup", StreamHCleanup, MakeSlots({})},
        {"VCleanup", StreamVCleanup, MakeSlots({})},
        {"SmartBlur", StreamSmartBlur, MakeSlots({})},
        {"SmartBlur 3 passes", StreamSmartBlur, MakeSlots({16, 50, 30, 3})},
        // A search that reaches 2 + 1 + 3 x 6 + 2 rows below: less than the image.
        {"ResDouble", StreamResDouble, MakeSlots({10, 40, 2, 6, 2, 0})},
        {"none", StreamUnchanged, MakeSlots({})},
    };
    for (const auto& c : cases) {
        Image whole = ToImage(pixels, w, h);
        ImageSource wholeSource(whole);
        const Outcome expected = RunDriver(c.driver, c.slots, wholeSource, 1);
        for (int threads : {1, 3}) {
            GuardedSource guarded(pixels, w, h);
            const Outcome got = RunDriver(c.driver, c.slots, guarded, threads);
            EXPECT_EQ(got.out, expected.out) << c.name << ", threads " << threads;
            EXPECT_TRUE(got.pixels == expected.pixels) << c.name << ", threads " << threads;
        }
    }
}
