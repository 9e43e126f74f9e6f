// The script functions as scripts see them: drawing through a recording driver
// and into pixels through the QPainter back end, coordinates, pointer, keys,
// camera, parameters and histograms, and the program's own example scripts.

#include "app/Utf8.h"
#include "kyrgx/ImageFont.h"
#include "kyrgx/Keys.h"
#include "kyrgx/Resources.h"
#include "kyrgx/qt/QtGraphicsContext.h"
#include "kyrgx/qt/QtGraphicsDriver.h"
#include "scripting/LuaTimeout.h"
#include "scripting/ScriptApi.h"
#include "scripting/ScriptTestSupport.h"
#include "support/LogCapture.h"

#include <QPainter>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <fmt/format.h>

namespace fs = std::filesystem;
using namespace quorel::test;

namespace {

// One script "s" with the given onRender body (and onLoad body), enabled.
struct OneScript {
    // Builds a one-file harness where onLoad is the first line of s.lua and onRender the second,
    // so errors name s.lua:1 for the load body and s.lua:2 for the render body.
    explicit OneScript(const std::string& render, const std::string& load = "")
        : h({{"s.lua", "function onLoad() " + load + " end\nfunction onRender() " + render + " end\n"}})
    {
        // onLoad has already run when the constructor returns, so a LogCapture made after a
        // OneScript no longer sees its onLoad complaints.
        h.manager->setEnabled("s", true);
    }
    // Dereferences the harness's lookup without a check; the script named "s" exists because the
    // constructor created it.
    app::LuaScript& script() { return *h.script("s"); }
    ScriptHarness h;
};

// An RGB32 picture painted through the QPainter back end.
struct Picture {
    // Every pixel starts opaque black (alpha FF, colour 0), so any non-zero colour read back
    // afterwards was painted.
    Picture(int w, int h) : width(w), height(h), pixels(static_cast<size_t>(w * h), 0xFF000000u)
    {
        // The context paints straight into the pixel vector, with a row stride of w * 4 bytes
        // because each RGB32 pixel takes four bytes.
        context = std::make_shared<app::QtView::QtGraphicsContext>(&painter, pixels.data(), w, h, w * 4,
                                                                   kyrgx::PixelFormat::RGB32, false);
        driver = std::make_shared<app::QtView::QtGraphicsDriver>(&painter, QRect(0, 0, w, h));
        graphics = std::make_shared<kyrgx::Graphics>(driver, context);
    }
    // Ends painting; the pixels are complete afterwards.
    void finish()
    {
        // Releases the Graphics before the driver and the context it holds; the pixels are only
        // read after this.
        graphics.reset();
        driver.reset();
        context.reset();
    }
    // Drops the alpha byte and returns 0xRRGGBB from row-major storage; x and y are not
    // range-checked.
    uint32_t at(int x, int y) const { return pixels[static_cast<size_t>(y * width + x)] & 0xFFFFFFu; }

    int width;
    int height;
    // Declared before the painter and the shared pointers, so the buffer they draw into is
    // destroyed after all of them.
    std::vector<uint32_t> pixels;
    QPainter painter;
    std::shared_ptr<app::QtView::QtGraphicsContext> context;
    std::shared_ptr<app::QtView::QtGraphicsDriver> driver;
    std::shared_ptr<kyrgx::Graphics> graphics;
};

class ScriptApi : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Resolves the executable's own path through /proc/self/exe and points resources at its
        // sibling "data" folder, where the font tests find arial.ttf.
        kyrgx::set_resource_directory(
            app::path_to_wide(fs::read_symlink("/proc/self/exe").parent_path() / "data"));
    }
};

} // namespace

