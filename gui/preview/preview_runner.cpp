#include "gui/preview/preview_runner.h"

#include <QtConcurrent/QtConcurrentRun>

#include <QFile>

#include "jpeg/jpeg_coefficients.h"
#include "methods/bin_placement.h"
#include "methods/earlier_save.h"
#include "jpeg/jpeg_io.h"
#include "gui/preview/preview_region.h"

#include <QException>
#include <exception>
#include <mutex>
#include <new>

namespace {

const QString kNoMemory = QStringLiteral("the memory it needs could not be had");

// The tests' fault (InjectPreviewFault), run first by every computation.
std::mutex faultLock;
std::function<bool()> injectedFault;

bool RunInjectedFault() {
    std::function<bool()> fault;
    {
        const std::lock_guard<std::mutex> lock(faultLock);
        fault = injectedFault;
    }
    return !fault || fault();
}

// What was thrown, in words. Qt's pool hands on what a band threw wrapped in
// QUnhandledException: the band's own exception says why.
QString ReasonOf(const std::exception_ptr& thrown) {
    try {
        std::rethrow_exception(thrown);
    } catch (const QUnhandledException& wrapped) {
        if (wrapped.exception()) return ReasonOf(wrapped.exception());
    } catch (const std::bad_alloc&) {
        return kNoMemory;
    } catch (const std::exception& e) {
        return QString::fromLocal8Bit(e.what());
    } catch (...) {}
    return QStringLiteral("an unexpected error");
}

// One request's computation on the worker: the part into picture and where it lies into part,
// or why it could not be made (empty when it was made, or stopped by a newer request).
QString Compute(PreviewSource& source, char letter, const Slots& values, QRect region, const std::atomic<bool>& stop,
                QThreadPool* bands, QImage& picture, QRect& part) {
    if (!RunInjectedFault()) return kNoMemory;
    if (!source.image && !stop.load()) {
        Image decoded = LoadJpeg(QFile::encodeName(source.path).constData());
        if (!decoded) return QStringLiteral("the photo could not be decoded");
        source.image = std::make_shared<const Image>(std::move(decoded));
    }
    const MethodEntry* method = MethodOfWord(std::string(1, letter).c_str());
    const bool readsCoefficients = method && method->source == MethodSource::kCoefficients;
    if (readsCoefficients && !source.coefficients && !source.path.isEmpty() && !stop.load()) {
        // What Deblock derives from the whole file is made once, before any part is cut from it.
        CoefficientImage read = ReadJpegCoefficients(QFile::encodeName(source.path).constData());
        MarkEarlierSave(read);
        MarkBinPlacement(read);
        source.coefficients = std::make_shared<const CoefficientImage>(std::move(read));
    }
    const std::shared_ptr<const Image> decodedSource = source.image;
    if (!decodedSource || stop.load()) return QString();
    if (readsCoefficients && (!source.coefficients || source.coefficients->planes.empty()))
        return QStringLiteral("the photo's coefficients could not be read");
    const Image& from = *decodedSource;
    Image result = PreviewRegion(from, letter, values, region, &stop, bands, source.coefficients.get());
    if (stop.load()) return QString();
    if (!result || result.width <= 0 || result.height <= 0) return kNoMemory;
    part = region & QRect(0, 0, from.width * PreviewScale(letter), from.height * PreviewScale(letter));
    // The picture takes the raster's bytes over instead of copying them.
    const std::int32_t width = result.width, height = result.height;
    const auto rowBytes = static_cast<qsizetype>(result.RowBytes());
    std::uint8_t* bytes = result.pixels.release();
    picture = QImage(
        bytes, width, height, rowBytes, QImage::Format_RGB888, [](void* p) { delete[] static_cast<std::uint8_t*>(p); },
        bytes);
    return QString();
}

}  // namespace

PreviewRunner::PreviewRunner(QObject* parent) : QObject(parent) { pool_.setMaxThreadCount(1); }

PreviewRunner::~PreviewRunner() {
    // The job uses this object, so it must have ended before the members go; cancelling first
    // shortens the wait.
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
        QString failure;
        try {
            failure = Compute(*source, letter, values, region, *stop, bands, picture, part);
        } catch (...) {
            failure = ReasonOf(std::current_exception());
        }
        if (stop->load()) failure.clear();
        // Delivered on the window thread; dropped there when a newer request came meanwhile.
        QMetaObject::invokeMethod(
            this, [this, generation, picture, part, failure] { finish(generation, picture, part, failure); },
            Qt::QueuedConnection);
    });
}

void PreviewRunner::cancel() {
    // Each request has its own flag, so a stopped job stays stopped when a new request begins.
    if (cancel_) cancel_->store(true);
    cancel_.reset();
    ++generation_;
}

void PreviewRunner::waitForDone() { pool_.waitForDone(); }

void PreviewRunner::finish(quint64 generation, const QImage& picture, QRect region, const QString& failure) {
    --inFlight_;
    if (generation != generation_) return;
    if (!failure.isEmpty()) {
        Q_EMIT failed(failure);
    } else if (!picture.isNull()) {
        Q_EMIT ready(picture, region);
    }
}

void InjectPreviewFault(std::function<bool()> fault) {
    const std::lock_guard<std::mutex> lock(faultLock);
    injectedFault = std::move(fault);
}
