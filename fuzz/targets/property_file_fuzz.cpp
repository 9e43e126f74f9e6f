// A camera's own state file (the simulated camera library's property-map
// file), read through the device property map as the program reads it when a
// camera opens. The file's rules are written out here, apart from the reader,
// with the camera's persistent features:
// - a file is well formed when it is JSON (at most kDeepestJson levels deep)
//   of an object whose "format" is "vsxsim-property-map", whose "map" is
//   "device" and whose "features" is an array of entries: each an object with
//   a non-empty text "name", "selectors" (when there) an object of texts, and
//   a value that fits the named feature: for a feature the camera does not
//   know a number, text or truth value "value" or a text "base64"; for a
//   register a "base64" text in Base64; for any other feature a "value" that
//   is a number, text or truth value, and for an integer a whole number within
//   64 bits, for a float a number, for a truth value true or false, for a text
//   or an enumeration a text. Any other file is refused as malformed and
//   changes nothing.
// - Of a well-formed file each entry of a persistent feature sets it (for a
//   selected feature the value under the selector entry it names, or under the
//   one selected before the load when it names none), except an enumeration
//   entry the feature does not have or a selector entry the selector does not
//   have; those entries, and those of features the camera does not know or
//   does not keep, are skipped. The library's log names the skipped entries
//   in one line, in file order, each with its reason ("unknown", "not
//   writable", "not a value feature", "no entry '<value>'", "unknown selector
//   entry"), and after them the entries whose values the camera refused,
//   each with the camera's reason: no entry the camera took is named there.
//   A reason names its feature and, while the camera still refuses every
//   value the file gives that feature, is what the camera answers now when
//   the target writes one of them.
//   So after the load every feature holds what it held before
//   or a value the file gives it; one whose file value is not what it holds
//   now is refused by the camera (tried here with the selector entry of that
//   value). The camera itself brings the frame rate within what its image
//   size and format allow, so the frame rate may also be at its lowest or
//   highest rate.
// - The camera's own state file, written as it opened, reads back to exactly
//   that state: every run starts from it, then selects in each selector an
//   entry the input's bytes choose, so that a value without "selectors" has
//   another entry than the first to go to.
// Whatever the file holds: nothing throws, and the camera's state can be
// written and read back afterwards.

#include "FuzzSupport.h"
#include "WholeNumber.h"
#include "app/Utf8.h"
#include "device/DeviceEnum.h"
#include "device/Grabber.h"
#include "device/PropertyMap.h"
#include "device/VsxError.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <exception>
#include <filesystem>
#include <map>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <utility>
#include <vector>
#include <vsxcore.h>

