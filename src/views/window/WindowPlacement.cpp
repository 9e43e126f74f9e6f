#include "views/window/WindowPlacement.h"

#include <QGuiApplication>
#include <QScreen>
#include <algorithm>
#include <cmath>

namespace app::QtView {

namespace {

int64_t overlap(const QRect& a, const QRect& b)
{
    const QRect common = a.intersected(b);
    return common.isEmpty() ? 0 : int64_t{common.width()} * common.height();
}

} // namespace

QRect fit_window_rect(const QRect& wanted, const std::vector<ScreenArea>& areas, size_t primary)
{
    if (areas.empty())
        return wanted;
    const ScreenArea* screen = &areas[std::min(primary, areas.size() - 1)];
    int64_t best = 0;
    for (const ScreenArea& candidate : areas) {
        const int64_t shared = overlap(wanted, candidate.area);
        if (shared > best) {
            best = shared;
            screen = &candidate;
        }
    }
    const QRect& area = screen->area;
    const double scale = std::isfinite(screen->scale) && screen->scale > 0 ? screen->scale : 1.0;
    // The window system rounds a window's position and size to device pixels
    // on their own (half away from zero), and the area it reports was rounded
    // from device pixels as well: the device pixels the area surely has are
    // those of half a pixel less.
    const auto device_span = [scale](int length) {
        return std::max(1, static_cast<int>(std::ceil((length - 0.5) * scale - 1e-9)));
    };
    const auto fit_span = [scale](int wanted, int deviceSpan, int start, int& at) {
        const int most = std::max(1, static_cast<int>(std::floor(deviceSpan / scale + 1e-9)));
        const int length = std::clamp(wanted, 1, most);
        const int deviceLength = static_cast<int>(std::lround(length * scale));
        const int last =
            start + std::max(0, static_cast<int>(std::floor((deviceSpan - deviceLength) / scale + 1e-9)));
        at = std::clamp(at, start, last);
        return length;
    };
    int x = wanted.x();
    int y = wanted.y();
    const int width = fit_span(wanted.width(), device_span(area.width()), area.left(), x);
    const int height = fit_span(wanted.height(), device_span(area.height()), area.top(), y);
    return {x, y, width, height};
}

QRect fit_window_rect_to_screens(const QRect& wanted)
{
    std::vector<ScreenArea> areas;
    size_t primary = 0;
    const QScreen* primaryScreen = QGuiApplication::primaryScreen();
    for (const QScreen* screen : QGuiApplication::screens()) {
        if (screen == primaryScreen)
            primary = areas.size();
        areas.push_back({screen->availableGeometry(), screen->devicePixelRatio()});
    }
    return fit_window_rect(wanted, areas, primary);
}

} // namespace app::QtView
