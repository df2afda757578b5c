// The methods on a whole image in memory: the streaming drivers between an image source and
// an image sink.
#include "methods/drivers.h"
#include "methods/image_streams.h"
#include "methods/methods.h"
#include "methods/thread_count.h"

namespace {

bool RunWhole(MethodDriver driver, Image& image, const Slots& slots) {
    Progress progress;
    ImageSource source(image);
    ImageSink sink;
    if (driver(slots, {source, sink, progress, ThreadCount()}) != MethodOutcome::kDone) return false;
    image = std::move(sink.result);
    return true;
}

}  // namespace

bool RunHCleanup(Image& image, const Slots& slots) { return RunWhole(StreamHCleanup, image, slots); }

bool RunVCleanup(Image& image, const Slots& slots) { return RunWhole(StreamVCleanup, image, slots); }

bool RunSmartBlur(Image& image, const Slots& slots) { return RunWhole(StreamSmartBlur, image, slots); }

Image RunResDouble(Image source, const Slots& slots) {
    if (!RunWhole(StreamResDouble, source, slots)) return Image();
    return source;
}
