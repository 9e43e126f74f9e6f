// The overlay plug-in's ribbon button and its dock: the selected camera's
// scripts, switched on and off, their parameters, and new scripts made from
// a template.

#include "scripting/PluginOverlay.h"

#include "app/AppFolders.h"
#include "app/IApplicationContext.h"
#include "app/Localization.h"
#include "app/Parameter.h"
#include "app/TextFile.h"
#include "app/Utf8.h"
#include "device/VideoDeviceController.h"
#include "model/MainViewController.h"
#include "model/PluginContext.h"
#include "scripting/LuaScript.h"
#include "scripting/OverlayWorkspace.h"
#include "scripting/ScriptManager.h"
#include "views/IMainView.h"
#include "views/IMenuButton.h"
#include "views/docks/IPropertyView.h"

#include <filesystem>
#include <spdlog/spdlog.h>
#include <system_error>

namespace fs = std::filesystem;

namespace app {

namespace {

// The text of a localization key in the current language, as the dock's rows, buttons and message
// boxes show it.
std::wstring tr(const char* key)
{
    return Localization::getString(key);
}

// A new script: the four callbacks, each with a comment where its code goes.
const char* const kScriptTemplate = "function onInitialize()\n"
                                    "-- initialization code here\n"
                                    "end\n"
                                    "\n"
                                    "function onLoad()\n"
                                    "-- initialization code here\n"
                                    "end\n"
                                    "\n"
                                    "function onRender()\n"
                                    "-- rendering code here.\n"
                                    "end\n"
                                    "\n"
                                    "function onClose()\n"
                                    "-- deinitialization code here\n"
                                    "end\n";

// The scripts folder under the settings folder. It is only built as a path here; newScript creates
// it before writing and editScript opens files in it.
fs::path scripts_folder()
{
    return path_from_wide(get_settings_directory()) / "scripts";
}

// Calls the plug-in's handler while the plug-in lives; a handler's exception
// stops at the view's event.
template <class Handler> auto guarded(std::weak_ptr<PluginOverlay> plugin, const char* name, Handler handler)
{
    return [plugin, name, handler](auto&&... args) {
        try {
            if (const std::shared_ptr<PluginOverlay> self = plugin.lock())
                handler(*self, std::forward<decltype(args)>(args)...);
        } catch (const std::exception& e) {
            spdlog::error("PluginOverlay::{}() failed: {}", name, e.what());
        }
    };
}

} // namespace

// Checks run in this order: empty, then each character for separators and control characters, then
// a leading dot, then the lexical parent. So "./x" reports "separator", not "dot".
std::string new_script_name_problem(const std::wstring& name)
{
    if (name.empty())
        return "empty";
    for (const wchar_t c : name) {
        if (c == L'/' || c == L'\\')
            return "separator";
        // Control characters here are the C0 range below 0x20, DEL (0x7F) and the C1 range 0x80 to
        // 0x9F.
        if (c < 0x20 || c == 0x7F || (c >= 0x80 && c < 0xA0))
            return "control";
    }
    if (name.front() == L'.')
        return "dot";
    const fs::path folder = fs::path("scripts");
    // A purely lexical test against the fixed relative folder "scripts", with no disk access. For
    // "notes", "scripts/notes.lua" normalises to parent "scripts" and passes; any name whose
    // joined path normalises elsewhere is refused.
    if ((folder / path_from_wide(name + L".lua")).lexically_normal().parent_path() != folder)
        return "outside";
    return {};
}

// Without a button, no click handler is added and updateUiState has nothing to enable.
void PluginOverlay::initialize()
{
    overlayButton_ =
        context->addMenuButton(tr("Menu/Tab/View"), tr("Menu/Group/ViewDialogs"), tr("Menu/Items/Overlay"));
    if (!overlayButton_)
        return;
    overlayButton_->setIcon(L"overlay.png");
    overlayButton_->clicked.push_back(
        guarded(weak_from_this(), "openOverlayDialog",
                [](PluginOverlay& self, IViewBase*) { self.openOverlayDialog(); }));
}

void PluginOverlay::updateUiState()
{
    // This may close the dock when no camera is selected. The button is then disabled too, so the
    // dock cannot be reopened without a camera.
    updateParametersTab();
    if (overlayButton_)
        overlayButton_->setEnabled(context->currentInstance() != nullptr);
}

std::wstring PluginOverlay::selectedScript() const
{
    return dialog_ && scriptsRow_ ? scriptsRow_->currentText() : std::wstring();
}

// The dock and its rows are built only while none is open. Later calls only refresh it and bring
// it to the front.
void PluginOverlay::openOverlayDialog()
{
    if (!dialog_) {
        dialog_ = context->createPropertyView(tr("Overlay/Title"));
        if (!dialog_)
            return;
        IPropertyView* const view = dialog_;
        const std::weak_ptr<PluginOverlay> self = weak_from_this();
        // dialog_ is cleared only when it still points to this view, so a closing old dock never
        // clears a newer one.
        view->closed.push_back([self, view](IViewBase*) {
            if (const auto plugin = self.lock(); plugin && plugin->dialog_ == view)
                plugin->dialog_ = nullptr;
        });

        // The list holds the camera selected when the dock is built, with the first script
        // preselected.
        const std::vector<std::wstring> names = scriptNames();
        const std::wstring general = tr("Overlay/GeneralTab");
        scriptsRow_ = view->addListParameter(L"", general, tr("Overlay/Overlays"), names,
                                             names.empty() ? std::wstring() : names.front());
        scriptsRow_->selectionChanged.push_back(
            guarded(self, "updateParametersTab", [](PluginOverlay& plugin, IViewBase*, std::wstring) {
                // Selection changes made while the plug-in itself updates the rows do not start a
                // refresh.
                if (!plugin.updating_)
                    plugin.updateParametersTab();
            }));

        enabledRow_ = view->addSwitchParameter(L"", general, tr("Overlay/Enabled"), false);
        enabledRow_->valueChanged.push_back(
            guarded(self, "onScriptEnabledChanged", [](PluginOverlay& plugin, IViewBase*, bool value) {
                plugin.onScriptEnabledChanged(value);
            }));

        newRow_ = view->addPushParameter(L"", general, tr("Overlay/NewScript"));
        newRow_->setLabelText(L"");
        newRow_->setButtonText(tr("Overlay/NewScript"));
        newRow_->pushed.push_back(
            guarded(self, "newScript", [](PluginOverlay& plugin, IViewBase*) { plugin.newScript(); }));

        editRow_ = view->addPushParameter(L"", general, tr("Overlay/EditScript"));
        editRow_->setLabelText(L"");
        editRow_->setButtonText(tr("Overlay/EditScript"));
        // Stays disabled until a refresh finds the selected script enabled.
        editRow_->setEnabled(false);
        editRow_->pushed.push_back(
            guarded(self, "editScript", [](PluginOverlay& plugin, IViewBase*) { plugin.editScript(); }));

        view->expandCategory(general);
    }
    // The refresh can close the dock (no camera), so dialog_ is checked again before raising it.
    updateParametersTab();
    if (dialog_)
        dialog_->raise();
}

void PluginOverlay::updateParametersTab()
{
    std::lock_guard lock(renderMutex_);
    updateParametersTabLocked();
}

// Needs the render mutex held by the caller. A failure to make the workspace is logged and treated
// like a missing manager: the dock closes.
void PluginOverlay::updateParametersTabLocked()
{
    if (!dialog_)
        return;
    std::shared_ptr<OverlayWorkspace> workspace;
    try {
        workspace = currentWorkspace();
    } catch (const std::exception& e) {
        spdlog::error("PluginOverlay::updateParametersTab() failed: {}", e.what());
    }
    ScriptManager* manager = workspace ? workspace->scriptManager() : nullptr;
    if (!manager) {
        IPropertyView* const view = dialog_;
        // dialog_ is cleared before close(), so the closed handler and anything reached during the
        // close see no dock.
        dialog_ = nullptr;
        view->close();
        return;
    }
    const std::wstring name = selectedScript();
    const bool enabled = manager->isEnabled(wide_to_utf8(name));
    // The parameter grid is rebuilt on every refresh, and only for an enabled script.
    dialog_->removeGrid(tr("Overlay/Parameters"));
    // With updating_ set, setting the switch does not run onScriptEnabledChanged (checked there
    // before locking).
    updating_ = true;
    enabledRow_->setValue(enabled);
    updating_ = false;
    if (enabled) {
        // The interface is bound before initializing, because the script runs here outside a
        // render.
        updateScriptContextLocked();
        initializeScriptByName(name);
        const std::vector<std::shared_ptr<helper::Parameter>> parameters = scriptParameters(name);
        if (!parameters.empty())
            dialog_->addParameters(tr("Overlay/Parameters"), parameters);
    }
    editRow_->setEnabled(enabled);
}

void PluginOverlay::onScriptEnabledChanged(bool value)
{
    // These checks come before the lock, so a switch change made by a refresh that already holds
    // the render mutex returns at once instead of locking again.
    if (updating_ || !dialog_)
        return;
    std::lock_guard lock(renderMutex_);
    onScriptEnabledChangedLocked(value);
}

void PluginOverlay::onScriptEnabledChangedLocked(bool value)
{
    dialog_->removeGrid(tr("Overlay/Parameters"));
    const std::wstring name = selectedScript();
    const std::string utf8 = wide_to_utf8(name);
    if (const std::shared_ptr<OverlayWorkspace> workspace = currentWorkspace()) {
        if (ScriptManager* manager = workspace->scriptManager()) {
            // onLoad and onClose see the camera too.
            updateScriptContextLocked();
            // Enabling or disabling runs the script's onLoad or onClose, hence the binding just
            // before.
            manager->setEnabled(utf8, value);
        }
    }
    // Enabling initializes the script, reads its parameter file and rebuilds the tab. Disabling
    // writes the parameters so their values outlive the switch.
    if (value) {
        updateScriptContextLocked();
        initializeScriptByName(name);
        loadScriptParameters(utf8);
        // The locked form is used: the public one would lock the non-recursive render mutex a
        // second time on this thread.
        updateParametersTabLocked();
    } else {
        saveScriptParameters(utf8);
    }
    if (dialog_ && editRow_)
        editRow_->setEnabled(value);
    // A paused or stalled camera shows the change at once.
    if (const std::shared_ptr<VideoDeviceController> camera = context->currentInstance())
        repaintLiveView(camera->deviceInfo());
}

void PluginOverlay::onScriptChanged(const vsx::DeviceInfo& device, const std::wstring& name)
{
    // On the watcher thread: the live view and the dock are the GUI thread's.
    const std::weak_ptr<PluginOverlay> self = weak_from_this();
    // device and name are copies, so the posted call does not depend on the watcher's arguments.
    // The weak pointer drops the call once the plug-in is gone.
    addOnce([self, device, name] {
        const auto plugin = self.lock();
        if (!plugin)
            return;
        plugin->repaintLiveView(device);
        // The dock is refreshed only when it shows the reloaded script, so its parameters match
        // the new text.
        if (plugin->dialog_ && plugin->selectedScript() == name)
            plugin->updateParametersTab();
    });
}

// Names come from each item's path through script_name, in the manager's order. Without a selected
// camera the list is empty.
std::vector<std::wstring> PluginOverlay::scriptNames()
{
    std::vector<std::wstring> names;
    const std::shared_ptr<OverlayWorkspace> workspace = currentWorkspace();
    if (!workspace || !workspace->scriptManager())
        return names;
    for (const ScriptItem& item : workspace->scriptManager()->items())
        names.push_back(utf8_to_wide(script_name(item.path)));
    return names;
}

void PluginOverlay::initializeScriptByName(const std::wstring& name)
{
    const std::shared_ptr<OverlayWorkspace> workspace = currentWorkspace();
    if (workspace && workspace->scriptManager())
        workspace->scriptManager()->initializeScript(wide_to_utf8(name));
}

// The first item whose name matches decides: a script that is not loaded, or has no script object,
// gives no parameters.
std::vector<std::shared_ptr<helper::Parameter>> PluginOverlay::scriptParameters(const std::wstring& name)
{
    const std::shared_ptr<OverlayWorkspace> workspace = currentWorkspace();
    if (!workspace || !workspace->scriptManager())
        return {};
    const std::string wanted = wide_to_utf8(name);
    for (const ScriptItem& item : workspace->scriptManager()->items()) {
        if (script_name(item.path) != wanted)
            continue;
        if (item.script && item.script->loaded())
            return item.script->parameters();
        return {};
    }
    return {};
}

// Reads "<stem>_overlay_<name>.json" for the selected camera, the same file loadOverlayForDevice
// reads at open. Any read or load failure is only logged.
void PluginOverlay::loadScriptParameters(const std::string& name)
{
    const std::shared_ptr<VideoDeviceController> camera = context->currentInstance();
    const std::shared_ptr<OverlayWorkspace> workspace = currentWorkspace();
    if (!camera || !workspace || !workspace->scriptManager())
        return;
    const std::wstring path =
        settingsFile(context->deviceFileStem(camera->deviceInfo()), "_overlay_" + name + ".json");
    try {
        workspace->scriptManager()->loadParameters(name, read_settings_file(path), path);
    } catch (const std::exception& e) {
        spdlog::error("PluginOverlay::loadScriptParameters() failed: {}", e.what());
    }
}

// Writes to the same per-camera file that loadScriptParameters reads. Failures are logged.
void PluginOverlay::saveScriptParameters(const std::string& name)
{
    const std::shared_ptr<VideoDeviceController> camera = context->currentInstance();
    const std::shared_ptr<OverlayWorkspace> workspace = currentWorkspace();
    if (!camera || !workspace || !workspace->scriptManager())
        return;
    const std::wstring path =
        settingsFile(context->deviceFileStem(camera->deviceInfo()), "_overlay_" + name + ".json");
    try {
        // A script whose text did not load has nothing of its own to write:
        // an empty file would wipe its stored values.
        const std::string text = workspace->scriptManager()->parameterJson(name);
        if (!text.empty())
            write_text_file(path, text);
    } catch (const std::exception& e) {
        spdlog::error("PluginOverlay::saveScriptParameters() failed: {}", e.what());
    }
}

void PluginOverlay::editScript()
{
    const std::wstring name = selectedScript();
    if (name.empty())
        return;
    // The path is built from the dock's selected name without checking that the file exists; the
    // desktop decides what to do with it.
    const fs::path path = scripts_folder() / path_from_wide(name + L".lua");
    application::get_context()->openWithDesktop(path_to_wide(path));
}

void PluginOverlay::newScript()
{
    const std::shared_ptr<application::IApplicationContext> application = application::get_context();
    std::wstring name;
    // A cancelled dialog or an empty name ends silently.
    if (!application->getText(tr("Overlay/NewScriptFile"), tr("Overlay/Filename"), name) || name.empty())
        return;
    const std::shared_ptr<IMainView> view = context->controller() ? context->controller()->view() : nullptr;
    // Without a main view every question counts as yes, so the restart goes ahead unasked.
    const auto ask = [&view](const char* title, const char* text) {
        return !view || view->showMessageBoxYesNo(tr(title), tr(text));
    };

    // The name becomes a file of the scripts folder: nothing may lead out of it.
    const std::string problem = new_script_name_problem(name);
    if (!problem.empty()) {
        spdlog::error("PluginOverlay::newScript(): refused the script name '{}' ({})", wide_to_utf8(name),
                      problem);
        if (view)
            view->showMessageBox(tr("Overlay/ErrorTitle"), tr("Overlay/InvalidName"), view, {});
        return;
    }
    const fs::path path = scripts_folder() / path_from_wide(name + L".lua");
    std::error_code error;
    // symlink_status sees a link itself without following it. Any error other than "not found"
    // ends the command after logging.
    const fs::file_status status = fs::symlink_status(path, error);
    if (error && error != std::errc::no_such_file_or_directory) {
        spdlog::error("PluginOverlay::newScript(): cannot look at '{}': {}", path.string(), error.message());
        return;
    }
    // The file the question is about is the only one the template replaces:
    // one that takes the name meanwhile is asked about anew.
    const std::wstring fileName = path_to_wide(path.filename());
    ReplaceAgreement agreement = ReplaceAgreement::now(path.string());
    // Without a view, an existing file is replaced without a question.
    if (fs::exists(status) && view && !view->askReplace(replace_question_text(fileName)))
        return;
    // This overload throws on failure; the exception leaves newScript and is caught by the guarded
    // handler.
    fs::create_directories(path.parent_path());
    // The write is retried only when the name was taken meanwhile; any other write error
    // propagates.
    for (;;) {
        try {
            write_text_file(agreement, kScriptTemplate);
            break;
        } catch (const WriteError& e) {
            if (!e.nameTaken())
                throw;
            agreement = ReplaceAgreement::now(path.string());
            // A renewed agreement that reports agreed asks again. A refusal, or having no view to
            // ask, ends without writing.
            if (agreement.agreed && (!view || !view->askReplace(name_taken_question_text(fileName))))
                return;
        }
    }

    // Declining leaves the new file written but unlisted until the next start.
    if (!ask("Overlay/WarningTitle", "Overlay/RestartQuestion"))
        return;
    // As the window's own close does: settings saved, every camera closed,
    // then the program starts again and lists the new script.
    if (view)
        raise_event(view->closing, nullptr);
    // Exit code -1 follows the closing event, which saves settings and closes every camera.
    application->exit(-1);
}

} // namespace app
