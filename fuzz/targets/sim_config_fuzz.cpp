// The simulated camera library's configuration (VSXSIM_CONFIG): the cameras
// and interfaces it simulates. The text is given to the library as the tests
// and the program's start give it. Whatever it holds: the library takes
// exactly the texts its rules (written out here) take, a refused text leaves
// the camera set as it was, a taken one lists exactly the cameras those rules
// make, and every camera listed can be opened (unless the configuration puts
// it out of reach, which the open reports as such, and no camera it puts in
// reach does), asked for its features, streamed and closed. Each stepped
// frame of a free-running stream reaches the sink whole, in the type the sink
// was connected with, or is counted as dropped.

#include "FuzzSupport.h"
#include "device/DeviceEnum.h"
#include "device/DeviceInterface.h"
#include "device/Grabber.h"
#include "device/ImageBuffer.h"
#include "device/PixelFormatTables.h"
#include "device/Property.h"
#include "device/PropertyMap.h"
#include "device/Sink.h"
#include "device/VsxError.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <exception>
#include <mutex>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <thread>
#include <vector>
#include <vsxcore.h>
#include <vsxsim.h>

namespace {

constexpr const char* kReader = "vsxsim_configure";
constexpr int kFrames = 3;
const char* const kDefault = R"({"extends": "default"})";
bool g_changed = true;

std::vector<std::string> camera_names()
{
    std::vector<std::string> names;
    vsx::Error err(vsx::Error::Record);
    for (const vsx::DeviceInfo& device : vsx::DeviceEnum::enumDevices(err))
        names.push_back(device.uniqueName(err));
    return names;
}

// The library's frame counters of one camera.
struct Counts {
    uint64_t delivered = 0, dropped = 0;
};

Counts counts(const std::string& serial)
{
    std::string text(size_t{1} << 16, '\0');
    size_t size = text.size();
    if (!vsxsim_stats(serial.c_str(), text.data(), &size))
        quorel::fuzz::fail(kReader, "no statistics of camera " + serial);
    text.resize(size > 0 && text[size - 1] == '\0' ? size - 1 : size);
    const nlohmann::json stats = nlohmann::json::parse(text, nullptr, false);
    const nlohmann::json& camera = stats.is_array() && !stats.empty() ? stats.front() : stats;
    if (!camera.is_object() || !camera.contains("framesDelivered") || !camera.contains("framesDropped"))
        quorel::fuzz::fail(kReader, "statistics without frame counts: " + text);
    return {camera["framesDelivered"].get<uint64_t>(), camera["framesDropped"].get<uint64_t>()};
}

// Takes every queued frame off at once and reads all of its bytes.
class FrameCheck : public vsx::QueueSinkListener {
public:
    // padding: the bytes the configuration adds to each row.
    explicit FrameCheck(int64_t padding) : padding_(padding) {}
    bool sinkConnected(vsx::QueueSink& sink, const vsx::ImageType& type, size_t minBuffers) override
    {
        std::lock_guard lock(mutex_);
        type_ = type;
        return sink.allocAndQueueBuffers(std::max<size_t>(4, minBuffers));
    }
    void sinkDisconnected(vsx::QueueSink&) override {}
    // One frame a call, as the program's sink takes them.
    void framesQueued(vsx::QueueSink& sink) override
    {
        vsx::Error err(vsx::Error::Record);
        const auto buffer = sink.popOutputBuffer(err);
        ++frames_;
        std::lock_guard lock(mutex_);
        if (!buffer) {
            problem_ = "frames queued without a frame: " + err.message();
            return;
        }
        const vsx::ImageType& type = buffer->imageType();
        if (!buffer->readImageType(err))
            problem_ = "a frame without its type: " + err.message();
        else if (type.pixelFormat != type_.pixelFormat || type.width != type_.width ||
                 type.height != type_.height)
            problem_ = "a frame of another type than the sink was connected with";
        else if (type.width == 0 || type.height == 0 || !buffer->ptr() || buffer->pitch() < type.width)
            problem_ = "an empty frame or one without memory";
        else if (const int32_t pixel =
                     bytes_per_pixel(display_format_of_sink_format(static_cast<int32_t>(type.pixelFormat)));
                 pixel > 0 && buffer->pitch() != static_cast<size_t>(type.width) * pixel + padding_)
            problem_ = "rows of " + std::to_string(buffer->pitch()) + " bytes, " +
                       std::to_string(type.width) + " pixels of " + std::to_string(pixel) +
                       " bytes and the configuration's padding of " + std::to_string(padding_);
        else {
            // Every byte is read: a buffer shorter than its type says is a finding.
            const auto* bytes = static_cast<const volatile uint8_t*>(buffer->ptr());
            const size_t size = buffer->pitch() * type.height;
            uint8_t sum = 0;
            for (size_t i = 0; i < size; ++i)
                sum = static_cast<uint8_t>(sum + bytes[i]);
            checksum_ += sum;
        }
    }
    int frames() const { return frames_.load(); }
    std::string problem() const
    {
        std::lock_guard lock(mutex_);
        return problem_;
    }

private:
    mutable std::mutex mutex_;
    vsx::ImageType type_;
    std::string problem_;
    std::atomic<int> frames_{0};
    unsigned checksum_ = 0;
    const size_t padding_;
};

// Streams the open camera for a few frames of the manual clock.
void stream(vsx::Grabber& grabber, const vsx::PropertyMap& map, const std::string& serial, int64_t padding)
{
    // Free running, so that every stepped frame is made; a configuration may
    // have removed the feature or given it no "Off". A lens in focus spares
    // the scene its blur, much of what a frame costs.
    vsxsim_camera_write(serial.c_str(), "TriggerMode", "Off");
    vsxsim_camera_write(serial.c_str(), "Focus", "612");
    vsx::Error err(vsx::Error::Record);
    bool freeRunning = true;
    if (const vsx::PropEnumeration trigger = map.findEnumeration("TriggerMode", err))
        freeRunning = trigger.selectedEntryName(err) == "Off";

    auto listener = std::make_shared<FrameCheck>(padding);
    const auto sink = vsx::QueueSink::create(listener, listener.get(), {}, err);
    FUZZ_CHECK(kReader, sink != nullptr, "no sink: " + err.message());
    const Counts before = counts(serial);
    if (!grabber.streamSetup(sink, nullptr, 0, err))
        quorel::fuzz::fail(kReader, "the stream of camera " + serial + " does not start: " + err.message());
    vsxsim_step(serial.c_str(), kFrames);
    // The camera makes the stepped frames on its own thread; a busy machine
    // may take its time, a stream that makes none never ends the wait. The
    // counts are asked for once a millisecond: each question builds the
    // statistics of every camera, which the frames' thread would wait for.
    Counts after = counts(serial);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (freeRunning && after.delivered + after.dropped - before.delivered - before.dropped < kFrames &&
           std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
        after = counts(serial);
    }
    // Stopped, the stream has made its last call and counted it.
    FUZZ_CHECK(kReader, grabber.streamStop(err), "the stream does not stop: " + err.message());
    after = counts(serial);
    FUZZ_CHECK(kReader, listener->problem().empty(), listener->problem());
    const uint64_t delivered = after.delivered - before.delivered;
    const uint64_t dropped = after.dropped - before.dropped;
    FUZZ_CHECK(kReader, delivered == static_cast<uint64_t>(listener->frames()),
               "the sink saw " + std::to_string(listener->frames()) + " frames of " +
                   std::to_string(delivered) + " delivered");
    if (freeRunning)
        FUZZ_CHECK(kReader, delivered + dropped == kFrames,
                   "of " + std::to_string(kFrames) + " stepped frames " + std::to_string(delivered) +
                       " were delivered and " + std::to_string(dropped) + " dropped");
}

// Whether a configuration puts a camera out of reach, read from its text on
// our own, with the library's built-in interfaces and camera templates
// written out here. A camera is out of reach on a GigE Vision interface
// (transport layer 1) whose subnets do not hold its address (an address in a
// subnet other than the interface's own), and on a USB3 Vision interface
// (transport layer 2) when its driver status is not "Reachable".
enum class Reach { Reachable, OutOfReach, Unknown };

struct Interface {
    int tl = 0;
    std::vector<std::pair<uint32_t, uint32_t>> subnets; // address, mask
};

struct Template {
    const char* id;
    const char* serial;
    const char* interface;
    const char* ip;
    const char* model;
    const char* userId;
    std::vector<std::string> formats; // the first is the default
    int64_t width, height, widthMin, heightMin, widthInc, heightInc;
    const char* uniqueName; // empty: model-serial
    const char* mask;
    const char* gateway;
    bool analog; // a video sensor keeps its size whatever the scale
};

const Template kTemplates[] = {{"usb-color",
                                "41000001",
                                "usb0",
                                nullptr,
                                "QU3-C13B",
                                "",
                                {"BayerRG8", "BayerRG12p", "BayerRG16", "BayerRG10p", "RGB8"},
                                1280,
                                960,
                                16,
                                8,
                                8,
                                8,
                                "",
                                nullptr,
                                nullptr,
                                false},
                               {"usb-mono16",
                                "41000002",
                                "usb0",
                                nullptr,
                                "QU3-M50M",
                                "mono-left",
                                {"Mono8", "Mono12", "Mono12p", "Mono16", "Mono14"},
                                2592,
                                1944,
                                16,
                                8,
                                16,
                                4,
                                "",
                                nullptr,
                                nullptr,
                                false},
                               {"gige-color",
                                "52000003",
                                "gige0",
                                "192.0.2.50",
                                "QGE-C16X",
                                "",
                                {"BayerGR8", "BayerGR12", "YCbCr422_8", "BGR8", "BGRa8"},
                                1440,
                                1080,
                                16,
                                8,
                                8,
                                8,
                                "",
                                "255.255.255.0",
                                "192.0.2.1",
                                false},
                               {"gige-unreachable",
                                "52000004",
                                "gige0",
                                "203.0.113.77",
                                "QGE-M13",
                                "",
                                {"Mono8", "Mono10p"},
                                1280,
                                1024,
                                16,
                                8,
                                8,
                                8,
                                "",
                                "255.255.255.0",
                                "203.0.113.1",
                                false},
                               {"analog",
                                "63000005",
                                "video0",
                                nullptr,
                                "QAN-V1",
                                "",
                                {"YUV422_8", "Mono8"},
                                720,
                                480,
                                320,
                                240,
                                8,
                                2,
                                "QAN-V1:63000005",
                                nullptr,
                                nullptr,
                                true}};

const char* const kBuiltinInterfaces[] = {"usb0", "gige0", "video0"};

// The pixel formats the library knows by name.
const char* const kPixelFormats[] = {"Mono8",
                                     "Mono10",
                                     "Mono10Packed",
                                     "Mono12",
                                     "Mono12Packed",
                                     "Mono16",
                                     "Mono14",
                                     "Mono10p",
                                     "Mono12p",
                                     "BayerGR8",
                                     "BayerRG8",
                                     "BayerGB8",
                                     "BayerBG8",
                                     "BayerGR10",
                                     "BayerRG10",
                                     "BayerGB10",
                                     "BayerBG10",
                                     "BayerGR12",
                                     "BayerRG12",
                                     "BayerGB12",
                                     "BayerBG12",
                                     "BayerGR10Packed",
                                     "BayerRG10Packed",
                                     "BayerGB10Packed",
                                     "BayerBG10Packed",
                                     "BayerGR12Packed",
                                     "BayerRG12Packed",
                                     "BayerGB12Packed",
                                     "BayerBG12Packed",
                                     "BayerGR16",
                                     "BayerRG16",
                                     "BayerGB16",
                                     "BayerBG16",
                                     "BayerBG10p",
                                     "BayerBG12p",
                                     "BayerGB10p",
                                     "BayerGB12p",
                                     "BayerGR10p",
                                     "BayerGR12p",
                                     "BayerRG10p",
                                     "BayerRG12p",
                                     "BayerGR10sp",
                                     "BayerRG10sp",
                                     "BayerGB10sp",
                                     "BayerBG10sp",
                                     "BayerGR12sp",
                                     "BayerRG12sp",
                                     "BayerGB12sp",
                                     "BayerBG12sp",
                                     "BayerGR10m",
                                     "BayerRG10m",
                                     "BayerGB10m",
                                     "BayerBG10m",
                                     "BayerGR12m",
                                     "BayerRG12m",
                                     "BayerGB12m",
                                     "BayerBG12m",
                                     "RGB8",
                                     "BGR8",
                                     "RGBa8",
                                     "BGRa8",
                                     "BGR10",
                                     "BGR12",
                                     "BGRa16",
                                     "YUV422_8",
                                     "YCbCr422_8",
                                     "YUV422_8_UYVY"};

// A dotted quad, each part one to three digits up to 255.
std::optional<uint32_t> ipv4(const std::string& text)
{
    uint32_t address = 0;
    size_t at = 0;
    for (int part = 0; part < 4; ++part) {
        if (part > 0 && (at >= text.size() || text[at++] != '.'))
            return std::nullopt;
        const size_t start = at;
        unsigned value = 0;
        while (at < text.size() && at - start < 3 && text[at] >= '0' && text[at] <= '9')
            value = value * 10 + static_cast<unsigned>(text[at++] - '0');
        if (at == start || value > 255 || (at < text.size() && text[at] >= '0' && text[at] <= '9'))
            return std::nullopt;
        address = address << 8 | value;
    }
    if (at != text.size())
        return std::nullopt;
    return address;
}

std::optional<Interface> builtin_interface(const std::string& id)
{
    if (id == "usb0")
        return Interface{2, {}};
    if (id == "gige0")
        return Interface{
            1,
            {{*ipv4("192.0.2.1"), *ipv4("255.255.255.0")}, {*ipv4("198.51.100.1"), *ipv4("255.255.0.255")}}};
    if (id == "video0")
        return Interface{0, {}};
    return std::nullopt;
}

const Template* find_template(const std::string& id)
{
    for (const Template& t : kTemplates)
        if (id == t.id)
            return &t;
    return nullptr;
}

// The text of a key that the library takes as text (others keep the default).
std::optional<std::string> text_of(const nlohmann::json& object, const char* key)
{
    const auto it = object.find(key);
    if (it == object.end() || !it->is_string())
        return std::nullopt;
    return it->get<std::string>();
}

// Whether the library must take the text, by its rules: a JSON object (read
// up to the first NUL, as a C text) whose "extends", when a text, is empty or
// "default", and whose "interfaces" and "cameras", when there, are arrays.
bool configuration_taken(const nlohmann::json& root)
{
    if (!root.is_object())
        return false;
    if (const auto extends = text_of(root, "extends"); extends && !extends->empty() && *extends != "default")
        return false;
    for (const char* key : {"interfaces", "cameras"})
        if (const auto list = root.find(key); list != root.end() && !list->is_array())
            return false;
    return true;
}

// A whole number of [lo, hi], as the library takes an integer field: an
// integral JSON number in range, or a floating one without fraction below
// 2^63 that lands in range.
std::optional<int64_t> whole(const nlohmann::json& v, int64_t lo, int64_t hi)
{
    if (v.is_number_unsigned()) {
        const uint64_t n = v.get<uint64_t>();
        return hi >= 0 && n <= static_cast<uint64_t>(hi) ? std::optional<int64_t>(static_cast<int64_t>(n))
                                                         : std::nullopt;
    }
    if (v.is_number_integer()) {
        const int64_t n = v.get<int64_t>();
        return n >= lo && n <= hi ? std::optional<int64_t>(n) : std::nullopt;
    }
    if (v.is_number_float()) {
        const double d = v.get<double>();
        if (!(d >= static_cast<double>(lo)) || std::trunc(d) != d || d >= 9223372036854775808.0)
            return std::nullopt;
        const auto n = static_cast<int64_t>(d);
        return n <= hi ? std::optional<int64_t>(n) : std::nullopt;
    }
    return std::nullopt;
}

// A list of texts, all of them, as a list field takes it.
std::optional<std::vector<std::string>> text_list(const nlohmann::json& v)
{
    if (!v.is_array())
        return std::nullopt;
    std::vector<std::string> names;
    for (const nlohmann::json& name : v) {
        if (!name.is_string())
            return std::nullopt;
        names.push_back(name.get<std::string>());
    }
    return names;
}

// An interface as a taken configuration leaves it.
struct InterfaceModel {
    std::string id;
    int tl = 0;
    std::string displayName, tlName, tlVersion = "1.0";
    int64_t mtu = 9000;
    std::vector<std::pair<uint32_t, uint32_t>> subnets; // address, mask
    std::vector<std::string> remove;
};

InterfaceModel builtin_interface_model(const std::string& id)
{
    if (id == "usb0")
        return {id, 2, "USB3 Vision Host 0", "SimCam USB3 Vision Producer", "1.4.2", 0, {}, {}};
    if (id == "gige0")
        return {id,      1,    "GigE Vision eth-sim0",         "SimCam GigE Vision Producer",
                "2.1.0", 9000, builtin_interface(id)->subnets, {}};
    return {id, 0, "Video Capture Interface", "", "", 0, {}, {}};
}

// The sensor as VSXSIM_SENSOR_SCALE (1/16 here) leaves it: each side a
// sixteenth, at least the larger of its minimum and 64, then down to a
// multiple of four increments. A video sensor keeps its size.
constexpr double kSensorScale = 0.0625;
int64_t scaled(int64_t side, int64_t min, int64_t inc)
{
    const int64_t step = inc * 4;
    const auto s = std::max(static_cast<int64_t>(std::floor(static_cast<double>(side) * kSensorScale)),
                            std::max<int64_t>(min, 64));
    return s / step * step;
}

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

// What a taken configuration lists.
struct Listing {
    std::vector<Camera> cameras;
    std::vector<InterfaceModel> interfaces;
};

// The cameras a taken configuration lists (each plugged and on an interface
// there), worked out from its text by the library's rules.
// "extends": "default" starts from the built-in interfaces and cameras. Each
// interface entry with a text "id" starts from the interface of that id there
// (else type 0, version "1.0", no names); a whole "tlType" replaces its type,
// which outside 0..2 becomes 0; a text "displayName", "tlName" and
// "tlVersion" replace its own; an empty display name becomes the id. A whole
// "mtu" replaces 9000; a "subnets" array gives the [address, mask] pairs of
// dotted quads in it; a "remove" list of texts leaves features out.
// Each camera entry that is an object starts from its template (none when it
// names none; an unknown template skips the entry), takes a non-empty text
// "serial", and is known by its "id", else by its template's name while it
// keeps the template's serial number, else by its serial number; a text
// "model", "vendor", "version", "interface", "userId", "pattern" and a truth
// value "plugged" and "frameIdStamp" replace the template's. A text
// "uniqueName" names it; without one it keeps its template's unique name
// while it keeps the template's serial number, else it is known as
// model-serial. A whole "rowPadding" pads each row of a frame, held to
// 0..4096. A "sensor" of two whole numbers gives its size, each side
// held to 32..16384; anything else keeps the template's. A non-empty text
// "ip", "mask" and "gateway" that is a dotted quad replaces the template's
// address; a whole "addressRepresentation" the int range holds replaces 5.
// A "remove" list of texts (all of them) leaves those features out.
// A "pixelFormats" array gives the formats it names that the library knows
// (an entry is skipped when it names some but none known; an empty one gives
// Mono8 alone), keeping the template's default when listed, else the first; a
// text "defaultFormat" then names the default, which selects the last entry
// of that name, else the first entry. An entry is skipped when it ends with no
// serial number or no model. Without an interface it takes the first
// interface there is. It replaces the first camera of its serial number or
// its name, else it is added. A built-in interface that a camera names comes
// along; of cameras sharing a serial number only the first stays.
Listing listed_cameras(const nlohmann::json& root)
{
    std::vector<InterfaceModel> interfaces;
    std::vector<Camera> cameras;
    const auto from = [](const Template& t) {
        Camera c;
        c.id = t.id;
        c.serial = t.serial;
        c.model = t.model;
        c.interface = t.interface;
        c.userId = t.userId;
        c.formats = t.formats;
        c.defaultFormat = t.formats.front();
        c.width = t.width;
        c.height = t.height;
        c.widthMin = t.widthMin;
        c.heightMin = t.heightMin;
        c.widthInc = t.widthInc;
        c.heightInc = t.heightInc;
        c.analog = t.analog;
        c.uniqueName = t.uniqueName;
        c.ip = t.ip ? *ipv4(t.ip) : 0u;
        c.mask = t.mask ? *ipv4(t.mask) : 0u;
        c.gateway = t.gateway ? *ipv4(t.gateway) : 0u;
        return c;
    };
    const auto find_interface = [&](const std::string& id) {
        return std::find_if(interfaces.begin(), interfaces.end(),
                            [&](const InterfaceModel& i) { return i.id == id; });
    };
    if (text_of(root, "extends") == std::optional<std::string>("default")) {
        for (const char* id : kBuiltinInterfaces)
            interfaces.push_back(builtin_interface_model(id));
        for (const Template& t : kTemplates)
            cameras.push_back(from(t));
    }
    const auto has = [](const std::vector<std::string>& list, const std::string& id) {
        return std::find(list.begin(), list.end(), id) != list.end();
    };
    if (const auto list = root.find("interfaces"); list != root.end())
        for (const nlohmann::json& entry : *list) {
            if (!entry.is_object())
                continue;
            const auto id = text_of(entry, "id");
            if (!id || id->empty())
                continue;
            auto there = find_interface(*id);
            InterfaceModel i = there != interfaces.end() ? *there : InterfaceModel{*id};
            if (const auto tl = entry.find("tlType"); tl != entry.end())
                if (const auto n = whole(*tl, INT32_MIN, INT32_MAX))
                    i.tl = static_cast<int>(*n);
            if (i.tl < 0 || i.tl > 2)
                i.tl = 0;
            i.displayName = text_of(entry, "displayName").value_or(i.displayName);
            i.tlName = text_of(entry, "tlName").value_or(i.tlName);
            i.tlVersion = text_of(entry, "tlVersion").value_or(i.tlVersion);
            if (const auto mtu = entry.find("mtu"); mtu != entry.end())
                if (const auto n = whole(*mtu, INT64_MIN, INT64_MAX))
                    i.mtu = *n;
            if (const auto subnets = entry.find("subnets"); subnets != entry.end() && subnets->is_array()) {
                i.subnets.clear();
                for (const nlohmann::json& pair : *subnets)
                    if (pair.is_array() && pair.size() == 2 && pair[0].is_string() && pair[1].is_string()) {
                        const auto address = ipv4(pair[0].get<std::string>());
                        const auto mask = ipv4(pair[1].get<std::string>());
                        if (address && mask)
                            i.subnets.emplace_back(*address, *mask);
                    }
            }
            if (const auto remove = entry.find("remove"); remove != entry.end())
                if (const auto names = text_list(*remove))
                    i.remove = *names;
            if (i.displayName.empty())
                i.displayName = i.id;
            if (there != interfaces.end())
                *there = i;
            else
                interfaces.push_back(i);
        }
    if (const auto list = root.find("cameras"); list != root.end())
        for (const nlohmann::json& entry : *list) {
            if (!entry.is_object())
                continue;
            const std::string id = text_of(entry, "id").value_or("");
            const std::string templ = text_of(entry, "template").value_or("");
            Camera c;
            std::string templateSerial, templateUnique;
            if (!templ.empty()) {
                const Template* t = find_template(templ);
                if (!t)
                    continue;
                c = from(*t);
                templateSerial = t->serial;
                templateUnique = t->uniqueName;
            }
            if (const std::string serial = text_of(entry, "serial").value_or(""); !serial.empty())
                c.serial = serial;
            c.id = !id.empty()                                    ? id
                   : !templ.empty() && c.serial == templateSerial ? templ
                                                                  : "serial " + c.serial;
            c.model = text_of(entry, "model").value_or(c.model);
            c.vendor = text_of(entry, "vendor").value_or(c.vendor);
            c.uniqueName = text_of(entry, "uniqueName").value_or("");
            if (c.uniqueName.empty() && c.serial == templateSerial)
                c.uniqueName = templateUnique;
            c.userId = text_of(entry, "userId").value_or(c.userId);
            c.version = text_of(entry, "version").value_or(c.version);
            c.interface = text_of(entry, "interface").value_or(c.interface);
            if (const auto sensor = entry.find("sensor");
                sensor != entry.end() && !sensor->is_null() && sensor->is_array() && sensor->size() == 2) {
                const auto w = whole((*sensor)[0], INT64_MIN, INT64_MAX);
                const auto h = whole((*sensor)[1], INT64_MIN, INT64_MAX);
                if (w && h) {
                    c.width = std::clamp<int64_t>(*w, 32, 16384);
                    c.height = std::clamp<int64_t>(*h, 32, 16384);
                }
            }
            if (const auto formats = entry.find("pixelFormats");
                formats != entry.end() && formats->is_array()) {
                std::vector<std::string> known;
                for (const nlohmann::json& f : *formats)
                    if (f.is_string() && std::find(std::begin(kPixelFormats), std::end(kPixelFormats),
                                                   f.get<std::string>()) != std::end(kPixelFormats))
                        known.push_back(f.get<std::string>());
                if (known.empty() && !formats->empty())
                    continue;
                c.formats = known;
                if (!has(known, c.defaultFormat))
                    c.defaultFormat = known.empty() ? "" : known.front();
            }
            c.defaultFormat = text_of(entry, "defaultFormat").value_or(c.defaultFormat);
            for (auto [key, address] :
                 {std::pair<const char*, uint32_t*>{"ip", &c.ip}, {"mask", &c.mask}, {"gateway", &c.gateway}})
                if (const auto text = text_of(entry, key); text && !text->empty())
                    if (const auto value = ipv4(*text))
                        *address = *value;
            if (const auto padding = entry.find("rowPadding"); padding != entry.end())
                if (const auto n = whole(*padding, INT64_MIN, INT64_MAX))
                    c.rowPadding = *n;
            c.rowPadding = std::clamp<int64_t>(c.rowPadding, 0, 4096);
            if (const auto r = entry.find("addressRepresentation"); r != entry.end())
                if (const auto n = whole(*r, INT32_MIN, INT32_MAX))
                    c.addressRepresentation = static_cast<int>(*n);
            if (const auto plugged = entry.find("plugged"); plugged != entry.end() && plugged->is_boolean())
                c.plugged = plugged->get<bool>();
            c.pattern = text_of(entry, "pattern").value_or(c.pattern);
            if (const auto stamp = entry.find("frameIdStamp"); stamp != entry.end() && stamp->is_boolean())
                c.frameIdStamp = stamp->get<bool>();
            if (const auto remove = entry.find("remove"); remove != entry.end())
                if (const auto names = text_list(*remove))
                    c.remove = *names;
            for (const char* key : {"features", "remove", "add"})
                if (const auto it = entry.find(key); it != entry.end())
                    c.touched += it->dump();
            if (const auto it = entry.find("add"); it != entry.end()) {
                c.added = it->dump();
                c.add = it->is_array() ? *it : nlohmann::json();
            }
            if (const auto it = entry.find("features"); it != entry.end())
                c.features = it->is_object() ? *it : nlohmann::json();
            for (auto [key, flag] : {std::pair<const char*, bool*>{"binningReducesMax", &c.binningReducesMax},
                                     {"offsetLimitsSize", &c.offsetLimitsSize}})
                if (const auto it = entry.find(key); it != entry.end() && it->is_boolean())
                    *flag = it->get<bool>();
            c.driverStatus = text_of(entry, "driverStatus").value_or(c.driverStatus);
            c.formatsJudged = c.judged("PixelFormat");
            c.userIdJudged = c.judged("DeviceUserID");
            if (c.serial.empty() || c.model.empty())
                continue;
            if (c.formats.empty())
                c.formats = {"Mono8"};
            if (c.interface.empty() && !interfaces.empty())
                c.interface = interfaces.front().id;
            const auto same = std::find_if(cameras.begin(), cameras.end(), [&](const Camera& o) {
                return o.serial == c.serial || o.id == c.id;
            });
            if (same != cameras.end())
                *same = c;
            else
                cameras.push_back(c);
        }
    for (const char* builtin : kBuiltinInterfaces)
        if (find_interface(builtin) == interfaces.end() &&
            std::any_of(cameras.begin(), cameras.end(),
                        [&](const Camera& c) { return c.interface == builtin; }))
            interfaces.push_back(builtin_interface_model(builtin));
    std::vector<std::string> serials;
    Listing listing;
    for (const Camera& c : cameras) {
        if (has(serials, c.serial))
            continue;
        serials.push_back(c.serial);
        if (c.plugged && find_interface(c.interface) != interfaces.end())
            listing.cameras.push_back(c);
    }
    listing.interfaces = interfaces;
    return listing;
}

std::string quad(uint32_t a)
{
    return std::to_string(a >> 24) + "." + std::to_string(a >> 16 & 255) + "." +
           std::to_string(a >> 8 & 255) + "." + std::to_string(a & 255);
}

// What the camera's entry in the device list shows: its unique name and its
// interface, as the configuration gives them.
void check_listing(const vsx::DeviceInfo& device, const Camera& camera,
                   const std::vector<InterfaceModel>& interfaces)
{
    vsx::Error err(vsx::Error::Record);
    const std::string who = "camera " + camera.serial;
    const std::string unique =
        camera.uniqueName.empty() ? camera.model + "-" + camera.serial : camera.uniqueName;
    FUZZ_CHECK(kReader, device.uniqueName(err) == unique,
               who + " is known as '" + device.uniqueName(err) + "', the configuration gives '" + unique +
                   "'");
    const auto i = std::find_if(interfaces.begin(), interfaces.end(),
                                [&](const InterfaceModel& m) { return m.id == camera.interface; });
    const vsx::DeviceInterface itf = device.deviceInterface(err);
    FUZZ_CHECK(kReader, !itf.empty(), who + " has no interface");
    const auto same = [](const std::string& shown, const std::string& given, const std::string& what) {
        FUZZ_CHECK(kReader, shown == given,
                   what + " is '" + shown + "', the configuration gives '" + given + "'");
    };
    const std::string on = who + "'s interface " + i->id;
    same(itf.displayName(err), i->displayName, on + ": the display name");
    same(itf.tlName(err), i->tlName, on + ": the transport layer's name");
    same(itf.tlVersion(err), i->tlVersion, on + ": the transport layer's version");
    same(std::to_string(itf.tlType(err)), std::to_string(i->tl), on + ": the transport layer's type");

    const vsx::PropertyMap map = itf.propertyMap(err);
    FUZZ_CHECK(kReader, static_cast<bool>(map), on + " has no features");
    const auto kept = [&](const std::string& name) {
        return std::find(i->remove.begin(), i->remove.end(), name) == i->remove.end();
    };
    for (const std::string& name : i->remove)
        if (name != "Root" && !name.empty())
            FUZZ_CHECK(kReader, !map.find(name, err), on + " keeps the feature " + name + " it removes");
    // A USB3 Vision interface tells of the camera, selected there, whether its
    // driver reaches it: "Reachable" as the entry's "driverStatus" says so.
    if (i->tl == 2 && kept("DeviceSelector") && kept("DeviceSerialNumber") && kept("DeviceReachableStatus")) {
        const vsx::PropInteger selector = map.findInteger("DeviceSelector", err);
        const vsx::PropString serial = map.findString("DeviceSerialNumber", err);
        const vsx::PropEnumeration status = map.findEnumeration("DeviceReachableStatus", err);
        FUZZ_CHECK(kReader, selector && serial && status, on + " has no device selector or reachable status");
        bool found = false;
        for (int64_t k = 0; k <= selector.maximum(err) && !found; ++k)
            if (selector.setValue(k, err) && serial.getValue(err) == camera.serial) {
                found = true;
                const std::string given =
                    camera.driverStatus == "Reachable" ? "Reachable" : "IncompatibleDriver";
                same(status.selectedEntryName(err), given,
                     on + ": the reachable status of the camera whose driverStatus is '" +
                         camera.driverStatus + "'");
            }
        FUZZ_CHECK(kReader, found, on + " cannot select the camera");
    }
    if (i->tl != 1)
        return;
    if (kept("MaximumTransmissionUnit")) {
        const vsx::PropInteger mtu = map.findInteger("MaximumTransmissionUnit", err);
        FUZZ_CHECK(kReader, static_cast<bool>(mtu), on + " has no MaximumTransmissionUnit");
        same(std::to_string(mtu.value(err)), std::to_string(i->mtu), on + ": the MTU");
    }
    if (!kept("GevInterfaceSubnetSelector") || !kept("GevInterfaceSubnetIPAddress") ||
        !kept("GevInterfaceSubnetMask"))
        return;
    const vsx::PropInteger selector = map.findInteger("GevInterfaceSubnetSelector", err);
    const vsx::PropInteger address = map.findInteger("GevInterfaceSubnetIPAddress", err);
    const vsx::PropInteger mask = map.findInteger("GevInterfaceSubnetMask", err);
    FUZZ_CHECK(kReader, selector && address && mask, on + " has no subnet features");
    same(std::to_string(selector.maximum(err) + 1), std::to_string(std::max<size_t>(1, i->subnets.size())),
         on + ": the count of subnets (at least one)");
    for (size_t k = 0; k < i->subnets.size(); ++k) {
        FUZZ_CHECK(kReader, selector.setValue(static_cast<int64_t>(k), err),
                   on + ": subnet " + std::to_string(k) + " cannot be selected: " + err.message());
        same(quad(static_cast<uint32_t>(address.value(err))), quad(i->subnets[k].first),
             on + ": subnet " + std::to_string(k) + "'s address");
        same(quad(static_cast<uint32_t>(mask.value(err))), quad(i->subnets[k].second),
             on + ": subnet " + std::to_string(k) + "'s mask");
    }
}

// A feature an entry adds, as its text gives it; empty when the entry skips it.
struct AddedModel {
    std::string name, kind; // kind in lower case
    bool placed = true;     // false: a category path the tree may refuse
    int64_t imin = 0, imax = 100, iinc = 1;
    double fmin = 0.0, fmax = 100.0, finc = 0.0;
    std::vector<int64_t> ivalid;
    std::vector<double> fvalid;
    int incMode = 0; // 0 fixed increment, 1 valid values, 2 none
    std::vector<std::string> entries;
    int64_t maxLength = 64;
    nlohmann::json value; // null: none given
    bool judged = true;   // false: a field whose reading this target leaves open
};

// A number a floating field takes; booleans are left open.
std::optional<double> real(const nlohmann::json& v, bool& open)
{
    if (v.is_boolean())
        open = true;
    return v.is_number() ? std::optional<double>(v.get<double>()) : std::nullopt;
}

std::optional<AddedModel> added_model(const nlohmann::json& j)
{
    if (!j.is_object())
        return std::nullopt;
    AddedModel f;
    f.name = text_of(j, "name").value_or("");
    std::string kind = text_of(j, "kind").value_or("");
    for (char& ch : kind)
        if (ch >= 'A' && ch <= 'Z')
            ch = static_cast<char>(ch - 'A' + 'a');
    f.kind = kind;
    if (f.name.empty() || (kind != "integer" && kind != "float" && kind != "enumeration" &&
                           kind != "boolean" && kind != "string" && kind != "command"))
        return std::nullopt;
    // "A/B" or ["A", "B"], no part empty.
    if (const auto c = j.find("category"); c != j.end() && !c->is_null()) {
        std::vector<std::string> parts;
        if (c->is_string()) {
            std::string rest = c->get<std::string>() + "/";
            for (size_t at = rest.find('/'); at != std::string::npos; at = rest.find('/')) {
                parts.push_back(rest.substr(0, at));
                rest.erase(0, at + 1);
            }
        } else if (c->is_array()) {
            for (const nlohmann::json& part : *c) {
                if (!part.is_string())
                    return std::nullopt;
                parts.push_back(part.get<std::string>());
            }
        } else {
            return std::nullopt;
        }
        for (const std::string& part : parts)
            if (part.empty())
                return std::nullopt;
        f.placed = parts.empty();
    }
    const auto given = [&](const char* key) -> const nlohmann::json* {
        const auto it = j.find(key);
        return it == j.end() || it->is_null() ? nullptr : &*it;
    };
    const bool integer = kind == "integer", floating = kind == "float";
    if (integer) {
        for (auto [key, out] :
             {std::pair<const char*, int64_t*>{"min", &f.imin}, {"max", &f.imax}, {"increment", &f.iinc}})
            if (const nlohmann::json* v = given(key))
                *out = whole(*v, INT64_MIN, INT64_MAX).value_or(*out);
        if (f.imin > f.imax)
            return std::nullopt;
        f.iinc = std::max<int64_t>(f.iinc, 1);
        if (const nlohmann::json* v = given("validValues"); v && v->is_array()) {
            std::vector<int64_t> list;
            for (const nlohmann::json& n : *v)
                if (const auto k = whole(n, INT64_MIN, INT64_MAX))
                    list.push_back(*k);
            if (list.size() == v->size())
                f.ivalid = list;
        }
    } else if (floating) {
        for (auto [key, out] :
             {std::pair<const char*, double*>{"min", &f.fmin}, {"max", &f.fmax}, {"increment", &f.finc}})
            if (const nlohmann::json* v = given(key)) {
                bool open = false;
                *out = real(*v, open).value_or(*out);
                f.judged = f.judged && !open;
            }
        if (!(f.fmin <= f.fmax))
            return std::nullopt;
        f.finc = std::max(f.finc, 0.0);
        if (const nlohmann::json* v = given("validValues")) {
            if (!v->is_array()) {
                f.judged = false;
            } else {
                std::vector<double> list;
                for (const nlohmann::json& n : *v)
                    if (n.is_number())
                        list.push_back(n.get<double>());
                if (list.size() == v->size())
                    f.fvalid = list;
                else
                    f.judged = false;
            }
        }
    }
    if (kind == "enumeration") {
        const auto list = j.find("entries");
        if (list == j.end() || !list->is_array())
            return std::nullopt;
        for (const nlohmann::json& e : *list) {
            const std::string name = e.is_string()   ? e.get<std::string>()
                                     : e.is_object() ? text_of(e, "name").value_or("")
                                                     : "";
            if (!name.empty() && std::find(f.entries.begin(), f.entries.end(), name) == f.entries.end())
                f.entries.push_back(name);
        }
        if (f.entries.empty())
            return std::nullopt;
    }
    if (const nlohmann::json* v = given("maxLength"))
        f.maxLength = std::max<int64_t>(0, whole(*v, INT64_MIN, INT64_MAX).value_or(f.maxLength));
    if (integer || floating) {
        int mode = -1;
        if (const nlohmann::json* v = given("incrementMode"))
            if (const auto n = whole(*v, INT32_MIN, INT32_MAX); n && *n >= 0 && *n <= 2)
                mode = static_cast<int>(*n);
        if (mode == 1 && (integer ? f.ivalid.empty() : f.fvalid.empty()))
            mode = -1;
        f.incMode = mode < 0 ? 0 : mode;
    }
    if (const nlohmann::json* v = given("value"))
        f.value = *v;
    return f;
}

// The value a power-on text leaves in a feature of these rules: taken, kept
// (refused), or left open (a text whose reading this target does not model).
enum class Applied { Taken, Kept, Open };

struct ValueRules {
    std::string kind;
    int64_t imin = 0, imax = 0, iinc = 1;
    double fmin = 0, fmax = 0, finc = 0;
    int incMode = 0;
    std::vector<int64_t> ivalid;
    std::vector<double> fvalid;
    std::vector<std::string> entries;
    int64_t maxLength = 0;
};

struct Shown {
    int64_t i = 0;
    double f = 0;
    bool b = false;
    std::string s; // an enumeration's entry, a string's text
};

Applied apply(const ValueRules& r, const nlohmann::json& v, Shown& shown)
{
    // The text of a value that is no floating number: a text as it is, a
    // truth value and a whole number written out, anything else empty.
    const auto plain = [&]() -> std::optional<std::string> {
        if (v.is_string())
            return v.get<std::string>();
        if (v.is_boolean())
            return v.get<bool>() ? "true" : "false";
        if (v.is_number_unsigned())
            return std::to_string(v.get<uint64_t>());
        if (v.is_number_integer())
            return std::to_string(v.get<int64_t>());
        if (v.is_number_float())
            return std::nullopt;
        return std::string();
    };
    if (r.kind == "integer") {
        if (v.is_string() || v.is_number_float() ||
            (v.is_number_unsigned() && v.get<uint64_t>() > static_cast<uint64_t>(INT64_MAX)))
            return Applied::Open;
        if (!v.is_number())
            return Applied::Kept;
        const int64_t n = v.get<int64_t>();
        if (n < r.imin || n > r.imax)
            return Applied::Kept;
        if (r.incMode == 0 && r.iinc > 1 && (static_cast<__int128>(n) - r.imin) % r.iinc != 0)
            return Applied::Kept;
        if (r.incMode == 1 && std::find(r.ivalid.begin(), r.ivalid.end(), n) == r.ivalid.end())
            return Applied::Kept;
        shown.i = n;
        return Applied::Taken;
    }
    if (r.kind == "float") {
        if (v.is_string())
            return Applied::Open;
        if (!v.is_number())
            return Applied::Kept;
        double d = v.get<double>();
        if (!(d >= r.fmin && d <= r.fmax))
            return Applied::Kept;
        if (r.incMode == 0 && r.finc > 0)
            d = std::min(r.fmax, r.fmin + std::round((d - r.fmin) / r.finc) * r.finc);
        else if (r.incMode == 1 && std::find(r.fvalid.begin(), r.fvalid.end(), d) == r.fvalid.end())
            return Applied::Kept;
        shown.f = d;
        return Applied::Taken;
    }
    const auto text = plain();
    if (!text)
        return Applied::Open;
    if (r.kind == "boolean") {
        for (const char* yes : {"true", "1", "True"})
            if (*text == yes)
                return shown.b = true, Applied::Taken;
        for (const char* no : {"false", "0", "False"})
            if (*text == no)
                return shown.b = false, Applied::Taken;
        return Applied::Kept;
    }
    if (r.kind == "enumeration") {
        if (std::find(r.entries.begin(), r.entries.end(), *text) == r.entries.end())
            return Applied::Kept;
        shown.s = *text;
        return Applied::Taken;
    }
    if (r.kind == "string") {
        if (static_cast<int64_t>(text->size()) > r.maxLength)
            return Applied::Kept;
        shown.s = *text;
        return Applied::Taken;
    }
    return Applied::Open;
}

bool near(double a, double b)
{
    return a == b || std::fabs(a - b) <= 1e-9 * std::max(std::fabs(a), std::fabs(b));
}

// Compares what the open camera shows of one feature with the rules and value
// worked out for it.
void compare_value(const vsx::PropertyMap& map, const std::string& who, const std::string& name,
                   const ValueRules& r, const Shown& want)
{
    vsx::Error err(vsx::Error::Record);
    const std::string at = who + " " + name;
    if (r.kind == "integer") {
        const vsx::PropInteger f = map.findInteger(name, err);
        FUZZ_CHECK(kReader, f.value(err) == want.i,
                   at + " is " + std::to_string(f.value(err)) + ", the configuration gives " +
                       std::to_string(want.i));
    } else if (r.kind == "float") {
        const vsx::PropFloat f = map.findFloat(name, err);
        FUZZ_CHECK(kReader, near(f.value(err), want.f),
                   at + " is " + std::to_string(f.value(err)) + ", the configuration gives " +
                       std::to_string(want.f));
    } else if (r.kind == "boolean") {
        FUZZ_CHECK(kReader, map.findBoolean(name, err).value(err) == want.b,
                   at + " is not " + (want.b ? "true" : "false") + " as the configuration gives");
    } else if (r.kind == "enumeration") {
        const std::string shown = map.findEnumeration(name, err).selectedEntryName(err);
        FUZZ_CHECK(kReader, shown == want.s,
                   at + " is '" + shown + "', the configuration gives '" + want.s + "'");
    } else if (r.kind == "string") {
        const std::string shown = map.findString(name, err).getValue(err);
        FUZZ_CHECK(kReader, shown == want.s,
                   at + " is '" + shown + "', the configuration gives '" + want.s + "'");
    }
}

// The features an entry adds: each there with the kind, range, entries and
// power-on value its text gives ("value", then the entry's "features").
void check_added(const vsx::PropertyMap& map, const Camera& camera)
{
    if (!camera.add.is_array())
        return;
    vsx::Error err(vsx::Error::Record);
    const std::string who = "camera " + camera.serial;
    for (const nlohmann::json& item : camera.add) {
        const std::optional<AddedModel> model = added_model(item);
        if (!model || !model->judged)
            continue;
        const AddedModel& f = *model;
        // One item of a name, so that no other one replaces it or its value.
        if (std::count_if(camera.add.begin(), camera.add.end(), [&](const nlohmann::json& other) {
                return other.is_object() && text_of(other, "name") == std::optional<std::string>(f.name);
            }) != 1)
            continue;
        const vsx::Property shown = map.find(f.name, err);
        const bool category = shown && map.findCategory(f.name, err);
        FUZZ_CHECK(kReader, shown || !f.placed, who + " lacks the feature " + f.name + " it adds");
        if (!shown || category)
            continue;
        const std::string at = who + ": the added feature " + f.name;
        ValueRules r;
        r.kind = f.kind;
        Shown want;
        if (f.kind == "integer") {
            const vsx::PropInteger p = map.findInteger(f.name, err);
            FUZZ_CHECK(kReader, static_cast<bool>(p), at + " is no Integer");
            FUZZ_CHECK(kReader, p.minimum(err) == f.imin && p.maximum(err) == f.imax,
                       at + " ranges " + std::to_string(p.minimum(err)) + ".." +
                           std::to_string(p.maximum(err)) + ", the configuration gives " +
                           std::to_string(f.imin) + ".." + std::to_string(f.imax));
            if (f.incMode == 0)
                FUZZ_CHECK(kReader, p.increment(err) == f.iinc,
                           at + " steps by " + std::to_string(p.increment(err)) +
                               ", the configuration gives " + std::to_string(f.iinc));
            r.imin = f.imin, r.imax = f.imax, r.iinc = f.iinc, r.ivalid = f.ivalid;
            want.i = f.imin;
        } else if (f.kind == "float") {
            const vsx::PropFloat p = map.findFloat(f.name, err);
            FUZZ_CHECK(kReader, static_cast<bool>(p), at + " is no Float");
            FUZZ_CHECK(kReader, p.minimum(err) == f.fmin && p.maximum(err) == f.fmax,
                       at + " ranges " + std::to_string(p.minimum(err)) + ".." +
                           std::to_string(p.maximum(err)) + ", the configuration gives " +
                           std::to_string(f.fmin) + ".." + std::to_string(f.fmax));
            r.fmin = f.fmin, r.fmax = f.fmax, r.finc = f.finc, r.fvalid = f.fvalid;
            want.f = f.fmin;
        } else if (f.kind == "enumeration") {
            const vsx::PropEnumeration p = map.findEnumeration(f.name, err);
            FUZZ_CHECK(kReader, static_cast<bool>(p), at + " is no Enumeration");
            std::vector<std::string> entries;
            for (const vsx::Property& e : p.entries(err))
                entries.push_back(e.name(err));
            FUZZ_CHECK(kReader, entries == f.entries, at + " has other entries than the configuration gives");
            r.entries = f.entries;
            want.s = f.entries.front();
        } else if (f.kind == "boolean") {
            FUZZ_CHECK(kReader, static_cast<bool>(map.findBoolean(f.name, err)), at + " is no Boolean");
        } else if (f.kind == "string") {
            const vsx::PropString p = map.findString(f.name, err);
            FUZZ_CHECK(kReader, static_cast<bool>(p), at + " is no String");
            FUZZ_CHECK(kReader, p.maxLength(err) == f.maxLength,
                       at + " holds " + std::to_string(p.maxLength(err)) +
                           " bytes, the configuration gives " + std::to_string(f.maxLength));
            r.maxLength = f.maxLength;
        } else {
            FUZZ_CHECK(kReader, static_cast<bool>(map.findCommand(f.name, err)), at + " is no Command");
            continue;
        }
        r.incMode = f.incMode;
        bool open = false;
        if (!f.value.is_null())
            open |= apply(r, f.value, want) == Applied::Open;
        if (camera.features.is_object())
            if (const auto v = camera.features.find(f.name); v != camera.features.end())
                open |= apply(r, *v, want) == Applied::Open;
        if (!open)
            compare_value(map, who + ": the added feature", f.name, r, want);
    }
}

// A built-in feature the entry's "features" sets alone (no other power-on
// value, nothing added) shows that value when its own range, increment and
// entries, as the camera shows them, take it.
void check_power_on(const vsx::PropertyMap& map, const Camera& camera)
{
    if (!camera.features.is_object() || camera.features.size() != 1 ||
        (camera.add.is_array() && !camera.add.empty()) || camera.added.size() > 0)
        return;
    vsx::Error err(vsx::Error::Record);
    const std::string name = camera.features.begin().key();
    const nlohmann::json& value = camera.features.begin().value();
    for (const std::string& removed : camera.remove)
        if (removed == name)
            return;
    ValueRules r;
    if (const vsx::PropInteger p = map.findInteger(name, err)) {
        r.kind = "integer";
        r.imin = p.minimum(err), r.imax = p.maximum(err), r.iinc = p.increment(err);
        r.incMode = p.incrementMode(err);
        r.ivalid = p.validValueSet(err);
    } else if (const vsx::PropFloat p = map.findFloat(name, err)) {
        r.kind = "float";
        r.fmin = p.minimum(err), r.fmax = p.maximum(err), r.finc = p.increment(err);
        r.incMode = p.incrementMode(err);
        r.fvalid = p.validValueSet(err);
    } else if (const vsx::PropEnumeration p = map.findEnumeration(name, err)) {
        r.kind = "enumeration";
        for (const vsx::Property& e : p.entries(err))
            r.entries.push_back(e.name(err));
    } else if (map.findBoolean(name, err)) {
        r.kind = "boolean";
    } else if (const vsx::PropString p = map.findString(name, err)) {
        r.kind = "string";
        r.maxLength = p.maxLength(err);
    } else {
        return;
    }
    Shown want;
    const Applied applied = apply(r, value, want);
    if (applied == Applied::Taken)
        compare_value(map, "camera " + camera.serial + "'s power-on value of", name, r, want);
    // A whole number off the feature's grid or valid values is refused, not taken.
    if (applied == Applied::Kept && r.kind == "integer" && value.is_number_integer())
        FUZZ_CHECK(kReader, map.findInteger(name, err).value(err) != value.get<int64_t>(),
                   "camera " + camera.serial + " takes " + value.dump() + " for " + name +
                       ", which its range, increment or valid values refuse");
}

// The largest value of a side's grid (its minimum plus whole increments) up to
// limit, at least the minimum.
int64_t grid_floor(int64_t limit, int64_t min, int64_t inc)
{
    return limit < min ? min : min + (limit - min) / inc * inc;
}

// What binning and an offset do to the largest image width, as the entry's
// "binningReducesMax" and "offsetLimitsSize" say: binned, the sensor's width
// over the binning (or the whole sensor); with an offset, the width left
// beyond it (or the whole). The camera is left as it was found.
void check_binning_and_offset(const vsx::PropertyMap& map, const Camera& camera)
{
    if (camera.analog)
        return;
    for (const char* name : {"Binning", "Decimation", "Width", "Offset", "Sensor"})
        if (!camera.judged(name))
            return;
    vsx::Error err(vsx::Error::Record);
    const vsx::PropInteger binning = map.findInteger("BinningHorizontal", err);
    const vsx::PropInteger width = map.findInteger("Width", err);
    const vsx::PropInteger widthMax = map.findInteger("WidthMax", err);
    const vsx::PropInteger offset = map.findInteger("OffsetX", err);
    const vsx::PropInteger sensor = map.findInteger("SensorWidth", err);
    if (!binning || !width || !offset || !sensor || map.findEnumeration("Binning", err))
        return;
    if (const vsx::PropInteger decimation = map.findInteger("DecimationHorizontal", err);
        decimation && decimation.value(err) != 1)
        return;
    const std::string who = "camera " + camera.serial;
    const int64_t full = sensor.value(err), wmin = width.minimum(err), winc = width.increment(err);
    const int64_t before = width.value(err);
    if (binning.value(err) == 1 && binning.setValue(2, err)) {
        const int64_t limit = camera.binningReducesMax ? full / 2 : full;
        if (widthMax)
            FUZZ_CHECK(kReader, widthMax.value(err) == limit,
                       who + " binned by 2 shows WidthMax " + std::to_string(widthMax.value(err)) +
                           " of a sensor " + std::to_string(full) + " wide, binningReducesMax " +
                           (camera.binningReducesMax ? "true" : "false"));
        FUZZ_CHECK(kReader, width.maximum(err) == grid_floor(limit, wmin, winc),
                   who + " binned by 2 reaches a width of " + std::to_string(width.maximum(err)) +
                       " of a sensor " + std::to_string(full) + " wide, binningReducesMax " +
                       (camera.binningReducesMax ? "true" : "false"));
        binning.setValue(1, err);
    }
    if (offset.value(err) == 0 && width.setValue(wmin, err)) {
        const int64_t shift = offset.maximum(err);
        if (shift > 0 && offset.setValue(shift, err)) {
            const int64_t limit = camera.offsetLimitsSize
                                      ? std::max(wmin, grid_floor(full - shift, wmin, winc))
                                      : grid_floor(full, wmin, winc);
            FUZZ_CHECK(kReader, width.maximum(err) == limit,
                       who + " at OffsetX " + std::to_string(shift) + " reaches a width of " +
                           std::to_string(width.maximum(err)) + " of a sensor " + std::to_string(full) +
                           " wide, offsetLimitsSize " + (camera.offsetLimitsSize ? "true" : "false"));
            offset.setValue(0, err);
        }
        width.setValue(before, err);
    }
}

// The open camera's features that the configuration's own fields give.
void check_features(const vsx::Grabber& grabber, const vsx::PropertyMap& map, const Camera& camera,
                    const std::vector<InterfaceModel>& interfaces)
{
    vsx::Error err(vsx::Error::Record);
    const std::string who = "camera " + camera.serial;
    const auto text = [&](const char* name, const std::string& given) {
        if (!camera.judged(name))
            return;
        const vsx::PropString feature = map.findString(name, err);
        FUZZ_CHECK(kReader, static_cast<bool>(feature), who + " has no " + name);
        FUZZ_CHECK(kReader, feature.getValue(err) == given,
                   who + ": " + name + " is '" + feature.getValue(err) + "', the configuration gives '" +
                       given + "'");
    };
    const auto number = [&](const vsx::PropertyMap& in, const char* name, int64_t given,
                            const std::string& shown) {
        if (!camera.judged(name))
            return;
        const vsx::PropInteger feature = in.findInteger(name, err);
        FUZZ_CHECK(kReader, static_cast<bool>(feature), who + " has no " + name);
        FUZZ_CHECK(kReader, feature.value(err) == given,
                   who + ": " + name + " is " + std::to_string(feature.value(err)) +
                       ", the configuration gives " + shown);
    };
    text("DeviceVendorName", camera.vendor);
    text("DeviceVersion", camera.version);
    text("DeviceUserID", camera.userId);

    if (!camera.analog) {
        const int64_t width = scaled(camera.width, camera.widthMin, camera.widthInc);
        const int64_t height = scaled(camera.height, camera.heightMin, camera.heightInc);
        const std::string size = std::to_string(camera.width) + " x " + std::to_string(camera.height);
        number(map, "SensorWidth", width, std::to_string(width) + " (" + size + " scaled)");
        number(map, "SensorHeight", height, std::to_string(height) + " (" + size + " scaled)");
    } else if (camera.judged("Width") && camera.judged("Height") && camera.judged("Binning") &&
               camera.judged("VideoNorm")) {
        // A video sensor takes the size of its norm, NTSC at power-on,
        // whatever the configuration's sensor and scale.
        const vsx::PropInteger width = map.findInteger("Width", err);
        const vsx::PropInteger height = map.findInteger("Height", err);
        FUZZ_CHECK(kReader, width && height, who + " has no Width or Height");
        FUZZ_CHECK(kReader, width.maximum(err) == 720 && height.maximum(err) == 480,
                   who + "'s image reaches " + std::to_string(width.maximum(err)) + " x " +
                       std::to_string(height.maximum(err)) + ", not NTSC's 720 x 480");
    }

    if (camera.judged("TestPattern")) {
        const vsx::PropEnumeration pattern = map.findEnumeration("TestPattern", err);
        FUZZ_CHECK(kReader, static_cast<bool>(pattern), who + " has no TestPattern");
        std::string given = "Off";
        for (const char* name : {"GreyDiagonalRampMoving", "ColorRampMoving"})
            if (camera.pattern == name)
                given = name;
        FUZZ_CHECK(kReader, pattern.selectedEntryName(err) == given,
                   who + " shows the test pattern " + pattern.selectedEntryName(err) +
                       ", the configuration gives '" + camera.pattern + "'");
    }
    if (camera.judged("FrameIdStamp")) {
        const vsx::PropBoolean stamp = map.findBoolean("FrameIdStamp", err);
        FUZZ_CHECK(kReader, static_cast<bool>(stamp), who + " has no FrameIdStamp");
        FUZZ_CHECK(kReader, stamp.value(err) == camera.frameIdStamp,
                   who + "'s FrameIdStamp is not the configuration's");
    }

    // Left out, unless added again or the root of the tree.
    for (const std::string& name : camera.remove)
        if (name != "Root" && !name.empty())
            if (camera.added.find("\"" + name + "\"") == std::string::npos)
                FUZZ_CHECK(kReader, !map.find(name, err),
                           who + " keeps the feature " + name + " the configuration removes");

    // A network camera's stored addresses, in the representation given.
    const auto i = std::find_if(interfaces.begin(), interfaces.end(),
                                [&](const InterfaceModel& m) { return m.id == camera.interface; });
    if (i->tl != 1)
        return;
    const vsx::PropertyMap driver = grabber.driverPropertyMap(err);
    for (const auto& [name, address] :
         {std::pair<const char*, uint32_t>{"GevDeviceIPConfigPersistentIPAddress", camera.ip},
          {"GevDeviceIPConfigPersistentSubnetMask", camera.mask},
          {"GevDeviceIPConfigPersistentGateway", camera.gateway}}) {
        number(driver, name, address, quad(address));
        if (const vsx::PropInteger feature = driver.findInteger(name, err))
            FUZZ_CHECK(kReader, feature.representation(err) == camera.addressRepresentation,
                       who + ": " + name + " is shown in representation " +
                           std::to_string(feature.representation(err)) + ", the configuration gives " +
                           std::to_string(camera.addressRepresentation));
    }
}

// The camera's pixel formats, and the one selected at power-on, as the
// configuration gives them.
void check_formats(const vsx::PropertyMap& map, const Camera& camera)
{
    vsx::Error err(vsx::Error::Record);
    const vsx::PropEnumeration formats = map.findEnumeration("PixelFormat", err);
    FUZZ_CHECK(kReader, static_cast<bool>(formats), "camera " + camera.serial + " has no PixelFormat");
    std::vector<std::string> entries;
    for (const vsx::Property& entry : formats.entries(err))
        entries.push_back(entry.name(err));
    std::string selected = camera.formats.front();
    for (const std::string& f : camera.formats)
        if (f == camera.defaultFormat)
            selected = f;
    const auto list = [](const std::vector<std::string>& names) {
        std::string text;
        for (const std::string& n : names)
            text += " " + n;
        return text;
    };
    FUZZ_CHECK(kReader, entries == camera.formats,
               "camera " + camera.serial + " offers the pixel formats" + list(entries) +
                   ", the configuration gives" + list(camera.formats));
    FUZZ_CHECK(kReader, formats.selectedEntryName(err) == selected,
               "camera " + camera.serial + " starts in " + formats.selectedEntryName(err) +
                   ", the configuration gives " + selected);
}

class ReachOracle {
public:
    explicit ReachOracle(const nlohmann::json& root) : root_(root)
    {
        extends_ = text_of(root, "extends") == std::optional<std::string>("default");
    }

