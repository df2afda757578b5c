#include "gui/preview/preview_region.h"

#include <algorithm>
#include <vector>

namespace {

// The method table's entry of the method vekcli runs for a word of this first letter.
const MethodEntry* EntryOf(char letter) {
    const char word[] = {letter, '\0'};
    return MethodOfWord(word);
}

}  // namespace

bool IsPreviewMethod(char letter) { return EntryOf(letter) != nullptr; }

int PreviewScale(char letter) {
    const MethodEntry* entry = EntryOf(letter);
    return entry ? entry->scale : 1;
}

PreviewReach MethodReach(char letter, const Slots& values) {
    const MethodEntry* entry = EntryOf(letter);
    return entry ? entry->reach(ValuesInUse(entry->params, values)) : PreviewReach{0, 0};
}

// The part is the method's own region computation over the whole picture, which it reads no
// further than the part's reach: the same computation as vekcli's run, on the pool's threads.
Image PreviewRegion(const Image& source, char letter, const Slots& values, QRect region,
                    const std::atomic<bool>* cancel, QThreadPool* pool, const CoefficientImage* coefficients) {
    const MethodEntry* entry = EntryOf(letter);
    if (!source || !entry) return Image();
    if (!pool) pool = QThreadPool::globalInstance();
    const QRect part = region & QRect(0, 0, source.width * entry->scale, source.height * entry->scale);
    if (part.isEmpty()) return AllocateImage(0, 0);
    Image out = AllocateImage(part.width(), part.height());
    if (!out) return Image();
    std::vector<std::uint8_t*> rows(static_cast<std::size_t>(out.height));
    for (std::int32_t y = 0; y < out.height; ++y) rows[static_cast<std::size_t>(y)] = out.Row(y);
    const RegionSource whole{source, PixelRect{0, 0, source.width, source.height}, source.width, source.height,
                             coefficients};
    RegionWork work;
    work.threads = std::max(1, pool->maxThreadCount());
    work.cancel = cancel;
    const PixelRect asked{part.x(), part.y(), part.x() + part.width(), part.y() + part.height()};
    if (!entry->region(ValuesInUse(entry->params, values), whole, asked, rows.data(), work)) return Image();
    return out;
}
