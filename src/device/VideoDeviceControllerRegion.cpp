#include "device/VideoDeviceController.h"

#include <spdlog/spdlog.h>
#include <stdexcept>
#include <string>

// The region of the sensor the camera delivers ("OffsetX", "OffsetY",
// "Width", "Height").

namespace app {

namespace {

struct Axis {
    const char* offset;
    const char* size;
};
constexpr Axis kAxes[] = {{"OffsetX", "Width"}, {"OffsetY", "Height"}};

vsx::PropInteger find_feature(const vsx::PropertyMap& map, const char* name)
{
    vsx::Error err(vsx::Error::Record);
    vsx::PropInteger feature = map.findInteger(name, err);
    if (!feature)
        throw std::runtime_error(std::string("the camera has no feature ") + name);
    return feature;
}

int64_t read_value(const vsx::PropInteger& feature, const char* name)
{
    vsx::Error err(vsx::Error::Record);
    const int64_t value = feature.value(err);
    if (err.code != vsx::Error::kNoError)
        throw std::runtime_error(std::string(name) + ": " + err.message());
    return value;
}

void write_value(const vsx::PropInteger& feature, const char* name, int64_t value)
{
    if (read_value(feature, name) == value)
        return;
    vsx::Error err(vsx::Error::Record);
    if (!feature.setValue(value, err))
        throw std::runtime_error(err.message().empty()
                                     ? std::string("the camera refused ") + name + " " + std::to_string(value)
                                     : err.message());
}

// One axis. An offset that moves back goes first, so that the size finds room
// beside it; otherwise the size goes first, so that the offset does. A
// negative size is the largest the camera offers once the offset is in place.
void write_axis(const vsx::PropertyMap& map, const Axis& axis, int64_t offset, int64_t size)
{
    const vsx::PropInteger offsetFeature = find_feature(map, axis.offset);
    const vsx::PropInteger sizeFeature = find_feature(map, axis.size);
    const auto writeSize = [&] {
        int64_t value = size;
        if (value < 0) {
            vsx::Error err(vsx::Error::Record);
            value = sizeFeature.maximum(err);
            if (err.code != vsx::Error::kNoError)
                throw std::runtime_error(std::string(axis.size) + ": " + err.message());
        }
        write_value(sizeFeature, axis.size, value);
    };
    if (size < 0 || offset < read_value(offsetFeature, axis.offset)) {
        write_value(offsetFeature, axis.offset, offset);
        writeSize();
    } else {
        writeSize();
        write_value(offsetFeature, axis.offset, offset);
    }
}

void write_region(const vsx::PropertyMap& map, const SensorRegion& region)
{
    write_axis(map, kAxes[0], region.offsetX, region.width);
    write_axis(map, kAxes[1], region.offsetY, region.height);
}

} // namespace

SensorRegion VideoDeviceController::region() const
{
    const vsx::PropertyMap map = propertyMapOrThrow();
    SensorRegion region;
    region.offsetX = read_value(find_feature(map, "OffsetX"), "OffsetX");
    region.offsetY = read_value(find_feature(map, "OffsetY"), "OffsetY");
    region.width = read_value(find_feature(map, "Width"), "Width");
    region.height = read_value(find_feature(map, "Height"), "Height");
    return region;
}

void VideoDeviceController::setRegion(const SensorRegion& region)
{
    if (region.width <= 0 || region.height <= 0)
        throw std::invalid_argument("setRegion: the region has no pixels");
    if (recorder_.isRecording()) {
        checkDevice();
        const SensorRegion current = this->region();
        if (region.width != current.width || region.height != current.height)
            throw RecordingBlocksChange("setRegion");
    }
    applyRegion(region);
}

void VideoDeviceController::resetRegion()
{
    checkDevice();
    const vsx::PropertyMap map = propertyMapOrThrow();
    SensorRegion whole;
    for (const auto& [feature, member] :
         {std::pair{"OffsetX", &whole.offsetX}, std::pair{"OffsetY", &whole.offsetY}}) {
        vsx::Error err(vsx::Error::Record);
        *member = find_feature(map, feature).minimum(err);
        if (err.code != vsx::Error::kNoError)
            throw std::runtime_error(std::string("resetRegion: ") + feature + ": " + err.message());
    }
    whole.width = -1;
    whole.height = -1;
    if (recorder_.isRecording()) {
        // Only a camera at its whole sensor already keeps its frame size.
        const SensorRegion current = region();
        vsx::Error err(vsx::Error::Record);
        const int64_t widest = find_feature(map, "Width").maximum(err);
        const int64_t tallest = find_feature(map, "Height").maximum(err);
        if (current.offsetX != whole.offsetX || current.offsetY != whole.offsetY || current.width != widest ||
            current.height != tallest)
            throw RecordingBlocksChange("resetRegion");
    }
    applyRegion(whole);
}

void VideoDeviceController::applyRegion(const SensorRegion& region)
{
    checkDevice();
    if (live_)
        throw std::runtime_error("setRegion: Option is not available in live mode");
    const vsx::PropertyMap map = propertyMapOrThrow();
    const SensorRegion before = this->region();
    const double previousRate = framerate();
    std::string refused;
    try {
        write_region(map, region);
    } catch (const std::exception& e) {
        refused = e.what();
        // Every value the camera took is one it streams with; the previous
        // region is still put back, so a refused section changes nothing.
        try {
            write_region(map, before);
        } catch (const std::exception& back) {
            spdlog::error("VideoDeviceController::setRegion: the previous region could not be put back: {}",
                          back.what());
        }
    }
    // The size decides the frame rates (a camera may have lowered its rate
    // for a size it had on the way), and on many cameras the offset decides
    // the sizes offered.
    readSizeBack(map);
    clearFormatCaches();
    try {
        setFramerate(nearest_framerate(framerates(), previousRate));
    } catch (const std::exception& e) {
        if (refused.empty())
            throw;
        spdlog::error("VideoDeviceController::setRegion: {}", e.what());
    }
    if (!refused.empty())
        throw std::runtime_error("setRegion: " + refused);
    if (isDeviceOpen() && onVideoformatChanged)
        onVideoformatChanged(this);
}

} // namespace app
