#include "FeatureRules.h"

#include "ConfigModel.h"
#include "WholeNumber.h"

#include <algorithm>
#include <cmath>

namespace quorel::fuzz::simconfig {

namespace {

// A number a floating field takes; booleans are left open.
std::optional<double> real(const nlohmann::json& v, bool& open)
{
    if (v.is_boolean())
        open = true;
    return v.is_number() ? std::optional<double>(v.get<double>()) : std::nullopt;
}

} // namespace

std::optional<AddedModel> added_model(const nlohmann::json& j)
{
    if (!j.is_object())
        return std::nullopt;
    AddedModel f;
    f.name = text_of(j, "name").value_or("");
    std::string kind = text_of(j, "kind").value_or("");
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
        f.placed = parts.empty();
    }
    const auto given = [&](const char* key) -> const nlohmann::json* {
        const auto it = j.find(key);
        return it == j.end() || it->is_null() ? nullptr : &*it;
    };
    const bool integer = kind == "integer", floating = kind == "float";
    if (integer) {
        for (auto [key, out] :
             {std::pair<const char*, int64_t*>{"min", &f.imin}, {"max", &f.imax}, {"increment", &f.iinc}})
            if (const nlohmann::json* v = given(key))
                *out = whole_number_of<int64_t>(*v).value_or(*out);
        if (f.imin > f.imax)
            return std::nullopt;
        f.iinc = std::max<int64_t>(f.iinc, 1);
        if (const nlohmann::json* v = given("validValues"); v && v->is_array()) {
            std::vector<int64_t> list;
            for (const nlohmann::json& n : *v)
                if (const auto k = whole_number_of<int64_t>(n))
                    list.push_back(*k);
            if (list.size() == v->size())
                f.ivalid = list;
        }
    } else if (floating) {
        for (auto [key, out] :
             {std::pair<const char*, double*>{"min", &f.fmin}, {"max", &f.fmax}, {"increment", &f.finc}})
            if (const nlohmann::json* v = given(key)) {
                bool open = false;
                *out = real(*v, open).value_or(*out);
                f.judged = f.judged && !open;
            }
        if (!(f.fmin <= f.fmax))
            return std::nullopt;
        f.finc = std::max(f.finc, 0.0);
        if (const nlohmann::json* v = given("validValues")) {
            if (!v->is_array()) {
                f.judged = false;
            } else {
                std::vector<double> list;
                for (const nlohmann::json& n : *v)
                    if (n.is_number())
                        list.push_back(n.get<double>());
                if (list.size() == v->size())
                    f.fvalid = list;
                else
                    f.judged = false;
            }
        }
    }
    if (kind == "enumeration") {
        const auto list = j.find("entries");
        if (list == j.end() || !list->is_array())
            return std::nullopt;
        for (const nlohmann::json& e : *list) {
            const std::string name = e.is_string()   ? e.get<std::string>()
                                     : e.is_object() ? text_of(e, "name").value_or("")
                                                     : "";
            if (!name.empty() && std::find(f.entries.begin(), f.entries.end(), name) == f.entries.end())
                f.entries.push_back(name);
        }
        if (f.entries.empty())
            return std::nullopt;
    }
    if (const nlohmann::json* v = given("maxLength"))
        f.maxLength = std::max<int64_t>(0, whole_number_of<int64_t>(*v).value_or(f.maxLength));
    if (integer || floating) {
        int mode = -1;
        if (const nlohmann::json* v = given("incrementMode"))
            if (const auto n = whole_number_of<int>(*v); n && *n >= 0 && *n <= 2)
                mode = static_cast<int>(*n);
        if (mode == 1 && (integer ? f.ivalid.empty() : f.fvalid.empty()))
            mode = -1;
        f.incMode = mode < 0 ? 0 : mode;
    }
    if (const nlohmann::json* v = given("value"))
        f.value = *v;
    return f;
}

Applied apply(const ValueRules& r, const nlohmann::json& v, Shown& shown)
{
    // The text of a value that is no floating number: a text as it is, a
    // truth value and a whole number written out, anything else empty.
    const auto plain = [&]() -> std::optional<std::string> {
        if (v.is_string())
            return v.get<std::string>();
        if (v.is_boolean())
            return v.get<bool>() ? "true" : "false";
        if (v.is_number_unsigned())
            return std::to_string(v.get<uint64_t>());
        if (v.is_number_integer())
            return std::to_string(v.get<int64_t>());
        if (v.is_number_float())
            return std::nullopt;
        return std::string();
    };
    if (r.kind == "integer") {
        if (v.is_string() || v.is_number_float() ||
            (v.is_number_unsigned() && v.get<uint64_t>() > static_cast<uint64_t>(INT64_MAX)))
            return Applied::Open;
        if (!v.is_number())
            return Applied::Kept;
        const int64_t n = v.get<int64_t>();
        if (n < r.imin || n > r.imax)
            return Applied::Kept;
        if (r.incMode == 0 && r.iinc > 1 && (static_cast<__int128>(n) - r.imin) % r.iinc != 0)
            return Applied::Kept;
        if (r.incMode == 1 && std::find(r.ivalid.begin(), r.ivalid.end(), n) == r.ivalid.end())
            return Applied::Kept;
        shown.i = n;
        return Applied::Taken;
    }
    if (r.kind == "float") {
        if (v.is_string())
            return Applied::Open;
        if (!v.is_number())
            return Applied::Kept;
        double d = v.get<double>();
        if (!(d >= r.fmin && d <= r.fmax))
            return Applied::Kept;
        if (r.incMode == 0 && r.finc > 0)
            d = std::min(r.fmax, r.fmin + std::round((d - r.fmin) / r.finc) * r.finc);
        else if (r.incMode == 1 && std::find(r.fvalid.begin(), r.fvalid.end(), d) == r.fvalid.end())
            return Applied::Kept;
        shown.f = d;
        return Applied::Taken;
    }
    const auto text = plain();
    if (!text)
        return Applied::Open;
    if (r.kind == "boolean") {
        for (const char* yes : {"true", "1", "True"})
            if (*text == yes)
                return shown.b = true, Applied::Taken;
        for (const char* no : {"false", "0", "False"})
            if (*text == no)
                return shown.b = false, Applied::Taken;
        return Applied::Kept;
    }
    if (r.kind == "enumeration") {
        if (std::find(r.entries.begin(), r.entries.end(), *text) == r.entries.end())
            return Applied::Kept;
        shown.s = *text;
        return Applied::Taken;
    }
    if (r.kind == "string") {
        if (static_cast<int64_t>(text->size()) > r.maxLength)
            return Applied::Kept;
        shown.s = *text;
        return Applied::Taken;
    }
    return Applied::Open;
}

} // namespace quorel::fuzz::simconfig
