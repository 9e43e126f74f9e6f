// Edge snapping on the real host: the frame hook finds the edge around the
// pointer in the frame as the view shows it, at most every 100 ms; a click of a
// drawing tool with Shift held lands on the edge; and the simulated camera's
// own frames, stepped through the model, put the cross on an edge of its scene.

#include "MeasurePluginFixture.h"
#include "application/qt_context.h"
#include "kyrgx/Keys.h"
#include "support/WaitLimit.h"

#include <chrono>
#include <thread>
#include <vsxsim.h>

using namespace quorel::test;

namespace {

// A grey frame of the camera's size with a vertical step edge: columns left
// of edgeColumn dark, the rest light.
struct StepFrame {
    StepFrame(int width, int height, int edgeColumn) : pixels(static_cast<size_t>(width) * height)
    {
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x)
                pixels[static_cast<size_t>(y) * width + x] = x < edgeColumn ? 40 : 200;
        view = {kyrgx::PixelFormat::MONO8,
                static_cast<uint32_t>(width),
                static_cast<uint32_t>(height),
                width,
                false,
                pixels.data()};
    }
    std::vector<uint8_t> pixels;
    kyr_kelvane::image_descriptor view;
};

class SnappingTest : public MeasurePluginTest {
protected:
    void SetUp() override
    {
        MeasurePluginTest::SetUp();
        ASSERT_TRUE(host->openAndShow(kHdName));
        device = host->device(kHdName);
        plugin().snapClock = [this] { return now; };
        keyDown(kHdName, {kyrgx::KEY_LEFTSHIFT});
    }
    // The pointer over an image point of the view.
    void pointAt(Vec2f imagePoint) { plugin().setCursorPosition(windowOf(kHdName, imagePoint)); }
    Vec2f origin()
    {
        std::lock_guard lock(plugin().snapMutex);
        return plugin().patchOrigin;
    }
    Vec2f snapped()
    {
        std::lock_guard lock(plugin().snapMutex);
        return plugin().patchOrigin + plugin().snapPoint;
    }
    Vec2f snapPoint()
    {
        std::lock_guard lock(plugin().snapMutex);
        return plugin().snapPoint;
    }

    vsx::DeviceInfo device;
    uint64_t now = 1000;
};

} // namespace

TEST_F(SnappingTest, ThePatchAroundThePointerFindsTheEdgeNearestToIt)
{
    struct Case {
        Vec2f pointer;
        int edgeColumn;
        Vec2f origin;
        Vec2f snapped;
    };
    const Case cases[] = {
        {{500.7f, 300.2f}, 520, {372, 172}, {519.5f, 300}}, // a whole patch
        {{50, 40}, 70, {0, 0}, {69.5f, 40}},                // clipped at the left and top
        {{1900, 1070}, 1850, {1772, 942}, {1849.5f, 1070}}, // clipped at the right and bottom
        {{1900, 1070}, 1919, {1772, 942}, {-1, -1}},        // the last column is never analysed
    };
    for (const Case& c : cases) {
        const StepFrame frame(1920, 1080, c.edgeColumn);
        pointAt(c.pointer);
        now += 200;
        plugin().onFrame(device, frame.view);
        const std::string what =
            "pointer " + std::to_string(c.pointer.x) + ", " + std::to_string(c.pointer.y);
        EXPECT_EQ(origin().x, c.origin.x) << what;
        EXPECT_EQ(origin().y, c.origin.y) << what;
        if (c.snapped.x < 0) {
            EXPECT_EQ(snapPoint().x, -1.0f) << what;
            continue;
        }
        EXPECT_NEAR(snapped().x, c.snapped.x, 0.01f) << what;
        EXPECT_NEAR(snapped().y, c.snapped.y, 0.6f) << what;
    }
}

