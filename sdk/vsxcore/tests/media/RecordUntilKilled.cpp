// A recording process for a test to kill: records stamped frames into the file
// named by its first argument with the codec of its second (0 H.264, 1 H.265)
// at the frame rate of its third, with the key frames of a default recording
// (two seconds apart), and reports each frame handed to the encoder on its
// standard output ("added N"). It hands frames over as fast as the writer takes
// them, so the writer is always as far behind as it lets itself get, however
// busy the machine is. It never finishes the file.
#include "StampedFrames.h"

#include "media/PixelFormats.h"
#include "media/VideoEncoder.h"

#include <cstdio>
#include <cstdlib>
#include <unistd.h>

extern "C" {
#include <libavutil/log.h>
}

using namespace vsxsim::media;

int main(int argc, char** argv)
{
    if (argc != 4) {
        std::fprintf(stderr, "usage: %s FILE CODEC FPS\n", argv[0]);
        return 2;
    }
    av_log_set_level(AV_LOG_ERROR);
    VideoSettings settings;
    settings.codec = std::atoi(argv[2]);
    const double fps = std::atof(argv[3]);
    const test::Stamp& stamp = test::kRecorderStamp;
    VideoEncoder encoder;
    Status status = encoder.begin(argv[1], pixfmt::BGRa8, stamp.width, stamp.height, fps, settings);
    for (uint32_t i = 0; status.ok() && i < stamp.cells(); ++i) {
        status = encoder.add(test::stamped_frame(pixfmt::BGRa8, stamp, i).view());
        if (!status.ok())
            break;
        std::printf("added %u\n", i + 1);
        std::fflush(stdout);
    }
    if (!status.ok()) {
        std::fprintf(stderr, "%s\n", status.message.c_str());
        return 1;
    }
    for (;;)
        ::pause();
}
