#pragma once

// The device controller's tests of one camera's life: the mono camera's
// moving grey ramp, frames logged as they arrive, and a clock the test moves.

#include "ControllerCameras.h"
#include "FrameLog.h"
#include "support/WaitLimit.h"

#include <atomic>
#include <cstdint>
#include <vector>

namespace quorel::test {

// The grey ramp of a mono camera in Mono8: (x + y + 4n) mod 256 for frame n
// (counted from 1 at every acquisition start).
inline uint8_t ramp(uint32_t x, uint32_t y, uint32_t n)
{
    return static_cast<uint8_t>(x + y + 4 * n);
}

inline bool is_ramp(const FrameLog::Frame& frame, uint32_t n)
{
    const kyr_kelvane::image_descriptor& d = frame.descriptor;
    for (uint32_t y = 0; y < d.height; ++y)
        for (uint32_t x = 0; x < d.width; ++x)
            if (frame.pixels[static_cast<size_t>(y) * d.pitch + x] != ramp(x, y, n))
                return false;
    return true;
}

inline bool is_ramp(const kyr_kelvane::image_descriptor& d, uint32_t n)
{
    if (d.data == nullptr)
        return false;
    return is_ramp(FrameLog::Frame{d, std::vector<uint8_t>(d.data, d.data + d.byte_size())}, n);
}

class CameraLife : public ControllerTest {
protected:
    void SetUp() override
    {
        ControllerTest::SetUp();
        controller->setClock([this] { return now.load(); });
    }

    // The mono camera at Mono8 640 x 480 with the moving grey ramp, live.
    void startRamp(const char* serial = kUsbMono)
    {
        open(serial);
        const vsx::PropertyMap map = controller->grabber()->devicePropertyMap();
        map.setValueString("TestPattern", "GreyDiagonalRampMoving");
        map.setValueBool("FrameIdStamp", false);
        controller->setVideoformat("Mono8", 640, 480);
        frames.attach(*controller);
        controller->startLive();
    }

    void deliver(const char* serial, size_t frameCount)
    {
        const size_t before = frames.count();
        vsxsim_step(serial, static_cast<int>(frameCount));
        ASSERT_TRUE(frames.waitFor(before + frameCount));
        ASSERT_TRUE(
            vsxsim_flush(quorel::test::kDeliveryLimitMs)); // the deliveries have returned, counts included
    }

    std::atomic<int64_t> now{0};
    FrameLog frames;
};

} // namespace quorel::test
