// Property notifications: thread, delivery, removal, release and device close.
#include "SimFixture.h"

#include <algorithm>
#include <chrono>
#include <future>
#include <utility>

using namespace simtest;

// Adds nothing to SimTest, so every test here ends with TearDown's check that no library reference
// is left alive.
class Notifications : public SimTest {};

namespace {
// One instance serves as the ctx of several registrations at once. Calls are told apart by
// property name, and all of them feed the same release counter.
struct Recorder {
    std::mutex mutex;
    std::condition_variable cv;
    std::vector<std::string> names;
    std::vector<std::thread::id> threads;
    // Counts on_release calls. The tests compare it with the number of registrations that removal
    // or device close has ended.
    std::atomic<int> released{0};
    // While true, on_change spins before recording. This lets a test keep a notification call in
    // flight.
    std::atomic<bool> block{false};
    std::atomic<bool> inside{false};
    std::atomic<bool> finished{false};

    // Sets inside before spinning so the test can see that the call has begun. It records the name
    // and thread under mutex, then clears inside, sets finished and wakes wait_count.
    static void on_change(vsx_prop* p, void* ctx)
    {
        auto* self = static_cast<Recorder*>(ctx);
        self->inside = true;
        while (self->block)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        {
            std::lock_guard<std::mutex> lock(self->mutex);
            self->names.emplace_back(vsx_prop_get_name(p));
            self->threads.push_back(std::this_thread::get_id());
        }
        self->inside = false;
        self->finished = true;
        // Notifies after the lock scope ends, so a woken waiter can take mutex at once.
        self->cv.notify_all();
    }
    // The tests expect exactly one call for each registration ended, whether by removal or by
    // device close.
    static void on_release(void* ctx) { ++static_cast<Recorder*>(ctx)->released; }
    size_t count(const std::string& name)
    {
        std::lock_guard<std::mutex> lock(mutex);
        return static_cast<size_t>(std::count(names.begin(), names.end(), name));
    }
    // Until the name was notified `n` times (false after a generous limit).
    bool wait_count(const std::string& name, size_t n)
    {
        // The predicate reads names under the same mutex that on_change holds while appending. A
        // notification that lands between the check and the wait is therefore not lost.
        std::unique_lock<std::mutex> lock(mutex);
        return cv.wait_for(lock, std::chrono::milliseconds(kDeliveryLimitMs), [&] {
            return static_cast<size_t>(std::count(names.begin(), names.end(), name)) >= n;
        });
    }
};
} // namespace

// One Recorder is registered on three features. Gain is written twice with the same value and once
// camera-side, so it is notified 3 times. A LUTIndex write changes LUTValue once, and TriggerMode
// On changes TriggerSoftware's availability once.
TEST_F(Notifications, ArriveOnTheEventThreadForEveryWriteAndDependentChange)
{
    start("gige-color");
    Grabber g = open("52000003");
    Map m = device_map(g.get());
    Recorder r;
    Prop gain = find(m.get(), "Gain");
    Prop lut_value = find(m.get(), "LUTValue");
    Prop swtrigger = find(m.get(), "TriggerSoftware");
    // All three registrations share r and on_release, so released reaches 3 only when all three
    // have ended.
    for (vsx_prop* p : {gain.get(), lut_value.get(), swtrigger.get()})
        ASSERT_TRUE(vsx_prop_event_add_notification(p, &Recorder::on_change, &r, &Recorder::on_release));
    ASSERT_TRUE(vsx_prop_float_set_value(gain.get(), 1.0));
    ASSERT_TRUE(vsx_prop_float_set_value(gain.get(), 1.0)); // the same value notifies again
    set_int(m.get(), "LUTIndex", 7);                        // a dependent value
    set_text(m.get(), "TriggerMode", "On");                 // availability of TriggerSoftware
    // A write on the camera side, not through the property, still notifies Gain. This is the third
    // Gain count.
    ASSERT_TRUE(vsxsim_camera_write("52000003", "Gain", "3"));
    // Waits until pending deliveries have run, so the counts below are final.
    ASSERT_TRUE(vsxsim_flush(kDeliveryLimitMs));
    EXPECT_EQ(r.count("Gain"), 3u);
    EXPECT_EQ(r.count("LUTValue"), 1u);
    EXPECT_EQ(r.count("TriggerSoftware"), 1u);
    // No call ran on the test thread, so setters do not notify synchronously.
    for (auto id : r.threads)
        EXPECT_NE(id, std::this_thread::get_id());
    // Removal through another handle of the same feature; release once; no later call.
    Prop again = find(m.get(), "Gain");
    ASSERT_TRUE(vsx_prop_event_remove_notification(again.get(), &Recorder::on_change, &r));
    EXPECT_EQ(r.released.load(), 1);
    // Removing an already ended registration still succeeds and does not call on_release a second
    // time.
    ASSERT_TRUE(vsx_prop_event_remove_notification(again.get(), &Recorder::on_change, &r)); // already ended
    EXPECT_EQ(r.released.load(), 1);
    // After the removal, this write must leave the Gain count at 3.
    ASSERT_TRUE(vsx_prop_float_set_value(gain.get(), 2.0));
    ASSERT_TRUE(vsxsim_flush(kDeliveryLimitMs));
    EXPECT_EQ(r.count("Gain"), 3u);
    // A null callback is rejected with INVALID_PARAMETER rather than matched against
    // registrations.
    EXPECT_FALSE(vsx_prop_event_remove_notification(gain.get(), nullptr, &r));
    EXPECT_EQ(last_error().code, VSX_ERROR_INVALID_PARAMETER);
    // Closing the device ends the other registrations.
    ASSERT_TRUE(vsx_grabber_device_close(g.get()));
    EXPECT_EQ(r.released.load(), 3);
}

