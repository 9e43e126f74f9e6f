#pragma once

#include "app/ParameterContainer.h"
#include "model/PluginBase.h"
#include "scripting/AviWorkspace.h"

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace app {

class IMenuButton;
class IMenuListButton;
class IPropertyView;
class IPropertyViewFilenameParameter;
class IPropertyViewListParameter;
class IPropertyViewRangeParameter;
class IPropertyViewSwitchParamater;

// Records the selected camera into a video file, turned and flipped like its
// live view and with every plug-in's overlay burnt into each frame. One
// workspace per open camera holds its file, codec, quality, hardware encoding
// and recording state; the camera's controller encodes the frames.
//
// The settings a new camera's workspace starts with ("codec", "quality",
// "hardwareEncoding" and the output folder "directory") are this container's
// parameters, kept in "avi-settings.json" in the settings folder: read at
// construction, written at destruction.
//
// Split by concern: PluginAvi.cpp (workspaces, frames, start and stop) and
// PluginAviControls.cpp (the ribbon tab and the settings dock).
//
// Threads: onFrame runs on camera frame threads, everything else on the GUI
// thread. The plug-in mutex serialises the GUI thread's device events, start,
// pause, stop and the controls' refresh; a frame thread only looks its
// workspace up (under the map's mutex) and composes the frame under the
// workspace's mutex. Lock order: plug-in mutex, map mutex, workspace mutex;
// nothing takes the plug-in mutex while holding a workspace's. Questions are
// asked before any lock is taken. A stop returns at once: the recording's own
// thread finishes the file and posts its report to the GUI tick; the status
// bar says which files are being finished, and a box follows when the file
// failed or lost frames a user would notice: over a fifth of the camera's
// frames, or more than a second of the camera's time without a frame.
class PluginAvi : public Plugin::PluginBase,
                  public helper::ParameterContainer,
                  public std::enable_shared_from_this<PluginAvi> {
public:
    explicit PluginAvi(Plugin::PluginContext* context);
    // Writes "avi-settings.json".
    ~PluginAvi() override;

    // ---- the host's operations
    void updateUiState() override;
    void initialize() override;
    // Drops every workspace, which stops its recording, and waits until every
    // file is finished, with the status bar saying how far they are. A
    // further request to end the program meanwhile (app::ProgramEnd) cuts
    // the finishes short; files still not complete a while later are given up.
    void shutdown() override;
    // Makes the camera's workspace with the stored settings.
    void onDeviceOpened(const vsx::DeviceInfo& device) override;
    // Drops the camera's workspace (the camera's controller finished its file
    // when it closed).
    void onDeviceClosed(const vsx::DeviceInfo& device) override;
    void onStreamFailed(const vsx::DeviceInfo& device) override;
    // Another camera took over a live view: as opened, for an open camera
    // without a workspace.
    void onDeviceUpdated(const vsx::DeviceInfo& device) override;
    // Frame thread: the frame into the camera's recording, if any.
    void onFrame(const vsx::DeviceInfo& device, const kyr_kelvane::image_descriptor& frame) override;
    void onDeviceSelected(const vsx::DeviceInfo& device) override;

    // ---- workspaces (PluginAvi.cpp)
    std::shared_ptr<AviWorkspace> workspaceForDevice(const vsx::DeviceInfo& device);
    void removeWorkspace(const vsx::DeviceInfo& device);
    // The selected camera's workspace (made on first use), or empty.
    std::shared_ptr<AviWorkspace> currentWorkspace();

    // ---- commands (PluginAvi.cpp and PluginAviControls.cpp)
    // Asks before replacing an existing file, then starts recording the
    // selected camera; a recording that cannot start is reported. Nothing
    // while the file is still being finished (Start is disabled then).
    void startCapture();
    // Start's look at the recording's file is under way (tests).
    bool startLooking() const { return startLooking_; }
    void togglePause();
    void stopCurrentCapture();
    void openSettingsDialog();
    void chooseFileName();
    void setCodec(const std::wstring& codec);

    // The controls (tests).
    IMenuButton* startButton() const { return start_; }
    IMenuButton* pauseButton() const { return pause_; }
    IMenuButton* stopButton() const { return stop_; }
    IMenuButton* settingsButton() const { return settings_; }
    IMenuButton* fileNameButton() const { return fileName_; }
    IMenuListButton* codecButton() const { return codec_; }
    IPropertyView* dialog() const { return dialog_; }
    const std::wstring& settingsPath() const { return settingsPath_; }

private:
    // Start's look at the recording's file name, off the GUI thread (its
    // folder may not answer), and what follows it on the GUI thread: the
    // question before a file is replaced, a second look after it (asked: the
    // agreement the question was about), and the start.
    void lookAtRecordingFile(const std::shared_ptr<AviWorkspace>& workspace, const std::wstring& path,
                             std::optional<ReplaceAgreement> asked);
    void recordingFileLooked(const std::shared_ptr<AviWorkspace>& workspace, const std::wstring& path,
                             const std::optional<ReplaceAgreement>& asked, bool held,
                             const ReplaceAgreement& agreement, const std::string& failure,
                             const std::wstring& shown);
    void startRecording(const std::shared_ptr<AviWorkspace>& workspace, const std::wstring& path,
                        const ReplaceAgreement& agreement);
    bool startLooking_ = false; // GUI thread: Start's look is under way
    void updateUiStateLocked();
    // Gives a workspace the stored settings: codec, quality, hardware
    // encoding, and its file name in the stored folder (".mp4" for H.265).
    void applySettings(AviWorkspace& workspace);
    // Posts the report of a recording that ended by itself to the GUI tick.
    void onRecordingEnded(const std::wstring& file, uint64_t recording, AviWorkspace::Ended why);
    // GUI thread: why a recording ended by itself, for the box its finished
    // file gets; a file finished already that waited for it gets it now.
    void noteEnd(uint64_t recording, AviWorkspace::Ended why);
    // GUI thread: a recording's file is finished: the status bar, the
    // controls, and the box (tellFinished), once the cause of an end by
    // itself is known.
    void onRecordingFinished(const VideoRecorder::Finished& finished);
    // GUI thread: the box that tells why a recording ended and what its file
    // holds, when that is worth a box: an end by itself, a file that failed,
    // or frames left out that a user would notice.
    void tellFinished(const VideoRecorder::Finished& finished);
    // The status bar's note on the files being finished and their frames
    // left; followed while any is being finished (followFinishes).
    void refreshStatus();
    void followFinishes();
    void showError(const std::wstring& text);

    std::mutex pluginMutex_;
    std::wstring settingsPath_;
    IMenuButton* start_ = nullptr;
    IMenuButton* pause_ = nullptr;
    IMenuButton* stop_ = nullptr;
    IMenuButton* settings_ = nullptr;
    IMenuButton* fileName_ = nullptr;
    IMenuListButton* codec_ = nullptr;
    IPropertyView* dialog_ = nullptr;
    std::shared_ptr<IPropertyViewFilenameParameter> fileRow_;
    std::shared_ptr<IPropertyViewListParameter> codecRow_;
    std::shared_ptr<IPropertyViewRangeParameter> qualityRow_;
    std::shared_ptr<IPropertyViewSwitchParamater> hardwareRow_;
    // True while the program itself selects the dock's codec.
    bool updatingRows_ = false;
    // GUI thread: why recordings ended by themselves, for the box of their
    // finished file; finished files whose cause has not come yet (a frame of
    // another size ends the file before its workspace says whether the view
    // was turned); the program is ending (no boxes at all); the file last
    // finished, shown in the status bar until `finishedUntil_`.
    std::map<uint64_t, AviWorkspace::Ended> endedBy_;
    std::map<uint64_t, VideoRecorder::Finished> awaitingCause_;
    bool ending_ = false;
    std::wstring lastFinished_;
    int64_t finishedUntil_ = 0;
    // GUI thread: the note follows the finishes; the end cut them short.
    bool followingFinishes_ = false;
    bool cutShort_ = false;
};

} // namespace app