TEST_F(SnappingTest, ATurnedViewAnalysesTheFrameAsItShowsIt)
{
    host->controller->rotate_right();
    ASSERT_EQ(host->live(kHdName)->angle(), 90.0f);
    // Turned clockwise, the frame's column 520 is the view's row 520: a
    // horizontal edge in an image 1080 wide and 1920 high.
    const StepFrame frame(1920, 1080, 520);
    pointAt({500, 530});
    plugin().onFrame(device, frame.view);
    EXPECT_EQ(origin().x, 372.0f);
    EXPECT_EQ(origin().y, 402.0f);
    EXPECT_NEAR(snapped().x, 500.0f, 0.6f);
    EXPECT_NEAR(snapped().y, 519.5f, 0.01f);
    // Below row 1080 lies inside the turned image only.
    now += 200;
    pointAt({500, 1500});
    plugin().onFrame(device, frame.view);
    EXPECT_EQ(origin().y, 1372.0f);
}

TEST_F(SnappingTest, OneDetectionPerHundredMillisecondsOnlyForTheSelectedCameraWithShift)
{
    const StepFrame frame(1920, 1080, 800);
    const auto detectAt = [&](uint64_t ms, Vec2f pointer) {
        now = 5000 + ms;
        pointAt(pointer);
        plugin().onFrame(device, frame.view);
        return origin();
    };
    EXPECT_EQ(detectAt(0, {700, 500}).x, 572.0f);
    EXPECT_EQ(detectAt(60, {710, 500}).x, 572.0f) << "60 ms later: none";
    EXPECT_EQ(detectAt(100, {720, 500}).x, 572.0f) << "exactly 100 ms later: none";
    EXPECT_EQ(detectAt(101, {730, 500}).x, 602.0f);
    EXPECT_EQ(detectAt(150, {740, 500}).x, 602.0f);
    EXPECT_EQ(plugin().lastDetectionMs, 5101u);

    // A pointer outside the image starts no interval and keeps the results.
    now = 9000;
    plugin().setCursorPosition(windowOf(kHdName, {-5, 500}));
    plugin().onFrame(device, frame.view);
    EXPECT_EQ(plugin().lastDetectionMs, 5101u);
    EXPECT_EQ(origin().x, 602.0f);

    // Shift up, or the frame of another camera: nothing.
    keyUp(kHdName, {});
    EXPECT_EQ(detectAt(10000, {900, 500}).x, 602.0f);
    keyDown(kHdName, {kyrgx::KEY_LEFTSHIFT});
    ASSERT_TRUE(host->model->open_device_by_name(app::utf8_to_wide(kSdName), true));
    host->tick();
    host->select(kHdName);
    now = 20000;
    pointAt({900, 500});
    plugin().onFrame(host->device(kSdName), frame.view);
    EXPECT_EQ(origin().x, 602.0f);
    plugin().onFrame(device, frame.view);
    EXPECT_EQ(origin().x, 772.0f);
}

TEST_F(SnappingTest, AClickWithShiftLandsOnTheEdgeWithoutAnEdgeOnThePointer)
{
    const StepFrame edge(1920, 1080, 520);
    button(L"Line").click();
    pointAt({505, 310});
    plugin().onFrame(device, edge.view);
    clickImage(kHdName, {505, 310});
    ASSERT_EQ(plugin().pendingPoints.size(), 1u);
    EXPECT_NEAR(plugin().pendingPoints[0].x, 519.5f, 0.01f);
    EXPECT_NEAR(plugin().pendingPoints[0].y, 310.0f, 0.6f);

    // A frame without edges: the click places the pointer's own point.
    const StepFrame flat(1920, 1080, 0);
    now += 200;
    pointAt({900, 700});
    plugin().onFrame(device, flat.view);
    EXPECT_EQ(snapPoint().x, -1.0f);
    clickImage(kHdName, {900, 700});
    const auto objects = objectsOf(kHdName);
    ASSERT_EQ(objects.size(), 1u);
    const Points points = points_of(objects[0]);
    ASSERT_EQ(points.size(), 2u);
    EXPECT_NEAR(points[0].x, 519.5f, 0.01f);
    EXPECT_NEAR(points[1].x, 900.0f, 1.0f);
    EXPECT_NEAR(points[1].y, 700.0f, 1.0f);
}

