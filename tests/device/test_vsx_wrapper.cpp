/*
 * Checks the vsx wrapper against simulated cameras: error records and exceptions, long strings,
 * typed property views, device enumeration, queue sinks, device-lost and notification callbacks,
 * and release of every handle. The fixture re-initialises the simulated cameras and clears
 * injected faults around each test, and it sets the library-wide default so that errors throw.
 * Each test opens a camera by serial through a fresh enumeration and then works through its
 * property map. Failures are injected with vsxsim_inject_fault as JSON naming a library function
 * and an error code. vsxsim_flush is called before callback counts are checked.
 */
#include "SimulatedCameras.h"
#include "device/DeviceEnum.h"
#include "device/Grabber.h"
#include "device/PropertyMap.h"
#include "device/Sink.h"
#include "support/LogCapture.h"
#include "support/WaitLimit.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <map>
#include <mutex>
#include <nlohmann/json.hpp>
#include <set>
#include <thread>

using namespace std::chrono_literals;
using quorel::test::LibraryDefaultThrows;

namespace {

constexpr const char* kUsbColor = "41000001";  // QU3-C13B
constexpr const char* kGigeColor = "52000003"; // QGE-C16X

// Searches a fresh enumeration on every call. When no serial matches, it returns a
// default-constructed DeviceInfo, which tests detect through its boolean conversion, as at 118 and
// 483.
vsx::DeviceInfo find_camera(const std::string& serial)
{
    for (const vsx::DeviceInfo& info : vsx::DeviceEnum::enumDevices())
        if (info.serial() == serial)
            return info;
    return vsx::DeviceInfo();
}

// A grabber with the camera of the serial open.
std::shared_ptr<vsx::Grabber> open_camera(const std::string& serial)
{
    // Failures here are EXPECTs, not ASSERTs, so the grabber is returned even when the camera was
    // not found or did not open, and the calling test goes on to fail later.
    auto grabber = std::make_shared<vsx::Grabber>();
    const vsx::DeviceInfo info = find_camera(serial);
    EXPECT_TRUE(info) << serial;
    EXPECT_TRUE(grabber->deviceOpen(info));
    return grabber;
}

// SetUp clears faults so that an injection left unconsumed by one test cannot fail the next one,
// and TearDown clears them again.
class Wrapper : public ::testing::Test {
protected:
    void SetUp() override
    {
        quorel::test::init_simulated_cameras();
        vsxsim_clear_faults();
    }
    void TearDown() override { vsxsim_clear_faults(); }

    // Tests that need another setting build their own LibraryDefaultThrows in a narrower scope, as
    // the loop at 156 does for each row.
    LibraryDefaultThrows throws_{true}; // as the main controller sets it
};

} // namespace

// LibraryDefault follows the library-wide setting. With throwing off it acts like Ignore, and with
// throwing on it both throws and records, like Throw. Ignore never touches the record, while
// Record fills it without throwing.
TEST_F(Wrapper, FailureUnderEachBehaviour)
{
    auto grabber = open_camera(kGigeColor);
    const vsx::PropertyMap map = grabber->devicePropertyMap();

    struct Row {
        int behaviour;
        bool libraryThrows;
        bool throws;
        bool recorded; // code and message filled in
    };
    const Row rows[] = {
        {vsx::Error::Ignore, true, false, false},
        {vsx::Error::Record, true, false, true},
        {vsx::Error::LibraryDefault, false, false, false},
        {vsx::Error::LibraryDefault, true, true, true},
        {vsx::Error::Throw, false, true, true},
    };
    for (const Row& row : rows) {
        LibraryDefaultThrows mode(row.libraryThrows);
        vsx::Error err(row.behaviour);
        // Presetting code 42 and "earlier" makes a row that records distinguishable from one that
        // leaves the record alone.
        err.code = 42;
        err.text = "earlier";
        bool threw = false;
        try {
            const vsx::Property missing = map.find("NoSuchFeature", err);
            EXPECT_TRUE(missing.empty());
        } catch (const vsx::VSXException& e) {
            threw = true;
            // The missing feature reports code 4 both in the exception and in the record, and the
            // feature name appears in both messages.
            EXPECT_EQ(e.code(), 4);
            EXPECT_NE(std::string(e.what()).find("NoSuchFeature"), std::string::npos) << e.what();
        }
        EXPECT_EQ(threw, row.throws) << "behaviour " << row.behaviour;
        if (row.recorded) {
            EXPECT_EQ(err.code, 4);
            EXPECT_NE(err.message().find("NoSuchFeature"), std::string::npos);
        } else {
            EXPECT_EQ(err.code, 42) << "an ignored record is left untouched";
            EXPECT_EQ(err.text, "earlier");
        }
    }

    // A later success clears a recording record.
    vsx::Error err(vsx::Error::Record);
    map.find("NoSuchFeature", err);
    // The record has to be non-zero first, or the clearing checked at 184 could not be observed.
    ASSERT_NE(err.code, 0);
    EXPECT_TRUE(map.find("Width", err));
    EXPECT_EQ(err.code, 0);
    EXPECT_EQ(err.message(), "");
}

