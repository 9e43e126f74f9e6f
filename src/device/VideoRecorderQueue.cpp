/*
 * Keeps the frames waiting for the writer in arrival order and recycles their pixel buffers
 * through a spare list. push makes room first, when the queue is full, by leaving out the victim
 * frame and passing its count of left-out frames on to its successor. pop hands out the front
 * frame, keeps the caller's old buffer for reuse, and records its place as lastTaken_, which
 * victim uses as the neighbour before the oldest waiting frame.
 */
#include "device/VideoRecorderQueue.h"

#include <algorithm>
#include <cstddef>
#include <limits>
#include <utility>

namespace app {

// Lowering the capacity drops nothing by itself. A push on a queue above capacity leaves out one
// frame and adds one, so the size falls only through pops.
VideoRecorderQueue::VideoRecorderQueue(size_t capacity) : capacity_(std::max<size_t>(capacity, 2)) {}

void VideoRecorderQueue::setCapacity(size_t capacity)
{
    capacity_ = std::max<size_t>(capacity, 2);
}

// Waiting at 0 (first), 40 and 80 with a frame coming at 120: 40 opens 80 - 0 = 80 and 80 opens
// 120 - 40 = 80. The strict < keeps the earlier one, 40. size() is returned only when every
// waiting frame is marked first.
size_t VideoRecorderQueue::victim(int64_t at) const
{
    size_t chosen = waiting_.size();
    int64_t smallest = std::numeric_limits<int64_t>::max();
    for (size_t i = 0; i < waiting_.size(); ++i) {
        if (waiting_[i].first)
            continue;
        const std::optional<int64_t> before = i > 0 ? std::optional<int64_t>(waiting_[i - 1].at) : lastTaken_;
        const int64_t after = i + 1 < waiting_.size() ? waiting_[i + 1].at : at;
        // Without a frame before it, leaving it out would open a gap back to
        // the recording's start: the last choice.
        const int64_t gap = before ? after - *before : std::numeric_limits<int64_t>::max() - 1;
        if (gap < smallest) {
            smallest = gap;
            chosen = i;
        }
    }
    return chosen;
}

bool VideoRecorderQueue::push(const uint8_t* data, size_t bytes, const vsx_image_type& type, size_t pitch,
                              std::optional<int64_t> timeNs, int64_t at, bool first)
{
    bool leftOut = false;
    int32_t carried = 0;
    if (waiting_.size() >= capacity_) {
        const size_t out = victim(at);
        if (out < waiting_.size()) {
            // The left-out frame's own count plus itself passes to the next waiting frame, or to
            // the incoming frame when it was the newest. This is how the session learns how many
            // frames lie in each gap.
            const int32_t before = waiting_[out].leftOutBefore + 1;
            if (out + 1 < waiting_.size())
                waiting_[out + 1].leftOutBefore += before;
            else
                carried = before;
            // Its buffer is reused just below for the incoming frame, so a full queue of
            // same-sized frames allocates nothing.
            spare_.push_back(std::move(waiting_[out]));
            waiting_.erase(waiting_.begin() + static_cast<std::ptrdiff_t>(out));
            leftOut = true;
        }
    }
    Frame frame;
    if (!spare_.empty()) {
        frame = std::move(spare_.back());
        spare_.pop_back();
    }
    frame.pixels.assign(data, data + bytes);
    frame.type = type;
    frame.pitch = pitch;
    frame.timeNs = timeNs;
    frame.at = at;
    frame.first = first;
    frame.leftOutBefore = carried;
    waiting_.push_back(std::move(frame));
    return leftOut;
}

bool VideoRecorderQueue::pop(Frame& into)
{
    if (waiting_.empty())
        return false;
    // The caller's previous frame is kept as a spare only if it has a buffer; the first pop into
    // an empty Frame adds none.
    Frame done = std::move(into);
    into = std::move(waiting_.front());
    waiting_.pop_front();
    lastTaken_ = into.at;
    if (done.pixels.capacity() > 0)
        spare_.push_back(std::move(done));
    // Spare buffers beyond a full queue would only hold memory.
    while (spare_.size() > capacity_)
        spare_.pop_back();
    return true;
}

// The buffers stay as spares, and lastTaken_ is kept.
size_t VideoRecorderQueue::clear()
{
    const size_t dropped = waiting_.size();
    for (Frame& frame : waiting_)
        spare_.push_back(std::move(frame));
    waiting_.clear();
    return dropped;
}

void VideoRecorderQueue::release()
{
    waiting_.clear();
    spare_.clear();
    spare_.shrink_to_fit();
}

std::vector<int64_t> VideoRecorderQueue::places() const
{
    std::vector<int64_t> places;
    places.reserve(waiting_.size());
    for (const Frame& frame : waiting_)
        places.push_back(frame.at);
    return places;
}

} // namespace app
