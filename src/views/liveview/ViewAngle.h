#pragma once

#include <cmath>

namespace app {

// A live view's rotation in whole degrees, 0 to 359 (the fraction is dropped;
// anything not finite is no rotation).
inline int whole_degrees(float angle)
{
    if (!std::isfinite(angle))
        return 0;
    const auto a = static_cast<long long>(std::trunc(std::fmod(angle, 360.0f)));
    return static_cast<int>(((a % 360) + 360) % 360);
}

// Whether the view shows the image turned by a quarter (90 or 270 degrees), so
// that its width and height change places on the screen.
inline bool quarter_turned(float angle)
{
    const int degrees = whole_degrees(angle);
    return degrees == 90 || degrees == 270;
}

} // namespace app
