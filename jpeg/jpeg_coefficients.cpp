#include "jpeg/jpeg_coefficients.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <memory>
#include <mutex>
#include <new>
#include <optional>
#include <thread>
#include <vector>

#include <jerror.h>
#include <jpegint.h>  // the coefficient controller's arrays, whose rows are copied as they are read

#include "base/run_failure.h"
#include "base/thread_start.h"
#include "jpeg/jpeg_decompression.h"

namespace {

struct FileCloser {
    void operator()(FILE* f) const { std::fclose(f); }
};

// The planes' coefficients copied out of the library's arrays. With threads, copiers of their
// own make the planes (their first writes, page by page, are most of the copy's cost) and copy
// each row of blocks as soon as the library has read it: in a file of one scan, which holds
// every component, while the library reads the rows after it; in any other file, whose rows
// are final only at the end, all of them then.
class PlaneFill {
public:
    PlaneFill(CoefficientImage& image, int copiers) : image_(image) {
        for (std::size_t c = 0; c < image.planes.size(); ++c) {
            Component& k = components_[c];
            k.rows.resize(static_cast<std::size_t>(image.planes[c].blocksHigh));
        }
        const int n = std::clamp(copiers, 0, static_cast<int>(image.planes.size()));
        for (int t = 0; t < n; ++t) {
            std::thread thread;
            if (!StartThread(thread, [this, t, n] { Copy(t, n); })) break;
            threads_.push_back(std::move(thread));
        }
    }
    PlaneFill(const PlaneFill&) = delete;
    PlaneFill& operator=(const PlaneFill&) = delete;
    ~PlaneFill() { Stop(); }

    // Rows [published, rows) of component c are the library's to read now and final: their
    // pointers go to the copiers. Called on the library's thread (also inside its calls).
    void Publish(j_decompress_ptr cinfo, jvirt_barray_ptr array, std::size_t c, JDIMENSION rows) {
        Component& k = components_[c];
        const JDIMENSION from = k.ready;
        if (rows <= from) return;
        for (JDIMENSION by = from; by < rows; ++by)
            k.rows[by] =
                (*cinfo->mem->access_virt_barray)(reinterpret_cast<j_common_ptr>(cinfo), array, by, 1, FALSE)[0];
        {
            const std::lock_guard<std::mutex> lock(mutex_);
            k.ready = rows;
        }
        moved_.notify_all();
    }

    // Every row published (the library has read them all): the copiers finish, and the planes
    // no copier took are copied here. False when a plane's memory could not be had.
    bool Finish(j_decompress_ptr cinfo, jvirt_barray_ptr* arrays) {
        for (std::size_t c = 0; c < image_.planes.size(); ++c)
            Publish(cinfo, arrays[c], c, static_cast<JDIMENSION>(image_.planes[c].blocksHigh));
        Stop();
        for (std::size_t c = 0; c < image_.planes.size(); ++c)
            if (!components_[c].copied && !Fill(c)) return false;
        return !short_.load();
    }

    // The copiers stop where they are (after a failed read, the rows will not come).
    void Stop() {
        {
            const std::lock_guard<std::mutex> lock(mutex_);
            stopped_ = true;
        }
        moved_.notify_all();
        for (std::thread& t : threads_) t.join();
        threads_.clear();
    }

private:
    struct Component {
        std::vector<JBLOCKROW> rows;  // the library's rows of blocks, as published
        JDIMENSION ready = 0;         // rows published, under mutex_
        bool copied = false;          // the plane is whole (set by the one who filled it)
    };

    // Makes plane c and copies its rows as they are published; false when its memory cannot be
    // had, or when stopped before every row came.
    bool Fill(std::size_t c) {
        CoefficientPlane& plane = image_.planes[c];
        Component& k = components_[c];
        const std::size_t row = static_cast<std::size_t>(plane.blocksWide) * 64;
        try {
            plane.coefficients.resize(row * static_cast<std::size_t>(plane.blocksHigh));
        } catch (const std::bad_alloc&) {
            short_.store(true);
            return false;
        }
        for (JDIMENSION done = 0; done < static_cast<JDIMENSION>(plane.blocksHigh);) {
            JDIMENSION ready;
            {
                std::unique_lock<std::mutex> lock(mutex_);
                moved_.wait(lock, [&] { return k.ready > done || stopped_; });
                ready = k.ready;
                if (ready == done) return false;
            }
            for (; done < ready; ++done)
                std::memcpy(plane.coefficients.data() + done * row, k.rows[done], row * sizeof(std::int16_t));
        }
        k.copied = true;
        return true;
    }

    // Copier t of n: the planes t, t + n, ...
    void Copy(int t, int n) {
        for (std::size_t c = static_cast<std::size_t>(t); c < image_.planes.size(); c += static_cast<std::size_t>(n))
            if (!Fill(c)) return;
    }

    CoefficientImage& image_;
    std::array<Component, 3> components_;
    std::vector<std::thread> threads_;
    std::mutex mutex_;
    std::condition_variable moved_;
    bool stopped_ = false;  // under mutex_
    std::atomic<bool> short_{false};
};

static_assert(sizeof(JCOEF) == sizeof(std::int16_t), "a plane holds the library's coefficients as they are");

// The library's progress monitor while it reads the coefficients: the scan limit's check, then
// the rows of a scan that holds every component published as the library finishes them.
struct ReadMonitor {
    jpeg_progress_mgr pub;  // first, so that the library's pointer to it leads back here
    jpeg_progress_mgr* limit;
    PlaneFill* fill;

