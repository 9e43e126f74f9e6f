/*
 * Checks what an opened simulated camera's property map shows against what its configuration entry
 * gives. check_added walks the entry's "add" items. For each item it compares the texts,
 * visibility and access, then the range, increment, valid values or entries for its kind. It then
 * works out a power-on value through apply with a ValueRules and a Shown built from the item, and
 * compare_value reads that value back. check_power_on handles an entry whose "features" sets one
 * built-in feature alone, taking the rules from the camera's own feature instead of the
 * configuration. Every mismatch is reported through FUZZ_CHECK under kReader, with a message
 * naming the camera serial and the feature.
 */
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

// A text as the library's C interface gives it: up to its first NUL.
std::string c_text(const std::string& text)
{
    // find gives npos when there is no NUL, and substr(0, npos) keeps the whole text; "ab\0c"
    // gives "ab".
    return text.substr(0, text.find('\0'));
}

// Compares what the open camera shows of one feature with the rules and value
// worked out for it.
void compare_value(const vsx::PropertyMap& map, const std::string& who, const std::string& name,
                   const ValueRules& r, const Shown& want)
{
    vsx::Error err(vsx::Error::Record);
    const std::string at = who + " " + name;
    // The branch follows r.kind alone. Any other kind, such as a command, compares nothing here.
    if (r.kind == "integer") {
        const vsx::PropInteger f = map.findInteger(name, err);
        FUZZ_CHECK(kReader, f.value(err) == want.i,
                   at + " is " + std::to_string(f.value(err)) + ", the configuration gives " +
                       std::to_string(want.i));
    } else if (r.kind == "float") {
        // The number itself: its text reads back as it, to the last bit.
        const vsx::PropFloat f = map.findFloat(name, err);
        FUZZ_CHECK(kReader, f.value(err) == want.f,
                   at + " is " + nlohmann::json(f.value(err)).dump() + ", the configuration gives " +
                       nlohmann::json(want.f).dump());
    } else if (r.kind == "boolean") {
        FUZZ_CHECK(kReader, map.findBoolean(name, err).value(err) == want.b,
                   at + " is not " + (want.b ? "true" : "false") + " as the configuration gives");
    } else if (r.kind == "enumeration") {
        const std::string shown = map.findEnumeration(name, err).selectedEntryName(err);
        // The library's text is compared with the configured text cut at its first NUL, while the
        // message quotes the configured text in full.
        FUZZ_CHECK(kReader, shown == c_text(want.s),
                   at + " is '" + shown + "', the configuration gives '" + want.s + "'");
    } else if (r.kind == "string") {
        const std::string shown = map.findString(name, err).getValue(err);
        FUZZ_CHECK(kReader, shown == c_text(want.s),
                   at + " is '" + shown + "', the configuration gives '" + want.s + "'");
    }
}

// What every added feature shows whatever its kind: its texts, visibility
// and access, as its item gives them.
void compare_description(const vsx::Property& shown, const AddedModel& f, const std::string& at)
{
    vsx::Error err(vsx::Error::Record);
    // One comparison for the three description texts, each cut at its first NUL as the library
    // gives it.
    const auto same = [&](const std::string& is, const std::string& given, const char* what) {
        FUZZ_CHECK(kReader, is == c_text(given),
                   at + ": the " + what + " is '" + is + "', the configuration gives '" + given + "'");
    };
    same(shown.displayName(err), f.displayName, "display name");
    same(shown.description(err), f.description, "description");
    same(shown.tooltip(err), f.tooltip, "tooltip");
    // Visibility is compared as the number the item gives, not by any name.
    FUZZ_CHECK(kReader, shown.visibility(err) == f.visibility,
               at + " is of visibility " + std::to_string(shown.visibility(err)) +
                   ", the configuration gives " + std::to_string(f.visibility));
    FUZZ_CHECK(kReader, shown.isReadonly(err) == f.readOnly,
               at + (f.readOnly ? " is not" : " is") + " read-only, against the configuration");
    FUZZ_CHECK(kReader, shown.isAvailable(err) == f.available,
               at + (f.available ? " is not" : " is") + " available, against the configuration");
}

// A numeric feature's unit, representation and increment mode.
template <class Prop> void compare_numeric(const Prop& p, const AddedModel& f, const std::string& at)
{
    vsx::Error err(vsx::Error::Record);
    FUZZ_CHECK(kReader, p.unit(err) == c_text(f.unit),
               at + "'s unit is '" + p.unit(err) + "', the configuration gives '" + f.unit + "'");
    FUZZ_CHECK(kReader, p.representation(err) == f.representation,
               at + " is shown in representation " + std::to_string(p.representation(err)) +
                   ", the configuration gives " + std::to_string(f.representation));
    FUZZ_CHECK(kReader, p.incrementMode(err) == f.incMode,
               at + " is in increment mode " + std::to_string(p.incrementMode(err)) +
                   ", the configuration gives " + std::to_string(f.incMode));
}

} // namespace

