// The four methods with their defaults on a 6-megapixel photograph-like scene, per pixel.
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <vector>

#include "methods.h"
#include "scene.h"

namespace {

constexpr int kWidth = 3000;
constexpr int kHeight = 2000;

const std::vector<std::uint8_t>& Scene() {
    static const std::vector<std::uint8_t> scene = MakeScene(kWidth, kHeight);
    return scene;
}

// Sends the methods' dots to /dev/null while it lives, keeping the benchmark table readable.
class QuietStdout {
public:
    QuietStdout() {
        std::fflush(stdout);
        saved_ = dup(STDOUT_FILENO);
        const int null = open("/dev/null", O_WRONLY);
        dup2(null, STDOUT_FILENO);
        close(null);
    }
    ~QuietStdout() {
        std::fflush(stdout);
        dup2(saved_, STDOUT_FILENO);
        close(saved_);
    }
    QuietStdout(const QuietStdout&) = delete;
    QuietStdout& operator=(const QuietStdout&) = delete;

private:
    int saved_;
};

void ReportPerPixel(benchmark::State& state) {
    const auto pixels = static_cast<std::int64_t>(kWidth) * kHeight * state.iterations();
    state.SetItemsProcessed(pixels);
    state.counters["time/pixel"] =
        benchmark::Counter(static_cast<double>(pixels), benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

// Methods that change the image in place: each iteration starts from a fresh copy.
template <bool (*Method)(std::uint8_t*, std::int32_t, std::int32_t, const Slots&)>
void BM_InPlace(benchmark::State& state) {
    const std::vector<std::uint8_t>& scene = Scene();
    std::vector<std::uint8_t> image(scene.size());
    const Slots slots = OmittedSlots();
    for (auto _ : state) {
        state.PauseTiming();
        std::memcpy(image.data(), scene.data(), scene.size());
        state.ResumeTiming();
        QuietStdout quiet;
        benchmark::DoNotOptimize(Method(image.data(), kWidth, kHeight, slots));
        benchmark::ClobberMemory();
    }
    ReportPerPixel(state);
}

void BM_ResDouble(benchmark::State& state) {
    const std::vector<std::uint8_t>& scene = Scene();
    const Slots slots = OmittedSlots();
    for (auto _ : state) {
        state.PauseTiming();
        ImageBuffer source = AllocateImage(scene.size());
        std::memcpy(source.get(), scene.data(), scene.size());
        std::int32_t width = kWidth, height = kHeight;
        state.ResumeTiming();
        ImageBuffer result;
        {
            QuietStdout quiet;
            result = RunResDouble(std::move(source), width, height, slots);
        }
        benchmark::DoNotOptimize(result.get());
        state.PauseTiming();
        result.reset();
        state.ResumeTiming();
    }
    ReportPerPixel(state);  // per source pixel
}

}  // namespace

BENCHMARK_TEMPLATE(BM_InPlace, RunHCleanup)->Name("HCleanup")->Unit(benchmark::kMillisecond);
BENCHMARK_TEMPLATE(BM_InPlace, RunVCleanup)->Name("VCleanup")->Unit(benchmark::kMillisecond);
BENCHMARK_TEMPLATE(BM_InPlace, RunSmartBlur)->Name("SmartBlur")->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ResDouble)->Name("ResDouble")->Unit(benchmark::kMillisecond);
