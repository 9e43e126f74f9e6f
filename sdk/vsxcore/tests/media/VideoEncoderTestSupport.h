#pragma once

// What the video encoder's tests share: the frames they add (numbered by a
// stamp, timed, or noise), the settings and how a file is read back.

#include "StampedFrames.h"
#include "TempDir.h"
#include "TestImages.h"
#include "VideoProbe.h"

#include "media/VideoEncoder.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstddef>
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

// What ffmpeg reports as errors when it decodes the whole file (nothing for
// a file that decodes cleanly).
inline std::string ffmpeg_decode_errors(const std::string& path)
{
    const std::string command = "ffmpeg -nostdin -v error -i '" + path + "' -f null - 2>&1";
    std::FILE* pipe = ::popen(command.c_str(), "r");
    if (!pipe)
        return "cannot run ffmpeg";
    std::string errors;
    char chunk[256];
    while (std::fgets(chunk, sizeof chunk, pipe))
        errors += chunk;
    if (::pclose(pipe) != 0)
        errors += "(ffmpeg failed)";
    return errors;
}

// An MP4 file's top-level box: its type, where it starts and the size it
// states.
struct Mp4Box {
    std::string type;
    size_t at = 0;
    size_t size = 0;
};

// The top-level boxes one after another, up to the file's end or to a box
// that runs past it (the last one then) or states a size below its header's.
inline std::vector<Mp4Box> top_level_boxes(const std::vector<uint8_t>& bytes)
{
    std::vector<Mp4Box> boxes;
    for (size_t at = 0; at + 8 <= bytes.size();) {
        uint64_t size = 0;
        for (size_t i = 0; i < 4; ++i)
            size = size << 8 | bytes[at + i];
        if (size == 1 && at + 16 <= bytes.size()) {
            size = 0;
            for (size_t i = 8; i < 16; ++i)
                size = size << 8 | bytes[at + i];
        }
        const auto type = bytes.begin() + static_cast<ptrdiff_t>(at) + 4;
        boxes.push_back({std::string(type, type + 4), at, static_cast<size_t>(size)});
        if (size < 8 || size > bytes.size() - at)
            break;
        at += static_cast<size_t>(size);
    }
    return boxes;
}

// A chunk of a RIFF file (AVI) that holds no others: its id, where it starts
// and where it ends with its pad byte, and whether it ends within the list
// (or file) that holds it.
struct RiffChunk {
    std::string id;
    size_t at = 0;
    size_t end = 0;
    bool whole = true;
};

// The chunks of a RIFF file that hold no others, in file order, up to the
// file's end or to one that does not end within what holds it (the last one
// then). A RIFF or LIST chunk whose size is not filled in yet (all ones: an
// AVI file whose recording did not finish) runs to the end of what holds it.
inline std::vector<RiffChunk> riff_leaf_chunks(const std::vector<uint8_t>& bytes)
{
    std::vector<RiffChunk> chunks;
    const auto walk = [&](auto& self, size_t from, size_t to) -> bool {
        for (size_t at = from; at < to;) {
            if (to - at < 8) {
                chunks.push_back({"(a header cut off)", at, to, false});
                return false;
            }
            const std::string id(bytes.begin() + static_cast<ptrdiff_t>(at),
                                 bytes.begin() + static_cast<ptrdiff_t>(at + 4));
            uint64_t size = 0;
            for (size_t i = 0; i < 4; ++i)
                size |= uint64_t{bytes[at + 4 + i]} << (8 * i);
            const bool list = id == "RIFF" || id == "LIST";
            const uint64_t end = list && size == 0xFFFFFFFFu ? to : at + 8 + size + (size & 1);
            if (end > to || (list && end < at + 12)) {
                chunks.push_back({id, at, static_cast<size_t>(std::min<uint64_t>(end, to)), false});
                return false;
            }
            if (list) {
                if (!self(self, at + 12, static_cast<size_t>(end)))
                    return false;
            } else {
                chunks.push_back({id, at, static_cast<size_t>(end), true});
            }
            at = static_cast<size_t>(end);
        }
        return true;
    };
    walk(walk, 0, bytes.size());
    return chunks;
}

} // namespace vsxsim::media::test
