#include "app/TimeoutController.h"

#include "app/Clock.h"

#include <algorithm>
#include <cstdint>
#include <exception>
#include <spdlog/spdlog.h>
#include <utility>

namespace app {

TimeoutController::TimeoutController() : clock_(&steady_ms) {}

TimeoutController::TimeoutController(Clock clock) : clock_(std::move(clock)) {}

TimeoutController::~TimeoutController()
{
    // Dropped while the controller is still whole: an entry's destructor may
    // post to it.
    for (std::vector<TimeoutEntry> dropped = takeAll(); !dropped.empty(); dropped = takeAll())
        dropped.clear();
}

std::vector<TimeoutEntry> TimeoutController::takeAll()
{
    std::vector<TimeoutEntry> taken;
    std::lock_guard lock(mutex_);
    taken.swap(entries_);
    return taken;
}

void TimeoutController::setClock(Clock clock)
{
    // The clock replaced goes outside the lock, like everything else that
    // may hold a reference to something whose destructor locks or posts.
    std::lock_guard lock(mutex_);
    clock_.swap(clock);
}

void TimeoutController::setWake(std::function<void()> wake)
{
    std::lock_guard lock(mutex_);
    wake_.swap(wake);
}

void TimeoutController::wake()
{
    std::function<void()> wake;
    {
        std::lock_guard lock(mutex_);
        wake = wake_;
    }
    if (wake)
        wake();
}

void TimeoutController::addTimeout(std::function<bool()> callback, int32_t interval, int32_t repeat)
{
    {
        std::lock_guard lock(mutex_);
        entries_.push_back(
            TimeoutEntry{clock_(), static_cast<int64_t>(interval), repeat, std::move(callback)});
    }
    wake();
}

void TimeoutController::addOnce(std::function<void()> callback)
{
    std::function<bool()> once;
    if (callback) {
        once = [callback = std::move(callback)] {
            callback();
            return false;
        };
    }
    {
        std::lock_guard lock(mutex_);
        entries_.push_back(TimeoutEntry{clock_(), 0, -1, std::move(once), true});
    }
    wake();
}

void TimeoutController::clear()
{
    std::vector<TimeoutEntry> dropped;
    {
        std::lock_guard lock(mutex_);
        dropped.swap(entries_);
        ++clearCount_;
    }
    // Destroyed here, without the lock: a callback may hold the last
    // reference to an object whose destructor takes another lock or posts.
}

size_t TimeoutController::pendingCount() const
{
    std::lock_guard lock(mutex_);
    return entries_.size();
}

int64_t TimeoutController::msUntilDue() const
{
    std::lock_guard lock(mutex_);
    if (entries_.empty())
        return -1;
    const int64_t now = clock_();
    int64_t earliest = INT64_MAX;
    for (const TimeoutEntry& entry : entries_)
        earliest = std::min(earliest, std::max<int64_t>(0, entry.start + entry.interval - now));
    return earliest;
}

bool TimeoutController::runEntry(TimeoutEntry& entry, int64_t now)
{
    if (now - entry.start < entry.interval)
        return true;
    entry.start = now;
    if (!entry.callback)
        return false;
    bool keep = false;
    try {
        keep = entry.callback();
    } catch (const std::exception& e) {
        spdlog::error("TimeoutController::processTimeouts() failed: {}", e.what());
        return false;
    } catch (...) {
        spdlog::error("TimeoutController::processTimeouts() failed: unknown exception");
        return false;
    }
    if (entry.repeat > 0) {
        entry.repeat -= 1;
        if (entry.repeat == 0)
            keep = false;
    }
    return keep;
}

size_t TimeoutController::processTimeouts()
{
    size_t onceRun = 0;
    std::vector<TimeoutEntry> batch;
    int64_t now = 0;
    uint64_t clears = 0;
    {
        std::lock_guard lock(mutex_);
        now = clock_();
        batch.swap(entries_);
        clears = clearCount_;
    }

    // The entries that were waiting when the pass began, then those added while
    // they ran. The list stays with the pass meanwhile, so a nested pass (a
    // callback running a modal event loop) never runs the same entry again.
    // Whatever the pass lets go (entries run for the last time, those a
    // clear() dropped) is destroyed outside the lock: a callback may hold the
    // last reference to an object whose destructor takes another lock or posts,
    // and a thread posting meanwhile must not wait for that destructor.
    std::vector<TimeoutEntry> kept;
    for (int round = 0; round < 2; ++round) {
        for (TimeoutEntry& entry : batch) {
            {
                std::lock_guard lock(mutex_);
                if (clearCount_ != clears)
                    break;
            }
            const bool once = entry.once && entry.callback;
            const bool keep = runEntry(entry, now);
            if (once)
                ++onceRun;
            if (keep)
                kept.push_back(std::move(entry));
        }
        std::vector<TimeoutEntry> dropped;
        std::vector<TimeoutEntry> next;
        {
            std::lock_guard lock(mutex_);
            if (clearCount_ != clears) {
                // clear() ran meanwhile: what the pass held goes, later additions stay.
                dropped.swap(kept);
                clears = clearCount_;
            }
            if (round == 0) {
                next.swap(entries_);
            } else {
                // Kept entries go before the ones added since, keeping the
                // order of addition. Moving an entry runs no code of its
                // callback; the husks left behind go with `next`.
                kept.insert(kept.end(), std::make_move_iterator(entries_.begin()),
                            std::make_move_iterator(entries_.end()));
                entries_.swap(kept);
                next.swap(kept);
            }
        }
        // The round's entries that were not kept, and what a clear() dropped.
        batch.swap(next);
        next.clear();
        dropped.clear();
    }
    return onceRun;
}

} // namespace app