    // Out of reach, reachable, or not to be told for sure: every camera entry
    // that may end up as the camera of this serial number must agree.
    Reach camera(const std::string& serial) const
    {
        std::vector<Reach> candidates;
        if (extends_)
            for (const Template& t : kTemplates)
                if (serial == t.serial)
                    candidates.push_back(
                        reach(interface_of(t.interface), t.ip ? *ipv4(t.ip) : 0u, "Reachable"));
        const auto cameras = root_.find("cameras");
        if (cameras != root_.end() && cameras->is_array())
            for (const nlohmann::json& entry : *cameras)
                if (entry.is_object())
                    entry_candidate(entry, serial, candidates);
        if (candidates.empty())
            return Reach::Unknown;
        for (const Reach r : candidates)
            if (r != candidates.front())
                return Reach::Unknown;
        return candidates.front();
    }

private:
    void entry_candidate(const nlohmann::json& entry, const std::string& serial,
                         std::vector<Reach>& candidates) const
    {
        const Template* templ = nullptr;
        if (const auto name = text_of(entry, "template"); name && !name->empty()) {
            templ = find_template(*name);
            if (!templ)
                return; // skipped
        }
        std::string own = templ ? templ->serial : "";
        if (const auto given = text_of(entry, "serial"); given && !given->empty())
            own = *given;
        if (own != serial)
            return;
        std::string interface = templ ? templ->interface : "";
        if (const auto given = text_of(entry, "interface"))
            interface = *given;
        if (interface.empty()) {
            candidates.push_back(Reach::Unknown); // the first interface of the set
            return;
        }
        uint32_t ip = templ && templ->ip ? *ipv4(templ->ip) : 0u;
        if (const auto given = text_of(entry, "ip"))
            if (const auto address = ipv4(*given))
                ip = *address;
        std::string driver = "Reachable";
        if (const auto given = text_of(entry, "driverStatus"))
            driver = *given;
        candidates.push_back(reach(interface_of(interface), ip, driver));
    }

