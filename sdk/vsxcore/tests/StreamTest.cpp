// Streams through a queue sink: threads, callbacks, buffers, drops and clocks.
#include "SimFixture.h"

#include <algorithm>
#include <cstdlib>
#include <nlohmann/json.hpp>

using namespace simtest;

// Adds nothing to SimTest, so TearDown's live-reference check ends each test.
class Streams : public SimTest {};

TEST_F(Streams, CallbacksRunSeriallyOnTheFrameThread)
{
    start("usb-color", "fast");
    Grabber g = open("41000001");
    Listener listener;
    // setup_thread is recorded for comparison, and setup_returned is set right after setup.
    // connected_before_setup_returned then shows that on_connected ran during setup.
    listener.setup_thread = std::this_thread::get_id();
    ASSERT_TRUE(vsx_grabber_stream_setup(g.get(), listener.sink(), nullptr, true)) << last_error().message;
    listener.setup_returned = true;
    EXPECT_EQ(listener.connected.load(), 1);
    EXPECT_TRUE(listener.connected_before_setup_returned.load());
    // The connect callback ran on a thread other than the caller's.
    EXPECT_NE(listener.connect_thread, std::this_thread::get_id());
    EXPECT_TRUE(vsx_grabber_is_streaming(g.get()));
    EXPECT_TRUE(vsx_grabber_is_acquisition_active(g.get()));
    ASSERT_TRUE(listener.wait_frames(20));
    ASSERT_TRUE(vsx_grabber_stream_stop(g.get()));
    EXPECT_EQ(listener.disconnected.load(), 1);
    EXPECT_EQ(listener.overlaps.load(), 0);
    EXPECT_EQ(listener.pop_failures.load(), 0);
    // One entry means every frame callback ran on a single thread, and that thread was the one
    // that connected.
    EXPECT_EQ(listener.frame_threads.size(), 1u);
    EXPECT_EQ(listener.frame_threads[0], listener.connect_thread);
    EXPECT_FALSE(vsx_grabber_is_streaming(g.get()));
    // The default sink format of BayerRG8 is BGRa8, alpha opaque.
    auto t = listener.type();
    EXPECT_EQ(t.pixel_format, VSX_PIXELFORMAT_BGRA8);
    EXPECT_EQ(t.width, 1280u);
    auto f = listener.frame(0);
    // In BGRa8 every fourth byte, starting at index 3, is alpha. The test checks that each one is
    // 0xFF in the first frame.
    for (size_t i = 3; i < f.size(); i += 4)
        ASSERT_EQ(f[i], 0xFF) << i;
}

TEST_F(Streams, StopWaitsForARunningCallbackAndReleasesTheSinkOnce)
{
    start("usb-color", "fast");
    Grabber g = open("41000001");
    auto listener = std::make_unique<Listener>();
    // 30 ms callbacks make it likely that the stop meets one still running.
    listener->delay_ms = 30;
    ASSERT_TRUE(vsx_grabber_stream_setup(g.get(), listener->sink(), nullptr, true));
    ASSERT_TRUE(listener->wait_frames(1));
    // The test's own reference leaves the Listener and is dropped. released stays 0 because the
    // grabber still holds the sink.
    Sink dropped = listener->take_sink(); // the grabber keeps its own reference
    dropped.reset();
    EXPECT_EQ(listener->released.load(), 0);
    ASSERT_TRUE(vsx_grabber_stream_stop(g.get()));
    // No callback runs after stop returned; the grabber's reference was the last.
    int queued = listener->queued.load();
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_EQ(listener->queued.load(), queued);
    EXPECT_EQ(listener->disconnected.load(), 1);
    EXPECT_EQ(listener->released.load(), 1);
    // A second stop on a stream already stopped fails with INVALID_STATE.
    EXPECT_FALSE(vsx_grabber_stream_stop(g.get()));
    EXPECT_EQ(last_error().code, VSX_ERROR_INVALID_STATE);
}