// A notification is held inside on_change while another thread removes the registration. The
// removal must neither return nor release until the callback has finished.
TEST_F(Notifications, RemovalWaitsForACallInFlight)
{
    start("gige-color");
    Grabber g = open("52000003");
    Map m = device_map(g.get());
    Recorder r;
    Prop gain = find(m.get(), "Gain");
    ASSERT_TRUE(vsx_prop_event_add_notification(gain.get(), &Recorder::on_change, &r, &Recorder::on_release));
    // Set before the write so the notification from that write stays inside on_change.
    r.block = true;
    ASSERT_TRUE(vsx_prop_float_set_value(gain.get(), 1.0));
    // Spins until the event thread is inside the callback. Otherwise the removal could run first
    // and pass without any call in flight.
    while (!r.inside)
        std::this_thread::yield();
    // The removal runs on another thread because the test thread must clear block later. A
    // blocking removal on this thread would never return.
    auto removal = std::async(std::launch::async, [&] {
        return vsx_prop_event_remove_notification(gain.get(), &Recorder::on_change, &r);
    });
    // 100 ms without a result shows that removal waits. released still 0 shows that on_release
    // waits too.
    EXPECT_EQ(removal.wait_for(std::chrono::milliseconds(100)), std::future_status::timeout);
    EXPECT_EQ(r.released.load(), 0);
    r.block = false;
    // finished being set when removal returns shows the callback ran to its end first.
    EXPECT_TRUE(removal.get());
    EXPECT_TRUE(r.finished.load());
    EXPECT_EQ(r.released.load(), 1);
}

// The receivers of a change are fixed at the moment of the write. A write made while unregistered
// is not delivered, even when the registration is back before delivery runs.
TEST_F(Notifications, ReceiversAreTakenWhenTheChangeHappens)
{
    start("gige-color");
    Grabber g = open("52000003");
    Map m = device_map(g.get());
    Recorder r;
    Prop ratio = find(m.get(), "BalanceRatio");
    ASSERT_TRUE(
        vsx_prop_event_add_notification(ratio.get(), &Recorder::on_change, &r, &Recorder::on_release));
    // A panel switches its notification off around its own write: no echo afterwards.
    ASSERT_TRUE(vsx_prop_event_remove_notification(ratio.get(), &Recorder::on_change, &r));
    // Written while no registration exists. Re-adding before the flush does not bring this change
    // back.
    ASSERT_TRUE(vsx_prop_float_set_value(ratio.get(), 1.5));
    ASSERT_TRUE(
        vsx_prop_event_add_notification(ratio.get(), &Recorder::on_change, &r, &Recorder::on_release));
    ASSERT_TRUE(vsxsim_flush(kDeliveryLimitMs));
    EXPECT_EQ(r.count("BalanceRatio"), 0u);
    // The selector changes the selected value: notified.
    set_text(m.get(), "BalanceRatioSelector", "Blue");
    ASSERT_TRUE(vsxsim_flush(kDeliveryLimitMs));
    EXPECT_EQ(r.count("BalanceRatio"), 1u);
    ASSERT_TRUE(vsx_prop_event_remove_notification(ratio.get(), &Recorder::on_change, &r));
}

