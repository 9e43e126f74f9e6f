#pragma once

// Compares what the library shows of a configured camera, through the
// program's own wrapper, with what the configuration's rules (ConfigModel,
// FeatureRules) make of its text. Each check ends the run, naming the camera
// and the field, at the first difference.

#include "ConfigModel.h"

namespace vsx {
class DeviceInfo;
class Grabber;
class PropertyMap;
} // namespace vsx

namespace quorel::fuzz::simconfig {

// The sensor scale the target gives the library (VSXSIM_SENSOR_SCALE).
inline constexpr double kSensorScale = 0.0625;

// What the camera's entry in the device list shows: its unique name and its
// interface (names, type, version, removed features, a GigE Vision
// interface's MTU and subnets, a USB3 Vision interface's reachable status of
// the camera).
void check_listing(const vsx::DeviceInfo& device, const Camera& camera, const Listing& listing);

// The open camera's features that the configuration's own fields give:
// vendor, version, user id, scaled sensor, test pattern, frame id stamp,
// removed features and a network camera's stored addresses.
void check_features(const vsx::Grabber& grabber, const vsx::PropertyMap& map, const Camera& camera,
                    const Listing& listing);

// The camera's pixel formats, and the one selected at power-on.
void check_formats(const vsx::PropertyMap& map, const Camera& camera);

// The widest image under binning and an offset, as "binningReducesMax" and
// "offsetLimitsSize" say. The camera is left as it was found.
void check_binning_and_offset(const vsx::PropertyMap& map, const Camera& camera);

// The features the entry adds, each with the kind, range, entries and
// power-on value its text gives (FeatureChecks.cpp).
void check_added(const vsx::PropertyMap& map, const Camera& camera);

// A built-in feature's power-on value that the entry's "features" sets alone
// (FeatureChecks.cpp).
void check_power_on(const vsx::PropertyMap& map, const Camera& camera);

} // namespace quorel::fuzz::simconfig