    // The interface of that id as the configuration leaves it: a listed one
    // starts from the built-in one of its id when the set extends the
    // built-in cameras, and a built-in one comes along unlisted when named.
    std::optional<Interface> interface_of(const std::string& id) const
    {
        std::optional<Interface> result;
        if (extends_)
            result = builtin_interface(id);
        const auto interfaces = root_.find("interfaces");
        if (interfaces != root_.end() && interfaces->is_array())
            for (const nlohmann::json& entry : *interfaces) {
                if (!entry.is_object() || text_of(entry, "id") != std::optional<std::string>(id))
                    continue;
                if (!result)
                    result = Interface{};
                if (const auto tl = entry.find("tlType"); tl != entry.end() && tl->is_number()) {
                    const double value = tl->get<double>();
                    if (std::trunc(value) == value && value >= -2147483648.0 && value <= 2147483647.0)
                        result->tl = static_cast<int>(value);
                }
                if (result->tl < 0 || result->tl > 2)
                    result->tl = 0;
                if (const auto subnets = entry.find("subnets");
                    subnets != entry.end() && subnets->is_array()) {
                    result->subnets.clear();
                    for (const nlohmann::json& pair : *subnets)
                        if (pair.is_array() && pair.size() == 2 && pair[0].is_string() &&
                            pair[1].is_string()) {
                            const auto address = ipv4(pair[0].get<std::string>());
                            const auto mask = ipv4(pair[1].get<std::string>());
                            if (address && mask)
                                result->subnets.emplace_back(*address, *mask);
                        }
                }
            }
        if (!result)
            result = builtin_interface(id);
        return result;
    }

