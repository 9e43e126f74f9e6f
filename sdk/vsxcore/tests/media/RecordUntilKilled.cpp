// A recording process for a test to kill: records stamped frames into the file
// named by its first argument with the codec of its second (0 H.264, 1 H.265)
// at the frame rate of its third, with the key frames of a default recording
// (two seconds apart), and reports each frame handed to the encoder on its
// standard output ("added N") and each frame the encoder returned into the
// muxer ("encoded N", written before the encoder takes its next frame). It
// hands frames over as fast as the writer takes them, so the writer is always
// as far behind as it lets itself get, however busy the machine is. It never
// finishes the file.
//
// With two more arguments, STOP and STALL, it is a recording stopped while its
// encoder is slow: it hands over STOP frames taken with a gap after every
// second frame (frame i at frame period i + i / 2), then finishes the file.
// Its encoder returns each frame (reported as "encoded N") and rests 0.6 s
// after every third, longer than the half second of video that a fragment
// holds; after frame STALL it returns none any more.
#include "StampedFrames.h"

#include "media/PixelFormats.h"
#include "media/VideoEncoder.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <thread>
#include <unistd.h>

extern "C" {
#include <libavutil/log.h>
}

using namespace vsxsim::media;

int main(int argc, char** argv)
{
    if (argc != 4 && argc != 6) {
        std::fprintf(stderr, "usage: %s FILE CODEC FPS [STOP STALL]\n", argv[0]);
        return 2;
    }
    av_log_set_level(AV_LOG_ERROR);
    VideoSettings settings;
    settings.codec = std::atoi(argv[2]);
    const double fps = std::atof(argv[3]);
    const bool stopped = argc == 6;
    const uint32_t stop = stopped ? static_cast<uint32_t>(std::atoi(argv[4])) : 0;
    const int64_t stall = stopped ? std::atoll(argv[5]) : 0;
    settings.frame_encoded = [stopped, stall](int64_t frames) -> Status {
        std::printf("encoded %lld\n", static_cast<long long>(frames));
        std::fflush(stdout);
        if (stopped) {
            if (frames >= stall)
                for (;;)
                    ::pause();
            if (frames % 3 == 0)
                std::this_thread::sleep_for(std::chrono::milliseconds(600));
        }
        return {};
    };
    const test::Stamp& stamp = test::kRecorderStamp;
    VideoEncoder encoder;
    Status status = encoder.begin(argv[1], pixfmt::BGRa8, stamp.width, stamp.height, fps, settings);
    const uint32_t frames = stopped ? stop : stamp.cells();
    for (uint32_t i = 0; status.ok() && i < frames; ++i) {
        const test::TestImage frame = test::stamped_frame(pixfmt::BGRa8, stamp, i);
        status = stopped ? encoder.add(frame.view(), static_cast<int64_t>(1e9 * (i + i / 2) / fps))
                         : encoder.add(frame.view());
        if (!status.ok())
            break;
        std::printf("added %u\n", i + 1);
        std::fflush(stdout);
    }
    if (status.ok() && stopped)
        status = encoder.finish();
    if (!status.ok()) {
        std::fprintf(stderr, "%s\n", status.message.c_str());
        return 1;
    }
    for (;;)
        ::pause();
}