TEST_F(ScriptApi, RegistersTheFunctionsAndKeyConstants)
{
    OneScript s("");
    const std::vector<std::string> names = LuaContext::script_function_names();
    // Checks the registered names against a fixed count, then that each one is a global Lua
    // function.
    ASSERT_EQ(names.size(), 49u);
    for (const std::string& name : names)
        EXPECT_EQ(lua_text(s.script(), "type(" + name + ")"), "function") << name;
    EXPECT_EQ(LuaContext::script_key_constants().size(), 98u);
    // Counts every global whose name starts with KEY_; equal to the registered count, this shows
    // no KEY_ global exists beyond the list, and the loop below checks each value.
    EXPECT_EQ(lua_number(s.script(), "(function() local n = 0 for k in pairs(_G) do "
                                     "if k:sub(1, 4) == 'KEY_' then n = n + 1 end end return n end)()"),
              98.0);
    for (const auto& [name, code] : LuaContext::script_key_constants())
        EXPECT_EQ(lua_number(s.script(), name), code) << name;
}

// drawCircle: the circle through the rectangle's corners, 2r segments rounded
// down to a multiple of 4, at least 12 and at most 1024.
TEST_F(ScriptApi, DrawCircleSegments)
{
    // Worked numbers: 100 x 100 has radius 70.7, 2r = 141.4, rounded down to 140; 4 x 4 gives
    // 5.66, rounded down to 4, raised to 12; 30 x 0 gives 30, rounded to 28; 1e6 x 1e6 is capped
    // at 1024.
    const std::pair<const char*, int> cases[] = {
        {"0, 0, 100, 100", 140}, {"0, 0, 4, 4", 12}, {"0, 0, 30, 0", 28}, {"0, 0, 1e6, 1e6", 1024}};
    for (const auto& [rect, segments] : cases) {
        SCOPED_TRACE(rect);
        OneScript s(std::string("drawCircle(") + rect + ")");
        RecordingSurface surface;
        s.h.manager->onRender(surface.graphics.get());
        EXPECT_EQ(surface.count("drawLine"), segments);
    }
    // The first segment of the 140 starts half a step below the x axis.
    OneScript s("drawCircle(0, 0, 100, 100)");
    RecordingSurface surface;
    s.h.manager->onRender(surface.graphics.get());
    // Half the diagonal of the 100 x 100 rectangle, about 70.71, around the centre (50, 50).
    const float r = 0.5f * std::sqrt(20000.0f);
    // Half of one 2π/140 step, negative, so the first segment runs from angle a to -a, symmetric
    // about the x axis; y is subtracted because screen y grows downward.
    const float a = -0.5f * 6.283185f / 140.0f;
    EXPECT_EQ(surface.calls("drawLine").front(),
              fmt::format("drawLine({},{},{},{},1)", 50.0f + r * std::cos(a), 50.0f - r * std::sin(a),
                          50.0f + r * std::cos(-a), 50.0f - r * std::sin(-a)));
}

TEST_F(ScriptApi, DrawCircleLandsInThePixels)
{
    // The rectangle 60, 60, 80, 80 gives centre (100, 100) and radius 0.5·√(80² + 80²) ≈ 56.6, so
    // the four sampled points sit on the stroke, while the centre and (100, 160) stay black.
    OneScript s("setColor(255, 0, 0) setLineWidth(2) drawCircle(60, 60, 80, 80)");
    Picture picture(200, 200);
    s.h.manager->onRender(picture.graphics.get());
    picture.finish();
    // Radius 56.6 about (100, 100).
    EXPECT_EQ(picture.at(100, 100), 0x000000u);
    EXPECT_EQ(picture.at(100, 160), 0x000000u);
    // Samples the red channel only, with a threshold of 100 so antialiased edge pixels still pass.
    for (const auto& [x, y] : {std::pair{157, 100}, {43, 100}, {100, 43}, {100, 157}})
        EXPECT_GT((picture.at(x, y) >> 16) & 0xFF, 100u) << x << "," << y;
}

TEST_F(ScriptApi, RotateByAQuarterTurn)
{
    OneScript s("rotate(90) drawLine(0, 0, 1, 1)");
    RecordingSurface surface;
    s.h.manager->onRender(surface.graphics.get());
    const kyrgx::Affine2D& t = surface.driver->lastTransform;
    // In float, cos of 90 degrees comes out as -4.371139e-8, not 0; EXPECT_FLOAT_EQ allows only a
    // few ULPs, so a result of exactly 0 would fail. The matrix is (cos, sin, -sin, cos).
    EXPECT_FLOAT_EQ(t.a, -4.371139e-8f);
    EXPECT_FLOAT_EQ(t.b, 1.0f);
    EXPECT_FLOAT_EQ(t.c, -1.0f);
    EXPECT_FLOAT_EQ(t.d, -4.371139e-8f);
}

