#include "views/window/WindowPlacement.h"

#include <QGuiApplication>
#include <QScreen>
#include <algorithm>

namespace app::QtView {

namespace {

int64_t overlap(const QRect& a, const QRect& b)
{
    const QRect common = a.intersected(b);
    return common.isEmpty() ? 0 : int64_t{common.width()} * common.height();
}

} // namespace

QRect fit_window_rect(const QRect& wanted, const std::vector<QRect>& areas, size_t primary)
{
    if (areas.empty())
        return wanted;
    const QRect* area = &areas[std::min(primary, areas.size() - 1)];
    int64_t best = 0;
    for (const QRect& candidate : areas) {
        const int64_t shared = overlap(wanted, candidate);
        if (shared > best) {
            best = shared;
            area = &candidate;
        }
    }
    const int width = std::clamp(wanted.width(), 1, std::max(1, area->width()));
    const int height = std::clamp(wanted.height(), 1, std::max(1, area->height()));
    const int x = std::clamp(wanted.x(), area->left(), area->left() + area->width() - width);
    const int y = std::clamp(wanted.y(), area->top(), area->top() + area->height() - height);
    return {x, y, width, height};
}

QRect fit_window_rect_to_screens(const QRect& wanted)
{
    std::vector<QRect> areas;
    size_t primary = 0;
    const QScreen* primaryScreen = QGuiApplication::primaryScreen();
    for (const QScreen* screen : QGuiApplication::screens()) {
        if (screen == primaryScreen)
            primary = areas.size();
        areas.push_back(screen->availableGeometry());
    }
    return fit_window_rect(wanted, areas, primary);
}

} // namespace app::QtView
