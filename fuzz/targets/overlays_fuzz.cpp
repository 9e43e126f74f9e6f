// A camera's "<stem>_overlays.json": which overlay scripts are switched on,
// read by the overlay plug-in when the camera opens and written, merged with
// the entries it holds, when the camera closes. The file is judged by a JSON
// reading of the target's own, with the nesting bound written out apart from
// the program. Whatever the file holds: nothing throws; an empty file changes
// nothing; a file refused for its structure (no JSON object, or an
// "overlays" that is no object; logged) switches no script; otherwise exactly
// the scripts whose entry is an object with a boolean "enabled" take that
// value, and every other script stays as it was. A refused file (that, or one
// with an entry of the wrong type) is kept aside with what it held before the
// close writes over it. The close writes every script under its name with the
// state it has, and keeps each entry the file held for a script that is not
// listed, as the file gave it, when the reader takes that entry (an object
// whose "enabled", if there, is true or false); the file it wrote is taken
// whole when read back, and switches each script to the state written. Three
// runs in four start from scripts the input's bytes switch on, so that a
// script the file leaves alone must keep its state.

#include "FuzzSupport.h"
#include "app/AppFolders.h"
#include "app/Utf8.h"
#include "device/DeviceEnum.h"
#include "device/VsxError.h"
#include "model/PluginContext.h"
#include "scripting/PluginOverlay.h"
#include "scripting/ScriptManager.h"
#include "scripting/ScriptRepository.h"

#include <chrono>
#include <cstdlib>
#include <exception>
#include <filesystem>
#include <map>
#include <nlohmann/json.hpp>
#include <string>
#include <vsxcore.h>

namespace fs = std::filesystem;

namespace {

constexpr const char* kReader = "PluginOverlay::loadOverlayForDevice";
constexpr const char* kCamera = "QU3-C13B-41000001";

// The objects kept from run to run (see FuzzSupport.h).
struct Kept {
    std::shared_ptr<ScriptRepository> repository;
    std::unique_ptr<ScriptManager> manager;
    std::unique_ptr<app::Plugin::PluginContext> context;
    std::shared_ptr<app::PluginOverlay> plugin;
    vsx::DeviceInfo device;
};
Kept& g = *new Kept();

const char* const kScripts[] = {"probe", "second", "third"};

const char* const kScript = R"(
function onLoad()
    addIntParameter("Size", 1, 100, 10)
end
function onInitialize()
end
function onRender()
end
)";

// The entry the reader takes for a script: an object whose "enabled", when
// there, is true or false.
bool entry_taken(const nlohmann::json& entry)
{
    if (!entry.is_object())
        return false;
    const auto on = entry.find("enabled");
    return on == entry.end() || on->is_boolean();
}

// What the file makes of the scripts, by its rules.
struct Outcome {
    bool refused = false;
    std::map<std::string, bool> enabled;              // the scripts the file switches
    nlohmann::json stored = nlohmann::json::object(); // the entries the close keeps
};

Outcome expected_outcome(const std::string& text)
{
    Outcome outcome;
    if (text.empty())
        return outcome;
    const nlohmann::json root = quorel::fuzz::parse_within_bound(text);
    const auto overlays = root.is_object() ? root.find("overlays") : root.end();
    if (!root.is_object() || (overlays != root.end() && !overlays->is_object())) {
        outcome.refused = true;
        return outcome;
    }
    if (overlays == root.end())
        return outcome;
    for (const auto& [name, entry] : overlays->items()) {
        if (!entry_taken(entry)) {
            outcome.refused = true;
            continue;
        }
        outcome.stored[name] = entry;
        if (const auto on = entry.find("enabled"); on != entry.end())
            outcome.enabled[name] = on->get<bool>();
    }
    return outcome;
}

// The scripts on and off as the manager lists them.
std::map<std::string, bool> script_states()
{
    std::map<std::string, bool> states;
    for (const ScriptItem& item : g.manager->items())
        states[script_name(item.path)] = item.enabled;
    return states;
}

void switch_scripts(const std::map<std::string, bool>& states)
{
    for (const auto& [name, on] : states)
        g.manager->setEnabled(name, on);
}

std::string text_of(const std::map<std::string, bool>& states)
{
    std::string text;
    for (const auto& [name, on] : states)
        text += name + (on ? " on; " : " off; ");
    return text;
}

