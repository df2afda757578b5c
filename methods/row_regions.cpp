// The row methods' region computations. A kernel computes whole rows of the view it is given,
// treating the view's edges as the picture's: a region is computed from a view reaching far
// enough around it that no cut edge changes its pixels (the method's reach), cut out of a wider
// source only where the kernel would otherwise compute columns nobody asked for.
#include "methods/row_regions.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <functional>
#include <mutex>
#include <vector>

#include "methods/artifact_removal.h"
#include "methods/drivers.h"
#include "methods/res_double.h"
#include "methods/smart_blur.h"

namespace {

// A kernel's output rows [first, last) of the view, written through dst.
using RowsKernel = std::function<void(const RowsView& view, std::int32_t first, std::int32_t last, RowPointers dst)>;

PixelRect Grown(PixelRect r, PartReach reach, PixelRect within) {
    return PixelRect{std::max(r.x0 - reach.columns, within.x0), std::max(r.y0 - reach.rows, within.y0),
                     std::min(r.x1 + reach.columns, within.x1), std::min(r.y1 + reach.rows, within.y1)};
}

// The part `rect` (inside area) of a view over area: its own rows where it spans the view's
// columns, else a copy in `copy`. An empty view when the copy's memory cannot be had.
RowsView Cut(const RowsView& view, PixelRect area, PixelRect rect, Image& copy) {
    const std::size_t left = 3 * static_cast<std::size_t>(rect.x0 - area.x0);
    if (rect.x0 == area.x0 && rect.x1 == area.x1)
        return RowsView{view.Row(rect.y0 - area.y0), rect.Width(), rect.Height()};
    copy = AllocateImage(rect.Width(), rect.Height());
    if (!copy) return RowsView{};
    for (std::int32_t y = 0; y < rect.Height(); ++y)
        std::memcpy(copy.Row(y), view.Row(rect.y0 - area.y0 + y) + left, copy.RowBytes());
    return copy;
}

// The region's rows from a view over area (holding the region and its reach): straight into out
// where the region spans the view's columns, else each band's rows of the view's width, then the
// region's columns of them.
bool RowsRegion(const RowsView& view, PixelRect area, PixelRect region, RowPointers out, const RegionWork& work,
                const RowsKernel& kernel) {
    const std::int32_t top = region.y0 - area.y0;
    if (region.x0 == area.x0 && region.x1 == area.x1)
        return InRegionBands(region.Height(), work, [&](std::int32_t first, std::int32_t last) {
            kernel(view, top + first, top + last, out + first);
        });
    const std::size_t left = 3 * static_cast<std::size_t>(region.x0 - area.x0);
    const std::size_t bytes = 3 * static_cast<std::size_t>(region.Width());
    std::atomic<bool> shortOfMemory{false};
    const bool done = InRegionBands(region.Height(), work, [&](std::int32_t first, std::int32_t last) {
        Image band = AllocateImage(view.width, last - first);
        if (!band) {
            shortOfMemory.store(true);
            return;
        }
        std::vector<std::uint8_t*> rows(static_cast<std::size_t>(last - first));
        for (std::int32_t r = 0; r < last - first; ++r) rows[static_cast<std::size_t>(r)] = band.Row(r);
        kernel(view, top + first, top + last, rows.data());
        for (std::int32_t r = first; r < last; ++r) std::memcpy(out[r], band.Row(r - first) + left, bytes);
    });
    return done && !shortOfMemory.load();
}

// A kernel's region from the source: the source itself where the region spans its columns,
// else the region and its reach cut out of it.
bool KernelRegion(const RegionSource& source, PixelRect region, PartReach reach, RowPointers out,
                  const RegionWork& work, const RowsKernel& kernel) {
    if (region.x0 == source.area.x0 && region.x1 == source.area.x1)
        return RowsRegion(source.pixels, source.area, region, out, work, kernel);
    const PixelRect around = Grown(region, reach, source.area);
    Image copy;
    const RowsView view = Cut(source.pixels, source.area, around, copy);
    return view.pixels && RowsRegion(view, around, region, out, work, kernel);
}

// The region's source pixels as they are (SmartBlur without a pass).
bool CopyRegion(const RegionSource& source, PixelRect region, RowPointers out, const RegionWork& work) {
    const std::size_t left = 3 * static_cast<std::size_t>(region.x0 - source.area.x0);
    const std::size_t bytes = 3 * static_cast<std::size_t>(region.Width());
    return InRegionBands(region.Height(), work, [&](std::int32_t first, std::int32_t last) {
        for (std::int32_t r = first; r < last; ++r)
            std::memcpy(out[r], source.pixels.Row(region.y0 - source.area.y0 + r) + left, bytes);
    });
}

}  // namespace

