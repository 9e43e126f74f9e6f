// A camera's "<stem>_overlay_<script>.json": the values of an overlay
// script's parameters, given to the script when the camera opens. Whatever
// the file holds: nothing throws, every value stays within what the script
// declared, the script takes exactly the values and refuses exactly the files
// that the parameter store's rules, written out apart from it
// (quorel::fuzz::expected_parameters), say for the parameters the probe
// script declares, as written out below (kinds, ranges, entries and
// defaults: the run stops at start when the script's store differs), with
// the overlay's own rules on top (expected_overlay); a refused file is kept
// aside with what it held before the save writes over it (and a file taken
// is not), and the values taken are written back as they were read, the
// entries held for parameters the script does not declare among them
// whatever case their kind is written in. Some runs start from values the
// input chooses rather than the defaults (start_from_chosen_values).

#include "FuzzSupport.h"
#include "app/TextFile.h"
#include "app/Utf8.h"
#include "scripting/ScriptManager.h"
#include "scripting/ScriptRepository.h"

#include <algorithm>
#include <cstdint>
#include <exception>
#include <filesystem>
#include <iterator>
#include <nlohmann/json.hpp>
#include <string>

namespace {

constexpr const char* kReader = "ScriptManager::loadParameters";
std::shared_ptr<ScriptRepository>& g_repository = *new std::shared_ptr<ScriptRepository>();
std::unique_ptr<ScriptManager>& g_manager = *new std::unique_ptr<ScriptManager>();
std::string g_defaults;
nlohmann::json g_rules;

// A script with a parameter of every kind a script can declare.
const char* const kScript = R"(
function onLoad()
    addListParamater("Corner", "Top left", { "Top left", "Top right", "Bottom" })
    addIntParameter("Size", 10, 10000, 200)
    addFloatParameter("Opacity", 0.1, 1.0, 0.6)
    addColorParameter("Color", 0xFFFF3030)
    addBoolParameter("Circle", true)
end
function onInitialize()
end
function onRender()
end
)";

// The parameters the probe script declares, as the script declares them: an
// integer's range and default as given, a float's as given in 64 bits, the
// colour 0xFFFF3030 written as a signed 32-bit number.
const char* const kRules = R"({"paramaters": {
    "Circle": {"type": "BOOL", "value": true},
    "Color": {"type": "COLOR", "value": -53200},
    "Corner": {"type": "LIST", "values": ["Top left", "Top right", "Bottom"], "value": "Top left"},
    "Opacity": {"type": "FLOAT", "min": 0.1, "max": 1.0, "value": 0.6},
    "Size": {"type": "INT", "min": 10, "max": 10000, "value": 200}}})";

// A manager with the probe script enabled and nothing held from earlier runs.
void make_manager()
{
    g_manager.reset();
    g_manager = std::make_unique<ScriptManager>(g_repository);
    g_manager->setEnabled("probe", true);
    g_manager->initializeScript("probe");
}

