/*
 * Runs a stream on two threads that share mutex_ and cv_. The frame thread, started by connect,
 * calls the sink's connected callback, then calls frames_queued for each pending delivery, then
 * calls disconnected. The producer thread, started by start_producer, waits for acquisition, paces
 * frames by the real-time clock, manual steps or triggers, renders each frame into a free buffer
 * of the sink core and pushes it out. stop, lose and the destructor set the stop flags and wake
 * both threads. Both threads hold a shared_ptr to the stream, so it lives until they end. The sink
 * reference taken in the constructor is released exactly once through an atomic exchange.
 */
#include "Stream.h"

#include "Camera.h"
#include "FrameRenderer.h"
#include "ImageBuffer.h"
#include "Library.h"
#include "Log.h"
#include "QueueSink.h"
#include "Registration.h"

#include <chrono>
#include <cmath>

namespace vsxsim {

namespace {
using Clock = std::chrono::steady_clock;

// Real steady-clock nanoseconds. They are compared only with each other, for busy_until_ns_.
int64_t since_epoch_ns()
{
    return std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now().time_since_epoch()).count();
}
} // namespace

Stream::Stream(std::shared_ptr<Camera> camera, QueueSink* sink, const vsx_image_type& type, size_t pitch)
    : camera_(std::move(camera)), sink_(sink), sink_ref_(sink), core_(sink->core()), type_(type),
      pitch_(pitch)
{
    // This reference is held until drop_sink_ref releases it through sink_ref_.
    sink_->add_ref();
}

Stream::~Stream()
{
    // Performs the same teardown as stop. If the last owner was one of the stream's own threads,
    // join_thread detaches that thread instead of joining it.
    stop_producer_ = true;
    stop_frames_ = true;
    cv_.notify_all();
    core_->wake();
    join_thread(producer_thread_);
    join_thread(frame_thread_);
    drop_sink_ref();
}

// std::thread::join on the calling thread itself would throw. This happens when the thread's
// captured shared_ptr was the last one and the destructor runs on that thread, so the thread is
// detached and left to finish.
void Stream::join_thread(std::thread& t)
{
    if (!t.joinable())
        return;
    if (t.get_id() == std::this_thread::get_id())
        t.detach();
    else
        t.join();
}

void Stream::drop_sink_ref()
{
    // The exchange makes stop, join, the destructor and the frame thread's self-teardown release
    // the sink at most once, even when they race.
    QueueSink* s = sink_ref_.exchange(nullptr);
    if (s)
        s->release();
}

bool Stream::connect()
{
    // The core is connected before the frame thread exists, so deliveries it waits for already
    // have a target.
    core_->connect(type_, pitch_);
    auto self = shared_from_this();
    frame_thread_ = std::thread([self] { self->frame_main(); });
    std::unique_lock<std::mutex> lock(mutex_);
    // Blocks until frame_main has recorded the sink_connected answer.
    cv_.wait(lock, [&] { return connect_done_; });
    return connect_result_;
}

void Stream::frame_main()
{
    // Lets stop and join recognise a call made from inside one of this stream's callbacks.
    frame_id_ = std::this_thread::get_id();
    const vsx_queuesink_config& cfg = sink_->config();
    vsx_sink* handle = to_c<vsx_sink>(sink_);
    bool accepted = false;
    if (!Registration::exiting()) {
        try {
            in_callback_ = true;
            // With no connected callback, the connection counts as accepted. in_callback_ makes
            // idle() report busy while the callback runs.
            accepted = cfg.sink_connected ? cfg.sink_connected(handle, cfg.context, &type_, 2) : true;
        } catch (...) {
            Log::error("sink connected threw an exception; the connection is refused");
            accepted = false;
        }
        in_callback_ = false;
    }
    {
        std::lock_guard<std::mutex> lock(mutex_);
        connect_result_ = accepted;
        connect_done_ = true;
    }
    cv_.notify_all();
    // A refused connection never sees frames_queued or disconnected. frames_done_ makes finished()
    // and idle() report done.
    if (!accepted) {
        core_->disconnect();
        frames_done_ = true;
        return;
    }
    const std::string serial = camera_->serial();
    for (;;) {
        // The delivery counts as running from the moment it is taken off the
        // queue, through a held callback's delay, until it is counted.
        if (!core_->wait_pending([this] { return stop_frames_.load(); }, [this] { in_callback_ = true; }))
            break;
        // The delay is read for every delivery, so a change takes effect from the next frame.
        int delay = Library::instance().faults().device(serial).callback_delay_ms;
        if (delay > 0)
            std::this_thread::sleep_for(std::chrono::milliseconds(delay));
        // Checked again after the delay, so a stop that arrived while sleeping skips the callback.
        if (stop_frames_.load() || Registration::exiting()) {
            in_callback_ = false;
            break;
        }
        try {
            if (cfg.frames_queued)
                cfg.frames_queued(handle, cfg.context);
        } catch (...) {
            Log::error("frames queued threw an exception");
        }
        // Counted even if the callback threw.
        camera_->frames_delivered.fetch_add(1, std::memory_order_relaxed);
        in_callback_ = false;
    }
    if (!Registration::exiting()) {
        in_callback_ = true;
        try {
            if (cfg.sink_disconnected)
                cfg.sink_disconnected(handle, cfg.context);
        } catch (...) {
            Log::error("sink disconnected threw an exception");
        }
        in_callback_ = false;
    }
    core_->disconnect();
    frames_done_ = true;
    // Set by stop from inside a callback, or by lose. No one joins this thread in those cases, so
    // it releases the sink itself.
    if (self_teardown_)
        drop_sink_ref();
}