// The features an entry adds: each there with the kind, range, entries,
// texts, codes and power-on value its text gives ("value", then the entry's
// "features").
void check_added(const vsx::PropertyMap& map, const Camera& camera)
{
    // read_camera stores a null JSON here when "add" is not an array, so such an entry adds
    // nothing to check.
    if (!camera.add.is_array())
        return;
    vsx::Error err(vsx::Error::Record);
    const std::string who = "camera " + camera.serial;
    for (const nlohmann::json& item : camera.add) {
        const std::optional<AddedModel> model = added_model(item);
        // A name holding a NUL is not asked for: the library is asked by C texts.
        if (!model || model->name.find('\0') != std::string::npos)
            continue;
        const AddedModel& f = *model;
        // One item of a name, so that no other one replaces it or its value.
        if (std::count_if(camera.add.begin(), camera.add.end(), [&](const nlohmann::json& other) {
                return other.is_object() && text_of(other, "name") == std::optional<std::string>(f.name);
            }) != 1)
            continue;
        const vsx::Property shown = map.find(f.name, err);
        // A name that is found but is a category only has to be present; nothing more of it is
        // compared.
        const bool category = shown && map.findCategory(f.name, err);
        // Only a placed item must show up; an unplaced one may be absent without a failure.
        FUZZ_CHECK(kReader, shown || !f.placed, who + " lacks the feature " + f.name + " it adds");
        if (!shown || category)
            continue;
        const std::string at = who + ": the added feature " + f.name;
        compare_description(shown, f, at);
        // The rules come from the item itself, so apply later judges the power-on value against
        // the added feature's own range, increment and entries.
        ValueRules r;
        r.kind = f.kind;
        r.incMode = f.incMode;
        r.representation = f.representation;
        Shown want;
        if (f.kind == "integer") {
            const vsx::PropInteger p = map.findInteger(f.name, err);
            FUZZ_CHECK(kReader, static_cast<bool>(p), at + " is no Integer");
            FUZZ_CHECK(kReader, p.minimum(err) == f.imin && p.maximum(err) == f.imax,
                       at + " ranges " + std::to_string(p.minimum(err)) + ".." +
                           std::to_string(p.maximum(err)) + ", the configuration gives " +
                           std::to_string(f.imin) + ".." + std::to_string(f.imax));
            // A fixed step is compared only in increment mode 0; other modes carry no step of
            // their own to check.
            if (f.incMode == 0)
                FUZZ_CHECK(kReader, p.increment(err) == f.iinc,
                           at + " steps by " + std::to_string(p.increment(err)) +
                               ", the configuration gives " + std::to_string(f.iinc));
            // The valid values are shown in their increment mode alone.
            FUZZ_CHECK(kReader, p.validValueSet(err) == (f.incMode == 1 ? f.ivalid : std::vector<int64_t>{}),
                       at + " shows other valid values than its increment mode and values give");
            compare_numeric(p, f, at);
            r.imin = f.imin, r.imax = f.imax, r.iinc = f.iinc, r.ivalid = f.ivalid;
            // Without a "value" or a "features" entry, the power-on value expected is the minimum;
            // an item ranging 5..20 must start at 5.
            want.i = f.imin;
        } else if (f.kind == "float") {
            const vsx::PropFloat p = map.findFloat(f.name, err);
            FUZZ_CHECK(kReader, static_cast<bool>(p), at + " is no Float");
            FUZZ_CHECK(kReader, p.minimum(err) == f.fmin && p.maximum(err) == f.fmax,
                       at + " ranges " + nlohmann::json(p.minimum(err)).dump() + ".." +
                           nlohmann::json(p.maximum(err)).dump() + ", the configuration gives " +
                           nlohmann::json(f.fmin).dump() + ".." + nlohmann::json(f.fmax).dump());
            if (f.incMode == 0)
                FUZZ_CHECK(kReader, p.increment(err) == f.finc,
                           at + " steps by " + nlohmann::json(p.increment(err)).dump() +
                               ", the configuration gives " + nlohmann::json(f.finc).dump());
            FUZZ_CHECK(kReader, p.validValueSet(err) == (f.incMode == 1 ? f.fvalid : std::vector<double>{}),
                       at + " shows other valid values than its increment mode and values give");
            compare_numeric(p, f, at);
            FUZZ_CHECK(
                kReader, p.displayNotation(err) == f.notation && p.displayPrecision(err) == f.precision,
                at + " is shown in notation " + std::to_string(p.displayNotation(err)) + " with precision " +
                    std::to_string(p.displayPrecision(err)) + ", the configuration gives " +
                    std::to_string(f.notation) + " with " + std::to_string(f.precision));
            r.fmin = f.fmin, r.fmax = f.fmax, r.finc = f.finc, r.fvalid = f.fvalid;
            want.f = f.fmin;
        } else if (f.kind == "enumeration") {
            const vsx::PropEnumeration p = map.findEnumeration(f.name, err);
            FUZZ_CHECK(kReader, static_cast<bool>(p), at + " is no Enumeration");
            const std::vector<vsx::Property> entries = p.entries(err);
            // The number of entries is checked first; the loop below then pairs the shown and
            // configured entries by position.
            FUZZ_CHECK(kReader, entries.size() == f.entries.size(),
                       at + " has " + std::to_string(entries.size()) + " entries, the configuration gives " +
                           std::to_string(f.entries.size()));
            for (size_t k = 0; k < entries.size(); ++k) {
                const EntryModel& given = f.entries[k];
                const std::string entry = at + "'s entry " + std::to_string(k + 1);
                FUZZ_CHECK(kReader,
                           entries[k].name(err) == c_text(given.name) &&
                               entries[k].displayName(err) == c_text(given.displayName) &&
                               entries[k].description(err) == c_text(given.description),
                           entry + " is '" + entries[k].name(err) + "' ('" + entries[k].displayName(err) +
                               "', '" + entries[k].description(err) + "'), the configuration gives '" +
                               given.name + "' ('" + given.displayName + "', '" + given.description + "')");
                // Besides its texts, each entry's integer value must match the value the item
                // gives it.
                FUZZ_CHECK(kReader, entries[k].entryIntValue(err) == given.value,
                           entry + " has the value " + std::to_string(entries[k].entryIntValue(err)) +
                               ", the configuration gives " + std::to_string(given.value));
                // The names go into the rules in the item's order, so apply can accept or refuse
                // an enumeration value by its name.
                r.entries.push_back(given.name);
            }
            // An enumeration starts on its first configured entry unless a value changes it.
            want.s = f.entries.front().name;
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
            // A command holds no value, so after its kind is checked the item is done.
            FUZZ_CHECK(kReader, static_cast<bool>(map.findCommand(f.name, err)), at + " is no Command");
            continue;
        }
        // A feature that is not available tells no value.
        bool open = !f.available;
        // The item's "value" is applied first and the entry's "features" after it, so a features
        // value overrides; either one turning out Open stops the comparison.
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
    // Only an entry that sets exactly one feature is checked. Because "added" is the dump of any
    // "add" key and never empty, even an empty "add" array skips the check.
    if (!camera.features.is_object() || camera.features.size() != 1 ||
        (camera.add.is_array() && !camera.add.empty()) || camera.added.size() > 0)
        return;
    vsx::Error err(vsx::Error::Record);
    const std::string name = camera.features.begin().key();
    const nlohmann::json& value = camera.features.begin().value();
    // A feature the entry also removes is not expected to show the value, so it is not checked.
    for (const std::string& removed : camera.remove)
        if (removed == name)
            return;
    ValueRules r;
    // The kind is found by trying integer, float, enumeration, boolean and string in that order.
    // The first that finds the name wins, and a command or an unknown name ends the check.
    if (const vsx::PropInteger p = map.findInteger(name, err)) {
        r.kind = "integer";
        r.imin = p.minimum(err), r.imax = p.maximum(err), r.iinc = p.increment(err);
        r.incMode = p.incrementMode(err);
        r.representation = p.representation(err);
        r.ivalid = p.validValueSet(err);
    } else if (const vsx::PropFloat p = map.findFloat(name, err)) {
        r.kind = "float";
        r.fmin = p.minimum(err), r.fmax = p.maximum(err), r.finc = p.increment(err);
        r.incMode = p.incrementMode(err);
        r.fvalid = p.validValueSet(err);
    } else if (const vsx::PropEnumeration p = map.findEnumeration(name, err)) {
        r.kind = "enumeration";
        // The rules take the entry names the camera shows, in order, not any names from the
        // configuration.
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
    // apply judges the given value against the camera's own rules read above, and fills want when
    // it takes it.
    const Applied applied = apply(r, value, want);
    // Only a taken value is compared; an Open result compares nothing.
    if (applied == Applied::Taken)
        compare_value(map, "camera " + camera.serial + "'s power-on value of", name, r, want);
    // A whole number off the feature's grid or valid values is refused, not taken.
    if (applied == Applied::Kept && r.kind == "integer" && value.is_number_integer())
        FUZZ_CHECK(kReader, map.findInteger(name, err).value(err) != value.get<int64_t>(),
                   "camera " + camera.serial + " takes " + value.dump() + " for " + name +
                       ", which its range, increment or valid values refuse");
}

} // namespace quorel::fuzz::simconfig
