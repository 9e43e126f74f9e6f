// The ROI tool in the main controller over fake live views, the model and the
// simulated cameras (manual clock): it takes the mouse and the overlay pass
// before the plug-ins, its Device-tab button, the section that reaches the
// camera at every turn, mirror and zoom, and what a click or a drag writes.

#include "LiveViewInputFixture.h"
#include "device/PropertyMap.h"
#include "support/LogCapture.h"

#include <QApplication>
#include <array>
#include <cmath>

using namespace quorel::test;

TEST_F(LiveViewInputTest, WhileTheRoiToolIsOnItHasTheMouseAndTheOverlayPassAndAPressInsideEndsIt)
{
    makeDockController();
    openAndShow(kUsbName);
    openAndShow(kGigeName);
    app::raise_event(view->liveViewSelected, view->viewOf(kUsbSerial).get());
    tick();
    // 160 x 120, so that the rectangle has room to move (see the ROI tests).
    model->set_videoformat(model->current_controller()->videoformat().pixelformat, {160, 120});
    liveOf(kUsbSerial)->setImageSize(160, 120);
    const auto usb = view->viewOf(kUsbSerial);

    // The button is in the Device tab, off.
    FakeMenuButton* button = docks->button("ROI");
    ASSERT_NE(button, nullptr);
    EXPECT_TRUE(button->checkable);
    EXPECT_FALSE(button->checked);
    EXPECT_EQ(button->icon, L"roi.png");
    const std::vector<std::string> calls = view->calls();
    EXPECT_NE(std::find(calls.begin(), calls.end(), "addRibbonButton(Device,Device Settings,ROI)"),
              calls.end());

    // Off: the plug-ins get the mouse and draw.
    takeJournal();
    press(kUsbSerial, over(kUsbSerial, 50, 40));
    paint(kUsbSerial);
    EXPECT_EQ(mouseAndDrawing(),
              (std::vector<std::string>{"overlay down", "measure down", "avi down", "overlay up",
                                        "measure up", "avi up", "overlay click", "measure click", "avi click",
                                        "overlay render 41000001", "measure render 41000001",
                                        "avi render 41000001"}));

    button->click();
    ASSERT_TRUE(controller->roi()->isActive());
    EXPECT_TRUE(button->checked);
    EXPECT_EQ(view->count("newPropertyView"), 1);

    // On: a rubber band drawn by press, move and release; nobody else hears
    // of it, the armed autofocus waits, and only the tool draws, on the
    // selected camera's view alone.
    controller->toggle_autofocus_pick();
    app::raise_event(usb->mouseDown, usb.get(), over(kUsbSerial, 50, 40));
    moveHeld(kUsbSerial, over(kUsbSerial, 100, 80));
    app::raise_event(usb->mouseUp, usb.get(), over(kUsbSerial, 100, 80));
    app::raise_event(usb->mouseClick, usb.get(), over(kUsbSerial, 100, 80));
    EXPECT_EQ(controller->roi()->rect(), (app::RoiRect{48, 40, 96, 80}));
    paint(kUsbSerial);
    EXPECT_EQ(drawnLines(kUsbSerial), 4);
    paint(kGigeSerial);
    EXPECT_EQ(drawnLines(kGigeSerial), 0);
    EXPECT_EQ(mouseAndDrawing(), std::vector<std::string>());
    EXPECT_TRUE(controller->autofocus_pick_armed());

    // A press inside ends the selection: the button is unchecked, and that
    // press, its release and its click reach no plug-in and no autofocus.
    // The camera delivers the section now, which the rectangle covers whole.
    press(kUsbSerial, over(kUsbSerial, 70, 60));
    EXPECT_FALSE(controller->roi()->isActive());
    EXPECT_FALSE(docks->button("ROI")->checked);
    EXPECT_EQ(mouseAndDrawing(), std::vector<std::string>());
    EXPECT_TRUE(controller->autofocus_pick_armed());
    EXPECT_EQ(controller->roi()->rect(), (app::RoiRect{0, 0, 48, 40}));

    // Off again, everything is the plug-ins' as before.
    press(kUsbSerial, over(kUsbSerial, 70, 60));
    EXPECT_EQ(journalOf("overlay").size(), 3u);
    EXPECT_FALSE(controller->autofocus_pick_armed());
}

