// The open file of a VideoEncoder: its start (the container, the encoder and
// its settings), the frames added and the worker that encodes them into the
// file.

#include "media/VideoEncoderRecording.h"

#include "media/PixelFormats.h"

#include <algorithm>
#include <cctype>
#include <climits>
#include <cmath>

extern "C" {
#include <libavutil/imgutils.h>
#include <libavutil/opt.h>
}

namespace vsxsim::media::detail {

namespace {

// Frames waiting for the encoder; add() blocks while this many are queued.
// One is enough for the next frame's conversion to overlap the encoding of
// the last; every frame waiting here is lost too when the recording is
// killed, and while the encoder is behind the camera the frames beyond it are
// dropped before the writer (the camera's frame thread waits in add()) rather
// than held in it.
constexpr size_t kQueueLimit = 1;
constexpr int kFrameAlign = 64;
// FFmpeg's AVI writer fills a gap between two frames with empty chunks (a
// player repeats the frame before) and refuses a gap of more than 60000.
constexpr int64_t kAviLongestGap = 60000;

enum class Container { Mp4, Mov, Matroska, Avi };

Container container_for(const std::string& path)
{
    const size_t slash = path.rfind('/');
    const std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
    const size_t dot = name.rfind('.');
    if (dot == std::string::npos)
        return Container::Mp4;
    std::string extension = name.substr(dot + 1);
    for (char& c : extension)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    if (extension == "mov")
        return Container::Mov;
    if (extension == "mkv")
        return Container::Matroska;
    if (extension == "avi")
        return Container::Avi;
    return Container::Mp4;
}

const char* muxer_name(Container container)
{
    switch (container) {
    case Container::Mov:
        return "mov";
    case Container::Matroska:
        return "matroska";
    case Container::Avi:
        return "avi";
    default:
        return "mp4";
    }
}

// What the encoders hold back: a little under half a second of frames, so
// that a recording that never gets finished loses a second at most together
// with the frame waiting for the worker, the frame being encoded and the
// muxer's open fragment or cluster. The thread counts follow from the frame
// rate alone (not from the processors), so that a recording's bytes do not
// depend on how many processors the machine has.
struct EncoderDelay {
    int lookahead = 0;
    int b_frames = 0;
    int frame_threads = 1;
    int sync_lookahead = 0; // libx264 only: frames buffered for its look-ahead thread
};

EncoderDelay encoder_delay(double fps, bool hevc, int threads, bool fixed_rate)
{
    const int held = static_cast<int>(std::clamp(std::floor(fps * 0.4), 0.0, 120.0));
    EncoderDelay delay;
    if (!hevc) {
        // libx264 holds its look-ahead (at least its B-frames), one frame
        // more, one for each frame thread past the first and the frames
        // buffered for a look-ahead thread of its own: a frame thread per four
        // frames of budget, from eight frames on a look-ahead thread (which
        // keeps the look-ahead off the worker), the preset's look-ahead (10)
        // and B-frames (3) where they fit beside them.
        const int most_threads = threads > 0 ? std::min(threads, 8) : 8;
        delay.frame_threads = std::clamp(1 + held / 4, 1, most_threads);
        delay.sync_lookahead = held >= 8 ? 1 : 0;
        delay.lookahead = std::clamp(held - 1 - (delay.frame_threads - 1) - delay.sync_lookahead, 0, 10);
        delay.b_frames = std::min(3, delay.lookahead);
        return delay;
    }
    // libx265 holds its look-ahead, its B-frames, three frames more once it
    // looks ahead at all, and one for each frame thread past the first.
    // Holding a fixed bit rate over frames encoded side by side, its rate
    // control follows how far the other frame has got: the same frames gave
    // a file a few bytes apart about once in a hundred recordings. It then
    // encodes one frame at a time.
    const int wanted_threads = fixed_rate ? 1 : threads > 0 ? std::min(threads, 16) : 3;
    delay.frame_threads = std::clamp(1 + held / 10, 1, wanted_threads);
    const int spare = held - 3 - (delay.frame_threads - 1);
    if (spare > 0) {
        delay.b_frames = std::min(4, spare / 3);
        delay.lookahead = std::min(15, spare - delay.b_frames);
    }
    return delay;
}

struct Dictionary {
    AVDictionary* entries = nullptr;
    ~Dictionary() { av_dict_free(&entries); }
    void set(const char* key, const std::string& value) { av_dict_set(&entries, key, value.c_str(), 0); }
};

} // namespace

std::string av_error_text(int error)
{
    char text[AV_ERROR_MAX_STRING_SIZE] = {};
    av_strerror(error, text, sizeof text);
    return text;
}

Status file_failure(const char* what, const std::string& path, int error)
{
    const bool full = error == AVERROR(ENOSPC) || error == AVERROR(EDQUOT);
    return {full ? kNoSpace : kFileIO, std::string(what) + " '" + path + "': " + av_error_text(error)};
}

Status Recording::open(const std::string& path, uint32_t pixel_format, uint32_t width, uint32_t height,
                       double fps, const VideoSettings& settings, const FileAgreement& agreement)
{
    path_ = path;
    frame_encoded_ = settings.frame_encoded;
    if (settings.codec != 0 && settings.codec != 1)
        return {kInvalidParameter,
                "Unknown codec " + std::to_string(settings.codec) + " (0 is H.264, 1 is H.265)"};
    if (!settings.bitrate_auto && settings.bitrate_kbps <= 0)
        return {kInvalidParameter,
                "Bit rate " + std::to_string(settings.bitrate_kbps) + " kbit/s is not positive"};
    if (Status status = converter_.configure(pixel_format, width, height); !status.ok())
        return status;
    const Container container = container_for(path);
    avi_ = container == Container::Avi;
    const bool hevc = settings.codec == 1;
    // The AVI muxer takes H.265 without complaint but writes a file no
    // player reads.
    if (hevc && container == Container::Avi)
        return {kEncoder, "H.265 cannot be stored in an AVI file; use .mp4 or .mkv"};

    if (!std::isfinite(fps) || fps <= 0)
        fps = 25;
    AVRational rate = av_d2q(fps, 1001000);
    if (rate.num <= 0 || rate.den <= 0) {
        fps = 25;
        rate = AVRational{25, 1};
    }

    if (avformat_alloc_output_context2(&format_, nullptr, muxer_name(container), nullptr) < 0 || !format_)
        return {kInternal, "Cannot create a " + std::string(muxer_name(container)) + " file"};
    encoder_name_ = hevc ? "libx265" : "libx264";
    if (Status status = open_encoder(settings, rate, fps); !status.ok())
        return status;

    stream_ = avformat_new_stream(format_, nullptr);
    if (!stream_ || avcodec_parameters_from_context(stream_->codecpar, codec_) < 0)
        return {kInternal, "Cannot add a video stream"};
    stream_->time_base = codec_->time_base;
    stream_->avg_frame_rate = rate;
    if (hevc && (container == Container::Mp4 || container == Container::Mov))
        stream_->codecpar->codec_tag = MKTAG('h', 'v', 'c', '1');

    // Held before anything is written, and written through the descriptor
    // held: no name is opened twice (a name like "a:b.mp4" stays a file).
    file_.set_before_write(settings.before_write);
    if (Status status = file_.open(path, agreement); !status.ok())
        return status;
    format_->pb = file_.io();
    format_->flags |= AVFMT_FLAG_CUSTOM_IO;
    file_created_ = true;
    Dictionary muxer_options;
    if (container == Container::Mp4 || container == Container::Mov) {
        // Fragments keep a recording that never gets finished (a crash, a
        // kill, a power cut) playable up to its last fragment.
        // A fragment starts at every key frame and after half a second at
        // the latest.
        muxer_options.set("movflags", "frag_keyframe+empty_moov");
        muxer_options.set("frag_duration", "500000");
        fragments_ = true;
    }
    // A Matroska cluster reaches the file when it is complete: it ends at a
    // key frame once it holds 4 KiB, and after half a second at the latest.
    if (container == Container::Matroska)
        muxer_options.set("cluster_time_limit", "500");
    // What the muxer has completed goes to the file at once rather than when
    // FFmpeg's write buffer fills: a killed recording keeps every fragment
    // (MP4), cluster (Matroska) or frame (AVI) that was complete before the kill.
    muxer_options.set("flush_packets", "1");
    const int header = avformat_write_header(format_, &muxer_options.entries);
    if (header < 0)
        return file_failure("Cannot write", path, header);
    avio_flush(format_->pb);
    if (format_->pb->error < 0)
        return file_failure("Cannot write", path, format_->pb->error);
    note_writes();

    const int frame_bytes =
        av_image_get_buffer_size(AV_PIX_FMT_YUV420P, codec_->width, codec_->height, kFrameAlign);
    pool_ = frame_bytes > 0 ? av_buffer_pool_init(static_cast<size_t>(frame_bytes) + kFrameAlign, nullptr)
                            : nullptr;
    packet_ = av_packet_alloc();
    if (!pool_ || !packet_)
        return {kInternal, "Out of memory"};
    const std::shared_ptr<Recording> self = shared_from_this();
    worker_ = std::thread([self] { self->run(); });
    // An AVI file gets each frame as it comes.
    if (!avi_)
        flusher_ = std::thread([self] { self->flush_when_due(); });
    return {};
}

Status Recording::open_encoder(const VideoSettings& settings, AVRational rate, double fps)
{
    const AVCodec* encoder = avcodec_find_encoder_by_name(encoder_name_.c_str());
    if (!encoder)
        return {kEncoder, encoder_name_ + ": this encoder is not available"};
    codec_ = avcodec_alloc_context3(encoder);
    if (!codec_)
        return {kInternal, "Out of memory"};
    codec_->width = static_cast<int>(converter_.coded_width());
    codec_->height = static_cast<int>(converter_.coded_height());
    codec_->pix_fmt = AV_PIX_FMT_YUV420P;
    codec_->framerate = rate;
    codec_->time_base = av_inv_q(rate);
    const double interval = settings.keyframe_interval > 0 ? static_cast<double>(settings.keyframe_interval)
                                                           : std::round(2 * fps);
    codec_->gop_size = static_cast<int>(std::clamp(interval, 1.0, double{INT_MAX}));
    codec_->color_range = AVCOL_RANGE_MPEG;
    codec_->colorspace = AVCOL_SPC_SMPTE170M;
    codec_->color_primaries = AVCOL_PRI_SMPTE170M;
    codec_->color_trc = AVCOL_TRC_SMPTE170M;
    if (format_->oformat->flags & AVFMT_GLOBALHEADER)
        codec_->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;

    // A recording that never gets finished (a kill, a crash) loses the frames
    // the encoder still holds: its look-ahead, its B-frames and, with frame
    // threads, one frame per extra thread. They are kept to a little under half
    // a second of video (encoder_delay). libx264 encodes whole frames in
    // parallel, as many as that budget allows (slices of one frame would hold
    // nothing back but encode a third slower, and their count would follow
    // the processors). libx265 gets fewer frame threads, a thread of its own
    // for the look-ahead, and no thread pool: the pool shares the rows of one
    // frame out as a wavefront, one row a little behind the row above, and on
    // a busy machine every hand-over between its threads waits for a time
    // slice; its threads then mostly wait, and 1280x960 at a fixed bit rate
    // fell to under half a frame per second where one thread per frame
    // encodes twice as many (bench_media BM_EncodeBusy).
    const int threads = std::max(0, settings.threads);
    const bool hevc = settings.codec == 1;
    EncoderDelay delay = encoder_delay(fps, hevc, threads, !settings.bitrate_auto);
    // An AVI file keeps no presentation times: a player shows its frames in
    // the order they are stored, each at its place in the file. B-frames
    // are stored ahead of their time, and with a gap between frames (a
    // dropped frame) a frame would show at another frame's time.
    if (avi_)
        delay.b_frames = 0;
    codec_->thread_count = hevc ? threads : delay.frame_threads;
    codec_->thread_type = hevc ? FF_THREAD_SLICE : FF_THREAD_FRAME;
    codec_->max_b_frames = delay.b_frames;

    Dictionary options;
    options.set("preset", "veryfast");
    if (settings.bitrate_auto)
        options.set("crf", settings.codec == 1 ? "28" : "23");
    else
        codec_->bit_rate = std::min<int64_t>(settings.bitrate_kbps, INT64_MAX / 1000) * 1000;
    if (settings.codec == 1) {
        const std::string params = "log-level=error:rc-lookahead=" + std::to_string(delay.lookahead) +
                                   ":bframes=" + std::to_string(delay.b_frames) +
                                   ":frame-threads=" + std::to_string(delay.frame_threads) +
                                   ":pools=none:lookahead-threads=1";
        options.set("x265-params", params);
    } else {
        options.set("rc-lookahead", std::to_string(delay.lookahead));
        options.set("x264-params", "sync-lookahead=" + std::to_string(delay.sync_lookahead));
    }
    const int opened = avcodec_open2(codec_, encoder, &options.entries);
    if (opened < 0)
        return {kEncoder, encoder_name_ + ": " + av_error_text(opened)};
    return {};
}

AVFrame* Recording::new_frame()
{
    AVFrame* frame = av_frame_alloc();
    if (!frame)
        return nullptr;
    frame->buf[0] = av_buffer_pool_get(pool_);
    if (!frame->buf[0]) {
        av_frame_free(&frame);
        return nullptr;
    }
    frame->format = AV_PIX_FMT_YUV420P;
    frame->width = codec_->width;
    frame->height = codec_->height;
    av_image_fill_arrays(frame->data, frame->linesize, frame->buf[0]->data, AV_PIX_FMT_YUV420P, frame->width,
                         frame->height, kFrameAlign);
    return frame;
}

// The frame's time stamp in the codec's time base (one frame period).
int64_t Recording::pts_for(const int64_t* taken_ns)
{
    const int64_t next = last_pts_ + 1;
    if (!taken_ns)
        return next;
    int64_t since = 0;
    if (!timed_ || *taken_ns < last_taken_ns_ || __builtin_sub_overflow(*taken_ns, origin_ns_, &since)) {
        timed_ = true;
        origin_ns_ = *taken_ns;
        origin_pts_ = next;
        since = 0;
    }
    last_taken_ns_ = *taken_ns;
    const int64_t periods =
        av_rescale_q_rnd(since, AVRational{1, 1000000000}, codec_->time_base,
                         static_cast<AVRounding>(AV_ROUND_NEAR_INF | AV_ROUND_PASS_MINMAX));
    int64_t pts = periods > INT64_MAX / 2 - origin_pts_ ? INT64_MAX / 2 : origin_pts_ + periods;
    if (pts < next)
        pts = next;
    if (avi_ && pts - last_pts_ > kAviLongestGap) {
        // The rest of the file counts on from the shortened gap.
        origin_pts_ -= pts - last_pts_ - kAviLongestGap;
        pts = last_pts_ + kAviLongestGap;
    }
    return pts;
}

Status Recording::add(const ImageView& image, const int64_t* taken_ns)
{
    if (Status status = converter_.check(image); !status.ok())
        return status;
    const Status cut_short{kInvalidState, "The file was cut short"};
    {
        std::lock_guard<std::mutex> lock(mutex_);
        if (cut_)
            return cut_short;
        if (!error_.ok())
            return error_;
    }
    AVFrame* frame = new_frame();
    if (!frame)
        return {kInternal, "Out of memory"};
    converter_.convert(image, frame);
    const int64_t pts = pts_for(taken_ns);
    frame->pts = pts;
    {
        std::unique_lock<std::mutex> lock(mutex_);
        space_free_.wait(lock, [this] { return queue_.size() < kQueueLimit || !error_.ok() || cut_; });
        if (cut_ || !error_.ok()) {
            av_frame_free(&frame);
            return cut_ ? cut_short : error_;
        }
        queue_.push_back(frame);
    }
    work_ready_.notify_one();
    last_pts_ = pts;
    ++frames_added_;
    ++progress_->added;
    return {};
}

void Recording::fail(const Status& status)
{
    {
        std::lock_guard<std::mutex> lock(mutex_);
        if (error_.ok())
            error_ = status;
    }
    space_free_.notify_all();
}

void Recording::run()
{
    // After a failure the worker keeps taking frames off the queue, so that
    // add() never waits for space that would not come. After a cut it takes
    // none: the frames waiting and those the encoder holds are left out.
    bool failed = false;
    try {
        for (;;) {
            AVFrame* frame = nullptr;
            {
                std::unique_lock<std::mutex> lock(mutex_);
                work_ready_.wait(lock, [this] { return !queue_.empty() || closing_ || cut_; });
                if (cut_ || queue_.empty())
                    break;
                frame = queue_.front();
                queue_.pop_front();
            }
            space_free_.notify_one();
            if (!failed) {
                const Status status = encode(frame);
                if (!status.ok()) {
                    failed = true;
                    fail(status);
                }
            }
            av_frame_free(&frame);
        }
        if (!failed && !cut_requested()) {
            const Status status = encode(nullptr); // drains the encoder
            if (!status.ok())
                fail(status);
        }
    } catch (const std::exception& e) {
        fail({kEncoder, encoder_name_ + ": " + e.what()});
    } catch (...) {
        fail({kEncoder, encoder_name_ + ": unknown failure"});
    }
    {
        std::lock_guard<std::mutex> lock(mutex_);
        worker_done_ = true;
    }
    worker_ended_.notify_all();
}

Status Recording::encode(AVFrame* frame)
{
    int result = avcodec_send_frame(codec_, frame);
    if (result < 0)
        return {kEncoder, encoder_name_ + ": " + av_error_text(result)};
    for (;;) {
        // After a cut the frames the encoder still holds are left out.
        if (cut_requested())
            return {};
        result = avcodec_receive_packet(codec_, packet_);
        if (result == AVERROR(EAGAIN) || result == AVERROR_EOF)
            return {};
        if (result < 0)
            return {kEncoder, encoder_name_ + ": " + av_error_text(result)};
        av_packet_rescale_ts(packet_, codec_->time_base, stream_->time_base);
        packet_->stream_index = stream_->index;
        int64_t encoded = 0;
        {
            std::lock_guard<std::mutex> muxer(muxer_mutex_);
            if (muxer_closed_ || given_up_) {
                // A cut finish completed (or gave up) the file without it.
                av_packet_unref(packet_);
                return {};
            }
            const int64_t before = avio_tell(format_->pb);
            result = av_interleaved_write_frame(format_, packet_);
            note_writes();
            if (result < 0)
                return file_failure("Cannot write", path_, result);
            // The frame waits in the muxer's open fragment or cluster; when
            // the muxer has just written the one before, from now on.
            if (!unflushed_since_ || avio_tell(format_->pb) != before)
                unflushed_since_ = std::chrono::steady_clock::now();
            encoded = ++progress_->encoded;
        }
        flush_wanted_.notify_one();
        if (frame_encoded_) {
            const Status status = frame_encoded_(encoded);
            if (!status.ok())
                return {kEncoder, encoder_name_ + ": " + status.message};
        }
    }
}

} // namespace vsxsim::media::detail
