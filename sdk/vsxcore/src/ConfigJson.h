#pragma once

#include "JsonInput.h"
#include "Log.h"
#include "TextUtil.h"

#include <limits>
#include <nlohmann/json.hpp>
#include <string>
#include <type_traits>
#include <vector>

namespace vsxsim {

template <class T> struct is_integer_list : std::false_type {
};
template <class E>
struct is_integer_list<std::vector<E>>
    : std::bool_constant<std::is_integral_v<E> && !std::is_same_v<E, bool>> {
};

// Reads key of a configuration object into out. A missing or null key keeps
// out; a value of the wrong type is logged and keeps it, and so does a number
// that an integer field (or every element of a list of them) cannot hold
// whole. True when out was set.
template <class T> bool field(const nlohmann::json& j, const char* key, T& out, const std::string& where)
{
    auto it = j.find(key);
    if (it == j.end() || it->is_null())
        return false;
    if constexpr (std::is_integral_v<T> && !std::is_same_v<T, bool>) {
        static_assert(sizeof(T) <= sizeof(int64_t) && (std::is_signed_v<T> || sizeof(T) < sizeof(int64_t)));
        if (auto n =
                json_input::whole_number(*it, std::numeric_limits<T>::min(), std::numeric_limits<T>::max())) {
            out = static_cast<T>(*n);
            return true;
        }
        Log::warn(where + ": '" + key + "' " +
                  (it->is_number() ? "is not a whole number it can hold" : "has the wrong type") +
                  "; the default is kept");
        return false;
    } else if constexpr (is_integer_list<T>::value) {
        using E = typename T::value_type;
        T list;
        for (const auto& v : it->is_array() ? *it : nlohmann::json::array({nullptr})) {
            auto n =
                json_input::whole_number(v, std::numeric_limits<E>::min(), std::numeric_limits<E>::max());
            if (!n) {
                Log::warn(where + ": '" + key +
                          "' must be a list of whole numbers it can hold; the default is kept");
                return false;
            }
            list.push_back(static_cast<E>(*n));
        }
        out = std::move(list);
        return true;
    } else {
        try {
            out = it->get<T>();
            return true;
        } catch (const std::exception&) {
            Log::warn(where + ": '" + key + "' has the wrong type; the default is kept");
            return false;
        }
    }
}

// A configuration value as the text of a feature value; empty for what is
// neither text, truth value nor number.
inline std::string value_text(const nlohmann::json& v)
{
    if (v.is_string())
        return v.get<std::string>();
    if (v.is_boolean())
        return v.get<bool>() ? "true" : "false";
    if (v.is_number_unsigned())
        return std::to_string(v.get<uint64_t>());
    if (v.is_number_integer())
        return std::to_string(v.get<int64_t>());
    if (v.is_number())
        return text::format_double(v.get<double>());
    return {};
}

} // namespace vsxsim
