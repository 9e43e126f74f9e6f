/*
 * Reads a feature that a configuration adds (its JSON item) into an AddedModel, and decides
 * whether a power-on value is taken, kept or left open for a feature described by ValueRules.
 * added_model checks the name and kind, then reads the range, valid values, entries, codes and
 * flags, refusing the item on a bad kind, category, range or entry list. apply first turns the
 * value into text with written, except for float features, which take the number itself. Integer
 * features read that text through ipv4, mac48 or integer_text. The local helpers real, code and
 * mac48 serve these readers.
 */
#include "FeatureRules.h"

#include "ConfigModel.h"
#include "WholeNumber.h"

#include <algorithm>
#include <cmath>

namespace quorel::fuzz::simconfig {

namespace {

// A number a floating field takes: any number, never a truth value.
std::optional<double> real(const nlohmann::json& v)
{
    // A JSON truth value fails is_number, so true never becomes 1.0.
    return v.is_number() ? std::optional<double>(v.get<double>()) : std::nullopt;
}

// A small code of [0, highest] (a representation, a mode): any other number
// keeps the default.
void code(const nlohmann::json& j, const char* key, int highest, int& out)
{
    // out is left unchanged when the key is missing or unreadable, or lies outside [0, highest];
    // with highest 6, a value of 7 keeps the default.
    if (const auto it = j.find(key); it != j.end())
        if (const auto n = whole_number_of<int>(*it); n && *n >= 0 && *n <= highest)
            out = static_cast<int>(*n);
}

// A MAC address: six pairs of hexadecimal digits between colons.
std::optional<int64_t> mac48(const std::string& text)
{
    // Six pairs of two digits plus five colons make 17 characters.
    if (text.size() != 17)
        return std::nullopt;
    int64_t value = 0;
    for (size_t at = 0; at < text.size(); ++at) {
        const char c = text[at];
        // Positions 2, 5, 8, 11 and 14 are the colons.
        if (at % 3 == 2) {
            if (c != ':')
                return std::nullopt;
            continue;
        }
        const int digit = c >= '0' && c <= '9'   ? c - '0'
                          : c >= 'a' && c <= 'f' ? c - 'a' + 10
                          : c >= 'A' && c <= 'F' ? c - 'A' + 10
                                                 : -1;
        if (digit < 0)
            return std::nullopt;
        // Twelve hex digits make 48 bits, so value never overflows and is never negative;
        // "00:00:00:00:01:0a" gives 266.
        value = value * 16 + digit;
    }
    return value;
}

} // namespace

std::optional<AddedModel> added_model(const nlohmann::json& j)
{
    if (!j.is_object())
        return std::nullopt;
    AddedModel f;
    f.name = text_of(j, "name").value_or("");
    std::string kind = text_of(j, "kind").value_or("");
    // Lowering the case lets "Integer" and "FLOAT" pass the kind check below.
    for (char& ch : kind)
        if (ch >= 'A' && ch <= 'Z')
            ch = static_cast<char>(ch - 'A' + 'a');
    f.kind = kind;
    if (f.name.empty() || (kind != "integer" && kind != "float" && kind != "enumeration" &&
                           kind != "boolean" && kind != "string" && kind != "command"))
        return std::nullopt;
    // "A/B" or ["A", "B"], no part empty.
    if (const auto c = j.find("category"); c != j.end() && !c->is_null()) {
        std::vector<std::string> parts;
        if (c->is_string()) {
            // The trailing '/' closes the last part: "A/B" becomes "A/B/", giving "A" and "B".
            // "A//B" and an empty text both yield an empty part and are refused.
            std::string rest = c->get<std::string>() + "/";
            for (size_t at = rest.find('/'); at != std::string::npos; at = rest.find('/')) {
                parts.push_back(rest.substr(0, at));
                rest.erase(0, at + 1);
            }
        } else if (c->is_array()) {
            for (const nlohmann::json& part : *c) {
                if (!part.is_string())
                    return std::nullopt;
                parts.push_back(part.get<std::string>());
            }
        } else {
            return std::nullopt;
        }
        for (const std::string& part : parts)
            if (part.empty())
                return std::nullopt;
        // Only an empty array leaves placed true; any category that names parts sets it false.
        f.placed = parts.empty();
    }
    // A null counts as absent, so a null key keeps its default.
    const auto given = [&](const char* key) -> const nlohmann::json* {
        const auto it = j.find(key);
        return it == j.end() || it->is_null() ? nullptr : &*it;
    };
    const bool integer = kind == "integer", floating = kind == "float";
    if (integer) {
        // An unreadable bound or step keeps its default of 0, 100 or 1.
        for (auto [key, out] :
             {std::pair<const char*, int64_t*>{"min", &f.imin}, {"max", &f.imax}, {"increment", &f.iinc}})
            if (const nlohmann::json* v = given(key))
                *out = whole_number_of<int64_t>(*v).value_or(*out);
        // min 5 with max 3 refuses the item; this check runs before the step is clamped.
        if (f.imin > f.imax)
            return std::nullopt;
        // A step of 0 or below becomes 1.
        f.iinc = std::max<int64_t>(f.iinc, 1);
        if (const nlohmann::json* v = given("validValues"); v && v->is_array()) {
            std::vector<int64_t> list;
            for (const nlohmann::json& n : *v)
                if (const auto k = whole_number_of<int64_t>(n))
                    list.push_back(*k);
            // The list is kept only when every element was read; one unreadable element leaves
            // ivalid empty.
            if (list.size() == v->size())
                f.ivalid = list;
        }
    } else if (floating) {
        for (auto [key, out] :
             {std::pair<const char*, double*>{"min", &f.fmin}, {"max", &f.fmax}, {"increment", &f.finc}})
            if (const nlohmann::json* v = given(key))
                *out = real(*v).value_or(*out);
        // The comparison is negated so that a NaN bound also refuses the item.
        if (!(f.fmin <= f.fmax))
            return std::nullopt;
        // A negative or NaN step becomes 0, meaning no step.
        if (!(f.finc >= 0.0))
            f.finc = 0.0;
        if (const nlohmann::json* v = given("validValues"); v && v->is_array()) {
            std::vector<double> list;
            for (const nlohmann::json& n : *v)
                if (const auto d = real(n))
                    list.push_back(*d);
            if (list.size() == v->size())
                f.fvalid = list;
        }
    }
    if (kind == "enumeration") {
        // Each element a name or an object of name, display name, description
        // and value (else its position in the list); one without a name, or
        // with a name listed before, is skipped.
        const auto list = j.find("entries");
        if (list == j.end() || !list->is_array())
            return std::nullopt;
        // Skipped elements still advance position: for ["a", 5, "b"], 5 has no name and is
        // skipped, and "b" gets value 2.
        int64_t position = 0;
        for (const nlohmann::json& e : *list) {
            EntryModel entry;
            entry.value = position++;
            if (e.is_string()) {
                entry.name = e.get<std::string>();
            } else if (e.is_object()) {
                entry.name = text_of(e, "name").value_or("");
                entry.displayName = text_of(e, "displayName").value_or("");
                entry.description = text_of(e, "description").value_or("");
                if (const auto v = e.find("value"); v != e.end())
                    entry.value = whole_number_of<int64_t>(*v).value_or(entry.value);
            }
            if (entry.displayName.empty())
                entry.displayName = entry.name;
            if (!entry.name.empty() &&
                std::none_of(f.entries.begin(), f.entries.end(),
                             [&](const EntryModel& other) { return other.name == entry.name; }))
                f.entries.push_back(entry);
        }
        if (f.entries.empty())
            return std::nullopt;
    }
    f.displayName = text_of(j, "displayName").value_or("");
    if (f.displayName.empty())
        f.displayName = f.name;
    f.description = text_of(j, "description").value_or("");
    f.tooltip = text_of(j, "tooltip").value_or("");
    f.unit = text_of(j, "unit").value_or("");
    if (const nlohmann::json* v = given("maxLength"))
        f.maxLength = std::max<int64_t>(0, whole_number_of<int64_t>(*v).value_or(f.maxLength));
    if (integer || floating) {
        code(j, "representation", 6, f.representation);
        // -1 marks a mode not given, so the default is chosen below.
        int mode = -1;
        code(j, "incrementMode", 2, mode);
        if (floating) {
            code(j, "notation", 2, f.notation);
            code(j, "precision", 17, f.precision);
        }
        // Valid values or none: the kind's own mode, which for a float given a
        // step is the fixed increment.
        if (mode == 1 && (integer ? f.ivalid.empty() : f.fvalid.empty()))
            mode = -1;
        // With no usable mode, an integer gets 0; a float gets 0 when finc is above 0 and 2
        // otherwise.
        f.incMode = mode >= 0 ? mode : integer || f.finc > 0.0 ? 0 : 2;
    }
    code(j, "visibility", 3, f.visibility);
    // Values that are not true or false are ignored.
    for (auto [key, flag] :
         {std::pair<const char*, bool*>{"readOnly", &f.readOnly}, {"available", &f.available}})
        if (const nlohmann::json* v = given(key); v && v->is_boolean())
            *flag = v->get<bool>();
    // The raw JSON is kept; since given skips null, a null here means no value.
    if (const nlohmann::json* v = given("value"))
        f.value = *v;
    return f;
}

std::optional<std::string> written(const nlohmann::json& value)
{
    if (value.is_string())
        return value.get<std::string>();
    if (value.is_boolean())
        return value.get<bool>() ? "true" : "false";
    // Unsigned is tested before integer, because an unsigned number also passes is_number_integer;
    // this prints values above INT64_MAX in full.
    if (value.is_number_unsigned())
        return std::to_string(value.get<uint64_t>());
    if (value.is_number_integer())
        return std::to_string(value.get<int64_t>());
    // Null, objects and arrays become the empty text.
    if (!value.is_number_float())
        return std::string();
    // A whole number below 2^53 has its own digits as its shortest ones.
    const double d = value.get<double>();
    // The negated bound also sends infinities and NaN to none.
    if (std::trunc(d) != d || !(std::fabs(d) < 9007199254740992.0))
        return std::nullopt;
    // signbit keeps the sign of -0.0, which is written "-0".
    const std::string sign = std::signbit(d) ? "-" : "";
    const std::string digits = std::to_string(static_cast<int64_t>(std::fabs(d)));
    if (d == 0.0)
        return sign + digits;
    // For 1200000, significant is 2 and the exponent is "06", so scientific is "1.2e+06"; both
    // texts have 7 characters, and the tie goes to plain. For 12000000, the 8 plain characters
    // lose to "1.2e+07".
    const size_t significant = digits.find_last_not_of('0') + 1;
    std::string exponent = std::to_string(digits.size() - 1);
    if (exponent.size() < 2)
        exponent.insert(0, "0");
    const std::string scientific = digits.substr(0, 1) +
                                   (significant > 1 ? "." + digits.substr(1, significant - 1) : "") + "e+" +
                                   exponent;
    return sign + (digits.size() <= scientific.size() ? digits : scientific);
}

std::optional<int64_t> integer_text(const std::string& text)
{
    size_t at = 0;
    const bool negative = !text.empty() && text[0] == '-';
    if (!text.empty() && (text[0] == '-' || text[0] == '+'))
        ++at;
    // At least one digit must follow "0x". "0x" alone is then read as decimal and fails on the
    // 'x'.
    const bool hex = text.size() - at > 2 && text[at] == '0' && (text[at + 1] == 'x' || text[at + 1] == 'X');
    if (hex)
        at += 2;
    // An empty text, or a lone sign, has no digits.
    if (at == text.size())
        return std::nullopt;
    unsigned __int128 magnitude = 0;
    for (; at < text.size(); ++at) {
        const char c = text[at];
        const int digit = c >= '0' && c <= '9'          ? c - '0'
                          : hex && c >= 'a' && c <= 'f' ? c - 'a' + 10
                          : hex && c >= 'A' && c <= 'F' ? c - 'A' + 10
                                                        : -1;
        if (digit < 0)
            return std::nullopt;
        magnitude = magnitude * (hex ? 16 : 10) + static_cast<unsigned>(digit);
        // Reading stops once the value passes 64 bits, so the 128-bit accumulator never overflows.
        if (magnitude > UINT64_MAX)
            return std::nullopt;
    }
    const unsigned __int128 lowest = static_cast<unsigned __int128>(1) << 63; // the magnitude of -2^63
    // A decimal may reach 2^63 when negative and 2^63-1 otherwise, so "-9223372036854775808" is
    // read.
    if (!hex && magnitude > (negative ? lowest : lowest - 1))
        return std::nullopt;
    // Hexadecimal digits are the 64 bits of a two's complement number.
    const auto bits = static_cast<uint64_t>(magnitude);
    // Negation wraps in unsigned arithmetic: "-0x1" gives -1 and "0xffffffffffffffff" also gives
    // -1.
    return static_cast<int64_t>(negative ? 0 - bits : bits);
}

Applied apply(const ValueRules& r, const nlohmann::json& v, Shown& shown)
{
    // Floats are judged before written, so a fraction is checked numerically rather than left
    // open.
    if (r.kind == "float") {
        // A number's text reads back as the number itself; the reading of
        // other texts is left open.
        if (v.is_string())
            return Applied::Open;
        if (!v.is_number())
            return Applied::Kept;
        double d = v.get<double>();
        // The negated test also keeps NaN out.
        if (!(d >= r.fmin && d <= r.fmax))
            return Applied::Kept;
        if (r.incMode == 0 && r.finc > 0)
            d = std::min(r.fmax, r.fmin + std::round((d - r.fmin) / r.finc) * r.finc);
        else if (r.incMode == 1 && std::find(r.fvalid.begin(), r.fvalid.end(), d) == r.fvalid.end())
            return Applied::Kept;
        shown.f = d;
        return Applied::Taken;
    }
    const std::optional<std::string> text = written(v);
    // written gives none only for a floating number, so get<double> reads it.
    if (!text) {
        // A fraction's text holds a point or an exponent, which neither an
        // integer nor a truth value reads.
        const double d = v.get<double>();
        const bool fraction = std::trunc(d) != d;
        // A whole float at or past 2^53 stays open for an integer; a boolean keeps any float.
        return (fraction && r.kind == "integer") || r.kind == "boolean" ? Applied::Kept : Applied::Open;
    }
    if (r.kind == "integer") {
        std::optional<int64_t> n;
        // When the address reading fails, the text still falls through to integer_text; the same
        // holds for representation 6.
        if (r.representation == 5)
            if (const auto address = ipv4(*text))
                n = *address;
        if (r.representation == 6)
            n = mac48(*text);
        if (!n)
            n = integer_text(*text);
        if (!n || *n < r.imin || *n > r.imax)
            return Applied::Kept;
        // The difference is taken in 128 bits so that a very negative imin cannot overflow it.
        // With imin 0 and iinc 5, 10 is taken and 12 is kept.
        if (r.incMode == 0 && r.iinc > 1 && (static_cast<__int128>(*n) - r.imin) % r.iinc != 0)
            return Applied::Kept;
        if (r.incMode == 1 && std::find(r.ivalid.begin(), r.ivalid.end(), *n) == r.ivalid.end())
            return Applied::Kept;
        shown.i = *n;
        return Applied::Taken;
    }
    if (r.kind == "boolean") {
        // Only these exact spellings are read, so "TRUE" is kept.
        for (const char* yes : {"true", "1", "True"})
            if (*text == yes)
                return shown.b = true, Applied::Taken;
        for (const char* no : {"false", "0", "False"})
            if (*text == no)
                return shown.b = false, Applied::Taken;
        return Applied::Kept;
    }
    if (r.kind == "enumeration") {
        // The text must equal an entry name exactly.
        if (std::find(r.entries.begin(), r.entries.end(), *text) == r.entries.end())
            return Applied::Kept;
        shown.s = *text;
        return Applied::Taken;
    }
    if (r.kind == "string") {
        // The length is counted in bytes of the text.
        if (static_cast<int64_t>(text->size()) > r.maxLength)
            return Applied::Kept;
        shown.s = *text;
        return Applied::Taken;
    }
    // Command features, and any other kind, are left open.
    return Applied::Open;
}

} // namespace quorel::fuzz::simconfig
