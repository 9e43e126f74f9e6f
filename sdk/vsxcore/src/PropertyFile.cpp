/*
 * Saves a property map's persistent features to a JSON file and loads such a file back into the
 * map. Saving holds the host's lock while it reads every value, and for a feature that has a
 * selector it writes one entry per selector entry by switching the selector for each read and
 * restoring it afterwards. Loading first checks and converts every entry, sorting them into auto
 * switches, plain values and selectors, and fails the whole file on the first malformed one. Only
 * then does it write, in this order: auto functions off, values, refused values once more, the
 * file's auto settings, the last refused values, and the selectors. Entries the camera does not
 * know or refuses are collected and reported in one warning, and the load still succeeds.
 */
#include "PropertyFile.h"

#include "Camera.h"
#include "FeatureHost.h"
#include "JsonInput.h"
#include "Log.h"
#include "PropertyMap.h"
#include "TextUtil.h"
#include "media/AtomicFile.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <nlohmann/json.hpp>

namespace vsxsim {

using nlohmann::json;

namespace {

// The "format" tag; load rejects any file whose tag is missing or differs.
const char* kFormat = "vsxsim-property-map";
// Saved first and in this order. Load keeps file order for plain values, so pixel format, binning,
// decimation and size are written before the offsets and other features whose ranges they may
// limit.
const char* kFormatGroup[] = {"PixelFormat",
                              "BinningHorizontal",
                              "BinningVertical",
                              "DecimationHorizontal",
                              "DecimationVertical",
                              "Binning",
                              "Width",
                              "Height",
                              "OffsetX",
                              "OffsetY"};
// Both spellings are listed. Load switches off each one the map has before writing values, and
// writes the file's values for them only after the plain values.
const char* kAutoSwitches[] = {"ExposureAuto",  "GainAuto",  "BalanceWhiteAuto",
                               "Exposure_Auto", "Gain_Auto", "WhiteBalance_Auto"};

bool is_auto_switch(const std::string& name)
{
    return std::find_if(std::begin(kAutoSwitches), std::end(kAutoSwitches),
                        [&](const char* n) { return name == n; }) != std::end(kAutoSwitches);
}

// Only persistent, writable, non-simulation features of the six value kinds are saved. Load skips
// a known feature that fails this test as "not writable".
bool serialisable(const Feature* f)
{
    if (!f->persistent || f->read_only || f->simulation)
        return false;
    switch (f->kind) {
    case FeatureKind::Integer:
    case FeatureKind::Float:
    case FeatureKind::Enumeration:
    case FeatureKind::Boolean:
    case FeatureKind::String:
    case FeatureKind::Register:
        return true;
    default:
        return false;
    }
}

// The caller must hold the host's mutex. An enumeration whose index lies outside its entry list is
// written with an empty name, and a register is written under "base64" instead of "value".
json value_json(FeatureHost& host, Feature& f)
{
    FeatureValue v = host.read_locked(f);
    json j;
    j["name"] = f.name;
    switch (f.kind) {
    case FeatureKind::Integer:
        j["value"] = v.i;
        break;
    case FeatureKind::Float:
        j["value"] = v.f;
        break;
    case FeatureKind::Boolean:
        j["value"] = v.i != 0;
        break;
    case FeatureKind::String:
        j["value"] = v.s;
        break;
    case FeatureKind::Enumeration:
        j["value"] = (v.i >= 0 && static_cast<size_t>(v.i) < f.entries.size())
                         ? f.entries[static_cast<size_t>(v.i)]->name
                         : std::string();
        break;
    case FeatureKind::Register:
        j["base64"] = text::base64_encode(v.bytes);
        break;
    default:
        break;
    }
    return j;
}

// Written under the target's temporary name, synced and renamed over it.
Status write_atomically(const std::string& path, const std::string& text)
{
    // The text is committed only if the open succeeds. A failed open or commit has its media
    // status code and message passed on unchanged.
    media::AtomicFile file(path);
    if (media::Status opened = file.open(); !opened.ok())
        return {opened.code, opened.message};
    file.write(text.data(), text.size());
    media::Status committed = file.commit();
    return committed.ok() ? Status{} : Status{committed.code, committed.message};
}

// One entry of a file, checked and converted before anything is written.
struct Prepared {
    Feature* feature = nullptr;
    FeatureValue value;
    int64_t selector_index = -1; // the selector entry the value belongs to; -1: the current one
};

// Also used by load to accept an unknown feature's entry: it needs a scalar "value" or a "base64"
// text to count as well formed.
bool is_scalar(const json& v)
{
    return v.is_string() || v.is_number() || v.is_boolean();
}

// Why an entry's value does not fit its feature; empty when it does.
std::string convert(const Feature& f, const json& j, FeatureValue& v, std::string& skip)
{
    // A non-empty return is a fault that fails the whole file. Setting skip instead only drops
    // this entry, as for an enumeration entry or kind this camera lacks.
    if (f.kind == FeatureKind::Register) {
        auto it = j.find("base64");
        if (it == j.end() || !it->is_string())
            return "has no \"base64\" text";
        auto bytes = text::base64_decode(it->get<std::string>());
        if (!bytes)
            return "has a \"base64\" text that is not Base64";
        v.bytes = std::move(*bytes);
        return {};
    }
    auto it = j.find("value");
    if (it == j.end())
        return "has no \"value\"";
    const json& value = *it;
    if (!is_scalar(value))
        return "has a \"value\" that is not a number, text or truth value";
    switch (f.kind) {
    case FeatureKind::Integer:
        // nlohmann stores non-negative integers as unsigned, so in practice this branch takes only
        // negative values. For example, 5 goes to the unsigned branch below and -5 stays here.
        if (value.is_number_integer() && !value.is_number_unsigned()) {
            v.i = value.get<int64_t>();
            return {};
        }
        // 9223372036854775807 fits; 9223372036854775808 is rejected.
        if (value.is_number_unsigned()) {
            if (value.get<uint64_t>() > static_cast<uint64_t>(INT64_MAX))
                return "has a \"value\" outside the 64-bit range";
            v.i = static_cast<int64_t>(value.get<uint64_t>());
            return {};
        }
        if (value.is_number_float()) {
            const double d = value.get<double>();
            // 2^63 is the first double past the range.
            if (!(d >= -9223372036854775808.0 && d < 9223372036854775808.0) || std::trunc(d) != d)
                return "has a \"value\" that is not a 64-bit integer";
            v.i = static_cast<int64_t>(d);
            return {};
        }
        return "has a \"value\" that is not an integer";
    case FeatureKind::Float:
        if (!value.is_number())
            return "has a \"value\" that is not a number";
        v.f = value.get<double>();
        return {};
    case FeatureKind::Boolean:
        if (!value.is_boolean())
            return "has a \"value\" that is not true or false";
        v.i = value.get<bool>() ? 1 : 0;
        return {};
    case FeatureKind::String:
        if (!value.is_string())
            return "has a \"value\" that is not a text";
        v.s = value.get<std::string>();
        return {};
    case FeatureKind::Enumeration: {
        if (!value.is_string())
            return "has a \"value\" that is not an entry name";
        // An unknown entry name is a skip, not a fault, so a file from a model with other entries
        // still loads.
        const Feature* e = f.entry_by_name(value.get<std::string>());
        if (!e)
            skip = "no entry '" + value.get<std::string>() + "'";
        else
            v.i = f.entry_index(e);
        return {};
    }
    default:
        skip = "not a value feature";
        return {};
    }
}

} // namespace

// access_status is checked under the lock, so a host that cannot be accessed yields its status and
// writes nothing. The file is written only after the lock is released.
Status PropertyFile::save(PropertyMap& map, const std::string& path)
{
    FeatureHost& host = *map.host();
    json root;
    root["format"] = kFormat;
    root["version"] = 1;
    root["map"] = map.map_kind();
    json features = json::array();
    {
        std::lock_guard<std::mutex> lock(host.mutex());
        if (Status s = host.access_status(); !s)
            return s;
        // The device block is written only when the host is a Camera; load does not read it.
        if (auto* camera = dynamic_cast<Camera*>(&host))
            root["device"] = {{"model", camera->model()},
                              {"serial", camera->serial()},
                              {"uniqueName", camera->unique_name()}};
        std::vector<Feature*> order;
        for (const char* name : kFormatGroup)
            if (Feature* f = map.find(name))
                order.push_back(f);
        // Appends every remaining feature after the format group, so each feature appears once in
        // order.
        for (Feature* f : map.all_features())
            if (std::find(order.begin(), order.end(), f) == order.end())
                order.push_back(f);
        for (Feature* f : order) {
            if (!serialisable(f))
                continue;
            if (!f->selector) {
                features.push_back(value_json(host, *f));
                continue;
            }
            Feature* sel = f->selector;
            // The selector is switched directly in values[0] rather than through the host's write
            // path, and is put back after the loop. For example, a selector with entries A, B, C
            // yields three entries, each tagged with {"selector": "A"}, then "B", then "C".
            int64_t saved = sel->values[0].i;
            for (size_t i = 0; i < sel->entries.size(); ++i) {
                sel->values[0].i = static_cast<int64_t>(i);
                json j = value_json(host, *f);
                j["selectors"] = {{sel->name, sel->entries[i]->name}};
                features.push_back(j);
            }
            sel->values[0].i = saved;
        }
    }
    root["features"] = features;
    return write_atomically(path, root.dump(4) + "\n");
}

Status PropertyFile::load(PropertyMap& map, const std::string& path)
{
    // Reading and parsing happen before the host lock is taken. Any read or parse failure returns
    // before the camera is touched.
    std::string text;
    if (Status read = json_input::read_file(path, text); !read)
        return read;
    auto not_a_file = Status{kFileFormat, "'" + path + "' is not a property-map file"};
    json root;
    if (Status parsed = json_input::parse(text, root); !parsed)
        return {kFileFormat, not_a_file.message + ": " + parsed.message};
    if (!root.is_object())
        return not_a_file;
    auto format = root.find("format");
    auto kind = root.find("map");
    auto features = root.find("features");
    if (format == root.end() || !format->is_string() || format->get<std::string>() != kFormat)
        return not_a_file;
    // A file for another kind of map is refused with both kinds named. The file's kind reads
    // "different" when it is missing or not a text.
    if (kind == root.end() || !kind->is_string() || kind->get<std::string>() != map.map_kind())
        return {kFileFormat, "'" + path + "' holds a " +
                                 (kind != root.end() && kind->is_string() ? kind->get<std::string>()
                                                                          : std::string("different")) +
                                 " map, not a " + map.map_kind() + " map"};
    if (features == root.end() || !features->is_array())
        return not_a_file;

    FeatureHost& host = *map.host();
    std::vector<std::string> skipped;
    // The lock is held from validation through every write, so no other writer sees a half-loaded
    // file.
    std::lock_guard<std::mutex> lock(host.mutex());
    if (Status s = host.access_status(); !s)
        return s;

    // Every entry is checked before the first write: a malformed one fails the
    // whole file and leaves the camera as it was. Entries this camera does not
    // know (another model's features, entries and selector entries) are skipped.
    std::vector<Prepared> autos, values, selectors;
    for (size_t index = 0; index < features->size(); ++index) {
        const json& j = (*features)[index];
        const std::string entry = "'" + path + "': feature entry " + std::to_string(index + 1);
        if (!j.is_object())
            return {kFileFormat, entry + " is not an object"};
        auto name_it = j.find("name");
        if (name_it == j.end() || !name_it->is_string() || name_it->get<std::string>().empty())
            return {kFileFormat, entry + " has no \"name\""};
        const std::string name = name_it->get<std::string>();
        const std::string named = entry + " (\"" + name + "\") ";
        auto sel_it = j.find("selectors");
        if (sel_it != j.end()) {
            if (!sel_it->is_object())
                return {kFileFormat, named + "has \"selectors\" that are not an object"};
            // Each selector choice must be a text. Whether it names a real entry is decided later
            // and leads only to a skip.
            for (const auto& [selector, choice] : sel_it->items())
                if (!choice.is_string())
                    return {kFileFormat, named + "names no entry of the selector \"" + selector + "\""};
        }
        // An unknown feature is still checked for a value, so a malformed entry fails the file
        // even when its feature is absent.
        Feature* f = map.find(name);
        if (!f) {
            // Still a well-formed entry: a value or a register's bytes.
            auto value = j.find("value");
            auto bytes = j.find("base64");
            if ((value == j.end() || !is_scalar(*value)) && (bytes == j.end() || !bytes->is_string()))
                return {kFileFormat, named + "has no \"value\""};
            skipped.push_back(name + " (unknown)");
            continue;
        }
        Prepared p;
        p.feature = f;
        std::string skip;
        if (std::string fault = convert(*f, j, p.value, skip); !fault.empty())
            return {kFileFormat, named + fault};
        if (skip.empty() && !serialisable(f))
            skip = "not writable";
        // An entry for a selected feature without "selectors" keeps index -1 and is written at
        // whatever selector entry is current.
        if (skip.empty() && f->selector && sel_it != j.end()) {
            auto choice = sel_it->find(f->selector->name);
            const Feature* e =
                choice != sel_it->end() ? f->selector->entry_by_name(choice->get<std::string>()) : nullptr;
            if (!e)
                skip = "unknown selector entry";
            else
                p.selector_index = f->selector->entry_index(e);
        }
        if (!skip.empty()) {
            skipped.push_back(name + " (" + skip + ")");
            continue;
        }
        // A feature that selects some other feature of this map is written last. The selection the
        // file leaves is therefore the one that remains, not one switched by the value writes.
        bool is_selector = false;
        for (const auto& owned : map.owned())
            if (owned->selector == f)
                is_selector = true;
        if (is_auto_switch(name))
            autos.push_back(std::move(p));
        else if (is_selector)
            selectors.push_back(std::move(p));
        else
            values.push_back(std::move(p));
    }

    ChangeScope scope(host);
    // Writes one entry; the camera's refusal, or an empty text.
    auto write = [&](Prepared& p) -> std::string {
        Feature& f = *p.feature;
        // Select the entry this value belongs to.
        int64_t saved_selector = -1;
        if (p.selector_index >= 0) {
            saved_selector = f.selector->values[0].i;
            f.selector->values[0].i = p.selector_index;
        }
        Status st = host.write_locked(f, p.value, Origin::Program);
        if (saved_selector >= 0)
            f.selector->values[0].i = saved_selector;
        return st ? std::string() : st.message;
    };
    auto apply = [&](Prepared& p) {
        if (std::string refused = write(p); !refused.empty())
            skipped.push_back(p.feature->name + " (" + refused + ")");
    };
    // Auto functions off first, so that their value features can be written;
    // the file's auto settings follow the values, the selectors come last.
    for (const char* name : kAutoSwitches)
        if (Feature* f = map.find(name))
            host.store_int_locked(*f, 0);
    // A value refused at first may fit once the values after it are in (a
    // size that the offset limits, an offset that the size limits): the
    // refused ones are tried once more.
    std::vector<Prepared*> refused;
    // Refusals from this first pass are not reported yet. For example, if the camera limits width
    // plus offset to the sensor, a new width can be refused under the old offset and accepted
    // after the file's offset is in.
    for (auto& p : values)
        if (!write(p).empty())
            refused.push_back(&p);
    // Values refused twice are held back, without a report, until after the autos.
    std::vector<Prepared*> waiting;
    for (Prepared* p : refused)
        if (!write(*p).empty())
            waiting.push_back(p);
    // Refusals from here on are reported through apply.
    for (auto& p : autos)
        apply(p);
    // A value that only its auto function makes available (the reference of
    // an auto exposure) is refused while the autos are off: it is tried once
    // more after them.
    for (Prepared* p : waiting)
        apply(*p);
    for (auto& p : selectors)
        apply(p);
    // Skips and refusals go into one warning; the load still returns success.
    if (!skipped.empty()) {
        std::string list;
        for (const auto& s : skipped)
            list += (list.empty() ? "" : ", ") + s;
        Log::warn("property file '" + path + "': skipped " + list);
    }
    return {};
}

} // namespace vsxsim