// What the tool selects becomes the section of the sensor the camera delivers
// while its stream goes on: by a press inside the rectangle, and by the
// panel's Select within that section; Reset gives back the whole sensor. The
// live view, the status bar and the tool's rectangle follow. A section the
// camera refuses is reported, and the camera keeps the one it had.
TEST_F(LiveViewInputTest, TheSelectedSectionReachesTheCameraAndResetGivesTheWholeSensor)
{
    makeDockController();
    openAndShow(kUsbName);
    const auto camera = model->current_controller();
    const auto usb = view->viewOf(kUsbSerial);
    liveOf(kUsbSerial)->setImageSize(320, 224); // as its first frame would
    // The camera's region, the live view's image size and the stream.
    const auto state = [&] {
        const app::SensorRegion r = camera->region();
        const kyrgx::Vec2<float> image = liveOf(kUsbSerial)->imageSize();
        return std::to_string(r.offsetX) + "," + std::to_string(r.offsetY) + " " + std::to_string(r.width) +
               "x" + std::to_string(r.height) + " shown " + std::to_string(static_cast<int>(image.x)) + "x" +
               std::to_string(static_cast<int>(image.y)) + (camera->isLive() ? " live" : " stopped");
    };
    ASSERT_EQ(state(), "0,0 320x224 shown 320x224 live");

    docks->button("ROI")->click();
    ASSERT_TRUE(controller->roi()->isActive());
    move(kUsbSerial, over(kUsbSerial, 90, 70));
    app::raise_event(usb->mouseDown, usb.get(), over(kUsbSerial, 100, 80));
    moveHeld(kUsbSerial, over(kUsbSerial, 199, 159));
    app::raise_event(usb->mouseUp, usb.get(), over(kUsbSerial, 199, 159));
    ASSERT_EQ(controller->roi()->rect(), (app::RoiRect{96, 80, 200, 160}));
    press(kUsbSerial, over(kUsbSerial, 150, 120));
    EXPECT_EQ(state(), "96,80 104x80 shown 104x80 live");
    EXPECT_EQ(camera->videoformat().text, "BayerRG16 (104x80)");
    EXPECT_EQ(view->statusBars.back().secondText, L"BayerRG16 (104x80)");
    EXPECT_EQ(controller->roi()->rect(), (app::RoiRect{0, 0, 104, 80}));
    EXPECT_FALSE(docks->button("ROI")->checked);

    // A section of the section, through the panel's Select.
    docks->button("ROI")->click();
    RecordingPropertyView& panel = *docks->propertyViews.back();
    controller->roi()->setRoi(16, 8, 63, 47);
    ASSERT_EQ(controller->roi()->rect(), (app::RoiRect{16, 8, 64, 48}));
    panel.row<FakePushRow>("")->push();
    EXPECT_FALSE(controller->roi()->isActive());
    EXPECT_EQ(state(), "112,88 48x40 shown 48x40 live");

    // Refused: the camera keeps its section and goes on streaming.
    docks->button("ROI")->click();
    controller->roi()->setRoi(0, 0, 31, 15);
    ASSERT_GT(
        vsxsim_inject_fault(R"({"function": "vsx_prop_integer_set_value", "feature": "Height", "count": 1,
                                      "message": "Height is busy"})"),
        0);
    view->messageBoxes.clear();
    panel.row<FakePushRow>("")->push();
    vsxsim_clear_faults();
    EXPECT_EQ(state(), "112,88 48x40 shown 48x40 live");
    // The box opens at the next tick, outside the live view's event.
    EXPECT_TRUE(view->messageBoxes.empty());
    tick();
    ASSERT_EQ(view->messageBoxes.size(), 1u);
    EXPECT_EQ(view->messageBoxes[0].text,
              L"The camera did not take the image section:\nsetRegion: Height is busy");

    // Reset, with the tool on: its rectangle stays over the same part of the
    // scene.
    docks->button("ROI")->click();
    controller->roi()->setRoi(8, 8, 23, 15);
    ASSERT_EQ(controller->roi()->rect(), (app::RoiRect{8, 8, 24, 16}));
    std::dynamic_pointer_cast<FakePushRow>(panel.rows.back())->push();
    EXPECT_EQ(state(), "0,0 320x224 shown 320x224 live");
    EXPECT_TRUE(controller->roi()->isActive());
    EXPECT_EQ(controller->roi()->rect(), (app::RoiRect{120, 96, 136, 104}));
}