TEST_F(Wrapper, LongErrorMessagesAndTextsComeBackWhole)
{
    auto grabber = open_camera(kGigeColor);
    const vsx::PropertyMap map = grabber->devicePropertyMap();

    const std::string longMessage(300, 'm');
    // The fault targets vsx_propmap_find with code 1 and a 300-character message. ASSERT_GT
    // requires the simulator to accept it, and the find at 199 must then return both the code and
    // the whole message.
    ASSERT_GT(vsxsim_inject_fault((R"({"function": "vsx_propmap_find", "code": 1, "message": ")" +
                                   longMessage + R"(", "count": 1})")
                                      .c_str()),
              0);
    vsx::Error err(vsx::Error::Record);
    map.find("Width", err);
    EXPECT_EQ(err.code, 1);
    EXPECT_EQ(err.message(), longMessage); // read whole, no trailing NUL

    const vsx::PropString text = map.findString("DiagLongText");
    ASSERT_TRUE(text);
    // The lengths straddle 127/128 and reach 255, and each is filled with a letter picked by
    // length mod 26. For example, 200 % 26 = 18 gives 's'. Each value is read back through both
    // the typed view and the map.
    for (size_t length : {0u, 1u, 126u, 127u, 128u, 200u, 255u}) {
        const std::string value(length, static_cast<char>('a' + length % 26));
        ASSERT_TRUE(text.setValue(value)) << length;
        EXPECT_EQ(text.getValue(), value) << length;
        EXPECT_EQ(map.getValueString("DiagLongText"), value) << length;
    }
}

