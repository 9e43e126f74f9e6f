#include "CameraChecks.h"
#include "FeatureRules.h"

#include "FuzzSupport.h"
#include "device/Property.h"
#include "device/PropertyMap.h"
#include "device/VsxError.h"

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

namespace quorel::fuzz::simconfig {

namespace {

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

} // namespace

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

} // namespace quorel::fuzz::simconfig