TEST_F(Streams, AHeldSinkReconnectsWithFreshBuffers)
{
    start("gige-color", "fast");
    Grabber g = open("52000003");
    Listener listener;
    ASSERT_TRUE(vsx_grabber_stream_setup(g.get(), listener.sink(), nullptr, true));
    ASSERT_TRUE(listener.wait_frames(3));
    vsx_sink* current = nullptr;
    ASSERT_TRUE(vsx_grabber_get_sink(g.get(), &current));
    EXPECT_EQ(current, listener.sink());
    EXPECT_EQ(vsx_sink_get_type(current), VSX_SINK_QUEUE);
    // vsx_grabber_get_sink hands out a reference, which must be dropped or TearDown counts it.
    vsx_sink_unref(current);
    vsx_display* display = nullptr;
    // A queue sink gives the grabber no display, so the call reports NOT_FOUND.
    EXPECT_FALSE(vsx_grabber_get_display(g.get(), &display));
    EXPECT_EQ(last_error().code, VSX_ERROR_NOT_FOUND);
    ASSERT_TRUE(vsx_grabber_stream_stop(g.get()));
    Map m = device_map(g.get());
    set_text(m.get(), "PixelFormat", "BGRa8");
    set_int(m.get(), "Width", 640);
    // Frames from the first stream are counted so the wait below is for three new ones.
    size_t before = listener.frames();
    ASSERT_TRUE(vsx_grabber_stream_setup(g.get(), listener.sink(), nullptr, true));
    // The same sink connects a second time and takes the new width of 640.
    EXPECT_EQ(listener.connected.load(), 2);
    ASSERT_TRUE(listener.wait_frames(before + 3));
    EXPECT_EQ(listener.type().width, 640u);
    ASSERT_TRUE(vsx_grabber_stream_stop(g.get()));
    EXPECT_EQ(listener.disconnected.load(), 2);
}

TEST_F(Streams, SetupRefusals)
{
    start("usb-mono16", "fast");
    Grabber g = open("41000002");
    Listener refusing;
    // With accept false, on_connected returns false and setup fails with the refusal message.
    refusing.accept = false;
    EXPECT_FALSE(vsx_grabber_stream_setup(g.get(), refusing.sink(), nullptr, true));
    EXPECT_EQ(last_error().code, VSX_ERROR_INVALID_STATE);
    EXPECT_EQ(last_error().message, "Sink refused connection");
    EXPECT_FALSE(vsx_grabber_is_streaming(g.get()));
    // Neither listed code can be produced from this camera's Mono8.
    Listener wrong({VSX_PIXELFORMAT_BGRA16, 0xFFFFFFFFu});
    EXPECT_FALSE(vsx_grabber_stream_setup(g.get(), wrong.sink(), nullptr, true));
    EXPECT_EQ(last_error().code, VSX_ERROR_NOT_SUPPORTED);
    EXPECT_EQ(last_error().message, "Sink format 0x02400051 cannot be produced from 'Mono8'");
    // The first producible code of the list wins; -1 is skipped.
    Listener list({0xFFFFFFFFu, VSX_PIXELFORMAT_BGRA16, VSX_PIXELFORMAT_MONO8});
    // The last argument is false, so setup connects the sink without starting acquisition.
    ASSERT_TRUE(vsx_grabber_stream_setup(g.get(), list.sink(), nullptr, false));
    EXPECT_FALSE(vsx_grabber_is_acquisition_active(g.get()));
    Listener second;
    // A second setup is refused while one stream is set up.
    EXPECT_FALSE(vsx_grabber_stream_setup(g.get(), second.sink(), nullptr, false));
    EXPECT_EQ(last_error().message, "Stream already set up");
    ASSERT_TRUE(vsx_grabber_acquisition_start(g.get()));
    ASSERT_TRUE(list.wait_frames(1));
    EXPECT_EQ(list.type().pixel_format, VSX_PIXELFORMAT_MONO8);
    ASSERT_TRUE(vsx_grabber_acquisition_stop(g.get()));
    // Stopping an acquisition already stopped still succeeds.
    ASSERT_TRUE(vsx_grabber_acquisition_stop(g.get()));
    ASSERT_TRUE(vsx_grabber_stream_stop(g.get()));
    // Once the stream is stopped, acquisition cannot start: INVALID_STATE.
    EXPECT_FALSE(vsx_grabber_acquisition_start(g.get()));
    EXPECT_EQ(last_error().code, VSX_ERROR_INVALID_STATE);
}

TEST_F(Streams, ManualClockProducesExactlyTheSteppedFrames)
{
    start("gige-color", "manual");
    Grabber g = open("52000003");
    Listener listener;
    ASSERT_TRUE(vsx_grabber_stream_setup(g.get(), listener.sink(), nullptr, true));
    // A flush before any step shows that the manual clock makes no frames on its own.
    ASSERT_TRUE(vsxsim_flush(kDeliveryLimitMs));
    EXPECT_EQ(listener.frames(), 0u);
    // The flush alone waits for the stepped frames: a step owes its frame.
    ASSERT_TRUE(vsxsim_step("52000003", 5));
    ASSERT_TRUE(vsxsim_flush(kDeliveryLimitMs));
    EXPECT_EQ(listener.frames(), 5u);
    auto j = nlohmann::json::parse(stats("52000003"));
    EXPECT_EQ(j["framesGenerated"], 5);
    EXPECT_EQ(j["framesDelivered"], 5);
    EXPECT_EQ(j["framesDropped"], 0);
    ASSERT_TRUE(vsx_grabber_stream_stop(g.get()));
}

