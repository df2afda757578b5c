// The scheduling under the drivers: row bands on threads, the progress text, the thread count.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <mutex>
#include <new>
#include <thread>
#include <vector>

#include <sched.h>

#include "methods/bands.h"
#include "methods/progress.h"
#include "tests/support/fixtures.h"
#include "methods/thread_count.h"
#include "base/thread_start.h"

namespace {

// Bands of uneven durations; every slot must hold one band at a time, from its compute to
// its publish, and the bands must be published in row order.
struct Record {
    std::vector<std::atomic<int>> slotBand;  // first row of the band a slot holds, -1 for none
    std::mutex mutex;
    std::vector<int> computed;
    std::vector<Band> published;
    std::atomic<bool> clash{false};

    explicit Record(int threads) : slotBand(static_cast<std::size_t>(threads)) {
        for (auto& s : slotBand) s = -1;
    }
    bool Compute(const Band& b, int stopAt) {
        int none = -1;
        if (!slotBand[static_cast<std::size_t>(b.slot)].compare_exchange_strong(none, b.first)) clash = true;
        std::this_thread::sleep_for(std::chrono::microseconds(200 * (b.first * 7 % 5)));
        std::lock_guard<std::mutex> lock(mutex);
        computed.push_back(b.first);
        return b.first != stopAt;
    }
    void Publish(const Band& b) {
        published.push_back(b);
        if (slotBand[static_cast<std::size_t>(b.slot)].exchange(-1) != b.first) clash = true;
    }
};

}  // namespace

TEST(RunBands, PublishesEveryBandOnceInRowOrderAndEachSlotHoldsOneBand) {
    for (int threads : {1, 2, 3, 7}) {
        Record rec(threads);
        const bool done = RunBands(
            103, 5, threads, [&](const Band& b) { return rec.Compute(b, -1); }, [&](const Band& b) { rec.Publish(b); });
        EXPECT_TRUE(done);
        EXPECT_FALSE(rec.clash) << threads;
        ASSERT_EQ(rec.published.size(), 21u) << threads;
        for (std::size_t i = 0; i < rec.published.size(); ++i) {
            EXPECT_EQ(rec.published[i].first, static_cast<int>(5 * i)) << threads;
            EXPECT_EQ(rec.published[i].last, std::min(103, static_cast<int>(5 * i + 5))) << threads;
            EXPECT_LT(rec.published[i].slot, threads);
        }
    }
}

TEST(RunBands, ThreadsTheSystemRefusesLeaveTheBandsToTheOthers) {
    for (int allowed : {0, 1, 3}) {
        RefuseThreadStartsAfter(allowed);
        Record rec(7);
        const bool done = RunBands(
            103, 5, 7, [&](const Band& b) { return rec.Compute(b, -1); }, [&](const Band& b) { rec.Publish(b); });
        RefuseThreadStartsAfter(-1);
        EXPECT_TRUE(done) << allowed;
        EXPECT_FALSE(rec.clash) << allowed;
        ASSERT_EQ(rec.published.size(), 21u) << allowed;
        for (std::size_t i = 0; i < rec.published.size(); ++i) {
            EXPECT_EQ(rec.published[i].first, static_cast<int>(5 * i)) << allowed;
            EXPECT_LE(rec.published[i].slot, allowed) << "a slot no thread was given";
        }
    }
}

TEST(RunBands, ABandThatFailsStopsTheRunAndNothingAfterItIsPublished) {
    for (int threads : {1, 3}) {
        Record rec(threads);
        const bool done = RunBands(
            60, 4, threads, [&](const Band& b) { return rec.Compute(b, 20); }, [&](const Band& b) { rec.Publish(b); });
        EXPECT_FALSE(done);
        // A prefix of the bands before the failed one, in order.
        ASSERT_LE(rec.published.size(), 5u) << threads;
        for (std::size_t i = 0; i < rec.published.size(); ++i)
            EXPECT_EQ(rec.published[i].first, static_cast<int>(4 * i));
        if (threads == 1) {
            EXPECT_EQ(rec.published.size(), 5u);
            EXPECT_EQ(rec.computed, (std::vector<int>{0, 4, 8, 12, 16, 20}));
        }
    }
}

