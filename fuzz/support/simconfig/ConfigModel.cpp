#include "ConfigModel.h"

#include "WholeNumber.h"

#include <algorithm>

namespace quorel::fuzz::simconfig {

std::optional<std::string> text_of(const nlohmann::json& object, const char* key)
{
    const auto it = object.find(key);
    if (it == object.end() || !it->is_string())
        return std::nullopt;
    return it->get<std::string>();
}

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

const InterfaceModel* Listing::interface(const std::string& id) const
{
    const auto it = std::find_if(interfaces.begin(), interfaces.end(),
                                 [&](const InterfaceModel& i) { return i.id == id; });
    return it == interfaces.end() ? nullptr : &*it;
}

namespace {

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

// Sets out to the whole number in the range of T that the key holds; keeps
// it for anything else.
template <class T, class Out> void whole_field(const nlohmann::json& entry, const char* key, Out& out)
{
    if (const auto it = entry.find(key); it != entry.end())
        if (const auto n = whole_number_of<T>(*it))
            out = static_cast<Out>(*n);
}

Camera from_template(const Template& t)
{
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
    c.ip = t.ip ? *ipv4(*t.ip) : 0u;
    c.mask = t.mask ? *ipv4(*t.mask) : 0u;
    c.gateway = t.gateway ? *ipv4(*t.gateway) : 0u;
    return c;
}

// An interface entry over the interface of its id there (else a new one of
// type 0, version "1.0", no names): a whole "tlType" replaces its type, which
// outside 0..2 becomes 0; a text "displayName", "tlName" and "tlVersion"
// replace its own; an empty display name becomes the id. A whole "mtu"
// replaces 9000; a "subnets" array gives the [address, mask] pairs of dotted
// quads in it; a "remove" list of texts leaves features out.
InterfaceModel read_interface(const nlohmann::json& entry, InterfaceModel i)
{
    whole_field<int>(entry, "tlType", i.tl);
    if (i.tl < 0 || i.tl > 2)
        i.tl = 0;
    i.displayName = text_of(entry, "displayName").value_or(i.displayName);
    i.tlName = text_of(entry, "tlName").value_or(i.tlName);
    i.tlVersion = text_of(entry, "tlVersion").value_or(i.tlVersion);
    whole_field<int64_t>(entry, "mtu", i.mtu);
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
    return i;
}

// A camera entry that is an object starts from its template (none when it
// names none; an unknown template skips the entry), takes a non-empty text
// "serial", and is known by its "id", else by its template's name while it
// keeps the template's serial number, else by its serial number; a text
// "model", "vendor", "version", "interface", "userId", "pattern" and a truth
// value "plugged" and "frameIdStamp" replace the template's. A text
// "uniqueName" names it; without one it keeps its template's unique name
// while it keeps the template's serial number, else it is known as
// model-serial. A whole "rowPadding" pads each row of a frame, held to
// 0..4096. A "sensor" of two whole numbers gives its size, each side held to
// 32..16384; anything else keeps the template's. A non-empty text "ip",
// "mask" and "gateway" that is a dotted quad replaces the template's address;
// a whole "addressRepresentation" the int range holds replaces 5. A "remove"
// list of texts (all of them) leaves those features out. A "pixelFormats"
// array gives the formats it names that the library knows (the entry is
// skipped when it names some but none known; an empty one gives Mono8
// alone), keeping the template's default when listed, else the first; a text
// "defaultFormat" then names the default, which selects the last entry of
// that name, else the first entry. An entry is skipped when it ends with no
// serial number or no model. None when the entry is skipped.
std::optional<Camera> read_camera(const nlohmann::json& entry)
{
    const std::string id = text_of(entry, "id").value_or("");
    const std::string templ = text_of(entry, "template").value_or("");
    Camera c;
    std::string templateSerial, templateUnique;
    if (!templ.empty()) {
        const Template* t = find_template(templ);
        if (!t)
            return std::nullopt;
        c = from_template(*t);
        templateSerial = t->serial;
        templateUnique = t->uniqueName;
    }
    if (const std::string serial = text_of(entry, "serial").value_or(""); !serial.empty())
        c.serial = serial;
    c.id = !id.empty() ? id : !templ.empty() && c.serial == templateSerial ? templ : "serial " + c.serial;
    c.model = text_of(entry, "model").value_or(c.model);
    c.vendor = text_of(entry, "vendor").value_or(c.vendor);
    c.uniqueName = text_of(entry, "uniqueName").value_or("");
    if (c.uniqueName.empty() && c.serial == templateSerial)
        c.uniqueName = templateUnique;
    c.userId = text_of(entry, "userId").value_or(c.userId);
    c.version = text_of(entry, "version").value_or(c.version);
    c.interface = text_of(entry, "interface").value_or(c.interface);
    if (const auto sensor = entry.find("sensor");
        sensor != entry.end() && sensor->is_array() && sensor->size() == 2) {
        const auto w = whole_number_of<int64_t>((*sensor)[0]);
        const auto h = whole_number_of<int64_t>((*sensor)[1]);
        if (w && h) {
            c.width = std::clamp<int64_t>(*w, 32, 16384);
            c.height = std::clamp<int64_t>(*h, 32, 16384);
        }
    }
    if (const auto formats = entry.find("pixelFormats"); formats != entry.end() && formats->is_array()) {
        std::vector<std::string> known;
        for (const nlohmann::json& f : *formats)
            if (f.is_string() && known_pixel_format(f.get<std::string>()))
                known.push_back(f.get<std::string>());
        if (known.empty() && !formats->empty())
            return std::nullopt;
        c.formats = known;
        if (std::find(known.begin(), known.end(), c.defaultFormat) == known.end())
            c.defaultFormat = known.empty() ? "" : known.front();
    }
    c.defaultFormat = text_of(entry, "defaultFormat").value_or(c.defaultFormat);
    for (auto [key, address] :
         {std::pair<const char*, uint32_t*>{"ip", &c.ip}, {"mask", &c.mask}, {"gateway", &c.gateway}})
        if (const auto text = text_of(entry, key); text && !text->empty())
            if (const auto value = ipv4(*text))
                *address = *value;
    whole_field<int64_t>(entry, "rowPadding", c.rowPadding);
    c.rowPadding = std::clamp<int64_t>(c.rowPadding, 0, 4096);
    whole_field<int>(entry, "addressRepresentation", c.addressRepresentation);
    for (auto [key, flag] : {std::pair<const char*, bool*>{"plugged", &c.plugged},
                             {"frameIdStamp", &c.frameIdStamp},
                             {"binningReducesMax", &c.binningReducesMax},
                             {"offsetLimitsSize", &c.offsetLimitsSize}})
        if (const auto it = entry.find(key); it != entry.end() && it->is_boolean())
            *flag = it->get<bool>();
    c.pattern = text_of(entry, "pattern").value_or(c.pattern);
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
    c.driverStatus = text_of(entry, "driverStatus").value_or(c.driverStatus);
    c.formatsJudged = c.judged("PixelFormat");
    c.userIdJudged = c.judged("DeviceUserID");
    if (c.serial.empty() || c.model.empty())
        return std::nullopt;
    if (c.formats.empty())
        c.formats = {"Mono8"};
    return c;
}

} // namespace

// "extends": "default" starts from the built-in interfaces and cameras. Each
// interface entry that is an object with a non-empty text "id" changes the
// interface of that id, else adds one (read_interface). Each camera entry
// that is not skipped (read_camera) and names no interface takes the first
// interface there is; it replaces the first camera of its serial number or
// its name, else it is added. A built-in interface that a camera names comes
// along; of cameras sharing a serial number only the first stays, and of them
// only those plugged and on an interface there are listed.
Listing listed_cameras(const nlohmann::json& root)
{
    Listing all;
    std::vector<InterfaceModel>& interfaces = all.interfaces;
    std::vector<Camera> cameras;
    if (text_of(root, "extends") == std::optional<std::string>("default")) {
        for (const std::string& id : builtin_interface_ids())
            interfaces.push_back(*builtin_interface(id));
        for (const Template& t : templates())
            cameras.push_back(from_template(t));
    }
    if (const auto list = root.find("interfaces"); list != root.end())
        for (const nlohmann::json& entry : *list) {
            if (!entry.is_object())
                continue;
            const auto id = text_of(entry, "id");
            if (!id || id->empty())
                continue;
            const auto there = std::find_if(interfaces.begin(), interfaces.end(),
                                            [&](const InterfaceModel& i) { return i.id == *id; });
            if (there != interfaces.end())
                *there = read_interface(entry, *there);
            else
                interfaces.push_back(read_interface(entry, InterfaceModel{*id}));
        }
    if (const auto list = root.find("cameras"); list != root.end())
        for (const nlohmann::json& entry : *list) {
            if (!entry.is_object())
                continue;
            std::optional<Camera> c = read_camera(entry);
            if (!c)
                continue;
            if (c->interface.empty() && !interfaces.empty())
                c->interface = interfaces.front().id;
            const auto same = std::find_if(cameras.begin(), cameras.end(), [&](const Camera& o) {
                return o.serial == c->serial || o.id == c->id;
            });
            if (same != cameras.end())
                *same = *c;
            else
                cameras.push_back(*c);
        }
    for (const std::string& builtin : builtin_interface_ids())
        if (!all.interface(builtin) && std::any_of(cameras.begin(), cameras.end(),
                                                   [&](const Camera& c) { return c.interface == builtin; }))
            interfaces.push_back(*builtin_interface(builtin));
    std::vector<std::string> serials;
    for (const Camera& c : cameras) {
        if (std::find(serials.begin(), serials.end(), c.serial) != serials.end())
            continue;
        serials.push_back(c.serial);
        if (c.plugged && all.interface(c.interface))
            all.cameras.push_back(c);
    }
    return all;
}

bool reachable(const Camera& camera, const Listing& listing)
{
    const InterfaceModel* i = listing.interface(camera.interface);
    if (!i)
        return false; // not listed, so never asked
    if (i->tl == 1)
        return std::any_of(i->subnets.begin(), i->subnets.end(), [&](const auto& subnet) {
            return (camera.ip & subnet.second) == (subnet.first & subnet.second) && camera.ip != subnet.first;
        });
    if (i->tl == 2)
        return camera.driverStatus == "Reachable";
    return true;
}

} // namespace quorel::fuzz::simconfig