TEST_F(Wrapper, TypedViewsReadAndWriteEveryKind)
{
    auto grabber = open_camera(kGigeColor);
    const vsx::PropertyMap map = grabber->devicePropertyMap();

    const vsx::PropInteger width = map.findInteger("Width");
    EXPECT_EQ(width.type(), vsx::Integer);
    const int64_t inc = width.increment();
    ASSERT_GT(inc, 0);
    // Four increments above the minimum keeps the value on the increment grid. One increment past
    // the maximum at 226 is out of range, and with the fixture's throwing setting that write
    // surfaces as a VSXException.
    const int64_t target = width.minimum() + 4 * inc;
    EXPECT_TRUE(width.setValue(target));
    EXPECT_EQ(width.value(), target);
    EXPECT_EQ(map.getValueInt64("Width"), target);
    EXPECT_THROW(width.setValue(width.maximum() + inc), vsx::VSXException);

    const vsx::PropFloat exposure = map.findFloat("ExposureTime");
    EXPECT_TRUE(exposure.setValue(20000.0));
    EXPECT_DOUBLE_EQ(exposure.value(), 20000.0);
    EXPECT_LT(exposure.minimum(), exposure.maximum());

    const vsx::PropEnumeration pixelFormat = map.findEnumeration("PixelFormat");
    std::vector<std::string> names;
    for (const vsx::Property& entry : pixelFormat.entries())
        names.push_back(entry.name());
    EXPECT_NE(std::find(names.begin(), names.end(), "BGRa8"), names.end());
    // Switching to BayerGR8 checks that the selected entry's integer matches the enumeration's
    // integer value. The test then sets the format back to BGRa8.
    EXPECT_TRUE(pixelFormat.setValue("BayerGR8"));
    EXPECT_EQ(pixelFormat.selectedEntryName(), "BayerGR8");
    EXPECT_EQ(pixelFormat.selectedEntry().entryIntValue(), pixelFormat.intValue());
    EXPECT_TRUE(pixelFormat.setValue("BGRa8"));

    const vsx::PropBoolean reverseX = map.findBoolean("ReverseX");
    EXPECT_TRUE(reverseX.setValue(true));
    EXPECT_TRUE(reverseX.value());
    EXPECT_TRUE(reverseX.setValue(false));

    const vsx::PropString userId = map.findString("DeviceUserID");
    // The value holds UTF-8 bytes, which must come back unchanged. The string's limit is 64.
    EXPECT_TRUE(userId.setValue("bench \xC3\xBC"));
    EXPECT_EQ(userId.getValue(), "bench \xC3\xBC");
    EXPECT_EQ(userId.maxLength(), 64);

    EXPECT_TRUE(map.findCommand("UserSetLoad").execute());

    const vsx::PropCategory root = map.findCategory("Root");
    EXPECT_TRUE(root.hasFeatures());
    EXPECT_FALSE(root.features().empty());

    // The same feature found twice is the same handle.
    EXPECT_EQ(map.find("Width").handle(), width.handle());
}

// With a Record error, a wrong-kind view comes back empty and records code 103. Without one, every
// as* view of an Integer throws code 103 with exactly the text in its row. The matching asInteger
// at 293 succeeds and resets the record to 0.
TEST_F(Wrapper, WrongKindIsError103)
{
    auto grabber = open_camera(kGigeColor);
    const vsx::Property width = grabber->devicePropertyMap().find("Width");

    vsx::Error record(vsx::Error::Record);
    EXPECT_TRUE(width.asFloat(record).empty());
    EXPECT_EQ(record.code, 103);
    EXPECT_EQ(record.message(), "Property is not of type Float");

    const struct {
        std::function<void()> view;
        const char* text;
    } rows[] = {
        {[&] { width.asFloat(); }, "Property is not of type Float"},
        {[&] { width.asEnumeration(); }, "Property is not of type Enumeration"},
        {[&] { width.asBoolean(); }, "Property is not of type Boolean"},
        {[&] { width.asString(); }, "Property is not of type String"},
        {[&] { width.asCommand(); }, "Property is not of type Command"},
        {[&] { width.asCategory(); }, "Property is not of type Category"},
    };
    for (const auto& row : rows) {
        try {
            row.view();
            // This is reached only when the view did not throw, and the failure is labelled with
            // the row's expected text.
            ADD_FAILURE() << row.text;
        } catch (const vsx::VSXException& e) {
            EXPECT_EQ(e.code(), 103);
            EXPECT_STREQ(e.what(), row.text);
        }
    }
    EXPECT_TRUE(width.asInteger(record));
    EXPECT_EQ(record.code, 0);
}

TEST_F(Wrapper, ListEntriesThatFailAreSkipped)
{
    auto grabber = open_camera(kGigeColor);
    const vsx::PropEnumeration selector =
        grabber->devicePropertyMap().findEnumeration("BalanceRatioSelector");
    // The baseline of three entries is established before the fault at index 1 makes the middle
    // entry fail. entries() then drops that entry and keeps the order of the rest.
    ASSERT_EQ(selector.entries().size(), 3u);
    ASSERT_GT(vsxsim_inject_fault(R"({"function": "vsx_proplist_at", "index": 1, "code": 1})"), 0);
    const std::vector<vsx::Property> entries = selector.entries();
    ASSERT_EQ(entries.size(), 2u);
    EXPECT_EQ(entries[0].name(), "Red");
    EXPECT_EQ(entries[1].name(), "Blue");
}

