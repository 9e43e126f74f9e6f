// The region of the sensor a camera delivers: written in an order the camera
// takes whether the region grows or shrinks (also on a camera whose offsets
// limit its size), put back when the camera refuses a value, refused while
// live, and delivered by the stream.

#include "ControllerCameras.h"
#include "FrameLog.h"
#include "support/FileHelpers.h"

#include <string>
#include <vector>

using app::SensorRegion;
using namespace quorel::test;

namespace {

// The mono USB camera (2592 x 1944, widths in steps of 16, heights of 4) and
// a copy whose offsets limit its size.
constexpr const char* kOffsetLimited = "41000099";
const char* kRegionCameras = R"({
  "extends": "default",
  "cameras": [
    {"id": "offset-limited", "template": "usb-mono16", "serial": "41000099", "offsetLimitsSize": true}
  ]
})";

std::string text(const SensorRegion& r)
{
    return std::to_string(r.offsetX) + "," + std::to_string(r.offsetY) + " " + std::to_string(r.width) + "x" +
           std::to_string(r.height);
}

class SensorRegions : public ControllerTest, public ::testing::WithParamInterface<const char*> {
protected:
    void SetUp() override
    {
        ControllerTest::SetUp();
        ASSERT_TRUE(vsxsim_configure(kRegionCameras));
        open(GetParam());
        controller->setVideoformat("Mono8", 2592, 1944);
    }
    // What the camera has and what the controller names as its format.
    std::string state() const
    {
        const app::VideoFormat format = controller->videoformat();
        return text(controller->region()) + " format " + std::to_string(format.width) + "x" +
               std::to_string(format.height);
    }
};

} // namespace

TEST_P(SensorRegions, RegionsThatShrinkMoveAndGrowReachTheCamera)
{
    int changes = 0;
    controller->onVideoformatChanged = [&](app::VideoDeviceController*) { ++changes; };
    const std::vector<SensorRegion> steps = {
        {1024, 400, 1024, 768},  // shrinks and moves right and down
        {512, 0, 2048, 1944},    // moves back and grows
        {1536, 1000, 1024, 512}, // moves right and shrinks
        {0, 0, 16, 8},           // the smallest, at the corner
        {2576, 1936, 16, 8},     // the smallest, at the far corner
        {16, 4, 2560, 1940},     // grows from there
    };
    for (const SensorRegion& step : steps) {
        controller->setRegion(step);
        EXPECT_EQ(state(),
                  text(step) + " format " + std::to_string(step.width) + "x" + std::to_string(step.height));
    }
    EXPECT_EQ(changes, static_cast<int>(steps.size()));

    controller->resetRegion();
    EXPECT_EQ(state(), "0,0 2592x1944 format 2592x1944");
    // A section keeps the frame rate the camera had as near as it allows.
    controller->setFramerate(30);
    controller->setRegion({0, 0, 640, 480});
    EXPECT_EQ(controller->framerate(), 30);
}

TEST_P(SensorRegions, ARefusedValuePutsThePreviousRegionBack)
{
    controller->setRegion({1024, 400, 1024, 768});
    const std::string before = state();
    const struct {
        const char* name;
        SensorRegion region;
        const char* fault; // an injected refusal, or none
    } cases[] = {
        // The left edge moves first, then the width is not on its grid.
        {"a width off the grid", {0, 0, 1000, 1944}, nullptr},
        {"beyond the sensor", {2000, 0, 1024, 768}, nullptr},
        // The horizontal axis is written, then the camera refuses the vertical one.
        {"a refused OffsetY",
         {0, 0, 2048, 1024},
         R"({"function": "vsx_prop_integer_set_value", "feature": "OffsetY", "count": 1})"},
    };
    for (const auto& c : cases) {
        if (c.fault) {
            ASSERT_GT(vsxsim_inject_fault(c.fault), 0);
        }
        const std::string message = error_text([&] { controller->setRegion(c.region); });
        EXPECT_EQ(message.rfind("setRegion: ", 0), 0u) << c.name << ": " << message;
        EXPECT_EQ(state(), before) << c.name;
        vsxsim_clear_faults();
    }
    EXPECT_EQ(error_text([&] {
                  controller->setRegion({0, 0, 0, 768});
              }),
              "setRegion: the region has no pixels");
}

TEST_P(SensorRegions, TheStreamDeliversTheSectionAndRefusesChangesWhileLive)
{
    FrameLog frames;
    frames.attach(*controller);
    controller->setRegion({512, 256, 640, 480});
    controller->startLive();
    EXPECT_EQ(error_text([&] {
                  controller->setRegion({0, 0, 320, 240});
              }),
              "setRegion: Option is not available in live mode");
    EXPECT_EQ(error_text([&] { controller->resetRegion(); }),
              "setRegion: Option is not available in live mode");
    vsxsim_step(GetParam(), 1);
    ASSERT_TRUE(frames.waitFor(1));
    EXPECT_EQ(frames.at(0).descriptor.width, 640);
    EXPECT_EQ(frames.at(0).descriptor.height, 480);
    controller->stopLive();
    EXPECT_EQ(text(controller->region()), "512,256 640x480");
}

INSTANTIATE_TEST_SUITE_P(Cameras, SensorRegions, ::testing::Values(kUsbMono, kOffsetLimited),
                         [](const ::testing::TestParamInfo<const char*>& info) {
                             return std::string(info.param) == kOffsetLimited ? "OffsetLimitsSize"
                                                                              : "OffsetGivesWay";
                         });