TEST_F(Streams, AFlushWaitsForHeldCallbacksButNotForFramesWithoutABuffer)
{
    start("gige-color", "manual");
    Grabber g = open("52000003");
    Listener listener;
    ASSERT_TRUE(vsx_grabber_stream_setup(g.get(), listener.sink(), nullptr, true));

    // A held callback is a delivery still running, from the moment its frame
    // left the queue.
    ASSERT_GT(vsxsim_inject_fault(R"({"serial": "52000003", "callbackDelayMs": 300})"), 0);
    ASSERT_TRUE(vsxsim_step("52000003", 1));
    // Polls the stats until the stepped frame is generated, and fails at the delivery limit.
    for (const auto giveUp = std::chrono::steady_clock::now() + std::chrono::milliseconds(kDeliveryLimitMs);
         nlohmann::json::parse(stats("52000003"))["framesGenerated"].get<int>() != 1;) {
        ASSERT_LT(std::chrono::steady_clock::now(), giveUp) << "the stepped frame was not made";
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(50)); // most likely in the held callback by now
    ASSERT_TRUE(vsxsim_flush(kDeliveryLimitMs));
    // One frame means the flush waited for the held callback to finish.
    EXPECT_EQ(listener.frames(), 1u);
    vsxsim_clear_faults();

    // A listener that keeps every buffer: the frames it stepped past them
    // cannot come until it gives some back, and the flush does not wait for them.
    listener.hold_buffers = true;
    ASSERT_TRUE(vsxsim_step("52000003", 8));
    ASSERT_TRUE(vsxsim_flush(kDeliveryLimitMs));
    // Excludes the first frame. At least 3 arrive because on_connected queued at least 3 buffers,
    // and fewer than 8 shows that some are still waiting.
    const size_t held = listener.frames() - 1;
    EXPECT_GE(held, 3u);
    EXPECT_LT(held, 8u);
    listener.hold_buffers = false;
    listener.release_held();
    ASSERT_TRUE(vsxsim_flush(kDeliveryLimitMs));
    // After the buffers are given back, all 1 + 8 stepped frames arrive, so none of the waiting
    // ones was lost.
    EXPECT_EQ(listener.frames(), 9u);
    ASSERT_TRUE(vsx_grabber_stream_stop(g.get()));
}

TEST_F(Streams, ASlowListenerMakesFramesDropInsteadOfSlowingTheClock)
{
    // The realtime clock runs at a requested 100 frames per second against a 40 ms callback, so
    // frames come faster than the listener takes them.
    start("usb-color", "realtime");
    Grabber g = open("41000001");
    Map m = device_map(g.get());
    set_int(m.get(), "Width", 320);
    set_int(m.get(), "Height", 240);
    set_text(m.get(), "ExposureTime", "1000");
    set_text(m.get(), "AcquisitionFrameRate", "100");
    Listener listener;
    listener.delay_ms = 40;
    ASSERT_TRUE(vsx_grabber_stream_setup(g.get(), listener.sink(), nullptr, true));
    ASSERT_TRUE(listener.wait_frames(8));
    ASSERT_TRUE(vsx_grabber_stream_stop(g.get()));
    auto j = nlohmann::json::parse(stats("41000001"));
    // Frames were dropped and fewer were delivered than generated, while callbacks still never
    // overlapped.
    EXPECT_GT(j["framesDropped"].get<int>(), 0);
    EXPECT_GT(j["framesGenerated"].get<int>(), j["framesDelivered"].get<int>());
    EXPECT_EQ(listener.overlaps.load(), 0);
}

TEST_F(Streams, TheOutputQueueCapDropsTheOldestFrames)
{
    start("usb-color", "manual");
    Grabber g = open("41000001");
    // The output queue is capped at 1. With 50 ms callbacks, three quick steps overflow it.
    Listener listener({}, 1);
    listener.delay_ms = 50;
    ASSERT_TRUE(vsx_grabber_stream_setup(g.get(), listener.sink(), nullptr, true));
    ASSERT_TRUE(vsxsim_step("41000001", 3));
    ASSERT_TRUE(listener.wait_frames(1));
    ASSERT_TRUE(vsxsim_flush(kDeliveryLimitMs));
    EXPECT_EQ(listener.pop_failures.load(), 0);
    auto j = nlohmann::json::parse(stats("41000001"));
    EXPECT_EQ(j["framesGenerated"].get<int>(), 3);
    // Each of the 3 generated frames is either delivered or dropped, and no pop found an empty
    // queue.
    EXPECT_EQ(listener.frames() + j["framesDropped"].get<size_t>(), 3u);
    ASSERT_TRUE(vsx_grabber_stream_stop(g.get()));
}

