/*
 * Keeps named, typed parameters in two places behind one reader/writer lock: a name-ordered map
 * for lookup and a vector in insertion order. Each new parameter gets a back pointer to the
 * container and a weak pointer to the shared change notifier. The typed set and get calls find a
 * parameter by name and kind and go through its own setter or value. serialize writes one JSON
 * object per parameter. takeText checks every parameter's entry against a snapshot of the lookup,
 * gathers the changes as closures and applies them only after the whole walk, so a structural
 * error throws before anything changes. The file methods wrap these with refused-file bookkeeping
 * and file I/O, catching std::exception.
 */
#include "app/ParameterContainer.h"

#include "app/JsonText.h"
#include "app/RefusedFile.h"
#include "app/StringUtil.h"
#include "app/TextFile.h"
#include "app/Utf8.h"

#include <cmath>
#include <filesystem>
#include <limits>
#include <mutex>
#include <nlohmann/json.hpp>
#include <optional>
#include <spdlog/spdlog.h>
#include <stdexcept>
#include <utility>

namespace fs = std::filesystem;
using nlohmann::json;

namespace helper {

namespace {

// UTF-8 for log lines: never throws (a character that is not valid Unicode
// becomes U+FFFD).
std::string log_text(const std::wstring& text)
{
    // Works on a copy, so the caller's text is left as it is; each unit above 0x10FFFF or in the
    // surrogate range D800..DFFF is replaced, e.g. a lone 0xD800 becomes U+FFFD.
    std::wstring clean = text;
    for (wchar_t& c : clean) {
        const auto cp = static_cast<uint32_t>(c);
        if (cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF))
            c = L'\uFFFD';
    }
    return app::wide_to_utf8(clean);
}

// One static null value lets member return a reference for a null node or a missing key without a
// temporary that would dangle.
const json& null_json()
{
    static const json kNull;
    return kNull;
}

// node[key] without changing anything: a null node reads as an empty object,
// a missing key as null, and anything else that is not an object is an error.
const json& member(const json& node, const std::string& key, const std::string& where)
{
    if (node.is_null())
        return null_json();
    // where names the path in the error text, e.g. "\"paramaters\"/\"gain\" is array, not an
    // object".
    if (!node.is_object())
        throw std::runtime_error(where + " is " + node.type_name() + ", not an object");
    const auto it = node.find(key);
    return it == node.end() ? null_json() : *it;
}

// A float value as it is written: one that holds a single-precision number
// (a value set through a 32-bit field, as the parameter docks' are) gets the
// shortest text that reads back as that number, 0.9 rather than
// 0.8999999761581421, unless that text lies outside the parameter's range
// (it would read back as another value); any other value the shortest text
// of the double itself. Both read back as doubles, so files written before
// read as they did.
double written_float(double value, double minimum, double maximum)
{
    if (!app::is_single_precision(value))
        return value;
    const double shortest = app::shortest_decimal(static_cast<float>(value));
    // Example: a maximum and a value both set from 0.9f hold 0.8999999761581421; the maximum,
    // checked against plus and minus infinity, is written as 0.9, but for the value 0.9 lies above
    // that maximum, so the exact double is written.
    return shortest >= minimum && shortest <= maximum ? shortest : value;
}

const char* kind_text(ParameterKind kind)
{
    switch (kind) {
    case ParameterKind::INT:
        return "INT";
    case ParameterKind::FLOAT:
        return "FLOAT";
    case ParameterKind::BOOL:
        return "BOOL";
    case ParameterKind::LIST:
        return "LIST";
    case ParameterKind::STRING:
        return "STRING";
    case ParameterKind::COLOR:
        return "COLOR";
    }
    // Reached only for a value outside the enumerators; the "type" member is then an empty string.
    return "";
}

// A JSON integer as a 64-bit value; unsigned values above the signed range
// saturate (an INT parameter clamps them to its maximum anyway).
int64_t json_int64(const json& value)
{
    // e.g. 18446744073709551615 becomes 9223372036854775807.
    if (value.is_number_unsigned()) {
        const auto u = value.get<uint64_t>();
        return u > static_cast<uint64_t>(std::numeric_limits<int64_t>::max())
                   ? std::numeric_limits<int64_t>::max()
                   : static_cast<int64_t>(u);
    }
    return value.get<int64_t>();
}

// A JSON number that is whole (5, and 5.0 too: JSON has one kind of number)
// as a 64-bit value, saturating past the signed range; nothing for a fraction.
// A fraction is no value an INT parameter can hold, and rounding it would
// change what the user wrote: it is refused, and the file kept aside.
std::optional<int64_t> json_whole(const json& value)
{
    // Integers take the exact path; 5.0, parsed as a floating-point number, falls through to the
    // checks below and gives 5, while 5.5 gives nothing.
    if (value.is_number_integer())
        return json_int64(value);
    const double v = value.get<double>();
    if (!std::isfinite(v) || std::trunc(v) != v)
        return std::nullopt;
    // 2^63 is the first double past the signed range.
    if (v >= 9223372036854775808.0)
        return std::numeric_limits<int64_t>::max();
    // -2^63 itself is exactly representable and goes to the cast; only values below it saturate.
    if (v < -9223372036854775808.0)
        return std::numeric_limits<int64_t>::min();
    return static_cast<int64_t>(v);
}

// Keeps the low 32 bits of any JSON integer: -16777216 becomes 0xFF000000, the same bits serialize
// wrote for that colour, and 0x1FFFFFFFF becomes 0xFFFFFFFF.
uint32_t json_low32(const json& value)
{
    if (value.is_number_unsigned())
        return static_cast<uint32_t>(value.get<uint64_t>());
    return static_cast<uint32_t>(static_cast<uint64_t>(value.get<int64_t>()));
}

void warn_unknown(const char* text, const std::wstring& name)
{
    spdlog::warn("{}{}", text, log_text(name));
}

} // namespace

