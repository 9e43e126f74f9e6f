// The program's example scripts draw where they mean at every turn, flip and
// zoom of the live view: on the live view (through the live view's own
// conversions) and on the image a snapshot or a recorded frame is (the camera
// image turned and flipped like the view, drawn offscreen). Each is rendered
// into pixels and the box of its marks is checked.

#include "app/Utf8.h"
#include "kyrgx/qt/QtGraphicsContext.h"
#include "kyrgx/qt/QtGraphicsDriver.h"
#include "scripting/LuaTimeout.h"
#include "scripting/ScriptTestSupport.h"
#include "support/LogCapture.h"
#include "views/liveview/LiveViewTestSupport.h"

#include <QPainter>
#include <gtest/gtest.h>

#include <cmath>
#include <fmt/format.h>
#include <fstream>
#include <functional>
#include <iterator>
#include <limits>

namespace fs = std::filesystem;
using namespace quorel::test;

namespace {

constexpr int kCameraWidth = 640;
constexpr int kCameraHeight = 480;
constexpr float kAny = std::numeric_limits<float>::quiet_NaN();

std::string example_text(const std::string& fileName)
{
    std::ifstream in(fs::read_symlink("/proc/self/exe").parent_path() / "data" / fileName, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The QPainter back end, drawing into pixels, counted as the live view or not.
class PainterDriver : public app::QtView::QtGraphicsDriver {
public:
    PainterDriver(QPainter* painter, const QRect& target, bool onScreen)
        : QtGraphicsDriver(painter, target), onScreen_(onScreen)
    {
    }
    bool drawsOnScreen() const override { return onScreen_; }

private:
    bool onScreen_;
};

// RGB32 pixels, black, drawn through the QPainter back end.
struct Pixels {
    Pixels(int w, int h, bool onScreen) : width(w), height(h), data(static_cast<size_t>(w * h), 0xFF000000u)
    {
        context = std::make_shared<app::QtView::QtGraphicsContext>(&painter, data.data(), w, h, w * 4,
                                                                   kyrgx::PixelFormat::RGB32, false);
        driver = std::make_shared<PainterDriver>(&painter, QRect(0, 0, w, h), onScreen);
        graphics = std::make_shared<kyrgx::Graphics>(driver, context);
    }
    void finish()
    {
        graphics.reset();
        driver.reset();
        context.reset();
    }

    struct Box {
        float left, top, right, bottom; // right and bottom past the last pixel
        bool empty() const { return right <= left; }
    };
    // The box of the pixels whose colour (0xRRGGBB) passes the test.
    Box boxOf(const std::function<bool(int r, int g, int b)>& test) const
    {
        Box box{1e9f, 1e9f, -1e9f, -1e9f};
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x) {
                const uint32_t p = data[static_cast<size_t>(y * width + x)];
                if (!test(static_cast<int>((p >> 16) & 0xFF), static_cast<int>((p >> 8) & 0xFF),
                          static_cast<int>(p & 0xFF)))
                    continue;
                box.left = std::min(box.left, static_cast<float>(x));
                box.top = std::min(box.top, static_cast<float>(y));
                box.right = std::max(box.right, static_cast<float>(x + 1));
                box.bottom = std::max(box.bottom, static_cast<float>(y + 1));
            }
        return box;
    }

    int width;
    int height;
    std::vector<uint32_t> data;
    QPainter painter;
    std::shared_ptr<app::QtView::QtGraphicsContext> context;
    std::shared_ptr<PainterDriver> driver;
    std::shared_ptr<kyrgx::Graphics> graphics;
};

// What the scripts read of a camera of 640 x 480 and its live view: the live
// view's own state and conversions.
class LiveViewApp : public LuaContext::IAppInterface {
public:
    explicit LiveViewApp(app::LiveViewController& live) : live_(live) {}
    LuaContext::IHistogram* histogram() override { return &bins; }
    float zoomFactor() override { return live_.zoom(); }
    int angle() override { return static_cast<int>(live_.angle()); }
    bool verticalFlip() override { return live_.flipVertical(); }
    bool horizontalFlip() override { return live_.flipHorizontal(); }
    kyrgx::Vec2<float> windowPointFromDataPoint(kyrgx::Vec2<float> p) override
    {
        return live_.imageToView(p);
    }
    kyrgx::Vec2<float> dataPointFromWindowPoint(kyrgx::Vec2<float> p) override
    {
        return live_.viewToImage(p);
    }
    kyrgx::Vec2<int> mousePosition() override { return {0, 0}; }
    bool isMouseButtonDown(int) override { return false; }
    bool isKeyDown(int) override { return false; }
    kyrgx::MouseState mouseState() override { return kyrgx::MouseState::released(); }
    std::wstring deviceName() override { return L"Cam"; }
    std::wstring deviceSerial() override { return L"1"; }
    std::wstring videoFormat() override { return L"RGB32"; }
    kyrgx::Vec2<int> videoFormatSize() override { return {kCameraWidth, kCameraHeight}; }

    FakeHistogram bins;

private:
    app::LiveViewController& live_;
};

struct Orientation {
    int angle;
    bool flipVertical;
    bool flipHorizontal;
    float zoom;
    kyrgx::Vec2<float> drag; // the user's panning
};

// Where a script's marks must land: a box of the surface, within a tolerance;
// an edge that is NaN is not checked (the far edges of a text).
struct Expected {
    Pixels::Box box;
    float tolerance;
};

struct ExampleCase {
    const char* script;
    std::function<bool(int, int, int)> colour; // of its marks
    // The box of its marks on a surface of size s whose image points map to it through map.
    std::function<Expected(kyrgx::Vec2<float> s, const std::function<kyrgx::Vec2<float>(float, float)>& map,
                           kyrgx::Vec2<float> shown, float scale)>
        where;
};

Expected image_box(const std::function<kyrgx::Vec2<float>(float, float)>& map, kyrgx::Vec2<float> shown,
                   kyrgx::Vec2<float> surface, float tolerance)
{
    const kyrgx::Vec2<float> a = map(0.0f, 0.0f);
    const kyrgx::Vec2<float> b = map(shown.x, shown.y);
    return {{std::max(0.0f, a.x), std::max(0.0f, a.y), std::min(surface.x, b.x), std::min(surface.y, b.y)},
            tolerance};
}

const std::vector<ExampleCase>& example_cases()
{
    static const std::vector<ExampleCase> cases = {
        // A cross of 200 image pixels on the image's centre.
        {"center_cross", [](int r, int g, int b) { return r > 200 && g < 100 && b < 100; },
         [](kyrgx::Vec2<float>, const auto& map, kyrgx::Vec2<float> shown, float scale) {
             const kyrgx::Vec2<float> c = map(shown.x / 2.0f, shown.y / 2.0f);
             const float half = 100.0f * scale;
             return Expected{{c.x - half, c.y - half, c.x + half, c.y + half}, 3.0f};
         }},
        // Lines over the whole image (as far as the surface shows it).
        {"grid", [](int r, int g, int b) { return g > 100 && r < 100 && b < 100; },
         [](kyrgx::Vec2<float> s, const auto& map, kyrgx::Vec2<float> shown, float) {
             return image_box(map, shown, s, 2.0f);
         }},
        // The time in the surface's top left corner, 10 pixels in.
        {"clock", [](int r, int g, int b) { return r > 200 && g > 200 && b > 200; },
         [](kyrgx::Vec2<float>, const auto&, kyrgx::Vec2<float>, float) {
             return Expected{{10.0f, 10.0f, kAny, kAny}, 8.0f};
         }},
        // A chart of 256 x 100 in the surface's bottom left corner (every bin full).
        {"histogram", [](int r, int g, int b) { return r > 200 && g > 200 && b > 200; },
         [](kyrgx::Vec2<float> s, const auto&, kyrgx::Vec2<float>, float) {
             return Expected{{10.0f, s.y - 110.0f, 266.0f, s.y - 10.0f}, 2.0f};
         }},
        // The notes in the surface's top right corner, 10 pixels in.
        {"notes", [](int r, int g, int b) { return r > 200 && g > 200 && b > 90 && b < 170; },
         [](kyrgx::Vec2<float> s, const auto&, kyrgx::Vec2<float>, float) {
             return Expected{{kAny, 10.0f, s.x - 10.0f, kAny}, 8.0f};
         }},
    };
    return cases;
}

class ExampleScripts : public ::testing::Test {
protected:
    void SetUp() override { use_data_folder(); }
};

// One example enabled and initialised on an 800 x 600 live view of the
// camera, with the notes file the notes example reads.
struct ExampleOnLiveView {
    explicit ExampleOnLiveView(const ExampleCase& example)
        : harness(
              {{std::string(example.script) + ".lua", example_text(std::string(example.script) + ".lua")}}),
          view(std::make_shared<FakeLiveView>(800.0f, 600.0f)),
          live(std::make_shared<app::LiveViewController>(view)), app(*live)
    {
        harness.folders.writeScript("notes.txt", "Sample 7 of 12");
        live->setImageSize(kCameraWidth, kCameraHeight);
        app.bins.bins.assign(256, 1.0f);
        harness.manager->setAppInterface(&app);
        harness.manager->setEnabled(example.script, true);
        harness.manager->initializeScript(example.script);
    }

    ScriptHarness harness;
    std::shared_ptr<FakeLiveView> view;
    std::shared_ptr<app::LiveViewController> live;
    LiveViewApp app;
};

} // namespace

TEST_F(ExampleScripts, DrawWhereTheyMeanAtEveryTurnFlipAndZoom)
{
    StillTimeoutClock stillClock;
    std::vector<Orientation> orientations;
    for (const int angle : {0, 90, 180, 270})
        for (const int flips : {0, 1, 2, 3})
            for (const float zoom : {0.5f, 1.0f, 2.0f})
                orientations.push_back(
                    {angle, (flips & 1) != 0, (flips & 2) != 0, zoom,
                     zoom > 1.0f ? kyrgx::Vec2<float>{-150.0f, 90.0f} : kyrgx::Vec2<float>{0.0f, 0.0f}});

    for (const ExampleCase& example : example_cases()) {
        ExampleOnLiveView run(example);
        ScriptHarness& h = run.harness;
        const auto& view = run.view;
        const auto& live = run.live;

        for (const Orientation& o : orientations) {
            live->setAngle(static_cast<float>(o.angle));
            if (live->flipVertical() != o.flipVertical)
                live->toggleFlipVertical();
            if (live->flipHorizontal() != o.flipHorizontal)
                live->toggleFlipHorizontal();
            live->setZoom(o.zoom);
            app::raise_event(view->drag, view.get(), o.drag);
            const bool turned = o.angle == 90 || o.angle == 270;
            const kyrgx::Vec2<float> shown{static_cast<float>(turned ? kCameraHeight : kCameraWidth),
                                           static_cast<float>(turned ? kCameraWidth : kCameraHeight)};

            for (const bool onScreen : {true, false}) {
                SCOPED_TRACE(fmt::format("{} at {} degrees, flips v {:d} h {:d}, zoom {}, {}", example.script,
                                         o.angle, o.flipVertical, o.flipHorizontal, o.zoom,
                                         onScreen ? "live view" : "snapshot"));
                // The live view, or the turned and flipped image of a snapshot or a recorded frame.
                const kyrgx::Vec2<float> size = onScreen ? view->size() : shown;
                Pixels pixels(static_cast<int>(size.x), static_cast<int>(size.y), onScreen);
                const auto map = [&](float x, float y) {
                    return onScreen ? live->imageToView({x, y}) : kyrgx::Vec2<float>{x, y};
                };
                LogCapture log;
                h.manager->onRender(pixels.graphics.get());
                pixels.finish();
                EXPECT_EQ(log.count(spdlog::level::err), 0);

                const Expected expected = example.where(size, map, shown, onScreen ? o.zoom : 1.0f);
                const Pixels::Box box = pixels.boxOf(example.colour);
                ASSERT_FALSE(box.empty());
                const float edges[] = {box.left, box.top, box.right, box.bottom};
                const float wanted[] = {expected.box.left, expected.box.top, expected.box.right,
                                        expected.box.bottom};
                for (int edge = 0; edge < 4; ++edge) {
                    if (std::isnan(wanted[edge]))
                        continue;
                    EXPECT_NEAR(edges[edge], wanted[edge], expected.tolerance)
                        << "edge " << edge << " (left, top, right, bottom)";
                }
            }
        }
    }
}

// On a machine busy with other work the examples keep drawing every frame:
// the thread that runs them gets a tenth of a processor and is taken off it
// for 3 s in the middle of every frame, so that every frame lasts longer
// than a frame's budget, and than its backstop, on the clock, though the
// scripts work far less.
TEST_F(ExampleScripts, KeepDrawingOnABusyMachine)
{
    constexpr int kFrames = 20;
    for (const ExampleCase& example : example_cases()) {
        SCOPED_TRACE(example.script);
        ExampleOnLiveView run(example);
        ScriptHarness& h = run.harness;

        BusyMachineClocks clocks(5, 9);
        LogCapture log;
        int drawn = 0;
        int64_t shortestUs = std::numeric_limits<int64_t>::max();
        for (int frame = 0; frame < kFrames; ++frame) {
            Pixels pixels(800, 600, true);
            const int64_t start = BusyMachineClocks::elapsedUs();
            BusyMachineClocks::waitAtReading(6, 3'000'000);
            h.manager->onRender(pixels.graphics.get());
            shortestUs = std::min(shortestUs, BusyMachineClocks::elapsedUs() - start);
            pixels.finish();
            drawn += pixels.boxOf(example.colour).empty() ? 0 : 1;
        }
        EXPECT_EQ(log.texts(spdlog::level::err), std::vector<std::string>{});
        EXPECT_EQ(drawn, kFrames);
        EXPECT_EQ(BusyMachineClocks::readingWaits(), kFrames);
        EXPECT_GT(shortestUs,
                  std::chrono::microseconds(LuaContext::kFrameBudget * LuaContext::kBackstopFactor).count());
    }
}