TEST_F(Wrapper, EnumerationIdentityAndOrder)
{
    const std::vector<vsx::DeviceInfo> first = vsx::DeviceEnum::enumDevices();
    const std::vector<vsx::DeviceInfo> second = vsx::DeviceEnum::enumDevicesNoThrow();
    ASSERT_EQ(first.size(), 5u);
    ASSERT_EQ(second.size(), first.size());
    std::vector<std::string> serials;
    for (size_t i = 0; i < first.size(); ++i) {
        // Two enumerations compare equal camera by camera even though each holds its own handles.
        EXPECT_TRUE(first[i] == second[i]) << "equal across enumerations";
        EXPECT_NE(first[i].handle(), second[i].handle()) << "yet separate snapshots";
        serials.push_back(first[i].serial());
    }
    EXPECT_EQ(serials,
              (std::vector<std::string>{"41000001", "41000002", "52000003", "52000004", "63000005"}));
    EXPECT_FALSE(first[0] == first[1]);
    EXPECT_EQ(first[1].userId(), "mono-left");
    EXPECT_EQ(first[4].uniqueName(), "QAN-V1:63000005");

    // Maps keyed by camera order them by unique name.
    std::map<vsx::DeviceInfo, int> byCamera;
    for (size_t i = 0; i < first.size(); ++i)
        byCamera[first[i]] = static_cast<int>(i);
    // second[2] is a separate snapshot but the same camera, so it overwrites first[2]'s value
    // instead of adding a sixth key.
    byCamera[second[2]] = 99; // the same camera: same key
    ASSERT_EQ(byCamera.size(), 5u);
    std::string previous;
    for (const auto& [info, index] : byCamera) {
        // previous starts empty, so the first name always passes. Each later name must be strictly
        // greater, which proves the map orders by unique name.
        EXPECT_LT(previous, info.uniqueName());
        previous = info.uniqueName();
    }
    EXPECT_EQ(byCamera[first[2]], 99);

    const vsx::DeviceEnum enumerator;
    const std::vector<vsx::DeviceInterface> interfaces = enumerator.getInterfaces();
    // Interfaces are listed by descending transport-layer type, 2, 1 and 0. The GigE camera sits
    // on the middle interface, which holds two devices.
    ASSERT_EQ(interfaces.size(), 3u);
    EXPECT_EQ(interfaces[0].tlType(), 2);
    EXPECT_EQ(interfaces[1].tlType(), 1);
    EXPECT_EQ(interfaces[2].tlType(), 0);
    EXPECT_TRUE(first[2].deviceInterface() == interfaces[1]);
    EXPECT_EQ(interfaces[1].devices().size(), 2u);
}

namespace {

// Records what a queue sink tells it and pops every buffer.
class RecordingListener : public vsx::QueueSinkListener {
public:
    bool sinkConnected(vsx::QueueSink& sink, const vsx::ImageType& type, size_t minBuffers) override
    {
        connectedType = type;
        connectThread = std::this_thread::get_id();
        return sink.allocAndQueueBuffers(std::max<size_t>(3, minBuffers));
    }
    void sinkDisconnected(vsx::QueueSink&) override { ++disconnects; }
    void framesQueued(vsx::QueueSink& sink) override
    {
        std::shared_ptr<vsx::ImageBuffer> buffer = sink.popOutputBuffer();
        if (!buffer)
            return;
        // The image type is read from the popped buffer itself before it is copied to lastType.
        buffer->readImageType();
        std::lock_guard lock(mutex);
        frameThreads.insert(std::this_thread::get_id());
        lastType = buffer->imageType();
        lastPitch = buffer->pitch();
        // Byte 3 is the fourth byte of the first pixel, which in BGRa8 order is the alpha byte
        // that the test expects to be 0xFF.
        firstPixel = static_cast<const uint8_t*>(buffer->ptr())[3];
        ++frames;
        changed.notify_all();
    }

