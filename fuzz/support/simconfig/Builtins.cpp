/*
 * Holds the fixed data the simulated library starts with: three built-in interfaces, five camera
 * templates and a list of known pixel format names, plus conversion between a 32-bit IPv4 value
 * and its dotted-quad text. The templates and the format names are built once, on first call, into
 * function-local statics, so the references from templates() and the pointers from find_template()
 * stay valid for the rest of the run. Interface models are built anew on each call and returned by
 * value; builtin_interface dereferences ipv4 on its literal addresses, so those literals must
 * parse.
 */
#include "Builtins.h"

#include <algorithm>
#include <sstream>
#include <utility>

namespace quorel::fuzz::simconfig {

std::optional<uint32_t> ipv4(const std::string& text)
{
    uint32_t address = 0;
    size_t at = 0;
    for (int part = 0; part < 4; ++part) {
        // Every part after the first must be preceded by a dot; running out of text here fails, as
        // in "1.2.3".
        if (part > 0 && (at >= text.size() || text[at++] != '.'))
            return std::nullopt;
        const size_t start = at;
        unsigned value = 0;
        // At most three digits are read, so the value cannot overflow before the 255 test; leading
        // zeros pass, and "010" reads as 10.
        while (at < text.size() && at - start < 3 && text[at] >= '0' && text[at] <= '9')
            value = value * 10 + static_cast<unsigned>(text[at++] - '0');
        // Rejects an empty part, a value over 255, or a fourth digit left after three ("1234"
        // fails rather than splitting).
        if (at == start || value > 255 || (at < text.size() && text[at] >= '0' && text[at] <= '9'))
            return std::nullopt;
        address = address << 8 | value;
    }
    // Text after the fourth part, such as a trailing dot in "1.2.3.4.", fails the whole address.
    if (at != text.size())
        return std::nullopt;
    return address;
}

std::string quad(uint32_t address)
{
    return std::to_string(address >> 24) + "." + std::to_string(address >> 16 & 255) + "." +
           std::to_string(address >> 8 & 255) + "." + std::to_string(address & 255);
}

const std::vector<std::string>& builtin_interface_ids()
{
    static const std::vector<std::string> ids = {"usb0", "gige0", "video0"};
    return ids;
}

// Each model is listed in the struct's field order: id, transport layer type, display name,
// transport layer name and version, MTU, subnets, removed features; the values given here replace
// the struct's defaults of version "1.0" and MTU 9000.
std::optional<InterfaceModel> builtin_interface(const std::string& id)
{
    if (id == "usb0")
        return InterfaceModel{id, 2, "USB3 Vision Host 0", "SimCam USB3 Vision Producer", "1.4.2", 0, {}, {}};
    if (id == "gige0")
        return InterfaceModel{
            id,
            1,
            "GigE Vision eth-sim0",
            "SimCam GigE Vision Producer",
            "2.1.0",
            9000,
            {{*ipv4("192.0.2.1"), *ipv4("255.255.255.0")}, {*ipv4("198.51.100.1"), *ipv4("255.255.0.255")}},
            {}};
    if (id == "video0")
        return InterfaceModel{id, 0, "Video Capture Interface", "", "", 0, {}, {}};
    return std::nullopt;
}

namespace {

// Sets only the identity and format fields; sensor() and network() fill the rest, and a template
// that never gets network() keeps ip, mask and gateway empty.
Template camera(std::string id, std::string serial, std::string interface, std::string model,
                std::vector<std::string> formats)
{
    Template t;
    t.id = std::move(id);
    t.serial = std::move(serial);
    t.interface = std::move(interface);
    t.model = std::move(model);
    t.formats = std::move(formats);
    return t;
}

void sensor(Template& t, int64_t width, int64_t height, int64_t widthMin, int64_t heightMin, int64_t widthInc,
            int64_t heightInc)
{
    t.width = width;
    t.height = height;
    t.widthMin = widthMin;
    t.heightMin = heightMin;
    t.widthInc = widthInc;
    t.heightInc = heightInc;
}

// The C strings are assigned into optionals, which is what gives the template an address of its
// own.
void network(Template& t, const char* ip, const char* mask, const char* gateway)
{
    t.ip = ip;
    t.mask = mask;
    t.gateway = gateway;
}

} // namespace

const std::vector<Template>& templates()
{
    // The lambda runs once on first call; the vector's order, which find_template searches in, is
    // the order of this list.
    static const std::vector<Template> all = [] {
        Template usbColor = camera("usb-color", "41000001", "usb0", "QU3-C13B",
                                   {"BayerRG8", "BayerRG12p", "BayerRG16", "BayerRG10p", "RGB8"});
        sensor(usbColor, 1280, 960, 16, 8, 8, 8);
        Template usbMono = camera("usb-mono16", "41000002", "usb0", "QU3-M50M",
                                  {"Mono8", "Mono12", "Mono12p", "Mono16", "Mono14"});
        usbMono.userId = "mono-left";
        sensor(usbMono, 2592, 1944, 16, 8, 16, 4);
        Template gigeColor = camera("gige-color", "52000003", "gige0", "QGE-C16X",
                                    {"BayerGR8", "BayerGR12", "YCbCr422_8", "BGR8", "BGRa8"});
        sensor(gigeColor, 1440, 1080, 16, 8, 8, 8);
        network(gigeColor, "192.0.2.50", "255.255.255.0", "192.0.2.1");
        Template gigeFar = camera("gige-unreachable", "52000004", "gige0", "QGE-M13", {"Mono8", "Mono10p"});
        sensor(gigeFar, 1280, 1024, 16, 8, 8, 8);
        network(gigeFar, "203.0.113.77", "255.255.255.0", "203.0.113.1");
        Template analog = camera("analog", "63000005", "video0", "QAN-V1", {"YUV422_8", "Mono8"});
        sensor(analog, 720, 480, 320, 240, 8, 2);
        // Only this template sets uniqueName; the others leave it empty and are expected to be
        // listed as model-serial.
        analog.uniqueName = "QAN-V1:63000005";
        analog.analog = true;
        return std::vector<Template>{usbColor, usbMono, gigeColor, gigeFar, analog};
    }();
    return all;
}

const Template* find_template(const std::string& id)
{
    // Linear search returning the first match, by pointer into the static vector.
    for (const Template& t : templates())
        if (t.id == id)
            return &t;
    return nullptr;
}

bool known_pixel_format(const std::string& name)
{
    // The names are split on whitespace once, so each is matched whole and case-sensitively; a
    // partial name such as "Mono" is not found.
    static const std::vector<std::string> names = [] {
        std::istringstream list(
            "Mono8 Mono10 Mono10Packed Mono12 Mono12Packed Mono16 Mono14 Mono10p Mono12p "
            "BayerGR8 BayerRG8 BayerGB8 BayerBG8 BayerGR10 BayerRG10 BayerGB10 BayerBG10 "
            "BayerGR12 BayerRG12 BayerGB12 BayerBG12 BayerGR10Packed BayerRG10Packed BayerGB10Packed "
            "BayerBG10Packed BayerGR12Packed BayerRG12Packed BayerGB12Packed BayerBG12Packed "
            "BayerGR16 BayerRG16 BayerGB16 BayerBG16 BayerBG10p BayerBG12p BayerGB10p BayerGB12p "
            "BayerGR10p BayerGR12p BayerRG10p BayerRG12p BayerGR10sp BayerRG10sp BayerGB10sp BayerBG10sp "
            "BayerGR12sp BayerRG12sp BayerGB12sp BayerBG12sp BayerGR10m BayerRG10m BayerGB10m BayerBG10m "
            "BayerGR12m BayerRG12m BayerGB12m BayerBG12m RGB8 BGR8 RGBa8 BGRa8 BGR10 BGR12 BGRa16 "
            "YUV422_8 YCbCr422_8 YUV422_8_UYVY");
        std::vector<std::string> all;
        for (std::string name; list >> name;)
            all.push_back(name);
        return all;
    }();
    return std::find(names.begin(), names.end(), name) != names.end();
}

} // namespace quorel::fuzz::simconfig
