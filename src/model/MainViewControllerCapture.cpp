// Capturing images: Start/Stop of the selected camera's stream, the snap
// (asked of the camera without waiting) saved through the save dialog,
// image-sequence captures on command and by hot key, and what the model
// reports while a sequence saves.

#include "model/MainViewController.h"

#include "app/AppFolders.h"
#include "app/DialogStart.h"
#include "app/FolderCalls.h"
#include "app/IApplicationContext.h"
#include "app/Localization.h"
#include "app/Utf8.h"
#include "device/VideoDeviceController.h"
#include "model/DeviceInstance.h"
#include "model/ImageSequence.h"
#include "model/MainModel.h"
#include "model/PluginHost.h"
#include "views/IMainView.h"
#include "views/IMenuButton.h"
#include "views/liveview/LiveViewController.h"

#include <filesystem>
#include <fmt/format.h>
#include <optional>
#include <spdlog/spdlog.h>
#include <stdexcept>

using app::IViewBase;
using app::VideoDeviceController;
namespace fs = std::filesystem;

namespace {

// A snapped frame that owns its pixels, copied on the frame thread: the
// camera's buffer goes back to it once the frame is delivered.
std::shared_ptr<app::MainModel::SnapshotFrame> own_frame(const kyr_kelvane::image_descriptor& frame)
{
    auto owned = app::MainModel::SnapshotFrame::copy_of(frame);
    if (!owned)
        throw std::runtime_error(fmt::format("the camera's image ({} x {}, pixel format {}) cannot be saved",
                                             frame.width, frame.height, static_cast<int>(frame.format)));
    return owned;
}

} // namespace

void MainViewController::connect_capture_events()
{
    // Raised on the writer's thread once the sequence image is written; an
    // image that is not written names no file.
    model_->image_saved.push_back(
        anyThread([this](IViewBase*, VideoDeviceController& camera, std::filesystem::path path) {
            on_sequence_image_saved(camera, path);
        }));
    // A capture took the next name: the timer dock shows the one after it at
    // the next tick, not only at its refresh once a second, which could come
    // just before every capture and show the name just written. Also while
    // a box holds the tick (the camera is open: the tick runs).
    model_->image_saving.push_back(anyThread(
        [this](IViewBase*, VideoDeviceController&, std::filesystem::path) { timerRefreshPosted_ = true; }));
    // Asked on the GUI thread when a sequence starts; nothing starts once the
    // controller is gone.
    model_->ask_overwrite = [this, lifetime = lifetime_](const app::SequenceFilesToReplace& files) {
        return lifetime->alive.load() ? ask_overwrite_sequence_files(files) : app::ReplaceChoice::Cancel;
    };
}

void MainViewController::toggle_pause(app::IMenuButton* button)
{
    if (!model_->has_selected_device())
        return;
    const std::shared_ptr<VideoDeviceController> camera = model_->current_controller();
    const bool resuming = camera && camera->isPaused();
    try {
        const bool running = model_->pause_resume();
        // The view shows the frame the pause keeps, the one that snaps save
        // and colour picks read: when no frame came in time that is an
        // earlier one, which the view's pool may not have shown yet (it
        // shows a frame when the next one comes). While paused no frame
        // thread hands the view another frame (a delivery the pause gave up
        // waiting for hands it this same frame).
        const kyr_kelvane::image_descriptor kept =
            camera ? camera->pausedFrame() : kyr_kelvane::image_descriptor{};
        if (!running && kept.data) {
            if (const auto live = live_view_controller(camera->deviceInfo()))
                live->updateBuffer(kept, true);
        }
        if (button) {
            button->setText(Localization::getString(running ? "Menu/Items/Stop" : "Menu/Items/Start"));
            button->setIcon(running ? L"stop.png" : L"start.png");
        }
        update_device_properties_view();
    } catch (const std::exception& e) {
        spdlog::error("MainViewController::toggle_pause() failed: {}", e.what());
        build_start_stop_button();
        if (!resuming || !camera)
            return;
        // The stream stays stopped: what records it ends, and the user hears
        // of it as of a stream that failed at its first start.
        app::Plugin::plugins_stream_failed(camera->deviceInfo());
        on_start_failed(camera);
    }
}

struct MainViewController::PendingSnap {
    // Taken at the click: the snap is saved as the camera and its view were then.
    std::weak_ptr<VideoDeviceController> camera;
    std::string cameraName;
    vsx::DeviceInfo device;
    app::ViewTransform transform;
    bool finished = false; // GUI thread: the dialog was opened, or the failure shown

