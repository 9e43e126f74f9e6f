/*
 * Reads and writes one magnification as a JSON object and exposes its four parameters as typed
 * values. fromJson checks each key through required, read_string and read_number, then builds
 * through the private Values constructor, which makes each value both the current value and the
 * default. toJson writes the keys back, narrowing dots per unit to single precision and writing
 * its shortest decimal text. The getters read the parameters on each call, so a value the dialog
 * sets is seen at once.
 */
#include "measure/Configuration.h"

#include "app/StringUtil.h"
#include "app/Utf8.h"

#include <algorithm>
#include <cmath>
#include <fmt/format.h>
#include <nlohmann/json.hpp>
#include <stdexcept>

using nlohmann::json;

namespace Measure {

namespace {

// Every read goes through here, so a non-object fails before any key lookup, and the error names
// the absent key.
const json& required(const json& value, const char* key)
{
    if (!value.is_object())
        throw std::runtime_error("A magnification must be a JSON object.");
    const auto it = value.find(key);
    if (it == value.end())
        throw std::runtime_error(fmt::format("The magnification has no \"{}\".", key));
    return *it;
}

std::wstring read_string(const json& value, const char* key)
{
    const json& node = required(value, key);
    if (!node.is_string())
        throw std::runtime_error(fmt::format("The magnification's \"{}\" must be a string.", key));
    // Converted from UTF-8 to the wide strings the parameters hold.
    return app::utf8_to_wide(node.get<std::string>());
}

double read_number(const json& value, const char* key)
{
    const json& node = required(value, key);
    if (!node.is_number())
        throw std::runtime_error(fmt::format("The magnification's \"{}\" must be a number.", key));
    return node.get<double>();
}

// The number a single-precision calibration is written as: the shortest
// decimal text that reads back as the same single-precision value (2.9, not
// the widened 2.9000000953674316), unless that text, read as a double, falls
// outside the range a file may hold; the exact double of the value is written
// then.
double written_dots_per_unit(float dotsPerUnit)
{
    const double shortest = app::shortest_decimal(dotsPerUnit);
    // Written as a negated range test, so a NaN shortest text also falls back to the exact double.
    if (!(shortest >= Configuration::MIN_DOTS_PER_UNIT && shortest <= Configuration::MAX_DOTS_PER_UNIT))
        return static_cast<double>(dotsPerUnit);
    return shortest;
}

} // namespace

Configuration::Configuration(const std::wstring& name)
{
    nameParameter = addString(NAME, name);
    dotsPerUnitParameter = addFloat(DOTS_PER_UNIT, MIN_DOTS_PER_UNIT, MAX_DOTS_PER_UNIT, 100.0);
    unitParameter = addString(UNIT, L"cm");
    decimalPlanesParameter = addInt(DECIMAL_PLANES, 0, MAX_DECIMAL_PLANES, 2);
}

Configuration::Configuration(const Values& v)
{
    nameParameter = createString(NAME, v.name, v.name);
    dotsPerUnitParameter =
        createFloat(DOTS_PER_UNIT, v.dotsPerUnit, MIN_DOTS_PER_UNIT, MAX_DOTS_PER_UNIT, v.dotsPerUnit);
    unitParameter = createString(UNIT, v.unit, v.unit);
    decimalPlanesParameter =
        createInt(DECIMAL_PLANES, v.decimalPlanes, 0, MAX_DECIMAL_PLANES, v.decimalPlanes);
}

std::shared_ptr<Configuration> Configuration::fromJson(const json& value)
{
    Values v;
    v.name = read_string(value, "name");
    v.dotsPerUnit = read_number(value, "dots-per-unit");
    // The negated test also rejects NaN, which fails both comparisons; infinity lies above the
    // maximum.
    if (!(v.dotsPerUnit >= MIN_DOTS_PER_UNIT && v.dotsPerUnit <= MAX_DOTS_PER_UNIT))
        throw std::runtime_error(fmt::format(
            "The magnification's \"dots-per-unit\" must be a positive single-precision number, not {}.",
            v.dotsPerUnit));
    v.unit = read_string(value, "unit");
    const double planes = read_number(value, "decimal-planes");
    // Truncated toward zero, then clamped: 2.9 gives 2, -1.5 gives 0 (trunc gives -1, clamp gives
    // 0), and 9 gives 6.
    v.decimalPlanes = static_cast<int64_t>(std::clamp(std::trunc(planes), 0.0, double(MAX_DECIMAL_PLANES)));
    // Uses new rather than make_shared because the Values constructor is private.
    return std::shared_ptr<Configuration>(new Configuration(v));
}

void Configuration::toJson(json& value) const
{
    // Any earlier content of value is dropped.
    value = json::object();
    value["decimal-planes"] = decimalPlanesParameter->value();
    value["dots-per-unit"] = written_dots_per_unit(dotsPerUnit());
    value["name"] = app::wide_to_utf8(name());
    value["unit"] = app::wide_to_utf8(unitName());
}

std::wstring Configuration::name() const
{
    return nameParameter->value();
}

std::wstring Configuration::unitName() const
{
    return unitParameter->value();
}

LengthUnit Configuration::unit() const
{
    return unit_from_name(unitName());
}

float Configuration::dotsPerUnit() const
{
    return static_cast<float>(dotsPerUnitParameter->value());
}

int Configuration::decimalPlanes() const
{
    // Clamped on read as well, so callers get 0..6 whatever the parameter holds.
    return static_cast<int>(std::clamp<int64_t>(decimalPlanesParameter->value(), 0, MAX_DECIMAL_PLANES));
}

} // namespace Measure
