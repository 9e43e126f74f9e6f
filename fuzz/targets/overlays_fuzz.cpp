// A camera's "<stem>_overlays.json": which overlay scripts are switched on,
// read by the overlay plug-in every time the camera opens. Whatever the file
// holds: nothing throws; a file refused for its structure (logged) switches
// no script on; otherwise exactly the scripts whose entry is an object with a
// boolean "enabled" take that value, and every other script stays as it was
// (off); a refused file (that, or one with an entry of the wrong type) is
// kept aside with what it held before the camera's close writes over it. The
// file is judged by a JSON reading of the target's own, with the nesting
// bound written out apart from the program.

#include "FuzzSupport.h"
#include "app/AppFolders.h"
#include "app/TextFile.h"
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
#include <optional>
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

// What the file asks for: script name -> enabled, or nothing when it is refused.
std::optional<std::map<std::string, bool>> asked(const std::string& text)
{
    if (text.empty())
        return std::map<std::string, bool>{};
    // Read on our own, with the nesting bound written out apart from the program.
    const nlohmann::json root = quorel::fuzz::parse_within_bound(text);
    if (!root.is_object())
        return std::nullopt; // a file that holds no JSON object is refused
    const nlohmann::json overlays =
        root.contains("overlays") ? root.at("overlays") : nlohmann::json::object();
    if (!overlays.is_object())
        return std::nullopt;
    std::map<std::string, bool> enabled;
    for (const auto& [name, entry] : overlays.items())
        if (entry.is_object())
            if (const auto on = entry.find("enabled"); on != entry.end() && on->is_boolean())
                enabled[name] = on->get<bool>();
    return enabled;
}

// Whether an entry of the file is of the wrong type: not an object, or an
// "enabled" that is there but no boolean.
bool has_mistyped_entry(const std::string& text)
{
    const nlohmann::json root = quorel::fuzz::parse_within_bound(text);
    const auto overlays = root.is_object() ? root.find("overlays") : root.end();
    if (!root.is_object() || overlays == root.end() || !overlays->is_object())
        return false;
    for (const auto& [name, entry] : overlays->items()) {
        if (!entry.is_object())
            return true;
        if (const auto on = entry.find("enabled"); on != entry.end() && !on->is_boolean())
            return true;
    }
    return false;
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
    for (const char* name : kScripts)
        g.manager->setEnabled(name, false);
    const fs::path path = quorel::fuzz::settings_folder() / (std::string(kCamera) + "_overlays.json");
    quorel::fuzz::forget_kept_copies(path);
    quorel::fuzz::write_file(path, data, size);
    const std::string text(reinterpret_cast<const char*>(data), size);
    const auto wanted = asked(text);
    quorel::fuzz::LogTap log;
    try {
        g.plugin->loadOverlayForDevice(*g.manager, g.device);
    } catch (const std::exception& e) {
        quorel::fuzz::fail(kReader, std::string("threw: ") + e.what());
    }
    if (!wanted)
        FUZZ_CHECK(kReader, log.count("Failed PluginOverlay::loadOverlayForDevice") == 1,
                   "a refused file without its log line");
    for (const ScriptItem& item : g.manager->items()) {
        const std::string name = app::path_from_wide(item.path).stem().string();
        bool expected = false;
        if (wanted)
            if (const auto it = wanted->find(name); it != wanted->end())
                expected = it->second;
        FUZZ_CHECK(kReader, item.enabled == expected,
                   "script '" + name + "' is " + (item.enabled ? "on" : "off") + " against the file");
    }

    // As the camera's close writes the file: a refused one is kept aside
    // first, with what it held (an empty file holds nothing); one taken is
    // simply replaced.
    const bool refused = size > 0 && (!wanted || has_mistyped_entry(text));
    try {
        app::write_text_file(app::path_to_wide(path), "{}");
    } catch (const std::exception& e) {
        quorel::fuzz::fail(kReader, std::string("the file cannot be saved: ") + e.what());
    }
    quorel::fuzz::require_kept_copy(kReader, path, refused, text);
    return 0;
}