TEST(ParallelFor, EveryIndexOnceOnTheThreadsItHasEvenWhereSomeAreRefused) {
    struct Case {
        std::int32_t count;
        int threads;
        std::int32_t chunk;
        int allowed;  // thread starts the system allows, -1 for all
    };
    for (const Case c : {Case{0, 4, 1, -1}, Case{1, 4, 1, -1}, Case{3, 8, 1, -1}, Case{1000, 7, 1, -1},
                         Case{1000, 7, 64, -1}, Case{250, 15, 1, 0}, Case{250, 15, 1, 3}}) {
        RefuseThreadStartsAfter(c.allowed);
        std::vector<std::atomic<int>> seen(static_cast<std::size_t>(c.count));
        std::atomic<bool> badSlot{false};
        ParallelFor(c.count, c.threads, c.chunk, [&](std::int32_t first, std::int32_t last, int slot) {
            if (slot < 0 || slot >= c.threads) badSlot = true;
            if (last - first < std::min(c.chunk, c.count - first)) badSlot = true;
            for (std::int32_t i = first; i < last; ++i) ++seen[static_cast<std::size_t>(i)];
        });
        RefuseThreadStartsAfter(-1);
        EXPECT_FALSE(badSlot) << c.count << " " << c.threads << " " << c.allowed;
        for (std::int32_t i = 0; i < c.count; ++i)
            EXPECT_EQ(seen[static_cast<std::size_t>(i)].load(), 1) << c.count << " " << c.threads << " index " << i;
    }
}

TEST(ParallelFor, LoopsFromSeveralThreadsAndLoopsInsideLoopsEachRunWhole) {
    // One caller has the kept threads; the others, and a loop inside a loop, start their own.
    std::atomic<int> total{0};
    std::vector<std::thread> callers;
    for (int k = 0; k < 4; ++k)
        callers.emplace_back([&] {
            for (int round = 0; round < 20; ++round)
                ParallelFor(16, 4, 1, [&](std::int32_t first, std::int32_t last, int) {
                    for (std::int32_t i = first; i < last; ++i)
                        ParallelFor(3, 2, 1, [&](std::int32_t a, std::int32_t b, int) { total += b - a; });
                });
        });
    for (std::thread& caller : callers) caller.join();
    EXPECT_EQ(total.load(), 4 * 20 * 16 * 3);
}

TEST(ParallelFor, WhatAChunkThrowsOnAnyThreadReachesTheCallerAndTheNextLoopRunsWhole) {
    // No memory for a chunk's rows, on the calling thread or on another: the caller gets the
    // bad_alloc (Deblock reports it) instead of the process ending. The chunks of the threads
    // that do not throw wait for the throw, so that the throwing side surely takes one.
    for (const bool onAnother : {false, true}) {
        std::atomic<int> ran{0};
        std::atomic<bool> thrown{false};
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        EXPECT_THROW(ParallelFor(40, 4, 1,
                                 [&](std::int32_t first, std::int32_t last, int slot) {
                                     if ((slot != 0) == onAnother) {
                                         thrown = true;
                                         throw std::bad_alloc();
                                     }
                                     while (!thrown && std::chrono::steady_clock::now() < end)
                                         std::this_thread::sleep_for(std::chrono::milliseconds(1));
                                     ran += last - first;
                                 }),
                     std::bad_alloc)
            << onAnother;
        EXPECT_LT(ran.load(), 40) << onAnother;
        std::atomic<int> whole{0};
        ParallelFor(40, 4, 1, [&](std::int32_t first, std::int32_t last, int) { whole += last - first; });
        EXPECT_EQ(whole.load(), 40) << onAnother;
    }
}

