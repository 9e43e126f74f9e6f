// The recording plug-in's workspaces, its settings file, the frames and the
// start and stop of recordings.

#include "scripting/PluginAvi.h"

#include "app/AppFolders.h"
#include "app/FolderCalls.h"
#include "app/IApplicationContext.h"
#include "app/Localization.h"
#include "app/ProgramEnd.h"
#include "app/Utf8.h"
#include "device/VideoDeviceController.h"
#include "model/MainViewController.h"
#include "model/PluginContext.h"
#include "scripting/AviWorkspace.h"
#include "views/IMainView.h"

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fmt/format.h>
#include <initializer_list>
#include <optional>
#include <spdlog/spdlog.h>
#include <system_error>
#include <thread>
#include <utility>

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

// "1 frame" or "N frames".
std::wstring frame_count_text(int64_t frames)
{
    return frames == 1 ? Localization::getString("AviCapture/FrameCountOne")
                       : text_with("AviCapture/FrameCountMany", {std::to_wstring(frames)});
}

// Seconds with one decimal, whatever the locale.
std::wstring seconds_text(double seconds)
{
    return utf8_to_wide(fmt::format("{:.1f}", std::max(seconds, 0.0)));
}

// Nanoseconds as seconds with one decimal.
std::wstring seconds_text_ns(int64_t ns)
{
    return seconds_text(static_cast<double>(ns) / 1e9);
}

// Frames left out that a user would notice: over a fifth of the camera's
// frames, or more than a second of the camera's time without a frame.
bool loss_noticeable(const VideoRecorder::Finished& finished)
{
    constexpr int64_t kLongestUnnoticedGapNs = 1'000'000'000;
    return finished.tally.leftOut * 5 > finished.tally.delivered ||
           finished.longestGapNs > kLongestUnnoticedGapNs;
}

// What a finished file holds of the camera's frames and what became of each
// of the others, in the numbers of its log line: left out while the encoder
// was busy (with where the loss lies), refused by the writer, lost when the
// file failed; then what keeps more of them when frames were left out.
std::wstring frames_text(const VideoRecorder::Finished& finished)
{
    std::wstring text = text_with("AviCapture/FileHoldsOf", {std::to_wstring(finished.inFile()),
                                                             std::to_wstring(finished.tally.delivered),
                                                             seconds_text(finished.secondsInFile)});
    const int32_t leftOut = finished.tally.leftOut;
    if (leftOut > 0 && finished.longestGapLeftOut > 0)
        text +=
            L" " +
            text_with("AviCapture/LeftOutWhere",
                      {frame_count_text(leftOut), seconds_text_ns(finished.lossFromNs),
                       seconds_text_ns(finished.lossToNs), std::to_wstring(finished.longestGapLeftOut),
                       seconds_text_ns(finished.longestGapNs), seconds_text_ns(finished.longestGapFromNs)});
    else if (leftOut > 0)
        text += L" " + text_with("AviCapture/LeftOutCount", {frame_count_text(leftOut)});
    if (finished.refused > 0)
        text += L" " + text_with("AviCapture/FramesRefused", {frame_count_text(finished.refused)});
    if (const int64_t lost = finished.lost(); lost > 0)
        text += L" " + text_with(finished.noSpace ? "AviCapture/LostNoSpace" : "AviCapture/LostFailed",
                                 {frame_count_text(lost)});
    if (leftOut > 0)
        text +=
            L" " + Localization::getString(finished.hevc ? "AviCapture/KeepMoreH265" : "AviCapture/KeepMore");
    return text;
}

// How long the status bar says that a file is finished.
constexpr int32_t kFinishedShownMs = 5000;
// How often the status bar's note follows the frames left while files are
// being finished.
constexpr int32_t kFinishingShownEveryMs = 250;
// How long the program's end waits, once it cut the finishes short, for
// their files to be complete before it gives them up.
constexpr auto kCutFinishLimit = std::chrono::seconds(3);

