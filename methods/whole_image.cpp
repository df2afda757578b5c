// The methods on a whole image in memory: the streaming drivers between an image source and
// an image sink.
#include "methods/image_streams.h"
#include "methods/method_table.h"
#include "methods/methods.h"
#include "methods/thread_count.h"

bool RunWhole(const MethodEntry& method, Image& image, const Slots& given) {
    Progress progress;
    ImageSource source(image);
    ImageSink sink;
    if (method.driver(method, given, {source, sink, progress, ThreadCount()}) != MethodOutcome::kDone) return false;
    image = std::move(sink.result);
    return true;
}

bool RunHCleanup(Image& image, const Slots& given) { return RunWhole(*MethodNamed("HCleanup"), image, given); }

bool RunVCleanup(Image& image, const Slots& given) { return RunWhole(*MethodNamed("VCleanup"), image, given); }

bool RunSmartBlur(Image& image, const Slots& given) { return RunWhole(*MethodNamed("SmartBlur"), image, given); }

Image RunResDouble(Image source, const Slots& given) {
    if (!RunWhole(*MethodNamed("ResDouble"), source, given)) return Image();
    return source;
}