// The section the tool writes is the part of the sensor under the rectangle
// the user sees, however the live view turns, mirrors and zooms the image,
// also within a section selected before. The tool used to write the shown
// image's coordinates as the sensor's: half a turn selected the opposite
// corner of the scene. The oracle is the status bar's camera pixel under the
// pointer.
TEST_F(LiveViewInputTest, TheSectionUnderTheRectangleReachesTheCameraAtEveryTurnMirrorAndZoom)
{
    makeDockController();
    openAndShow(kUsbName);
    const auto camera = model->current_controller();
    const auto live = liveOf(kUsbSerial);
    const auto usb = view->viewOf(kUsbSerial);
    // The status bar's camera pixel, as the live view reports it.
    kyrgx::Vec2<float> picked{-1.0f, -1.0f};
    live->pixelPicked = [&, shown = live->pixelPicked](app::LiveViewController* c, kyrgx::Vec2<float> p) {
        picked = p;
        if (shown)
            shown(c, p);
    };
    const auto pick = [&](int x, int y) {
        picked = {-1.0f, -1.0f};
        move(kUsbSerial, inside(kUsbSerial, x, y));
        return kyrgx::Vec2<int>{static_cast<int>(picked.x), static_cast<int>(picked.y)};
    };
    // The pointer at a pixel edge of the shown image.
    const auto edge = [&](int x, int y) {
        const kyrgx::Vec2<float> p = live->imageToView({static_cast<float>(x), static_cast<float>(y)});
        kyrgx::MouseState m = kyrgx::MouseState::released();
        m.x = static_cast<int32_t>(std::lround(p.x));
        m.y = static_cast<int32_t>(std::lround(p.y));
        m.button = 0;
        return m;
    };
    // The sensor pixels under the shown pixels [x1, x2) x [y1, y2), as the
    // status bar names the camera pixels under their corners.
    const auto under = [&](int x1, int y1, int x2, int y2) {
        const kyrgx::Vec2<int> a = pick(x1, y1);
        const kyrgx::Vec2<int> b = pick(x2 - 1, y2 - 1);
        const app::SensorRegion r = camera->region();
        return app::SensorRegion{r.offsetX + std::min(a.x, b.x), r.offsetY + std::min(a.y, b.y),
                                 std::abs(a.x - b.x) + 1, std::abs(a.y - b.y) + 1};
    };
    const auto text = [](const app::SensorRegion& r) {
        return std::to_string(r.offsetX) + "," + std::to_string(r.offsetY) + " " + std::to_string(r.width) +
               "x" + std::to_string(r.height);
    };
    // A drag over the shown pixels [x1, x2) x [y1, y2), then a click into it.
    const auto select = [&](int x1, int y1, int x2, int y2) {
        docks->button("ROI")->click();
        ASSERT_TRUE(controller->roi()->isActive());
        app::raise_event(usb->mouseDown, usb.get(), edge(x1, y1));
        moveHeld(kUsbSerial, edge(x2, y2));
        app::raise_event(usb->mouseUp, usb.get(), edge(x2, y2));
        press(kUsbSerial, edge((x1 + x2) / 2, (y1 + y2) / 2));
        ASSERT_FALSE(controller->roi()->isActive());
    };
    // Select right after switching the tool on keeps the section (it used to
    // select the smallest one, 16 x 8, at the offset minima).
    live->setImageSize(320, 224);
    docks->button("ROI")->click();
    ASSERT_TRUE(controller->roi()->isActive());
    EXPECT_EQ(controller->roi()->rect(), (app::RoiRect{0, 0, 320, 224}));
    docks->propertyViews.back()->row<FakePushRow>("")->push();
    EXPECT_FALSE(controller->roi()->isActive());
    EXPECT_EQ(text(camera->region()), "0,0 320x224");
    EXPECT_TRUE(camera->isLive());

    struct Case {
        float angle;
        bool flipH;
        bool flipV;
        float zoom;
    };
    const Case cases[] = {
        {0, false, false, 1.0f},   {90, false, false, 1.0f}, {180, false, false, 1.0f},
        {270, false, false, 2.0f}, {0, true, false, 1.0f},   {90, false, true, 2.0f},
        {180, true, true, 4.0f},   {270, true, false, 1.0f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(static_cast<int>(c.angle)) + (c.flipH ? " mirrored" : "") +
                     (c.flipV ? " upside down" : "") + " zoom " + std::to_string(c.zoom));
        model->reset_region();
        live->setAngle(c.angle);
        if (live->flipHorizontal() != c.flipH)
            live->toggleFlipHorizontal();
        if (live->flipVertical() != c.flipV)
            live->toggleFlipVertical();
        live->setImageSize(320, 224); // as the camera's first frame would
        live->setZoom(c.zoom);
        ASSERT_EQ(text(camera->region()), "0,0 320x224");

        const app::SensorRegion first = under(64, 48, 160, 112);
        select(64, 48, 160, 112);
        EXPECT_EQ(text(camera->region()), text(first));
        // The live view shows the section now, in the same orientation.
        live->setZoom(c.zoom);
        const app::SensorRegion second = under(8, 16, 40, 48);
        select(8, 16, 40, 48);
        EXPECT_EQ(text(camera->region()), text(second));
    }
}

