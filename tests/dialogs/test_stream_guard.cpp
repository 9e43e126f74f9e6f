// The editors' guarded write on a streaming camera: stop, write, set up again
// with the same sink, acquisition restarted only when it ran; a failing stop
// writes nothing; a failing restart is reported.

#include "device/ControllerCameras.h"
#include "device/FrameLog.h"
#include "dialogs/CreatePropControl.h"
#include "dialogs/PropIntControl.h"
#include "dialogs/PropIntSpinBox.h"
#include "dialogs/StreamGuard.h"
#include "support/LogCapture.h"
#include "support/WaitLimit.h"

#include <QCoreApplication>
#include <QLineEdit>

using namespace quorel::test;
using namespace vsx::ui_util;

namespace {

// Fixture: a USB mono camera running live at Mono8 640 x 480 with every frame logged, and a Width
// editor given the controller's grabber, so its writes go through the stream guard.
class StreamGuardTest : public ControllerTest {
protected:
    void SetUp() override
    {
        ControllerTest::SetUp();
        // Error reports are collected as "title: text" instead of being shown, so a test can check
        // that a failing restart reaches the user exactly once.
        set_error_reporter([this](QWidget*, const QString& title, const QString& text) {
            reported.push_back((title + ": " + text).toStdString());
        });
        open(kUsbMono);
        frames.attach(*controller);
        controller->setVideoformat("Mono8", 640, 480);
        controller->startLive();
        // Two frames arrive before any write, so the stream is known to run at width 640 when a
        // test begins.
        deliver(2);
        map = controller->grabber()->devicePropertyMap();
        // The dynamic_cast gives null if the factory builds another kind of control for Width, and
        // the ASSERT then stops SetUp.
        width.reset(dynamic_cast<PropIntControl*>(
            create_prop_control(map.find("Width"), nullptr, controller->grabber().get())));
        ASSERT_TRUE(width);
    }
    void TearDown() override
    {
        // The editor goes first, while the grabber it was given still exists and before the
        // reporter is cleared.
        width.reset();
        set_error_reporter(nullptr);
        ControllerTest::TearDown();
    }

    // Steps the simulator by count frames, waits until the log has grown by that many, then
    // flushes pending deliveries; a failed ASSERT returns from this helper only, not from the
    // calling test.
    void deliver(size_t count)
    {
        const size_t before = frames.count();
        ASSERT_TRUE(vsxsim_step(kUsbMono, static_cast<int>(count)));
        ASSERT_TRUE(frames.waitFor(before + count));
        ASSERT_TRUE(vsxsim_flush(quorel::test::kDeliveryLimitMs));
    }

    vsx::Grabber& grabber() { return *controller->grabber(); }

    FrameLog frames;
    vsx::PropertyMap map;
    std::unique_ptr<PropIntControl> width;
    std::vector<std::string> reported;
};

TEST_F(StreamGuardTest, StopsWritesAndRestartsTheStream)
{
    // Width must be stream-locked, or the guard has no reason to stop and restart anything.
    ASSERT_TRUE(width->property.isLikelyLockedByStream());
    EXPECT_TRUE(width->set_value(320));
    EXPECT_EQ(map.getValueInt64("Width"), 320);
    EXPECT_TRUE(grabber().isStreaming());
    EXPECT_TRUE(grabber().isAcquisitionActive());
    // New frames at width 320 show that the stream was set up again with the new size and still
    // feeds the same frame log.
    deliver(2);
    EXPECT_EQ(frames.at(frames.count() - 1).descriptor.width, 320u);
    EXPECT_TRUE(reported.empty());

    // Acquisition stopped before the write stays stopped after it.
    ASSERT_TRUE(grabber().acquisitionStop());
    // The guard stops and sets up the stream again but must not start acquisition; the test starts
    // it itself to see a frame 480 wide.
    EXPECT_TRUE(width->set_value(480));
    EXPECT_EQ(map.getValueInt64("Width"), 480);
    EXPECT_TRUE(grabber().isStreaming());
    EXPECT_FALSE(grabber().isAcquisitionActive());
    ASSERT_TRUE(grabber().acquisitionStart());
    deliver(1);
    EXPECT_EQ(frames.at(frames.count() - 1).descriptor.width, 480u);
}

TEST_F(StreamGuardTest, AFailingStopWritesNothing)
{
    // Stopping fails, so the write is given up before Width is touched: the value stays 640 and
    // the stream keeps running.
    ASSERT_GT(vsxsim_inject_fault(R"({"function": "vsx_grabber_stream_stop"})"), 0);
    LogCapture log;
    EXPECT_FALSE(width->set_value(320));
    EXPECT_EQ(map.getValueInt64("Width"), 640);
    EXPECT_TRUE(grabber().isStreaming());
    EXPECT_EQ(log.count(spdlog::level::err, "the stream did not stop"), 1);
    // A frame and the event loop give the editor its refresh, after which it shows the camera's
    // value with its unit.
    deliver(1);
    QCoreApplication::processEvents();
    EXPECT_EQ(width->spin->lineEdit()->text(), "640 px"); // shows the camera's value again
}

TEST_F(StreamGuardTest, AFailingRestartIsReportedAndTheWriteSaysSo)
{
    // Setting up fails after the write, so Width holds 320 but the camera no longer streams;
    // set_value returns false, logs once and reports once.
    ASSERT_GT(vsxsim_inject_fault(R"({"function": "vsx_grabber_stream_setup"})"), 0);
    LogCapture log;
    EXPECT_FALSE(width->set_value(320));
    EXPECT_EQ(map.getValueInt64("Width"), 320); // written, but the camera no longer streams
    EXPECT_FALSE(grabber().isStreaming());
    EXPECT_EQ(log.count(spdlog::level::err, "the stream did not start again after writing Width"), 1);
    ASSERT_EQ(reported.size(), 1u);
    // rfind from position 0 tests a prefix: it gives 0 only when the report begins with that text.
    EXPECT_EQ(reported[0].rfind("Error: The camera stopped streaming", 0), 0u) << reported[0];
}

TEST_F(StreamGuardTest, WithoutAStreamOrGrabberTheWriteIsDirect)
{
    // With the stream off there is nothing to guard: the write goes straight to the camera and the
    // stream stays off.
    controller->stopLive();
    ASSERT_FALSE(grabber().isStreaming());
    EXPECT_TRUE(width->set_value(320));
    EXPECT_EQ(map.getValueInt64("Width"), 320);
    EXPECT_FALSE(grabber().isStreaming());
    controller->startLive();
    // Without a grabber nothing is stopped, and the camera refuses the locked feature.
    std::unique_ptr<QWidget> unguarded(create_prop_control(map.find("Width"), nullptr, nullptr));
    LogCapture log;
    EXPECT_FALSE(dynamic_cast<PropIntControl&>(*unguarded).set_value(480));
    EXPECT_EQ(map.getValueInt64("Width"), 320);
    EXPECT_TRUE(grabber().isStreaming());
    EXPECT_EQ(log.count(spdlog::level::err, "set_value_unchecked:"), 1);
}

} // namespace
