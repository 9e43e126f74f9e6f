/*
 * Opens a video file with libavformat and reads back its best video stream in one of three ways.
 * probe_video decodes every packet into yuv420p frames with their planes, key flags and times,
 * plus the stream's container, codec, size, rate and duration. coded_video joins each video
 * packet's timing, key flag, size and bytes. read_packets counts the packets and those that are
 * corrupt or run past the file's end. Each function opens and closes its own context and throws
 * std::runtime_error on failure, after freeing what it allocated.
 */
#include "VideoProbe.h"

#include <stdexcept>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
}

namespace vsxsim::media::test {

namespace {

// Copies the plane one row at a time and drops the padding that linesize may add past width. This
// lets planes from different decoders compare byte for byte.
std::vector<uint8_t> plane(const AVFrame* frame, int index, int width, int height)
{
    std::vector<uint8_t> out(static_cast<size_t>(width) * height);
    for (int y = 0; y < height; ++y) {
        const uint8_t* row = frame->data[index] + static_cast<ptrdiff_t>(y) * frame->linesize[index];
        std::copy(row, row + width, out.begin() + static_cast<ptrdiff_t>(y) * width);
    }
    return out;
}

// Drains every frame the decoder has ready. It is called after each packet and once more after the
// flush, so frames held back by reordering still arrive. Time runs in seconds from the stream's
// start_time, or from 0 if that is unset: timestamp 3003 with start 1001 and time base 1/30000
// gives 2002/30000 ≈ 0.067 s.
void receive(AVCodecContext* codec, AVFrame* frame, const AVStream* stream, ProbedVideo& video)
{
    while (avcodec_receive_frame(codec, frame) == 0) {
        if (frame->format != AV_PIX_FMT_YUV420P)
            throw std::runtime_error("decoded frames are not yuv420p");
        DecodedFrame decoded;
        decoded.width = frame->width;
        decoded.height = frame->height;
        decoded.key = frame->key_frame != 0;
        if (frame->best_effort_timestamp != AV_NOPTS_VALUE) {
            const int64_t start = stream->start_time != AV_NOPTS_VALUE ? stream->start_time : 0;
            decoded.time =
                static_cast<double>(frame->best_effort_timestamp - start) * av_q2d(stream->time_base);
        }
        decoded.y = plane(frame, 0, frame->width, frame->height);
        // Chroma planes are half the frame's size rounded up, so a 5x3 frame has 3x2 U and V
        // planes.
        decoded.u = plane(frame, 1, (frame->width + 1) / 2, (frame->height + 1) / 2);
        decoded.v = plane(frame, 2, (frame->width + 1) / 2, (frame->height + 1) / 2);
        video.frames.push_back(std::move(decoded));
        // Releases the frame's buffers before the next receive reuses the frame.
        av_frame_unref(frame);
    }
}

} // namespace

ProbedVideo probe_video(const std::string& path)
{
    AVFormatContext* format = nullptr;
    if (avformat_open_input(&format, path.c_str(), nullptr, nullptr) < 0)
        throw std::runtime_error("cannot open " + path);
    ProbedVideo video;
    AVCodecContext* codec = nullptr;
    AVPacket* packet = av_packet_alloc();
    AVFrame* frame = av_frame_alloc();
    try {
        if (avformat_find_stream_info(format, nullptr) < 0)
            throw std::runtime_error("no stream information in " + path);
        const AVCodec* decoder = nullptr;
        const int index = av_find_best_stream(format, AVMEDIA_TYPE_VIDEO, -1, -1, &decoder, 0);
        if (index < 0 || !decoder)
            throw std::runtime_error("no decodable video stream in " + path);
        const AVStream* stream = format->streams[index];
        video.container = format->iformat->name;
        video.codec = avcodec_get_name(stream->codecpar->codec_id);
        video.codec_tag = stream->codecpar->codec_tag;
        video.width = stream->codecpar->width;
        video.height = stream->codecpar->height;
        video.rate_num = stream->avg_frame_rate.num;
        video.rate_den = stream->avg_frame_rate.den;
        if (format->duration != AV_NOPTS_VALUE)
            video.duration = static_cast<double>(format->duration) / AV_TIME_BASE;
        codec = avcodec_alloc_context3(decoder);
        avcodec_parameters_to_context(codec, stream->codecpar);
        codec->thread_count = 1;
        if (avcodec_open2(codec, decoder, nullptr) < 0)
            throw std::runtime_error("cannot open the decoder");
        while (av_read_frame(format, packet) >= 0) {
            // An empty packet (an AVI file's repeat of the frame before) would end the decoding.
            if (packet->stream_index == index && packet->size > 0 && avcodec_send_packet(codec, packet) >= 0)
                receive(codec, frame, stream, video);
            av_packet_unref(packet);
        }
        // A null packet puts the decoder into draining, so the receive that follows returns the
        // frames it still held.
        avcodec_send_packet(codec, nullptr);
        receive(codec, frame, stream, video);
    } catch (...) {
        av_frame_free(&frame);
        av_packet_free(&packet);
        avcodec_free_context(&codec);
        avformat_close_input(&format);
        throw;
    }
    av_frame_free(&frame);
    av_packet_free(&packet);
    avcodec_free_context(&codec);
    avformat_close_input(&format);
    return video;
}

std::vector<uint8_t> coded_video(const std::string& path)
{
    AVFormatContext* format = nullptr;
    if (avformat_open_input(&format, path.c_str(), nullptr, nullptr) < 0)
        throw std::runtime_error("cannot open " + path);
    std::vector<uint8_t> coded;
    AVPacket* packet = av_packet_alloc();
    // If the stream information cannot be read, index stays -1 and the loop never runs. The throw
    // below then comes only after the packet and context are freed.
    const int index = avformat_find_stream_info(format, nullptr) >= 0
                          ? av_find_best_stream(format, AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0)
                          : -1;
    while (packet && index >= 0 && av_read_frame(format, packet) >= 0) {
        if (packet->stream_index == index) {
            // Every packet is preceded by four int64 values in host byte order: dts, pts, the key
            // flag bit and size, 32 bytes in all. Two files therefore give equal results only if
            // their packets match in timing, keyness and content.
            const int64_t head[] = {packet->dts, packet->pts, packet->flags & AV_PKT_FLAG_KEY, packet->size};
            const auto* bytes = reinterpret_cast<const uint8_t*>(head);
            coded.insert(coded.end(), bytes, bytes + sizeof head);
            coded.insert(coded.end(), packet->data, packet->data + packet->size);
        }
        av_packet_unref(packet);
    }
    av_packet_free(&packet);
    avformat_close_input(&format);
    if (index < 0)
        throw std::runtime_error("no video stream in " + path);
    return coded;
}

PacketReading read_packets(const std::string& path)
{
    AVFormatContext* format = nullptr;
    if (avformat_open_input(&format, path.c_str(), nullptr, nullptr) < 0)
        throw std::runtime_error("cannot open " + path);
    PacketReading reading;
    reading.file_bytes = avio_size(format->pb);
    AVPacket* packet = av_packet_alloc();
    const int index = avformat_find_stream_info(format, nullptr) >= 0
                          ? av_find_best_stream(format, AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0)
                          : -1;
    // reading.end keeps the result of the last av_read_frame call. After the loop it holds the
    // negative code that ended the reading, such as AVERROR_EOF for a file read to its end.
    while (packet && index >= 0 && (reading.end = av_read_frame(format, packet)) >= 0) {
        if (packet->stream_index == index) {
            ++reading.packets;
            // A packet counts as not whole if the demuxer marked it corrupt or if it reaches past
            // the file's size, as in a file cut off in the middle of a packet.
            if ((packet->flags & AV_PKT_FLAG_CORRUPT) || packet->pos + packet->size > reading.file_bytes)
                ++reading.not_whole;
        }
        av_packet_unref(packet);
    }
    av_packet_free(&packet);
    avformat_close_input(&format);
    if (index < 0)
        throw std::runtime_error("no video stream in " + path);
    return reading;
}

} // namespace vsxsim::media::test
