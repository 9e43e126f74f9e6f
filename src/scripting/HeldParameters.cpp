#include "scripting/HeldParameters.h"

#include "app/JsonText.h"
#include "app/ParameterContainer.h"
#include "app/RefusedFile.h"
#include "app/Utf8.h"

#include <nlohmann/json.hpp>
#include <spdlog/spdlog.h>
#include <stdexcept>

using nlohmann::json;

namespace {

// The entries of a parameter text, checked as the parameter store checks
// them: a root and a "paramaters" that are objects (or null), entries that
// are objects (a null entry is left out). Throws for anything else.
json entries_of(const std::string& text)
{
    const json root = app::parse_json(text);
    if (root.is_null())
        return json::object();
    if (!root.is_object())
        throw std::runtime_error(std::string("the root is ") + root.type_name() + ", not an object");
    const auto params = root.find("paramaters");
    if (params == root.end() || params->is_null())
        return json::object();
    if (!params->is_object())
        throw std::runtime_error(std::string("\"paramaters\" is ") + params->type_name() + ", not an object");
    json entries = json::object();
    for (const auto& [name, entry] : params->items()) {
        if (entry.is_null())
            continue;
        if (!entry.is_object())
            throw std::runtime_error("\"paramaters\"/\"" + name + "\" is " + entry.type_name() +
                                     ", not an object");
        entries[name] = entry;
    }
    return entries;
}

json parse_held(const std::string& entries)
{
    return entries.empty() ? json::object() : json::parse(entries);
}

// Logged as the parameter store logs a text it refuses; a file is noted as
// refused, so that it is kept aside before it is written over.
void refuse(const std::string& what, const std::wstring& file)
{
    if (file.empty()) {
        spdlog::error("Failed to desialize paramater data. what(): {}", what);
        return;
    }
    spdlog::error("Failed to desialize paramater data. what(): {} (file '{}')", what,
                  app::wide_to_utf8(file));
    app::note_refused_file(file);
}

} // namespace

bool HeldParameters::hold(const std::string& text, const std::wstring& file)
{
    try {
        json held = parse_held(entries_);
        json taken = entries_of(text);
        for (auto entry = taken.begin(); entry != taken.end(); ++entry)
            held[entry.key()] = std::move(entry.value());
        entries_ = held.empty() ? std::string() : held.dump();
        file_ = file;
        return true;
    } catch (const std::exception& e) {
        try {
            refuse(e.what(), file);
        } catch (const std::exception&) { // no room to log: the values stay as they are
        }
        return false;
    }
}

void HeldParameters::giveTo(helper::ParameterContainer& script)
{
    try {
        if (entries_.empty() && file_.empty())
            return;
        json held = parse_held(entries_);
        json given = json::object();
        std::string otherKind; // values held for a kind the script no longer declares
        const json declaredEntries = entries_of(script.serialize());
        for (const auto& [name, declared] : declaredEntries.items()) {
            const auto entry = held.find(name);
            if (entry == held.end())
                continue;
            const auto kind = entry->find("type");
            if (kind != entry->end() && kind->is_string() && *kind != declared.at("type"))
                otherKind += std::string(otherKind.empty() ? "" : "; ") + "\"paramaters\"/\"" + name +
                             "\" is stored as " + kind->get<std::string>() + ", the script declares " +
                             declared.at("type").get<std::string>();
            else
                given[name] = std::move(*entry);
            held.erase(entry);
        }
        entries_ = held.empty() ? std::string() : held.dump();
        json text = json::object();
        text["paramaters"] = std::move(given);
        // A file is judged even when it names nothing the script declares:
        // the store then forgets that it was refused before.
        if (!file_.empty())
            script.deserializeFile(file_, text.dump());
        else if (!text["paramaters"].empty())
            script.deserialize(text.dump());
        if (!otherKind.empty() && !file_.empty())
            refuse(otherKind, file_);
    } catch (const std::exception& e) {
        spdlog::error("HeldParameters::giveTo() failed: {}", e.what());
    }
    file_.clear();
}

std::string HeldParameters::textWith(const helper::ParameterContainer* script) const
{
    if (!script) {
        if (entries_.empty())
            return {};
        json root = json::object();
        root["paramaters"] = parse_held(entries_);
        return root.dump(4);
    }
    std::string own = script->serialize();
    if (own.empty() || entries_.empty())
        return own;
    try {
        json root = json::parse(own);
        json& params = root["paramaters"];
        json held = parse_held(entries_);
        for (auto entry = held.begin(); entry != held.end(); ++entry)
            if (!params.contains(entry.key()))
                params[entry.key()] = std::move(entry.value());
        return root.dump(4);
    } catch (const std::exception& e) {
        spdlog::error("HeldParameters::textWith() failed: {}", e.what());
        return own;
    }
}
