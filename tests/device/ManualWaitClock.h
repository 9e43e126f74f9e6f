#pragma once

// A wait clock that stands still until the test moves it: a wait on it ends
// when its condition holds or when the test moves the clock to its deadline,
// never because time passed. It records the deadline of every wait.

#include "device/WaitClock.h"
#include "support/WaitLimit.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <vector>

namespace quorel::test {

class ManualWaitClock : public app::WaitClock {
public:
    time_point now() const override
    {
        std::lock_guard lock(mutex_);
        return now_;
    }

    bool waitUntil(std::unique_lock<std::mutex>& lock, std::condition_variable& wake, time_point deadline,
                   const std::function<bool()>& done) override
    {
        const Waiter me{lock.mutex(), &wake, deadline, ++nextWaiter_};
        {
            std::lock_guard own(mutex_);
            waiters_.push_back(me);
            deadlines_.push_back(deadline);
        }
        changed_.notify_all();
        // The limit only ends a wait whose test never moves the clock.
        const auto limit = std::chrono::steady_clock::now() + kWaitLimit;
        while (!done() && now() < deadline)
            if (wake.wait_until(lock, limit) == std::cv_status::timeout)
                break;
        const bool result = done();
        {
            std::lock_guard own(mutex_);
            waiters_.erase(std::find_if(waiters_.begin(), waiters_.end(),
                                        [&](const Waiter& w) { return w.id == me.id; }));
        }
        changed_.notify_all();
        return result;
    }

    // Moves the clock on and wakes every wait, each under its own lock, so
    // that none misses the new time between its check and its wait.
    void advance(std::chrono::milliseconds step)
    {
        std::vector<Waiter> waiters;
        {
            std::lock_guard own(mutex_);
            now_ += step;
            waiters = waiters_;
        }
        for (const Waiter& w : waiters) {
            std::lock_guard lock(*w.mutex);
            w.wake->notify_all();
        }
        changed_.notify_all();
    }

    // Whether a thread waits on the clock for a deadline still ahead.
    bool waiting() const
    {
        std::lock_guard own(mutex_);
        return waitingAhead();
    }

    // Waits (at most the tests' limit) until a thread waits on the clock for
    // a deadline still ahead; that deadline.
    std::optional<time_point> nextWait() const
    {
        std::unique_lock own(mutex_);
        if (!changed_.wait_for(own, kWaitLimit, [this] { return waitingAhead(); }))
            return std::nullopt;
        return std::find_if(waiters_.begin(), waiters_.end(),
                            [this](const Waiter& w) { return w.deadline > now_; })
            ->deadline;
    }

    // The deadline of every wait so far, in order.
    std::vector<time_point> deadlines() const
    {
        std::lock_guard own(mutex_);
        return deadlines_;
    }

private:
    struct Waiter {
        std::mutex* mutex;
        std::condition_variable* wake;
        time_point deadline;
        uint64_t id;
    };

    bool waitingAhead() const
    {
        return std::any_of(waiters_.begin(), waiters_.end(),
                           [this](const Waiter& w) { return w.deadline > now_; });
    }

    mutable std::mutex mutex_;
    mutable std::condition_variable changed_;
    time_point now_{std::chrono::hours(1)};
    std::vector<Waiter> waiters_;
    std::vector<time_point> deadlines_;
    std::atomic<uint64_t> nextWaiter_{0};
};

} // namespace quorel::test
