#include "Streaming.h"

#include "ConfigModel.h"
#include "FuzzSupport.h"
#include "device/Grabber.h"
#include "device/ImageBuffer.h"
#include "device/PixelFormatTables.h"
#include "device/Property.h"
#include "device/PropertyMap.h"
#include "device/Sink.h"
#include "device/VsxError.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <memory>
#include <mutex>
#include <nlohmann/json.hpp>
#include <string>
#include <thread>
#include <vsxsim.h>

namespace quorel::fuzz::simconfig {

namespace {

constexpr int kFrames = 3;

// The library's frame counters of one camera.
struct Counts {
    uint64_t delivered = 0, dropped = 0;
};

Counts counts(const std::string& serial)
{
    std::string text(size_t{1} << 16, '\0');
    size_t size = text.size();
    if (!vsxsim_stats(serial.c_str(), text.data(), &size))
        fail(kReader, "no statistics of camera " + serial);
    text.resize(size > 0 && text[size - 1] == '\0' ? size - 1 : size);
    const nlohmann::json stats = nlohmann::json::parse(text, nullptr, false);
    const nlohmann::json& camera = stats.is_array() && !stats.empty() ? stats.front() : stats;
    if (!camera.is_object() || !camera.contains("framesDelivered") || !camera.contains("framesDropped"))
        fail(kReader, "statistics without frame counts: " + text);
    return {camera["framesDelivered"].get<uint64_t>(), camera["framesDropped"].get<uint64_t>()};
}

// Takes every queued frame off at once and reads all of its bytes.
class FrameCheck : public vsx::QueueSinkListener {
public:
    // padding: the bytes the configuration adds to each row.
    explicit FrameCheck(int64_t padding) : padding_(padding) {}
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
        else if (const int32_t pixel =
                     bytes_per_pixel(display_format_of_sink_format(static_cast<int32_t>(type.pixelFormat)));
                 pixel > 0 && buffer->pitch() != static_cast<size_t>(type.width) * pixel + padding_)
            problem_ = "rows of " + std::to_string(buffer->pitch()) + " bytes, " +
                       std::to_string(type.width) + " pixels of " + std::to_string(pixel) +
                       " bytes and the configuration's padding of " + std::to_string(padding_);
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
    const size_t padding_;
};

} // namespace

void stream(vsx::Grabber& grabber, const vsx::PropertyMap& map, const std::string& serial, int64_t padding)
{
    // Free running, so that every stepped frame is made; a configuration may
    // have removed the feature or given it no "Off". A lens in focus spares
    // the scene its blur, much of what a frame costs.
    vsxsim_camera_write(serial.c_str(), "TriggerMode", "Off");
    vsxsim_camera_write(serial.c_str(), "Focus", "612");
    vsx::Error err(vsx::Error::Record);
    bool freeRunning = true;
    if (const vsx::PropEnumeration trigger = map.findEnumeration("TriggerMode", err))
        freeRunning = trigger.selectedEntryName(err) == "Off";

    auto listener = std::make_shared<FrameCheck>(padding);
    const auto sink = vsx::QueueSink::create(listener, listener.get(), {}, err);
    FUZZ_CHECK(kReader, sink != nullptr, "no sink: " + err.message());
    const Counts before = counts(serial);
    if (!grabber.streamSetup(sink, nullptr, 0, err))
        fail(kReader, "the stream of camera " + serial + " does not start: " + err.message());
    vsxsim_step(serial.c_str(), kFrames);
    // The camera makes the stepped frames on its own thread; a busy machine
    // may take its time, a stream that makes none never ends the wait. The
    // counts are asked for once a millisecond: each question builds the
    // statistics of every camera, which the frames' thread would wait for.
    Counts after = counts(serial);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (freeRunning && after.delivered + after.dropped - before.delivered - before.dropped < kFrames &&
           std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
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

} // namespace quorel::fuzz::simconfig