TEST(ParallelFor, ASlowChunkDoesNotHoldTheOtherThreadsBack) {
    // The first chunk waits until all the others are done: the other thread must go on taking
    // chunks meanwhile, as nothing waits for the chunks before it.
    constexpr std::int32_t kCount = 8;
    std::atomic<int> others{0};
    bool waited = false;
    ParallelFor(kCount, 2, 1, [&](std::int32_t first, std::int32_t last, int) {
        if (first == 0) {
            const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(5);
            while (others.load() < kCount - 1 && std::chrono::steady_clock::now() < end)
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            waited = others.load() == kCount - 1;
        } else {
            others += last - first;
        }
    });
    EXPECT_TRUE(waited) << others.load() << " other chunks done while the first waited";
}

TEST(RowsPerBand, FourBandsAThreadAtMostSixtyFourRowsAndTheRingWithinItsBudget) {
    struct Case {
        std::int32_t rows;
        int threads;
        std::size_t slotRowBytes;
        std::int32_t expected;
    };
    const Case cases[] = {
        {4000, 15, 0, 64},      // plenty of rows: the cap
        {4000, 15, 18000, 62},  // 15 slots of 62 rows of a 6000-pixel row fit 16 MiB
        {4000, 15, 72000, 15},  // ResDouble's doubled rows are four times as long
        {131, 1, 0, 32},         {131, 3, 0, 10}, {131, 7, 0, 4}, {3, 7, 0, 1},  // fewer rows than threads
        {100, 2, kRingBytes, 1},  // a row larger than the whole budget still runs
    };
    for (const auto& c : cases)
        EXPECT_EQ(RowsPerBand(c.rows, c.threads, c.slotRowBytes), c.expected)
            << c.rows << " rows, " << c.threads << " threads, " << c.slotRowBytes;
}

TEST(ThreadCount, VekThreadsSetsItAndAnythingElseMeansEveryProcessor) {
    cpu_set_t set;
    ASSERT_EQ(sched_getaffinity(0, sizeof set, &set), 0);
    const int all = std::min(CPU_COUNT(&set), kMaxThreads);
    struct Case {
        const char* setting;
        int expected;
    };
    const Case cases[] = {{nullptr, all},
                          {"", all},
                          {"0", all},
                          {"1", 1},
                          {"7", 7},
                          {"abc", all},
                          {"-3", all},
                          {"3x", all},
                          {" 3", all},
                          {"256", kMaxThreads},
                          {"257", all},
                          {"100000", all},
                          {"99999999999999999999", all}};
    for (const auto& c : cases) EXPECT_EQ(ThreadCountFor(c.setting), c.expected) << (c.setting ? c.setting : "unset");
}

TEST(Progress, HeldTextComesOutInOrderOnReleaseAndLaterTextAtOnce) {
    Progress progress(Progress::Start::kHeld);
    std::string out = CaptureOut([&] {
        progress.Say("Start %d\n", 7);
        progress.Dots(0, 10, 3);
    });
    EXPECT_EQ(out, "");
    out = CaptureOut([&] {
        progress.Release();
        progress.Say("|");
        progress.Dots(10, 13, 3);
    });
    EXPECT_EQ(out, "Start 7\n....|.");
}

TEST(Progress, DotsAreTheRowsOfTheRangeOnTheStep) {
    struct Case {
        std::int32_t first, last, step;
        std::size_t dots;
    };
    const Case cases[] = {{0, 1, 1, 1},  {0, 80, 2, 40}, {1, 2, 2, 0},     {2, 3, 2, 1},
                          {5, 17, 4, 3}, {0, 0, 1, 0},   {99, 100, 100, 0}};
    for (const auto& c : cases) {
        Progress live;
        EXPECT_EQ(CaptureOut([&] { live.Dots(c.first, c.last, c.step); }), std::string(c.dots, '.'))
            << c.first << ".." << c.last << " step " << c.step;
    }
}