// A drag whose pointer leaves the view ends at the edges of the image it
// crossed, whichever way the view turns and mirrors the image: the region
// reaches from the press to those edges, as the user sees it. A turned or
// mirrored view maps a pointer past the shown image onto points before the
// camera image's first pixels, which the fit took as they came: from a press
// near the right edge of a view turned by 90 degrees and mirrored, a region
// on the far side of the press, a third as high as the drag.
TEST_F(LiveViewInputTest, ADragLeavingTheViewEndsAtTheImageEdgesAtEveryTurnAndMirror)
{
    makeDockController();
    openAndShow(kUsbName);
    const auto live = liveOf(kUsbSerial);
    const auto usb = view->viewOf(kUsbSerial);
    const int width = 320;
    const int height = 224;
    // The largest edge grid of this camera: a fitted edge lies within it of
    // the pixel it was dragged to.
    const float grid = 16.0f;
    // Switches the tool on, drags from a shown pixel to a view point, and
    // gives the region as the view shows it: left, top, right, bottom.
    const auto drag = [&](kyrgx::Vec2<int> from, kyrgx::MouseState to) {
        docks->button("ROI")->click();
        EXPECT_TRUE(controller->roi()->isActive());
        app::raise_event(usb->mouseDown, usb.get(), inside(kUsbSerial, from.x, from.y));
        moveHeld(kUsbSerial, to);
        app::raise_event(usb->mouseUp, usb.get(), to);
        const app::RoiRect r = controller->roi()->rect();
        docks->button("ROI")->click();
        const app::RoiOrientation o{live->angle(), live->flipHorizontal(), live->flipVertical(),
                                    static_cast<float>(width), static_cast<float>(height)};
        const kyrgx::Vec2<float> a =
            app::camera_to_shown(o, {static_cast<float>(r.x1), static_cast<float>(r.y1)});
        const kyrgx::Vec2<float> b =
            app::camera_to_shown(o, {static_cast<float>(r.x2), static_cast<float>(r.y2)});
        return std::array<float, 4>{std::min(a.x, b.x), std::min(a.y, b.y), std::max(a.x, b.x),
                                    std::max(a.y, b.y)};
    };
    // On one axis of the view: the edge the pointer crossed is the image's,
    // the other lies at the press.
    const auto expectSpan = [&](const char* axis, float low, float high, int press, int direction,
                                float extent) {
        EXPECT_EQ(direction < 0 ? low : high, direction < 0 ? 0.0f : extent) << axis << ": the crossed edge";
        EXPECT_NEAR(direction < 0 ? high : low, static_cast<float>(press), grid) << axis << ": the press";
    };
    for (const float angle : {0.0f, 90.0f, 180.0f, 270.0f})
        for (const bool flipH : {false, true})
            for (const bool flipV : {false, true}) {
                live->setAngle(angle);
                if (live->flipHorizontal() != flipH)
                    live->toggleFlipHorizontal();
                if (live->flipVertical() != flipV)
                    live->toggleFlipVertical();
                live->setImageSize(width, height);
                live->setZoom(1.0f);
                const kyrgx::Vec2<float> shown = live->imageSize();
                // In the middle, and near the right edge.
                const kyrgx::Vec2<int> presses[] = {
                    {static_cast<int>(shown.x) / 2, static_cast<int>(shown.y) / 2},
                    {static_cast<int>(shown.x) - 24, 40}};
                for (const kyrgx::Vec2<int> press : presses)
                    for (const auto& [dx, dy] : {std::pair{-1, -1}, {-1, 1}, {1, -1}, {1, 1}}) {
                        SCOPED_TRACE(std::to_string(static_cast<int>(angle)) + (flipH ? " mirrored" : "") +
                                     (flipV ? " upside down" : "") + ", press at " + std::to_string(press.x) +
                                     "," + std::to_string(press.y) + ", out to the " +
                                     (dx < 0 ? "left" : "right") + (dy < 0 ? " top" : " bottom"));
                        // Past the view's edges, as the view reports a drag
                        // that left it.
                        kyrgx::MouseState out = kyrgx::MouseState::released();
                        out.button = 0;
                        out.x = dx < 0 ? -40 : static_cast<int32_t>(view->viewSize.x) + 40;
                        out.y = dy < 0 ? -40 : static_cast<int32_t>(view->viewSize.y) + 40;
                        const auto [left, top, right, bottom] = drag(press, out);
                        expectSpan("across", left, right, press.x, dx, shown.x);
                        expectSpan("down", top, bottom, press.y, dy, shown.y);
                    }
            }
}

