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
//            avformat_free_context'ed.
// Built in every AddressSanitizer build and run by `./test.sh --asan`.

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavcodec/packet.h>
#include <libavformat/avformat.h>
}

#include <cstdio>
#include <cstring>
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
    if (!drop) {
        std::fprintf(stderr, "unknown case %s\n", mode);
        return 2;
    }
    int result = 1;
    std::thread([&result, drop] { result = drop(); }).join();
    std::printf("%s: %s\n", mode, result == 0 ? "dropped" : "not allocated");
    return result;
}
