#include "device/VideoRecorder.h"

#include "app/Utf8.h"
#include "device/CallbackGuard.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <spdlog/spdlog.h>
#include <vsxcore.h>

namespace app {

namespace {

// A double truncated toward zero; the lowest int32 when it does not fit.
int32_t truncate_to_int32(double value)
{
    if (!(value > static_cast<double>(std::numeric_limits<int32_t>::min()) - 1.0) ||
        !(value < static_cast<double>(std::numeric_limits<int32_t>::max()) + 1.0))
        return std::numeric_limits<int32_t>::min();
    return static_cast<int32_t>(value);
}

} // namespace

int32_t video_bitrate(int32_t quality, double framerate, int64_t width, int64_t height,
                      const std::string& codec)
{
    const int32_t fps = truncate_to_int32(framerate);
    const int64_t frames = fps > 1 ? fps : 1;
    // 64-bit: a large sensor at a high rate passes 2^31 pixels per second.
    const auto pixelRate = static_cast<float>(frames * height * width);
    const float perFullHd = 2.0093879e-8f; // 1 / (1920 x 1080 x 24)
    const auto squared = static_cast<float>(int64_t{quality} * quality);
    const float rate =
        squared * 0.001f * 1000000.0f * pixelRate * perFullHd + pixelRate * perFullHd * 500000.0f;
    const float kbit = codec == "H265" ? rate / 2000.0f : rate / 1000.0f;
    return truncate_to_int32(static_cast<double>(kbit));
}

uint32_t writer_pixel_format(kyrgx::PixelFormat format)
{
    switch (format) {
    case kyrgx::PixelFormat::RGB24:
        return 0x02180015u; // BGR8
    case kyrgx::PixelFormat::RGB64:
        return 0x02400051u; // BGRa16
    case kyrgx::PixelFormat::MONO8:
        return 0x01080001u;
    case kyrgx::PixelFormat::RGGB8:
        return 0x01080009u; // BayerRG8
    case kyrgx::PixelFormat::GRBG8:
        return 0x01080008u;
    case kyrgx::PixelFormat::GBRG8:
        return 0x0108000Au;
    case kyrgx::PixelFormat::BGGR8:
        return 0x0108000Bu;
    case kyrgx::PixelFormat::MONO16:
        return 0x01100007u;
    case kyrgx::PixelFormat::RGGB16:
        return 0x0110002Fu; // BayerRG16
    case kyrgx::PixelFormat::GRBG16:
        return 0x0110002Eu;
    case kyrgx::PixelFormat::GBRG16:
        return 0x01100030u;
    case kyrgx::PixelFormat::BGGR16:
        return 0x01100031u;
    case kyrgx::PixelFormat::YUV422:
        return 0x02100032u; // YUV422_8
    default:
        return 0x02200017u; // BGRa8
    }
}

VideoRecorder::~VideoRecorder()
{
    vsx::guard_callback("VideoRecorder::~VideoRecorder", [this] { stop(); });
}

bool VideoRecorder::start(const std::wstring& fileName, const std::string& codec, bool hardwareAcceleration,
                          int32_t quality, double framerate, int64_t width, int64_t height)
{
    std::unique_lock lock(mutex_);
    if (recording_) {
        spdlog::error("Failed to start AVI capture: Avi capture still running.");
        return false;
    }
    joinFeeder(lock); // the thread of a recording that ended by itself
    const int type = codec == "H265" ? vsx::VideoWriter::H265 : vsx::VideoWriter::H264;
    vsx::Error err(vsx::Error::Record);
    writer_.reset();
    writer_ = std::make_unique<vsx::VideoWriter>(type, err);
    if (writer_->handle() == nullptr) {
        spdlog::error("Failed to create vsx::VideoWriter: {}", err.message());
        return false;
    }
    const vsx::PropertyMap map = writer_->propertyMap(err);
    if (!map) {
        spdlog::error("Failed to get VideoWriter properties: {}", err.message());
        return false;
    }
    if (map.find("UseHardwareAcceleration", err))
        map.setValueBool("UseHardwareAcceleration", hardwareAcceleration);
    if (map.find("BitRateAuto", err))
        map.setValueBool("BitRateAuto", quality == 0);
    if (quality > 0) {
        if (const vsx::PropInteger bitRate = map.findInteger("BitRate", err)) {
            const int32_t wanted = video_bitrate(quality, framerate, width, height, codec);
            const auto maximum = static_cast<int32_t>(bitRate.maximum());
            const auto minimum = static_cast<int32_t>(bitRate.minimum());
            bitRate.setValue(std::max(std::min(wanted, maximum), minimum));
        }
    }
    fileName_ = fileName;
    hevc_ = type == vsx::VideoWriter::H265;
    framerate_ = framerate;
    lastTakenNs_.reset();
    cutNs_ = 0;
    skipped_ = false;
    frames_ = 0;
    refused_ = 0;
    delivered_ = 0;
    leftOut_ = 0;
    end_ = End::None;
    fileType_ = {};
    stopping_ = false;
    waiting_ = false;
    begun_ = false;
    unreported_ = false;
    try {
        feeder_ = std::thread(&VideoRecorder::feed, this);
    } catch (const std::exception& e) {
        spdlog::error("Failed to start AVI capture: {}", e.what());
        return false;
    }
    recording_ = true;
    return true;
}

bool VideoRecorder::addFrame(const kyr_kelvane::image_descriptor& frame, std::optional<int64_t> takenNs)
{
    std::unique_lock lock(mutex_);
    if (!recording_) {
        const bool ended = unreported_;
        unreported_ = false;
        return !ended;
    }
    const vsx_image_type type{writer_pixel_format(frame.format), frame.width, frame.height};
    if (delivered_ > 0) {
        // The file takes frames of the size it was begun with only: a camera
        // that now delivers another size would have every frame refused.
        if (type.pixel_format != fileType_.pixel_format || type.width != fileType_.width ||
            type.height != fileType_.height) {
            spdlog::error("The recording into the video file ended after {} frames: a frame of {}x{} came "
                          "where the file holds {}x{}",
                          frames_, type.width, type.height, fileType_.width, fileType_.height);
            end_ = End::SizeChanged;
            stopLocked(lock);
            return false;
        }
    }
    fileType_ = type;
    std::optional<int64_t> timeNs;
    if (takenNs) {
        if (skipped_ && lastTakenNs_) {
            // The writer's rate when the camera has none.
            const double rate = framerate_ > 0 ? framerate_ : 25.0;
            const auto period = static_cast<int64_t>(1e9 / rate);
            if (*takenNs - *lastTakenNs_ > period)
                cutNs_ += *takenNs - *lastTakenNs_ - period;
        }
        skipped_ = false;
        lastTakenNs_ = takenNs;
        timeNs = *takenNs - cutNs_;
    }
    ++delivered_;
    if (waiting_)
        ++leftOut_; // the writer is still busy: the newer frame takes its place
    slot_.pixels.assign(frame.data, frame.data + frame.byte_size());
    slot_.type = type;
    slot_.pitch = static_cast<size_t>(frame.pitch);
    slot_.timeNs = timeNs;
    waiting_ = true;
    changed_.notify_all();
    if (!begun_) {
        // The first frame begins the file: a file that cannot be begun ends
        // the recording with this frame.
        changed_.wait(lock, [this] { return begun_; });
        if (unreported_) {
            unreported_ = false;
            return false;
        }
    }
    return true;
}

void VideoRecorder::feed()
{
    bool fileBegun = false;
    std::unique_lock lock(mutex_);
    for (;;) {
        changed_.wait(lock, [this] { return waiting_ || stopping_; });
        if (!waiting_)
            break;
        std::swap(slot_, inHand_);
        waiting_ = false;
        lock.unlock();
        Handed handed = Handed::Failed;
        try {
            if (!fileBegun) {
                vsx::Error err(vsx::Error::Record);
                if (writer_->beginFile(fileName_,
                                       {inHand_.type.pixel_format, inHand_.type.width, inHand_.type.height},
                                       framerate_, err)) {
                    fileBegun = true;
                } else {
                    spdlog::error("Failed to start AVI capture in aviStart(): {}", err.message());
                    handed = Handed::NotBegun;
                }
            }
            if (fileBegun)
                handed = handOver(inHand_);
        } catch (const std::exception& e) {
            spdlog::error("Failed to add frame to video file in aviAddFrame(): {}", e.what());
        }
        lock.lock();
        begun_ = true;
        if (handed == Handed::Written) {
            ++frames_;
        } else if (handed == Handed::Refused || handed == Handed::Failed) {
            ++refused_;
        }
        if (handed == Handed::NotBegun || handed == Handed::Failed) {
            // The recording ends by itself; the next frame reports it.
            end_ = handed == Handed::NotBegun ? End::FileNotBegun : End::WriterFailed;
            recording_ = false;
            stopping_ = true;
            unreported_ = true;
            if (fileBegun)
                finishLocked();
            break;
        }
        changed_.notify_all();
    }
    begun_ = true;
    changed_.notify_all();
}

VideoRecorder::Handed VideoRecorder::handOver(Slot& slot)
{
    vsx::Error err(vsx::Error::Record);
    vsx_imagebuffer* handle = nullptr;
    if (!err.check(vsx_imagebuffer_wrap_memory(&handle, slot.pixels.data(), slot.pixels.size(), slot.pitch,
                                               &slot.type, nullptr, nullptr))) {
        spdlog::error("Failed to create ImageBuffer in aviAddFrame(): {}", err.message());
        return Handed::Lost;
    }
    vsx::ImageBuffer buffer(handle); // wraps the slot's pixels; released at the end
    if (slot.timeNs && !buffer.setTimestamp(*slot.timeNs, err))
        spdlog::error("Failed to time the frame in aviAddFrame(): {}", err.message());
    if (writer_->addFrame(buffer, err))
        return Handed::Written;
    // One line per recording, not one per frame: the count follows at its end.
    bool first = false;
    {
        std::lock_guard lock(mutex_);
        first = refused_ == 0;
    }
    if (first)
        spdlog::error("Failed to add frame to video file in aviAddFrame(): {}", err.message());
    // A failed file (its disk, its encoder) or a writer without a file keeps
    // nothing more.
    if (err.code == VSX_ERROR_FILE_IO || err.code == VSX_ERROR_ENCODER || err.code == VSX_ERROR_INVALID_STATE)
        return Handed::Failed;
    return Handed::Refused;
}

void VideoRecorder::skipFrame()
{
    std::lock_guard lock(mutex_);
    if (recording_)
        skipped_ = true;
}

void VideoRecorder::stop()
{
    std::unique_lock lock(mutex_);
    stopLocked(lock);
}

void VideoRecorder::joinFeeder(std::unique_lock<std::mutex>& lock)
{
    if (!feeder_.joinable())
        return;
    std::thread feeder = std::move(feeder_);
    lock.unlock();
    feeder.join();
    lock.lock();
}

void VideoRecorder::stopLocked(std::unique_lock<std::mutex>& lock)
{
    if (!recording_) {
        joinFeeder(lock);
        return;
    }
    // The frame still waiting goes to the writer first: the file ends with
    // the last frame before the stop.
    recording_ = false;
    stopping_ = true;
    changed_.notify_all();
    joinFeeder(lock);
    finishLocked();
}

void VideoRecorder::finishLocked()
{
    vsx::Error err(vsx::Error::Record);
    if (!writer_->finishFile(err))
        spdlog::error("Failed to finish recording in aviStop(): {}", err.message());
    if (refused_ > 0)
        spdlog::error("The video file holds {} frames; the writer refused {} more", frames_, refused_);
    if (leftOut_ > 0)
        spdlog::warn("The video file '{}' holds {} of the {} frames the camera delivered: the encoder could "
                     "not keep up with the camera, and {} frames were left out evenly over the recording. {} "
                     "keeps more of them.",
                     wide_to_utf8(fileName_), frames_, delivered_, leftOut_,
                     hevc_ ? "H.264, a smaller image or a lower frame rate"
                           : "A smaller image or a lower frame rate");
}

bool VideoRecorder::isRecording() const
{
    std::lock_guard lock(mutex_);
    return recording_;
}

int32_t VideoRecorder::framesWritten() const
{
    std::lock_guard lock(mutex_);
    return frames_;
}

int32_t VideoRecorder::framesRefused() const
{
    std::lock_guard lock(mutex_);
    return refused_;
}

VideoRecorder::Tally VideoRecorder::tally() const
{
    std::lock_guard lock(mutex_);
    return {delivered_, frames_, leftOut_};
}

VideoRecorder::End VideoRecorder::end() const
{
    std::lock_guard lock(mutex_);
    return end_;
}

vsx::PropertyMap VideoRecorder::writerProperties() const
{
    std::lock_guard lock(mutex_);
    vsx::Error err(vsx::Error::Record);
    return writer_ ? writer_->propertyMap(err) : vsx::PropertyMap();
}

} // namespace app
