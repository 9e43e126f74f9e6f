// The capture commands' work on the sequence's folder, which may be a share
// that stops answering: the start of a run (the folder made and looked at for
// files the run would replace) and the timer dock's next name run on threads
// of their own; the GUI thread only plans them and takes their results at a
// tick, so the window goes on however long the folder keeps them waiting.

#include "model/MainViewController.h"

#include "app/Clock.h"
#include "app/FolderCalls.h"
#include "app/Localization.h"
#include "app/Utf8.h"
#include "device/VideoDeviceController.h"
#include "model/DeviceInstance.h"
#include "model/MainModel.h"
#include "views/IMainView.h"
#include "views/docks/ISequenceSettingsView.h"

#include <spdlog/spdlog.h>

using app::ImageSequence;

void MainViewController::run_folder_work(std::function<void()> work,
                                         std::function<void(const FolderWorkFailure& failure)> done)
{
    const auto post = anyThread([this](std::function<void()> callback) { addOnce(std::move(callback)); });
    auto finish = [this, done = std::move(done)](const FolderWorkFailure& failure) {
        --folderWorkInFlight_;
        done(failure);
    };
    ++folderWorkInFlight_;
    try {
        app::run_detached([work = std::move(work), post, finish] {
            FolderWorkFailure failure;
            try {
                work();
            } catch (const std::exception& e) {
                failure = {e.what(), app::shown_text(e)};
            }
            post([finish, failure] { finish(failure); });
        });
    } catch (const std::exception& e) {
        finish({e.what(), app::shown_text(e)});
    }
}

void MainViewController::start_sequence()
{
    const auto camera = selected_camera();
    if (!camera || !model_->find_device(camera->deviceInfo()))
        return;
    const std::string name = camera->uniqueName();
    // Start again while the folder is still looked at: one start.
    if (pendingStarts_.count(name))
        return;
    const uint64_t token = ++startTokens_;
    pendingStarts_[name] = token;
    survey_sequence_start(name, camera->deviceInfo(), token);
    update_sequence_timer_view(); // Start waits, Stop withdraws it
}

void MainViewController::survey_sequence_start(const std::string& camera, const vsx::DeviceInfo& device,
                                               uint64_t token)
{
    const auto instance = model_->find_device(device);
    if (!instance)
        return;
    const ImageSequence::StartPlan plan = instance->sequence.planStart();
    const auto survey = std::make_shared<std::optional<ImageSequence::StartSurvey>>();
    run_folder_work([plan, survey] { *survey = ImageSequence::surveyStart(plan); },
                    [this, plan, survey, camera, device, token](const FolderWorkFailure& failure) {
                        sequence_start_surveyed(camera, device, token, plan, std::move(*survey), failure);
                    });
}

void MainViewController::sequence_start_surveyed(const std::string& camera, const vsx::DeviceInfo& device,
                                                 uint64_t token, const ImageSequence::StartPlan& plan,
                                                 std::optional<ImageSequence::StartSurvey> survey,
                                                 const FolderWorkFailure& failure)
{
    const auto pending = pendingStarts_.find(camera);
    if (pending == pendingStarts_.end() || pending->second != token)
        return; // withdrawn by Stop, or the camera was closed
    const auto instance = model_->find_device(device);
    if (!instance) {
        pendingStarts_.erase(pending);
        return;
    }
    FolderWorkFailure reason = failure;
    if (reason.empty() && survey) {
        try {
            const ImageSequence::StartResult result =
                instance->sequence.startSurveyed(plan, std::move(*survey));
            if (result == ImageSequence::StartResult::Stale) {
                // A capture took a name, or the names changed, while the
                // folder was looked at: looked at again for what is now.
                survey_sequence_start(camera, device, token);
                return;
            }
        } catch (const std::exception& e) {
            reason = {e.what(), app::shown_text(e)};
        }
    }
    pendingStarts_.erase(camera);
    if (!reason.empty()) {
        spdlog::error("MainViewController::startClicked() failed: {}", reason.logged);
        view_->showMessageBox(Localization::getString("Messages/ErrorMessageTitle"),
                              format_with_name("Messages/SequenceStartFailed", reason.shown), view_, {});
    }
    // The settings stay editable unless the sequence really runs (the
    // overwrite question may have been answered Cancel).
    if (instance->sequence.isRunning() && !instance->sequence.isCapturingSingle()) {
        if (const auto settings = sequenceSettingsView_.lock())
            sequence_settings_dock_set_enabled(*settings, false);
        lastSequenceTimerRefresh_ = app::steady_ms();
    }
    update_sequence_timer_view(); // the countdown from the start, or Start again
}

void MainViewController::stop_sequence()
{
    const auto camera = selected_camera();
    if (!camera)
        return;
    pendingStarts_.erase(camera->uniqueName());
    if (const auto instance = model_->find_device(camera->deviceInfo()))
        instance->sequence.stop();
    if (const auto settings = sequenceSettingsView_.lock())
        sequence_settings_dock_set_enabled(*settings, true);
    update_sequence_timer_view(); // no countdown any more
}

void MainViewController::look_at_next_name(const std::string& camera, const ImageSequence& sequence)
{
    LookedName& looked = lookedNames_[camera];
    if (looked.looking)
        return;
    const ImageSequence::NameLook look = sequence.planNextFileName();
    looked.looking = true;
    const auto path = std::make_shared<std::optional<std::filesystem::path>>();
    run_folder_work([look, path] { *path = ImageSequence::lookNextFileName(look); },
                    [this, camera, epoch = look.epoch, path](const FolderWorkFailure&) {
                        // On a failure the dock keeps the name it shows.
                        if (*path)
                            next_name_found(camera, epoch, **path);
                        else if (const auto it = lookedNames_.find(camera); it != lookedNames_.end())
                            it->second.looking = false;
                    });
}

void MainViewController::next_name_found(const std::string& camera, uint64_t epoch,
                                         const std::filesystem::path& path)
{
    const auto it = lookedNames_.find(camera);
    if (it == lookedNames_.end())
        return; // the camera was closed meanwhile
    LookedName& looked = it->second;
    looked.looking = false;
    looked.found = true;
    looked.epoch = epoch;
    looked.path = path;
    // The dock shows it, when it still shows this camera; when the names
    // changed since the look began, that looks again.
    const auto selected = selected_camera();
    if (selected && selected->uniqueName() == camera)
        update_sequence_timer_view(false);
}

void MainViewController::forget_folder_work(const std::string& camera)
{
    pendingStarts_.erase(camera);
    lookedNames_.erase(camera);
}
