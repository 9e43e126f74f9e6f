// Device loss: by unplugging, by an injected fault and by the simulation command.
#include "SimFixture.h"

using namespace simtest;

class Loss : public SimTest {};

namespace {
// Gathers device-lost callbacks for one grabber: how many calls came, the thread that made the
// last one, and how many times the library released the context. The counters are atomic because
// the callbacks run on a thread other than the test's.
struct LostEvents {
    std::atomic<int> calls{0};
    std::atomic<int> released{0};
    std::thread::id thread;
    static void on_lost(vsx_grabber*, void* ctx)
    {
        auto* self = static_cast<LostEvents*>(ctx);
        // The test compares this with its own thread id to show that the event was delivered from
        // another thread.
        self->thread = std::this_thread::get_id();
        ++self->calls;
    }
    static void on_release(void* ctx) { ++static_cast<LostEvents*>(ctx)->released; }
};
} // namespace

TEST_F(Loss, AnUnpluggedStreamingCameraIsLostOnce)
{
    start("usb-color,gige-color", "fast");
    LostEvents events;
    {
        Grabber g = open("52000003");
        ASSERT_TRUE(vsx_grabber_event_add_device_lost(g.get(), &LostEvents::on_lost, &events,
                                                      &LostEvents::on_release));
        Map m = device_map(g.get());
        Listener listener;
        ASSERT_TRUE(vsx_grabber_stream_setup(g.get(), listener.sink(), nullptr, true));
        ASSERT_TRUE(listener.wait_frames(2));
        // After the unplug, the grabber still counts the device as open. It reports it as not
        // valid, not streaming and not acquiring.
        ASSERT_TRUE(vsxsim_plug("52000003", false));
        EXPECT_TRUE(vsx_grabber_is_device_open(g.get()));
        EXPECT_FALSE(vsx_grabber_is_device_valid(g.get()));
        EXPECT_FALSE(vsx_grabber_is_streaming(g.get()));
        EXPECT_FALSE(vsx_grabber_is_acquisition_active(g.get()));
        // The flush comes before the counters are read, so a lost event that is still queued
        // cannot be missed or counted late.
        ASSERT_TRUE(vsxsim_flush(kDeliveryLimitMs));
        EXPECT_EQ(events.calls.load(), 1);
        EXPECT_NE(events.thread, std::this_thread::get_id());
        EXPECT_EQ(listener.disconnected.load(), 1);
        int64_t v = 0;
        // A read from the lost device's map fails with VSX_ERROR_DEVICE_LOST. The property object
        // itself can still be found and named.
        EXPECT_FALSE(vsx_propmap_get_value_int64(m.get(), "Width", &v));
        EXPECT_EQ(last_error().code, VSX_ERROR_DEVICE_LOST);
        Prop width = find(m.get(), "Width");
        EXPECT_STREQ(vsx_prop_get_name(width.get()), "Width");
        // Gone from the list until plugged again.
        EXPECT_FALSE(devinfo("52000003"));
        EXPECT_TRUE(vsx_grabber_device_close(g.get()));
        EXPECT_FALSE(vsx_grabber_is_device_open(g.get()));
        // Closing the device does not release the callback context. Only destroying the grabber at
        // the end of this scope does.
        EXPECT_EQ(events.released.load(), 0); // lives until the grabber goes
    }
    // The release happens exactly once, and neither the close nor the destruction raised a second
    // lost event.
    EXPECT_EQ(events.released.load(), 1);
    EXPECT_EQ(events.calls.load(), 1);
    ASSERT_TRUE(vsxsim_plug("52000003", true));
    Grabber again = open("52000003");
    EXPECT_TRUE(vsx_grabber_is_device_valid(again.get()));
}

TEST_F(Loss, InjectedLossAfterFramesAndTheSimulationCommand)
{
    start("usb-color,gige-color", "fast");
    // The fault rule ends device 41000001 after its fourth frame.
    ASSERT_GT(vsxsim_inject_fault(R"({"serial": "41000001", "deviceLostAfterFrames": 4})"), 0);
    LostEvents events;
    Grabber g = open("41000001");
    ASSERT_TRUE(
        vsx_grabber_event_add_device_lost(g.get(), &LostEvents::on_lost, &events, &LostEvents::on_release));
    Listener listener;
    ASSERT_TRUE(vsx_grabber_stream_setup(g.get(), listener.sink(), nullptr, true));
    // Polls every 10 ms until the lost callback arrives or the delivery limit passes.
    for (const auto giveUp = std::chrono::steady_clock::now() + std::chrono::milliseconds(kDeliveryLimitMs);
         events.calls.load() == 0 && std::chrono::steady_clock::now() < giveUp;)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    ASSERT_TRUE(vsxsim_flush(kDeliveryLimitMs));
    EXPECT_EQ(events.calls.load(), 1);
    EXPECT_LE(listener.frames(), 4u);
    EXPECT_FALSE(vsx_grabber_is_streaming(g.get()));
    // Stopping a stream that the loss already ended fails, while closing the device still
    // succeeds.
    EXPECT_FALSE(vsx_grabber_stream_stop(g.get()));
    EXPECT_TRUE(vsx_grabber_device_close(g.get()));
    // Faults are cleared so that the second camera below is lost only through the command.
    vsxsim_clear_faults();

    LostEvents command_events;
    Grabber c = open("52000003");
    ASSERT_TRUE(vsx_grabber_event_add_device_lost(c.get(), &LostEvents::on_lost, &command_events,
                                                  &LostEvents::on_release));
    Map m = device_map(c.get());
    // The SimDeviceLost command, run through the device map, takes the same lost path as an
    // unplug.
    ASSERT_TRUE(vsx_propmap_execute_command(m.get(), "SimDeviceLost"));
    ASSERT_TRUE(vsxsim_flush(kDeliveryLimitMs));
    EXPECT_EQ(command_events.calls.load(), 1);
    EXPECT_FALSE(vsx_grabber_is_device_valid(c.get()));
}