    // Set once by whichever thread copied the frame. No frame at all (none
    // came in time, or the pause kept none) is not a failure to save: nothing
    // was tried, and the user is told so.
    void deliver(std::shared_ptr<const app::MainModel::SnapshotFrame> owned, std::string failure)
    {
        std::lock_guard lock(mutex);
        frame = std::move(owned);
        error = std::move(failure);
        arrived = true;
    }
    void deliverNothing(SnapWithoutImage why)
    {
        std::lock_guard lock(mutex);
        noImage = why;
        arrived = true;
    }
    bool hasArrived()
    {
        std::lock_guard lock(mutex);
        return arrived;
    }

    std::mutex mutex; // frame, error, noImage, arrived
    std::shared_ptr<const app::MainModel::SnapshotFrame> frame;
    std::string error;
    std::optional<SnapWithoutImage> noImage;
    bool arrived = false;
    // What the user types from the click on goes to the save dialog (GUI thread).
    std::shared_ptr<void> keysForDialog;
};

void MainViewController::save_image()
{
    if (!model_->has_selected_device())
        return;
    if (pendingSnap_) {
        spdlog::info("Snap ignored: the previous snap is not done yet");
        return;
    }
    try {
        const std::shared_ptr<VideoDeviceController> camera = model_->current_controller();
        auto snap = std::make_shared<PendingSnap>();
        snap->keysForDialog = application::get_context()->holdKeysForDialog();
        snap->camera = camera;
        snap->cameraName = camera->uniqueName();
        snap->device = camera->deviceInfo();
        snap->transform = model_->view_transform();
        // The frame thread copies the frame; the GUI thread goes on painting.
        const bool asked =
            camera->requestSnap(anyThread([this, snap](const kyr_kelvane::image_descriptor& frame) {
                if (!frame.data) {
                    snap->deliverNothing(SnapWithoutImage::PausedWithoutOne); // the pause kept no frame
                } else {
                    std::shared_ptr<const app::MainModel::SnapshotFrame> owned;
                    std::string error;
                    try {
                        owned = own_frame(frame);
                    } catch (const std::exception& e) {
                        error = e.what();
                    }
                    snap->deliver(std::move(owned), std::move(error));
                }
                addOnce([this, snap] { finish_snap(snap); });
            }));
        if (!asked)
            throw std::runtime_error("the camera is still busy with an earlier snap");
        pendingSnap_ = snap;
        addTimeout(
            [this, snap] {
                snap_timed_out(snap);
                return false;
            },
            static_cast<int32_t>(VideoDeviceController::kSnapTimeout.count()), 1);
        // A paused camera handed its frame over at once.
        if (snap->hasArrived())
            finish_snap(snap);
    } catch (const std::exception& e) {
        show_save_failed();
        spdlog::error("failed to save image: {}", e.what());
    }
}

void MainViewController::show_snap_without_image(const std::string& cameraName, SnapWithoutImage why)
{
    const char* key = "Messages/SnapNoImage";
    switch (why) {
    case SnapWithoutImage::NoneInTime:
        spdlog::warn("No image saved: the camera {} sent no image within {} ms", cameraName,
                     VideoDeviceController::kSnapTimeout.count());
        break;
    case SnapWithoutImage::PausedWithoutOne:
        spdlog::warn("No image saved: the camera {} was paused before it sent an image", cameraName);
        key = "Messages/SnapPausedWithoutImage";
        break;
    case SnapWithoutImage::CameraClosed:
        spdlog::warn("No image saved: the camera {} was closed before it sent an image", cameraName);
        key = "Messages/SnapCameraClosed";
        break;
    }
    show_save_failure_box(format_with_name(key, app::utf8_to_wide(cameraName)));
}

// Snap clicks count again once the snap is done, however it ends, unless its
// next step runs off the GUI thread (handedOn).
struct MainViewController::SnapStep {
    MainViewController& controller;
    const std::shared_ptr<PendingSnap>& snap;
    bool handedOn = false;
    ~SnapStep()
    {
        if (!handedOn && controller.pendingSnap_ == snap)
            controller.pendingSnap_.reset();
    }
};