// One drawing case: onScreen picks the live-view surface over an offscreen one, prefix selects the
// recorded calls compared, and calls are the expected ones in order.
struct DrawCase {
    const char* name;
    bool onScreen;
    const char* body;
    const char* prefix;
    std::vector<std::string> calls;
};

// Relative coordinates convert through the live view on screen (window = 2 x
// image + (10, 20)); offscreen the surface is the image as the view shows it,
// turned and flipped (the fake view flips vertically), so they stay as they
// are. Their rectangles are at least one pixel wide on every surface.
TEST_F(ScriptApi, DrawingAndRelativeCoordinates)
{
    // Worked numbers on screen: (1, 1) → (2·1 + 10, 2·1 + 20) = (12, 22) and (2, 2) → (14, 24);
    // rect (10, 10, 0, 5) → (30, 40) with height 10 and width 0 widened to 1. Colours clamp 300 →
    // 255 and -5 → 0, alpha 2 → 1; a NaN coordinate draws nothing, and a pop without a push is
    // ignored.
    const DrawCase cases[] = {
        {"line", true, "drawLine(1, 1, 2, 2)", "drawLine", {"drawLine(1,1,2,2,1)"}},
        {"relative line",
         true,
         "EnabledRelativeCoordinates() drawLine(1, 1, 2, 2)",
         "drawLine",
         {"drawLine(12,22,14,24,1)"}},
        {"relative offscreen",
         false,
         "EnabledRelativeCoordinates() drawLine(1, 1, 2, 2)",
         "drawLine",
         {"drawLine(1,1,2,2,1)"}},
        {"switched off",
         true,
         "EnabledRelativeCoordinates() DisableRelativeCoordinates() drawLine(1, 1, 2, 2)",
         "drawLine",
         {"drawLine(1,1,2,2,1)"}},
        {"zero width", false, "drawFilledRect(10, 10, 0, 5)", "fillRect", {"fillRect(10,10,0,5)"}},
        {"relative zero width",
         false,
         "EnabledRelativeCoordinates() drawFilledRect(10, 10, 0, 5)",
         "fillRect",
         {"fillRect(10,10,1,5)"}},
        {"relative on screen",
         true,
         "EnabledRelativeCoordinates() drawFilledRect(10, 10, 0, 5)",
         "fillRect",
         {"fillRect(30,40,1,10)"}},
        {"outline",
         false,
         "setLineWidth(2) drawRect(0, 0, 10, 10)",
         "fillRect",
         {"fillRect(0,0,10,2)", "fillRect(0,8,10,2)", "fillRect(0,0,2,10)", "fillRect(8,0,2,10)"}},
        {"relative translate",
         true,
         "EnabledRelativeCoordinates() translate(1, 1) DisableRelativeCoordinates() "
         "drawLine(0, 0, 0, 0)",
         "setTransform",
         {"setTransform(1,0,0,1,12,22)"}},
        {"colour",
         false,
         "setColor(300, -5, 128) setAlpha(2) drawLine(0, 0, 1, 1)",
         "set",
         {"setColor(255,0,128)", "setAlpha(1)", "setTransform(1,0,0,1,0,0)"}},
        {"not finite", false, "drawLine(0/0, 0, 1, 1)", "drawLine", {}},
        {"too many pops", false, "popMatrix() drawLine(0, 0, 1, 1)", "drawLine", {"drawLine(0,0,1,1,1)"}},
    };
    for (const DrawCase& c : cases) {
        SCOPED_TRACE(c.name);
        OneScript s(c.body);
        RecordingSurface surface(c.onScreen);
        s.h.manager->onRender(surface.graphics.get());
        std::vector<std::string> calls = surface.calls(c.prefix);
        // The first three recorded set calls are the state onRender itself sets up; after dropping
        // them, the list is cut to the expected length so later set calls do not count.
        if (std::string(c.prefix) == "set") { // the drawing state onRender begins with is not of interest
            calls.erase(calls.begin(), calls.begin() + 3);
            calls.resize(std::min<size_t>(calls.size(), c.calls.size()));
        }
        EXPECT_EQ(calls, c.calls);
    }
}

