#include "methods/bands.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <exception>
#include <mutex>

#include <thread>
#include <vector>

#include "base/thread_start.h"

std::int32_t RowsPerBand(std::int32_t rows, int threads, std::size_t slotRowBytes) {
    const int t = std::max(threads, 1);
    std::int32_t n = std::clamp<std::int32_t>(rows / (4 * t), 1, kMaxBandRows);
    if (slotRowBytes > 0) {
        const std::size_t fit = kRingBytes / (static_cast<std::size_t>(t) * slotRowBytes);
        n = static_cast<std::int32_t>(std::clamp<std::size_t>(fit, 1, static_cast<std::size_t>(n)));
    }
    return n;
}

bool RunBands(std::int32_t rows, std::int32_t bandRows, int threads, const std::function<bool(const Band&)>& compute,
              const std::function<void(const Band&)>& publish) {
    if (rows <= 0) return true;
    const std::int32_t bands = (rows - 1) / bandRows + 1;
    std::atomic<bool> stopped{false};
    // The bands' turns to publish. A thread whose band is computed sleeps until the band
    // before it is published instead of spinning, so that the decoding thread beside the bands
    // is never short of a processor.
    std::mutex mutex;
    std::condition_variable turnCame;
    std::int32_t turn = 0;
    // Bands are taken in row order from one counter: a band is never taken before all bands
    // above it, which the rings of rows depend on.
    std::atomic<std::int32_t> next{0};
    const auto work = [&](int slot) {
        for (std::int32_t b; (b = next.fetch_add(1)) < bands;) {
            const Band band{b * bandRows, std::min(rows, (b + 1) * bandRows), slot};
            if (!stopped.load() && !compute(band)) stopped.store(true);
            std::unique_lock<std::mutex> lock(mutex);
            turnCame.wait(lock, [&] { return turn == b; });
            if (!stopped.load()) publish(band);
            ++turn;
            lock.unlock();
            turnCame.notify_all();
        }
    };
    // This thread is slot 0; a thread the system refuses leaves the bands to those it gave.
    std::vector<std::thread> team;
    team.reserve(static_cast<std::size_t>(std::max(threads, 1) - 1));
    for (int slot = 1; slot < threads; ++slot) {
        std::thread thread;
        if (!StartThread(thread, [&work, slot] { work(slot); })) break;
        team.push_back(std::move(thread));
    }
    work(0);
    for (std::thread& thread : team) thread.join();
    return !stopped.load();
}

namespace {

// Threads kept from one ParallelFor to the next: starting fourteen threads takes milliseconds,
// waking them microseconds, and Deblock runs a hundred loops one after the other. One caller
// uses the team at a time; another (or a loop inside a loop) starts threads of its own.
class Team {
public:
    // Runs work(0) on this thread and work(1) to work(n) on n kept threads, n up to helpers
    // (fewer when the system refuses more); false, with nothing run, when the team is busy.
    bool Run(int helpers, const std::function<void(int)>& work) {
        std::unique_lock<std::mutex> use(use_, std::try_to_lock);
        if (!use.owns_lock()) return false;
        while (static_cast<int>(threads_.size()) < helpers) {
            std::thread thread;
            const int slot = static_cast<int>(threads_.size()) + 1;
            if (!StartThread(thread, [this, slot] { Serve(slot); })) break;
            threads_.push_back(std::move(thread));
        }
        {
            std::lock_guard<std::mutex> lock(mutex_);
            work_ = &work;
            wanted_ = std::min(helpers, static_cast<int>(threads_.size()));
            done_ = 0;
            ++round_;
        }
        wake_.notify_all();
        work(0);
        std::unique_lock<std::mutex> lock(mutex_);
        finished_.wait(lock, [&] { return done_ == wanted_; });
        work_ = nullptr;
        return true;
    }

private:
    void Serve(int slot) {
        std::uint64_t seen = 0;
        std::unique_lock<std::mutex> lock(mutex_);
        for (;;) {
            wake_.wait(lock, [&] { return round_ != seen; });
            seen = round_;
            if (slot > wanted_) continue;
            const std::function<void(int)>& work = *work_;
            lock.unlock();
            work(slot);
            lock.lock();
            if (++done_ == wanted_) finished_.notify_one();
        }
    }

    std::mutex use_;
    std::mutex mutex_;
    std::condition_variable wake_, finished_;
    std::vector<std::thread> threads_;
    const std::function<void(int)>* work_ = nullptr;
    std::uint64_t round_ = 0;
    int wanted_ = 0;
    int done_ = 0;
};

// Never destroyed: its threads wait to the process's end, whenever that comes.
Team& SharedTeam() {
    static Team* team = new Team;
    return *team;
}

}  // namespace

void ParallelFor(std::int32_t count, int threads, std::int32_t chunk,
                 const std::function<void(std::int32_t first, std::int32_t last, int slot)>& body) {
    if (count <= 0) return;
    const int t = std::max(threads, 1);
    // About four chunks per thread, so that all stay busy to the end. Nothing is published, so
    // a thread takes its next chunk as soon as it is done with one, whatever the others do.
    const std::int32_t rows = std::max(std::max(chunk, 1), count / (4 * t));
    const std::int32_t chunks = (count - 1) / rows + 1;
    std::atomic<std::int32_t> next{0};
    // What a chunk throws (no memory for its rows) stops the loop and reaches the caller once
    // every thread is out of it, instead of ending the process from a thread of the team.
    std::mutex failing;
    std::exception_ptr failure;
    const std::function<void(int)> work = [&](int slot) {
        try {
            for (std::int32_t c; (c = next.fetch_add(1)) < chunks;)
                body(c * rows, std::min(count, (c + 1) * rows), slot);
        } catch (...) {
            next.store(chunks);
            const std::lock_guard<std::mutex> lock(failing);
            if (!failure) failure = std::current_exception();
        }
    };
    const int helpers = std::min(t, chunks) - 1;
    if (helpers == 0) {
        work(0);
    } else if (!SharedTeam().Run(helpers, work)) {
        std::vector<std::thread> team;
        team.reserve(static_cast<std::size_t>(helpers));
        for (int slot = 1; slot <= helpers; ++slot) {
            std::thread thread;
            if (!StartThread(thread, [&work, slot] { work(slot); })) break;
            team.push_back(std::move(thread));
        }
        work(0);
        for (std::thread& thread : team) thread.join();
    }
    if (failure) std::rethrow_exception(failure);
}
