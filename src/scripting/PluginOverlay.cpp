// The overlay plug-in's workspaces, its drawing and its per-camera files.

#include "scripting/PluginOverlay.h"

#include "app/AppFolders.h"
#include "app/JsonText.h"
#include "app/Localization.h"
#include "app/RefusedFile.h"
#include "app/TextFile.h"
#include "app/Utf8.h"
#include "device/VideoDeviceController.h"
#include "kyrgx/Graphics.h"
#include "kyrgx/GraphicsDriver.h"
#include "model/PluginContext.h"
#include "scripting/OverlayWorkspace.h"
#include "scripting/ScriptManager.h"
#include "views/liveview/ILiveView.h"
#include "views/liveview/LiveViewController.h"

#include <filesystem>
#include <fmt/format.h>
#include <nlohmann/json.hpp>
#include <spdlog/spdlog.h>

namespace fs = std::filesystem;

namespace app {

namespace {

// "The overlay script <name> fails: <reason>" in the current language.
std::wstring notice_text(const ScriptNotice& notice)
{
    const std::wstring translation = Localization::getString("Overlay/ScriptFails");
    try {
        return utf8_to_wide(
            fmt::format(fmt::runtime(wide_to_utf8(translation)), notice.script, notice.reason));
    } catch (const std::exception&) {
        // A language file's text that is no valid format still tells the user.
        return translation + L" " + utf8_to_wide(notice.script) + L": " + utf8_to_wide(notice.reason);
    }
}

// Whether an entry of "overlays" is of the type the loader takes: an object
// whose "enabled", when there, is true or false.
bool entry_of_right_type(const nlohmann::json& entry)
{
    if (!entry.is_object())
        return false;
    const auto enabled = entry.find("enabled");
    return enabled == entry.end() || enabled->is_boolean();
}

// The entries of an overlays file that are of the right type; none when it is
// missing or cannot be read. An entry of the wrong type is left out: the file
// holding it was refused and is kept aside before it is written over, and
// carried into the new file it would have that one refused at every start.
nlohmann::json stored_overlays(const std::wstring& path)
{
    nlohmann::json stored = nlohmann::json::object();
    try {
        if (!fs::exists(path_from_wide(path)))
            return stored;
        const nlohmann::json root = parse_json(read_text_file(path));
        if (root.is_object() && root.contains("overlays") && root.at("overlays").is_object())
            for (const auto& [name, entry] : root.at("overlays").items())
                if (entry_of_right_type(entry))
                    stored[name] = entry;
    } catch (const std::exception&) { // written anew below
    }
    return stored;
}

} // namespace

PluginOverlay::PluginOverlay(Plugin::PluginContext* context, std::shared_ptr<ScriptRepository> repository)
    : PluginBase(context), repository_(std::move(repository))
{
}

PluginOverlay::~PluginOverlay()
{
    // The managers go before the dock's rows and this plug-in's state: a
    // reload on the watcher thread may still reach a manager until then.
    std::map<vsx::DeviceInfo, std::shared_ptr<Plugin::IWorkspace>> dropped;
    {
        std::lock_guard lock(workspaceMutex);
        dropped.swap(workspaces);
    }
    dropped.clear();
}

std::wstring PluginOverlay::settingsFile(const std::wstring& stem, const std::string& suffix)
{
    return path_to_wide(path_from_wide(get_settings_directory()) /
                        path_from_wide(stem + utf8_to_wide(suffix)));
}

std::shared_ptr<OverlayWorkspace> PluginOverlay::workspaceForDevice(const vsx::DeviceInfo& device)
{
    std::lock_guard lock(workspaceMutex);
    auto it = workspaces.find(device);
    if (it == workspaces.end()) {
        auto workspace = std::make_shared<OverlayWorkspace>(
            context,
            std::make_unique<ScriptManager>(repository_ ? repository_ : ScriptRepository::instance()));
        it = workspaces.emplace(device, workspace).first;
        workspace->setDevice(device);
        workspace->changed = [this](Plugin::IWorkspace* changed) { onWorkspaceChanged(changed); };
        // Reloads come on the watcher thread, whether the dock is open or not.
        const std::weak_ptr<PluginOverlay> self = weak_from_this();
        workspace->scriptManager()->setScriptChanged([self, device](const std::wstring& name) {
            if (const auto plugin = self.lock())
                plugin->onScriptChanged(device, name);
        });
    }
    return std::dynamic_pointer_cast<OverlayWorkspace>(it->second);
}

std::shared_ptr<OverlayWorkspace> PluginOverlay::currentWorkspace()
{
    const std::shared_ptr<VideoDeviceController> camera = context->currentInstance();
    if (!camera)
        return nullptr;
    return workspaceForDevice(camera->deviceInfo());
}

void PluginOverlay::render(ILiveView* view, vsx::DeviceInfo device, kyrgx::Graphics& g)
{
    std::lock_guard lock(renderMutex_);
    const std::shared_ptr<LiveViewController> live = context->liveViewForDevice(device);
    if (!live)
        return;
    std::shared_ptr<OverlayWorkspace> workspace;
    try {
        workspace = workspaceForDevice(device);
    } catch (const std::exception& e) {
        // The scripts folder cannot be had: the same at every frame.
        renderErrors_.report("the overlay scripts", "render",
                             fmt::format("PluginOverlay::render() failed: {}", e.what()));
        return;
    }
    if (!workspace || !workspace->scriptManager())
        return;
    // The camera's controller is looked up once per workspace: the workspace
    // goes when the camera closes.
    std::shared_ptr<VideoDeviceController> camera = workspace->camera.lock();
    if (!camera) {
        camera = context->instanceForDevice(device);
        workspace->camera = camera;
    }
    workspace->appInterface().bind(live.get(), camera.get(), context->histogramForDevice(device));
    g.setBlendMode(kyrgx::BLEND_REPLACE);
    g.setColorARGB(0xFFFFFFFFu);
    // A script draws what it likes at every paint (a clock, values of the
    // camera): while one is enabled on a live view, that view paints at every tick.
    if (workspace->scriptManager()->onRender(&g) && view)
        view->requestPaint(PAINT_OVERLAY);
    if (view)
        showNotices(*workspace->scriptManager(), device);
}

void PluginOverlay::showNotices(ScriptManager& manager, const vsx::DeviceInfo& device)
{
    const std::vector<ScriptNotice> notices = manager.takeNotices();
    if (notices.empty())
        return;
    if (const std::shared_ptr<LiveViewController> live = context->liveViewForDevice(device))
        for (const ScriptNotice& notice : notices)
            live->addMessage(notice_text(notice));
}

void PluginOverlay::repaintLiveView(const vsx::DeviceInfo& device)
{
    if (const std::shared_ptr<LiveViewController> live = context->liveViewForDevice(device))
        live->requestPaint(PAINT_CONTENT);
}

void PluginOverlay::onDeviceOpened(const vsx::DeviceInfo& device)
{
    std::lock_guard lock(renderMutex_);
    loadOverlayLocked(device);
}

void PluginOverlay::onDeviceUpdated(const vsx::DeviceInfo& device)
{
    std::lock_guard lock(renderMutex_);
    {
        std::lock_guard mapLock(workspaceMutex);
        if (workspaces.count(device) != 0)
            return;
    }
    if (!context->instanceForDevice(device))
        return;
    loadOverlayLocked(device);
}

void PluginOverlay::loadOverlayLocked(const vsx::DeviceInfo& device)
{
    try {
        const std::shared_ptr<OverlayWorkspace> workspace = workspaceForDevice(device);
        if (!workspace || !workspace->scriptManager())
            return;
        // The scripts' onLoad and onInitialize see the camera and its live view.
        const std::shared_ptr<VideoDeviceController> camera = context->instanceForDevice(device);
        workspace->camera = camera;
        if (const std::shared_ptr<LiveViewController> live = context->liveViewForDevice(device))
            workspace->appInterface().bind(live.get(), camera.get(), context->histogramForDevice(device));
        loadOverlayForDevice(*workspace->scriptManager(), device);
        repaintLiveView(device);
    } catch (const std::exception& e) {
        spdlog::error("Failed PluginOverlay::loadOverlayForDevice. what(): {}", e.what());
    }
}

void PluginOverlay::loadOverlayForDevice(ScriptManager& manager, const vsx::DeviceInfo& device)
{
    std::wstring path; // set once the file is known to be there
    try {
        const std::wstring stem = context->deviceFileStem(device);
        const std::wstring file = settingsFile(stem, "_overlays.json");
        if (!fs::exists(path_from_wide(file))) // a status that cannot be read throws
            return;
        path = file;
        const std::string text = read_settings_file(path);
        if (text.empty())
            return;
        const nlohmann::json root = parse_json(text);
        if (!root.is_object())
            throw std::runtime_error("the file holds no JSON object");
        const nlohmann::json overlays =
            root.contains("overlays") ? root.at("overlays") : nlohmann::json::object();
        if (!overlays.is_object())
            throw std::runtime_error("\"overlays\" is not an object");

        std::string mistyped; // entries of the wrong type: left alone, and the file is refused
        for (const auto& [name, entry] : overlays.items())
            if (!entry_of_right_type(entry))
                mistyped += (mistyped.empty() ? "\"" : ", \"") + name + "\"";
        for (const ScriptItem& item : manager.items()) {
            const std::string name = script_name(item.path);
            const auto entry = overlays.find(name);
            if (entry == overlays.end() || !entry->is_object())
                continue;
            const auto enabled = entry->find("enabled");
            if (enabled == entry->end() || !enabled->is_boolean())
                continue;
            try {
                manager.setEnabled(name, true);
                manager.initializeScript(name);
                const std::wstring parameters = settingsFile(stem, "_overlay_" + name + ".json");
                if (fs::exists(path_from_wide(parameters)))
                    manager.loadParameters(name, read_settings_file(parameters), parameters);
            } catch (const std::exception& e) {
                spdlog::error("Failed to desialize overlay paramater data:{}::{}. what(): {}",
                              wide_to_utf8(path), name, e.what());
            }
            manager.setEnabled(name, enabled->get<bool>());
        }
        if (!mistyped.empty())
            throw std::runtime_error("the entries " + mistyped + " of \"overlays\" are not objects with a " +
                                     "boolean \"enabled\"");
        forget_refused_file(path);
    } catch (const std::exception& e) {
        if (path.empty()) {
            spdlog::error("Failed PluginOverlay::loadOverlayForDevice. what(): {}", e.what());
        } else {
            spdlog::error("Failed PluginOverlay::loadOverlayForDevice. what(): {} (file '{}')", e.what(),
                          wide_to_utf8(path));
            note_refused_file(path); // kept aside before the camera's close writes a new one
        }
    }
}

void PluginOverlay::saveOverlay(ScriptManager& manager, const vsx::DeviceInfo& device)
{
    try {
        const std::wstring stem = context->deviceFileStem(device);
        const std::wstring path = settingsFile(stem, "_overlays.json");
        nlohmann::json root;
        // A script that is not listed in this run (its file was away at the
        // start, an editor saving it) keeps its entry: it comes back with its file.
        root["overlays"] = stored_overlays(path);
        for (const ScriptItem& item : manager.items())
            root["overlays"][script_name(item.path)] = {{"enabled", item.enabled}};
        write_text_file(path, root.dump(4));
        manager.saveParameters(get_settings_directory(), wide_to_utf8(stem));
    } catch (const std::exception& e) {
        spdlog::error("Failed DeviceInstance::saveOverlay(). what(): {}", e.what());
    }
}

void PluginOverlay::onDeviceClosed(const vsx::DeviceInfo& device)
{
    std::lock_guard lock(renderMutex_);
    try {
        const std::shared_ptr<OverlayWorkspace> workspace = workspaceForDevice(device);
        if (workspace && workspace->scriptManager())
            saveOverlay(*workspace->scriptManager(), device);
    } catch (const std::exception& e) {
        spdlog::error("PluginOverlay::onDeviceClosed() failed: {}", e.what());
    }
    std::shared_ptr<Plugin::IWorkspace> dropped;
    {
        std::lock_guard mapLock(workspaceMutex);
        const auto it = workspaces.find(device);
        if (it != workspaces.end()) {
            dropped = std::move(it->second);
            workspaces.erase(it);
        }
    }
    dropped.reset(); // outside the map's lock: the manager's destruction waits for the watcher
    updateParametersTabLocked();
}

void PluginOverlay::onDeviceSelected(const vsx::DeviceInfo& /*device*/)
{
    std::lock_guard lock(renderMutex_);
    updateParametersTabLocked();
}

void PluginOverlay::updateScriptContext()
{
    std::lock_guard lock(renderMutex_);
    updateScriptContextLocked();
}

void PluginOverlay::updateScriptContextLocked()
{
    try {
        const std::shared_ptr<VideoDeviceController> camera = context->currentInstance();
        if (!camera)
            return;
        const vsx::DeviceInfo device = camera->deviceInfo();
        const std::shared_ptr<OverlayWorkspace> workspace = workspaceForDevice(device);
        const std::shared_ptr<LiveViewController> live = context->liveViewForDevice(device);
        if (!workspace || !live)
            return;
        workspace->camera = camera;
        workspace->appInterface().bind(live.get(), camera.get(), context->histogramForDevice(device));
    } catch (const std::exception& e) {
        spdlog::error("PluginOverlay::updateScriptContext() failed. what(): {}", e.what());
    }
}

} // namespace app