void MainViewController::finish_snap(const std::shared_ptr<PendingSnap>& snap)
{
    if (snap->finished)
        return;
    snap->finished = true;
    SnapStep step{*this, snap};
    try {
        std::optional<SnapWithoutImage> noImage;
        {
            std::lock_guard lock(snap->mutex);
            if (!snap->error.empty())
                throw std::runtime_error(snap->error);
            noImage = snap->noImage;
        }
        if (noImage) {
            show_snap_without_image(snap->cameraName, *noImage);
            return;
        }
        // Nobody is asked for a name once the window closes: the dialog would
        // hold the close until someone answered it.
        if (closing_) {
            spdlog::warn("The snap is not saved: the window closed before its file was named");
            return;
        }
        if (model_->image_directory.empty())
            model_->image_directory = app::get_known_folder(app::kFolderPictures);
        // The dialog starts in the image folder where it answers whole: the
        // dialog lists the folder it starts in and looks at every entry, and
        // a look that waits on a folder that does not answer holds the
        // dialog's end. The choice is made off the GUI thread, in one wait.
        const fs::path folder = app::path_from_wide(model_->image_directory);
        const auto start = std::make_shared<SnapDialogStart>();
        run_folder_work(
            [folder, start] {
                bool userFolder = false;
                for (const int code : {app::kFolderPictures, app::kFolderDocuments}) {
                    try {
                        userFolder = userFolder || app::path_from_wide(app::get_known_folder(code)) == folder;
                    } catch (const std::exception&) { // not one then
                    }
                }
                std::vector<app::DialogCandidate> candidates{{folder, userFolder, true}};
                for (app::DialogCandidate& fallback : app::dialog_fallbacks())
                    candidates.push_back(std::move(fallback));
                const app::DialogStart chosen =
                    app::dialog_start_folder(std::move(candidates), app::FolderCalls::lookLimit());
                start->folderAnswers = chosen.candidate == 0;
                start->folder = chosen.folder;
            },
            [this, snap, start](const FolderWorkFailure&) { open_snap_dialog(snap, *start); });
        step.handedOn = true;
    } catch (const std::exception& e) {
        show_save_failed();
        spdlog::error("failed to save image: {}", e.what());
    }
}

void MainViewController::open_snap_dialog(const std::shared_ptr<PendingSnap>& snap,
                                          const SnapDialogStart& start)
{
    SnapStep step{*this, snap};
    try {
        if (closing_) {
            spdlog::warn("The snap is not saved: the window closed before its file was named");
            return;
        }
        // Where the user ends is not kept. A folder that does not answer would
        // hold the dialog: it starts elsewhere then.
        std::wstring folder = app::path_to_wide(start.folder);
        if (!start.folderAnswers)
            spdlog::warn(
                "The image folder '{}' does not answer, or something in it does not: the save dialog "
                "starts in '{}'",
                app::wide_to_utf8(model_->image_directory), start.folder.string());
        std::wstring fileName;
        const bool chosen = application::get_context()->chooseImageFile(
            Localization::getString("Messages/SaveImage"), fileName, folder);
        snap->keysForDialog.reset();
        if (!chosen)
            return;
        // The name is looked at off the GUI thread: its folder may not answer.
        look_at_snap_file(snap, fileName);
        step.handedOn = true;
    } catch (const std::exception& e) {
        show_save_failed();
        spdlog::error("failed to save image: {}", e.what());
    }
}

void MainViewController::look_at_snap_file(const std::shared_ptr<PendingSnap>& snap,
                                           const std::wstring& fileName)
{
    const auto agreement = std::make_shared<std::optional<app::ReplaceAgreement>>();
    run_folder_work(
        [fileName, agreement] { *agreement = app::replace_agreement_within(app::wide_to_utf8(fileName)); },
        [this, snap, fileName, agreement](const FolderWorkFailure& failure) {
            snap_file_looked(snap, fileName, *agreement, failure);
        });
}

