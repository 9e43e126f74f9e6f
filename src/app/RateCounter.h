#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <mutex>
#include <vector>

namespace app {

// The rate of events (the frames a camera delivers), measured from the times
// they arrived over the last two seconds: the mean interval between them,
// fitted through all of them, so that a delivery that came late moves the
// rate by a small part of its lateness, never by a whole frame. The camera
// controller keeps one as its frame-rate meter.
//
// When no event arrived for a second (or for one and a half of the usual
// intervals of a slower source), the rate is 0. After restart() it is 0 until
// two events came: a stream that never delivers reads 0, not the rate it
// asked for.
//
// tick() belongs to the events' thread; rate() may be read from any thread.
class RateCounter {
public:
    // Milliseconds on a monotonic clock; tests pass a manual clock.
    using Clock = std::function<int64_t()>;

    RateCounter();
    explicit RateCounter(Clock clock);

    // Counts one event now.
    void tick();

    // Events per second now; 0 before the second event.
    float rate() const;

    // Forgets every event.
    void restart();

private:
    int64_t at(size_t index) const { return times_[(first_ + index) % times_.size()]; }

    Clock clock_;
    mutable std::mutex mutex_;
    // Arrival times, oldest first, in a ring: no allocation per event.
    std::vector<int64_t> times_;
    size_t first_ = 0;
    size_t count_ = 0;
};

} // namespace app