TEST_F(ScriptApi, NonFiniteNumbersAreRefused)
{
    // 1/0 is infinity, which setColor refuses with an argument error logged from onRender at
    // s.lua:2.
    OneScript s("setColor(1/0, 0, 0)");
    RecordingSurface surface;
    LogCapture log;
    s.h.manager->onRender(surface.graphics.get());
    EXPECT_EQ(errors(log),
              std::vector<std::string>{"LUA: error running function onRender of s.lua: s.lua:2: bad "
                                       "argument #1 to 'setColor' (finite number expected)"});
}

// One script clearing the overlay flag keeps every script of the camera out
// of snapshots and recordings, not out of the live view.
TEST_F(ScriptApi, OverlayFlagGatesOffscreenSurfacesOnly)
{
    // Script a only clears the flag in onLoad; script b draws one line plus a 4 x 4 circle of 12
    // segments, hence 13 lines on screen.
    ScriptHarness h({{"a.lua", "function onLoad() setOverlayEnabled(false) end"},
                     {"b.lua", "function onRender() drawLine(0, 0, 1, 1) drawCircle(0, 0, 4, 4) end"}});
    h.manager->setEnabled("a", true);
    h.manager->setEnabled("b", true);
    RecordingSurface offscreen(false);
    RecordingSurface screen(true);
    h.manager->onRender(offscreen.graphics.get());
    h.manager->onRender(screen.graphics.get());
    EXPECT_EQ(offscreen.count("drawLine"), 0);
    EXPECT_EQ(screen.count("drawLine"), 13);
}

TEST_F(ScriptApi, SurfaceSizes)
{
    // w and h are read before relative coordinates are on and give the surface's 320 x 200; rw and
    // rh come after and give the 640 x 480 image as shown, swapped at 90 and 270 degrees.
    const char* body = "w, h = graphicsWidth(), graphicsHeight() "
                       "EnabledRelativeCoordinates() rw, rh = graphicsWidth(), graphicsHeight()";
    for (int angle : {0, 90, 180, 270}) {
        SCOPED_TRACE(angle);
        OneScript s(body);
        s.h.app.viewAngle = angle;
        RecordingSurface surface(false, 320, 200);
        s.h.manager->onRender(surface.graphics.get());
        const bool turned = angle == 90 || angle == 270;
        EXPECT_EQ(lua_number(s.script(), "w"), 320.0);
        EXPECT_EQ(lua_number(s.script(), "h"), 200.0);
        EXPECT_EQ(lua_number(s.script(), "rw"), turned ? 480.0 : 640.0);
        EXPECT_EQ(lua_number(s.script(), "rh"), turned ? 640.0 : 480.0);
    }
}

