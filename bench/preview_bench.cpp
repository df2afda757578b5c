// How long the live preview takes from a slider's move to the part on hand, for a large
// photograph, each method with its defaults: the part a 1600 x 1000 view shows at 100 % at the
// top-left corner (as a photo opens) and at the bottom-right one (ResDouble's dearest), and the
// whole picture as Fit Window shows it; through the preview's runner, as the processing dialog
// asks. Wall time on every core. Then how long Deblock's part (with the file's coefficients)
// goes on once it is cancelled: 20 ms into its rounds, from the cancel to its return.
// Usage: vekbench-preview [PHOTO.jpg] [benchmark flags]; without a photo, a 6000 x 4000 picture
// is made up (bench/side-by-side shows how to make one from Debian's wallpapers).
#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QEventLoop>
#include <QTemporaryDir>
#include <atomic>
#include <chrono>
#include <cstring>
#include <thread>

#include "base/thread_start.h"
#include "bench/made_up_photo.h"
#include "gui/preview/preview_region.h"
#include "gui/preview/preview_runner.h"
#include "jpeg/jpeg_coefficients.h"
#include "jpeg/jpeg_io.h"
#include "methods/bin_placement.h"
#include "methods/earlier_save.h"
#include "methods/method_table.h"

namespace {

std::shared_ptr<const Image> g_photo;
QString g_path;  // the file it was decoded from, whose coefficients Deblock reads
std::shared_ptr<const CoefficientImage> g_coefficients;
// At 100 % the view shows one photo pixel per screen pixel.
constexpr int kViewWidth = 1600;
constexpr int kViewHeight = 1000;

enum class View { kTopLeft, kBottomRight, kFit };

void Preview(benchmark::State& state, const MethodEntry& method, View view) {
    PreviewRunner runner;
    runner.setSource(g_photo, g_path);
    const QSize result(g_photo->width * method.scale, g_photo->height * method.scale);
    QRect region(0, 0, kViewWidth, kViewHeight);
    if (view == View::kBottomRight) region.moveBottomRight(QPoint(result.width() - 1, result.height() - 1));
    if (view == View::kFit) region = QRect(QPoint(0, 0), result);
    QEventLoop loop;
    QObject::connect(&runner, &PreviewRunner::ready, &loop, &QEventLoop::quit);
    for (auto _ : state) {
        runner.request(method.letter, OmittedSlots(), region);
        loop.exec();
    }
    state.counters["megapixels"] = region.width() * double(region.height()) / 1e6;
}

// The part at the top-left corner, cancelled 20 ms after it was asked for: the time it still
// takes to give up.
void CancelledDeblock(benchmark::State& state) {
    using Clock = std::chrono::steady_clock;
    const QRect region(0, 0, kViewWidth, kViewHeight);
    for (auto _ : state) {
        std::atomic<bool> cancel{false};
        std::thread worker;
        if (!StartThread(worker, [&] {
                (void)PreviewRegion(*g_photo, 'd', OmittedSlots(), region, &cancel, nullptr, g_coefficients.get());
            })) {
            state.SkipWithError("no thread");
            return;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        const Clock::time_point cancelled = Clock::now();
        cancel.store(true);
        worker.join();
        state.SetIterationTime(std::chrono::duration<double>(Clock::now() - cancelled).count());
    }
}

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const bool given = argc > 1 && argv[1][0] != '-';
    // A made-up photo is saved, so that Deblock has a file's coefficients to read.
    QTemporaryDir dir;
    g_path = given ? QString::fromLocal8Bit(argv[1]) : dir.filePath(QStringLiteral("made-up.jpg"));
    if (given) {
        for (int i = 1; i < argc - 1; ++i) argv[i] = argv[i + 1];
        --argc;
    } else if (SaveJpeg(QFile::encodeName(g_path).constData(), MadeUpPhoto(), 90) != 1) {
        return 1;
    }
    Image photo = LoadJpeg(QFile::encodeName(g_path).constData());
    if (!photo) return 1;
    g_photo = std::make_shared<const Image>(std::move(photo));
    CoefficientImage coefficients = ReadJpegCoefficients(QFile::encodeName(g_path).constData());
    MarkEarlierSave(coefficients);
    MarkBinPlacement(coefficients);
    g_coefficients = std::make_shared<const CoefficientImage>(std::move(coefficients));
    for (const MethodEntry& method : kMethods)
        for (const auto& [view, label] :
             {std::pair{View::kTopLeft, "/100%/top-left"}, std::pair{View::kBottomRight, "/100%/bottom-right"},
              std::pair{View::kFit, "/fit"}})
            benchmark::RegisterBenchmark((std::string(method.word) + label).c_str(),
                                         [&method, view = view](benchmark::State& s) { Preview(s, method, view); })
                ->UseRealTime()
                ->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("Deblock/100%/top-left/cancelled", CancelledDeblock)
        ->UseManualTime()
        ->Unit(benchmark::kMillisecond);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