    static Reach reach(const std::optional<Interface>& interface, uint32_t ip, const std::string& driver)
    {
        if (!interface)
            return Reach::Unknown; // a camera without its interface is not listed
        if (interface->tl == 1) {
            for (const auto& [address, mask] : interface->subnets)
                if ((ip & mask) == (address & mask) && ip != address)
                    return Reach::Reachable;
            return Reach::OutOfReach;
        }
        if (interface->tl == 2)
            return driver == "Reachable" ? Reach::Reachable : Reach::OutOfReach;
        return Reach::Reachable;
    }

    const nlohmann::json& root_;
    bool extends_ = false;
};

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    quorel::fuzz::init_environment();
    // Frames only when stepped; sensors small enough for many frames a second.
    ::setenv("VSXSIM_CLOCK", "manual", 1);
    ::setenv("VSXSIM_SENSOR_SCALE", "0.0625", 1);
    const vsx_init_config config{2, 0, 1, nullptr};
    if (!vsx_init_library(&config))
        quorel::fuzz::fail(kReader, "the camera library does not start");
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (g_changed && !vsxsim_configure(kDefault))
        quorel::fuzz::fail(kReader, "the built-in cameras are refused");
    g_changed = false;
    const std::vector<std::string> before = camera_names();

    const std::string text(reinterpret_cast<const char*>(data), size);
    const bool taken = vsxsim_configure(text.c_str());
    // The library reads the text up to its first NUL, as a C text.
    const nlohmann::json root = quorel::fuzz::parse_within_bound(std::string(text.c_str()));
    FUZZ_CHECK(kReader, taken == configuration_taken(root),
               taken ? "a configuration against the rules was taken"
                     : "a configuration of the rules was refused");
    if (!taken) {
        FUZZ_CHECK(kReader, camera_names() == before, "a refused configuration changed the cameras");
        return 0;
    }
    g_changed = true;
    const ReachOracle configured(root);
    try {
        vsx::Error err(vsx::Error::Record);
        std::vector<std::string> listed;
        for (const vsx::DeviceInfo& device : vsx::DeviceEnum::enumDevices(err))
            listed.push_back(device.serial(err) + " " + device.modelName(err));
        std::sort(listed.begin(), listed.end());
        const Listing listing = listed_cameras(root);
        const std::vector<Camera>& cameras = listing.cameras;
        std::vector<std::string> expected;
        for (const Camera& c : cameras)
            expected.push_back(c.serial + " " + c.model);
        std::sort(expected.begin(), expected.end());
        if (listed != expected) {
            std::string what = "the cameras listed are not those the configuration makes:";
            for (const std::string& camera : listed)
                what += " [" + camera + "]";
            what += " against";
            for (const std::string& camera : expected)
                what += " [" + camera + "]";
            quorel::fuzz::fail(kReader, what);
        }
        for (const vsx::DeviceInfo& device : vsx::DeviceEnum::enumDevices(err)) {
            const std::string serial = device.serial(err);
            const Reach reach = configured.camera(serial);
            const Camera& camera = *std::find_if(cameras.begin(), cameras.end(),
                                                 [&](const Camera& c) { return c.serial == serial; });
            FUZZ_CHECK(kReader, !camera.userIdJudged || device.userId(err) == camera.userId,
                       "camera " + serial + " has the user id '" + device.userId(err) +
                           "', the configuration gives '" + camera.userId + "'");
            check_listing(device, camera, listing.interfaces);
            vsx::Grabber grabber;
            if (!grabber.deviceOpen(device, err)) {
                FUZZ_CHECK(kReader, err.code == VSX_ERROR_NOT_REACHABLE,
                           "camera " + serial + " does not open: " + err.message());
                FUZZ_CHECK(kReader, reach != Reach::Reachable,
                           "camera " + serial +
                               " is out of reach, though the configuration puts it in reach");
                continue;
            }
            FUZZ_CHECK(kReader, reach != Reach::OutOfReach,
                       "camera " + serial + " opens, though the configuration puts it out of reach");
            const vsx::PropertyMap map = grabber.devicePropertyMap(err);
            if (camera.formatsJudged)
                check_formats(map, camera);
            check_features(grabber, map, camera, listing.interfaces);
            check_added(map, camera);
            check_power_on(map, camera);
            check_binning_and_offset(map, camera);
            map.serializeToFile(L"", err);
            stream(grabber, map, serial, camera.rowPadding);
            FUZZ_CHECK(kReader, grabber.deviceClose(err),
                       "camera " + serial + " does not close: " + err.message());
        }
    } catch (const std::exception& e) {
        quorel::fuzz::fail(kReader, std::string("a configured camera threw: ") + e.what());
    }
    return 0;
}
