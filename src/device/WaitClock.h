#pragma once

#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>

namespace app {

// The clock a bounded wait keeps its deadline on: the steady clock, or in
// tests a manual one that wakes the waits whose deadline it passes.
class WaitClock {
public:
    using time_point = std::chrono::steady_clock::time_point;

    virtual ~WaitClock() = default;
    virtual time_point now() const = 0;
    // Waits on wake, lock held, until done() holds or the deadline has passed
    // on this clock. The result of done() at the end.
    virtual bool waitUntil(std::unique_lock<std::mutex>& lock, std::condition_variable& wake,
                           time_point deadline, const std::function<bool()>& done) = 0;

    static std::shared_ptr<WaitClock> steady()
    {
        class Steady : public WaitClock {
        public:
            time_point now() const override { return std::chrono::steady_clock::now(); }
            bool waitUntil(std::unique_lock<std::mutex>& lock, std::condition_variable& wake,
                           time_point deadline, const std::function<bool()>& done) override
            {
                return wake.wait_until(lock, deadline, done);
            }
        };
        static const std::shared_ptr<WaitClock> clock = std::make_shared<Steady>();
        return clock;
    }
};

} // namespace app
