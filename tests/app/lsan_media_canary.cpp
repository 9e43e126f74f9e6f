// Leaks on purpose, to show that the leak checker, given tests/lsan.supp,
// still reports an FFmpeg object that our code allocates and drops, as the
// video writer of the camera SDK would if it missed a free on one of its
// paths. The blocks are allocated inside libavcodec and libavformat, so their
// stacks pass through those libraries. Each case is one argument; its test
// passes when the sanitizer reports the block with the FFmpeg function that
// our code called:
//   packet   an AVPacket from av_packet_alloc, never av_packet_free'd;
//   codec    an encoder context from avcodec_alloc_context3, never
//            avcodec_free_context'ed;
//   format   a muxer context from avformat_alloc_output_context2, never
//            avformat_free_context'ed;
//   x264log  a block that a log callback of ours loses when libx264, opened
//            through FFmpeg, logs through it: libx264 calls our code, so an
//            entry naming that library would hide the block.
// One case leaks nothing and passes only when nothing is reported:
//   x264     libx264 opened, fed frames and closed with one and with four
//            threads: the library keeps no block of its own, so the
//            suppressions need no entry for it.
// Built in every AddressSanitizer build and run by `./test.sh --asan`.

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavcodec/packet.h>
#include <libavformat/avformat.h>
#include <libavutil/frame.h>
#include <libavutil/log.h>
}

#include <atomic>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <thread>

namespace {

// Written and then cleared, so that nothing reaches the lost object at the
// leak check. Each case runs on a thread of its own that has ended by then:
// a copy of the pointer left in a dead frame of the main thread's stack,
// which the checker scans, would keep the object reachable.
void* volatile g_lastObject = nullptr;

int drop_packet()
{
    AVPacket* packet = av_packet_alloc();
    if (!packet)
        return 2;
    packet->stream_index = 1;
    g_lastObject = packet;
    g_lastObject = nullptr;
    return 0;
}

int drop_codec_context()
{
    const AVCodec* encoder = avcodec_find_encoder(AV_CODEC_ID_MJPEG);
    AVCodecContext* codec = avcodec_alloc_context3(encoder);
    if (!codec)
        return 2;
    codec->width = 64;
    codec->height = 48;
    g_lastObject = codec;
    g_lastObject = nullptr;
    return 0;
}

int drop_format_context()
{
    AVFormatContext* format = nullptr;
    if (avformat_alloc_output_context2(&format, nullptr, "avi", nullptr) < 0 || !format)
        return 2;
    g_lastObject = format;
    g_lastObject = nullptr;
    return 0;
}

// Opens libx264 through FFmpeg with the thread count, encodes a few frames of
// 320 x 240 pixels and closes it again; 0 when it all went.
int encode_with_x264(int threads)
{
    const AVCodec* encoder = avcodec_find_encoder_by_name("libx264");
    if (!encoder)
        return 2;
    AVCodecContext* codec = avcodec_alloc_context3(encoder);
    AVFrame* frame = av_frame_alloc();
    AVPacket* packet = av_packet_alloc();
    int result = codec && frame && packet ? 0 : 2;
    if (result == 0) {
        codec->width = 320;
        codec->height = 240;
        codec->pix_fmt = AV_PIX_FMT_YUV420P;
        codec->time_base = AVRational{1, 12};
        codec->framerate = AVRational{12, 1};
        codec->thread_count = threads;
        frame->format = codec->pix_fmt;
        frame->width = codec->width;
        frame->height = codec->height;
        if (avcodec_open2(codec, encoder, nullptr) < 0 || av_frame_get_buffer(frame, 0) < 0)
            result = 2;
    }
    for (int i = 0; result == 0 && i <= 8; ++i) {
        // The last round flushes the frames the encoder holds.
        if (i < 8) {
            av_frame_make_writable(frame);
            for (int plane = 0; plane < 3; ++plane)
                std::memset(frame->data[plane], 16 * (i + plane),
                            static_cast<size_t>(frame->linesize[plane]) * (plane == 0 ? 240 : 120));
            frame->pts = i;
        }
        if (avcodec_send_frame(codec, i < 8 ? frame : nullptr) < 0)
            result = 2;
        while (result == 0 && avcodec_receive_packet(codec, packet) == 0)
            av_packet_unref(packet);
    }
    av_packet_free(&packet);
    av_frame_free(&frame);
    avcodec_free_context(&codec);
    return result;
}

int open_and_close_x264()
{
    av_log_set_level(AV_LOG_ERROR);
    for (const int threads : {1, 4})
        if (const int result = encode_with_x264(threads); result != 0)
            return result;
    return 0;
}

// A log callback of ours that loses a block the first time it is called.
std::atomic<bool> g_logged{false};

void losing_log_callback(void*, int, const char*, va_list)
{
    if (g_logged.exchange(true))
        return;
    void* block = std::malloc(4242);
    std::memset(block, 1, 4242);
    g_lastObject = block;
    g_lastObject = nullptr;
}

int log_through_x264()
{
    av_log_set_callback(losing_log_callback);
    const int result = encode_with_x264(1);
    av_log_set_callback(av_log_default_callback);
    return result == 0 && g_logged ? 0 : 2;
}

} // namespace

int main(int argc, char** argv)
{
    const char* mode = argc > 1 ? argv[1] : "packet";
    int (*drop)() = nullptr;
    if (std::strcmp(mode, "packet") == 0)
        drop = drop_packet;
    else if (std::strcmp(mode, "codec") == 0)
        drop = drop_codec_context;
    else if (std::strcmp(mode, "format") == 0)
        drop = drop_format_context;
    else if (std::strcmp(mode, "x264log") == 0)
        drop = log_through_x264;
    else if (std::strcmp(mode, "x264") == 0)
        drop = open_and_close_x264;
    if (!drop) {
        std::fprintf(stderr, "unknown case %s\n", mode);
        return 2;
    }
    int result = 1;
    std::thread([&result, drop] { result = drop(); }).join();
    std::printf("%s: %s\n", mode, result == 0 ? "done" : "failed");
    return result;
}
