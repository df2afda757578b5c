#pragma once
// The live preview's worker: computes the part of a method's result that a view shows, off the
// window thread, and hands it back as a picture. A new request cancels the one still being
// computed, and only the newest request's result is ever handed back. Whatever the computation
// throws or fails with is caught on the worker and handed back as the reason: a fault in a
// preview never ends the window's process.
#include <QImage>
#include <QObject>
#include <QRect>
#include <QString>
#include <QThreadPool>
#include <atomic>
#include <functional>
#include <memory>

#include "methods/coefficient_planes.h"
#include "methods/image.h"
#include "methods/slots.h"

// The picture a preview is computed from, or the file it is still to be decoded from: only the
// worker, one job at a time, fills it in.
struct PreviewSource {
    QString path;
    std::shared_ptr<const Image> image;
    std::shared_ptr<const CoefficientImage> coefficients;  // read by the first request needing them
};

class PreviewRunner : public QObject {
    Q_OBJECT

public:
    explicit PreviewRunner(QObject* parent = nullptr);
    // Cancels what is in flight and waits for it: no result comes after.
    ~PreviewRunner() override;

    // The picture the methods run on, as vekcli decodes it, and the JPEG file it was decoded
    // from (whose coefficients Deblock reads when a request needs them); a request made before
    // it is given, or with an empty one, gives nothing.
    void setSource(std::shared_ptr<const Image> source, const QString& path = QString());
    // The picture in a JPEG file, decoded by vekcli's own decoder on the worker when the first
    // request needs it.
    void setSourceFile(const QString& path);

    // The part `region` (in result pixels) of what the method (its letter) gives with these
    // values. Cancels any request still in flight.
    void request(char letter, const Slots& values, QRect region);
    // Cancels what is in flight; its result never comes.
    void cancel();
    // Whether a request is still being computed.
    bool busy() const { return inFlight_ > 0; }
    // Blocks until nothing is in flight (for tests and for closing).
    void waitForDone();

Q_SIGNALS:
    // The newest request's part: picture holds region's pixels (clipped to the result).
    void ready(const QImage& picture, QRect region);
    // The newest request could not be computed: why, in words that follow "The preview could
    // not be made: ".
    void failed(const QString& reason);

private:
    void finish(quint64 generation, const QImage& picture, QRect region, const QString& failure);

    using Source = PreviewSource;
    std::shared_ptr<Source> source_;
    // One computation at a time; each spreads its bands over the global pool.
    QThreadPool pool_;
    quint64 generation_ = 0;
    std::shared_ptr<std::atomic<bool>> cancel_;
    int inFlight_ = 0;
};

// The seam for tests: from now on every preview computation first calls fault on its worker;
// what fault throws, or false from it (the computation giving nothing, as when its memory
// cannot be had), ends that computation as a failure. Null takes the fault out again.
void InjectPreviewFault(std::function<bool()> fault);