TEST_F(Notifications, DeviceEventsWriteTheirDataBeforeNotifying)
{
    // The manual clock makes frames come only from vsxsim_step.
    start("gige-color", "manual");
    Grabber g = open("52000003");
    Map m = device_map(g.get());
    // The selector is set before EventNotification, which is then written for the event the
    // selector picks.
    set_text(m.get(), "EventSelector", "ExposureEnd");
    set_text(m.get(), "EventNotification", "On");
    Recorder r;
    Prop event = find(m.get(), "EventExposureEnd");
    ASSERT_TRUE(
        vsx_prop_event_add_notification(event.get(), &Recorder::on_change, &r, &Recorder::on_release));
    Listener listener;
    ASSERT_TRUE(vsx_grabber_stream_setup(g.get(), listener.sink(), nullptr, true));
    // Two steps give two frames, each with its own ExposureEnd event.
    ASSERT_TRUE(vsxsim_step("52000003", 2));
    ASSERT_TRUE(listener.wait_frames(2));
    // A frame's events are posted after the frame is handed out, so they may
    // still be on their way when the frame arrives.
    ASSERT_TRUE(r.wait_count("EventExposureEnd", 2));
    // The flush after the wait makes the exact count of 2 below final.
    ASSERT_TRUE(vsxsim_flush(kDeliveryLimitMs));
    EXPECT_EQ(r.count("EventExposureEnd"), 2u);
    // The event feature and its data features hold the second event's values: FrameID 2 and a
    // positive timestamp.
    EXPECT_EQ(get_int(m.get(), "EventExposureEnd"), 0x9002);
    EXPECT_EQ(get_int(m.get(), "EventExposureEndFrameID"), 2);
    EXPECT_GT(get_int(m.get(), "EventExposureEndTimestamp"), 0);
    ASSERT_TRUE(vsx_grabber_stream_stop(g.get()));
    ASSERT_TRUE(vsx_prop_event_remove_notification(event.get(), &Recorder::on_change, &r));
}

namespace {
// Reads an event's FrameID and Timestamp from inside its notification, as a
// program's event log does; the first call waits until the test lets it go.
struct EventReader {
    // The map the callback searches for the event's data features. The test sets it before
    // registering.
    vsx_propmap* map = nullptr;
    // Starts true, so the first notification blocks until the test releases it, and later events
    // queue up behind it.
    std::atomic<bool> hold{true};
    std::mutex mutex;
    std::vector<std::string> lines;

    // Looks up name + "FrameID" and name + "Timestamp" from inside the notification. A feature
    // that is not found leaves -1. The line "name frame timestamp" is split at its last space by
    // the test.
    static void on_event(vsx_prop* p, void* ctx)
    {
        auto* self = static_cast<EventReader*>(ctx);
        while (self->hold)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        const std::string name = vsx_prop_get_name(p);
        int64_t frame = -1, timestamp = -1;
        for (auto [suffix, out] :
             {std::pair<const char*, int64_t*>{"FrameID", &frame}, {"Timestamp", &timestamp}}) {
            vsx_prop* data = nullptr;
            if (vsx_propmap_find(self->map, (name + suffix).c_str(), &data)) {
                vsx_prop_integer_get_value(data, out);
                // Each found property is unreffed so it does not count as a live reference at
                // TearDown.
                vsx_prop_unref(data);
            }
        }
        // Appended under mutex. The test reads lines only after the flush, when no call remains.
        std::lock_guard<std::mutex> lock(self->mutex);
        self->lines.push_back(name + " " + std::to_string(frame) + " " + std::to_string(timestamp));
    }
    // Nothing to count; the test checks only the data read.
    static void on_release(void*) {}
};
} // namespace

