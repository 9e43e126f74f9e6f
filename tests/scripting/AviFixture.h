// The recording plug-in's tests share this fixture: the main controller over
// simulated cameras with the plug-in's ribbon tab, and the videos read back
// with libavformat.

#pragma once

#include "PluginFixture.h"
#include "VideoProbe.h"
#include "app/Localization.h"
#include "app/ProgramEnd.h"
#include "device/PropertyMap.h"
#include "filter/ImageTransform.h"
#include "model/RoiFormat.h"
#include "support/LogCapture.h"
#include "support/RecorderPace.h"
#include "support/TempHome.h"

#include <QAbstractSpinBox>
#include <QLineEdit>
#include <fmt/format.h>
#include <future>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <regex>

using namespace quorel::test;
namespace fs = std::filesystem;
namespace probe = vsxsim::media::test;

namespace avi_test {

inline probe::ProbedVideo probe_file(const fs::path& path)
{
    return probe::probe_video(path.string());
}

// Mean absolute difference between a decoded frame's luma and the luma of
// the image (RGB32: blue, green, red) in limited range, outside a top-left block.
inline double luma_difference(const probe::DecodedFrame& frame, const kyr_kelvane::image_descriptor& image,
                              int skipW, int skipH)
{
    double sum = 0.0;
    int count = 0;
    for (int y = 0; y < frame.height && y < static_cast<int>(image.height); ++y)
        for (int x = 0; x < frame.width && x < static_cast<int>(image.width); ++x) {
            if (x < skipW && y < skipH)
                continue;
            const uint8_t* p = image.row(static_cast<uint32_t>(y)) + x * 4;
            const double luma = 16.0 + (65.481 * p[2] + 128.553 * p[1] + 24.966 * p[0]) / 255.0;
            sum += std::abs(frame.luma(x, y) - luma);
            ++count;
        }
    return count ? sum / count : 1e9;
}

// Where a video lacks frames of a camera that delivered them at `fps`: its frames, the frames its gaps lack,
// the stretch from the frame before the first gap to the frame after the last, and the longest gap with where
// it starts and the frames it lacks (seconds from the first frame).
struct FileGaps {
    int frames = 0;
    int leftOut = 0;
    double lossFrom = 0.0;
    double lossTo = 0.0;
    double longest = 0.0;
    double longestFrom = 0.0;
    int longestLeftOut = 0;
};

inline FileGaps gaps_of(const probe::ProbedVideo& video, double fps)
{
    FileGaps gaps;
    gaps.frames = static_cast<int>(video.frames.size());
    bool first = true;
    for (size_t i = 1; i < video.frames.size(); ++i) {
        const double from = video.frames[i - 1].time - video.frames.front().time;
        const double gap = video.frames[i].time - video.frames[i - 1].time;
        const int lacks = static_cast<int>(std::lround(gap * fps)) - 1;
        if (lacks <= 0)
            continue;
        gaps.leftOut += lacks;
        if (first)
            gaps.lossFrom = from;
        first = false;
        gaps.lossTo = from + gap;
        if (gap > gaps.longest + 1e-9) {
            gaps.longest = gap;
            gaps.longestFrom = from;
            gaps.longestLeftOut = lacks;
        }
    }
    return gaps;
}

inline double block_luma(const probe::DecodedFrame& frame)
{
    double sum = 0.0;
    for (int y = 2; y < 6; ++y)
        for (int x = 2; x < 14; ++x)
            sum += frame.luma(x, y);
    return sum / 48.0;
}

} // namespace avi_test

class AviTest : public PluginTest {
public:
    // Every test leaves its files finished (see finishFiles), and no request
    // to end the program behind.
    void TearDown() override
    {
        EXPECT_TRUE(app::VideoRecorder::waitForFinishes(quorel::test::kWaitLimit));
        app::ProgramEnd::reset();
        PluginTest::TearDown();
    }

    // Start, and its look at the file's folder (off the GUI thread) taken
    // up at the ticks after it: the question, or the recording.
    void start()
    {
        aviButton("Start")->click();
        settleStart();
    }
    void settleStart()
    {
        const auto limit = std::chrono::steady_clock::now() + quorel::test::kWaitLimit;
        while (avi->startLooking()) {
            ASSERT_LT(std::chrono::steady_clock::now(), limit)
                << "Start's look at the file did not come back";
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
            tick();
        }
    }
    // Stop, then every file finished and its report shown (the next tick).
    void stop()
    {
        aviButton("Stop")->click();
        finishFiles();
    }
    void finishFiles()
    {
        ASSERT_TRUE(app::VideoRecorder::waitForFinishes(quorel::test::kWaitLimit));
        tick();
    }
    void pause() { aviButton("Pause")->click(); }
    fs::path file() { return app::path_from_wide(aviWorkspace()->fileName()); }
    bool recording() { return aviWorkspace()->state().recording; }

    // The camera's frames one at a time, each once a recording of that camera
    // handed the one before to the writer: a camera no faster than the
    // encoder, so that every frame reaches the file.
    void deliver(const char* serial, int frames)
    {
        for (int i = 0; i < frames; ++i) {
            PluginTest::deliver(serial, 1);
            settle(serial);
        }
    }
    void settle(const char* serial)
    {
        for (const auto& entry : model->devices())
            if (entry.second->controller()->deviceInfo().serial() == serial) {
                ASSERT_TRUE(quorel::test::wait_until_handed(entry.second->controller()->recorder()));
            }
    }

    // Steps the USB camera's clock by an even number of frame slots while it
    // drops every second frame, and waits for the half it delivers.
    void stepDropping(int frameSlots)
    {
        ASSERT_EQ(frameSlots % 2, 0);
        for (int i = 0; i < frameSlots; i += 2) {
            const int before = events->frames(kUsbSerial);
            ASSERT_TRUE(vsxsim_step(kUsbSerial, 2));
            ASSERT_TRUE(events->waitForFrames(kUsbSerial, before + 1));
            ASSERT_TRUE(vsxsim_flush(quorel::test::kDeliveryLimitMs));
            settle(kUsbSerial);
        }
    }
};
