// The live views' input in the main controller over fake live views, the
// model and the simulated cameras (manual clock): the autofocus pick and its
// cursor, and view changes in the status bar. The ROI tool's input is in
// test_live_view_roi_tool.cpp.

#include "LiveViewInputFixture.h"
#include "device/PropertyMap.h"
#include "kyrgx/Message.h"

#include <QApplication>
#include <cmath>
#include <limits>

using namespace quorel::test;

namespace {

// Reads the camera's AutoFocusROIEnable property through its grabber at the moment of the call, so
// the tests can watch the region switch on at the click and off after the delay.
bool autofocus_region_on(app::VideoDeviceController& camera)
{
    return camera.grabber()->devicePropertyMap().findBoolean("AutoFocusROIEnable").value();
}

// Builds a message with only its type set, so the cursor test can raise enter, leave, move and
// click on a live view with no position at all.
kyrgx::Message message(int type)
{
    kyrgx::Message m;
    m.type = type;
    return m;
}

} // namespace

TEST(AutofocusPick, TheRegionGoesOffAfterThirtyFramesAtMostFiveSeconds)
{
    // Each pair is a frame rate and the expected delay in ms. The rates 6 and 0.5, and the zero,
    // negative and NaN rates, all give the five-second ceiling of 5000. Both 30 and 60 give 1000.
    const std::vector<std::pair<double, int32_t>> cases = {
        {30.0, 1000}, {60.0, 1000}, {12.5, 2500},
        {10.0, 3000}, {6.0, 5000},  {0.5, 5000},
        {0.0, 5000},  {-3.0, 5000}, {std::numeric_limits<double>::quiet_NaN(), 5000}};
    for (const auto& [rate, delay] : cases)
        EXPECT_EQ(MainViewController::autofocus_region_off_delay(rate), delay) << rate;
}

TEST_F(LiveViewInputTest, AnArmedClickFocusesThereAndSwitchesTheRegionOffAfterThirtyFrames)
{
    makeDockController();
    openAndShow(kGigeName);
    const auto camera = model->current_controller();
    const auto live = view->viewOf(kGigeSerial);
    // Both rates are checked against the same delays that autofocus_region_off_delay gives for
    // them: 30 fps waits 1000 ms and 10 fps waits 3000 ms.
    for (const auto& [rate, delay] : std::vector<std::pair<float, int64_t>>{{30.0f, 1000}, {10.0f, 3000}}) {
        SCOPED_TRACE(rate);
        model->set_framerate(rate);
        ASSERT_NEAR(camera->framerate(), rate, 0.01);

        // Unarmed, a click is the plug-ins' alone.
        takeJournal();
        press(kGigeSerial, over(kGigeSerial, 40, 30));
        EXPECT_EQ(journalOf("overlay click").size(), 1u);
        EXPECT_FALSE(autofocus_region_on(*camera));

        // Once armed, the next click still reaches the plug-ins, so the overlay click count goes
        // to 2. It also turns the region on, disarms the pick and resets the cursor to 0.
        controller->toggle_autofocus_pick();
        EXPECT_TRUE(controller->autofocus_pick_armed());
        press(kGigeSerial, over(kGigeSerial, 40, 30));
        EXPECT_EQ(journalOf("overlay click").size(), 2u);
        EXPECT_FALSE(controller->autofocus_pick_armed());
        EXPECT_EQ(view->cursorMode, 0);
        EXPECT_TRUE(autofocus_region_on(*camera));
        // Stepping the manual clock by delay - 1 and then by 1 pins the switch-off to exactly the
        // delay: one ms earlier the region is still on.
        after(delay - 1);
        EXPECT_TRUE(autofocus_region_on(*camera));
        after(1);
        EXPECT_FALSE(autofocus_region_on(*camera));
        (void)live;
    }
}

TEST_F(LiveViewInputTest, TheCrossHairShowsWhileThePickIsArmedAndThePointerIsOverALiveView)
{
    makeDockController();
    openAndShow(kGigeName);
    const auto live = view->viewOf(kGigeSerial);
    // The message is raised through the live view's own message event, as the view would raise it,
    // so the controller's handler is what sets view->cursorMode.
    const auto send = [&](int type) { app::raise_event(live->message, live.get(), message(type)); };

    send(kyrgx::MSG_ENTER);
    EXPECT_EQ(view->cursorMode, 0);
    // The cross-hair (cursorMode 1) shows only while armed with the pointer over the view. Enter
    // or move turns it on, leave turns it off, and a bare click message leaves it on.
    controller->toggle_autofocus_pick();
    send(kyrgx::MSG_ENTER);
    EXPECT_EQ(view->cursorMode, 1);
    send(kyrgx::MSG_LEAVE);
    EXPECT_EQ(view->cursorMode, 0);
    send(kyrgx::MSG_MOVE);
    EXPECT_EQ(view->cursorMode, 1);
    send(kyrgx::MSG_CLICK);
    EXPECT_EQ(view->cursorMode, 1);
    controller->toggle_autofocus_pick();
    EXPECT_EQ(view->cursorMode, 0);
    send(kyrgx::MSG_ENTER);
    EXPECT_EQ(view->cursorMode, 0);

    // While the ROI tool is on the cursor is left alone.
    controller->toggle_autofocus_pick();
    // With the ROI tool active, an enter leaves cursorMode at 0 even though the pick was armed
    // again just before.
    docks->button("ROI")->click();
    ASSERT_TRUE(controller->roi()->isActive());
    send(kyrgx::MSG_ENTER);
    EXPECT_EQ(view->cursorMode, 0);
}

TEST_F(LiveViewInputTest, ViewChangesAreStoredAndShownForTheSelectedCamera)
{
    makeDockController();
    openAndShow(kUsbName);
    openAndShow(kGigeName);
    takeJournal();

    struct Case {
        float zoom;
        float angle;
        std::vector<std::string> shown;
    };
    // The status bar shows the zoom as a truncated percent: 1.2549 shows 125% and 0.999 shows 99%,
    // while the stored transform keeps the exact float.
    for (const Case& c :
         {Case{1.2549f, 270.0f, {"Zoom=125%", "Angle=270"}}, Case{0.999f, 90.0f, {"Zoom=99%", "Angle=90"}}}) {
        // The two booleans are the horizontal and vertical flips; they are stored as given.
        controller->on_view_transform_changed(liveOf(kGigeSerial).get(), c.zoom, c.angle, true, false);
        EXPECT_EQ(view->statusParameters, c.shown);
        const app::ViewTransform stored = model->current_controller()->viewTransform();
        EXPECT_EQ(stored.zoom, c.zoom);
        EXPECT_EQ(stored.rotation, c.angle);
        EXPECT_TRUE(stored.flipHorizontal);
        EXPECT_FALSE(stored.flipVertical);
    }
    EXPECT_EQ(journalOf("overlay view").size(), 2u);

    // Another camera's view: stored and told, the status bar is not redrawn.
    view->statusBars.clear();
    // A change on the unselected USB camera is stored on that camera's own controller and reaches
    // the overlays, but the status bar is not redrawn.
    controller->on_view_transform_changed(liveOf(kUsbSerial).get(), 2.0f, 180.0f, false, true);
    EXPECT_TRUE(view->statusBars.empty());
    EXPECT_EQ(model->find_device(camera_info(kUsbSerial))->controller()->viewTransform().rotation, 180.0f);
    EXPECT_EQ(journalOf("overlay view").size(), 3u);
}
