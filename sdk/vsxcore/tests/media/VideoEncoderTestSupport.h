#pragma once

// What the video encoder's tests share: the frames they add (numbered by a
// stamp, timed, or noise), the settings and how a file is read back.

#include "StampedFrames.h"
#include "TempDir.h"
#include "TestImages.h"
#include "VideoProbe.h"

#include "media/VideoEncoder.h"

#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

extern "C" {
#include <libavutil/log.h>
}

namespace vsxsim::media::test {

// How long a test waits for what it waits for, on a machine as busy as it gets.
constexpr std::chrono::seconds kPatience{60};

constexpr int kH264 = 0;
constexpr int kH265 = 1;

// The encoders' chatter would bury the test output.
inline const bool g_quiet_encoders = (av_log_set_level(AV_LOG_ERROR), true);

inline Status add_stamped(VideoEncoder& encoder, uint32_t format, const Stamp& stamp, uint32_t first,
                          uint32_t count)
{
    for (uint32_t i = first; i < first + count; ++i) {
        const Status status = encoder.add(stamped_frame(format, stamp, i).view());
        if (!status.ok())
            return status;
    }
    return {};
}

// Frames first .. first + count - 1, frame i taken at taken_ns(i).
inline Status add_timed(VideoEncoder& encoder, uint32_t format, const Stamp& stamp, uint32_t first,
                        uint32_t count, const std::function<int64_t(uint32_t)>& taken_ns)
{
    for (uint32_t i = first; i < first + count; ++i) {
        const Status status = encoder.add(stamped_frame(format, stamp, i).view(), taken_ns(i));
        if (!status.ok())
            return status;
    }
    return {};
}

// Frame i of noise, a different one each: coded, it outweighs the file's
// headers.
inline TestImage noise_frame(uint32_t format, uint32_t width, uint32_t height, uint32_t i)
{
    return make_image(format, width, height, 0, [i](uint32_t x, uint32_t y) {
        const uint32_t h = (x * 73856093u) ^ (y * 19349663u) ^ (i * 83492791u);
        return Rgb16{static_cast<uint16_t>(h * 2654435761u), static_cast<uint16_t>(h * 40503u),
                     static_cast<uint16_t>(h * 97u)};
    });
}

// Where each decoded frame shows, in frame periods of the rate since the first.
inline std::vector<long> periods_of(const ProbedVideo& video, double fps)
{
    std::vector<long> periods;
    for (const DecodedFrame& frame : video.frames)
        periods.push_back(std::lround((frame.time - video.frames.front().time) * fps));
    return periods;
}

inline VideoSettings with_codec(int codec)
{
    VideoSettings settings;
    settings.codec = codec;
    return settings;
}

// Frames that ffprobe decodes from the file's video stream.
inline int ffprobe_frame_count(const std::string& path)
{
    const std::string command = "ffprobe -v error -count_frames -select_streams v:0 -show_entries "
                                "stream=nb_read_frames -of csv=p=0 '" +
                                path + "' 2>/dev/null";
    std::FILE* pipe = ::popen(command.c_str(), "r");
    if (!pipe)
        return -1;
    int frames = -1;
    if (std::fscanf(pipe, "%d", &frames) != 1)
        frames = -1;
    ::pclose(pipe);
    return frames;
}

} // namespace vsxsim::media::test
