// The race checker, given the project's suppressions, against libx265 as the
// camera library's video writer drives it through FFmpeg (its frame
// encoders and its look-ahead on threads of their own, no thread pool).
// Each case is one argument:
//   x265   a thread of ours still writes a picture's rows while libx265
//          copies the picture in avcodec_send_frame: the race is ours, and
//          its test passes only when the sanitizer reports it with both the
//          writer and libx265's copy in the report (an entry that names
//          libx265 would hide it);
//   alone  libx265 encodes pictures that nobody else touches, with the
//          threads the video writer gives it: its test passes only when
//          nothing is reported, so the suppressions need no entry for
//          libx265's own threads.
// Built in every ThreadSanitizer build and run by `./test.sh --tsan`.

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/frame.h>
#include <libavutil/log.h>
#include <libavutil/opt.h>
}

#include <atomic>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <thread>

namespace {

constexpr int kWidth = 320;
constexpr int kHeight = 240;

// Opens libx265 as the video writer opens it: 0 when it is open.
int open_x265(AVCodecContext*& codec)
{
    const AVCodec* encoder = avcodec_find_encoder_by_name("libx265");
    if (!encoder)
        return 2;
    codec = avcodec_alloc_context3(encoder);
    if (!codec)
        return 2;
    codec->width = kWidth;
    codec->height = kHeight;
    codec->pix_fmt = AV_PIX_FMT_YUV420P;
    codec->time_base = AVRational{1, 12};
    codec->framerate = AVRational{12, 1};
    codec->thread_count = 2;
    codec->thread_type = FF_THREAD_SLICE;
    AVDictionary* options = nullptr;
    av_dict_set(&options, "preset", "veryfast", 0);
    av_dict_set(&options, "x265-params",
                "log-level=error:rc-lookahead=4:bframes=2:frame-threads=2:pools=none:lookahead-threads=1", 0);
    const int opened = avcodec_open2(codec, encoder, &options);
    av_dict_free(&options);
    return opened < 0 ? 2 : 0;
}

// Plain stores of our own into the picture's luma rows: no lock, no atomic.
void write_picture_rows(AVFrame* frame, int round)
{
    for (int y = 0; y < kHeight; ++y) {
        uint8_t* row = frame->data[0] + static_cast<ptrdiff_t>(y) * frame->linesize[0];
        for (int x = 0; x < kWidth; ++x)
            row[x] = static_cast<uint8_t>(x + y + round);
    }
}

void fill(AVFrame* frame, int round)
{
    for (int plane = 0; plane < 3; ++plane)
        std::memset(frame->data[plane], 16 * (round + plane) & 0xFF,
                    static_cast<size_t>(frame->linesize[plane]) * (plane == 0 ? kHeight : kHeight / 2));
}

// Encodes rounds pictures and flushes; a writer of ours keeps writing the
// picture while it is handed over when `racing`.
int encode(bool racing)
{
    av_log_set_level(AV_LOG_ERROR);
    AVCodecContext* codec = nullptr;
    AVFrame* frame = av_frame_alloc();
    AVPacket* packet = av_packet_alloc();
    int result = frame && packet ? open_x265(codec) : 2;
    if (result == 0) {
        frame->format = AV_PIX_FMT_YUV420P;
        frame->width = kWidth;
        frame->height = kHeight;
        if (av_frame_get_buffer(frame, 0) < 0)
            result = 2;
    }
    std::atomic<bool> stop{false};
    std::thread writer;
    if (result == 0 && racing) {
        fill(frame, 0);
        // The relaxed flag orders nothing: the writes race with the copy.
        writer = std::thread([&] {
            for (int round = 0; !stop.load(std::memory_order_relaxed); ++round)
                write_picture_rows(frame, round);
        });
    }
    constexpr int kRounds = 12;
    int packets = 0;
    for (int i = 0; result == 0 && i <= kRounds; ++i) {
        if (i < kRounds) {
            if (!racing) {
                if (av_frame_make_writable(frame) < 0) {
                    result = 2;
                    break;
                }
                fill(frame, i);
            }
            frame->pts = i;
        }
        if (avcodec_send_frame(codec, i < kRounds ? frame : nullptr) < 0)
            result = 2;
        while (result == 0 && avcodec_receive_packet(codec, packet) == 0) {
            ++packets;
            av_packet_unref(packet);
        }
    }
    stop.store(true, std::memory_order_relaxed);
    if (writer.joinable())
        writer.join();
    std::printf("%d packets\n", packets);
    av_packet_free(&packet);
    av_frame_free(&frame);
    avcodec_free_context(&codec);
    return result == 0 && packets == kRounds ? 0 : 2;
}

} // namespace

int main(int argc, char** argv)
{
    const char* mode = argc > 1 ? argv[1] : "x265";
    if (std::strcmp(mode, "alone") == 0)
        return encode(false);
    return encode(true);
}
