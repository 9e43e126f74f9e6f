#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace vsxsim::media::test {

struct DecodedFrame {
    int width = 0;
    int height = 0;
    bool key = false;
    double time = -1;       // seconds since the stream's start; -1 without a time stamp
    std::vector<uint8_t> y; // width x height
    std::vector<uint8_t> u; // (width / 2) x (height / 2), rounded up
    std::vector<uint8_t> v;

    int luma(int x, int y_) const { return y[static_cast<size_t>(y_) * width + x]; }
};

// A video file opened and decoded with libavformat and libavcodec.
struct ProbedVideo {
    std::string container; // the demuxer's name, e.g. "mov,mp4,m4a,3gp,3g2,mj2"
    std::string codec;     // "h264", "hevc"
    uint32_t codec_tag = 0;
    int width = 0;
    int height = 0;
    int rate_num = 0; // the stream's frame rate
    int rate_den = 0;
    double duration = -1;             // seconds, as the container states it; -1 when it states none
    std::vector<DecodedFrame> frames; // in display order
};

// Throws std::runtime_error when the file cannot be opened or has no video.
ProbedVideo probe_video(const std::string& path);

// The coded video of a file as the demuxer hands it out, whatever the
// container's layout (how its frames are parted into fragments or clusters):
// each packet's decoding and presentation time, key flag and bytes, one after
// another. Throws std::runtime_error when the file cannot be opened or has
// no video.
std::vector<uint8_t> coded_video(const std::string& path);

// How the demuxer reads a file's video packets to its end.
struct PacketReading {
    int64_t file_bytes = 0;
    int64_t packets = 0;
    // Packets the file does not hold whole: their bytes reach past its end,
    // or the demuxer read them short.
    int64_t not_whole = 0;
    // What reading ended with: AVERROR_EOF at the file's end.
    int end = 0;
};
// Throws std::runtime_error when the file cannot be opened or has no video.
PacketReading read_packets(const std::string& path);

} // namespace vsxsim::media::test