std::wstring text_with(const char* key, const std::wstring& value)
{
    return app::text_with(key, {value});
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
    // A plug-in that was shut down saved them then.
    if (!ending_ && !settingsPath_.empty())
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
        made->recordingEnded = [self](const std::wstring& file, uint64_t recording, AviWorkspace::Ended why) {
            if (const auto plugin = self.lock())
                plugin->onRecordingEnded(file, recording, why);
        };
        made->recordingFinished = [self](const VideoRecorder::Finished& finished) {
            if (const auto plugin = self.lock())
                plugin->addOnce([self, finished] {
                    if (const auto alive = self.lock())
                        alive->onRecordingFinished(finished);
                });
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
    {
        std::lock_guard lock(pluginMutex_);
        removeWorkspace(device);
    }
    // A camera closed while it recorded leaves its file being finished.
    refreshStatus();
}

void PluginAvi::onStreamFailed(const vsx::DeviceInfo& device)
{
    // A camera whose stream does not run sends nothing to record: the file is
    // finished with the frames it holds, and the controls show it stopped.
    std::wstring file;
    uint64_t recording = 0;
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
        recording = workspace->recordingId();
        // Known before the file can be finished: its box says why it ended.
        endedBy_[recording] = AviWorkspace::Ended::StreamFailed;
        workspace->stopCapture();
    }
    onRecordingEnded(file, recording, AviWorkspace::Ended::StreamFailed);
    updateUiState();
    refreshStatus();
}

void PluginAvi::onDeviceSelected(const vsx::DeviceInfo& /*device*/)
{
    std::lock_guard lock(pluginMutex_);
}

