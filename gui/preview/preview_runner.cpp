#include "gui/preview/preview_runner.h"

#include <QtConcurrent/QtConcurrentRun>

#include <QFile>

#include "jpeg/jpeg_coefficients.h"
#include "jpeg/jpeg_io.h"
#include "gui/preview/preview_region.h"

PreviewRunner::PreviewRunner(QObject* parent) : QObject(parent) { pool_.setMaxThreadCount(1); }

PreviewRunner::~PreviewRunner() {
    cancel();
    pool_.waitForDone();
}

void PreviewRunner::setSource(std::shared_ptr<const Image> source, const QString& path) {
    cancel();
    source_.reset();
    if (source && *source) source_ = std::make_shared<Source>(Source{path, std::move(source), nullptr});
}

void PreviewRunner::setSourceFile(const QString& path) {
    cancel();
    source_ = std::make_shared<Source>(Source{path, nullptr, nullptr});
}

void PreviewRunner::request(char letter, const Slots& values, QRect region) {
    cancel();
    if (!source_) return;
    const quint64 generation = generation_;
    auto stop = std::make_shared<std::atomic<bool>>(false);
    cancel_ = stop;
    ++inFlight_;
    // The job holds its own share of the source, so a new picture may replace it meanwhile.
    std::shared_ptr<Source> source = source_;
    QThreadPool* bands = QThreadPool::globalInstance();
    (void)QtConcurrent::run(&pool_, [this, generation, stop, source, letter, values, region, bands] {
        QImage picture;
        QRect part;
        if (!source->image && !stop->load()) {
            Image decoded = LoadJpeg(QFile::encodeName(source->path).constData());
            if (decoded) source->image = std::make_shared<const Image>(std::move(decoded));
        }
        const MethodEntry* method = MethodOfWord(std::string(1, letter).c_str());
        if (method && method->source == MethodSource::kCoefficients && !source->coefficients &&
            !source->path.isEmpty() && !stop->load())
            source->coefficients = std::make_shared<const CoefficientImage>(
                ReadJpegCoefficients(QFile::encodeName(source->path).constData()).image);
        const std::shared_ptr<const Image> decodedSource = source->image;
        if (decodedSource && !stop->load()) {
            const Image& from = *decodedSource;
            Image result = PreviewRegion(from, letter, values, region, stop.get(), bands, source->coefficients.get());
            if (result && result.width > 0 && result.height > 0 && !stop->load()) {
                part = region & QRect(0, 0, from.width * PreviewScale(letter), from.height * PreviewScale(letter));
                // The picture takes the raster's bytes over instead of copying them.
                const std::int32_t width = result.width, height = result.height;
                const auto rowBytes = static_cast<qsizetype>(result.RowBytes());
                std::uint8_t* bytes = result.pixels.release();
                picture = QImage(
                    bytes, width, height, rowBytes, QImage::Format_RGB888,
                    [](void* p) { delete[] static_cast<std::uint8_t*>(p); }, bytes);
            }
        }
        // Delivered on the window thread; dropped there when a newer request came meanwhile.
        QMetaObject::invokeMethod(
            this, [this, generation, picture, part] { finish(generation, picture, part); }, Qt::QueuedConnection);
    });
}

void PreviewRunner::cancel() {
    if (cancel_) cancel_->store(true);
    cancel_.reset();
    ++generation_;
}

void PreviewRunner::waitForDone() { pool_.waitForDone(); }

void PreviewRunner::finish(quint64 generation, const QImage& picture, QRect region) {
    --inFlight_;
    if (generation != generation_ || picture.isNull()) return;
    Q_EMIT ready(picture, region);
}
