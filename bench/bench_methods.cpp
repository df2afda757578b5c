// The kernels of the four methods with their defaults, on one thread, over a 6-megapixel
// photograph-like scene: time per pixel (per source pixel for ResDouble).
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstring>
#include <vector>

#include "artifact_removal.h"
#include "res_double.h"
#include "scene.h"
#include "smart_blur.h"

namespace {

constexpr int kWidth = 3000;
constexpr int kHeight = 2000;

const Image& Scene() {
    static const Image scene = [] {
        const std::vector<std::uint8_t> pixels = MakeScene(kWidth, kHeight);
        Image image = AllocateImage(kWidth, kHeight);
        std::memcpy(image.pixels.get(), pixels.data(), pixels.size());
        return image;
    }();
    return scene;
}

std::vector<std::uint8_t*> RowsOf(Image& image) {
    std::vector<std::uint8_t*> rows;
    for (std::int32_t r = 0; r < image.height; ++r) rows.push_back(image.Row(r));
    return rows;
}

void ReportPerPixel(benchmark::State& state) {
    const auto pixels = static_cast<std::int64_t>(kWidth) * kHeight * state.iterations();
    state.SetItemsProcessed(pixels);
    state.counters["time/pixel"] =
        benchmark::Counter(static_cast<double>(pixels), benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

template <void (*Kernel)(const CleanupSettings&, const Image&, std::int32_t, std::int32_t, RowPointers)>
void BM_Cleanup(benchmark::State& state) {
    const Image& src = Scene();
    Image dst = AllocateImage(kWidth, kHeight);
    const std::vector<std::uint8_t*> rows = RowsOf(dst);
    const CleanupSettings settings = CleanupSettingsFrom(OmittedSlots());
    for (auto _ : state) {
        Kernel(settings, src, 0, kHeight, rows.data());
        benchmark::ClobberMemory();
    }
    ReportPerPixel(state);
}

void BM_SmartBlur(benchmark::State& state) {
    const Image& src = Scene();
    Image dst = AllocateImage(kWidth, kHeight);
    const std::vector<std::uint8_t*> rows = RowsOf(dst);
    const SmartBlurSettings settings = SmartBlurSettingsFrom(OmittedSlots());
    for (auto _ : state) {
        SmartBlurRows(settings, src, 0, kHeight, rows.data());
        benchmark::ClobberMemory();
    }
    ReportPerPixel(state);  // one pass
}

void BM_ResDouble(benchmark::State& state) {
    const Image& src = Scene();
    Image dst = AllocateImage(2 * kWidth, 2 * kHeight);
    const std::vector<std::uint8_t*> rows = RowsOf(dst);
    const ResDoubleSettings settings = ResDoubleSettingsFrom(OmittedSlots());
    for (auto _ : state) {
        benchmark::DoNotOptimize(ResDoubleRows(settings, src, 0, kHeight, rows.data()));
        benchmark::ClobberMemory();
    }
    ReportPerPixel(state);  // per source pixel
}

}  // namespace

BENCHMARK_TEMPLATE(BM_Cleanup, HCleanupRows)->Name("HCleanup")->Unit(benchmark::kMillisecond);
BENCHMARK_TEMPLATE(BM_Cleanup, VCleanupRows)->Name("VCleanup")->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SmartBlur)->Name("SmartBlur")->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ResDouble)->Name("ResDouble")->Unit(benchmark::kMillisecond);
