#pragma once

#include <vsxcore.h>

#include <cstddef>
#include <cstdint>
#include <deque>
#include <optional>
#include <vector>

namespace app {

// The frames of a recording that wait for the writer: copies of the camera's
// frames, at most `capacity` of them.
//
// When a frame comes and the queue is full, one waiting frame is left out:
// the one whose absence opens the smallest gap in time between the frames
// around it (the earliest of equal ones), counting the frame last taken for
// the writer and the frame that comes. So while the writer is slower than the
// camera, or not yet started, the frames kept stay spread over the
// time, the newest frame is always kept, and the recording's first frame is
// never left out. Buffers are reused from frame to frame.
//
// Not thread-safe: the recording guards it with its own mutex.
class VideoRecorderQueue {
public:
    struct Frame {
        std::vector<uint8_t> pixels;
        vsx_image_type type{};
        size_t pitch = 0;
        std::optional<int64_t> timeNs; // the time the writer writes it at
        int64_t at = 0;                // its place in time, for the spacing (ns)
        bool first = false;            // the recording's first frame
        int32_t leftOutBefore = 0;     // frames left out right before it
    };

    explicit VideoRecorderQueue(size_t capacity = 2);

    // At least 2: the first frame and the newest.
    void setCapacity(size_t capacity);
    size_t capacity() const { return capacity_; }

    // Copies a frame in (bytes from data) at its place `at` in time; true when
    // a waiting frame was left out to make room.
    bool push(const uint8_t* data, size_t bytes, const vsx_image_type& type, size_t pitch,
              std::optional<int64_t> timeNs, int64_t at, bool first);
    // Moves the oldest frame into `into` (whose buffer is kept for reuse);
    // false when none waits.
    bool pop(Frame& into);
    // Drops every waiting frame; returns how many there were.
    size_t clear();
    // Drops every frame and gives the memory of the buffers back.
    void release();

    bool empty() const { return waiting_.empty(); }
    size_t size() const { return waiting_.size(); }
    // The places in time of the waiting frames, oldest first.
    std::vector<int64_t> places() const;

private:
    // The waiting frame to leave out for a frame at `at`, or size() for none.
    size_t victim(int64_t at) const;

    size_t capacity_;
    std::deque<Frame> waiting_;
    std::vector<Frame> spare_;
    std::optional<int64_t> lastTaken_;
};

} // namespace app