TEST_F(LiveViewInputTest, ACameraWithoutOffsetXLeavesTheToolOffAndItsButtonUnchecked)
{
    ASSERT_TRUE(vsxsim_configure(kCamerasWithoutOffset));
    makeDockController();
    openAndShow("QU3-C13B-41000081");
    FakeMenuButton* button = docks->button("ROI");
    ASSERT_NE(button, nullptr);
    LogCapture log;
    button->click();
    EXPECT_FALSE(controller->roi()->isActive());
    EXPECT_FALSE(button->checked);
    EXPECT_EQ(view->count("newPropertyView"), 0);
    EXPECT_EQ(log.count(spdlog::level::err, "RoiFormat::showPanel() failed"), 1);

    // The live views go on as without the tool.
    takeJournal();
    press("41000081", over("41000081", 10, 10));
    EXPECT_EQ(journalOf("overlay").size(), 3u);
}

// The ROI panel, like the other docks, shows the selected camera: its ranges
// and its rectangle (its whole image until one is drawn on it), while the
// rectangle drawn on another camera waits for that camera to be selected
// again. It used to carry one camera's rectangle over to the next. A camera
// whose limits cannot be read switches the tool off.
TEST_F(LiveViewInputTest, TheRoiToolFollowsTheSelectedCamera)
{
    ASSERT_TRUE(vsxsim_configure(kCamerasWithoutOffset));
    makeDockController();
    openAndShow(kUsbName);
    openAndShow(kGigeName);
    openAndShow("QU3-C13B-41000081");
    const auto select = [&](const char* serial) {
        app::raise_event(view->liveViewSelected, view->viewOf(serial).get());
        tick();
        tick();
    };
    select(kUsbSerial);
    model->set_videoformat(model->current_controller()->videoformat().pixelformat, {160, 120});
    liveOf(kUsbSerial)->setImageSize(160, 120);
    docks->button("ROI")->click();
    ASSERT_TRUE(controller->roi()->isActive());
    RecordingPropertyView& panel = *docks->propertyViews.back();
    // The row's range as it was last set up: "setup min max value step 0 0".
    const auto range = [&](const std::string& row) {
        const std::vector<std::string>& calls = panel.record(row)->calls;
        for (auto it = calls.rbegin(); it != calls.rend(); ++it)
            if (it->rfind("setup ", 0) == 0)
                return *it;
        return std::string();
    };
    EXPECT_EQ(range("X1"), "setup 0 160 0 8 0 0");
    EXPECT_EQ(range("X2"), "setup 16 160 160 8 0 0");
    const auto usb = view->viewOf(kUsbSerial);
    app::raise_event(usb->mouseDown, usb.get(), over(kUsbSerial, 100, 60));
    app::raise_event(usb->mouseUp, usb.get(), over(kUsbSerial, 139, 99));
    const app::RoiRect drawn{96, 56, 136, 96};
    ASSERT_EQ(controller->roi()->rect(), drawn);
    // Its bottom-right handle grabbed, then the other camera's view clicked.
    app::raise_event(usb->mouseDown, usb.get(), over(kUsbSerial, 135, 95));
    ASSERT_EQ(controller->roi()->mode(), app::RoiFormat::BottomRight);

    select(kGigeSerial);
    EXPECT_TRUE(controller->roi()->isActive());
    EXPECT_EQ(view->count("newPropertyView"), 1);
    // 352 x 256 at full format, all of it.
    EXPECT_EQ(range("X1"), "setup 0 336 0 8 0 0");
    EXPECT_EQ(range("X2"), "setup 16 352 352 8 0 0");
    EXPECT_EQ(range("Y2"), "setup 8 256 256 8 0 0");
    EXPECT_EQ(range("Width"), "setup 16 352 352 8 0 0");
    EXPECT_EQ(controller->roi()->rect(), (app::RoiRect{0, 0, 352, 256}));
    // The handle grabbed on the other camera does not follow the pointer here.
    liveOf(kGigeSerial)->setImageSize(352, 256);
    moveHeld(kGigeSerial, over(kGigeSerial, 200, 150));
    EXPECT_EQ(controller->roi()->rect(), (app::RoiRect{0, 0, 352, 256}));

    // And the selected camera's new size.
    const auto gige = model->current_controller();
    const std::vector<app::Resolution> sizes = gige->resolutions(gige->videoformat().pixelformat);
    const auto small = std::find(sizes.begin(), sizes.end(), app::Resolution{160, 120});
    ASSERT_NE(small, sizes.end());
    controller->select_resolution(static_cast<int>(small - sizes.begin()));
    EXPECT_EQ(range("X2"), "setup 16 160 160 8 0 0");
    EXPECT_EQ(range("Y2"), "setup 8 120 120 8 0 0");

    // Back on the first camera, its rectangle.
    select(kUsbSerial);
    EXPECT_EQ(controller->roi()->rect(), drawn);
    EXPECT_EQ(range("X1"), "setup 0 160 96 8 0 0");
    EXPECT_EQ(range("X2"), "setup 16 160 136 8 0 0");
    EXPECT_EQ(range("Height"), "setup 8 224 40 8 0 0");

    LogCapture log;
    select("41000081");
    EXPECT_FALSE(controller->roi()->isActive());
    EXPECT_FALSE(docks->button("ROI")->checked);
    EXPECT_EQ(log.count(spdlog::level::err, "RoiFormat::followCamera() failed"), 1);
}