void Stream::start_producer()
{
    auto self = shared_from_this();
    producer_thread_ = std::thread([self] { self->producer_main(); });
}

void Stream::set_acquiring(bool on)
{
    {
        std::lock_guard<std::mutex> lock(mutex_);
        // The epoch grows only on an off-to-on change. The producer uses it to restart frame
        // numbers and the schedule for each acquisition.
        if (on && !acquiring_)
            ++acquisition_epoch_;
        acquiring_ = on;
    }
    cv_.notify_all();
}

void Stream::step(int count)
{
    {
        std::lock_guard<std::mutex> lock(mutex_);
        // In the manual clock, each credit lets the producer make one frame.
        credits_ += count;
    }
    cv_.notify_all();
}

void Stream::trigger()
{
    bool missed = false;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        bool realtime = Library::instance().settings().clock == ClockMode::Realtime;
        // triggers_ stays at 0 or 1, because it is raised only from 0 here and in the Line1 pulse.
        // In the real-time clock, a trigger also misses while the last frame's period runs: with a
        // 100 ms period, a trigger 50 ms after a frame misses.
        if (triggers_ > 0 || (realtime && since_epoch_ns() < busy_until_ns_.load()))
            missed = true;
        else
            ++triggers_;
    }
    cv_.notify_all();
    if (missed)
        camera_->on_trigger_missed(camera_->now_ns());
}

// A starved producer does not make the stream busy, because its frame cannot come until the
// listener returns a buffer. Owed::Unknown counts both steps and triggers as owed.
bool Stream::idle() const
{
    if (frames_done_.load())
        return true;
    // A buffer given back ends the wait before the producer wakes to it.
    const bool starved = starved_.load() && core_->free_count() == 0;
    {
        // The producer takes a step or trigger and starts making its frame
        // under this lock, so the two are never both missed.
        std::lock_guard<std::mutex> lock(mutex_);
        if (making_.load())
            return false;
        if (acquiring_.load() && !stop_producer_.load() && !starved) {
            const bool steps = credits_ > 0 && (owed_ == Owed::Steps || owed_ == Owed::Unknown);
            const bool triggers = triggers_ > 0 && (owed_ == Owed::Triggers || owed_ == Owed::Unknown);
            if (steps || triggers)
                return false;
        }
    }
    return core_->pending() == 0 && !in_callback_.load();
}

void Stream::stop()
{
    stop_producer_ = true;
    stop_frames_ = true;
    cv_.notify_all();
    // Wakes the frame thread, which may be waiting inside the core rather than on cv_.
    core_->wake();
    join_thread(producer_thread_);
    if (std::this_thread::get_id() == frame_id_) {
        // Called from one of this stream's own callbacks: the thread finishes
        // (disconnected, teardown) when the callback returns.
        self_teardown_ = true;
        return;
    }
    join_thread(frame_thread_);
    drop_sink_ref();
}

// Never joins, so it can be called from anywhere. The threads run down on their own and the frame
// thread releases the sink.
void Stream::lose()
{
    self_teardown_ = true;
    stop_producer_ = true;
    stop_frames_ = true;
    cv_.notify_all();
    core_->wake();
}