// Fonts: plain file names of the data folder, sizes clamped; drawing text
// without a font is logged (once: the second time is counted) and draws nothing.
TEST_F(ScriptApi, Fonts)
{
    // Rendering the clamped large font's glyph pages can outlast the frame's
    // time budget in a sanitizer build; the clock stands still here, so only
    // the font errors are logged.
    StillTimeoutClock stillClock;
    // Expected log: the first drawString without a font, the two refused paths, and the missing
    // file; the second drawString without a font adds no line. Size 1000 ends up as a 256-pixel
    // font.
    OneScript s(R"(
        w0, h0 = textSize("abc")
        drawString("no font", 0, 0)
        setFont("../data/arial.ttf", 12)
        setFont("/usr/share/fonts/x.ttf", 12)
        setFont("missing.ttf", 12)
        drawString("still none", 0, 0)
        setFont("arial.ttf", 1000)
        w1, h1 = textSize("abc")
        drawString("Hi", 5, 5)
    )");
    RecordingSurface surface;
    LogCapture log;
    s.h.manager->onRender(surface.graphics.get());
    const std::vector<std::string> lines = errors(log);
    ASSERT_EQ(lines.size(), 4u);
    EXPECT_EQ(lines[0], "Invalid font.");
    EXPECT_EQ(
        lines[1],
        "LUA: setFont -> refused font file name '../data/arial.ttf': only file names of the data folder.");
    EXPECT_EQ(lines[2], "LUA: setFont -> refused font file name '/usr/share/fonts/x.ttf': only file names of "
                        "the data folder.");
    EXPECT_NE(lines[3].find("missing.ttf"), std::string::npos) << lines[3];
    // Without a font, textSize reports zero width.
    EXPECT_EQ(lua_number(s.script(), "w0"), 0.0);
    ASSERT_TRUE(surface.graphics->font());
    EXPECT_EQ(surface.graphics->font()->pixelSize(), 256);
    EXPECT_GT(lua_number(s.script(), "w1"), 100.0);
    // Two image draws, both from drawString("Hi"), since the two earlier strings had no font.
    EXPECT_EQ(surface.count("drawImageRect"), 2);
}

TEST_F(ScriptApi, PointerKeysAndCamera)
{
    OneScript s(R"(
        x, y = mousePosition()
        EnabledRelativeCoordinates()
        rx, ry = mousePosition()
        left, right = mouseDown(0), mouseDown(1)
        a, b = KeyDown(KEY_A), KeyDown(KEY_B)
        wx, wy = windowPointFromDataPoint(1, 2)
        dx, dy = dataPointFromWindowPoint(12, 24)
    )",
                "keyInLoad = KeyDown(KEY_A) ox, oy = windowPointFromDataPoint(1, 2) "
                "name, serial, format = deviceName(), deviceSerial(), deviceVideoformat() "
                "fw, fh = deviceVideoformatSize() zoom, angle = liveViewZoomFactor(), liveViewAngle() "
                "vflip, hflip = liveViewVFlip(), liveViewHFlip() text = getString('No/Such/Key')");
    // On screen, image x = (window x - 10) / 2 and y = (window y - 20) / 2. Here x gives 2495 and
    // y gives -5; in relative mode they are clamped to 639 and 0, while plain mousePosition
    // returns the raw values.
    s.h.app.mouse.x = 5000;
    s.h.app.mouse.y = 10;
    s.h.app.mouse.left = 0;
    RecordingSurface screen(true);
    // Key A is held only on this surface, so KeyDown in onLoad, which ran before any render, reads
    // false.
    screen.surface->down[kyrgx::KEY_A] = true;
    s.h.manager->onRender(screen.graphics.get());

    app::LuaScript& script = s.script();
    EXPECT_EQ(lua_text(script, "string.format('%d %d', x, y)"), "5000 10");
    EXPECT_EQ(lua_text(script, "string.format('%g %g', rx, ry)"), "639 0") << "clamped to the image";
    EXPECT_EQ(lua_text(script, "string.format('%d %d', left, right)"), "1 0");
    EXPECT_TRUE(lua_bool(script, "a == true and b == false and keyInLoad == false"));
    // (1, 2) → (2 + 10, 4 + 20) = (12, 24) and back; in onLoad the conversion leaves (1, 2)
    // unchanged.
    EXPECT_EQ(lua_text(script, "string.format('%g %g %g %g %g %g', wx, wy, dx, dy, ox, oy)"),
              "12 24 1 2 1 2");
    // The device name carries a non-ASCII UTF-8 sequence, which reaches Lua byte for byte.
    EXPECT_EQ(lua_text(script, "name"), "Microscope Cam \xc2\xb5");
    EXPECT_EQ(lua_text(script, "serial .. ' ' .. format"), "12345 RGB32");
    EXPECT_EQ(lua_text(script, "string.format('%d %d %g %d', fw, fh, zoom, angle)"), "640 480 2 0");
    EXPECT_TRUE(lua_bool(script, "vflip == true and hflip == false"));
    // An unknown key comes back from getString as the key text itself.
    EXPECT_EQ(lua_text(script, "text"), "No/Such/Key");

    // Turned by 90 degrees the 640 x 480 image is shown 480 wide and 640 high.
    s.h.app.viewAngle = 90;
    // Raw x is still 5000 and y is now 5000; at 90 degrees the shown image is 480 x 640, so they
    // clamp to 479 and 639.
    s.h.app.mouse.y = 5000;
    s.h.manager->onRender(screen.graphics.get());
    EXPECT_EQ(lua_text(script, "string.format('%g %g', rx, ry)"), "479 639") << "clamped to the shown image";
}