// Two cameras, the tool on: a region dragged on one view; a click on the
// other view selects that camera and shows its own rectangle (its whole image)
// where it used to draw a 16 x 8 one at the pointer; a click back selects the
// first camera and shows the region it had, also when it lands inside it
// (it selected the camera; it ends no selection). A click on the same view
// changes nothing.
TEST_F(LiveViewInputTest, AClickSelectsACameraAndChangesNoRegion)
{
    ASSERT_NO_FATAL_FAILURE(openTwoCamerasOfDifferentSizes());
    // As the panel does: the pressed view takes the focus, then the press.
    const auto clickOn = [&](const char* serial, int x, int y) {
        app::raise_event(view->liveViewSelected, view->viewOf(serial).get());
        press(serial, over(serial, x, y));
        tick();
    };
    const auto selected = [&] { return model->current_controller()->deviceInfo().serial(); };
    clickOn(kGigeSerial, 10, 10);
    docks->button("ROI")->click();
    ASSERT_TRUE(controller->roi()->isActive());
    const auto gige = view->viewOf(kGigeSerial);
    app::raise_event(gige->mouseDown, gige.get(), over(kGigeSerial, 100, 80));
    moveHeld(kGigeSerial, over(kGigeSerial, 199, 159));
    app::raise_event(gige->mouseUp, gige.get(), over(kGigeSerial, 199, 159));
    const app::RoiRect region{96, 80, 200, 160};
    ASSERT_EQ(controller->roi()->rect(), region);

    clickOn(kUsbSerial, 150, 130);
    EXPECT_EQ(selected(), kUsbSerial);
    EXPECT_EQ(controller->roi()->rect(), (app::RoiRect{0, 0, 320, 224}));
    clickOn(kUsbSerial, 40, 30);
    EXPECT_EQ(controller->roi()->rect(), (app::RoiRect{0, 0, 320, 224}));

    clickOn(kGigeSerial, 150, 120); // inside the region
    EXPECT_EQ(selected(), kGigeSerial);
    EXPECT_TRUE(controller->roi()->isActive());
    EXPECT_EQ(controller->roi()->rect(), region);
    clickOn(kGigeSerial, 20, 200); // outside it, on the same view
    EXPECT_EQ(controller->roi()->rect(), region);
    EXPECT_TRUE(controller->roi()->isActive());
}

