#include "gui/preview/preview_region.h"

#include <QtConcurrent/QtConcurrentMap>
#include <algorithm>
#include <cctype>
#include <cstring>
#include <functional>
#include <vector>

#include "methods/artifact_removal.h"
#include "methods/bands.h"
#include "methods/deblock_region.h"
#include "methods/res_double.h"
#include "methods/smart_blur.h"

namespace {

// Rows [y, y + height) and columns [x, x + width) of a raster, copied out.
Image Crop(const Image& src, QRect r) {
    Image out = AllocateImage(r.width(), r.height());
    if (!out) return out;
    for (std::int32_t y = 0; y < r.height(); ++y)
        std::memcpy(out.Row(y), src.Row(r.y() + y) + 3 * static_cast<std::size_t>(r.x()), out.RowBytes());
    return out;
}

// Rows [first, last) of a raster as the row pointers a kernel writes through.
std::vector<std::uint8_t*> RowsOf(Image& raster, std::int32_t first, std::int32_t last) {
    std::vector<std::uint8_t*> rows(static_cast<std::size_t>(last - first));
    for (std::int32_t r = first; r < last; ++r) rows[static_cast<std::size_t>(r - first)] = raster.Row(r);
    return rows;
}

bool Cancelled(const std::atomic<bool>* cancel) { return cancel && cancel->load(std::memory_order_relaxed); }

struct Span {
    std::int32_t first;
    std::int32_t last;
};

// compute(first, last) over rows [0, rows) in bands as vekcli's drivers cut them without a
// ring, about a quarter of a thread's share, so that all threads stay busy to the end and a
// cancel is seen soon; false when cancelled.
bool InBands(std::int32_t rows, QThreadPool* pool, const std::atomic<bool>* cancel,
             const std::function<void(std::int32_t, std::int32_t)>& compute) {
    const std::int32_t bandRows = RowsPerBand(rows, std::max(1, pool->maxThreadCount()), 0);
    std::vector<Span> bands;
    for (std::int32_t first = 0; first < rows; first += bandRows)
        bands.push_back({first, std::min(rows, first + bandRows)});
    QtConcurrent::blockingMap(pool, bands, [&](Span& band) {
        if (!Cancelled(cancel)) compute(band.first, band.last);
    });
    return !Cancelled(cancel);
}

// The source rectangle a part of the result depends on: the part grown by the reach each way
// (or to the whole picture where the reach is negative), within the picture.
QRect Reached(QRect part, PreviewReach reach, const Image& source) {
    const QRect whole(0, 0, source.width, source.height);
    const std::int32_t dx = reach.columns < 0 ? source.width : reach.columns;
    const std::int32_t dy = reach.rows < 0 ? source.height : reach.rows;
    return part.adjusted(-dx, -dy, dx, dy) & whole;
}

// HCleanup mixes along columns: the columns of the part, the rows it reaches (all of them
// are read from the source itself when the part is as wide as the picture).
Image HCleanupPart(const Image& source, const Slots& values, QRect part, PreviewReach reach,
                   const std::atomic<bool>* cancel, QThreadPool* pool) {
    const CleanupSettings settings = CleanupSettingsFrom(values);
    const bool allColumns = part.width() == source.width;
    const QRect around = allColumns ? QRect(0, 0, source.width, source.height) : Reached(part, reach, source);
    const Image crop = allColumns ? Image() : Crop(source, around);
    const Image& from = allColumns ? source : crop;
    Image out = AllocateImage(part.width(), part.height());
    if (!from || !out) return Image();
    const std::int32_t top = part.y() - around.y();
    if (!InBands(part.height(), pool, cancel, [&](std::int32_t first, std::int32_t last) {
            const auto rows = RowsOf(out, first, last);
            HCleanupRows(settings, from, top + first, top + last, rows.data());
        }))
        return Image();
    return out;
}

// VCleanup mixes along rows: the rows of the part, the columns it reaches; each band's rows of
// the reached width, then the part's columns of them (straight into the part when it is as
// wide as the picture).
Image VCleanupPart(const Image& source, const Slots& values, QRect part, PreviewReach reach,
                   const std::atomic<bool>* cancel, QThreadPool* pool) {
    const CleanupSettings settings = CleanupSettingsFrom(values);
    Image out = AllocateImage(part.width(), part.height());
    if (!out) return Image();
    if (part.width() == source.width) {
        if (!InBands(part.height(), pool, cancel, [&](std::int32_t first, std::int32_t last) {
                const auto rows = RowsOf(out, first, last);
                VCleanupRows(settings, source, part.y() + first, part.y() + last, rows.data());
            }))
            return Image();
        return out;
    }
    const QRect around = Reached(part, reach, source);
    const Image crop = Crop(source, around);
    if (!crop) return Image();
    const std::size_t left = 3 * static_cast<std::size_t>(part.x() - around.x());
    if (!InBands(part.height(), pool, cancel, [&](std::int32_t first, std::int32_t last) {
            Image band = AllocateImage(crop.width, last - first);
            const auto rows = RowsOf(band, 0, last - first);
            VCleanupRows(settings, crop, first, last, rows.data());
            for (std::int32_t r = first; r < last; ++r)
                std::memcpy(out.Row(r), band.Row(r - first) + left, out.RowBytes());
        }))
        return Image();
    return out;
}

// SmartBlur: every pass over the reached rectangle, whose border loses one more correct pixel
// each pass; the reach of all passes keeps that loss outside the part. When the reach covers
// the whole picture the first pass reads the source itself.
Image SmartBlurPart(const Image& source, const Slots& values, QRect part, PreviewReach reach,
                    const std::atomic<bool>* cancel, QThreadPool* pool) {
    const SmartBlurSettings settings = SmartBlurSettingsFrom(values);
    const QRect around = Reached(part, reach, source);
    const bool whole = around == QRect(0, 0, source.width, source.height);
    const Image crop = whole ? Image() : Crop(source, around);
    if (!whole && !crop) return Image();
    const Image* from = whole ? &source : &crop;
    Image passResults[2];  // the passes write into these in turn
    for (int pass = 0; pass < settings.passes; ++pass) {
        Image& into = passResults[pass % 2];
        if (!into) into = AllocateImage(around.width(), around.height());
        if (!into) return Image();
        if (!InBands(around.height(), pool, cancel, [&](std::int32_t first, std::int32_t last) {
                const auto rows = RowsOf(into, first, last);
                SmartBlurRows(settings, *from, first, last, rows.data());
            }))
            return Image();
        from = &into;
    }
    return Crop(*from, part.translated(-around.topLeft()));
}

// ResDouble: the doubled pixels of the source rows and columns under the part. Each pixel's
// search reads the whole source and depends on its position alone, so the kernel's column
// range gives the part's pixels as the whole picture has them, with nothing around them to
// compute; a part on even bounds (as Fit Window asks) is written where it is handed back.
Image ResDoublePart(const Image& source, const Slots& values, QRect part, const std::atomic<bool>* cancel,
                    QThreadPool* pool) {
    const ResDoubleSettings settings = ResDoubleSettingsFrom(values);
    const std::int32_t first = part.top() / 2, last = part.bottom() / 2 + 1;
    const std::int32_t left = part.left() / 2, right = part.right() / 2 + 1;
    const QRect computed(2 * left, 2 * first, 2 * (right - left), 2 * (last - first));
    Image doubled = AllocateImage(computed.width(), computed.height());
    if (!doubled) return Image();
    if (!InBands(last - first, pool, cancel, [&](std::int32_t from, std::int32_t to) {
            const auto rows = RowsOf(doubled, 2 * from, 2 * to);
            ResDoubleColumns(settings, source, first + from, first + to, left, right, rows.data());
        }))
        return Image();
    if (computed == part) return doubled;
    return Crop(doubled, part.translated(-computed.topLeft()));
}

}  // namespace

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
    return entry ? entry->reach(values) : PreviewReach{0, 0};
}

