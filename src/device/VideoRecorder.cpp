/*
 * Computes a writer bit rate from quality and pixel rate, maps display formats to writer image
 * types, and runs VideoRecorder as a thin front over its current VideoRecorderSession. start
 * checks, under mutex_, that no recording runs and that no earlier session still writes the file.
 * It then builds and sets up a vsx::VideoWriter and hands it to a new session, which is stored
 * only once its thread has launched. Every other member copies session_ under the mutex, calls the
 * session outside it, and returns neutral values (true, 0, empty) when there is none. The static
 * members forward to the session class's process-wide list of recordings.
 */
#include "device/VideoRecorder.h"

#include "app/Utf8.h"
#include "device/CallbackGuard.h"
#include "device/VideoRecorderSession.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <limits>
#include <spdlog/spdlog.h>
#include <vsxcore.h>

namespace app {

namespace {

// A double truncated toward zero; the lowest int32 when it does not fit.
int32_t truncate_to_int32(double value)
{
    // Both tests are negated so that NaN, which fails every comparison, also yields the lowest
    // int32. The bounds lie one past each end, so -2147483648.7 still truncates to the lowest
    // int32 and 2147483647.9 to the highest.
    if (!(value > static_cast<double>(std::numeric_limits<int32_t>::min()) - 1.0) ||
        !(value < static_cast<double>(std::numeric_limits<int32_t>::max()) + 1.0))
        return std::numeric_limits<int32_t>::min();
    return static_cast<int32_t>(value);
}

} // namespace

int32_t video_bitrate(int32_t quality, double framerate, int64_t width, int64_t height,
                      const std::string& codec)
{
    // The rate is truncated, so 29.97 counts as 29. A NaN or any rate below 2 counts as 1 frame
    // per second.
    const int32_t fps = truncate_to_int32(framerate);
    const int64_t frames = fps > 1 ? fps : 1;
    // 64-bit: a large sensor at a high rate passes 2^31 pixels per second.
    const auto pixelRate = static_cast<float>(frames * height * width);
    const float perFullHd = 2.0093879e-8f; // 1 / (1920 x 1080 x 24)
    // Squared in 64 bits because quality * quality overflows int32 above 46340.
    const auto squared = static_cast<float>(int64_t{quality} * quality);
    // At 1920 x 1080 and 24 fps, pixelRate * perFullHd is about 1. Quality 10 then gives 100 *
    // 1000 + 500000 = 600000, which is 600 kbit/s for H.264 and 300 for H265. Both terms scale
    // with the pixel rate.
    const float rate =
        squared * 0.001f * 1000000.0f * pixelRate * perFullHd + pixelRate * perFullHd * 500000.0f;
    const float kbit = codec == "H265" ? rate / 2000.0f : rate / 1000.0f;
    // A rate beyond int32 becomes the lowest int32, which start's clamp then raises to the
    // writer's minimum.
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

namespace {

// Numbers recordings across every recorder of the process. start pre-increments it, so the first
// id is 1 and recordingId can use 0 for none. It is atomic because each recorder locks only its
// own mutex.
std::atomic<uint64_t> g_recordings{0};

} // namespace

VideoRecorder::VideoRecorder() = default;

VideoRecorder::~VideoRecorder()
{
    // Only a running session is stopped. The process's list of recordings also holds the session,
    // so its thread goes on finishing the file after the recorder is gone.
    vsx::guard_callback("VideoRecorder::~VideoRecorder", [this] { stop(); });
}

std::shared_ptr<VideoRecorderSession> VideoRecorder::session() const
{
    std::lock_guard lock(mutex_);
    return session_;
}

bool VideoRecorder::start(const std::wstring& fileName, const std::string& codec, bool hardwareAcceleration,
                          int32_t quality, double framerate, int64_t width, int64_t height,
                          FinishedHandler finished, const std::optional<ReplaceAgreement>& agreed)
{
    // The lock is held over the whole start so two starts on one recorder cannot both pass the
    // running check. A session that is only finishing does not block a new start; only its own
    // file name does.
    std::lock_guard lock(mutex_);
    if (session_ && session_->recording()) {
        spdlog::error("Failed to start AVI capture: Avi capture still running.");
        return false;
    }
    // Two writers in one file would spoil both.
    if (VideoRecorderSession::writing(fileName)) {
        spdlog::error("Failed to start AVI capture: the file '{}' is still being finished.",
                      wide_to_utf8(fileName));
        return false;
    }
    const int type = codec == "H265" ? vsx::VideoWriter::H265 : vsx::VideoWriter::H264;
    vsx::Error err(vsx::Error::Record);
    auto writer = std::make_unique<vsx::VideoWriter>(type, err);
    // On every early return session_ is left untouched, so tally(), end() and the other getters
    // still describe the last recording.
    if (writer->handle() == nullptr) {
        spdlog::error("Failed to create vsx::VideoWriter: {}", err.message());
        return false;
    }
    const vsx::PropertyMap map = writer->propertyMap(err);
    if (!map) {
        spdlog::error("Failed to get VideoWriter properties: {}", err.message());
        return false;
    }
    // Each setting is made only when the writer has the property, so a writer without it is used
    // unchanged.
    if (map.find("UseHardwareAcceleration", err))
        map.setValueBool("UseHardwareAcceleration", hardwareAcceleration);
    if (map.find("BitRateAuto", err))
        map.setValueBool("BitRateAuto", quality == 0);
    if (quality > 0) {
        if (const vsx::PropInteger bitRate = map.findInteger("BitRate", err)) {
            const int32_t wanted = video_bitrate(quality, framerate, width, height, codec);
            const auto maximum = static_cast<int32_t>(bitRate.maximum());
            const auto minimum = static_cast<int32_t>(bitRate.minimum());
            // min, then max: the wanted rate is put into the writer's range, and the minimum wins
            // should the range be empty.
            bitRate.setValue(std::max(std::min(wanted, maximum), minimum));
        }
    }
    // The file the recording may replace: the one the user agreed to, or
    // what the name holds now.
    const std::optional<FileIdentity> replaces =
        agreed ? agreed->agreed : ReplaceAgreement::now(wide_to_utf8(fileName)).agreed;
    auto session = std::make_shared<VideoRecorderSession>(++g_recordings, fileName, replaces,
                                                          type == vsx::VideoWriter::H265, framerate,
                                                          std::move(writer), std::move(finished));
    // The session is stored only once its thread runs. A failed launch leaves the previous session
    // in place, although its id is already used up.
    if (!session->launch())
        return false;
    session_ = std::move(session);
    return true;
}

bool VideoRecorder::addFrame(const kyr_kelvane::image_descriptor& frame, std::optional<int64_t> takenNs)
{
    const std::shared_ptr<VideoRecorderSession> current = session();
    // Without a session there is nothing to report, hence true. The session is called outside
    // mutex_, so the frame thread never holds both locks.
    return current ? current->add(frame, takenNs) : true;
}

void VideoRecorder::skipFrame()
{
    if (const std::shared_ptr<VideoRecorderSession> current = session())
        current->skip();
}

void VideoRecorder::stop()
{
    if (const std::shared_ptr<VideoRecorderSession> current = session())
        current->stop();
}

void VideoRecorder::waitUntilFinished() const
{
    if (const std::shared_ptr<VideoRecorderSession> current = session())
        current->waitUntilFinished();
}

bool VideoRecorder::isRecording() const
{
    const std::shared_ptr<VideoRecorderSession> current = session();
    return current && current->recording();
}

bool VideoRecorder::isFinishing() const
{
    const std::shared_ptr<VideoRecorderSession> current = session();
    return current && current->finishing();
}

uint64_t VideoRecorder::recordingId() const
{
    const std::shared_ptr<VideoRecorderSession> current = session();
    return current ? current->id() : 0;
}

int32_t VideoRecorder::framesWritten() const
{
    // Reads the same snapshot as tally(), so the count is consistent with the other two fields.
    return tally().written;
}

int32_t VideoRecorder::framesRefused() const
{
    const std::shared_ptr<VideoRecorderSession> current = session();
    return current ? current->refused() : 0;
}

VideoRecorder::Tally VideoRecorder::tally() const
{
    const std::shared_ptr<VideoRecorderSession> current = session();
    // Tally{} is all zeros before the first recording.
    return current ? current->tally() : Tally{};
}

VideoRecorder::End VideoRecorder::end() const
{
    const std::shared_ptr<VideoRecorderSession> current = session();
    return current ? current->end() : End::None;
}

vsx::PropertyMap VideoRecorder::writerProperties() const
{
    const std::shared_ptr<VideoRecorderSession> current = session();
    return current ? current->writerProperties() : vsx::PropertyMap();
}

std::vector<std::wstring> VideoRecorder::finishingFiles()
{
    return VideoRecorderSession::finishingFiles();
}

std::vector<VideoRecorder::Finishing> VideoRecorder::finishingProgress()
{
    return VideoRecorderSession::finishingProgress();
}

int VideoRecorder::cutFinishes()
{
    return VideoRecorderSession::cutFinishes();
}

std::vector<std::wstring> VideoRecorder::abandonFinishes()
{
    return VideoRecorderSession::abandonFinishes();
}

int VideoRecorder::abandonedRunning()
{
    return VideoRecorderSession::abandonedRunning();
}

bool VideoRecorder::isWriting(const std::wstring& fileName)
{
    return VideoRecorderSession::writing(fileName);
}

bool VideoRecorder::isHeldByAnyWriter(const std::wstring& fileName)
{
    vsx::Error err(vsx::Error::Record);
    const bool held = vsx::VideoWriter::fileInUse(fileName, err);
    // An error is only logged; held is returned as the writer reported it.
    if (err.code != 0)
        spdlog::error("VideoRecorder::isHeldByAnyWriter() failed: {}", err.message());
    return held;
}

bool VideoRecorder::waitForFinishes(std::chrono::milliseconds limit)
{
    return VideoRecorderSession::waitForFinishes(limit);
}

} // namespace app
