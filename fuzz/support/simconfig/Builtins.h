#pragma once

// What the simulated camera library brings along before any configuration:
// its built-in interfaces, its camera templates and the pixel formats it
// knows by name, written out here so that a change in the library is caught
// rather than followed.

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace quorel::fuzz::simconfig {

// A dotted quad, each part one to three digits up to 255; none for any other text.
std::optional<uint32_t> ipv4(const std::string& text);
// The address as a dotted quad.
std::string quad(uint32_t address);

// An interface as a taken configuration leaves it.
struct InterfaceModel {
    std::string id;
    int tl = 0; // transport layer: 1 GigE Vision, 2 USB3 Vision, 0 any other
    std::string displayName, tlName, tlVersion = "1.0";
    int64_t mtu = 9000;
    std::vector<std::pair<uint32_t, uint32_t>> subnets; // address, mask
    std::vector<std::string> remove;                    // features its map leaves out
};

// The ids of the built-in interfaces, in the library's order.
const std::vector<std::string>& builtin_interface_ids();
// The built-in interface of that id, or none.
std::optional<InterfaceModel> builtin_interface(const std::string& id);

// A camera template.
struct Template {
    std::string id, serial, interface, model, userId;
    std::optional<std::string> ip, mask, gateway; // none: no address of its own
    std::vector<std::string> formats;             // the first is the default
    int64_t width = 0, height = 0, widthMin = 0, heightMin = 0, widthInc = 0, heightInc = 0;
    std::string uniqueName; // empty: model-serial
    bool analog = false;    // a video sensor keeps the size of its norm
};

// The templates, in the library's order (the built-in cameras are one of each).
const std::vector<Template>& templates();
// The template of that id, or null.
const Template* find_template(const std::string& id);

// Whether the library knows a pixel format of that name.
bool known_pixel_format(const std::string& name);

} // namespace quorel::fuzz::simconfig
