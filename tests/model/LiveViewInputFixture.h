#pragma once

// The live views' input over fake live views, the model and the simulated
// cameras (manual clock): a pointer over or inside an image pixel of a
// camera's live view, a press, a move, a paint of the overlay pass, and what
// the plug-ins heard of them.

#include "DockFixture.h"
#include "model/RoiFormat.h"

#include <algorithm>
#include <cmath>
#include <ostream>
#include <string>
#include <vector>

namespace app {
// Rectangles in failures as (x1,y1,x2,y2).
inline void PrintTo(const RoiRect& r, std::ostream* os)
{
    *os << "(" << r.x1 << "," << r.y1 << "," << r.x2 << "," << r.y2 << ")";
}
} // namespace app

class LiveViewInputTest : public quorel::test::DockControllerTest {
public:
    // The USB and the GigE camera, neither with an offset, open side by side
    // with images of different sizes (320 x 224 and 352 x 256).
    void openTwoCamerasOfDifferentSizes()
    {
        ASSERT_TRUE(vsxsim_configure(kCamerasWithoutOffset));
        makeDockController();
        openAndShow(kUsbName);
        openAndShow(kGigeName);
        liveOf(kUsbSerial)->setImageSize(320, 224);
        liveOf(kGigeSerial)->setImageSize(352, 256);
    }
    // The pointer over an image pixel of the camera's live view.
    kyrgx::MouseState over(const char* serial, int x, int y)
    {
        const kyrgx::Vec2<float> p = liveOf(serial)->imageToView({x + 0.5f, y + 0.5f});
        kyrgx::MouseState m = kyrgx::MouseState::released();
        m.x = static_cast<int32_t>(std::lround(p.x));
        m.y = static_cast<int32_t>(std::lround(p.y));
        m.button = 0;
        return m;
    }
    // The pointer inside a shown pixel: of the view pixels around its centre
    // the one that maps into it.
    kyrgx::MouseState inside(const char* serial, int x, int y)
    {
        const auto live = liveOf(serial);
        const kyrgx::Vec2<float> p = live->imageToView({x + 0.5f, y + 0.5f});
        kyrgx::MouseState m = kyrgx::MouseState::released();
        m.button = 0;
        for (const float vx : {std::floor(p.x), std::ceil(p.x)})
            for (const float vy : {std::floor(p.y), std::ceil(p.y)}) {
                const kyrgx::Vec2<float> q = live->viewToImage({vx, vy});
                if (static_cast<int>(q.x) == x && static_cast<int>(q.y) == y) {
                    m.x = static_cast<int32_t>(vx);
                    m.y = static_cast<int32_t>(vy);
                }
            }
        return m;
    }
    void press(const char* serial, const kyrgx::MouseState& m)
    {
        const auto v = view->viewOf(serial);
        app::raise_event(v->mouseDown, v.get(), m);
        app::raise_event(v->mouseUp, v.get(), m);
        app::raise_event(v->mouseClick, v.get(), m);
    }
    void move(const char* serial, const kyrgx::MouseState& m)
    {
        const auto v = view->viewOf(serial);
        app::raise_event(v->mouseMove, v.get(), m);
    }
    // A move with the left button held, as the view reports it during a drag.
    void moveHeld(const char* serial, kyrgx::MouseState m)
    {
        m.left = 0;
        move(serial, m);
    }
    void paint(const char* serial)
    {
        const auto v = view->viewOf(serial);
        v->driver->clearCalls();
        controller->on_overlay_render(liveOf(serial).get(), *v->graphics());
    }
    // What the plug-ins heard of the mouse and drawing since the last call.
    std::vector<std::string> mouseAndDrawing()
    {
        std::vector<std::string> lines;
        for (const std::string& line : takeJournal())
            if (line.find(" view ") == std::string::npos)
                lines.push_back(line);
        return lines;
    }
    int drawnLines(const char* serial)
    {
        const auto& calls = view->viewOf(serial)->driver->calls;
        return static_cast<int>(std::count_if(
            calls.begin(), calls.end(), [](const std::string& c) { return c.rfind("drawLine(", 0) == 0; }));
    }
};
