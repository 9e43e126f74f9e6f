#pragma once

#include <cstdint>

namespace app {

// The part of the sensor a camera delivers: its "OffsetX", "OffsetY", "Width"
// and "Height".
struct SensorRegion {
    int64_t offsetX = 0;
    int64_t offsetY = 0;
    int64_t width = 0;
    int64_t height = 0;

    bool operator==(const SensorRegion& other) const
    {
        return offsetX == other.offsetX && offsetY == other.offsetY && width == other.width &&
               height == other.height;
    }
    bool operator!=(const SensorRegion& other) const { return !(*this == other); }
};

} // namespace app
