#pragma once

#include <QRect>
#include <vector>

namespace app::QtView {

// A screen's available area (without panels and docks) in the application's
// coordinates, and how many device pixels one of them takes.
struct ScreenArea {
    QRect area;
    double scale = 1.0;
};

// Where a window of the wanted rectangle goes on the screens: on the screen it
// overlaps most (the primary one when it overlaps none, as when its screen is
// gone), shrunk to that area's size where it is larger, and moved just as far
// as it must to lie wholly inside. The fit is made in device pixels, rounded
// down: at a scale such as 1.25 or 1.5 the rounded area and the window's own
// rounding would otherwise let it stick out by a pixel. An empty list of areas
// leaves the rectangle as it is.
QRect fit_window_rect(const QRect& wanted, const std::vector<ScreenArea>& areas, size_t primary);

// The same with the screens the application has now.
QRect fit_window_rect_to_screens(const QRect& wanted);

} // namespace app::QtView
