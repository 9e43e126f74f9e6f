#pragma once

// The open file of a VideoEncoder (private to the encoder).

#include "media/FrameConverter.h"
#include "media/HeldFile.h"
#include "media/MediaTypes.h"
#include "media/VideoEncoder.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
}

namespace vsxsim::media::detail {

// FFmpeg's text for an error code.
std::string av_error_text(int error);
// A failed open or write of the file: kNoSpace when its disk (or the user's
// quota) is full, so that a caller can tell the user what to do about it.
Status file_failure(const char* what, const std::string& path, int error);

// One open file of a VideoEncoder: the converter, the encoder, the muxer, the
// worker thread that takes queued frames through the encoder into the file,
// and the flusher thread that puts what the muxer holds into the file once it
// has waited for half a second. Shared by the threads: a file whose finish
// was cut short is released by whichever of them ends last.
//
// Split by concern: VideoEncoderRecording.cpp (the file's start, the encoder,
// the frames) and VideoEncoderFlush.cpp (the flusher, the cut and the file's
// end).
class Recording : public std::enable_shared_from_this<Recording> {
public:
    explicit Recording(std::shared_ptr<EncoderProgress> progress) : progress_(std::move(progress)) {}
    ~Recording();
    Recording(const Recording&) = delete;
    Recording& operator=(const Recording&) = delete;

    Status open(const std::string& path, uint32_t pixel_format, uint32_t width, uint32_t height, double fps,
                const VideoSettings& settings, const FileAgreement& agreement);
    // Without a time the frame follows the last one by one frame period.
    Status add(const ImageView& image, const int64_t* taken_ns);
    // See VideoEncoder::cut.
    void cut();
    // Stops the worker after the queued frames (at once after a cut) and
    // completes the file, or removes it when `discard_if_empty` and no frame
    // was added.
    Status close(bool discard_if_empty);
    int keep_file() const { return file_.keep(); }

private:
    Status open_encoder(const VideoSettings& settings, AVRational rate, double fps);
    AVFrame* new_frame();
    void run();
    void flush_when_due();
    Status encode(AVFrame* frame);
    int64_t pts_for(const int64_t* taken_ns);
    void fail(const Status& status);
    bool cut_requested();
    // Takes the muxer; false when a cut came and a write of the file has not
    // returned for kCutWaitForWrite since.
    bool lock_muxer(std::unique_lock<std::mutex>& muxer);
    // With the muxer held, after each call of it that may have written to the
    // file: see whole_end_.
    void note_writes();
    void end_threads();

    std::shared_ptr<EncoderProgress> progress_;
    std::function<Status(int64_t)> frame_encoded_;
    std::string path_;
    HeldFile file_; // the muxer writes through it
    std::string encoder_name_;
    FrameConverter converter_;
    AVFormatContext* format_ = nullptr;
    AVCodecContext* codec_ = nullptr;
    AVStream* stream_ = nullptr;
    AVBufferPool* pool_ = nullptr;
    AVPacket* packet_ = nullptr; // the worker's
    bool file_created_ = false;
    bool avi_ = false;
    bool fragments_ = false; // an MP4 or MOV file
    // The frames queued so far, the last one's time stamp (codec time base)
    // and, from the first frame with a time on, the time that counts from
    // `origin_pts_`.
    int64_t frames_added_ = 0;
    int64_t last_pts_ = -1;
    bool timed_ = false;
    int64_t origin_ns_ = 0;
    int64_t origin_pts_ = 0;
    int64_t last_taken_ns_ = 0;

    std::thread worker_;
    std::thread flusher_;
    std::mutex mutex_; // guards the members below (taken after the muxer's, never before)
    std::condition_variable work_ready_;
    std::condition_variable space_free_;
    std::condition_variable worker_ended_;
    std::deque<AVFrame*> queue_;
    bool closing_ = false;
    bool worker_done_ = false;
    bool cut_ = false;
    std::chrono::steady_clock::time_point cut_at_;
    Status error_; // the first failure of the worker

    // The muxer: format_'s writes and the fields below.
    std::mutex muxer_mutex_;
    std::condition_variable flush_wanted_;
    bool muxer_closed_ = false;
    // A cut finish gave the file up to a write that did not return: the
    // threads write nothing more and end when they can.
    std::atomic<bool> given_up_{false};
    // Since when the muxer holds an encoded frame that is not in the file.
    std::optional<std::chrono::steady_clock::time_point> unflushed_since_;
    // Where the file ends after the last call of the muxer whose writes all
    // went through: each call writes whole fragments (MP4, MOV), clusters
    // (Matroska) or frames (AVI), and the file then holds nothing beyond
    // them. A write that fails (a full disk) may leave a part of the next one
    // behind, which a reader would take for frames the file lacks (its
    // header lists them): the file is shortened back to here, once, and
    // libavformat writes nothing more after a failed write.
    int64_t whole_end_ = 0;
    bool shortened_ = false;
};

} // namespace vsxsim::media::detail
