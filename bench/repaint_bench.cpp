// How long a repaint of the main window's view takes for a large photograph at zoom 0.5, beside
// two yardsticks drawing the same picture into the same rectangle: dropping pixels (no
// smoothing) and Qt's bilinear smoothing. Usage: vekbench-repaint [PHOTO.jpg] [benchmark flags];
// without a photo, a 6000 x 4000 picture is made up. Wall time: Qt scales on threads of its own,
// so pin the run to one core (taskset) for a figure of one core.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QImage>
#include <QPainter>
#include <QRandomGenerator>
#include <cstdio>
#include <cstring>

#include "gui/view/image_view.h"
#include "gui/files/picture_file.h"
#include "gui/vek.h"
#include "tests/gui/vek_probe.h"

namespace {

QImage g_photo;
constexpr QSize kWindow(1600, 1000);

// Gradients and noise, in case no photograph is given.
QImage MadeUpPhoto() {
    QImage image(6000, 4000, QImage::Format_RGB32);
    QRandomGenerator random(7);
    for (int y = 0; y < image.height(); ++y) {
        auto* row = reinterpret_cast<QRgb*>(image.scanLine(y));
        for (int x = 0; x < image.width(); ++x) {
            const int noise = int(random.bounded(32));
            row[x] = qRgb((x / 24 + noise) & 255, (y / 16 + noise) & 255, ((x + y) / 40) & 255);
        }
    }
    return image;
}

// The view's rectangle for the photo at zoom 0.5 with both bars at 0, in pixels.
QRectF Placement(const Vek& vek) {
    return PicturePlacement(g_photo.size(), 0.5, 0, 32767, 0, 32767, vek.frameGeometry().size(),
                            vek.devicePixelRatioF());
}

struct Shown {
    Vek vek;
    Shown() {
        VekProbe::SetPictures(vek, g_photo, vek.previous());
        vek.resize(kWindow);
        vek.show();
        QApplication::processEvents();
        VekProbe::SetZoom(vek, 0.5);
        vek.refresh();  // the reduced copy is made here, once
    }
};

// A repaint as the bars, the keys and the redraws after a run ask for it.
void Repaint(benchmark::State& state) {
    Shown shown;
    for (auto _ : state) shown.vek.refresh();
    state.counters["megapixels"] = g_photo.width() * double(g_photo.height()) / 1e6;
}

// The first repaint at a new zoom, which makes the smoothly reduced copy.
void RepaintAtNewZoom(benchmark::State& state) {
    Shown shown;
    bool other = false;
    for (auto _ : state) {
        other = !other;
        VekProbe::SetZoom(shown.vek, other ? 0.499 : 0.5);
        shown.vek.refresh();
    }
}

// Yardsticks: the same picture into the same rectangle of a surface of the view's size.
void Yardstick(benchmark::State& state, bool smooth) {
    Shown shown;
    const QRectF target = Placement(shown.vek);
    QImage surface(shown.vek.view()->size(), QImage::Format_ARGB32_Premultiplied);
    for (auto _ : state) {
        QPainter painter(&surface);
        painter.setRenderHint(QPainter::SmoothPixmapTransform, smooth);
        painter.drawImage(target, g_photo);
    }
}
void DroppingPixels(benchmark::State& state) { Yardstick(state, false); }
void QtBilinear(benchmark::State& state) { Yardstick(state, true); }

}  // namespace

BENCHMARK(Repaint)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(RepaintAtNewZoom)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(DroppingPixels)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(QtBilinear)->Unit(benchmark::kMillisecond)->UseRealTime();

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    // A first argument that is no benchmark flag names the photograph.
    if (argc > 1 && std::strncmp(argv[1], "--", 2) != 0) {
        g_photo = DecodePicture(QString::fromLocal8Bit(argv[1]));
        if (g_photo.isNull()) {
            std::fprintf(stderr, "vekbench-repaint: cannot read %s\n", argv[1]);
            return 1;
        }
        argv[1] = argv[0];
        ++argv;
        --argc;
    } else {
        g_photo = MadeUpPhoto();
    }
    std::printf("picture %d x %d, window %d x %d\n", g_photo.width(), g_photo.height(), kWindow.width(),
                kWindow.height());
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