// What the overlay's parameter file must leave, by the store's rules for the
// parameters the script declares and these of the overlay's own: an entry of
// any name that is neither an object nor null refuses the whole file, which
// then changes nothing; a declared parameter's entry whose "type" is a text
// naming another kind than the script declares gives no value and refuses
// the file; the entries (objects) of parameters the script does not declare
// are held and written back as the file gives them, so that a script that
// declares them again later finds them.
// The run starts from `start`: the declared parameters' values with the
// entries held for undeclared ones, in the store's own form.
quorel::fuzz::ParameterOutcome expected_overlay(const std::string& input, const nlohmann::json& start)
{
    const quorel::fuzz::ParameterOutcome unchanged{false, start};
    if (input.empty()) // handed over as nothing to read
        return unchanged;
    const nlohmann::json& declared = g_rules.at("paramaters");
    nlohmann::json root = quorel::fuzz::parse_within_bound(input);
    if (root.is_discarded() || !(root.is_object() || root.is_null()))
        return {true, start};
    const auto given = root.is_object() ? root.find("paramaters") : root.end();
    if (root.is_null() || given == root.end() || given->is_null())
        return unchanged;
    if (!given->is_object())
        return {true, start};
    bool otherKind = false;
    // What was held stays held, unless the file gives the name another entry.
    nlohmann::json held = nlohmann::json::object();
    nlohmann::json values = nlohmann::json::object();
    for (const auto& [name, entry] : start.at("paramaters").items())
        (declared.contains(name) ? values["paramaters"][name] : held[name]) = entry;
    nlohmann::json taken = nlohmann::json::object();
    for (const auto& [name, entry] : given->items()) {
        if (!(entry.is_object() || entry.is_null()))
            return {true, start};
        if (entry.is_null())
            continue;
        const auto rule = declared.find(name);
        if (rule == declared.end()) {
            held[name] = entry;
            continue;
        }
        const auto kind = entry.find("type");
        if (kind != entry.end() && kind->is_string() && *kind != rule->at("type"))
            otherKind = true;
        else
            taken[name] = entry;
    }
    nlohmann::json text = nlohmann::json::object();
    text["paramaters"] = std::move(taken);
    quorel::fuzz::ParameterOutcome outcome = quorel::fuzz::expected_parameters(values.dump(), text.dump());
    outcome.refused = outcome.refused || otherKind;
    for (auto& [name, entry] : held.items())
        outcome.store["paramaters"][name] = entry;
    return outcome;
}

// Entries held for parameters the script does not declare, of every kind and
// with the kind written in another case than the store writes it: each is
// written back as it was given.
const char* const kHeld[] = {
    R"({"type": "INT", "min": 0, "max": 9, "value": 5})",
    R"({"type": "list", "values": ["a", "b"], "value": "b"})",
    R"({"type": "Float", "min": 0.0, "max": 1.0, "value": 0.5})",
    R"({"type": "color", "value": -1})",
};

