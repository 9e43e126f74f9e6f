// The end of a VideoEncoder's open file: the flusher that puts what the
// muxer holds into the file after half a second, the cut that ends a finish
// with what is encoded, and the close that completes the file.

#include "media/VideoEncoderRecording.h"

#include <algorithm>

extern "C" {
#include <libavutil/opt.h>
}

namespace vsxsim::media::detail {

namespace {

// What the encoder returned goes to the file no later than this after it
// came, so that a recording killed while the encoder is slow (a busy machine,
// a finish) keeps every frame returned more than a second before the kill:
// the muxer itself completes a fragment or cluster only when a frame past
// half a second of video comes, which may be many seconds of wall time later.
constexpr std::chrono::milliseconds kFlushAfter{500};
// How long a cut finish waits for a write of the file to return before it
// gives the file up (a disk that does not answer).
constexpr std::chrono::milliseconds kCutWaitForWrite{1000};

} // namespace

Recording::~Recording()
{
    end_threads();
    for (AVFrame* frame : queue_)
        av_frame_free(&frame);
    av_packet_free(&packet_);
    avcodec_free_context(&codec_);
    if (format_) {
        format_->pb = nullptr; // file_'s
        avformat_free_context(format_);
    }
    av_buffer_pool_uninit(&pool_);
}

void Recording::end_threads()
{
    {
        std::lock_guard<std::mutex> muxer(muxer_mutex_);
        muxer_closed_ = true;
    }
    flush_wanted_.notify_all();
    {
        std::lock_guard<std::mutex> lock(mutex_);
        closing_ = true;
    }
    work_ready_.notify_all();
    // A thread that outlived a cut finish is detached and ends here itself.
    for (std::thread* thread : {&worker_, &flusher_})
        if (thread->joinable() && thread->get_id() != std::this_thread::get_id())
            thread->join();
}

bool Recording::cut_requested()
{
    std::lock_guard<std::mutex> lock(mutex_);
    return cut_;
}

void Recording::cut()
{
    {
        std::lock_guard<std::mutex> lock(mutex_);
        if (cut_)
            return;
        cut_ = true;
        cut_at_ = std::chrono::steady_clock::now();
    }
    work_ready_.notify_all();
    space_free_.notify_all();
    worker_ended_.notify_all();
}

void Recording::flush_when_due()
{
    std::unique_lock<std::mutex> muxer(muxer_mutex_);
    for (;;) {
        flush_wanted_.wait(muxer,
                           [this] { return muxer_closed_ || given_up_ || unflushed_since_.has_value(); });
        if (muxer_closed_ || given_up_)
            return;
        const auto due = *unflushed_since_ + kFlushAfter;
        if (std::chrono::steady_clock::now() < due) {
            flush_wanted_.wait_until(muxer, due, [this] { return muxer_closed_ || given_up_; });
            continue; // the muxer may have completed its fragment meanwhile
        }
        unflushed_since_.reset();
        // Cuts a fragment (MP4) or cluster (Matroska) and writes it out.
        int flushed = av_write_frame(format_, nullptr);
        note_writes();
        if (flushed >= 0 && format_->pb->error < 0)
            flushed = format_->pb->error;
        if (flushed < 0)
            fail(file_failure("Cannot write", path_, flushed));
        // The MP4 muxer starts the next fragment where the last frame's
        // duration says, which it does not know yet: a frame after a gap
        // would show early. It takes the next fragment's start from its first
        // frame instead.
        if (fragments_ && av_opt_set(format_->priv_data, "movflags", "+frag_discont", 0) < 0)
            fail({kInternal, "Cannot cut the fragments of '" + path_ + "'"});
    }
}

void Recording::note_writes()
{
    const AVIOContext* io = format_->pb;
    if (io->error >= 0) {
        // Nothing waits in libavformat's buffer: all the muxer wrote is in
        // the file.
        if (std::max(io->buf_ptr, io->buf_ptr_max) == io->buffer)
            whole_end_ = file_.written_end();
        return;
    }
    if (shortened_)
        return;
    shortened_ = true;
    if (Status status = file_.shorten(whole_end_); !status.ok())
        fail(status);
}

bool Recording::lock_muxer(std::unique_lock<std::mutex>& muxer)
{
    // Tries every few milliseconds rather than waiting with a time limit: a
    // timed lock goes through a call (pthread_mutex_clocklock) that the
    // thread sanitizer does not follow, which then took every unlock of the
    // muxer for a fault and its writes for races.
    for (;;) {
        if (muxer.try_lock())
            return true;
        {
            std::lock_guard<std::mutex> lock(mutex_);
            if (cut_ && std::chrono::steady_clock::now() - cut_at_ >= kCutWaitForWrite)
                return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
}

Status Recording::close(bool discard_if_empty)
{
    // The worker encodes what is queued and drains the encoder, unless a cut
    // comes: then the file is completed with what the encoder has returned
    // while the worker may still wait for the encoder.
    bool worker_ended = true;
    if (worker_.joinable()) {
        std::unique_lock<std::mutex> lock(mutex_);
        closing_ = true;
        work_ready_.notify_all();
        worker_ended_.wait(lock, [this] { return worker_done_ || cut_; });
        worker_ended = worker_done_;
    }
    if (worker_ended && worker_.joinable())
        worker_.join();
    std::unique_lock<std::mutex> muxer(muxer_mutex_, std::defer_lock);
    if (!lock_muxer(muxer)) {
        // A write of the file does not return: its thread keeps the file (and
        // this recording) until it does.
        given_up_ = true;
        flush_wanted_.notify_all();
        if (worker_.joinable())
            worker_.detach();
        if (flusher_.joinable())
            flusher_.detach();
        return {kFileIO, "Cannot complete '" + path_ + "': a write to it does not return"};
    }
    muxer_closed_ = true;
    flush_wanted_.notify_all();
    Status result;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        result = error_;
    }
    if (file_created_) {
        if (discard_if_empty && frames_added_ == 0) {
            file_.remove();
        } else {
            // The open fragment or cluster goes in on its own first: should
            // the rest of the trailer (MP4's fragment index) fail, the file
            // still ends after it.
            if (!avi_ && result.ok()) {
                const int flushed = av_write_frame(format_, nullptr);
                note_writes();
                if (flushed < 0)
                    result = file_failure("Cannot write", path_, flushed);
            }
            // The trailer goes in even after a failure: it keeps what was
            // written playable.
            const int trailer = av_write_trailer(format_);
            note_writes();
            if (trailer < 0 && result.ok())
                result = file_failure("Cannot write", path_, trailer);
            if (Status closed = file_.close(); !closed.ok() && result.ok())
                result = closed;
        }
    }
    muxer.unlock();
    if (flusher_.joinable())
        flusher_.join();
    // A worker still in the encoder ends when the encoder returns.
    if (worker_.joinable())
        worker_.detach();
    return result;
}

} // namespace vsxsim::media::detail
