#pragma once

// A clock for the fault engine that the fault-rule target moves on by hours
// at once, and that tells which threads wait on it.

#include "FaultEngine.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <list>
#include <mutex>
#include <thread>
#include <vector>

namespace quorel::fuzz::simfaults {

// The engines' time, which the target moves on by hours at once. A wait on it
// sleeps on its condition variable until it is woken: by the engine, or by
// the clock moving on, which wakes every wait and returns once each has seen
// the new time (and gone back to sleep or ended). Real time passing ends no
// wait on it, so a held call that waits here can end only by a clear or by
// this clock; it tells which threads wait on it.
class MovedClock : public vsxsim::FaultClock {
public:
    time_point now() const override { return start_ + std::chrono::nanoseconds(moved_.load()); }

    // Whether the thread waits on this clock now.
    bool waiting(std::thread::id thread)
    {
        std::lock_guard lock(mutex_);
        return std::any_of(waiters_.begin(), waiters_.end(),
                           [&](const Waiter& w) { return w.thread == thread; });
    }

    bool wait_until(std::unique_lock<std::mutex>& lock, std::condition_variable& wake, time_point deadline,
                    const std::function<bool()>& done) override
    {
        auto waiter = enter(lock.mutex(), &wake);
        while (!done() && now() < deadline) {
            wake.wait(lock);
            seen(waiter);
        }
        leave(waiter);
        return done();
    }

    // Moves the time on and returns once every wait has seen it (false when
    // one has not within the limit).
    bool move_on(std::chrono::nanoseconds by)
    {
        std::vector<Waiter> woken;
        uint64_t now = 0;
        {
            std::lock_guard lock(mutex_);
            moved_ += by.count();
            now = ++generation_;
            woken.assign(waiters_.begin(), waiters_.end());
        }
        // Under each wait's own mutex, so that none misses the call between
        // its look at the time and its sleep.
        for (const Waiter& w : woken) {
            std::lock_guard lock(*w.mutex);
            w.wake->notify_all();
        }
        std::unique_lock lock(mutex_);
        return seen_.wait_for(lock, std::chrono::seconds(20), [&] {
            return std::all_of(waiters_.begin(), waiters_.end(),
                               [&](const Waiter& w) { return w.generation >= now; });
        });
    }

private:
    struct Waiter {
        std::mutex* mutex;
        std::condition_variable* wake;
        uint64_t generation;
        std::thread::id thread;
    };
    using Entry = std::list<Waiter>::iterator;

    Entry enter(std::mutex* mutex, std::condition_variable* wake)
    {
        std::lock_guard lock(mutex_);
        return waiters_.insert(waiters_.end(), Waiter{mutex, wake, generation_, std::this_thread::get_id()});
    }
    void seen(Entry waiter)
    {
        {
            std::lock_guard lock(mutex_);
            waiter->generation = generation_;
        }
        seen_.notify_all();
    }
    void leave(Entry waiter)
    {
        {
            std::lock_guard lock(mutex_);
            waiters_.erase(waiter);
        }
        seen_.notify_all();
    }

    const time_point start_ = std::chrono::steady_clock::now();
    std::atomic<int64_t> moved_{0}; // nanoseconds
    std::mutex mutex_;
    std::condition_variable seen_;
    std::list<Waiter> waiters_;
    uint64_t generation_ = 0;
};

} // namespace quorel::fuzz::simfaults