// Some runs start from other values than the defaults, chosen by the input's
// bytes (FNV-1a of them), as the plug-in hands a script its values when the
// camera opens (no file): a list value that is none of the entries must keep
// the value it had, which from the defaults cannot be told from going back to
// the default, and a refused file must change none of them, nor drop an entry
// held for an undeclared parameter. Each parameter takes one of its choices
// (the first is its default), and the script may hold an undeclared entry;
// every fourth input starts from the defaults alone. The script must then
// hold exactly the values chosen.
nlohmann::json start_from_chosen_values(const std::string& input)
{
    uint64_t hash = 1469598103934665603u;
    for (const unsigned char c : input)
        hash = (hash ^ c) * 1099511628211u;
    nlohmann::json start = g_rules;
    if (hash % 4 == 0) {
        quorel::fuzz::require_parameters(kReader, g_manager->parameterJson("probe"), start);
        return start;
    }
    hash /= 4;
    const auto pick = [&hash](size_t n) {
        const size_t chosen = static_cast<size_t>(hash % n);
        hash /= n;
        return chosen;
    };
    nlohmann::json& values = start["paramaters"];
    const char* const corners[] = {"Top left", "Top right", "Bottom"};
    values["Corner"]["value"] = corners[pick(3)];
    const int64_t sizes[] = {200, 10, 10000, 4321};
    values["Size"]["value"] = sizes[pick(4)];
    const double opacities[] = {0.6, 0.1, 1.0, 0.25};
    values["Opacity"]["value"] = opacities[pick(4)];
    const int32_t colors[] = {-53200, 0, -1, 0x12345678};
    values["Color"]["value"] = colors[pick(4)];
    values["Circle"]["value"] = pick(2) == 0;
    const size_t held = pick(std::size(kHeld) + 1);
    if (held < std::size(kHeld))
        values["Kept"] = nlohmann::json::parse(kHeld[held]);
    nlohmann::json given = nlohmann::json::object();
    for (const auto& [name, entry] : values.items())
        given["paramaters"][name] =
            g_rules.at("paramaters").contains(name) ? nlohmann::json{{"value", entry.at("value")}} : entry;
    g_manager->loadParameters("probe", given.dump());
    quorel::fuzz::require_parameters(kReader, g_manager->parameterJson("probe"), start);
    return start;
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    quorel::fuzz::init_environment();
    const std::filesystem::path scripts = quorel::fuzz::settings_folder() / "scripts";
    std::filesystem::create_directories(scripts);
    quorel::fuzz::write_file(scripts / "probe.lua", kScript);
    g_repository = std::make_shared<ScriptRepository>(std::chrono::milliseconds(0));
    make_manager();
    g_defaults = g_manager->parameterJson("probe");
    if (g_defaults.empty())
        quorel::fuzz::fail(kReader, "the probe script did not load");
    g_rules = nlohmann::json::parse(kRules);
    quorel::fuzz::require_definitions(kReader, g_defaults, g_rules);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    make_manager();
    const auto path = quorel::fuzz::settings_folder() / "QU3-C13B-41000001_overlay_probe.json";
    quorel::fuzz::forget_kept_copies(path);
    quorel::fuzz::write_file(path, data, size);
    const std::string input(reinterpret_cast<const char*>(data), size);

    const nlohmann::json start = start_from_chosen_values(input);
    const quorel::fuzz::ParameterOutcome expected = expected_overlay(input, start);
    {
        quorel::fuzz::LogTap log;
        // As the overlay plug-in gives the file to the script when the camera
        // opens (PluginOverlay::loadOverlayForDevice): read as a settings
        // file and handed over with its path.
        const std::wstring file = app::path_to_wide(path);
        std::string text;
        try {
            text = app::read_settings_file(file);
        } catch (const std::exception&) {
            // the plug-in logs it; the file is noted as refused
        }
        try {
            g_manager->loadParameters("probe", text, file);
        } catch (const std::exception& e) {
            quorel::fuzz::fail(kReader, std::string("threw: ") + e.what());
        }
        FUZZ_CHECK(kReader, !expected.refused || log.errors() > 0, "a refused file without its log line");
    }
    const std::string after = g_manager->parameterJson("probe");
    FUZZ_CHECK(kReader, !after.empty(), "the values cannot be written back");
    quorel::fuzz::require_parameters(kReader, after, expected.store);

    // As the plug-in saves the values (PluginOverlay::saveScriptParameters):
    // a refused file is kept aside first, with what it held; a file taken is
    // simply replaced.
    try {
        app::write_text_file(app::path_to_wide(path), after);
    } catch (const std::exception& e) {
        quorel::fuzz::fail(kReader, std::string("the values cannot be saved: ") + e.what());
    }
    quorel::fuzz::require_kept_copy(kReader, path, expected.refused, input);
    try {
        const nlohmann::json values = nlohmann::json::parse(after).at("paramaters");
        const int64_t size = values.at("Size").at("value").get<int64_t>();
        FUZZ_CHECK(kReader, size >= 10 && size <= 10000, "an int left its range");
        const double opacity = values.at("Opacity").at("value").get<double>();
        FUZZ_CHECK(kReader, opacity >= 0.1 && opacity <= 1.0, "a float left its range");
        const std::string corner = values.at("Corner").at("value").get<std::string>();
        FUZZ_CHECK(kReader, corner == "Top left" || corner == "Top right" || corner == "Bottom",
                   "a list holds a text that is none of its entries");
    } catch (const std::exception& e) {
        quorel::fuzz::fail(kReader, std::string("the values written back are not as declared: ") + e.what());
    }
    g_manager->loadParameters("probe", after);
    FUZZ_CHECK(kReader, g_manager->parameterJson("probe") == after, "the values do not read back as written");
    return 0;
}