void MainViewController::snap_file_looked(const std::shared_ptr<PendingSnap>& snap,
                                          const std::wstring& fileName,
                                          const std::optional<app::ReplaceAgreement>& agreement,
                                          const FolderWorkFailure& failure)
{
    SnapStep step{*this, snap};
    try {
        if (!agreement) {
            spdlog::error("failed to save image: {}", failure.logged);
            note_image_not_saved(fileName, failure.shown);
            return;
        }
        if (closing_) {
            spdlog::warn("The snap is not saved: the window closed before its file was looked at");
            return;
        }
        // The user is asked before a file that is there is replaced: that
        // very file may be replaced, one that takes the name later may not.
        // The image then gets the next free name, and the user is told.
        if (agreement->agreed && !application::get_context()->askReplaceFile(fileName))
            return;
        std::shared_ptr<const app::MainModel::SnapshotFrame> frame;
        {
            std::lock_guard lock(snap->mutex);
            frame = std::move(snap->frame);
        }
        app::save_image_thread::Placement placement;
        placement.replaces = agreement->agreed;
        placement.writtenElsewhere = [this, fileName](const std::wstring& written) {
            note_image_saved_elsewhere(fileName, written);
        };
        // Turned, drawn on and queued off the GUI thread: the live view goes on.
        // A snap that is not written names the file and the reason, also one
        // the writer dropped or refused (its folder known not to answer),
        // which the writer's reports only count.
        model_->save_snapshot(
            std::move(frame), snap->transform, snap->device, fileName, 100,
            [this, fileName](app::SaveOutcome outcome, const app::SaveReason& reason) {
                if (outcome == app::SaveOutcome::Written)
                    return;
                if (outcome == app::SaveOutcome::Dropped)
                    model_->log_image_not_written(app::path_from_wide(fileName), reason);
                note_image_not_saved(fileName, reason.shown);
            },
            std::move(placement));
    } catch (const std::exception& e) {
        show_save_failed();
        spdlog::error("failed to save image: {}", e.what());
    }
}

void MainViewController::snap_timed_out(const std::shared_ptr<PendingSnap>& snap)
{
    if (snap->finished)
        return;
    const std::shared_ptr<VideoDeviceController> camera = snap->camera.lock();
    // A receiver already handed the frame posts the dialog itself.
    if (!snap->hasArrived() && camera && !camera->cancelSnap())
        return;
    if (!snap->hasArrived())
        snap->deliverNothing(!camera || camera->isDeviceLost() || !camera->isDeviceOpen()
                                 ? SnapWithoutImage::CameraClosed
                                 : SnapWithoutImage::NoneInTime);
    finish_snap(snap);
}

void MainViewController::save_to_sequence()
{
    const auto camera = selected_camera();
    if (!camera)
        return;
    const auto instance = model_->find_device(camera->deviceInfo());
    if (!instance)
        return;
    try {
        instance->sequence.captureSingle();
    } catch (const std::exception& e) {
        spdlog::error("MainViewController::save_to_sequence() failed: {}", e.what());
        view_->showMessageBox(Localization::getString("Messages/ErrorMessageTitle"),
                              format_with_two("Messages/ImageNotSaved",
                                              app::path_to_wide(instance->sequence.plainNextFileName()),
                                              app::utf8_to_wide(e.what())),
                              view_, {});
    }
}

void MainViewController::capture_on_hotkey(kyrgx::Keys key)
{
    if (key != kyrgx::KEY_ENTER && key != kyrgx::KEY_SPACE)
        return;
    const auto camera = selected_camera();
    if (!camera)
        return;
    const auto instance = model_->find_device(camera->deviceInfo());
    if (!instance)
        return;
    const std::wstring hotkey = instance->sequence.getString(L"hotkey");
    if ((key == kyrgx::KEY_ENTER && hotkey == L"Enter") || (key == kyrgx::KEY_SPACE && hotkey == L"Space"))
        save_to_sequence();
}

void MainViewController::on_sequence_image_saved(VideoDeviceController& camera,
                                                 const std::filesystem::path& path)
{
    try {
        const auto live = live_view_controller(camera.deviceInfo());
        if (live)
            live->addMessage(L"Saved to sequence:\n" + app::path_to_wide(path.filename()));
    } catch (const std::exception& e) {
        spdlog::error("MainViewController::on_sequence_image_saved() failed: {}", e.what());
    }
}

void MainViewController::on_sequence_image_not_saved(VideoDeviceController& camera,
                                                     const std::filesystem::path& path)
{
    try {
        const auto live = live_view_controller(camera.deviceInfo());
        if (live)
            live->addMessage(
                format_with_name("Messages/SequenceImageNotSaved", app::path_to_wide(path.filename())));
    } catch (const std::exception& e) {
        spdlog::error("MainViewController::on_sequence_image_not_saved() failed: {}", e.what());
    }
}

app::ReplaceChoice MainViewController::ask_overwrite_sequence_files(const app::SequenceFilesToReplace& files)
{
    try {
        return view_->askReplaceOrKeep(app::replace_files_question_text(
            app::utf8_to_wide(files.folder), app::utf8_to_wide(files.first), files.count,
            app::utf8_to_wide(files.last), app::utf8_to_wide(files.freeName)));
    } catch (const std::exception& e) {
        // Nobody could be asked: the files stay as they are, and so does the sequence.
        spdlog::error("MainViewController::ask_overwrite_sequence_files() failed: {}", e.what());
        return app::ReplaceChoice::Cancel;
    }
}
