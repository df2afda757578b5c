// The kernels of HCleanup, VCleanup, SmartBlur and ResDouble with their defaults, on one
// thread: time per pixel (per source pixel for ResDouble), each fast kernel in every build the
// processor can run (baseline, avx2, avx512), beside its plain reference kernel as the
// yardstick.
// Images: the built-in 3000 x 2000 scene, and real photographs given by --photo=PATH[:PATH...]
// or VEK_BENCH_PHOTO=PATH[:PATH...] (default: Debian's Path wallpaper, when it is installed).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "methods/artifact_removal.h"
#include "methods/reference/kernels_reference.h"
#include "jpeg/jpeg_io.h"
#include "methods/res_double.h"
#include "methods/simd_dispatch.h"
#include "sample/scene.h"
#include "methods/smart_blur.h"

namespace {

constexpr const char* kDefaultPhoto = "/usr/share/wallpapers/Path/contents/images/2560x1600.jpg";

Image SceneImage() {
    constexpr int kWidth = 3000, kHeight = 2000;
    const std::vector<std::uint8_t> pixels = MakeScene(kWidth, kHeight);
    Image image = AllocateImage(kWidth, kHeight);
    std::memcpy(image.pixels.get(), pixels.data(), pixels.size());
    return image;
}

std::vector<std::uint8_t*> RowsOf(Image& image) {
    std::vector<std::uint8_t*> rows;
    for (std::int32_t r = 0; r < image.height; ++r) rows.push_back(image.Row(r));
    return rows;
}

void ReportPerPixel(benchmark::State& state, const Image& src) {
    const auto pixels = static_cast<std::int64_t>(src.width) * src.height * state.iterations();
    state.SetItemsProcessed(pixels);
    state.counters["time/pixel"] =
        benchmark::Counter(static_cast<double>(pixels), benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

using CleanupKernel = void (*)(const CleanupSettings&, const Image&, std::int32_t, std::int32_t, RowPointers);
using BlurKernel = void (*)(const SmartBlurSettings&, const Image&, std::int32_t, std::int32_t, RowPointers);
using DoubleKernel = ResDoubleTally (*)(const ResDoubleSettings&, const Image&, std::int32_t, std::int32_t,
                                        RowPointers);

// Kernel calls over the whole height with the default settings, `band` rows a call (0: one
// call for all rows), repeated.
template <typename Settings, typename Kernel>
void TimeKernel(benchmark::State& state, const Image* src, Settings settings, Kernel kernel, int scale,
                std::int32_t band) {
    Image dst = AllocateImage(scale * src->width, scale * src->height);
    const std::vector<std::uint8_t*> rows = RowsOf(dst);
    const std::int32_t step = band > 0 ? band : src->height;
    for (auto _ : state) {
        for (std::int32_t first = 0; first < src->height; first += step)
            benchmark::DoNotOptimize(kernel(settings, *src, first, std::min(src->height, first + step),
                                            rows.data() + static_cast<std::ptrdiff_t>(scale) * first));
        benchmark::ClobberMemory();
    }
    ReportPerPixel(state, *src);
}

// void kernels wrapped so TimeKernel can keep their (absent) result.
template <typename Settings, void (*K)(const Settings&, const RowsView&, std::int32_t, std::int32_t, RowPointers)>
int Returning(const Settings& s, const RowsView& src, std::int32_t first, std::int32_t last, RowPointers dst) {
    K(s, src, first, last, dst);
    return 0;
}

void RegisterFor(const std::string& name, const Image* image) {
    const CleanupSettings cleanup = SettingsFrom<CleanupSettings>(kCleanupParams, OmittedSlots());
    const SmartBlurSettings blur = SettingsFrom<SmartBlurSettings>(kSmartBlurParams, OmittedSlots());
    const ResDoubleSettings doubling = SettingsFrom<ResDoubleSettings>(kResDoubleParams, OmittedSlots());
    struct Entry {
        const char* method;
        const char* kind;
        std::function<void(benchmark::State&, std::int32_t)> run;
    };
    const Entry entries[] = {
        {"HCleanup", "fast",
         [=](auto& st, std::int32_t b) {
             TimeKernel(st, image, cleanup, Returning<CleanupSettings, HCleanupRows>, 1, b);
         }},
        {"HCleanup", "reference",
         [=](auto& st, std::int32_t b) {
             TimeKernel(st, image, cleanup, Returning<CleanupSettings, HCleanupRowsReference>, 1, b);
         }},
        {"VCleanup", "fast",
         [=](auto& st, std::int32_t b) {
             TimeKernel(st, image, cleanup, Returning<CleanupSettings, VCleanupRows>, 1, b);
         }},
        {"VCleanup", "reference",
         [=](auto& st, std::int32_t b) {
             TimeKernel(st, image, cleanup, Returning<CleanupSettings, VCleanupRowsReference>, 1, b);
         }},
        {"SmartBlur", "fast",
         [=](auto& st, std::int32_t b) {
             TimeKernel(st, image, blur, Returning<SmartBlurSettings, SmartBlurRows>, 1, b);
         }},
        {"SmartBlur", "reference",
         [=](auto& st, std::int32_t b) {
             TimeKernel(st, image, blur, Returning<SmartBlurSettings, SmartBlurRowsReference>, 1, b);
         }},
        {"ResDouble", "fast", [=](auto& st, std::int32_t b) { TimeKernel(st, image, doubling, ResDoubleRows, 2, b); }},
        {"ResDouble", "reference",
         [=](auto& st, std::int32_t b) { TimeKernel(st, image, doubling, ResDoubleRowsReference, 2, b); }},
    };
    // The fast kernels in each build, also in calls of 16 rows and of one row, as a driver of
    // row bands or of single rows makes them: what a call costs beyond its rows shows there.
    for (const Entry& e : entries) {
        const auto run = e.run;
        if (std::string(e.kind) != "fast") {
            benchmark::RegisterBenchmark((std::string(e.method) + "/" + e.kind + "/" + name).c_str(),
                                         [run](benchmark::State& st) { run(st, 0); })
                ->Unit(benchmark::kMillisecond);
            continue;
        }
        for (const SimdBuild build : kSimdBuilds) {
            if (!CanRunBuild(build)) continue;
            const std::string base = std::string(e.method) + "/" + SimdBuildName(build);
            for (const std::int32_t band : {0, 16, 1}) {
                const std::string full =
                    band > 0 ? base + "-" + std::to_string(band) + "rows/" + name : base + "/" + name;
                benchmark::RegisterBenchmark(full.c_str(), [run, band, build](benchmark::State& st) {
                    const SimdBuild before = ActiveBuild();
                    UseBuild(build);
                    run(st, band);
                    UseBuild(before);
                })->Unit(benchmark::kMillisecond);
            }
        }
    }
}

std::vector<std::string> Split(const std::string& list) {
    std::vector<std::string> parts;
    std::size_t start = 0;
    while (start <= list.size()) {
        const std::size_t end = list.find(':', start);
        const std::string part = list.substr(start, end == std::string::npos ? std::string::npos : end - start);
        if (!part.empty()) parts.push_back(part);
        if (end == std::string::npos) break;
        start = end + 1;
    }
    return parts;
}

// The photographs asked for, or the default one when it is there.
std::vector<std::string> PhotoPaths(int& argc, char** argv) {
    std::string list;
    if (const char* env = std::getenv("VEK_BENCH_PHOTO")) list = env;
    int kept = 1;
    for (int i = 1; i < argc; ++i) {
        if (std::strncmp(argv[i], "--photo=", 8) == 0)
            list = argv[i] + 8;
        else
            argv[kept++] = argv[i];
    }
    argc = kept;
    if (list.empty() && std::filesystem::exists(kDefaultPhoto)) list = kDefaultPhoto;
    return Split(list);
}

// A short name for a photo: its wallpaper folder (…/Path/contents/images/x.jpg) or its file name.
std::string PhotoName(const std::filesystem::path& path) {
    const std::filesystem::path images = path.parent_path();
    if (images.filename() == "images" && images.parent_path().filename() == "contents")
        return images.parent_path().parent_path().filename().string();
    return path.stem().string();
}

}  // namespace

int main(int argc, char** argv) {
    const std::vector<std::string> photos = PhotoPaths(argc, argv);
    static std::vector<Image> images;  // kept for the whole run; the benchmarks point into it
    images.reserve(photos.size() + 1);
    images.push_back(SceneImage());
    RegisterFor("scene", &images.back());
    if (photos.empty())
        std::fprintf(stderr,
                     "vekbench: no photograph found (%s); set VEK_BENCH_PHOTO or --photo=PATH "
                     "to time the kernels on one\n",
                     kDefaultPhoto);
    for (const std::string& path : photos) {
        Image photo = LoadJpeg(path.c_str());
        if (!photo) {
            std::fprintf(stderr, "vekbench: cannot read %s as a colour JPEG; skipped\n", path.c_str());
            continue;
        }
        images.push_back(std::move(photo));
        RegisterFor(PhotoName(path), &images.back());
    }
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