    bool waitFrames(int count)
    {
        std::unique_lock lock(mutex);
        // Returns false if fewer than count frames have arrived within kWaitLimit.
        return changed.wait_for(lock, quorel::test::kWaitLimit, [&] { return frames >= count; });
    }

    vsx::ImageType connectedType;
    std::thread::id connectThread;
    std::atomic<int> disconnects{0};
    std::mutex mutex;
    std::condition_variable changed;
    std::set<std::thread::id> frameThreads;
    vsx::ImageType lastType;
    size_t lastPitch = 0;
    uint8_t firstPixel = 0;
    int frames = 0;
};

} // namespace

TEST_F(Wrapper, QueueSinkDeliversFramesOnTheFrameThread)
{
    auto grabber = open_camera(kGigeColor);
    const vsx::PropertyMap map = grabber->devicePropertyMap();
    map.findEnumeration("PixelFormat").setValue("BGRa8");
    const auto width = static_cast<uint32_t>(map.getValueInt64("Width"));
    const auto height = static_cast<uint32_t>(map.getValueInt64("Height"));

    RecordingListener listener;
    vsx::QueueSinkConfig config;
    config.pixelFormats = {0x02200017}; // BGRa8
    std::shared_ptr<vsx::QueueSink> sink = vsx::QueueSink::create(nullptr, &listener, config);
    ASSERT_TRUE(sink);
    ASSERT_TRUE(grabber->streamSetup(sink, nullptr, 0));
    EXPECT_EQ(listener.connectedType.pixelFormat, 0x02200017u);
    EXPECT_EQ(listener.connectedType.width, width);
    // The connect callback runs on a thread other than the test's.
    EXPECT_NE(listener.connectThread, std::this_thread::get_id());
    EXPECT_EQ(grabber->sink(), sink) << "the living wrapper comes back";

    ASSERT_TRUE(listener.waitFrames(5));
    {
        std::lock_guard lock(listener.mutex);
        // All frames arrive on a single thread that is not the test thread. The pitch may exceed
        // four bytes per pixel times the width, but never fall below it.
        EXPECT_EQ(listener.frameThreads.size(), 1u);
        EXPECT_EQ(listener.frameThreads.count(std::this_thread::get_id()), 0u);
        EXPECT_EQ(listener.lastType.width, width);
        EXPECT_EQ(listener.lastType.height, height);
        EXPECT_GE(listener.lastPitch, width * 4);
        EXPECT_EQ(listener.firstPixel, 0xFF) << "BGRa frames are opaque";
    }
    EXPECT_TRUE(grabber->streamStop());
    // Stopping the stream disconnects the sink exactly once.
    EXPECT_EQ(listener.disconnects, 1);
    EXPECT_FALSE(grabber->isStreaming());
    EXPECT_TRUE(grabber->deviceClose());
}

TEST_F(Wrapper, ARefusedOrThrowingListenerNeverReachesTheLibrary)
{
    struct Throwing : vsx::QueueSinkListener {
        bool sinkConnected(vsx::QueueSink&, const vsx::ImageType&, size_t) override
        {
            throw std::runtime_error("no buffers today");
        }
        void sinkDisconnected(vsx::QueueSink&) override {}
        void framesQueued(vsx::QueueSink&) override {}
    } listener;

    auto grabber = open_camera(kGigeColor);
    quorel::test::LogCapture log;
    vsx::QueueSinkConfig config;
    auto sink = vsx::QueueSink::create(nullptr, &listener, config);
    vsx::Error err(vsx::Error::Record);
    // The exception thrown from sinkConnected is caught before the library sees it. It is logged
    // once at error level, and the setup fails with code 10 in the record and no stream running.
    EXPECT_FALSE(grabber->streamSetup(sink, nullptr, 0, err));
    EXPECT_EQ(err.code, 10);
    EXPECT_EQ(log.count(spdlog::level::err, "QueueSink::sinkConnected() failed: no buffers today"), 1);
    EXPECT_FALSE(grabber->isStreaming());
}

