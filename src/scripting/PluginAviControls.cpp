// The recording plug-in's ribbon tab (Start, Pause, Stop; Settings, Filename,
// Codec) and its settings dock. Everything here runs on the GUI thread.

#include "scripting/PluginAvi.h"

#include "app/IApplicationContext.h"
#include "app/Localization.h"
#include "app/Utf8.h"
#include "model/PluginContext.h"
#include "scripting/AviWorkspace.h"
#include "views/IMenuButton.h"
#include "views/IMenuListButton.h"
#include "views/docks/IPropertyView.h"

#include <algorithm>
#include <spdlog/spdlog.h>

namespace app {

namespace {

// Shorthand for the localised text under a key; every label, title and group name below comes
// through it.
std::wstring tr(const char* key)
{
    return Localization::getString(key);
}

// Calls the plug-in's handler while the plug-in lives; a handler's exception
// stops at the view's event.
template <class Handler> auto guarded(std::weak_ptr<PluginAvi> plugin, const char* name, Handler handler)
{
    // The lambda holds only a weak pointer, so a view's handler list never keeps the plug-in
    // alive. Each call locks it anew, and once the plug-in is gone the event does nothing. Only
    // std::exception is caught, and it is logged under `name`.
    return [plugin, name, handler](auto&&... args) {
        try {
            if (const std::shared_ptr<PluginAvi> self = plugin.lock())
                handler(*self, std::forward<decltype(args)>(args)...);
        } catch (const std::exception& e) {
            spdlog::error("PluginAvi::{}() failed: {}", name, e.what());
        }
    };
}

// Both the ribbon's list button and the dock's codec row offer these items. Their text reaches
// setCodec and is stored as the "codec" parameter.
const std::vector<std::wstring> kCodecs = {L"H264", L"H265"};

} // namespace

void PluginAvi::initialize()
{
    const std::wstring tab = tr("AviCapture/AviCapture");
    const std::wstring general = tr("AviCapture/GroupGeneral");
    const std::wstring settings = tr("AviCapture/GroupSettings");
    // weak_from_this is empty unless a shared_ptr owns the plug-in by the time initialize runs; if
    // it is empty, every guarded handler below does nothing.
    const std::weak_ptr<PluginAvi> self = weak_from_this();
    // The host may give no button; the helper then returns null, and each later use of that
    // control checks for null. It captures by reference, so it is only used inside initialize.
    const auto button = [&](const std::wstring& group, const char* key, const wchar_t* icon, const char* name,
                            void (PluginAvi::*handler)()) {
        IMenuButton* made = context->addMenuButton(tab, group, tr(key));
        if (made) {
            made->setIcon(icon);
            made->clicked.push_back(
                guarded(self, name, [handler](PluginAvi& plugin, IViewBase*) { (plugin.*handler)(); }));
        }
        return made;
    };
    start_ =
        button(general, "AviCapture/Start", L"start_capture.png", "startCapture", &PluginAvi::startCapture);
    // Start's click also runs a second handler, updateUiState, which takes the plug-in mutex
    // itself to refresh the controls.
    if (start_)
        start_->clicked.push_back(
            guarded(self, "updateUiState", [](PluginAvi& plugin, IViewBase*) { plugin.updateUiState(); }));
    pause_ = button(general, "AviCapture/Pause", L"pause.png", "togglePause", &PluginAvi::togglePause);
    // Pause's checked mark is not left to the click: updateUiStateLocked sets it from the
    // workspace's paused state.
    if (pause_)
        pause_->setCheckable(true);
    stop_ =
        button(general, "AviCapture/Stop", L"stop.png", "stopCurrentCapture", &PluginAvi::stopCurrentCapture);
    settings_ = button(settings, "AviCapture/Settings", L"Settings.png", "openSettingsDialog",
                       &PluginAvi::openSettingsDialog);
    fileName_ = button(settings, "AviCapture/Filename", L"filename.png", "chooseFileName",
                       &PluginAvi::chooseFileName);

    codec_ = context->addMenuListButton(tab, settings, tr("AviCapture/Codec"));
    if (codec_) {
        for (const std::wstring& codec : kCodecs)
            codec_->addItem(codec);
        codec_->setIcon(L"codec.png");
        // The stored default is shown until a workspace exists; after that, updateUiStateLocked
        // checks the selected camera's codec instead.
        codec_->setCheckedItem(getString(L"codec"));
        // The handler gets the item's text and its index; only the text is used.
        codec_->itemSelected.push_back(
            guarded(self, "setCodec",
                    [](PluginAvi& plugin, IViewBase*, std::wstring item, int) { plugin.setCodec(item); }));
    }
    // With no camera selected yet, this disables every control.
    updateUiState();
}

void PluginAvi::updateUiState()
{
    // updateUiStateLocked needs this mutex held, since currentWorkspace may make the workspace on
    // first use.
    std::lock_guard lock(pluginMutex_);
    updateUiStateLocked();
}

void PluginAvi::updateUiStateLocked()
{
    std::shared_ptr<AviWorkspace> workspace;
    // A workspace that cannot be had is logged and treated as none, so the controls end up
    // disabled instead of the exception leaving the refresh.
    try {
        workspace = currentWorkspace();
    } catch (const std::exception& e) {
        spdlog::error("PluginAvi::updateUiState() failed: {}", e.what());
    }
    const auto enable = [](auto* control, bool enabled) {
        if (control)
            control->setEnabled(enabled);
    };
    if (!workspace) {
        for (IMenuButton* button : {start_, stop_, pause_, fileName_, settings_})
            enable(button, false);
        enable(codec_, false);
        if (pause_)
            pause_->setChecked(false);
        // dialog_ is cleared before close(), so the dock's closed handler finds it already changed
        // and leaves it alone.
        if (dialog_) {
            IPropertyView* const view = dialog_;
            dialog_ = nullptr;
            view->close();
        }
        return;
    }
    const AviWorkspace::State state = workspace->state();
    if (dialog_) {
        // The dock shows the selected camera's choices.
        updatingRows_ = true;
        if (fileRow_)
            fileRow_->setText(workspace->fileName());
        if (codecRow_)
            codecRow_->setCurrentText(utf8_to_wide(workspace->codec()));
        if (qualityRow_)
            qualityRow_->setValue(workspace->quality());
        if (hardwareRow_)
            hardwareRow_->setValue(workspace->hardwareEncoding());
        updatingRows_ = false;
        // While recording, the file, codec, quality and hardware rows stay visible but cannot be
        // changed.
        if (fileRow_)
            fileRow_->setEnabled(!state.recording);
        if (codecRow_)
            codecRow_->setEnabled(!state.recording);
        if (qualityRow_)
            qualityRow_->setEnabled(!state.recording);
        if (hardwareRow_)
            hardwareRow_->setEnabled(!state.recording);
    }
    // A file another recording writes or still finishes takes no new one
    // until it is complete; the disabled Start says why.
    const std::wstring file = workspace->fileName();
    // The busy check is only made when not recording. finishingFiles is only asked when the file
    // is busy, to pick the tooltip. For example, if another camera writes the same file, Start
    // gets "StartBusy"; if that file is only being finished, it gets "StartFinishing".
    const bool fileBusy = !state.recording && VideoRecorder::isWriting(file);
    const std::vector<std::wstring> finishing =
        fileBusy ? VideoRecorder::finishingFiles() : std::vector<std::wstring>();
    const bool beingFinished = std::find(finishing.begin(), finishing.end(), file) != finishing.end();
    enable(start_, !state.recording && !fileBusy);
    if (start_)
        start_->setToolTip(!fileBusy       ? std::wstring()
                           : beingFinished ? text_with("AviCapture/StartFinishing", {path_file_name(file)})
                                           : text_with("AviCapture/StartBusy", {path_file_name(file)}));
    enable(stop_, state.recording);
    enable(pause_, state.recording);
    if (pause_)
        pause_->setChecked(state.recording && state.paused);
    enable(fileName_, !state.recording);
    enable(codec_, !state.recording);
    // With a workspace, Settings stays enabled even while recording, so the dock can be opened to
    // view the locked rows.
    enable(settings_, true);
    if (codec_)
        codec_->setCheckedItem(utf8_to_wide(workspace->codec()));
}

void PluginAvi::setCodec(const std::wstring& codec)
{
    // The ribbon list and the dock row both call here, and both are also set by the program. The
    // guard stops those programmatic changes from coming back as a new choice.
    if (updatingRows_)
        return;
    // The codec becomes the default for workspaces of cameras opened later; other open cameras
    // keep theirs.
    setString(L"codec", codec);
    if (const std::shared_ptr<AviWorkspace> workspace = currentWorkspace()) {
        workspace->setCodec(wide_to_utf8(codec));
        // Both codecs go into MP4 (an AVI file cannot hold H.265).
        const std::wstring path = path_with_extension(workspace->fileName(), L".mp4");
        workspace->setFileName(path);
        if (dialog_) {
            // The dock rows are set under the guard, so their selectionChanged handlers do not
            // call setCodec again.
            updatingRows_ = true;
            if (fileRow_)
                fileRow_->setText(path);
            if (codecRow_)
                codecRow_->setCurrentText(codec);
            updatingRows_ = false;
        }
        if (codec_)
            codec_->setCheckedItem(codec);
    }
    updateUiState(); // another file may be one still being finished
}

void PluginAvi::chooseFileName()
{
    if (const std::shared_ptr<AviWorkspace> workspace = currentWorkspace()) {
        std::wstring path;
        std::wstring directory = getString(L"directory");
        // Choosing a name replaces nothing yet: starting a recording over an
        // existing file asks then.
        if (application::get_context()->saveFile(tr("AviCapture/SaveTitle"), tr("AviCapture/VideoFiles"),
                                                 {{L"MP4", L".mp4"}}, path, directory,
                                                 application::ReplaceQuestion::Caller) &&
            !path.empty()) {
            // The chosen path is passed through video_file_for_codec with the workspace's codec,
            // and its folder becomes the stored default for new workspaces.
            path = video_file_for_codec(path, workspace->codec());
            workspace->setFileName(path);
            setString(L"directory", path_folder(path));
            if (dialog_ && fileRow_)
                fileRow_->setText(path);
        }
    }
    // The new file may be one another recording writes, which disables Start.
    updateUiState();
}

void PluginAvi::openSettingsDialog()
{
    // The dock is built only once while open; a later call only raises it.
    if (!dialog_) {
        dialog_ = context->createPropertyView(tr("AviCapture/AviSettings"));
        if (!dialog_)
            return;
        IPropertyView* const view = dialog_;
        const std::weak_ptr<PluginAvi> self = weak_from_this();
        // The handler clears dialog_ only if it still points to this view, so an old dock's late
        // close cannot clear a newer one.
        view->closed.push_back([self, view](IViewBase*) {
            if (const auto plugin = self.lock(); plugin && plugin->dialog_ == view)
                plugin->dialog_ = nullptr;
        });
        const std::shared_ptr<AviWorkspace> workspace = currentWorkspace();
        // Without a workspace, the rows show the stored settings, and the file row shows
        // "video.avi".
        const std::wstring path = workspace ? workspace->fileName() : std::wstring(L"video.avi");
        const std::wstring page = tr("AviCapture/Settings");

        // Each new dock replaces the stored row pointers; the handlers are attached to the new
        // rows.
        fileRow_ = view->addFilenameParameter(L"Config", page, tr("AviCapture/Filename"), path);
        fileRow_->browseRequested.push_back(
            guarded(self, "chooseFileName", [](PluginAvi& plugin, IViewBase*) { plugin.chooseFileName(); }));

        const std::wstring codec = workspace ? utf8_to_wide(workspace->codec()) : getString(L"codec");
        codecRow_ = view->addListParameter(L"Config", page, tr("AviCapture/Codec"), kCodecs, codec);
        codecRow_->selectionChanged.push_back(
            guarded(self, "setCodec",
                    [](PluginAvi& plugin, IViewBase*, std::wstring value) { plugin.setCodec(value); }));

        const int64_t quality = workspace ? workspace->quality() : getInt(L"quality");
        // The row allows values from 0 to 100.
        qualityRow_ = view->addRangeParameter(L"Config", page, tr("AviCapture/Quality"), quality, 0, 100);
        qualityRow_->valueChanged.push_back(
            guarded(self, "setQuality", [](PluginAvi& plugin, IViewBase*, int64_t value) {
                if (plugin.updatingRows_)
                    return;
                // The value is clamped again before it is narrowed: 150 becomes 100 and -5 becomes
                // 0. It then goes to the stored default and to the selected camera's workspace
                // only.
                const auto clamped = static_cast<int32_t>(std::clamp<int64_t>(value, 0, 100));
                plugin.setInt(L"quality", clamped);
                if (const auto current = plugin.currentWorkspace())
                    current->setQuality(clamped);
            }));

        const bool hardware = workspace ? workspace->hardwareEncoding() : getBool(L"hardwareEncoding");
        hardwareRow_ = view->addSwitchParameter(L"Config", page, tr("AviCapture/HardwareEncoding"), hardware);
        hardwareRow_->valueChanged.push_back(
            guarded(self, "setHardwareEncoding", [](PluginAvi& plugin, IViewBase*, bool value) {
                if (plugin.updatingRows_)
                    return;
                plugin.setBool(L"hardwareEncoding", value);
                // Like quality, the switch changes only the stored default and the selected
                // camera's workspace.
                if (const auto current = plugin.currentWorkspace())
                    current->setHardwareEncoding(value);
            }));

        view->expandCategory(page);
        // The refresh fills the rows from the selected workspace under the guard and locks them
        // while recording.
        updateUiState();
    }
    if (dialog_)
        dialog_->raise();
}

} // namespace app
