// How long the front end takes from a photo's name chosen in Open to the photo on screen, beside
// Qt's own reader decoding the same file, in one run: each round opens the photo afresh through
// the main window's Open steps (as the file dialog's choice does) until the view has painted it,
// then reads it with QImageReader alone. Prints the medians and the goal.
//
//   vekbench-open-to-shown PHOTO.jpg [ROUNDS]
//
// Run it with QT_QPA_PLATFORM=offscreen for figures without a window system's own costs;
// bench/go-to-shown runs it on its 24-megapixel photo after the runs.
#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QImageReader>
#include <algorithm>
#include <cstdio>
#include <thread>
#include <vector>

#include "gui/view/image_view.h"
#include "gui/vek.h"

namespace {

// A photo of 24 megapixels on screen at most this long after its name is chosen, on all cores.
constexpr double kGoalSeconds = 0.3;

// The moment the view first paints the photo, and Open's end.
class Shown : public QObject {
public:
    const Vek* vek = nullptr;
    const QElapsedTimer* clock = nullptr;
    double painted = 0;
    bool ok = false;

protected:
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() == QEvent::Paint && painted == 0 && !vek->isOpening() && !vek->current().isNull())
            painted = clock->nsecsElapsed() / 1e9;
        return false;
    }
};

double Median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

// From openFile to the view painted, in seconds; negative when the photo did not open.
double OpenToShown(Vek& vek, const QString& photo) {
    QEventLoop loop;
    QElapsedTimer clock;
    Shown shown;
    shown.vek = &vek;
    shown.clock = &clock;
    vek.view()->installEventFilter(&shown);
    const QMetaObject::Connection done = QObject::connect(&vek, &Vek::openFinished, &loop, [&](bool ok) {
        shown.ok = ok;
        loop.quit();
    });
    clock.start();
    vek.openFile(photo);
    loop.exec();
    QObject::disconnect(done);
    vek.view()->removeEventFilter(&shown);
    return shown.ok && shown.painted > 0 ? shown.painted : -1;
}

double QtReaderAlone(const QString& photo) {
    QElapsedTimer clock;
    clock.start();
    QImageReader reader(photo);
    const QImage picture = reader.read();
    const double seconds = clock.nsecsElapsed() / 1e9;
    if (picture.isNull()) std::fprintf(stderr, "Qt cannot read %s\n", qPrintable(photo));
    return seconds;
}

}  // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() < 2) {
        std::fprintf(stderr, "usage: vekbench-open-to-shown PHOTO.jpg [ROUNDS]\n");
        return 2;
    }
    const QString photo = args[1];
    const int rounds = args.size() > 2 ? std::max(1, args[2].toInt()) : 7;
    QImageReader::setAllocationLimit(4096);
    const QSize size = QImageReader(photo).size();

    Vek vek;
    vek.resize(1600, 1000);
    vek.show();
    std::vector<double> shown, qt;
    for (int i = 0; i < rounds; ++i) {
        const double s = OpenToShown(vek, photo);
        if (s < 0) {
            std::fprintf(stderr, "cannot open %s\n", qPrintable(photo));
            return 1;
        }
        shown.push_back(s);
        qt.push_back(QtReaderAlone(photo));
    }
    std::printf("| Photo | cores | Qt's reader alone | Open to shown | goal |\n|---|---|---|---|---|\n");
    std::printf("| %d x %d | %u | %.3f s | %.3f s | %.3f s |\n", size.width(), size.height(),
                std::thread::hardware_concurrency(), Median(qt), Median(shown), kGoalSeconds);
    return 0;
}
