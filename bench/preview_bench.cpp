// How long the live preview takes from a slider's move to the part on hand, for a large
// photograph, each method with its defaults: the part a 1600 x 1000 view shows at 100 % at the
// top-left corner (as a photo opens) and at the bottom-right one (ResDouble's dearest), and the
// whole picture as Fit Window shows it; through the preview's runner, as the processing dialog
// asks. Wall time on every core.
// Usage: vekbench-preview [PHOTO.jpg] [benchmark flags]; without a photo, a 6000 x 4000 picture
// is made up (bench/side-by-side shows how to make one from Debian's wallpapers).
#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QEventLoop>
#include <cstring>

#include "bench/made_up_photo.h"
#include "jpeg/jpeg_io.h"
#include "gui/preview/preview_runner.h"
#include "methods/method_table.h"

namespace {

std::shared_ptr<const Image> g_photo;
// At 100 % the view shows one photo pixel per screen pixel.
constexpr int kViewWidth = 1600;
constexpr int kViewHeight = 1000;

enum class View { kTopLeft, kBottomRight, kFit };

void Preview(benchmark::State& state, const MethodEntry& method, View view) {
    PreviewRunner runner;
    runner.setSource(g_photo);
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

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const bool given = argc > 1 && argv[1][0] != '-';
    if (given) {
        Image photo = LoadJpeg(argv[1]);
        if (!photo) return 1;
        g_photo = std::make_shared<const Image>(std::move(photo));
        for (int i = 1; i < argc - 1; ++i) argv[i] = argv[i + 1];
        --argc;
    } else {
        g_photo = std::make_shared<const Image>(MadeUpPhoto());
    }
    for (const MethodEntry& method : kMethods)
        for (const auto& [view, label] :
             {std::pair{View::kTopLeft, "/100%/top-left"}, std::pair{View::kBottomRight, "/100%/bottom-right"},
              std::pair{View::kFit, "/fit"}})
            benchmark::RegisterBenchmark((std::string(method.word) + label).c_str(),
                                         [&method, view = view](benchmark::State& s) { Preview(s, method, view); })
                ->UseRealTime()
                ->Unit(benchmark::kMillisecond);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