// With VSXSIM_RETURNED_FILL a buffer the program gives back is written over
// at once, before any frame is rendered into it again; without it (or with a
// value that is no byte) it keeps the frame's bytes.
TEST_F(Streams, ABufferGivenBackTakesTheReturnedFill)
{
    // Each row gives the variable's value and the byte expected afterwards. "256" is outside a
    // byte and "many" is not a number, so both leave the frame's bytes.
    const struct {
        const char* fill; // null: unset
        int byte;         // -1: the frame's bytes stay
    } rows[] = {{"0xa5", 0xa5}, {"7", 7}, {nullptr, -1}, {"256", -1}, {"many", -1}};
    for (const auto& row : rows) {
        SCOPED_TRACE(row.fill ? row.fill : "unset");
        if (row.fill)
            setenv("VSXSIM_RETURNED_FILL", row.fill, 1);
        start("usb-color", "manual");
        // Unset right after start, so only this row's library start sees it.
        unsetenv("VSXSIM_RETURNED_FILL");
        {
            Grabber g = open("41000001");
            Listener listener;
            listener.hold_buffers = true;
            ASSERT_TRUE(vsx_grabber_stream_setup(g.get(), listener.sink(), nullptr, true));
            ASSERT_TRUE(vsxsim_step("41000001", 1));
            ASSERT_TRUE(vsxsim_flush(kDeliveryLimitMs));
            ASSERT_EQ(listener.frames(), 1u);
            const std::vector<uint8_t> frame = listener.frame(0);
            // A uniform frame would look the same filled or kept, so the check needs varied bytes.
            ASSERT_NE(std::count(frame.begin(), frame.end(), frame[0]), static_cast<ptrdiff_t>(frame.size()))
                << "a uniform frame shows no fill";
            const std::vector<const uint8_t*> held = listener.held_data();
            ASSERT_EQ(held.size(), 1u);
            listener.release_held();
            // No frame was stepped since: the buffer waits among the free ones.
            const std::vector<uint8_t> after(held[0], held[0] + frame.size());
            if (row.byte < 0)
                EXPECT_TRUE(after == frame) << "the buffer changed when it went back";
            else
                EXPECT_EQ(std::count(after.begin(), after.end(), static_cast<uint8_t>(row.byte)),
                          static_cast<ptrdiff_t>(after.size()))
                    << "the buffer kept bytes of its frame";
            ASSERT_TRUE(vsx_grabber_stream_stop(g.get()));
        }
        // Each row stops the library itself so the next start is fresh. The framework's own call
        // then finds started_ false.
        TearDown();
    }
}

TEST_F(Streams, TriggerModeMakesOneFramePerTrigger)
{
    start("gige-color", "fast");
    Grabber g = open("52000003");
    Map m = device_map(g.get());
    // With the trigger on, the flush below shows that no frame comes without a trigger.
    set_text(m.get(), "TriggerMode", "On");
    Listener listener;
    ASSERT_TRUE(vsx_grabber_stream_setup(g.get(), listener.sink(), nullptr, true));
    ASSERT_TRUE(vsxsim_flush(kDeliveryLimitMs));
    EXPECT_EQ(listener.frames(), 0u);
    ASSERT_TRUE(vsx_propmap_execute_command(m.get(), "TriggerSoftware"));
    // The flush waits for the software trigger's frame, which makes exactly one.
    ASSERT_TRUE(vsxsim_flush(kDeliveryLimitMs)); // a trigger owes its frame
    EXPECT_EQ(listener.frames(), 1u);
    set_text(m.get(), "TriggerSource", "Line1");
    ASSERT_TRUE(vsxsim_trigger_line("52000003", "Line1"));
    // The line trigger's frame is waited for first. The flush then shows that no second frame
    // follows it.
    ASSERT_TRUE(listener.wait_frames(2));
    ASSERT_TRUE(vsxsim_flush(kDeliveryLimitMs));
    EXPECT_EQ(listener.frames(), 2u);
    ASSERT_TRUE(vsx_grabber_stream_stop(g.get()));
}
