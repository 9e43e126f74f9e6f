// The video encoder: one open file at a time (detail::Recording), its calls
// taken one at a time but for the cut and the progress.

#include "media/VideoEncoder.h"

#include "media/VideoEncoderRecording.h"

#include <atomic>
#include <exception>
#include <mutex>

namespace vsxsim::media {

using detail::Recording;

struct VideoEncoder::Impl {
    std::mutex api; // one call at a time (but cut and progress)
    std::shared_ptr<Recording> recording;
    std::atomic<bool> open{false};
    const std::shared_ptr<EncoderProgress> progress = std::make_shared<EncoderProgress>();
    // The recording that a cut reaches, also while a call waits.
    std::mutex current_mutex;
    std::shared_ptr<Recording> current;

    void set_current(std::shared_ptr<Recording> now)
    {
        std::lock_guard<std::mutex> lock(current_mutex);
        current = std::move(now);
    }

    Status close(bool discard_if_empty)
    {
        if (!recording)
            return {};
        const Status status = recording->close(discard_if_empty);
        set_current(nullptr);
        recording.reset();
        open = false;
        return status;
    }
};

VideoEncoder::VideoEncoder() : impl_(std::make_unique<Impl>()) {}

VideoEncoder::~VideoEncoder()
{
    try {
        std::lock_guard<std::mutex> lock(impl_->api);
        impl_->close(false);
    } catch (...) {
        // A destructor reports nothing; the file stays as far as it got.
    }
}

Status VideoEncoder::begin(const std::string& utf8_path, uint32_t pixel_format, uint32_t width,
                           uint32_t height, double fps, const VideoSettings& settings,
                           const FileAgreement& agreement)
{
    try {
        std::lock_guard<std::mutex> lock(impl_->api);
        // A file that got no frame (its first add failed) is removed rather than
        // left behind empty.
        impl_->close(true);
        impl_->progress->added = 0;
        impl_->progress->encoded = 0;
        auto recording = std::make_shared<Recording>(impl_->progress);
        const Status status =
            recording->open(utf8_path, pixel_format, width, height, fps, settings, agreement);
        if (!status.ok()) {
            recording->close(true);
            return status;
        }
        impl_->recording = recording;
        impl_->set_current(std::move(recording));
        impl_->open = true;
        return {};
    } catch (const std::exception& e) {
        return {kInternal, std::string("VideoEncoder::begin() failed: ") + e.what()};
    }
}

Status VideoEncoder::add(const ImageView& frame)
{
    try {
        std::lock_guard<std::mutex> lock(impl_->api);
        if (!impl_->recording)
            return {kInvalidState, "No file begun"};
        return impl_->recording->add(frame, nullptr);
    } catch (const std::exception& e) {
        return {kInternal, std::string("VideoEncoder::add() failed: ") + e.what()};
    }
}

Status VideoEncoder::add(const ImageView& frame, int64_t taken_ns)
{
    try {
        std::lock_guard<std::mutex> lock(impl_->api);
        if (!impl_->recording)
            return {kInvalidState, "No file begun"};
        return impl_->recording->add(frame, &taken_ns);
    } catch (const std::exception& e) {
        return {kInternal, std::string("VideoEncoder::add() failed: ") + e.what()};
    }
}

Status VideoEncoder::finish()
{
    try {
        std::lock_guard<std::mutex> lock(impl_->api);
        return impl_->close(false);
    } catch (const std::exception& e) {
        return {kInternal, std::string("VideoEncoder::finish() failed: ") + e.what()};
    }
}

int VideoEncoder::keep_file()
{
    std::lock_guard<std::mutex> lock(impl_->api);
    return impl_->recording ? impl_->recording->keep_file() : -1;
}

void VideoEncoder::cut()
{
    std::shared_ptr<Recording> recording;
    {
        std::lock_guard<std::mutex> lock(impl_->current_mutex);
        recording = impl_->current;
    }
    if (recording)
        recording->cut();
}

bool VideoEncoder::is_open() const
{
    return impl_->open;
}

std::shared_ptr<const EncoderProgress> VideoEncoder::progress() const
{
    return impl_->progress;
}

} // namespace vsxsim::media