// The camera sends its events one after the other and keeps each one's data
// until its notifications have run: a program slower than the frames still
// reads every event's own data, in the order the camera sent them.
TEST_F(Notifications, EachEventIsReadWithItsOwnDataInTheOrderSent)
{
    start("gige-color", "manual");
    Grabber g = open("52000003");
    Map m = device_map(g.get());
    EventReader reader;
    reader.map = m.get();
    std::vector<Prop> events;
    // For each event: select it, turn its notification on, find its feature and register it. The
    // feature names become EventExposureStart and EventExposureEnd.
    for (const char* event : {"ExposureStart", "ExposureEnd"}) {
        set_text(m.get(), "EventSelector", event);
        set_text(m.get(), "EventNotification", "On");
        // Stored in events so each handle lives until its removal at the end.
        events.push_back(find(m.get(), (std::string("Event") + event).c_str()));
        ASSERT_TRUE(vsx_prop_event_add_notification(events.back().get(), &EventReader::on_event, &reader,
                                                    &EventReader::on_release));
    }
    Listener listener;
    ASSERT_TRUE(vsx_grabber_stream_setup(g.get(), listener.sink(), nullptr, true));
    // All four frames are out before the first notification returns.
    ASSERT_TRUE(vsxsim_step("52000003", 4));
    ASSERT_TRUE(listener.wait_frames(4));
    // Lets the queued notifications run. The flush then waits until they have all run.
    reader.hold = false;
    ASSERT_TRUE(vsxsim_flush(kDeliveryLimitMs));

    std::vector<std::string> expected;
    std::vector<int64_t> timestamps;
    // The expected order is, for each frame 1 to 4, the start event before the end event:
    // "EventExposureStart 1", "EventExposureEnd 1", "EventExposureStart 2", and so on, eight
    // entries in all.
    for (int frame = 1; frame <= 4; ++frame)
        for (const char* event : {"EventExposureStart", "EventExposureEnd"})
            expected.push_back(std::string(event) + " " + std::to_string(frame));
    std::vector<std::string> read;
    for (const std::string& line : reader.lines) {
        // A line such as "EventExposureEnd 3 5000" gives "EventExposureEnd 3" for the comparison
        // and 5000 for the timestamps.
        read.push_back(line.substr(0, line.rfind(' ')));
        timestamps.push_back(std::stoll(line.substr(line.rfind(' ') + 1)));
    }
    EXPECT_EQ(read, expected);
    // Sorted with no equal neighbours means strictly increasing, so no event read another event's
    // timestamp.
    EXPECT_TRUE(std::is_sorted(timestamps.begin(), timestamps.end()));
    EXPECT_EQ(std::adjacent_find(timestamps.begin(), timestamps.end()), timestamps.end())
        << "a timestamp repeats";
    ASSERT_TRUE(vsx_grabber_stream_stop(g.get()));
    for (const Prop& event : events)
        ASSERT_TRUE(vsx_prop_event_remove_notification(event.get(), &EventReader::on_event, &reader));
}

// Event data of other kinds comes by configuration: the features added for
// "Overtemperature" are written camera-side, and the event fires with its
// notification On only.
TEST_F(Notifications, ConfiguredEventDataOfEveryKindFiresWithItsEvent)
{
    // An empty camera list; the JSON config builds the camera from the gige-color template plus
    // four added features of different kinds.
    start("", "manual", R"({"cameras": [{"template": "gige-color", "add": [
        {"name": "EventOvertemperature", "kind": "Integer", "category": "EventControl", "max": 65535},
        {"name": "EventOvertemperatureActive", "kind": "Boolean", "category": "EventControl"},
        {"name": "EventOvertemperatureLevel", "kind": "Enumeration", "category": "EventControl",
         "entries": ["Warning", "Critical"]},
        {"name": "EventOvertemperatureAcknowledge", "kind": "Command", "category": "EventControl"}]}]})");
    Grabber g = open("52000003");
    Map m = device_map(g.get());
    Recorder r;
    Prop event = find(m.get(), "EventOvertemperature");
    ASSERT_TRUE(
        vsx_prop_event_add_notification(event.get(), &Recorder::on_change, &r, &Recorder::on_release));

    // The data features are written first and the event feature last. Only the event feature is
    // registered, so the count is 1.
    ASSERT_TRUE(vsxsim_camera_write("52000003", "EventOvertemperatureActive", "true"));
    ASSERT_TRUE(vsxsim_camera_write("52000003", "EventOvertemperatureLevel", "Critical"));
    ASSERT_TRUE(vsxsim_camera_write("52000003", "EventOvertemperature", "36868"));
    ASSERT_TRUE(vsxsim_flush(kDeliveryLimitMs));
    EXPECT_EQ(r.count("EventOvertemperature"), 1u);
    EXPECT_EQ(get_int(m.get(), "EventOvertemperature"), 36868);
    EXPECT_EQ(get_text(m.get(), "EventOvertemperatureActive"), "true");
    EXPECT_EQ(get_text(m.get(), "EventOvertemperatureLevel"), "Critical");

    // Forced: nothing while the notification is Off, one notification when On.
    ASSERT_TRUE(vsxsim_fire_event("52000003", "Overtemperature"));
    ASSERT_TRUE(vsxsim_flush(kDeliveryLimitMs));
    EXPECT_EQ(r.count("EventOvertemperature"), 1u);
    // set_text expects these writes to succeed, so Overtemperature must be a selectable event in
    // this configuration.
    set_text(m.get(), "EventSelector", "Overtemperature");
    set_text(m.get(), "EventNotification", "On");
    ASSERT_TRUE(vsxsim_fire_event("52000003", "Overtemperature"));
    ASSERT_TRUE(vsxsim_flush(kDeliveryLimitMs));
    // With the notification On, the forced event notifies once more, for a total of 2.
    EXPECT_EQ(r.count("EventOvertemperature"), 2u);
    ASSERT_TRUE(vsx_prop_event_remove_notification(event.get(), &Recorder::on_change, &r));
}