TEST_F(Wrapper, DeviceLostArrivesOnce)
{
    auto grabber = open_camera(kUsbColor);
    std::mutex mutex;
    std::condition_variable changed;
    int calls = 0;
    std::thread::id thread;
    ASSERT_NE(grabber->eventAddDeviceLost([&](vsx::Grabber& g) {
        std::lock_guard lock(mutex);
        EXPECT_EQ(&g, grabber.get());
        thread = std::this_thread::get_id();
        ++calls;
        changed.notify_all();
    }),
              nullptr);

    // Unplugging the USB camera fires the callback. The flush after the wait gives a possible
    // second delivery the chance to arrive before the count is checked.
    ASSERT_TRUE(vsxsim_plug(kUsbColor, false));
    {
        std::unique_lock lock(mutex);
        ASSERT_TRUE(changed.wait_for(lock, quorel::test::kWaitLimit, [&] { return calls > 0; }));
    }
    ASSERT_TRUE(vsxsim_flush(quorel::test::kDeliveryLimitMs));
    EXPECT_EQ(calls, 1);
    EXPECT_NE(thread, std::this_thread::get_id());
    // After the loss the device still counts as open but no longer valid, and it must still close
    // cleanly. Replugging makes it enumerable again.
    EXPECT_TRUE(grabber->isDeviceOpen());
    EXPECT_FALSE(grabber->isDeviceValid());
    EXPECT_TRUE(grabber->deviceClose());
    ASSERT_TRUE(vsxsim_plug(kUsbColor, true));
    EXPECT_TRUE(find_camera(kUsbColor));
}

TEST_F(Wrapper, NotificationsArriveUntilRemoved)
{
    auto grabber = open_camera(kGigeColor);
    const vsx::PropFloat gain = grabber->devicePropertyMap().findFloat("Gain");
    std::atomic<int> calls{0};
    std::atomic<bool> otherThread{false};
    const auto caller = std::this_thread::get_id();
    // The callback runs off the test thread. The count is checked with at least 1 because a single
    // write may notify more than once, and otherThread reflects the latest call.
    void* token = gain.eventAddNotification([&](vsx::Property& changed) {
        otherThread = std::this_thread::get_id() != caller;
        EXPECT_EQ(changed.name(), "Gain");
        ++calls;
    });
    ASSERT_NE(token, nullptr);
    gain.setValue(gain.minimum() + 1.0);
    ASSERT_TRUE(vsxsim_flush(quorel::test::kDeliveryLimitMs));
    EXPECT_GE(calls.load(), 1);
    EXPECT_TRUE(otherThread.load());

    // Once the token is removed, another write followed by a flush must leave the count where it
    // was.
    ASSERT_TRUE(gain.eventRemoveNotification(token));
    const int before = calls;
    gain.setValue(gain.minimum());
    ASSERT_TRUE(vsxsim_flush(quorel::test::kDeliveryLimitMs));
    EXPECT_EQ(calls.load(), before);
}

// Every wrapper is destroyed when the inner scope ends: the properties, their copies, and a
// DeviceInfo copy reassigned from a temporary enumeration. The simulator's statistics must then
// show zero live references for every handle kind.
TEST_F(Wrapper, NoHandleOutlivesItsWrappers)
{
    {
        auto grabber = open_camera(kGigeColor);
        const vsx::PropertyMap map = grabber->devicePropertyMap();
        std::vector<vsx::Property> all = map.all();
        std::vector<vsx::Property> copies = all;
        vsx::DeviceInfo info = grabber->deviceInfo();
        vsx::DeviceInfo copy = info;
        copy = vsx::DeviceEnum::enumDevices().front();
        EXPECT_FALSE(all.empty());
        grabber->deviceClose();
    }
    ASSERT_TRUE(vsxsim_flush(quorel::test::kDeliveryLimitMs));
    const nlohmann::json stats = nlohmann::json::parse(quorel::test::simulator_stats());
    const nlohmann::json& live = stats.at("liveReferences");
    ASSERT_FALSE(live.empty());
    for (auto it = live.begin(); it != live.end(); ++it)
        EXPECT_EQ(it->get<int>(), 0) << it.key() << " handles still referenced";
}