Image PreviewRegion(const Image& source, char letter, const Slots& values, QRect region,
                    const std::atomic<bool>* cancel, QThreadPool* pool, const CoefficientImage* coefficients) {
    const MethodEntry* entry = EntryOf(letter);
    if (!source || !entry) return Image();
    if (!pool) pool = QThreadPool::globalInstance();
    const QRect part = region & QRect(0, 0, source.width * entry->scale, source.height * entry->scale);
    if (part.isEmpty()) return AllocateImage(0, 0);
    const PreviewReach reach = entry->reach(values);
    // Every entry has its case: one without is a compiler warning, never a guess.
    switch (entry->preview) {
        case PreviewPart::kHCleanup:
            return HCleanupPart(source, values, part, reach, cancel, pool);
        case PreviewPart::kVCleanup:
            return VCleanupPart(source, values, part, reach, cancel, pool);
        case PreviewPart::kSmartBlur:
            return SmartBlurPart(source, values, part, reach, cancel, pool);
        case PreviewPart::kResDouble:
            return ResDoublePart(source, values, part, cancel, pool);
        case PreviewPart::kDeblock: {
            if (!coefficients) return Image();
            const PixelBox box{part.x(), part.y(), part.x() + part.width(), part.y() + part.height()};
            return DeblockPart(*coefficients, source, DeblockSettingsFrom(values), box, reach.rows,
                               std::max(1, pool->maxThreadCount()));
        }
    }
    return Image();
}