// A click wobbles: a press on a handle or outside the region that moves less
// than the platform's drag distance (10 logical pixels along x plus y by
// default; a screen of twice the pixels counts twice as many of its own) is
// a click and changes no region; from that distance on, the rubber band
// begins at the pressed pixel. A press followed its pointer past 4 view
// pixels: a 5-6 pixel wobble of a click replaced the region with a 16 x 8 one.
TEST_F(LiveViewInputTest, AClickMayWobbleLessThanThePlatformsDragDistance)
{
    makeDockController();
    openAndShow(kUsbName);
    liveOf(kUsbSerial)->setImageSize(320, 224);
    const auto usb = view->viewOf(kUsbSerial);
    docks->button("ROI")->click();
    ASSERT_TRUE(controller->roi()->isActive());
    const auto drag = [&](const kyrgx::MouseState& from, const kyrgx::MouseState& to) {
        app::raise_event(usb->mouseDown, usb.get(), from);
        moveHeld(kUsbSerial, to);
        app::raise_event(usb->mouseUp, usb.get(), to);
        app::raise_event(usb->mouseClick, usb.get(), to);
    };
    drag(over(kUsbSerial, 100, 80), over(kUsbSerial, 199, 159));
    const app::RoiRect region{96, 80, 200, 160};
    ASSERT_EQ(controller->roi()->rect(), region);

    const struct {
        int dragDistance; // the platform's, in logical pixels
        float pixelRatio;
        int dx, dy; // the wobble in the view's pixels
        bool drags;
    } rows[] = {
        {10, 1.0f, 6, -3, false}, {10, 1.0f, -5, 4, false},  {10, 1.0f, 0, 9, false},
        {10, 1.0f, 5, -5, true},  {10, 1.0f, 10, 0, true},   {20, 1.0f, 12, -7, false},
        {20, 1.0f, 12, -8, true}, {10, 2.0f, 12, -7, false}, {10, 2.0f, -20, 0, true},
    };
    const int platform = QApplication::startDragDistance();
    for (const auto& row : rows) {
        for (const auto& [x, y] : {std::pair{200, 160}, std::pair{20, 200}}) { // a handle, outside
            SCOPED_TRACE(std::to_string(row.dragDistance) + " x" + std::to_string(row.pixelRatio) + " (" +
                         std::to_string(row.dx) + "," + std::to_string(row.dy) + ") at " + std::to_string(x) +
                         "," + std::to_string(y));
            QApplication::setStartDragDistance(row.dragDistance);
            usb->pixelRatio = row.pixelRatio;
            const kyrgx::MouseState down = inside(kUsbSerial, x, y);
            kyrgx::MouseState wobbled = down;
            wobbled.x += row.dx;
            wobbled.y += row.dy;
            drag(down, wobbled);
            if (!row.drags) {
                EXPECT_EQ(controller->roi()->rect(), region);
            } else if (x == 20) {
                EXPECT_EQ(controller->roi()->startPoint(), (kyrgx::Vec2<int32_t>{x, y}));
                EXPECT_FALSE(controller->roi()->rect() == region);
                controller->roi()->setRoi(region.x1, region.y1, region.x2 - 1, region.y2 - 1);
                ASSERT_EQ(controller->roi()->rect(), region);
            } else {
                // A handle dragged a few image pixels may fit back onto the grid.
                controller->roi()->setRoi(region.x1, region.y1, region.x2 - 1, region.y2 - 1);
            }
            EXPECT_TRUE(controller->roi()->isActive());
        }
    }
    QApplication::setStartDragDistance(platform);
    usb->pixelRatio = 1.0f;
}

// Nothing reaches the camera while the pointer is pressed: a drag that starts
// inside the region draws a new one from where it was pressed and writes
// nothing, also when the pointer leaves the view; a click inside (a wobble
// included) writes the section at its release. The section used to be
// written at the press inside: Width, Height, OffsetX and OffsetY changed
// before the pointer had moved. The camera's features are read at each step.
TEST_F(LiveViewInputTest, NothingReachesTheCameraBeforeTheReleaseOfAClickInsideTheRegion)
{
    makeDockController();
    openAndShow(kUsbName);
    liveOf(kUsbSerial)->setImageSize(320, 224);
    const auto usb = view->viewOf(kUsbSerial);
    const auto camera = model->current_controller();
    const auto features = [&] {
        const vsx::PropertyMap map = camera->grabber()->devicePropertyMap();
        return std::to_string(map.getValueInt64("OffsetX")) + "," +
               std::to_string(map.getValueInt64("OffsetY")) + " " +
               std::to_string(map.getValueInt64("Width")) + "x" + std::to_string(map.getValueInt64("Height"));
    };
    ASSERT_EQ(features(), "0,0 320x224");
    docks->button("ROI")->click();
    ASSERT_TRUE(controller->roi()->isActive());
    app::raise_event(usb->mouseDown, usb.get(), over(kUsbSerial, 100, 80));
    moveHeld(kUsbSerial, over(kUsbSerial, 199, 159));
    app::raise_event(usb->mouseUp, usb.get(), over(kUsbSerial, 199, 159));
    app::raise_event(usb->mouseClick, usb.get(), over(kUsbSerial, 199, 159));
    ASSERT_EQ(controller->roi()->rect(), (app::RoiRect{96, 80, 200, 160}));
    EXPECT_EQ(features(), "0,0 320x224");

    // Pressed inside, dragged far beyond the view.
    takeJournal();
    app::raise_event(usb->mouseDown, usb.get(), over(kUsbSerial, 150, 120));
    EXPECT_EQ(features(), "0,0 320x224");
    EXPECT_TRUE(controller->roi()->isActive());
    for (const auto& [x, y] :
         {std::pair{200, 130}, std::pair{300, 150}, std::pair{500, 180}, std::pair{700, 200}}) {
        moveHeld(kUsbSerial, over(kUsbSerial, x, y));
        EXPECT_EQ(features(), "0,0 320x224") << x << "," << y;
    }
    EXPECT_GE(over(kUsbSerial, 700, 200).x - over(kUsbSerial, 150, 120).x, 400);
    app::raise_event(usb->mouseUp, usb.get(), over(kUsbSerial, 700, 200));
    app::raise_event(usb->mouseClick, usb.get(), over(kUsbSerial, 700, 200));
    EXPECT_EQ(features(), "0,0 320x224");
    EXPECT_TRUE(controller->roi()->isActive());
    EXPECT_TRUE(docks->button("ROI")->checked);
    EXPECT_EQ(controller->roi()->rect(), (app::RoiRect{144, 120, 320, 200}));

    // A click inside with a wobble: written at its release, and the click is
    // nobody else's.
    const kyrgx::MouseState down = over(kUsbSerial, 230, 160);
    kyrgx::MouseState wobbled = down;
    wobbled.x += 6;
    wobbled.y -= 3;
    app::raise_event(usb->mouseDown, usb.get(), down);
    EXPECT_EQ(features(), "0,0 320x224");
    moveHeld(kUsbSerial, wobbled);
    EXPECT_EQ(features(), "0,0 320x224");
    EXPECT_TRUE(controller->roi()->isActive());
    app::raise_event(usb->mouseUp, usb.get(), wobbled);
    EXPECT_EQ(features(), "144,120 176x80");
    EXPECT_FALSE(controller->roi()->isActive());
    EXPECT_FALSE(docks->button("ROI")->checked);
    app::raise_event(usb->mouseClick, usb.get(), wobbled);
    for (const std::string& line : mouseAndDrawing())
        for (const char* heard : {" down", " up", " click", " move"})
            EXPECT_EQ(line.find(heard), std::string::npos) << line;
}