// Each container owns its notifier; create hands parameters only a weak pointer to it.
ParameterContainer::ParameterContainer() : notifier_(std::make_shared<detail::ChangeNotifier>()) {}

// A copy gets a fresh notifier carrying the other's callback, so a later setChangeCallback on one
// does not reach the other; the shared parameter objects still hold the source container and its
// notifier, as create bound them there.
ParameterContainer::ParameterContainer(const ParameterContainer& other)
    : notifier_(std::make_shared<detail::ChangeNotifier>())
{
    // Only the source is locked; this object is still being built.
    std::shared_lock lock(other.mutex_);
    lookup_ = other.lookup_;
    list_ = other.list_;
    notifier_->set(other.notifier_->get());
}

ParameterContainer& ParameterContainer::operator=(const ParameterContainer& other)
{
    if (this == &other)
        return *this;
    // Copies under the other's shared lock into locals, then moves them in under this object's
    // unique lock, so the two mutexes are never held together and two containers assigned to each
    // other from two threads cannot deadlock.
    std::map<std::wstring, std::shared_ptr<Parameter>> lookup;
    std::vector<std::shared_ptr<Parameter>> list;
    {
        std::shared_lock lock(other.mutex_);
        lookup = other.lookup_;
        list = other.list_;
    }
    {
        std::unique_lock lock(mutex_);
        lookup_ = std::move(lookup);
        list_ = std::move(list);
    }
    // The callback is copied after both locks are released.
    notifier_->set(other.notifier_->get());
    return *this;
}

ParameterContainer::~ParameterContainer() = default;

template <class T>
std::shared_ptr<T> ParameterContainer::find(const std::wstring& name, ParameterKind kind) const
{
    std::shared_lock lock(mutex_);
    const auto it = lookup_.find(name);
    // A name held by another kind gives nullptr just like a missing name, which is how the typed
    // getters and setters treat a kind mismatch as unknown; the static cast below relies on kind()
    // matching the class create made for it.
    if (it == lookup_.end() || it->second->kind() != kind)
        return nullptr;
    return std::static_pointer_cast<T>(it->second);
}