void Stream::join()
{
    // A stream thread cannot join itself, so a call from either one does nothing.
    if (std::this_thread::get_id() == frame_id_ || std::this_thread::get_id() == producer_id_)
        return;
    join_thread(producer_thread_);
    join_thread(frame_thread_);
    drop_sink_ref();
}

void Stream::producer_main()
{
    producer_id_ = std::this_thread::get_id();
    // The settings are a snapshot taken when the thread starts; later changes are not seen by this
    // stream.
    const Settings settings = Library::instance().settings();
    const std::string serial = camera_->serial();
    FrameRenderer renderer;
    renderer.set_seed(static_cast<uint32_t>(settings.seed));
    uint64_t generation = 0;
    uint64_t epoch = 0;
    uint64_t n = 0;
    uint64_t produced = 0;
    int64_t clock_ns = 0;
    // With its own clock, timestamps are counted frame slots instead of the camera's time.
    const bool own_clock = settings.deterministic || settings.clock != ClockMode::Realtime;
    auto next_due = Clock::now();
    auto next_pulse = Clock::now();
    const uint32_t sink_format = type_.pixel_format;

    // Stalled owes nothing. Trigger mode owes triggers. The manual clock owes steps. A
    // free-running clock owes nothing, because it paces itself.
    const auto owed_now = [&](bool stall, bool trigger_mode) {
        if (stall)
            return Owed::Nothing;
        if (trigger_mode)
            return Owed::Triggers;
        return settings.clock == ClockMode::Manual ? Owed::Steps : Owed::Nothing;
    };

    while (!stop_producer_.load()) {
        // Wait for acquisition.
        const bool trigger_mode_before = camera_->trigger_mode();
        {
            std::unique_lock<std::mutex> lock(mutex_);
            owed_ = owed_now(false, trigger_mode_before);
            while (!stop_producer_.load() && !acquiring_.load())
                cv_.wait_for(lock, std::chrono::milliseconds(50));
            if (stop_producer_.load())
                break;
            // A new acquisition restarts n, so its first frame is number 1. produced and clock_ns
            // keep running across acquisitions.
            if (acquisition_epoch_ != epoch) {
                epoch = acquisition_epoch_;
                n = 0;
                next_due = Clock::now();
                next_pulse = Clock::now();
            }
        }
        DeviceFaults faults = Library::instance().faults().device(serial);
        const double period = camera_->frame_period();
        const auto period_d =
            std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(period));
        bool stall = faults.stall;
        bool trigger_mode = camera_->trigger_mode();
        double line1 = 0.0;
        int64_t drop_every = faults.drop_every_nth;
        {
            std::lock_guard<std::mutex> lock(camera_->mutex());
            CameraFeatures& f = camera_->features();
            // Camera features can force a stall and override the drop interval set by the device
            // faults.
            if (f.sim_stall && f.sim_stall->slot().i)
                stall = true;
            if (f.sim_line1)
                line1 = f.sim_line1->slot().f;
            if (f.sim_drop_every && f.sim_drop_every->slot().i > 0)
                drop_every = f.sim_drop_every->slot().i;
        }
        {
            std::lock_guard<std::mutex> lock(mutex_);
            owed_ = owed_now(stall, trigger_mode);
        }
        // While stalled, the thread only polls every 20 ms. next_due is reset so the stall is not
        // later counted as missed slots.
        if (stall) {
            std::unique_lock<std::mutex> lock(mutex_);
            cv_.wait_for(lock, std::chrono::milliseconds(20));
            next_due = Clock::now();
            continue;
        }

        // Wait for the next frame slot.
        {
            std::unique_lock<std::mutex> lock(mutex_);
            if (trigger_mode) {
                if (triggers_ == 0) {
                    auto until = Clock::now() + std::chrono::milliseconds(20);
                    // Line1 pulses arrive at line1 per second in the real-time clock. With line1 =
                    // 10, one trigger is made every 100 ms.
                    if (line1 > 0.0 && settings.clock == ClockMode::Realtime &&
                        camera_->trigger_source() == "Line1") {
                        if (Clock::now() >= next_pulse) {
                            next_pulse = Clock::now() + std::chrono::duration_cast<Clock::duration>(
                                                            std::chrono::duration<double>(1.0 / line1));
                            ++triggers_;
                            // Going back to the top of the loop rereads acquisition, stall and
                            // trigger mode before the new trigger is used.
                            continue;
                        }
                        until = std::min(until, next_pulse);
                    }
                    cv_.wait_until(lock, until);
                    continue;
                }
                // Taking the trigger and setting making_ under one lock means idle() never sees
                // both as absent.
                --triggers_;
                making_ = true;
            } else if (settings.clock == ClockMode::Manual) {
                if (credits_ == 0) {
                    cv_.wait_for(lock, std::chrono::milliseconds(50));
                    continue;
                }
                --credits_;
                making_ = true;
            } else if (settings.clock == ClockMode::Realtime) {
                auto now = Clock::now();
                if (now < next_due) {
                    cv_.wait_until(lock, next_due);
                    continue;
                }
            }
        }

        ++n;
        ++produced;
        // The camera's clock: steady time in real time; otherwise (manual or
        // fast clock, deterministic frames) the frame slots at the frame
        // rate, dropped frames and missed slots included.
        clock_ns += static_cast<int64_t>(std::llround(period * 1e9));
        const int64_t timestamp = own_clock ? clock_ns : camera_->now_ns();
        // Real time plus one period, which trigger() uses to miss triggers that come too soon.
        busy_until_ns_ = since_epoch_ns() + static_cast<int64_t>(period * 1e9);

        ImageBuffer* buffer = nullptr;
        // Free-running real time never waits: with no free buffer, the frame is dropped. Other
        // modes wait for a buffer, and clear making_ and set starved_ meanwhile so idle() can
        // report the stream idle.
        if (settings.clock == ClockMode::Realtime && !trigger_mode)
            buffer = core_->take_free();
        else if ((buffer = core_->take_free()) == nullptr) {
            // Until the listener gives a buffer back, no frame is on its way.
            starved_ = true;
            const bool making = making_.exchange(false);
            buffer = core_->wait_free([this] { return stop_producer_.load(); });
            making_ = making;
            starved_ = false;
        }
        // wait_free returns null when the producer is stopped, so the frame becomes a drop.
        bool drop = buffer == nullptr;
        // Every nth frame of the acquisition is dropped; for example, with 3, frames 3, 6 and 9
        // are dropped.
        if (!drop && drop_every > 0 && n % static_cast<uint64_t>(drop_every) == 0)
            drop = true;
        if (!drop && faults.drop_probability > 0.0 &&
            Library::instance().faults().drop_random(serial, faults.drop_probability))
            drop = true;

        camera_->frames_generated.fetch_add(1, std::memory_order_relaxed);
        if (drop) {
            if (buffer)
                core_->give_back(buffer);
            // A drop caused by stopping is not counted as a dropped frame.
            if (!stop_producer_.load())
                camera_->frames_dropped.fetch_add(1, std::memory_order_relaxed);
        } else {
            uint64_t g = camera_->generation();
            // The renderer is prepared again only when the camera's generation changes. The sink's
            // width and height override the camera's.
            if (g != generation) {
                generation = g;
                RenderParams p = camera_->render_params();
                p.width = type_.width;
                p.height = type_.height;
                renderer.prepare(p, sink_format);
            }
            renderer.render(n, buffer->data(), pitch_);
            buffer->frame_number = n;
            buffer->timestamp_ns = timestamp;
            buffer->has_timestamp = true;
            // Frames that push_output reports dropped are added to the camera's count.
            uint64_t dropped = core_->push_output(buffer);
            if (dropped)
                camera_->frames_dropped.fetch_add(dropped, std::memory_order_relaxed);
        }
        camera_->on_frame_produced(n, timestamp);
        making_ = false;

        // Counts frames across all acquisitions, and a negative value disables it. A value of 0
        // loses the device after the first frame.
        if (faults.lost_after_frames >= 0 && produced >= static_cast<uint64_t>(faults.lost_after_frames)) {
            camera_->lose();
            break;
        }
        if (settings.clock == ClockMode::Realtime && !trigger_mode) {
            next_due += period_d;
            auto now = Clock::now();
            // With a 10 ms period, next_due at t+10 and now at t+35: since 35 > 20, missed = 25/10
            // = 2. next_due moves to t+30, and the clock and the dropped count both advance by 2.
            if (now > next_due + period_d) {
                auto missed = (now - next_due) / period_d;
                next_due += missed * period_d;
                clock_ns += static_cast<int64_t>(missed) * static_cast<int64_t>(std::llround(period * 1e9));
                camera_->frames_dropped.fetch_add(static_cast<uint64_t>(missed), std::memory_order_relaxed);
            }
        }
    }
}

} // namespace vsxsim