// Two cameras side by side, the tool on: a drag that starts on one camera's
// view and goes on over the other's follows the pointer in the pressed
// camera's image, stopped at its edge. The view under the pointer reports it
// in its own pixels and is no part of it, and the button released over it
// reaches the pressed view as its leave, which ends the drag there. The next
// drag on that view begins at its own press. (Mapped through the view under
// the pointer, the rectangle ended left of the press; the release never
// ended the drag, so the next one was anchored at the old corner.)
TEST_F(LiveViewInputTest, ADragOntoAnotherCamerasViewStaysInThePressedCamerasImage)
{
    ASSERT_NO_FATAL_FAILURE(openTwoCamerasOfDifferentSizes());
    const auto usb = view->viewOf(kUsbSerial);
    const auto gige = view->viewOf(kGigeSerial);
    app::raise_event(view->liveViewSelected, usb.get());
    docks->button("ROI")->click();
    ASSERT_TRUE(controller->roi()->isActive());

    app::raise_event(usb->mouseDown, usb.get(), over(kUsbSerial, 100, 80));
    // Right of the pressed view: it reports the pointer past its right edge,
    // the other view the same pointer over its own image.
    kyrgx::MouseState past = over(kUsbSerial, 160, 120);
    past.x = static_cast<int32_t>(view->viewSize.x) + 60;
    moveHeld(kUsbSerial, past);
    moveHeld(kGigeSerial, over(kGigeSerial, 30, 120));
    EXPECT_EQ(controller->roi()->rect(), (app::RoiRect{96, 80, 320, 120}));
    moveHeld(kGigeSerial, over(kGigeSerial, 10, 200));
    EXPECT_EQ(controller->roi()->rect(), (app::RoiRect{96, 80, 320, 120}));
    // The status bar reads the pointer in the camera dragged on too.
    std::vector<kyrgx::Vec2<int>> picked;
    model->color_picked.push_back(
        [&](app::IViewBase*, kyrgx::Vec2<int> pixel, const kyrgx::Color&) { picked.push_back(pixel); });
    deliver(kUsbSerial, 1);
    tick();
    ASSERT_FALSE(picked.empty());
    EXPECT_EQ(picked.back().x, 319);
    EXPECT_NEAR(picked.back().y, 120, 1);

    // Released over the other view.
    kyrgx::MouseState released = past;
    released.left = 1;
    app::raise_event(usb->mouseLeave, usb.get(), released);
    app::raise_event(gige->mouseMove, gige.get(), over(kGigeSerial, 40, 60));
    move(kUsbSerial, over(kUsbSerial, 20, 20)); // the pointer back, no button held
    EXPECT_EQ(controller->roi()->rect(), (app::RoiRect{96, 80, 320, 120}));
    EXPECT_EQ(model->current_controller()->deviceInfo().serial(), kUsbSerial);

    // The next drag on the pressed view.
    app::raise_event(usb->mouseDown, usb.get(), over(kUsbSerial, 40, 30));
    moveHeld(kUsbSerial, over(kUsbSerial, 139, 99));
    app::raise_event(usb->mouseUp, usb.get(), over(kUsbSerial, 139, 99));
    EXPECT_EQ(controller->roi()->rect(), (app::RoiRect{40, 24, 136, 96}));
    EXPECT_TRUE(controller->roi()->isActive());
}