template <class T, class... Args>
std::shared_ptr<T> ParameterContainer::create(const std::wstring& name, ParameterKind kind, Args&&... args)
{
    // Check and insert run under one unique lock, so two threads adding the same name get the same
    // object.
    std::unique_lock lock(mutex_);
    const auto it = lookup_.find(name);
    if (it != lookup_.end()) {
        if (it->second->kind() != kind)
            throw std::runtime_error("Parameter already exists with different type: " + log_text(name));
        // An existing parameter is returned untouched: the limits, default and value passed in are
        // dropped.
        return std::static_pointer_cast<T>(it->second);
    }
    auto parameter = std::make_shared<T>(Parameter::Key(), name, this,
                                         std::weak_ptr<const detail::ChangeNotifier>(notifier_),
                                         std::forward<Args>(args)...);
    // Both containers hold the same object: the map serves name lookups and takeText's name order,
    // the vector keeps insertion order for parameters().
    lookup_.emplace(name, parameter);
    list_.push_back(parameter);
    return parameter;
}

std::shared_ptr<IntParameter> ParameterContainer::addInt(const std::wstring& name, int64_t minimum,
                                                         int64_t maximum, int64_t defaultValue)
{
    // The default goes in twice, as the default and as the starting value.
    return createInt(name, defaultValue, minimum, maximum, defaultValue);
}

std::shared_ptr<floatParameter> ParameterContainer::addFloat(const std::wstring& name, double minimum,
                                                             double maximum, double defaultValue)
{
    return createFloat(name, defaultValue, minimum, maximum, defaultValue);
}

std::shared_ptr<boolParameter> ParameterContainer::addBool(const std::wstring& name, bool defaultValue)
{
    return createBool(name, defaultValue, defaultValue);
}

std::shared_ptr<listParameter> ParameterContainer::addList(const std::wstring& name,
                                                           const std::vector<std::wstring>& entries,
                                                           const std::wstring& defaultValue)
{
    return createList(name, entries, defaultValue, defaultValue);
}

std::shared_ptr<stringParameter> ParameterContainer::addString(const std::wstring& name,
                                                               const std::wstring& defaultValue)
{
    return createString(name, defaultValue, defaultValue);
}

std::shared_ptr<ColorParamater> ParameterContainer::addColor(const std::wstring& name, uint32_t defaultValue)
{
    return createColor(name, defaultValue, defaultValue);
}

std::shared_ptr<IntParameter> ParameterContainer::createInt(const std::wstring& name, int64_t defaultValue,
                                                            int64_t minimum, int64_t maximum, int64_t value)
{
    return create<IntParameter>(name, ParameterKind::INT, defaultValue, minimum, maximum, value);
}

std::shared_ptr<floatParameter> ParameterContainer::createFloat(const std::wstring& name, double defaultValue,
                                                                double minimum, double maximum, double value)
{
    return create<floatParameter>(name, ParameterKind::FLOAT, defaultValue, minimum, maximum, value);
}

std::shared_ptr<boolParameter> ParameterContainer::createBool(const std::wstring& name, bool defaultValue,
                                                              bool value)
{
    return create<boolParameter>(name, ParameterKind::BOOL, defaultValue, value);
}

std::shared_ptr<listParameter> ParameterContainer::createList(const std::wstring& name,
                                                              const std::vector<std::wstring>& entries,
                                                              const std::wstring& defaultValue,
                                                              const std::wstring& value)
{
    return create<listParameter>(name, ParameterKind::LIST, entries, defaultValue, value);
}

std::shared_ptr<stringParameter> ParameterContainer::createString(const std::wstring& name,
                                                                  const std::wstring& defaultValue,
                                                                  const std::wstring& value)
{
    return create<stringParameter>(name, ParameterKind::STRING, defaultValue, value);
}

std::shared_ptr<ColorParamater> ParameterContainer::createColor(const std::wstring& name,
                                                                uint32_t defaultValue, uint32_t value)
{
    return create<ColorParamater>(name, ParameterKind::COLOR, defaultValue, value);
}

void ParameterContainer::setInt(const std::wstring& name, int32_t value)
{
    // Widens to 64 bits and takes the same path as setInt64.
    setInt64(name, value);
}

void ParameterContainer::setInt64(const std::wstring& name, int64_t value)
{
    // A missing name, or one of another kind, does nothing and logs nothing.
    if (const auto p = find<IntParameter>(name, ParameterKind::INT))
        p->setValue(value);
}