    static void Watch(j_common_ptr common) {
        auto* monitor = reinterpret_cast<ReadMonitor*>(common->progress);
        (*monitor->limit->progress_monitor)(common);
        auto* cinfo = reinterpret_cast<j_decompress_ptr>(common);
        // Before the arrays exist, in a progressive file, or in a scan of fewer components no
        // row is final yet.
        if (!cinfo->coef || !cinfo->coef->coef_arrays || cinfo->progressive_mode ||
            cinfo->comps_in_scan != cinfo->num_components || cinfo->input_scan_number != 1)
            return;
        for (int c = 0; c < cinfo->num_components && c < 3; ++c) {
            const jpeg_component_info& comp = cinfo->comp_info[c];
            const JDIMENSION rows = std::min<JDIMENSION>(
                cinfo->input_iMCU_row * static_cast<JDIMENSION>(comp.v_samp_factor), comp.height_in_blocks);
            monitor->fill->Publish(cinfo, cinfo->coef->coef_arrays[c], static_cast<std::size_t>(c), rows);
        }
    }
};

// The planes of a started decompression (its header read) into read.image; copiers: threads
// beside this one that copy the planes out of the library's arrays.
void ReadPlanes(JpegDecompression& d, CoefficientRead& read, int copiers) {
    using Status = CoefficientRead::Status;
    jpeg_decompress_struct& cinfo = d.Info();
    CoefficientImage& image = read.image;
    if (cinfo.jpeg_color_space != JCS_YCbCr || cinfo.num_components != 3) {
        read.status = Status::kNotYCbCr;
        return;
    }
    // The planes' grid and sampling, from the header.
    image.width = static_cast<std::int32_t>(cinfo.image_width);
    image.height = static_cast<std::int32_t>(cinfo.image_height);
    image.maxHSampling = cinfo.max_h_samp_factor;
    image.maxVSampling = cinfo.max_v_samp_factor;
    std::optional<PlaneFill> fill;
    try {
        image.planes.resize(3);
        for (int c = 0; c < 3; ++c) {
            const jpeg_component_info& comp = cinfo.comp_info[c];
            CoefficientPlane& plane = image.planes[static_cast<std::size_t>(c)];
            plane.blocksWide = static_cast<std::int32_t>(comp.width_in_blocks);
            plane.blocksHigh = static_cast<std::int32_t>(comp.height_in_blocks);
            plane.width = static_cast<std::int32_t>(comp.downsampled_width);
            plane.height = static_cast<std::int32_t>(comp.downsampled_height);
            plane.hSampling = comp.h_samp_factor;
            plane.vSampling = comp.v_samp_factor;
        }
        fill.emplace(image, copiers);
    } catch (const std::bad_alloc&) {
        read.status = Status::kNoMemory;
        image = CoefficientImage();
        return;
    }
    ReadMonitor monitor{jpeg_progress_mgr{}, cinfo.progress, &*fill};
    monitor.pub.progress_monitor = ReadMonitor::Watch;
    cinfo.progress = &monitor.pub;
    bool ycbcr = true, fits = true;
    const bool finished = d.Run([&] {
        jvirt_barray_ptr* arrays = jpeg_read_coefficients(&cinfo);
        for (int c = 0; c < 3; ++c) {
            const jpeg_component_info& comp = cinfo.comp_info[c];
            CoefficientPlane& plane = image.planes[static_cast<std::size_t>(c)];
            // No scan of the file carried this component.
            if (!comp.quant_table) {
                ycbcr = false;
                return;
            }
            for (int i = 0; i < 64; ++i) plane.quant[static_cast<std::size_t>(i)] = comp.quant_table->quantval[i];
        }
        fits = fill->Finish(&cinfo, arrays);
    });
    fill.reset();
    cinfo.progress = monitor.limit;
    if (!finished) {
        read.status = d.Trap().fatalCode == JERR_OUT_OF_MEMORY ? Status::kNoMemory : Status::kFailed;
        read.message = d.Trap().fatal;
    } else if (!fits) {
        read.status = Status::kNoMemory;
    } else {
        read.status = ycbcr ? Status::kRead : Status::kNotYCbCr;
    }
    if (read.status != Status::kRead) image = CoefficientImage();
}

// Starts d on the source, then reads the planes.
template <typename Source>
CoefficientRead ReadFrom(Source& source, int copiers) {
    CoefficientRead read;
    JpegDecompression d;
    if (d.Start(source, JpegWarnings::kHold)) {
        ReadPlanes(d, read, copiers);
    } else {
        read.status = d.Trap().fatalCode == JERR_OUT_OF_MEMORY ? CoefficientRead::Status::kNoMemory
                                                               : CoefficientRead::Status::kFailed;
        read.message = d.Trap().fatal;
    }
    return read;
}

}  // namespace

CoefficientRead ReadCoefficients(KeptJpegInput& input, int threads) { return ReadFrom(input, threads - 1); }

CoefficientRead ReadCoefficients(const char* path) {
    const std::unique_ptr<FILE, FileCloser> file(std::fopen(path, "rb"));
    if (!file) {
        CoefficientRead read;
        read.message = SystemReason(errno);
        return read;
    }
    FILE* in = file.get();
    return ReadFrom(in, 0);
}
