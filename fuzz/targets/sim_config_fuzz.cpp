// The simulated camera library's configuration (VSXSIM_CONFIG): the cameras
// and interfaces it simulates. The text is given to the library as the tests
// and the program's start give it. Whatever it holds: a refused text leaves
// the camera set as it was, and every camera of a taken one can be listed,
// opened (unless the configuration puts it out of reach, which the open
// reports as such), asked for its features, streamed and closed. Each stepped
// frame of a free-running stream reaches the sink whole, in the type the sink
// was connected with, or is counted as dropped.

#include "FuzzSupport.h"
#include "device/DeviceEnum.h"
#include "device/Grabber.h"
#include "device/ImageBuffer.h"
#include "device/Property.h"
#include "device/PropertyMap.h"
#include "device/Sink.h"
#include "device/VsxError.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <exception>
#include <mutex>
#include <nlohmann/json.hpp>
#include <string>
#include <thread>
#include <vector>
#include <vsxcore.h>
#include <vsxsim.h>

namespace {

constexpr const char* kReader = "vsxsim_configure";
constexpr int kFrames = 3;
const char* const kDefault = R"({"extends": "default"})";
bool g_changed = true;

std::vector<std::string> camera_names()
{
    std::vector<std::string> names;
    vsx::Error err(vsx::Error::Record);
    for (const vsx::DeviceInfo& device : vsx::DeviceEnum::enumDevices(err))
        names.push_back(device.uniqueName(err));
    return names;
}

// The library's frame counters of one camera.
struct Counts {
    uint64_t delivered = 0, dropped = 0;
};

Counts counts(const std::string& serial)
{
    std::string text(size_t{1} << 16, '\0');
    size_t size = text.size();
    if (!vsxsim_stats(serial.c_str(), text.data(), &size))
        quorel::fuzz::fail(kReader, "no statistics of camera " + serial);
    text.resize(size > 0 && text[size - 1] == '\0' ? size - 1 : size);
    const nlohmann::json stats = nlohmann::json::parse(text, nullptr, false);
    const nlohmann::json& camera = stats.is_array() && !stats.empty() ? stats.front() : stats;
    if (!camera.is_object() || !camera.contains("framesDelivered") || !camera.contains("framesDropped"))
        quorel::fuzz::fail(kReader, "statistics without frame counts: " + text);
    return {camera["framesDelivered"].get<uint64_t>(), camera["framesDropped"].get<uint64_t>()};
}

// Takes every queued frame off at once and reads all of its bytes.
class FrameCheck : public vsx::QueueSinkListener {
public:
    bool sinkConnected(vsx::QueueSink& sink, const vsx::ImageType& type, size_t minBuffers) override
    {
        std::lock_guard lock(mutex_);
        type_ = type;
        return sink.allocAndQueueBuffers(std::max<size_t>(4, minBuffers));
    }
    void sinkDisconnected(vsx::QueueSink&) override {}
    // One frame a call, as the program's sink takes them.
    void framesQueued(vsx::QueueSink& sink) override
    {
        vsx::Error err(vsx::Error::Record);
        const auto buffer = sink.popOutputBuffer(err);
        ++frames_;
        std::lock_guard lock(mutex_);
        if (!buffer) {
            problem_ = "frames queued without a frame: " + err.message();
            return;
        }
        const vsx::ImageType& type = buffer->imageType();
        if (!buffer->readImageType(err))
            problem_ = "a frame without its type: " + err.message();
        else if (type.pixelFormat != type_.pixelFormat || type.width != type_.width ||
                 type.height != type_.height)
            problem_ = "a frame of another type than the sink was connected with";
        else if (type.width == 0 || type.height == 0 || !buffer->ptr() || buffer->pitch() < type.width)
            problem_ = "an empty frame or one without memory";
        else {
            // Every byte is read: a buffer shorter than its type says is a finding.
            const auto* bytes = static_cast<const volatile uint8_t*>(buffer->ptr());
            const size_t size = buffer->pitch() * type.height;
            uint8_t sum = 0;
            for (size_t i = 0; i < size; ++i)
                sum = static_cast<uint8_t>(sum + bytes[i]);
            checksum_ += sum;
        }
    }
    int frames() const { return frames_.load(); }
    std::string problem() const
    {
        std::lock_guard lock(mutex_);
        return problem_;
    }

private:
    mutable std::mutex mutex_;
    vsx::ImageType type_;
    std::string problem_;
    std::atomic<int> frames_{0};
    unsigned checksum_ = 0;
};

// Streams the open camera for a few frames of the manual clock.
void stream(vsx::Grabber& grabber, const vsx::PropertyMap& map, const std::string& serial)
{
    // Free running, so that every stepped frame is made; a configuration may
    // have removed the feature or given it no "Off".
    vsxsim_camera_write(serial.c_str(), "TriggerMode", "Off");
    vsx::Error err(vsx::Error::Record);
    bool freeRunning = true;
    if (const vsx::PropEnumeration trigger = map.findEnumeration("TriggerMode", err))
        freeRunning = trigger.selectedEntryName(err) == "Off";

    auto listener = std::make_shared<FrameCheck>();
    const auto sink = vsx::QueueSink::create(listener, listener.get(), {}, err);
    FUZZ_CHECK(kReader, sink != nullptr, "no sink: " + err.message());
    const Counts before = counts(serial);
    if (!grabber.streamSetup(sink, nullptr, 0, err))
        quorel::fuzz::fail(kReader, "the stream of camera " + serial + " does not start: " + err.message());
    vsxsim_step(serial.c_str(), kFrames);
    // The camera makes the stepped frames on its own thread; a busy machine
    // may take its time, a stream that makes none never ends the wait.
    Counts after = counts(serial);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (freeRunning && after.delivered + after.dropped - before.delivered - before.dropped < kFrames &&
           std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::microseconds(200));
        after = counts(serial);
    }
    // Stopped, the stream has made its last call and counted it.
    FUZZ_CHECK(kReader, grabber.streamStop(err), "the stream does not stop: " + err.message());
    after = counts(serial);
    FUZZ_CHECK(kReader, listener->problem().empty(), listener->problem());
    const uint64_t delivered = after.delivered - before.delivered;
    const uint64_t dropped = after.dropped - before.dropped;
    FUZZ_CHECK(kReader, delivered == static_cast<uint64_t>(listener->frames()),
               "the sink saw " + std::to_string(listener->frames()) + " frames of " +
                   std::to_string(delivered) + " delivered");
    if (freeRunning)
        FUZZ_CHECK(kReader, delivered + dropped == kFrames,
                   "of " + std::to_string(kFrames) + " stepped frames " + std::to_string(delivered) +
                       " were delivered and " + std::to_string(dropped) + " dropped");
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    quorel::fuzz::init_environment();
    // Frames only when stepped; sensors small enough for many frames a second.
    ::setenv("VSXSIM_CLOCK", "manual", 1);
    ::setenv("VSXSIM_SENSOR_SCALE", "0.0625", 1);
    const vsx_init_config config{2, 0, 1, nullptr};
    if (!vsx_init_library(&config))
        quorel::fuzz::fail(kReader, "the camera library does not start");
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (g_changed && !vsxsim_configure(kDefault))
        quorel::fuzz::fail(kReader, "the built-in cameras are refused");
    g_changed = false;
    const std::vector<std::string> before = camera_names();

    const std::string text(reinterpret_cast<const char*>(data), size);
    const bool taken = vsxsim_configure(text.c_str());
    if (!taken) {
        FUZZ_CHECK(kReader, camera_names() == before, "a refused configuration changed the cameras");
        return 0;
    }
    g_changed = true;
    try {
        vsx::Error err(vsx::Error::Record);
        for (const vsx::DeviceInfo& device : vsx::DeviceEnum::enumDevices(err)) {
            const std::string serial = device.serial(err);
            vsx::Grabber grabber;
            if (!grabber.deviceOpen(device, err)) {
                FUZZ_CHECK(kReader, err.code == VSX_ERROR_NOT_REACHABLE,
                           "camera " + serial + " does not open: " + err.message());
                continue;
            }
            const vsx::PropertyMap map = grabber.devicePropertyMap(err);
            map.serializeToFile(L"", err);
            stream(grabber, map, serial);
            FUZZ_CHECK(kReader, grabber.deviceClose(err),
                       "camera " + serial + " does not close: " + err.message());
        }
    } catch (const std::exception& e) {
        quorel::fuzz::fail(kReader, std::string("a configured camera threw: ") + e.what());
    }
    return 0;
}