TEST_F(ScriptApi, Parameters)
{
    // 0xFF102030 splits into r 0x10 = 16, g 0x20 = 32, b 0x30 = 48. A nil default makes a bool
    // false, the second "count" declaration leaves the first in place, and getIntParameter(nil)
    // returns 0.
    OneScript s("addIntParameter('late', 0, 9, 9) r2, g2, b2 = getColorParameter('colour')",
                R"(
        addIntParameter("count", 0, 10, 3)
        addIntParameter("count", 0, 99, 7)
        addFloatParameter("ratio", 0, 1, 0.1)
        addBoolParameter("on", nil)
        addColorParameter("colour", 0xFF102030)
        addListParamater("mode", "two", { "one", "two", 3 })
        count, ratio, on = getIntParameter("count"), getFloatParameter("ratio"), getBoolParameter("on")
        r, g, b = getColorParameter("colour")
        mode = getListParameter("mode")
        empty = getIntParameter(nil)
    )");
    RecordingSurface surface;
    LogCapture log;
    s.h.manager->onRender(surface.graphics.get());
    app::LuaScript& script = s.script();
    EXPECT_EQ(lua_number(script, "count"), 3.0) << "the first declaration stays";
    // The C++ getter with a wide name sees the same value as the Lua getter.
    EXPECT_EQ(script.getInt(L"count"), 3);
    EXPECT_EQ(lua_number(script, "ratio"), 0.1);
    EXPECT_TRUE(lua_bool(script, "on == false"));
    EXPECT_EQ(lua_text(script, "string.format('%d %d %d', r, g, b)"), "16 32 48");
    EXPECT_EQ(lua_text(script, "string.format('%d %d %d', r2, g2, b2)"), "16 32 48");
    EXPECT_EQ(lua_text(script, "mode"), "two");
    EXPECT_FALSE(script.findParameter(L"late")) << "declarations in onRender are ignored";
    EXPECT_EQ(lua_number(script, "empty"), 0.0);
    EXPECT_TRUE(errors(log).empty()); // the getter's complaint came in onLoad, before the capture
}

struct LimitCase {
    const char* name;
    const char* load;
    const char* render;
    std::string line;
};

// What a script hands to the program is bounded: transform depth, text
// lengths, parameters and list entries.
TEST_F(ScriptApi, LimitsOfWhatScriptsHandOver)
{
    // Each case crosses one bound: 2000 pushes, 5000 characters, 1001 list entries, a table entry,
    // and 1001 parameters against the cap of 1000. The last is reported as an exception from
    // LuaScript::onLoad, not as a Lua argument error.
    const LimitCase cases[] = {
        {"pushes", "", "for i = 1, 2000 do pushMatrix() end",
         "LUA: error running function onRender of s.lua: s.lua:2: pushMatrix: too many saved transforms"},
        {"text", "", "drawString(string.rep('x', 5000), 0, 0)",
         "LUA: error running function onRender of s.lua: s.lua:2: bad argument #1 to 'drawString' (text too "
         "long)"},
        {"entries", "local t = {} for i = 1, 1001 do t[i] = i end addListParamater('m', '1', t)", "",
         "LUA: error running function onLoad of s.lua: s.lua:1: bad argument #3 to 'addListParamater' (too "
         "many "
         "entries)"},
        {"entry type", "addListParamater('m', 'a', {{}})", "",
         "LUA: error running function onLoad of s.lua: s.lua:1: bad argument #3 to 'addListParamater' "
         "(entries must "
         "be "
         "strings or numbers)"},
        {"parameters", "for i = 1, 1001 do addBoolParameter('p' .. i, true) end", "",
         "Exception in LuaScript::onLoad of s.lua:\n Too many parameters: a script declares at most 1000."},
    };
    for (const LimitCase& c : cases) {
        SCOPED_TRACE(c.name);
        // Made before the script is built, so onLoad's error is captured too.
        LogCapture log;
        OneScript s(c.render, c.load);
        RecordingSurface surface;
        s.h.manager->onRender(surface.graphics.get());
        EXPECT_EQ(errors(log), std::vector<std::string>{c.line});
        // Even after a failed run of pushes, onRender leaves no saved transform on the Graphics.
        EXPECT_TRUE(surface.graphics->transformStack().empty());
    }
}

