/*
 * Builds the simulator's set of interfaces and cameras in one of three ways: from every built-in
 * template, from a comma-separated subset of template ids, or by parsing a JSON configuration. A
 * configuration may start from the built-in set with "extends": "default", then add or override
 * interfaces and cameras matched by id. A malformed entry is logged and skipped. Only a root that
 * is not an object, an unknown "extends", or a non-array list makes parse fail with kFileFormat.
 * After parsing, interfaces that cameras name are added and repeated serial numbers are dropped;
 * scale_sensors can shrink the sensors afterwards.
 */
#include "SimConfig.h"

#include "AddedFeatures.h"
#include "CameraTemplates.h"
#include "ConfigJson.h"
#include "JsonInput.h"
#include "Log.h"
#include "PixelFormat.h"
#include "TextUtil.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <nlohmann/json.hpp>
#include <optional>
#include <set>

namespace vsxsim {

using nlohmann::json;

namespace {

// Reads the value as text, so a missing or empty value leaves out untouched. Text that parse_ipv4
// refuses is logged and also leaves out untouched, so only a valid address replaces the default.
void ip_field(const json& j, const char* key, uint32_t& out, const std::string& where)
{
    std::string text;
    field(j, key, text, where);
    if (text.empty())
        return;
    if (auto v = text::parse_ipv4(text))
        out = static_cast<uint32_t>(*v);
    else
        Log::warn(where + ": '" + key + "' is not an IPv4 address; the default is kept");
}

} // namespace

SimConfig SimConfig::builtin()
{
    // Each template id gives one camera, in the order ids() returns them, attached to the template
    // interfaces.
    SimConfig c;
    c.interfaces = CameraTemplates::interfaces();
    for (const auto& id : CameraTemplates::ids())
        c.cameras.push_back(*CameraTemplates::camera(id));
    return c;
}

// Unknown ids are warned about and skipped. Repeated ids are not merged, so "A,A" yields two
// copies of A.
SimConfig SimConfig::builtin_subset(const std::string& ids)
{
    SimConfig c;
    c.interfaces = CameraTemplates::interfaces();
    size_t pos = 0;
    // Using <= lets the last piece after a trailing comma be visited. For "A,B": pos 0 gives "A",
    // then end is npos so it becomes 3 and the piece is "B", then pos 4 stops the loop. An empty
    // string yields one empty piece and stops.
    while (pos <= ids.size()) {
        size_t end = ids.find(',', pos);
        if (end == std::string::npos)
            end = ids.size();
        std::string id = ids.substr(pos, end - pos);
        // A piece that is only spaces or tabs is cleared here, because find_first_not_of returns
        // npos. The next line then erases from npos+1 = 0 and leaves it empty, so it is ignored.
        id.erase(0, id.find_first_not_of(" \t"));
        id.erase(id.find_last_not_of(" \t") + 1);
        if (!id.empty()) {
            if (auto cam = CameraTemplates::camera(id))
                c.cameras.push_back(*cam);
            else
                Log::warn("VSXSIM_CAMERAS: no built-in camera '" + id + "'");
        }
        pos = end + 1;
    }
    return c;
}

// out is assigned only at the end, so every early error return leaves the caller's config
// unchanged.
Status SimConfig::parse(const std::string& text, SimConfig& out)
{
    json root;
    if (Status parsed = json_input::parse(text, root); !parsed)
        return {kFileFormat, "The camera configuration is " + parsed.message};
    if (!root.is_object())
        return {kFileFormat, "The camera configuration must be a JSON object"};
    SimConfig c;
    std::string extends;
    field(root, "extends", extends, "configuration");
    // "default" is the only accepted value; any other non-empty value fails the whole parse.
    if (extends == "default")
        c = builtin();
    else if (!extends.empty())
        return {kFileFormat, "The configuration extends an unknown set '" + extends + "'"};

    if (auto it = root.find("interfaces"); it != root.end()) {
        if (!it->is_array())
            return {kFileFormat, "'interfaces' must be an array"};
        for (const auto& j : *it) {
            if (!j.is_object()) {
                Log::warn("configuration: an interface that is not an object is skipped");
                continue;
            }
            InterfaceSetup s;
            field(j, "id", s.id, "interface");
            if (s.id.empty()) {
                Log::warn("configuration: an interface without 'id' is skipped");
                continue;
            }
            std::string where = "interface " + s.id;
            auto existing = std::find_if(c.interfaces.begin(), c.interfaces.end(),
                                         [&](const InterfaceSetup& i) { return i.id == s.id; });
            if (existing != c.interfaces.end())
                s = *existing;
            field(j, "tlType", s.tl_type, where);
            // Any tlType outside 0..2 falls back to 0.
            if (s.tl_type < 0 || s.tl_type > 2)
                s.tl_type = 0;
            field(j, "displayName", s.display_name, where);
            field(j, "tlName", s.tl_name, where);
            field(j, "tlVersion", s.tl_version, where);
            field(j, "mtu", s.mtu, where);
            // A "subnets" array replaces the whole list instead of adding to it. A value that is
            // not an array is ignored without a warning. Each item must be a pair of address and
            // mask strings that both parse; otherwise only that item is skipped.
            if (auto sn = j.find("subnets"); sn != j.end() && sn->is_array()) {
                s.subnets.clear();
                for (const auto& pair : *sn) {
                    if (pair.is_array() && pair.size() == 2 && pair[0].is_string() && pair[1].is_string()) {
                        auto a = text::parse_ipv4(pair[0].get<std::string>());
                        auto m = text::parse_ipv4(pair[1].get<std::string>());
                        if (a && m) {
                            s.subnets.emplace_back(static_cast<uint32_t>(*a), static_cast<uint32_t>(*m));
                            continue;
                        }
                    }
                    Log::warn(where + ": a subnet is not [\"address\", \"mask\"] and is skipped");
                }
            }
            field(j, "remove", s.remove, where);
            // The display name defaults to the id when none is given or inherited.
            if (s.display_name.empty())
                s.display_name = s.id;
            if (existing != c.interfaces.end())
                *existing = s;
            else
                c.interfaces.push_back(s);
        }
    }

    if (auto it = root.find("cameras"); it != root.end()) {
        if (!it->is_array())
            return {kFileFormat, "'cameras' must be an array"};
        for (const auto& j : *it) {
            if (!j.is_object()) {
                Log::warn("configuration: a camera that is not an object is skipped");
                continue;
            }
            std::string id, templ, serial;
            field(j, "id", id, "camera");
            field(j, "template", templ, "camera " + id);
            field(j, "serial", serial, "camera " + id);
            CameraSetup s;
            std::string template_serial, template_unique;
            if (!templ.empty()) {
                auto t = CameraTemplates::camera(templ);
                if (!t) {
                    Log::warn("configuration: camera '" + id + "' names an unknown template '" + templ +
                              "'; skipped");
                    continue;
                }
                s = *t;
                template_serial = s.serial;
                template_unique = s.unique_name;
                s.unique_name.clear();
            }
            if (!serial.empty())
                s.serial = serial;
            // Without an id of its own a camera is known by its serial number, so
            // that two cameras of one template stay two; one that keeps its
            // template's serial number stands in for the template's camera.
            if (!id.empty())
                s.id = id;
            else if (!templ.empty() && s.serial == template_serial)
                s.id = templ;
            else
                s.id = "serial " + s.serial;
            std::string where = "camera " + s.id;
            field(j, "model", s.model, where);
            field(j, "vendor", s.vendor, where);
            field(j, "uniqueName", s.unique_name, where);
            // For example, with template serial "X" and no "uniqueName": an entry that gives
            // serial "Y" gets no unique name, while one that keeps "X" gets the template's unique
            // name back.
            if (s.unique_name.empty() && s.serial == template_serial)
                s.unique_name = template_unique;
            field(j, "userId", s.user_id, where);
            field(j, "version", s.version, where);
            field(j, "interface", s.interface_id, where);
            if (auto sensor = j.find("sensor"); sensor != j.end()) {
                // Taken as every integer field: a number past the 64-bit range
                // is refused, not wrapped into a small one.
                std::optional<int64_t> width, height;
                if (sensor->is_array() && sensor->size() == 2) {
                    constexpr int64_t lo = std::numeric_limits<int64_t>::min();
                    constexpr int64_t hi = std::numeric_limits<int64_t>::max();
                    width = json_input::whole_number((*sensor)[0], lo, hi);
                    height = json_input::whole_number((*sensor)[1], lo, hi);
                }
                if (width && height) {
                    // Each side is clamped to 32..16384, so [10, 20000] becomes 32 x 16384.
                    s.sensor_width = std::clamp<int64_t>(*width, 32, 16384);
                    s.sensor_height = std::clamp<int64_t>(*height, 32, 16384);
                } else {
                    Log::warn(where + ": 'sensor' must be [width, height] in whole numbers it can hold; the "
                                      "default is kept");
                }
            }
            if (auto pf = j.find("pixelFormats"); pf != j.end()) {
                if (pf->is_array()) {
                    std::vector<std::string> formats;
                    for (const auto& f : *pf) {
                        // A name is kept only when find_pixel_format knows it; the others are
                        // logged and dropped.
                        if (f.is_string() && find_pixel_format(f.get<std::string>()))
                            formats.push_back(f.get<std::string>());
                        else
                            Log::warn(
                                where + ": unknown pixel format " +
                                (f.is_string() ? "'" + f.get<std::string>() + "'" : std::string("entry")) +
                                " is skipped");
                    }
                    if (formats.empty() && !pf->empty()) {
                        Log::warn("configuration: camera '" + s.id + "' has no known pixel format; skipped");
                        continue;
                    }
                    s.pixel_formats = formats;
                    // The default format is kept if it is still listed; otherwise the first listed
                    // format becomes the default.
                    if (std::find(formats.begin(), formats.end(), s.default_format) == formats.end())
                        s.default_format = formats.empty() ? "" : formats.front();
                } else {
                    Log::warn(where + ": 'pixelFormats' must be an array of names");
                }
            }
            // Read after the list, so an explicit "defaultFormat" replaces the one chosen above.
            field(j, "defaultFormat", s.default_format, where);
            field(j, "rowPadding", s.row_padding, where);
            // Row padding is clamped to 0..4096 bytes, whether it came from the template or the
            // entry.
            s.row_padding = std::clamp<int64_t>(s.row_padding, 0, 4096);
            ip_field(j, "ip", s.ip, where);
            ip_field(j, "mask", s.mask, where);
            ip_field(j, "gateway", s.gateway, where);
            field(j, "addressRepresentation", s.address_representation, where);
            field(j, "driverStatus", s.driver_status, where);
            field(j, "plugged", s.plugged, where);
            field(j, "pattern", s.pattern, where);
            field(j, "frameIdStamp", s.frame_id_stamp, where);
            field(j, "binningReducesMax", s.binning_reduces_max, where);
            field(j, "offsetLimitsSize", s.offset_limits_size, where);
            if (auto fs = j.find("features"); fs != j.end()) {
                if (fs->is_object()) {
                    // Entries are appended after any the template gave, keeping the object's key
                    // order and turning each value into text with value_text.
                    for (auto f = fs->begin(); f != fs->end(); ++f)
                        s.features.emplace_back(f.key(), value_text(f.value()));
                } else {
                    Log::warn(where + ": 'features' must be an object");
                }
            }
            field(j, "remove", s.remove, where);
            parse_added_features(j, s, where);
            // A camera needs both a serial and a model. A template supplies both; without one, the
            // entry must give them itself.
            if (s.serial.empty() || s.model.empty()) {
                Log::warn("configuration: camera '" + s.id +
                          "' needs a template or a model and serial; skipped");
                continue;
            }
            if (s.pixel_formats.empty())
                s.pixel_formats = {"Mono8"};
            if (s.interface_id.empty())
                s.interface_id = c.interfaces.empty() ? "" : c.interfaces.front().id;
            // A match on serial or on id replaces that camera in place. Naming a built-in camera's
            // id therefore overrides it and keeps its position.
            auto same = std::find_if(c.cameras.begin(), c.cameras.end(), [&](const CameraSetup& o) {
                return o.serial == s.serial || o.id == s.id;
            });
            if (same != c.cameras.end())
                *same = s;
            else
                c.cameras.push_back(s);
        }
    }
    // Built-in interfaces that cameras name come along without being listed.
    for (const auto& builtin : CameraTemplates::interfaces()) {
        // A built-in interface is added only when some camera names it and no entry already lists
        // it.
        bool listed = std::any_of(c.interfaces.begin(), c.interfaces.end(),
                                  [&](const InterfaceSetup& i) { return i.id == builtin.id; });
        bool named = std::any_of(c.cameras.begin(), c.cameras.end(),
                                 [&](const CameraSetup& cam) { return cam.interface_id == builtin.id; });
        if (named && !listed)
            c.interfaces.push_back(builtin);
    }
    // Serial numbers must be unique: later duplicates are dropped.
    std::set<std::string> serials;
    std::vector<CameraSetup> unique;
    for (auto& cam : c.cameras) {
        if (!serials.insert(cam.serial).second) {
            Log::warn("configuration: serial " + cam.serial + " is used twice; the second camera is skipped");
            continue;
        }
        unique.push_back(cam);
    }
    c.cameras = unique;
    out = c;
    return {};
}

void SimConfig::scale_sensors(double scale)
{
    // Only a factor strictly between 0 and 1 acts; NaN also fails the scale > 0 test.
    if (!(scale > 0.0) || scale >= 1.0)
        return;
    for (auto& c : cameras) {
        // Analog cameras keep their sensor size.
        if (c.analog)
            continue;
        auto shrink = [scale](int64_t v, int64_t min, int64_t inc) {
            // For example, width 1000 at scale 0.3 with minimum 16 and increment 2: floor gives
            // 300, the floor of max(16, 64) leaves 300, and rounding down to a multiple of 8 gives
            // 296.
            auto s = static_cast<int64_t>(std::floor(static_cast<double>(v) * scale));
            s = std::max(s, std::max<int64_t>(min, 64));
            return s / inc * inc;
        };
        c.sensor_width = shrink(c.sensor_width, c.width_min, c.width_inc * 4);
        c.sensor_height = shrink(c.sensor_height, c.height_min, c.height_inc * 4);
    }
}

} // namespace vsxsim
