#pragma once

// The features a camera entry of the configuration adds ("add") and the
// power-on values it gives ("value", "features"), read by the library's rules
// as written out here.

#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

namespace quorel::fuzz::simconfig {

// An entry of an added enumeration.
struct EntryModel {
    std::string name, displayName, description;
    int64_t value = 0;
};

// A feature an entry adds, as its text gives it.
struct AddedModel {
    std::string name, kind; // kind in lower case
    bool placed = true;     // false: a category path the tree may refuse
    std::string displayName, description, tooltip, unit;
    int64_t imin = 0, imax = 100, iinc = 1;
    double fmin = 0.0, fmax = 100.0, finc = 0.0;
    std::vector<int64_t> ivalid;
    std::vector<double> fvalid;
    int incMode = 0; // as the feature shows it: 0 fixed increment, 1 valid values, 2 none
    int representation = 0, notation = 0, precision = 2, visibility = 0;
    bool readOnly = false, available = true;
    std::vector<EntryModel> entries;
    int64_t maxLength = 64;
    nlohmann::json value; // null: none given
};

// The feature an item of "add" adds; none when the entry skips it.
std::optional<AddedModel> added_model(const nlohmann::json& item);

// The text the library makes of a configuration's value for a feature: a
// text as it is, a truth value as "true" or "false", an integer in its
// digits, a floating number as the shortest text that reads back as it, in
// plain or exponent notation, whichever is shorter (plain on a tie), and
// anything else as the empty text. None for a floating number that is not
// whole or lies past 2^53, whose text this target does not work out.
std::optional<std::string> written(const nlohmann::json& value);

// An integer feature's text as the library reads it: an optional sign, then
// decimal digits (within the 64-bit range) or "0x" and hexadecimal digits
// (any 64 bits, negated as they stand when the sign is '-').
std::optional<int64_t> integer_text(const std::string& text);

// The value a power-on text leaves in a feature of these rules: taken, kept
// (refused), or left open (a text whose reading this target does not model).
enum class Applied { Taken, Kept, Open };

// A feature's kind (in lower case) and what it takes.
struct ValueRules {
    std::string kind;
    int64_t imin = 0, imax = 0, iinc = 1;
    double fmin = 0, fmax = 0, finc = 0;
    int incMode = 0;
    int representation = 0; // an integer's: 5 reads an address, 6 a MAC first
    std::vector<int64_t> ivalid;
    std::vector<double> fvalid;
    std::vector<std::string> entries;
    int64_t maxLength = 0;
};

// A feature's value as the camera shows it.
struct Shown {
    int64_t i = 0;
    double f = 0;
    bool b = false;
    std::string s; // an enumeration's entry, a string's text
};

// The configuration's value v given to a feature of the rules: Taken sets
// shown to what the feature then holds.
Applied apply(const ValueRules& rules, const nlohmann::json& v, Shown& shown);

} // namespace quorel::fuzz::simconfig
