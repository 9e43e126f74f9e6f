#include "media/BandWorkers.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace vsxsim::media::test {
namespace {

// Every piece of every job runs once, on a thread named within the workers,
// job after job without a lost wake-up (a lost one hangs the test), also when
// a job has fewer pieces than there are threads. Most jobs follow at once and
// find the threads still watching; every 50th comes after a pause long enough
// for them to have gone to sleep.
TEST(BandWorkers, RunsEveryPieceOnceJobAfterJob)
{
    BandWorkers workers(3);
    ASSERT_EQ(workers.workers(), 4);
    for (int job = 0; job < 2000; ++job) {
        if (job % 50 == 49)
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        const int count = 1 + job % 9;
        std::vector<std::atomic<int>> runs(static_cast<size_t>(count));
        std::atomic<bool> named_within{true};
        workers.run(count, [&](int index, int worker) {
            runs[static_cast<size_t>(index)].fetch_add(1);
            if (worker < 0 || worker >= 4)
                named_within = false;
        });
        for (int index = 0; index < count; ++index)
            ASSERT_EQ(runs[static_cast<size_t>(index)].load(), 1) << "job " << job << " piece " << index;
        ASSERT_TRUE(named_within.load());
    }
}

// A job is shared whether it follows the last one at once (the threads still
// watching) or after they have gone to sleep: its first piece waits for a
// second thread to start one.
TEST(BandWorkers, AJobIsSharedWhetherTheThreadsWatchOrSleep)
{
    BandWorkers workers(1);
    for (const int pause_ms : {0, 20}) {
        for (int job = 0; job < 20; ++job) {
            std::this_thread::sleep_for(std::chrono::milliseconds(pause_ms));
            std::atomic<int> started{0};
            std::atomic<int> taken_by{0}; // a bit per worker
            workers.run(2, [&](int, int worker) {
                taken_by.fetch_or(1 << worker);
                started.fetch_add(1);
                const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(5);
                while (started.load() < 2 && std::chrono::steady_clock::now() < until)
                    std::this_thread::yield();
            });
            ASSERT_EQ(taken_by.load(), 0b11) << "pause " << pause_ms << " ms, job " << job;
        }
    }
}

// A piece that throws, on the caller's thread or on a worker, ends the job:
// run() throws that exception on the caller's thread, and only once no
// piece runs any more (the pieces on the other threads still use the job,
// and its function object dies with the call). The threads take the next
// job as before.
TEST(BandWorkers, AThrowingPieceEndsTheJobOnceNoPieceRuns)
{
    BandWorkers workers(2);
    for (const int thrower : {0, 1, 2}) {
        SCOPED_TRACE("thrown on worker " + std::to_string(thrower));
        std::atomic<int> inside{0};
        std::atomic<int> started{0};
        std::atomic<bool> thrown{false};
        std::atomic<bool> still_inside_after{false};
        try {
            workers.run(3, [&](int, int worker) {
                inside.fetch_add(1);
                started.fetch_add(1);
                // Every thread holds a piece before one of them throws.
                const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(5);
                while (started.load() < 3 && std::chrono::steady_clock::now() < until)
                    std::this_thread::yield();
                if (worker == thrower) {
                    thrown = true;
                    inside.fetch_sub(1);
                    throw std::runtime_error("piece failed");
                }
                // The other threads go on for a while after the throw; the
                // caller's thread returns at once, so whatever the thrower,
                // run() has a piece to wait for. (A sleep, not a count of
                // yields: on a busy machine each yield can cost a time slice.)
                while (!thrown.load())
                    std::this_thread::yield();
                if (worker != 0)
                    std::this_thread::sleep_for(std::chrono::milliseconds(50));
                inside.fetch_sub(1);
            });
            ADD_FAILURE() << "run() returned";
        } catch (const std::runtime_error& e) {
            EXPECT_STREQ(e.what(), "piece failed");
            still_inside_after = inside.load() != 0;
        }
        EXPECT_FALSE(still_inside_after.load()) << "run() ended while pieces ran";
        ASSERT_EQ(started.load(), 3) << "each thread took a piece";

        std::atomic<int> runs{0};
        workers.run(6, [&](int, int) { runs.fetch_add(1); });
        EXPECT_EQ(runs.load(), 6);
    }
}

} // namespace
} // namespace vsxsim::media::test