// The states a run starts from, chosen by the input's bytes (FNV-1a of
// them); every fourth input starts with every script off.
std::map<std::string, bool> start_states(const std::string& input)
{
    uint64_t hash = 1469598103934665603u;
    for (const unsigned char c : input)
        hash = (hash ^ c) * 1099511628211u;
    const bool allOff = hash % 4 == 0;
    hash /= 4;
    std::map<std::string, bool> states;
    for (const char* name : kScripts) {
        states[name] = !allOff && hash % 2 == 1;
        hash /= 2;
    }
    return states;
}

void load()
{
    try {
        g.plugin->loadOverlayForDevice(*g.manager, g.device);
    } catch (const std::exception& e) {
        quorel::fuzz::fail(kReader, std::string("threw: ") + e.what());
    }
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    quorel::fuzz::init_environment();
    ::setenv("VSXSIM_CLOCK", "manual", 1);
    vsx::Error::setLibraryDefaultThrow(true);
    const vsx_init_config config{2, 0, 1, nullptr};
    if (!vsx_init_library(&config))
        quorel::fuzz::fail(kReader, "the camera library does not start");
    const fs::path scripts = quorel::fuzz::settings_folder() / "scripts";
    fs::create_directories(scripts);
    for (const char* name : kScripts)
        quorel::fuzz::write_file(scripts / (std::string(name) + ".lua"), kScript);
    g.repository = std::make_shared<ScriptRepository>(std::chrono::milliseconds(0));
    g.manager = std::make_unique<ScriptManager>(g.repository);
    // The plug-in needs no controller to find a camera's files.
    g.context = std::make_unique<app::Plugin::PluginContext>(nullptr);
    g.plugin = std::make_shared<app::PluginOverlay>(g.context.get(), g.repository);
    vsx::Error err(vsx::Error::Record);
    for (const vsx::DeviceInfo& device : vsx::DeviceEnum::enumDevices(err))
        if (device.uniqueName(err) == kCamera)
            g.device = device;
    if (g.device.empty())
        quorel::fuzz::fail(kReader, "no simulated USB camera");
    if (g.manager->items().size() != std::size(kScripts))
        quorel::fuzz::fail(kReader, "the scripts are not listed");
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string text(reinterpret_cast<const char*>(data), size);
    const std::map<std::string, bool> start = start_states(text);
    switch_scripts(start);
    FUZZ_CHECK(kReader, script_states() == start, "the scripts do not start as switched: " + text_of(start));
    const fs::path folder = quorel::fuzz::settings_folder();
    // The scripts' parameter files of an earlier close are not this file's.
    for (const char* name : kScripts)
        fs::remove(folder / (std::string(kCamera) + "_overlay_" + name + ".json"));
    const fs::path path = folder / (std::string(kCamera) + "_overlays.json");
    quorel::fuzz::forget_kept_copies(path);
    quorel::fuzz::write_file(path, data, size);
    const Outcome expected = expected_outcome(text);
    std::map<std::string, bool> states = start;
    for (const auto& [name, on] : expected.enabled)
        if (states.count(name) == 1)
            states[name] = on;
    {
        quorel::fuzz::LogTap log;
        load();
        FUZZ_CHECK(kReader, !expected.refused || log.count("Failed PluginOverlay::loadOverlayForDevice") == 1,
                   "a refused file without its log line");
    }
    FUZZ_CHECK(kReader, script_states() == states,
               "the scripts are " + text_of(script_states()) + "the file gives " + text_of(states));

    // As the camera's close writes the file: a refused one is kept aside
    // first, with what it held; the new one holds every script with its state
    // and the entries kept for scripts not listed.
    g.plugin->saveOverlay(*g.manager, g.device);
    quorel::fuzz::require_kept_copy(kReader, path, expected.refused, text);
    nlohmann::json written = expected.stored;
    for (const auto& [name, on] : states)
        written[name] = {{"enabled", on}};
    const nlohmann::json wanted = {{"overlays", written}};
    const nlohmann::json saved = quorel::fuzz::parse_within_bound(quorel::fuzz::read_file(path));
    FUZZ_CHECK(kReader, saved == wanted, "the close wrote " + saved.dump() + ", not " + wanted.dump());

    // Read back into scripts switched the other way.
    std::map<std::string, bool> other = states;
    for (auto& [name, on] : other)
        on = !on;
    switch_scripts(other);
    {
        quorel::fuzz::LogTap log;
        load();
        FUZZ_CHECK(kReader, log.errors() == 0, "the file the close wrote is refused");
    }
    FUZZ_CHECK(kReader, script_states() == states,
               "the file written reads back as " + text_of(script_states()) + "not as " + text_of(states));
    return 0;
}