TEST_F(ScriptApi, GetterWithoutANameLogs)
{
    LogCapture log;
    // A table name and a missing name both count as empty; the int getter yields 0 and the colour
    // getter three zeros.
    OneScript s("", "a = getIntParameter({}) r, g, b = getColorParameter()");
    EXPECT_EQ(errors(log), (std::vector<std::string>{"LUA: getIntParameter -> parameter name is empty.",
                                                     "LUA: getColorParameter -> parameter name is empty."}));
    EXPECT_EQ(lua_text(s.script(), "string.format('%d %d %d %d', a, r, g, b)"), "0 0 0 0");
}

TEST_F(ScriptApi, Histograms)
{
    // With no histogram source the getter returns no values at all, not nil, so select('#') counts
    // zero.
    OneScript s("none = select('#', getHistogramChannelRed())");
    RecordingSurface surface;
    s.h.manager->onRender(surface.graphics.get());
    EXPECT_EQ(lua_number(s.script(), "none"), 0.0);

    FakeHistogram histogram;
    // C++ bins 0 and 255 appear in Lua as bins[1] and bins[256], because Lua tables start at 1.
    histogram.bins[0] = 5.0f;
    histogram.bins[255] = 7.0f;
    OneScript t("bins = getHistogramChannelGray()");
    // Set after onLoad but before onRender, so the source is read when the getter is called during
    // render.
    t.h.app.histogramSource = &histogram;
    t.h.manager->onRender(surface.graphics.get());
    EXPECT_EQ(lua_text(t.script(), "string.format('%d %g %g', #bins, bins[1], bins[256])"), "256 5 7");
}

// The program's example scripts, seeded from the data folder into a fresh
// scripts folder, run without a complaint and draw.
TEST_F(ScriptApi, TheProgramsExampleScriptsDraw)
{
    StillTimeoutClock stillClock;
    ScriptManager manager; // the process-wide repository over the program's data folder
    FakeApp appInterface;
    FakeHistogram histogram;
    // A flat histogram of ones gives scripts that read histograms data to draw from.
    histogram.bins.assign(256, 1.0f);
    appInterface.histogramSource = &histogram;
    manager.setAppInterface(&appInterface);
    const std::vector<ScriptItem> items = manager.items();
    ASSERT_GE(items.size(), 4u);

    // Each script is enabled, initialized, rendered once into a fresh black 640 x 480 picture and
    // disabled again, so every picture holds only that script's drawing.
    for (const ScriptItem& item : items) {
        const std::string name = script_name(item.path);
        SCOPED_TRACE(name);
        LogCapture log;
        manager.setEnabled(name, true);
        manager.initializeScript(name);
        Picture picture(640, 480);
        manager.onRender(picture.graphics.get());
        manager.setEnabled(name, false);
        picture.finish();
        EXPECT_TRUE(errors(log).empty()) << (errors(log).empty() ? "" : errors(log).front());
        // At least one pixel must have a colour other than the starting black.
        EXPECT_TRUE(std::any_of(picture.pixels.begin(), picture.pixels.end(),
                                [](uint32_t p) { return (p & 0xFFFFFFu) != 0; }));
    }
}