void ParameterContainer::setFloat(const std::wstring& name, double value)
{
    if (const auto p = find<floatParameter>(name, ParameterKind::FLOAT))
        p->setValue(value);
}

void ParameterContainer::setBool(const std::wstring& name, bool value)
{
    if (const auto p = find<boolParameter>(name, ParameterKind::BOOL))
        p->setValue(value);
}

void ParameterContainer::setString(const std::wstring& name, const std::wstring& value)
{
    if (const auto p = find<stringParameter>(name, ParameterKind::STRING))
        p->setValue(value);
}

void ParameterContainer::setList(const std::wstring& name, const std::wstring& value)
{
    if (const auto p = find<listParameter>(name, ParameterKind::LIST))
        p->setValue(value);
}

void ParameterContainer::setColor(const std::wstring& name, uint32_t value)
{
    if (const auto p = find<ColorParamater>(name, ParameterKind::COLOR))
        p->setValue(value);
}

bool ParameterContainer::getBool(const std::wstring& name) const
{
    if (const auto p = find<boolParameter>(name, ParameterKind::BOOL))
        return p->value();
    // Reached for a missing name and for a name held by another kind alike.
    warn_unknown("Unknow BOOL Parameter: ", name);
    return false;
}

int64_t ParameterContainer::getInt(const std::wstring& name) const
{
    if (const auto p = find<IntParameter>(name, ParameterKind::INT))
        return p->value();
    warn_unknown("Unknown int Parameters: ", name);
    return 0;
}

double ParameterContainer::getFloat(const std::wstring& name) const
{
    if (const auto p = find<floatParameter>(name, ParameterKind::FLOAT))
        return p->value();
    warn_unknown("Unknow Float Parameter: ", name);
    return 0.0;
}

uint32_t ParameterContainer::getColor(const std::wstring& name) const
{
    if (const auto p = find<ColorParamater>(name, ParameterKind::COLOR))
        return p->value();
    warn_unknown("Unknow COLOR Parameter: ", name);
    return 0;
}

std::wstring ParameterContainer::getList(const std::wstring& name) const
{
    if (const auto p = find<listParameter>(name, ParameterKind::LIST))
        return p->value();
    warn_unknown("Unknow LIST Parameter: ", name);
    return {};
}

std::wstring ParameterContainer::getString(const std::wstring& name) const
{
    if (const auto p = find<stringParameter>(name, ParameterKind::STRING))
        return p->value();
    warn_unknown("Unknow STRING Parameter: ", name);
    return {};
}

std::shared_ptr<Parameter> ParameterContainer::findParameter(const std::wstring& name) const
{
    // Unlike find, ignores the kind.
    std::shared_lock lock(mutex_);
    const auto it = lookup_.find(name);
    return it == lookup_.end() ? nullptr : it->second;
}

std::vector<std::shared_ptr<Parameter>> ParameterContainer::parameters() const
{
    std::shared_lock lock(mutex_);
    // Returns a copy made under the shared lock, so callers can iterate and call setters without
    // the container's lock held.
    return list_;
}

void ParameterContainer::setChangeCallback(ChangeCallback callback)
{
    // Parameters made by this container reach this notifier through their weak pointer.
    notifier_->set(std::move(callback));
}

