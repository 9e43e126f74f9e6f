// Reading back what a video file holds, as a player counts it.

#include "media/VideoEncoder.h"

#include <algorithm>
#include <climits>

extern "C" {
#include <libavformat/avformat.h>
}

namespace vsxsim::media {

VideoFileContents read_video_contents(const std::string& utf8_path)
{
    VideoFileContents contents;
    AVFormatContext* format = nullptr;
    // "file:" keeps FFmpeg from reading a protocol into a name like "a:b.mp4".
    if (avformat_open_input(&format, ("file:" + utf8_path).c_str(), nullptr, nullptr) < 0)
        return contents;
    AVPacket* packet = av_packet_alloc();
    const int stream = avformat_find_stream_info(format, nullptr) >= 0
                           ? av_find_best_stream(format, AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0)
                           : -1;
    if (packet && stream >= 0) {
        const AVRational base = format->streams[stream]->time_base;
        int64_t first = INT64_MAX;
        int64_t end = INT64_MIN;
        while (av_read_frame(format, packet) >= 0) {
            // A frame the file holds only part of (its end was never
            // written) is no frame a player shows.
            const bool whole = (packet->flags & AV_PKT_FLAG_CORRUPT) == 0 && packet->size > 0;
            if (packet->stream_index == stream && whole) {
                ++contents.frames;
                const int64_t at = packet->pts != AV_NOPTS_VALUE ? packet->pts : packet->dts;
                if (at != AV_NOPTS_VALUE) {
                    first = std::min(first, at);
                    end = std::max(end, at + std::max<int64_t>(packet->duration, 0));
                }
            }
            av_packet_unref(packet);
        }
        if (first != INT64_MAX && end > first)
            contents.seconds = static_cast<double>(end - first) * av_q2d(base);
    }
    av_packet_free(&packet);
    avformat_close_input(&format);
    return contents;
}

} // namespace vsxsim::media
