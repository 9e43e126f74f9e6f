// The queue of frames waiting for the video writer: which frames it leaves
// out when the writer is slower than the camera.

#include "device/VideoRecorderQueue.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <vector>

namespace {

// A camera delivering `frames` frames one period (1) apart into a queue of 8
// while the writer takes the oldest waiting frame at every `writerEvery`-th
// frame (0: only after the last one, as when its encoder takes long to
// start); the places of the frames the writer got, in order, and how many
// were left out.
struct Feed {
    std::vector<int64_t> written;
    int leftOut = 0;
    int leftOutBefore = 0; // the sum over the written frames
};

Feed feed(int frames, int writerEvery)
{
    app::VideoRecorderQueue queue(8);
    app::VideoRecorderQueue::Frame taken;
    Feed result;
    const auto take = [&] {
        if (!queue.pop(taken))
            return;
        result.written.push_back(taken.at);
        result.leftOutBefore += taken.leftOutBefore;
    };
    const uint8_t pixel = 0;
    for (int i = 0; i < frames; ++i) {
        if (writerEvery > 0 && i % writerEvery == 0)
            take();
        const vsx_image_type type{0x01080001u, 1, 1};
        if (queue.push(&pixel, 1, type, 1, i, i, i == 0))
            ++result.leftOut;
    }
    while (!queue.empty())
        take();
    return result;
}

} // namespace

// Frames used to wait in one slot that each newer frame replaced: a writer
// slow to start kept the first frame and the last, nothing between. Now the
// first and the newest frame are kept and no gap between the frames written
// is longer than the writer's pace makes it (twice the even spacing while
// the writer does not take any).
TEST(VideoRecorderQueue, KeepsTheFirstAndTheNewestAndLeavesFramesOutEvenly)
{
    const struct {
        int frames;
        int writerEvery;
        int64_t longestGap;
    } rows[] = {{60, 2, 2}, {90, 3, 3}, {90, 5, 5}, {40, 0, 2 * 40 / 9}};
    for (const auto& row : rows) {
        SCOPED_TRACE("a frame taken every " + std::to_string(row.writerEvery));
        const Feed result = feed(row.frames, row.writerEvery);
        ASSERT_FALSE(result.written.empty());
        EXPECT_EQ(result.written.front(), 0);
        EXPECT_EQ(result.written.back(), row.frames - 1);
        EXPECT_TRUE(std::is_sorted(result.written.begin(), result.written.end()));
        EXPECT_EQ(static_cast<int>(result.written.size()) + result.leftOut, row.frames);
        EXPECT_EQ(result.leftOutBefore, result.leftOut);
        for (size_t i = 1; i < result.written.size(); ++i)
            EXPECT_LE(result.written[i] - result.written[i - 1], row.longestGap)
                << ::testing::PrintToString(result.written);
    }
}