std::string ParameterContainer::serialize() const
{
    try {
        json params = json::object();
        // Iterates a snapshot from parameters(), so no lock is held while values are read.
        for (const auto& p : parameters()) {
            json entry = json::object();
            // The JSON object keeps its keys sorted, so the text comes out as "max", "min",
            // "type", "value" whatever the order of assignment here.
            entry["type"] = kind_text(p->kind());
            switch (p->kind()) {
            case ParameterKind::INT: {
                const auto& q = static_cast<const IntParameter&>(*p);
                entry["min"] = q.minimum();
                entry["max"] = q.maximum();
                entry["value"] = q.value();
                break;
            }
            case ParameterKind::FLOAT: {
                const auto& q = static_cast<const floatParameter&>(*p);
                constexpr double kAny = std::numeric_limits<double>::infinity();
                // Limits are checked against infinite bounds, so they always take the shortened
                // text when single precision; the value is checked against its own limits, so its
                // shortened text is used only while it still lies within them.
                entry["min"] = written_float(q.minimum(), -kAny, kAny);
                entry["max"] = written_float(q.maximum(), -kAny, kAny);
                entry["value"] = written_float(q.value(), q.minimum(), q.maximum());
                break;
            }
            case ParameterKind::BOOL:
                entry["value"] = static_cast<const boolParameter&>(*p).value();
                break;
            case ParameterKind::LIST: {
                const auto& q = static_cast<const listParameter&>(*p);
                json values = json::array();
                for (const std::wstring& item : q.items())
                    values.push_back(app::wide_to_utf8(item));
                entry["values"] = std::move(values);
                entry["value"] = app::wide_to_utf8(q.value());
                break;
            }
            case ParameterKind::STRING:
                entry["value"] = app::wide_to_utf8(static_cast<const stringParameter&>(*p).value());
                break;
            // e.g. 0xFF000000 is written as -16777216, and json_low32 reads it back as 0xFF000000.
            case ParameterKind::COLOR:
                // Written as a signed 32-bit number: a set top bit comes out negative.
                entry["value"] = static_cast<int32_t>(static_cast<const ColorParamater&>(*p).value());
                break;
            }
            // The object orders the entries by the bytes of the UTF-8 names, not by insertion.
            params[app::wide_to_utf8(p->name())] = std::move(entry);
        }
        json root = json::object();
        // Must match the key takeText reads, or saved files would no longer load.
        root["paramaters"] = std::move(params);
        return root.dump(4);
    } catch (const std::exception& e) {
        spdlog::error("Failed to serialize parmeters. what(): {}", e.what());
        return {};
    }
}

bool ParameterContainer::deserialize(const std::string& text)
{
    // Without a source, the log line names no file.
    return takeText(text, {});
}

bool ParameterContainer::deserializeFile(const std::wstring& path, const std::string& text)
{
    // The path is converted for the log line only.
    const bool taken = takeText(text, log_text(path));
    // A file taken whole clears an earlier refused mark; any refusal, even one only for values of
    // the wrong type, sets it.
    if (taken)
        app::forget_refused_file(path);
    else
        app::note_refused_file(path); // kept aside before the first write over it
    return taken;
}

