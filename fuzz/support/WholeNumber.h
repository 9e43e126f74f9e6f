#pragma once

// How the simulated camera library reads a number into an integer field, the
// same in all of its files (the configuration, the fault rules, the property
// maps), written out here in our own words rather than taken from its reader.

#include <cmath>
#include <cstdint>
#include <limits>
#include <nlohmann/json.hpp>
#include <optional>

namespace quorel::fuzz {

// The value of a JSON number that is a whole number from lo to hi: 5, -3, 1e3
// and 2.0 alike, an integer written with a fraction of zero or an exponent as
// well as one written plainly. A fraction, a number outside [lo, hi] (never
// wrapped, never clamped to an end) and what is no number give none. The
// range is the one parameter: each field takes the range of the type it is
// held in (a 32-bit code, a 64-bit count). Worked out in long double, which
// holds every 64-bit integer and every double exactly, so no bound is
// rounded on the way.
inline std::optional<int64_t> whole_number(const nlohmann::json& value, int64_t lo, int64_t hi)
{
    long double n = 0;
    if (value.is_number_unsigned())
        n = static_cast<long double>(value.get<uint64_t>());
    else if (value.is_number_integer())
        n = static_cast<long double>(value.get<int64_t>());
    else if (value.is_number_float())
        n = value.get<double>();
    else
        return std::nullopt;
    if (!std::isfinite(n) || std::floor(n) != n || n < static_cast<long double>(lo) ||
        n > static_cast<long double>(hi))
        return std::nullopt;
    return static_cast<int64_t>(n);
}

// A whole number in the range of the field's type T.
template <class T> std::optional<int64_t> whole_number_of(const nlohmann::json& value)
{
    static_assert(std::numeric_limits<T>::is_integer && sizeof(T) <= sizeof(int64_t) &&
                  std::numeric_limits<T>::is_signed);
    return whole_number(value, std::numeric_limits<T>::min(), std::numeric_limits<T>::max());
}

} // namespace quorel::fuzz
