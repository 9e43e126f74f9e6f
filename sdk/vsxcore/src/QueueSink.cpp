/*
 * Implements the buffer queues behind a queue sink, and the sink handle that owns them. A producer
 * takes a free buffer, fills it and pushes it to the output queue, or gives it back unfilled; the
 * program pops filled buffers and later recycles them into the free list. Every connect and
 * disconnect bumps a generation number, and each buffer carries the generation it was made under.
 * A buffer that comes back from an older generation is destroyed instead of rejoining the lists.
 * One mutex guards all lists and counters, and the condition variable is notified after changes so
 * that wait_free and wait_pending check again.
 */
#include "QueueSink.h"

#include "ImageBuffer.h"
#include "Library.h"
#include "Log.h"
#include "PixelFormat.h"
#include "Registration.h"

#include <cstring>

namespace vsxsim {

// A max_output of 0 means the output queue has no cap.
SinkCore::SinkCore(size_t max_output, std::shared_ptr<SinkAllocator> allocator)
    : max_output_(max_output), allocator_(std::move(allocator))
{
}

SinkCore::~SinkCore()
{
    disconnect();
}

// Bumping the generation makes buffers made under an earlier connection stale, so push_output,
// give_back and recycle destroy them.
void SinkCore::connect(const vsx_image_type& type, size_t pitch)
{
    std::lock_guard<std::mutex> lock(mutex_);
    ++generation_;
    connected_ = true;
    type_ = type;
    pitch_ = pitch;
    pending_ = 0;
}

// Buffers the program holds are not in either list. Their generation no longer matches, so recycle
// destroys them when they come back. Idle buffers are destroyed outside the lock.
void SinkCore::disconnect()
{
    std::vector<ImageBuffer*> idle;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        connected_ = false;
        ++generation_;
        idle.swap(free_);
        idle.insert(idle.end(), output_.begin(), output_.end());
        output_.clear();
        pending_ = 0;
    }
    cv_.notify_all();
    for (ImageBuffer* b : idle)
        b->destroy();
}

bool SinkCore::connected() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return connected_;
}

// All buffers are made outside the lock, and either all of them join the free list or none do. If
// the sink was disconnected or reconnected while they were made, the generation check destroys the
// whole batch.
Status SinkCore::alloc_and_queue(size_t count)
{
    if (count > 1024)
        return {kInvalidParameter, "Too many buffers: " + std::to_string(count)};
    vsx_image_type type;
    size_t pitch;
    uint64_t generation;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        if (!connected_)
            return {kInvalidState, "The sink is not connected to a stream"};
        type = type_;
        pitch = pitch_;
        generation = generation_;
    }
    std::vector<ImageBuffer*> fresh;
    for (size_t i = 0; i < count; ++i) {
        auto* b = new ImageBuffer(weak_from_this(), generation, type, pitch, allocator_);
        if (!b->valid()) {
            b->destroy();
            for (ImageBuffer* f : fresh)
                f->destroy();
            return {kInternal, "The sink's allocator returned no memory"};
        }
        fresh.push_back(b);
    }
    {
        std::lock_guard<std::mutex> lock(mutex_);
        if (!connected_ || generation != generation_) {
            for (ImageBuffer* f : fresh)
                f->destroy();
            return {kInvalidState, "The sink was disconnected"};
        }
        free_.insert(free_.end(), fresh.begin(), fresh.end());
    }
    cv_.notify_all();
    return {};
}

ImageBuffer* SinkCore::take_free()
{
    std::lock_guard<std::mutex> lock(mutex_);
    if (!connected_ || free_.empty())
        return nullptr;
    ImageBuffer* b = free_.back();
    free_.pop_back();
    return b;
}

// A stale buffer is destroyed and counted as one dropped frame. With a cap of 2 and two frames
// queued, a third push moves the oldest back to the free list, lowers pending_ by one and returns
// 1.
uint64_t SinkCore::push_output(ImageBuffer* buffer)
{
    uint64_t dropped = 0;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        if (!connected_ || buffer->generation() != generation_) {
            buffer->destroy();
            return 1;
        }
        if (max_output_ > 0) {
            while (output_.size() >= max_output_) {
                free_.push_back(output_.front());
                output_.pop_front();
                if (pending_ > 0)
                    --pending_;
                ++dropped;
            }
        }
        output_.push_back(buffer);
        ++pending_;
    }
    cv_.notify_all();
    return dropped;
}

void SinkCore::give_back(ImageBuffer* buffer)
{
    {
        std::lock_guard<std::mutex> lock(mutex_);
        if (connected_ && buffer->generation() == generation_) {
            free_.push_back(buffer);
            buffer = nullptr;
        }
    }
    if (buffer)
        buffer->destroy();
    cv_.notify_all();
}

// Does not check the connection, so queued frames can still be popped after a disconnect. held_
// counts popped buffers until recycle.
Status SinkCore::pop_output(ImageBuffer*& out)
{
    std::lock_guard<std::mutex> lock(mutex_);
    if (output_.empty())
        return {kNoData, "No filled buffer in the output queue"};
    out = output_.front();
    output_.pop_front();
    ++held_;
    return {};
}

void SinkCore::recycle(ImageBuffer* buffer)
{
    // The program holds no reference any more: with the fill set (tests),
    // its bytes are written over at once, so that a frame read after its
    // buffer went back shows it, whatever the next frame is rendered into.
    if (const std::optional<uint8_t> fill = Library::instance().settings().returned_fill)
        std::memset(buffer->data(), *fill, buffer->size());
    {
        std::lock_guard<std::mutex> lock(mutex_);
        if (held_ > 0)
            --held_;
        // reuse() runs before the buffer rejoins the free list. A buffer from an older generation
        // is destroyed instead.
        if (connected_ && buffer->generation() == generation_) {
            buffer->reuse();
            free_.push_back(buffer);
            buffer = nullptr;
        }
    }
    if (buffer)
        buffer->destroy();
    cv_.notify_all();
}

void SinkCore::wake()
{
    cv_.notify_all();
}

size_t SinkCore::free_count() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return free_.size();
}

size_t SinkCore::queued_count() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return output_.size();
}

size_t SinkCore::held_count() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return held_;
}

size_t SinkCore::pending() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return pending_;
}

vsx_image_type SinkCore::type() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return type_;
}

// The formats are copied and the pointer cleared, so config_ never points into the program's
// array. An allocator is built only when both allocate and free are given; otherwise SinkCore gets
// none.
QueueSink::QueueSink(const vsx_queuesink_config& config) : Handle(HandleKind::Sink), config_(config)
{
    if (config.pixel_formats)
        formats_.assign(config.pixel_formats, config.pixel_formats + config.pixel_format_count);
    config_.pixel_formats = nullptr;
    std::shared_ptr<SinkAllocator> allocator;
    if (config.allocate && config.free) {
        allocator = std::make_shared<SinkAllocator>();
        allocator->allocate = config.allocate;
        allocator->free = config.free;
        allocator->release = config.allocator_release;
        allocator->context = config.allocator_context;
    }
    core_ = std::make_shared<SinkCore>(config.max_output_buffers, std::move(allocator));
}

QueueSink::~QueueSink()
{
    // Disconnecting first destroys the idle buffers before the program's release function runs.
    // That function is skipped while Registration reports the process exiting.
    core_->disconnect();
    core_.reset();
    if (config_.release && !Registration::exiting()) {
        try {
            config_.release(config_.context);
        } catch (...) {
            Log::error("a sink release function threw an exception");
        }
    }
}

} // namespace vsxsim