bool ParameterContainer::takeText(const std::string& text, const std::string& source)
{
    // Logs and gives false, so each failing path is a single return.
    const auto fail = [&source](const std::string& what) {
        if (source.empty())
            spdlog::error("Failed to desialize paramater data. what(): {}", what);
        else
            spdlog::error("Failed to desialize paramater data. what(): {} (file '{}')", what, source);
        return false;
    };
    try {
        // Text that parse_json refuses throws into the catch below, before anything is changed.
        const json root = app::parse_json(text);
        // A null root, or an object without this member, reads as null: every value is then
        // missing, nothing changes and the result is true.
        const json& params = member(root, "paramaters", "the root");
        // Checked here as well as for each entry below: a store without
        // parameters looks up no entry, and must refuse the text all the same.
        if (!params.is_null() && !params.is_object())
            throw std::runtime_error(std::string("\"paramaters\" is ") + params.type_name() +
                                     ", not an object");

        // The lookup is copied under the shared lock and the lock released before any setter runs,
        // so setters and their callbacks run without this container's lock; parameters added
        // meanwhile are not read.
        std::map<std::wstring, std::shared_ptr<Parameter>> lookup;
        {
            std::shared_lock lock(mutex_);
            lookup = lookup_;
        }

        // Check the whole text first and apply afterwards, so that a file with
        // a broken entry changes nothing.
        std::vector<std::function<void()>> changes;
        std::string mistyped; // values of the wrong type: left out, and the text is refused
        // Walks the container's own parameters in name order, not the JSON members, so unknown
        // names in the text are never visited.
        for (const auto& [name, p] : lookup) {
            const std::string key = app::wide_to_utf8(name);
            // Throws when the holder is neither an object nor null, which ends the walk before any
            // change is applied.
            const json& entry = member(params, key, "\"paramaters\"");
            const json& value = member(entry, "value", "\"paramaters\"/\"" + key + "\"");
            // A null or missing value leaves the parameter as it is and is not counted as
            // mistyped.
            if (value.is_null())
                continue;
            const char* expected = nullptr;
            switch (p->kind()) {
            case ParameterKind::INT: {
                // A string such as "5" or a fraction such as 5.5 is mistyped; 5.0 gives 5, and
                // 1e30 saturates to the int64 maximum before the setter sees it.
                const std::optional<int64_t> whole =
                    value.is_number() ? json_whole(value) : std::optional<int64_t>();
                if (whole)
                    changes.emplace_back(
                        [q = std::static_pointer_cast<IntParameter>(p), v = *whole] { q->setValue(v); });
                else
                    expected = "a whole number";
                break;
            }
            case ParameterKind::FLOAT:
                // A whole number too ("value": 2, written by hand).
                if (value.is_number())
                    changes.emplace_back([q = std::static_pointer_cast<floatParameter>(p),
                                          v = value.get<double>()] { q->setValue(v); });
                else
                    expected = "a floating-point number";
                break;
            case ParameterKind::BOOL:
                if (value.is_boolean())
                    changes.emplace_back([q = std::static_pointer_cast<boolParameter>(p),
                                          v = value.get<bool>()] { q->setValue(v); });
                else
                    expected = "a boolean";
                break;
            // Only the JSON type is checked here; whether a LIST value is one of the entries is
            // left to the list's setter.
            case ParameterKind::LIST:
            case ParameterKind::STRING:
                if (!value.is_string())
                    expected = "a string";
                else if (p->kind() == ParameterKind::LIST)
                    changes.emplace_back(
                        [q = std::static_pointer_cast<listParameter>(p),
                         v = app::utf8_to_wide(value.get<std::string>())] { q->setValue(v); });
                else
                    changes.emplace_back(
                        [q = std::static_pointer_cast<stringParameter>(p),
                         v = app::utf8_to_wide(value.get<std::string>())] { q->setValue(v); });
                break;
            case ParameterKind::COLOR:
                // Only integers: 4278190080.0 or a string is mistyped, while -16777216 and
                // 4278190080 both give 0xFF000000.
                if (value.is_number_integer())
                    changes.emplace_back([q = std::static_pointer_cast<ColorParamater>(p),
                                          v = json_low32(value)] { q->setValue(v); });
                else
                    expected = "an integer";
                break;
            }
            // Gathers every mistyped entry, joined by "; ", e.g. "paramaters"/"gain"/"value" is
            // 5.5, not a whole number; numbers are shown by dump, other values by their JSON type
            // name.
            if (expected)
                mistyped += std::string(mistyped.empty() ? "" : "; ") + "\"paramaters\"/\"" + key +
                            "\"/\"value\" is " + (value.is_number() ? value.dump() : value.type_name()) +
                            ", not " + expected;
        }
        // Runs in name order after the walk; each setter may call the change callback.
        for (const auto& change : changes)
            change();
        // The values of the right type are already applied, but the result is false, so a file is
        // still noted as refused.
        if (!mistyped.empty())
            return fail(mistyped);
        return true;
    } catch (const std::exception& e) {
        // Also reached when a setter or callback throws while the changes run; the changes applied
        // before it stay.
        return fail(e.what());
    }
}

void ParameterContainer::loadFromFile(const std::wstring& path)
{
    try {
        // A missing file returns with no refusal noted and the values left as they are.
        if (!fs::exists(app::path_from_wide(path)))
            return;
        // A read failure throws into the catch below and is logged there; deserializeFile is then
        // not called.
        deserializeFile(path, app::read_settings_file(path));
    } catch (const std::exception& e) {
        spdlog::error("Failed to load ParameterContainer from file: {0}. what(): {1}", log_text(path),
                      e.what());
    }
}

bool ParameterContainer::saveToFile(const std::wstring& path) const
{
    try {
        const std::string text = serialize();
        // serialize gives empty text only after a failure it has logged, so nothing is written and
        // the old file stays.
        if (text.empty())
            throw std::runtime_error("nothing to write");
        app::write_text_file(path, text);
        return true;
    } catch (const std::exception&) {
        // Only the path is logged, not the exception's text.
        spdlog::error("Failed to save ParameterContainer to file: {0}", log_text(path));
        return false;
    }
}

} // namespace helper
