// The recording plug-in's workspaces, its settings file, the frames and the
// start and stop of recordings.

#include "scripting/PluginAvi.h"

#include "app/AppFolders.h"
#include "app/Localization.h"
#include "app/Utf8.h"
#include "device/VideoDeviceController.h"
#include "model/MainViewController.h"
#include "model/PluginContext.h"
#include "scripting/AviWorkspace.h"
#include "views/IMainView.h"

#include <filesystem>
#include <initializer_list>
#include <optional>
#include <spdlog/spdlog.h>
#include <system_error>

namespace fs = std::filesystem;

namespace app {

namespace {

std::wstring documents_folder()
{
    try {
        return get_known_folder(kFolderDocuments);
    } catch (const std::exception& e) {
        spdlog::error("PluginAvi: no Documents folder: {}", e.what());
        return {};
    }
}

// The translation of the key with "{0}", "{1}" ... replaced by the values.
std::wstring text_with(const char* key, std::initializer_list<std::wstring> values)
{
    std::wstring text = Localization::getString(key);
    size_t index = 0;
    for (const std::wstring& value : values) {
        const std::wstring token = L"{" + std::to_wstring(index++) + L"}";
        for (size_t at = text.find(token); at != std::wstring::npos; at = text.find(token, at + value.size()))
            text.replace(at, token.size(), value);
    }
    return text;
}

std::wstring text_with(const char* key, const std::wstring& value)
{
    return text_with(key, {value});
}

} // namespace

PluginAvi::PluginAvi(Plugin::PluginContext* context) : PluginBase(context)
{
    addString(L"codec", L"H264");
    addInt(L"quality", 0, 100, 75);
    addBool(L"hardwareEncoding", false);
    addString(L"directory", documents_folder());
    try {
        settingsPath_ = path_to_wide(path_from_wide(get_settings_directory()) / "avi-settings.json");
        loadFromFile(settingsPath_);
    } catch (const std::exception& e) {
        spdlog::error("PluginAvi: the settings folder cannot be used: {}", e.what());
    }
    // A codec the writer does not know falls back to H.264.
    if (getString(L"codec") != L"H265")
        setString(L"codec", L"H264");
}

PluginAvi::~PluginAvi()
{
    if (!settingsPath_.empty())
        saveToFile(settingsPath_);
}

std::shared_ptr<AviWorkspace> PluginAvi::workspaceForDevice(const vsx::DeviceInfo& device)
{
    std::shared_ptr<AviWorkspace> made;
    {
        std::lock_guard lock(workspaceMutex);
        const auto it = workspaces.find(device);
        if (it != workspaces.end())
            return std::dynamic_pointer_cast<AviWorkspace>(it->second);
        made = std::make_shared<AviWorkspace>(context);
        made->setDevice(device);
        made->changed = [this](Plugin::IWorkspace* changed) { onWorkspaceChanged(changed); };
        const std::weak_ptr<PluginAvi> self = weak_from_this();
        made->recordingEnded = [self](const std::wstring& file, AviWorkspace::Ended why) {
            if (const auto plugin = self.lock())
                plugin->onRecordingEnded(file, why);
        };
        applySettings(*made);
        workspaces.emplace(device, made);
    }
    return made;
}

void PluginAvi::removeWorkspace(const vsx::DeviceInfo& device)
{
    std::shared_ptr<Plugin::IWorkspace> removed;
    {
        std::lock_guard lock(workspaceMutex);
        const auto it = workspaces.find(device);
        if (it == workspaces.end())
            return;
        removed = std::move(it->second);
        workspaces.erase(it);
    }
    // Destroyed here unless a frame is being added: its recording stops.
}

std::shared_ptr<AviWorkspace> PluginAvi::currentWorkspace()
{
    const std::shared_ptr<VideoDeviceController> camera = context->currentInstance();
    return camera ? workspaceForDevice(camera->deviceInfo()) : nullptr;
}

void PluginAvi::applySettings(AviWorkspace& workspace)
{
    const std::string codec = wide_to_utf8(getString(L"codec"));
    const std::wstring name = path_file_name(workspace.fileName());
    std::wstring folder = getString(L"directory");
    while (folder.size() > 1 && (folder.back() == L'/' || folder.back() == L'\\'))
        folder.pop_back();
    const std::wstring path = folder.empty() ? workspace.fileName() : folder + L"/" + name;
    workspace.setFileName(video_file_for_codec(path, codec));
    workspace.setCodec(codec);
    workspace.setQuality(static_cast<int32_t>(getInt(L"quality")));
    workspace.setHardwareEncoding(getBool(L"hardwareEncoding"));
}

void PluginAvi::onDeviceOpened(const vsx::DeviceInfo& device)
{
    {
        std::lock_guard lock(pluginMutex_);
        if (const std::shared_ptr<AviWorkspace> workspace = workspaceForDevice(device)) {
            if (!workspace->state().recording)
                applySettings(*workspace);
        }
    }
    updateUiState();
}

void PluginAvi::onDeviceUpdated(const vsx::DeviceInfo& device)
{
    {
        std::lock_guard lock(pluginMutex_);
        {
            std::lock_guard mapLock(workspaceMutex);
            if (workspaces.count(device) != 0)
                return;
        }
        if (!context->instanceForDevice(device))
            return;
        workspaceForDevice(device);
    }
    updateUiState();
}

void PluginAvi::onDeviceClosed(const vsx::DeviceInfo& device)
{
    std::lock_guard lock(pluginMutex_);
    removeWorkspace(device);
}

void PluginAvi::onStreamFailed(const vsx::DeviceInfo& device)
{
    // A camera whose stream does not run sends nothing to record: the file is
    // finished with the frames it holds, and the controls show it stopped.
    std::wstring file;
    {
        std::lock_guard lock(pluginMutex_);
        std::shared_ptr<AviWorkspace> workspace;
        {
            std::lock_guard mapLock(workspaceMutex);
            const auto it = workspaces.find(device);
            if (it != workspaces.end())
                workspace = std::dynamic_pointer_cast<AviWorkspace>(it->second);
        }
        if (!workspace || !workspace->state().recording)
            return;
        file = workspace->fileName();
        workspace->stopCapture();
    }
    onRecordingEnded(file, AviWorkspace::Ended::StreamFailed);
    updateUiState();
}

void PluginAvi::onDeviceSelected(const vsx::DeviceInfo& /*device*/)
{
    std::lock_guard lock(pluginMutex_);
}

void PluginAvi::shutdown()
{
    std::lock_guard lock(pluginMutex_);
    std::map<vsx::DeviceInfo, std::shared_ptr<Plugin::IWorkspace>> dropped;
    {
        std::lock_guard mapLock(workspaceMutex);
        dropped.swap(workspaces);
    }
    dropped.clear();
}

void PluginAvi::onFrame(const vsx::DeviceInfo& device, const kyr_kelvane::image_descriptor& frame)
{
    // Only cameras that have a workspace can record: frames of the others
    // make none. The lookup allocates nothing.
    std::shared_ptr<AviWorkspace> workspace;
    {
        std::lock_guard lock(workspaceMutex);
        const auto it = workspaces.find(device);
        if (it == workspaces.end())
            return;
        workspace = std::static_pointer_cast<AviWorkspace>(it->second);
    }
    workspace->addFrame(frame);
}

void PluginAvi::startCapture()
{
    const std::shared_ptr<AviWorkspace> workspace = currentWorkspace();
    if (!workspace || workspace->state().recording)
        return;
    // Asked before any lock is taken: frames keep flowing while the box is open.
    const std::wstring path = workspace->fileName();
    std::error_code error;
    if (fs::exists(path_from_wide(path), error)) {
        const std::shared_ptr<IMainView> view =
            context->controller() ? context->controller()->view() : nullptr;
        if (view && !view->askReplace(replace_question_text(path_file_name(path))))
            return;
    }
    AviWorkspace::StartResult result;
    {
        std::lock_guard lock(pluginMutex_);
        result = workspace->startCapture();
    }
    if (result == AviWorkspace::StartResult::Failed)
        showError(text_with("AviCapture/StartFailed", path));
}

void PluginAvi::togglePause()
{
    {
        std::lock_guard lock(pluginMutex_);
        if (const std::shared_ptr<AviWorkspace> workspace = currentWorkspace())
            workspace->togglePause();
    }
    updateUiState();
}

void PluginAvi::stopCurrentCapture()
{
    std::optional<VideoRecorder::Tally> tally;
    std::wstring file;
    std::string codec;
    {
        std::lock_guard lock(pluginMutex_);
        if (const std::shared_ptr<AviWorkspace> workspace = currentWorkspace()) {
            file = workspace->fileName();
            codec = workspace->codec();
            tally = workspace->stopCapture();
        }
    }
    updateUiState();
    // The recorder's log line says the same; the user hears it at the Stop.
    if (tally && tally->leftOut > 0) {
        const std::shared_ptr<IMainView> view =
            context->controller() ? context->controller()->view() : nullptr;
        if (view)
            view->showMessageBox(
                Localization::getString("AviCapture/InfoTitle"),
                text_with(codec == "H265" ? "AviCapture/FramesLeftOut" : "AviCapture/FramesLeftOutH264",
                          {path_file_name(file), std::to_wstring(tally->written),
                           std::to_wstring(tally->delivered)}),
                view, {});
    }
}

void PluginAvi::onRecordingEnded(const std::wstring& file, AviWorkspace::Ended why)
{
    const char* reason = "its file could not be written";
    const char* key = "AviCapture/RecordingEnded";
    if (why == AviWorkspace::Ended::SizeChanged) {
        reason = "the frame size changed";
        key = "AviCapture/RecordingEndedSize";
    } else if (why == AviWorkspace::Ended::ViewTurned) {
        reason = "the live view was turned";
        key = "AviCapture/RecordingEndedTurned";
    } else if (why == AviWorkspace::Ended::StreamFailed) {
        reason = "the live stream could not be started again";
        key = "AviCapture/RecordingEndedStream";
    }
    spdlog::error("PluginAvi: the recording into '{}' ended: {}", wide_to_utf8(file), reason);
    const std::weak_ptr<PluginAvi> self = weak_from_this();
    addOnce([self, file, key] {
        if (const auto plugin = self.lock()) {
            plugin->updateUiState();
            plugin->showError(text_with(key, file));
        }
    });
}

void PluginAvi::showError(const std::wstring& text)
{
    const std::shared_ptr<IMainView> view = context->controller() ? context->controller()->view() : nullptr;
    if (view)
        view->showMessageBox(Localization::getString("AviCapture/ErrorTitle"), text, view, {});
}

} // namespace app