namespace {

constexpr const char* kReader = "PropertyMap::deserializeFromFile";
using nlohmann::json;

// The kinds of the library's features (vsx_prop_get_type).
enum Kind { Integer = 1, Float = 2, Enumeration = 3, Boolean = 4, String = 5, Register = 8 };

// The simulated USB camera's persistent features, as its state file lists
// them; the run stops at start when the camera keeps others.
struct Persistent {
    const char* name;
    Kind kind;
    const char* selector = nullptr; // the feature that selects its value
    bool frameRate = false;         // brought within its range by the camera
};
const Persistent kPersistent[] = {{"PixelFormat", Enumeration},
                                  {"Width", Integer},
                                  {"Height", Integer},
                                  {"OffsetX", Integer},
                                  {"OffsetY", Integer},
                                  {"DeviceUserID", String},
                                  {"ReverseX", Boolean},
                                  {"ReverseY", Boolean},
                                  {"TestPattern", Enumeration},
                                  {"FrameIdStamp", Boolean},
                                  {"AcquisitionMode", Enumeration},
                                  {"AcquisitionFrameRate", Float, nullptr, true},
                                  {"ExposureTime", Float},
                                  {"ExposureAuto", Enumeration},
                                  {"ExposureAutoReference", Integer},
                                  {"ExposureAutoLowerLimit", Float},
                                  {"ExposureAutoUpperLimit", Float},
                                  {"ExposureAutoUpperLimitAuto", Boolean},
                                  {"Gain", Float},
                                  {"GainAuto", Enumeration},
                                  {"GainAutoLowerLimit", Float},
                                  {"GainAutoUpperLimit", Float},
                                  {"BlackLevel", Float},
                                  {"Gamma", Float},
                                  {"BalanceRatioSelector", Enumeration},
                                  {"BalanceRatio", Float, "BalanceRatioSelector"},
                                  {"BalanceWhiteAuto", Enumeration},
                                  {"UserSetSelector", Enumeration},
                                  {"UserSetDefault", Enumeration}};

const Persistent* persistent(const std::string& name)
{
    for (const Persistent& p : kPersistent)
        if (name == p.name)
            return &p;
    return nullptr;
}

std::unique_ptr<vsx::Grabber>& g_grabber = *new std::unique_ptr<vsx::Grabber>();
std::string g_initial;                // the camera's state file as opened
std::string g_autosOn;                // the same with every auto function Continuous
std::map<std::string, json> g_opened; // its features as opened (null: not available)
std::map<std::string, json> g_held;   // the same, with the values of those not available
std::filesystem::path g_log;          // the library's log

std::string state_of(const vsx::PropertyMap& map)
{
    const auto path = quorel::fuzz::home() / "state-now.json";
    vsx::Error err(vsx::Error::Record);
    if (!map.serializeToFile(app::path_to_wide(path), err))
        quorel::fuzz::fail(kReader, "the camera's state cannot be written: " + err.message());
    return quorel::fuzz::read_file(path);
}

std::vector<std::string> entries_of(const vsx::PropertyMap& map, const std::string& name)
{
    std::vector<std::string> names;
    vsx::Error err(vsx::Error::Record);
    if (const vsx::PropEnumeration e = map.findEnumeration(name, err))
        for (const vsx::Property& entry : e.entries(err))
            names.push_back(entry.name(err));
    return names;
}

// One feature's value as the camera gives it (null when it gives none).
json value_of(const vsx::PropertyMap& map, const Persistent& f)
{
    vsx::Error err(vsx::Error::Record);
    json value;
    switch (f.kind) {
    case Integer:
        if (const vsx::PropInteger p = map.findInteger(f.name, err))
            value = p.value(err);
        break;
    case Float:
        if (const vsx::PropFloat p = map.findFloat(f.name, err))
            value = p.value(err);
        break;
    case Boolean:
        if (const vsx::PropBoolean p = map.findBoolean(f.name, err))
            value = p.value(err);
        break;
    case String:
        if (const vsx::PropString p = map.findString(f.name, err))
            value = p.getValue(err);
        break;
    case Enumeration:
        if (const vsx::PropEnumeration p = map.findEnumeration(f.name, err))
            value = p.selectedEntryName(err);
        break;
    default:
        break;
    }
    return err.code == vsx::Error::kNoError ? value : json();
}

// Runs the body with the selector at the entry, and puts the selector back.
template <class Body>
void with_selector(const vsx::PropertyMap& map, const Persistent& f, const std::string& entry, Body body)
{
    if (!f.selector) {
        body();
        return;
    }
    vsx::Error err(vsx::Error::Record);
    const vsx::PropEnumeration selector = map.findEnumeration(f.selector, err);
    const std::string was = selector.selectedEntryName(err);
    if (!selector.setValue(entry, err))
        quorel::fuzz::fail(kReader, std::string("the selector ") + f.selector + " does not take its entry " +
                                        entry + ": " + err.message());
    body();
    selector.setValue(was, err);
}

// Every persistent feature's value, keyed by its name and, for a selected
// one, "[<selector entry>]".
std::map<std::string, json> values_of(const vsx::PropertyMap& map)
{
    std::map<std::string, json> values;
    for (const Persistent& f : kPersistent) {
        if (!f.selector) {
            values[f.name] = value_of(map, f);
            continue;
        }
        for (const std::string& entry : entries_of(map, f.selector))
            with_selector(map, f, entry,
                          [&] { values[std::string(f.name) + "[" + entry + "]"] = value_of(map, f); });
    }
    return values;
}

std::string first_difference(const std::map<std::string, json>& now, const std::map<std::string, json>& was)
{
    for (const auto& [key, value] : was) {
        const auto it = now.find(key);
        if (it == now.end())
            return key + " is gone";
        if (it->second != value)
            return key + " is " + it->second.dump() + " instead of " + value.dump();
    }
    return {};
}

// Base64 as the file's registers hold it: groups of four of A-Z, a-z, 0-9,
// '+' and '/', the last group ending in at most two '='.
bool base64(const std::string& text)
{
    if (text.size() % 4 != 0)
        return false;
    for (size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        const bool digit = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
                           c == '+' || c == '/';
        const size_t fromEnd = text.size() - i;
        const bool padding = c == '=' && fromEnd <= 2 && (fromEnd == 1 || text.back() == '=');
        if (!digit && !padding)
            return false;
    }
    return true;
}

bool scalar(const json& v)
{
    return v.is_string() || v.is_number() || v.is_boolean();
}

// A float as the camera stores it: on a feature with an increment, a value
// within its range goes to the nearest step from its minimum (never past its
// maximum); one outside it is refused as it is.
double on_grid(const vsx::PropertyMap& map, const char* name, double value)
{
    vsx::Error err(vsx::Error::Record);
    const vsx::PropFloat f = map.findFloat(name, err);
    const double increment = f.increment(err);
    if (f.incrementMode(err) != 0 || !(increment > 0.0) || !std::isfinite(value))
        return value;
    const double minimum = f.minimum(err);
    const double maximum = f.maximum(err);
    if (!(value >= minimum && value <= maximum))
        return value;
    return std::min(maximum, minimum + std::round((value - minimum) / increment) * increment);
}

// One entry that sets a persistent feature: its key (as values_of keys it),
// the value as the camera holds it, and the selector entry it goes to.
struct Setting {
    std::string key;
    const Persistent* feature;
    json value;
    std::string selectorEntry; // empty: no selector
};

// An entry the camera skips, with the reason the library gives for it.
struct Skipped {
    std::string name;
    std::string reason;
};

// What a text must do by the rules: none when it is malformed; else the
// settings in file order and the entries skipped.
struct Outcome {
    std::vector<Setting> settings;
    std::vector<Skipped> skipped;
};

std::optional<Outcome> outcome_of(const std::string& text, const vsx::PropertyMap& map,
                                  const std::map<std::string, json>& before)
{
    const json root = quorel::fuzz::parse_within_bound(text);
    if (!root.is_object())
        return std::nullopt;
    const auto format = root.find("format");
    const auto kind = root.find("map");
    const auto features = root.find("features");
    if (format == root.end() || *format != "vsxsim-property-map" || kind == root.end() || *kind != "device" ||
        features == root.end() || !features->is_array())
        return std::nullopt;
    Outcome outcome;
    for (const json& entry : *features) {
        if (!entry.is_object())
            return std::nullopt;
        const auto name = entry.find("name");
        if (name == entry.end() || !name->is_string() || name->get<std::string>().empty())
            return std::nullopt;
        const auto selectors = entry.find("selectors");
        if (selectors != entry.end() &&
            (!selectors->is_object() ||
             std::any_of(selectors->begin(), selectors->end(), [](const json& c) { return !c.is_string(); })))
            return std::nullopt;
        const auto value = entry.find("value");
        const bool hasValue = value != entry.end() && scalar(*value);
        const auto bytes = entry.find("base64");
        const bool hasBytes = bytes != entry.end() && bytes->is_string();
        // No feature's name holds a NUL (the camera is asked by C texts).
        vsx::Error err(vsx::Error::Record);
        const bool nul = name->get<std::string>().find('\0') != std::string::npos;
        const vsx::Property known = nul ? vsx::Property() : map.find(*name, err);
        if (!known) {
            if (!hasValue && !hasBytes)
                return std::nullopt;
            outcome.skipped.push_back({*name, "unknown"});
            continue;
        }
        const int type = known.type(err);
        if (type == Register) {
            if (!hasBytes || !base64(bytes->get<std::string>()))
                return std::nullopt;
            outcome.skipped.push_back({*name, "not writable"}); // the camera keeps no register in its file
            continue;
        }
        if (!hasValue)
            return std::nullopt;
        const bool fits = type == Integer       ? quorel::fuzz::whole_number_of<int64_t>(*value).has_value()
                          : type == Float       ? value->is_number()
                          : type == Boolean     ? value->is_boolean()
                          : type == String      ? value->is_string()
                          : type == Enumeration ? value->is_string()
                                                : true;
        if (!fits)
            return std::nullopt;
        const Persistent* kept = persistent(*name);
        // An enumeration's value that is none of its entries is skipped for
        // that, kept by the camera or not.
        if (type == Enumeration) {
            const std::vector<std::string> names = entries_of(map, *name);
            if (std::find(names.begin(), names.end(), value->get<std::string>()) == names.end()) {
                outcome.skipped.push_back({*name, "no entry '" + value->get<std::string>() + "'"});
                continue;
            }
        }
        if (!kept) {
            const bool valueKind =
                type == Integer || type == Float || type == Boolean || type == String || type == Enumeration;
            outcome.skipped.push_back({*name, valueKind ? "not writable" : "not a value feature"});
            continue;
        }
        Setting s{*name, kept, *value, {}};
        if (kept->kind == Integer)
            s.value = *quorel::fuzz::whole_number_of<int64_t>(*value);
        else if (kept->kind == Float)
            s.value = on_grid(map, kept->name, value->get<double>());
        if (kept->selector) {
            const std::vector<std::string> names = entries_of(map, kept->selector);
            std::string choice = before.at(kept->selector).get<std::string>(); // selected before the load
            if (selectors != entry.end()) {
                const auto named = selectors->find(kept->selector);
                choice = named != selectors->end() ? named->get<std::string>() : std::string();
            }
            if (std::find(names.begin(), names.end(), choice) == names.end()) {
                outcome.skipped.push_back({*name, "unknown selector entry"});
                continue;
            }
            s.selectorEntry = choice;
            s.key += "[" + choice + "]";
        }
        outcome.settings.push_back(std::move(s));
    }
    return outcome;
}

// Writes the value to the feature as the program would; whether the camera
// took it (its refusal in err).
bool write_value(const vsx::PropertyMap& map, const Persistent& f, const json& value, vsx::Error& err)
{
    const std::string name = f.name;
    switch (f.kind) {
    case Integer:
        return map.findInteger(name, err).setValue(value.get<int64_t>(), err);
    case Float:
        return map.findFloat(name, err).setValue(value.get<double>(), err);
    case Boolean:
        return map.findBoolean(name, err).setValue(value.get<bool>(), err);
    case String:
        return map.findString(name, err).setValue(value.get<std::string>(), err);
    case Enumeration:
        return map.findEnumeration(name, err).setValue(value.get<std::string>(), err);
    default:
        return false;
    }
}

// Whether the camera takes the value for the feature now (it is written).
bool camera_takes(const vsx::PropertyMap& map, const Setting& s)
{
    bool taken = false;
    with_selector(map, *s.feature, s.selectorEntry, [&] {
        vsx::Error err(vsx::Error::Record);
        taken = write_value(map, *s.feature, s.value, err);
    });
    return taken;
}

// The camera's own reason for refusing the entry's value now, asked by
// writing it (under the selector entry of that value); none when the camera
// takes it now, and then the value it held is written back.
std::optional<std::string> refusal_now(const vsx::PropertyMap& map, const Setting& s)
{
    std::optional<std::string> refusal;
    with_selector(map, *s.feature, s.selectorEntry, [&] {
        const json was = value_of(map, *s.feature);
        vsx::Error err(vsx::Error::Record);
        if (!write_value(map, *s.feature, s.value, err)) {
            refusal = err.message();
            return;
        }
        if (!was.is_null())
            write_value(map, *s.feature, was, err);
    });
    return refusal;
}

// The lowest and the highest frame rate the camera allows now.
std::vector<json> frame_rate_ends(const vsx::PropertyMap& map)
{
    vsx::Error err(vsx::Error::Record);
    const vsx::PropFloat rate = map.findFloat("AcquisitionFrameRate", err);
    return {rate.minimum(err), rate.maximum(err)};
}

// Holds the camera after a well-formed file to the rules (see the top).
void check_well_formed(const vsx::PropertyMap& map, const Outcome& outcome,
                       const std::map<std::string, json>& held)
{
    const std::map<std::string, json> now = values_of(map);
    for (const auto& [key, value] : now) {
        if (value.is_null())
            continue; // not available now: the camera does not tell its value
        std::vector<json> allowed{held.at(key)};
        const Setting* last = nullptr;
        for (const Setting& s : outcome.settings)
            if (s.key == key) {
                allowed.push_back(s.value);
                last = &s;
            }
        const Persistent& feature = *persistent(key.substr(0, key.find('[')));
        if (feature.frameRate)
            for (const json& end : frame_rate_ends(map))
                allowed.push_back(end);
        if (std::find(allowed.begin(), allowed.end(), value) == allowed.end())
            quorel::fuzz::fail(kReader, key + " is " + value.dump() + ", which it held neither before (" +
                                            held.at(key).dump() + ") nor is given by the file");
        // The frame rate follows the other values; the camera may have
        // brought the file's rate within its range and away from it again.
        if (last && value != last->value && !feature.frameRate && camera_takes(map, *last))
            quorel::fuzz::fail(kReader, key + " is " + value.dump() +
                                            ", though the camera takes the file's " + last->value.dump());
    }
}

// Whether the reason is one the library gives for an entry it skips before
// anything is written (rather than the camera's refusal of a value).
bool reason_of_a_skip(const std::string& reason)
{
    return reason == "unknown" || reason == "not writable" || reason == "not a value feature" ||
           reason == "unknown selector entry" || reason.rfind("no entry '", 0) == 0;
}

// The library names the entries it skipped in one line, in file order, each
// with its reason: "skipped A (unknown), B (no entry 'x')". The entries whose
// values the camera refused when they were written follow, each with the
// camera's reason. So the line begins with exactly the skipped entries, and
// no entry the camera took stands in it. It is a C text: it ends at the first
// NUL of a name or a reason.
void check_skipped(const vsx::PropertyMap& map, const Outcome& outcome, const std::string& log,
                   const std::string& file, const std::map<std::string, json>& held)
{
    std::string listed;
    for (const Skipped& s : outcome.skipped)
        listed += (listed.empty() ? "" : ", ") + s.name + " (" + s.reason + ")";
    const std::string head = "property file '" + file + "': skipped ";
    const size_t line = log.find(head);
    if (line == std::string::npos) {
        FUZZ_CHECK(kReader, outcome.skipped.empty(),
                   "the entry of '" + outcome.skipped.front().name + "' is one to skip (" +
                       outcome.skipped.front().reason + "), and the log names no skipped entry");
        return;
    }
    FUZZ_CHECK(kReader, log.find(head, line + 1) == std::string::npos, "two lines of skipped entries");
    const size_t from = line + head.size();
    const size_t nul = listed.find('\0');
    if (nul != std::string::npos) {
        FUZZ_CHECK(kReader,
                   log.compare(from, nul, listed, 0, nul) == 0 && log.size() > from + nul &&
                       log[from + nul] == '\n',
                   "the skipped entries are named otherwise than " + listed.substr(0, nul) + ": " +
                       log.substr(from, log.find('\n', from) - from));
        return;
    }
    FUZZ_CHECK(kReader, log.compare(from, listed.size(), listed) == 0,
               "the skipped entries are named otherwise than " + listed + ": " +
                   log.substr(from, log.find('\n', from) - from));

    // What follows names features of entries the camera was given.
    std::vector<std::string> given;
    for (const Setting& s : outcome.settings)
        if (std::find(given.begin(), given.end(), s.feature->name) == given.end())
            given.emplace_back(s.feature->name);
    const size_t tailAt = from + listed.size();
    const std::string tail = log.substr(tailAt, log.find('\n', tailAt) - tailAt);
    // The length of "[, ]<name> (" where a refused entry of a given feature begins at `at`.
    const auto refused_entry_at = [&](size_t at, bool first, std::string& which) -> size_t {
        size_t longest = 0;
        for (const std::string& name : given) {
            const std::string begin = (first ? "" : ", ") + name + " (";
            if (tail.compare(at, begin.size(), begin) == 0 && begin.size() > longest) {
                longest = begin.size();
                which = name;
            }
        }
        return longest;
    };
    std::vector<std::pair<std::string, std::string>> refusals; // feature, reason
    size_t at = 0;
    bool first = listed.empty();
    while (at < tail.size()) {
        std::string name;
        const size_t begin = refused_entry_at(at, first, name);
        FUZZ_CHECK(kReader, begin > 0,
                   "the line of skipped entries names '" + tail.substr(at) +
                       "', which the file gives no value");
        size_t next = at + begin;
        std::string unused;
        while (next < tail.size() && refused_entry_at(next, false, unused) == 0)
            ++next;
        const std::string reason = tail.substr(at + begin, next - at - begin);
        FUZZ_CHECK(kReader,
                   reason.size() > 1 && reason.back() == ')' &&
                       !reason_of_a_skip(reason.substr(0, reason.size() - 1)),
                   "the entry of " + name + " is named as skipped with " + reason +
                       ", though the file's entry is one the camera is given");
        refusals.emplace_back(name, reason.substr(0, reason.size() - 1));
        // A value the camera refused is not the one it holds now, unless it
        // held it before (one entry of the feature alone tells).
        const Setting* only = nullptr;
        int count = 0;
        for (const Setting& s : outcome.settings)
            if (s.feature->name == name) {
                only = &s;
                ++count;
            }
        if (count == 1 && !only->feature->frameRate) {
            json now;
            with_selector(map, *only->feature, only->selectorEntry,
                          [&] { now = value_of(map, *only->feature); });
            FUZZ_CHECK(kReader, now != only->value || held.at(only->key) == only->value,
                       "the camera took " + only->key + " = " + only->value.dump() +
                           ", and the log names it as skipped: " + reason);
        }
        at = next;
        first = false;
    }

    // Each reason is the camera's own: it names the feature, and while the
    // camera still refuses every value the file gives the feature, it is the
    // reason the camera gives now for one of them. (The frame rate's range
    // follows the other values, so its reason is not compared.)
    for (const auto& [name, reason] : refusals) {
        FUZZ_CHECK(kReader, reason.find("'" + name + "'") != std::string::npos,
                   "the camera's refusal of " + name + " is given as (" + reason +
                       "), which does not name it");
        if (persistent(name)->frameRate)
            continue;
        std::vector<std::string> now;
        bool allRefused = true;
        for (const Setting& s : outcome.settings) {
            if (s.feature->name != name)
                continue;
            const std::optional<std::string> refusal = refusal_now(map, s);
            if (!refusal) {
                allRefused = false;
                break;
            }
            now.push_back(*refusal);
        }
        FUZZ_CHECK(kReader, !allRefused || std::find(now.begin(), now.end(), reason) != now.end(),
                   "the camera's refusal of " + name + " is given as (" + reason +
                       "), though the camera refuses it with (" + (now.empty() ? "" : now.front()) + ")");
    }
}

// The entry each run selects in the selectors before the file is read, so
// that a value without "selectors" has another entry to go to than the first:
// chosen by the input's bytes.
void select_for_run(const vsx::PropertyMap& map, const std::string& text, std::map<std::string, json>& before)
{
    uint64_t hash = 1469598103934665603u; // FNV-1a
    for (const unsigned char c : text)
        hash = (hash ^ c) * 1099511628211u;
    for (const Persistent& p : kPersistent) {
        if (!p.selector || before.count(p.selector) == 0)
            continue;
        const std::vector<std::string> names = entries_of(map, p.selector);
        if (names.empty())
            continue;
        const std::string& entry = names[hash % names.size()];
        vsx::Error err(vsx::Error::Record);
        if (!map.findEnumeration(p.selector, err).setValue(entry, err))
            quorel::fuzz::fail(kReader, std::string("the selector ") + p.selector +
                                            " does not take its entry " + entry + ": " + err.message());
        before[p.selector] = entry;
    }
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    quorel::fuzz::init_environment();
    // The library's warnings (skipped entries among them) go to a log of our own.
    g_log = quorel::fuzz::home() / "vsxsim.log";
    ::setenv("VSXSIM_LOG", g_log.c_str(), 1);
    ::setenv("VSXSIM_LOG_LEVEL", "1", 1);
    const vsx_init_config config{2, 0, 1, nullptr};
    if (!vsx_init_library(&config))
        quorel::fuzz::fail(kReader, "the camera library does not start");
    vsx::Error err(vsx::Error::Record);
    for (const vsx::DeviceInfo& device : vsx::DeviceEnum::enumDevices(err)) {
        if (device.uniqueName(err) != "QU3-C13B-41000001")
            continue;
        g_grabber = std::make_unique<vsx::Grabber>();
        if (!g_grabber->deviceOpen(device, err))
            quorel::fuzz::fail(kReader, "the camera does not open: " + err.message());
    }
    if (!g_grabber)
        quorel::fuzz::fail(kReader, "no simulated USB camera");
    const vsx::PropertyMap map = g_grabber->devicePropertyMap(err);
    g_initial = state_of(map);
    g_opened = values_of(map);
    // A feature that is not available does not tell its value: its value as
    // opened is the one its state file was written with.
    g_held = g_opened;
    const json initial = json::parse(g_initial);
    for (const json& entry : initial.at("features")) {
        std::string key = entry.at("name");
        if (const auto selectors = entry.find("selectors"); selectors != entry.end())
            key += "[" + selectors->begin()->get<std::string>() + "]";
        if (const auto held = g_held.find(key); held != g_held.end() && held->second.is_null())
            held->second = entry.at("value");
    }
    // The camera keeps exactly the features written out above.
    std::vector<std::string> kept, listed;
    for (const json& entry : initial.at("features"))
        if (std::find(kept.begin(), kept.end(), entry.at("name")) == kept.end())
            kept.push_back(entry.at("name"));
    for (const Persistent& p : kPersistent)
        listed.emplace_back(p.name);
    if (kept != listed)
        quorel::fuzz::fail(kReader, "the camera keeps other features than those written in the target");
    // A value that only an auto function makes available (the auto
    // exposure's reference) is restored while the autos are on.
    json autosOn = initial;
    for (json& entry : autosOn.at("features"))
        for (const char* automatic : {"ExposureAuto", "GainAuto", "BalanceWhiteAuto"})
            if (entry.at("name") == automatic)
                entry["value"] = "Continuous";
    g_autosOn = autosOn.dump();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const vsx::PropertyMap map = g_grabber->devicePropertyMap();
    // Every run starts from the state the camera opened with, which its own
    // file gives back exactly (after the same with the autos on, for the
    // values only they make available).
    const auto initial = quorel::fuzz::home() / "state-initial.json";
    for (const std::string* state : {&g_autosOn, &g_initial}) {
        quorel::fuzz::write_file(initial, *state);
        vsx::Error reset(vsx::Error::Record);
        if (!map.deserializeFromFile(app::path_to_wide(initial), reset))
            quorel::fuzz::fail(kReader, "the camera's own state is refused: " + reset.message());
    }
    if (const std::string difference = first_difference(values_of(map), g_opened); !difference.empty())
        quorel::fuzz::fail(kReader, "the camera's own state file does not read back: " + difference);
    FUZZ_CHECK(kReader, state_of(map) == g_initial, "the camera's own state file does not read back");

    const std::string text(reinterpret_cast<const char*>(data), size);
    std::map<std::string, json> before = g_opened;
    select_for_run(map, text, before);
    std::map<std::string, json> held = g_held;
    for (const auto& [key, value] : before)
        if (!value.is_null())
            held[key] = value;
    const std::string stateBefore = state_of(map);
    const std::optional<Outcome> outcome = outcome_of(text, map, before);
    const auto path = quorel::fuzz::home() / "QU3-C13B-41000001.json";
    quorel::fuzz::write_file(path, data, size);
    std::filesystem::resize_file(g_log, 0);
    vsx::Error err(vsx::Error::Record);
    bool loaded = false;
    try {
        loaded = map.deserializeFromFile(app::path_to_wide(path), err);
    } catch (const std::exception& e) {
        quorel::fuzz::fail(kReader, std::string("threw: ") + e.what());
    }
    if (!outcome) {
        FUZZ_CHECK(kReader, !loaded && err.code == VSX_ERROR_FILE_FORMAT,
                   "a malformed file was not refused as malformed: " + err.message());
        const std::string difference = first_difference(values_of(map), before);
        FUZZ_CHECK(kReader, difference.empty(), "a malformed file changed the camera: " + difference);
        FUZZ_CHECK(kReader, state_of(map) == stateBefore, "a malformed file changed the camera's state file");
    } else {
        FUZZ_CHECK(kReader, loaded, "a well-formed file was refused: " + err.message());
        const std::string log = quorel::fuzz::read_file(g_log);
        check_well_formed(map, *outcome, held);
        check_skipped(map, *outcome, log, path.string(), held);
    }
    // What the camera holds now is a file it takes back.
    const std::string now = state_of(map);
    const auto again = quorel::fuzz::home() / "state-again.json";
    quorel::fuzz::write_file(again, now);
    vsx::Error back(vsx::Error::Record);
    FUZZ_CHECK(kReader, map.deserializeFromFile(app::path_to_wide(again), back),
               "the camera's own state is refused: " + back.message());
    return 0;
}