bool HCleanupRegion(const ParamValues& values, const RegionSource& source, PixelRect region, RowPointers out,
                    const RegionWork& work) {
    const CleanupSettings settings = SettingsFrom<CleanupSettings>(values);
    return KernelRegion(source, region, HCleanupReach(values), out, work,
                        [&](const RowsView& view, std::int32_t first, std::int32_t last, RowPointers dst) {
                            HCleanupRows(settings, view, first, last, dst);
                        });
}

bool VCleanupRegion(const ParamValues& values, const RegionSource& source, PixelRect region, RowPointers out,
                    const RegionWork& work) {
    const CleanupSettings settings = SettingsFrom<CleanupSettings>(values);
    return KernelRegion(source, region, VCleanupReach(values), out, work,
                        [&](const RowsView& view, std::int32_t first, std::int32_t last, RowPointers dst) {
                            VCleanupRows(settings, view, first, last, dst);
                        });
}

// Every pass but the last over the region and its reach (whose border loses one more correct
// pixel each pass, which the reach of all passes keeps outside the region), the last over the
// region's rows alone.
bool SmartBlurRegion(const ParamValues& values, const RegionSource& source, PixelRect region, RowPointers out,
                     const RegionWork& work) {
    const SmartBlurSettings settings = SettingsFrom<SmartBlurSettings>(values);
    const RowsKernel pass = [&](const RowsView& view, std::int32_t first, std::int32_t last, RowPointers dst) {
        SmartBlurRows(settings, view, first, last, dst);
    };
    if (settings.passes == 0) return CopyRegion(source, region, out, work);
    if (settings.passes == 1) return KernelRegion(source, region, SmartBlurReach(values), out, work, pass);
    const PixelRect around = Grown(region, SmartBlurReach(values), source.area);
    Image copy;
    RowsView from = Cut(source.pixels, source.area, around, copy);
    if (!from.pixels) return false;
    Image passResults[2];  // the passes write into these in turn
    std::vector<std::uint8_t*> rows(static_cast<std::size_t>(around.Height()));
    for (std::int32_t p = 0; p + 1 < settings.passes; ++p) {
        Image& into = passResults[p % 2];
        if (!into) into = AllocateImage(around.Width(), around.Height());
        if (!into) return false;
        for (std::int32_t r = 0; r < around.Height(); ++r) rows[static_cast<std::size_t>(r)] = into.Row(r);
        if (!InRegionBands(around.Height(), work, [&](std::int32_t first, std::int32_t last) {
                pass(from, first, last, rows.data() + first);
            }))
            return false;
        from = into;
    }
    return RowsRegion(from, around, region, out, work, pass);
}

// The doubled pixels of the source rows and columns under the region. Each pixel's search reads
// the whole source and depends on its position alone, so the kernel's column range gives the
// region's pixels as the whole picture has them, with nothing around them to compute; a region
// on even bounds is written where it is handed back.
bool ResDoubleRegion(const ParamValues& values, const RegionSource& source, PixelRect region, RowPointers out,
                     const RegionWork& work) {
    if (source.area != PixelRect{0, 0, source.pictureWidth, source.pictureHeight}) return false;
    const ResDoubleSettings settings = SettingsFrom<ResDoubleSettings>(values);
    const std::int32_t first = region.y0 / 2, last = (region.y1 - 1) / 2 + 1;
    const std::int32_t left = region.x0 / 2, right = (region.x1 - 1) / 2 + 1;
    const PixelRect computed{2 * left, 2 * first, 2 * right, 2 * last};
    const bool allColumns = left == 0 && right == source.pictureWidth;
    Image doubled;
    std::vector<std::uint8_t*> rows;
    RowPointers into = out;
    if (computed != region) {
        doubled = AllocateImage(computed.Width(), computed.Height());
        if (!doubled) return false;
        rows.resize(static_cast<std::size_t>(computed.Height()));
        for (std::int32_t r = 0; r < computed.Height(); ++r) rows[static_cast<std::size_t>(r)] = doubled.Row(r);
        into = rows.data();
    }
    std::mutex adding;
    const bool done = InRegionBands(last - first, work, [&](std::int32_t from, std::int32_t to) {
        const ResDoubleTally t =
            allColumns
                ? ResDoubleRows(settings, source.pixels, first + from, first + to, into + 2 * from)
                : ResDoubleColumns(settings, source.pixels, first + from, first + to, left, right, into + 2 * from);
        if (!work.sums) return;
        const std::lock_guard<std::mutex> lock(adding);
        work.sums->matched += t.matchedCount;
        work.sums->mismatch += t.mismatchTotal;
    });
    if (!done || computed == region) return done;
    const std::size_t left3 = 3 * static_cast<std::size_t>(region.x0 - computed.x0);
    for (std::int32_t r = 0; r < region.Height(); ++r)
        std::memcpy(out[r], doubled.Row(region.y0 - computed.y0 + r) + left3,
                    3 * static_cast<std::size_t>(region.Width()));
    return true;
}