void PluginAvi::shutdown()
{
    // The settings first: an end without the display never comes back from
    // the wait below to destroy the plug-in.
    if (!settingsPath_.empty())
        saveToFile(settingsPath_);
    {
        std::lock_guard lock(pluginMutex_);
        ending_ = true;
        std::map<vsx::DeviceInfo, std::shared_ptr<Plugin::IWorkspace>> dropped;
        {
            std::lock_guard mapLock(workspaceMutex);
            dropped.swap(workspaces);
        }
        dropped.clear();
    }
    // The program ends once every file is complete. The window stays and
    // paints meanwhile, saying how far the files are; the user's clicks go
    // nowhere. A further request to end (a second close, a second signal)
    // cuts the finishes short: each file keeps the frames encoded so far. One
    // whose writer still does not return (a disk that does not answer) is
    // then given up, its thread left running. An end that no one can ask for
    // again (the display is gone) cuts the finishes after its limit; without
    // the display nothing paints: the toolkit would end the process at its
    // next look (ProgramEnd::handleEvents handles no event then).
    const int askedBefore = app::ProgramEnd::requests();
    const int cutAt = std::min(askedBefore + 1, 2);
    std::optional<std::chrono::steady_clock::time_point> cutWhen;
    while (!VideoRecorder::finishingFiles().empty()) {
        const bool askedAgain = app::ProgramEnd::requests() >= cutAt;
        if (!cutWhen && (askedAgain || app::ProgramEnd::waitLimitPassed())) {
            cutWhen = std::chrono::steady_clock::now();
            cutShort_ = true;
            const int cut = VideoRecorder::cutFinishes();
            spdlog::warn(
                "PluginAvi: {}: the finish of {} {} cut short; each file keeps the frames encoded so far",
                askedAgain ? "the end of the program was asked for again"
                           : "the end of the program cannot wait longer",
                cut, cut == 1 ? "video is" : "videos are");
        }
        if (cutWhen && std::chrono::steady_clock::now() - *cutWhen > kCutFinishLimit) {
            VideoRecorder::abandonFinishes();
            break;
        }
        refreshStatus();
        app::ProgramEnd::handleEvents();
        VideoRecorder::waitForFinishes(std::chrono::milliseconds(50));
    }
    refreshStatus();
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

namespace {

// What the recording's file name holds, looked at off the GUI thread.
struct FileLook {
    bool held = false; // another program records into it
    ReplaceAgreement agreement;
    std::string failure; // the folder could not be made or did not answer (for the log)
    std::wstring shown;  // the same in the user's language
};

// The file's folder made, and the name looked at; each call waits for the
// folder only so long (it may be a share that stopped answering).
FileLook look_at_recording_file(const std::wstring& path)
{
    FileLook look;
    try {
        const std::string name = wide_to_utf8(path);
        const std::filesystem::path folder = path_from_wide(path).parent_path();
        // A fresh home may have no Documents folder yet.
        if (!folder.empty())
            make_folder(folder);
        const std::optional<bool> held =
            FolderCalls::run<bool>(folder, [path] { return VideoRecorder::isHeldByAnyWriter(path); });
        if (!held)
            throw FolderNotAnswering(folder);
        look.held = *held;
        look.agreement = replace_agreement_within(name);
    } catch (const std::exception& e) {
        look.failure = e.what();
        look.shown = shown_text(e);
    }
    return look;
}

} // namespace

void PluginAvi::startCapture()
{
    const std::shared_ptr<AviWorkspace> workspace = currentWorkspace();
    if (!workspace || workspace->state().recording || startLooking_)
        return;
    const std::wstring path = workspace->fileName();
    // An earlier recording still finishes this file: Start waits for it.
    if (VideoRecorder::isWriting(path))
        return;
    lookAtRecordingFile(workspace, path, std::nullopt);
}

void PluginAvi::lookAtRecordingFile(const std::shared_ptr<AviWorkspace>& workspace, const std::wstring& path,
                                    std::optional<ReplaceAgreement> asked)
{
    startLooking_ = true;
    const std::weak_ptr<PluginAvi> self = weak_from_this();
    const std::weak_ptr<AviWorkspace> weakWorkspace = workspace;
    try {
        run_detached([self, weakWorkspace, path, asked] {
            FileLook look = look_at_recording_file(path);
            if (const std::shared_ptr<PluginAvi> plugin = self.lock())
                plugin->addOnce([self, weakWorkspace, path, asked, look] {
                    if (const std::shared_ptr<PluginAvi> alive = self.lock())
                        alive->recordingFileLooked(weakWorkspace.lock(), path, asked, look.held,
                                                   look.agreement, look.failure, look.shown);
                });
        });
    } catch (const std::exception& e) {
        recordingFileLooked(workspace, path, asked, false, {}, e.what(), shown_text(e));
    }
}

void PluginAvi::recordingFileLooked(const std::shared_ptr<AviWorkspace>& workspace, const std::wstring& path,
                                    const std::optional<ReplaceAgreement>& asked, bool held,
                                    const ReplaceAgreement& agreement, const std::string& failure,
                                    const std::wstring& shown)
{
    startLooking_ = false;
    // The controls show what came of it, as after a click.
    struct Refresh {
        PluginAvi& plugin;
        ~Refresh()
        {
            try {
                plugin.updateUiState();
            } catch (const std::exception& e) {
                spdlog::error("PluginAvi::updateUiState() failed: {}", e.what());
            }
        }
    } refresh{*this};
    // Stopped meanwhile: the camera was closed, the program ends, or the
    // name was changed (the next Start looks at the new one).
    if (!workspace || workspace->state().recording || workspace->fileName() != path ||
        ProgramEnd::requests() > 0)
        return;
    if (!failure.empty()) {
        spdlog::error("PluginAvi::startCapture() failed: {}", failure);
        showError(text_with("AviCapture/StartFailedBecause", {path, shown}));
        return;
    }
    // What happened while the question was open, or the folder looked at.
    if (VideoRecorder::isWriting(path))
        return;
    // Another program (another copy) records into it: its file is not ours to
    // replace, and no question offers to.
    if (held) {
        showError(text_with("AviCapture/FileInUse", path));
        return;
    }
    if (asked) {
        // Only the file the question named may be replaced.
        if (agreement.agreed && agreement.agreed != asked->agreed) {
            showError(text_with("AviCapture/FileChanged", path));
            return;
        }
        startRecording(workspace, path, *asked);
        return;
    }
    if (agreement.agreed) {
        // Asked before any lock is taken: frames keep flowing while the box
        // is open. The writer checks again when it begins the file.
        const std::shared_ptr<IMainView> view =
            context->controller() ? context->controller()->view() : nullptr;
        if (view && !view->askReplace(replace_question_text(path_file_name(path))))
            return;
        // The name is looked at again after the question.
        lookAtRecordingFile(workspace, path, agreement);
        return;
    }
    startRecording(workspace, path, agreement);
}

void PluginAvi::startRecording(const std::shared_ptr<AviWorkspace>& workspace, const std::wstring& path,
                               const ReplaceAgreement& agreement)
{
    AviWorkspace::StartResult result;
    {
        std::lock_guard lock(pluginMutex_);
        result = workspace->startCapture(agreement);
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
    {
        std::lock_guard lock(pluginMutex_);
        if (const std::shared_ptr<AviWorkspace> workspace = currentWorkspace())
            workspace->stopCapture();
    }
    updateUiState();
    // The file is finished in the background; its report comes when it is.
    refreshStatus();
}

void PluginAvi::onRecordingEnded(const std::wstring& file, uint64_t recording, AviWorkspace::Ended why)
{
    const char* reason = "its file could not be written";
    if (why == AviWorkspace::Ended::SizeChanged)
        reason = "the frame size changed";
    else if (why == AviWorkspace::Ended::ViewTurned)
        reason = "the live view was turned";
    else if (why == AviWorkspace::Ended::StreamFailed)
        reason = "the live stream could not be started again";
    spdlog::error("PluginAvi: the recording into '{}' ended: {}", wide_to_utf8(file), reason);
    // Told in the box of the finished file, with what it holds.
    const std::weak_ptr<PluginAvi> self = weak_from_this();
    addOnce([self, recording, why] {
        if (const auto plugin = self.lock()) {
            plugin->updateUiState();
            plugin->refreshStatus();
            plugin->noteEnd(recording, why);
        }
    });
}

void PluginAvi::noteEnd(uint64_t recording, AviWorkspace::Ended why)
{
    // A failed file is told by the writer's own cause (VideoRecorder::End);
    // a failed stream was noted before its recording stopped.
    if (why == AviWorkspace::Ended::FileFailed || why == AviWorkspace::Ended::StreamFailed)
        return;
    endedBy_[recording] = why;
    const auto waiting = awaitingCause_.find(recording);
    if (waiting == awaitingCause_.end())
        return;
    const VideoRecorder::Finished finished = std::move(waiting->second);
    awaitingCause_.erase(waiting);
    tellFinished(finished);
}

void PluginAvi::onRecordingFinished(const VideoRecorder::Finished& finished)
{
    lastFinished_ = finished.fileName;
    finishedUntil_ = now() + kFinishedShownMs;
    const std::weak_ptr<PluginAvi> self = weak_from_this();
    addTimeout(
        [self] {
            if (const auto plugin = self.lock())
                plugin->refreshStatus();
            return false;
        },
        kFinishedShownMs, 1);
    {
        // A recording that ended by itself shows stopped before its box,
        // whether or not a frame came since to say so.
        std::lock_guard lock(pluginMutex_);
        std::lock_guard mapLock(workspaceMutex);
        for (const auto& entry : workspaces)
            if (const auto workspace = std::dynamic_pointer_cast<AviWorkspace>(entry.second))
                workspace->recordingIsFinished(finished.recording);
    }
    updateUiState(); // Start waits for the file no more
    refreshStatus();

    // A frame of another size ended the file; its workspace says next
    // whether the view was turned.
    if (finished.end == VideoRecorder::End::SizeChanged && endedBy_.count(finished.recording) == 0) {
        awaitingCause_[finished.recording] = finished;
        return;
    }
    tellFinished(finished);
}

void PluginAvi::tellFinished(const VideoRecorder::Finished& finished)
{
    std::optional<AviWorkspace::Ended> why;
    if (const auto ended = endedBy_.find(finished.recording); ended != endedBy_.end()) {
        why = ended->second;
        endedBy_.erase(ended);
    }
    // The program's end tells nothing in boxes; the log has it all.
    if (ending_ || app::ProgramEnd::requests() > 0)
        return;
    const std::wstring name = path_file_name(finished.fileName);
    if (finished.end == VideoRecorder::End::FileNotBegun) {
        // The writer left a file that another program holds, or that took the
        // name since Start, as it is.
        const char* key = finished.writerError == VSX_ERROR_FILE_IN_USE    ? "AviCapture/FileInUse"
                          : finished.writerError == VSX_ERROR_FILE_CHANGED ? "AviCapture/FileChanged"
                                                                           : "AviCapture/RecordingEnded";
        showError(text_with(key, finished.fileName));
    } else if (finished.end == VideoRecorder::End::WriterFailed) {
        // The cause, what the file holds, and every frame it lacks.
        std::wstring text = text_with(finished.noSpace ? "AviCapture/EndedNoSpace" : "AviCapture/EndedFailed",
                                      {finished.fileName}) +
                            L" " + frames_text(finished);
        if (!finished.noSpace)
            text += L" " + Localization::getString("AviCapture/SeeLog");
        showError(text);
    } else if (why) {
        const char* key = *why == AviWorkspace::Ended::ViewTurned     ? "AviCapture/EndedTurned"
                          : *why == AviWorkspace::Ended::StreamFailed ? "AviCapture/EndedStream"
                                                                      : "AviCapture/EndedSize";
        showError(text_with(key, {finished.fileName}) + L" " + frames_text(finished));
    } else if (finished.end == VideoRecorder::End::None && finished.tally.leftOut > 0 &&
               loss_noticeable(finished)) {
        // The log line says it for every loss; a box only for one a user would
        // see, with the same numbers and where the loss lies.
        const std::shared_ptr<IMainView> view =
            context->controller() ? context->controller()->view() : nullptr;
        std::wstring text =
            text_with(finished.hevc ? "AviCapture/FramesLeftOut" : "AviCapture/FramesLeftOutH264",
                      {name, std::to_wstring(finished.inFile()), std::to_wstring(finished.tally.delivered),
                       frame_count_text(finished.tally.leftOut), seconds_text_ns(finished.lossFromNs),
                       seconds_text_ns(finished.lossToNs), std::to_wstring(finished.longestGapLeftOut),
                       seconds_text_ns(finished.longestGapNs), seconds_text_ns(finished.longestGapFromNs)});
        if (finished.refused > 0)
            text += L" " + text_with("AviCapture/FramesRefused", {frame_count_text(finished.refused)});
        if (view)
            view->showMessageBox(Localization::getString("AviCapture/InfoTitle"), text, view, {});
    }
}

void PluginAvi::refreshStatus()
{
    const std::shared_ptr<IMainView> view = context->controller() ? context->controller()->view() : nullptr;
    if (!view)
        return;
    const std::vector<VideoRecorder::Finishing> files = VideoRecorder::finishingProgress();
    int64_t left = 0;
    for (const VideoRecorder::Finishing& file : files)
        left += file.framesLeft;
    std::wstring note;
    if (cutShort_ && !files.empty())
        note = Localization::getString("AviCapture/FinishingCut");
    else if (files.size() == 1)
        note = left > 0 ? text_with("AviCapture/FinishingLeft",
                                    {path_file_name(files.front().fileName), frame_count_text(left)})
                        : text_with("AviCapture/Finishing", {path_file_name(files.front().fileName)});
    else if (files.size() > 1)
        note = left > 0 ? text_with("AviCapture/FinishingManyLeft",
                                    {std::to_wstring(files.size()), frame_count_text(left)})
                        : text_with("AviCapture/FinishingMany", {std::to_wstring(files.size())});
    else if (!lastFinished_.empty() && now() < finishedUntil_)
        note = text_with("AviCapture/Finished", {path_file_name(lastFinished_)});
    if (ending_ && !files.empty() && !cutShort_)
        note += L" " + Localization::getString("AviCapture/FinishingAtEnd") + L" " +
                Localization::getString("AviCapture/FinishingAtEndCut");
    view->showStatusNote(note);
    if (!files.empty())
        followFinishes();
}

void PluginAvi::followFinishes()
{
    // Only while files are being finished: nothing runs for it otherwise.
    if (std::exchange(followingFinishes_, true))
        return;
    const std::weak_ptr<PluginAvi> self = weak_from_this();
    addTimeout(
        [self] {
            const auto plugin = self.lock();
            if (!plugin)
                return false;
            // A file's end refreshes the note itself (onRecordingFinished).
            plugin->followingFinishes_ = !VideoRecorder::finishingFiles().empty();
            if (plugin->followingFinishes_)
                plugin->refreshStatus();
            return plugin->followingFinishes_;
        },
        kFinishingShownEveryMs, -1);
}

void PluginAvi::showError(const std::wstring& text)
{
    const std::shared_ptr<IMainView> view = context->controller() ? context->controller()->view() : nullptr;
    if (view)
        view->showMessageBox(Localization::getString("AviCapture/ErrorTitle"), text, view, {});
}

} // namespace app
