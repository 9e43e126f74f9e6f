#pragma once

#include <QRect>
#include <vector>

namespace app::QtView {

// Where a window of the wanted rectangle goes on the screens, given their
// available areas (without panels and docks): on the screen it overlaps most
// (the primary one when it overlaps none, as when its screen is gone), shrunk
// to that area's size where it is larger, and moved just as far as it must to
// lie wholly inside. An empty list of areas leaves the rectangle as it is.
QRect fit_window_rect(const QRect& wanted, const std::vector<QRect>& areas, size_t primary);

// The same with the screens the application has now.
QRect fit_window_rect_to_screens(const QRect& wanted);

} // namespace app::QtView