namespace {

constexpr const char* kHdSerial = "41000101";

class SnappingSceneTest : public MeasurePluginTest {
protected:
    void SetUp() override
    {
        application::set_context(std::make_shared<application::qt_context>());
        MeasurePluginTest::SetUp();
    }
    void TearDown() override
    {
        MeasurePluginTest::TearDown();
        application::set_context(nullptr);
    }
};

} // namespace

TEST_F(SnappingSceneTest, ShiftOverAnEdgeOfTheSimulatedSceneShowsTheCross)
{
    ASSERT_TRUE(host->openAndShow(kHdName));
    const auto live = host->live(kHdName);
    live->setZoom(0.4f); // the whole image in the view
    // The scene's white plate on its black frame: a vertical edge at column 192.
    const Vec2f pointer{198, 750};
    const Vec2f window = windowOf(kHdName, pointer);
    keyDown(kHdName, {kyrgx::KEY_LEFTSHIFT});
    move(host->viewOf(kHdName), window, false);

    // The camera's frames travel the model's road to the frame hook, one at a
    // time: the next step waits until the library's delivery of the last one
    // (the model and the hook included) has returned, and the steps end with
    // the hook's first detection. Stepping ahead of the deliveries would queue
    // frames that each go through the whole-frame work before the hook looks
    // at the latest: minutes under ThreadSanitizer on a busy machine.
    host->cameraNamed(kHdName)->startLive();
    bool detected = false;
    for (const auto giveUp = std::chrono::steady_clock::now() + quorel::test::kWaitLimit;
         !detected && std::chrono::steady_clock::now() < giveUp;) {
        if (!vsxsim_step(kHdSerial, 1)) { // the stream is not running yet
            std::this_thread::sleep_for(std::chrono::milliseconds(30));
            continue;
        }
        ASSERT_TRUE(vsxsim_flush(quorel::test::kDeliveryLimitMs)); // the stepped frame's delivery returned
        std::lock_guard lock(plugin().snapMutex);
        detected = plugin().snapDetected;
    }
    ASSERT_TRUE(detected) << "no frame reached the edge detection";
    Vec2f point{-1, -1};
    {
        std::lock_guard lock(plugin().snapMutex);
        if (plugin().snapPoint.x >= 0)
            point = plugin().patchOrigin + plugin().snapPoint;
    }
    ASSERT_GE(point.x, 0.0f) << "no edge found around the pointer; last detection at "
                             << plugin().lastDetectionMs << " with " << plugin().snapSegments.size()
                             << " segments, patch at " << plugin().patchOrigin.x << ", "
                             << plugin().patchOrigin.y;
    EXPECT_NEAR(point.x, 192.0f, 3.0f);
    EXPECT_NEAR(point.y, 750.0f, 3.0f);

    ViewScreen* screen = host->view->screenOf(host->viewOf(kHdName));
    ASSERT_NE(screen, nullptr);
    screen->clear();
    host->controller->on_overlay_render(live.get(), *screen->g);
    const Vec2f cross = windowOf(kHdName, point);
    EXPECT_GE(screen->count(kyrgx::Color{0, 255, 0}, static_cast<int>(cross.x) - 12,
                            static_cast<int>(cross.y) - 12, static_cast<int>(cross.x) + 12,
                            static_cast<int>(cross.y) + 12),
              20);

    // A Line click lands on the edge.
    button(L"Line").click();
    click(host->viewOf(kHdName), window);
    ASSERT_EQ(plugin().pendingPoints.size(), 1u);
    EXPECT_NEAR(plugin().pendingPoints[0].x, point.x, 0.01f);
}
