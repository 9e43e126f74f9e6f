// Reading back what a video file holds, as a player counts it.

#include "media/VideoEncoder.h"

#include <algorithm>
#include <climits>
#include <deque>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
}

namespace vsxsim::media {

namespace {

// The packets before a frame the file holds only part of, enough to decode
// it: a group of pictures at the usual key-frame intervals.
constexpr size_t kMostPacketsBefore = 300;
constexpr size_t kMostBytesBefore = size_t{64} << 20;

// Frames a decoder shows for the packets, `last` after them if given.
int64_t frames_shown(const AVCodecParameters& parameters, const std::deque<AVPacket*>& before,
                     const AVPacket* last)
{
    const AVCodec* decoder = avcodec_find_decoder(parameters.codec_id);
    AVCodecContext* codec = decoder ? avcodec_alloc_context3(decoder) : nullptr;
    AVFrame* frame = av_frame_alloc();
    int64_t shown = 0;
    if (codec && frame && avcodec_parameters_to_context(codec, &parameters) >= 0) {
        codec->thread_count = 1;
        if (avcodec_open2(codec, decoder, nullptr) >= 0) {
            const auto drain = [&] {
                while (avcodec_receive_frame(codec, frame) >= 0) {
                    ++shown;
                    av_frame_unref(frame);
                }
            };
            for (const AVPacket* packet : before) {
                avcodec_send_packet(codec, packet);
                drain();
            }
            if (last) {
                avcodec_send_packet(codec, last);
                drain();
            }
            avcodec_send_packet(codec, nullptr);
            drain();
        }
    }
    av_frame_free(&frame);
    avcodec_free_context(&codec);
    return shown;
}

} // namespace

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
    // The last packets read, for a frame whose end the file lacks.
    std::deque<AVPacket*> before;
    size_t bytesBefore = 0;
    if (packet && stream >= 0) {
        const AVRational base = format->streams[stream]->time_base;
        int64_t first = INT64_MAX;
        int64_t end = INT64_MIN;
        while (av_read_frame(format, packet) >= 0) {
            if (packet->stream_index != stream || packet->size <= 0) {
                av_packet_unref(packet);
                continue;
            }
            // A frame the file holds only part of (a full disk, a killed
            // recording) counts when a decoder still shows it, as players
            // (and ffprobe's count) do: the frames from the last key frame
            // are decoded with and without it.
            const bool whole = (packet->flags & AV_PKT_FLAG_CORRUPT) == 0;
            const AVCodecParameters& parameters = *format->streams[stream]->codecpar;
            if (whole ||
                frames_shown(parameters, before, packet) > frames_shown(parameters, before, nullptr)) {
                ++contents.frames;
                const int64_t at = packet->pts != AV_NOPTS_VALUE ? packet->pts : packet->dts;
                if (at != AV_NOPTS_VALUE) {
                    first = std::min(first, at);
                    end = std::max(end, at + std::max<int64_t>(packet->duration, 0));
                }
            }
            if (AVPacket* kept = whole ? av_packet_clone(packet) : nullptr) {
                before.push_back(kept);
                bytesBefore += static_cast<size_t>(kept->size);
                while (!before.empty() &&
                       (before.size() > kMostPacketsBefore || bytesBefore > kMostBytesBefore)) {
                    AVPacket* oldest = before.front();
                    bytesBefore -= static_cast<size_t>(oldest->size);
                    av_packet_free(&oldest);
                    before.pop_front();
                }
            }
            av_packet_unref(packet);
        }
        if (first != INT64_MAX && end > first)
            contents.seconds = static_cast<double>(end - first) * av_q2d(base);
        // A player gives the file the time its container states: an MP4 file
        // states the sum of its frames' durations, which leaves out the time
        // of frames missing from between two others (B-frames of a fragment
        // lost to a full disk, shown before a frame of the fragment before).
        // A file cut short states the time of frames it no longer holds: the
        // time its frames span is told then.
        const double stated = static_cast<double>(format->duration) / AV_TIME_BASE;
        if (format->duration != AV_NOPTS_VALUE && format->duration > 0 &&
            format->duration_estimation_method != AVFMT_DURATION_FROM_BITRATE && stated < contents.seconds)
            contents.seconds = stated;
    }
    for (AVPacket* held : before)
        av_packet_free(&held);
    av_packet_free(&packet);
    avformat_close_input(&format);
    return contents;
}

} // namespace vsxsim::media
