#pragma once

// The simulated camera library's configuration (VSXSIM_CONFIG) read by its
// rules, written out here apart from the library: whether a text is taken,
// and the interfaces and cameras a taken one makes.

#include "Builtins.h"

#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

namespace quorel::fuzz::simconfig {

// The reader the configuration's checks name.
inline constexpr const char* kReader = "vsxsim_configure";

// The text of a key that the library takes as text (others keep the default).
std::optional<std::string> text_of(const nlohmann::json& object, const char* key);

// Whether the library must take the text, by its rules: a JSON object (read
// up to the first NUL, as a C text) whose "extends", when a text, is empty or
// "default", and whose "interfaces" and "cameras", when there, are arrays.
bool configuration_taken(const nlohmann::json& root);

// A camera as a taken configuration makes it.
struct Camera {
    std::string id, serial, model, interface, userId;
    std::string vendor = "SimCam", version = "1.0.0";
    std::string uniqueName; // empty: model-serial
    bool plugged = true;
    // The entries of its PixelFormat and the one selected at power-on; not
    // judged when the entry sets, removes or adds a feature of that name.
    std::vector<std::string> formats;
    std::string defaultFormat;
    bool formatsJudged = true;
    bool userIdJudged = true; // not when the entry writes DeviceUserID
    int64_t width = 1280, height = 960, widthMin = 16, heightMin = 8, widthInc = 8, heightInc = 8;
    bool analog = false;
    uint32_t ip = 0, mask = 0, gateway = 0;
    int addressRepresentation = 5;
    std::string pattern = "Off";
    bool frameIdStamp = true;
    int64_t rowPadding = 0;
    std::vector<std::string> remove;
    // The entry's "features", "remove" and "add" as text: a feature named
    // there may hold another value than the configuration's own field gives.
    std::string touched;
    std::string added;       // the entry's "add" as text
    nlohmann::json features; // the entry's "features" when an object
    nlohmann::json add;      // the entry's "add" when an array
    bool binningReducesMax = true, offsetLimitsSize = false;
    std::string driverStatus = "Reachable";

    bool judged(const char* feature) const { return touched.find(feature) == std::string::npos; }
};

// What a taken configuration lists: the cameras that are plugged and on an
// interface there, and every interface there.
struct Listing {
    std::vector<Camera> cameras;
    std::vector<InterfaceModel> interfaces;

    // The interface of that id; null when there is none.
    const InterfaceModel* interface(const std::string& id) const;
};

// The cameras and interfaces a taken configuration lists, worked out from its
// text by the library's rules (see ConfigModel.cpp).
Listing listed_cameras(const nlohmann::json& root);

// Whether a listed camera can be reached: on a GigE Vision interface
// (transport layer 1) when one of the interface's subnets holds its address
// (and it is not the interface's own address), on a USB3 Vision interface
// (transport layer 2) when its driver status is "Reachable", on any other
// always.
bool reachable(const Camera& camera, const Listing& listing);

} // namespace quorel::fuzz::simconfig
