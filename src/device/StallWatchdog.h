#pragma once

#include <atomic>
#include <cstdint>

namespace app {

// Notices a stream that stopped delivering. The frame thread records when
// each frame arrives and while it is being delivered; the GUI thread asks
// whether more than 5000 ms passed since the stream started or resumed (or
// since the last frame) with nothing delivered. It judges only from those
// times, never from when the GUI thread last looked, so a GUI thread that was
// busy (opening further cameras) cannot make a delivering camera look
// stalled. The notification thread re-arms it when the trigger mode changes.
// A stall is reported once per arming.
class StallWatchdog {
public:
    static constexpr int64_t kStallMs = 5000;

    // No frame yet, the stream started now, armed.
    void restart(int64_t now) { rearm(now, true); }
    // No frame yet, quiet since now, armed as given.
    void rearm(int64_t now, bool armed);
    // The quiet time starts again now; the arming stays (a message box about
    // the camera was open meanwhile).
    void touch(int64_t now) { lastActivity_.store(now); }
    // The stream goes on after a pause: quiet since now and armed, as at a
    // start; the frames counted so far stay.
    void resume(int64_t now)
    {
        lastActivity_.store(now);
        armed_.store(true);
    }
    // Frame thread: a frame arrived at now and is being delivered.
    void frameArrived(int64_t now);
    // Frame thread: the frame's delivery ended at now; one more frame.
    void frameDelivered(int64_t now);

    // True once when armed and nothing arrived for more than 5000 ms; never
    // while a frame is being delivered.
    bool poll(int64_t now);

    bool armed() const { return armed_.load(); }
    uint32_t frames() const { return frames_.load(); }

private:
    std::atomic<bool> armed_{false};
    std::atomic<bool> delivering_{false};
    // The stream's start, the last frame's arrival or delivery, or a touch.
    std::atomic<int64_t> lastActivity_{0};
    std::atomic<uint32_t> frames_{0};
};

} // namespace app
