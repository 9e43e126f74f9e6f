// Each frame on its camera's frame thread (live view and histogram), and
// showing another camera in the current live view.

#include "model/MainViewController.h"

#include "app/Localization.h"
#include "app/Utf8.h"
#include "device/VideoDeviceController.h"
#include "model/Histogram.h"
#include "model/MainModel.h"
#include "model/PluginHost.h"
#include "views/IMainView.h"
#include "views/liveview/ILiveView.h"
#include "views/liveview/LiveViewController.h"

#include <spdlog/spdlog.h>

using app::LiveViewController;

// Hands a frame to the live view mapped to this camera's device. It returns without work while the
// main view is minimized or no controller is mapped, and any exception is logged rather than
// passed to the frame thread.
void MainViewController::update_live_view(app::VideoDeviceController& camera,
                                          const kyr_kelvane::image_descriptor& frame)
{
    try {
        if (view_->isMinimized())
            return;
        // A frame in trigger mode, or the one a pause keeps, is shown at once,
        // not only when the next frame comes: it may be the last for a while.
        const bool unlimited = camera.isTriggerMode() || camera.isPausing();
        // The map's lock is held for the look-up only; the shared reference
        // keeps the live view controller while the frame is handed over.
        const std::shared_ptr<LiveViewController> live = live_view_controller(camera.deviceInfo());
        if (!live)
            return;
        // The count is taken from the model on every frame, so a change in the number of cameras
        // reaches the view with the next frame.
        live->setViewCount(static_cast<int>(model_->device_count()));
        live->updateBuffer(frame, unlimited);
    } catch (const std::exception& e) {
        spdlog::error("Failed to update liveView: {}", e.what());
    }
}

// The dock is held weakly. Under the mutex it becomes a shared pointer, or null once the dock is
// gone, so a caller keeps it alive while using it.
std::shared_ptr<app::IHistogramSettingsView> MainViewController::histogram_dock() const
{
    std::lock_guard lock(histogramDockMutex_);
    return histogramSettingsView_.lock();
}

void MainViewController::update_histogram(app::VideoDeviceController& camera,
                                          const kyr_kelvane::image_descriptor& frame)
{
    try {
        const vsx::DeviceInfo device = camera.deviceInfo();
        app::Histogram* histogram = model_->histogram_of(device);
        // Most frames stop here: the camera needs a histogram that reports an update is due.
        if (!histogram || !histogram->updateDue())
            return;

        bool docked = false;
        bool shown = false;
        if (histogram_dock()) {
            if (const auto selected = selected_camera()) {
                const int format = static_cast<int>(selected->pixelType());
                // Codes 1 to 14 count as colour except 4 and 9. For example, 5 gives colour, while
                // 9 and 0 do not.
                const bool colour = format >= 1 && format <= 14 && format != 4 && format != 9;
                // The lambda fetches the dock again when it runs, because the dock may have closed
                // by then.
                addOnce([this, colour] {
                    if (const auto dock = histogram_dock())
                        histogram_dock_set_color_mode(*dock, colour);
                });
                shown = selected->deviceInfo() == device;
                docked = true;
            }
        }
        // Short-circuiting means a pending request is only taken for a camera the dock is not
        // showing. Such a camera updates only when one was pending.
        if (!shown && !histogram->takeRequest())
            return;
        histogram->update(frame);
        if (docked) {
            if (const auto dock = histogram_dock())
                histogram_dock_repaint(*dock);
        }
    } catch (const std::exception& e) {
        // The translation is text, not a format: braces in it stay as they are.
        spdlog::error("{}: {}",
                      app::wide_to_utf8(Localization::getString("Messages/FailedToUpdateHistogram")),
                      e.what());
    }
}

// Switches the selection to the camera named uniqueName and moves the old camera's live view over
// to it. It does nothing when no camera is selected or the name already matches.
void MainViewController::update_device(const std::wstring& uniqueName)
{
    const auto old = selected_camera();
    if (!old || app::utf8_to_wide(old->uniqueName()) == uniqueName)
        return;
    // The plug-ins hear of the switch before it is tried, and are not told again if it fails.
    app::Plugin::plugins_before_device_switch();
    // On failure the user is shown the message and the model is not restarted.
    if (!model_->switch_device(uniqueName)) {
        view_->showMessageBox(Localization::getString("Messages/Error"),
                              Localization::getString("Messages/FailedToOpenDevice") + uniqueName + L". " +
                                  Localization::getString("Messages/CheckLogFile"),
                              view_, {});
        return;
    }
    try {
        const auto camera = model_->current_controller();
        const vsx::DeviceInfo oldDevice = old->deviceInfo();
        const std::shared_ptr<LiveViewController> live = live_view_controller(oldDevice);
        if (live) {
            {
                std::lock_guard lock(liveViewsMutex_);
                // The old camera's entry is dropped and the same controller is filed under the new
                // camera's device, so the new camera's frames reach the same view. The lock covers
                // only this re-keying.
                for (auto it = liveViews_.begin(); it != liveViews_.end(); ++it) {
                    if (it->second == live) {
                        liveViews_.erase(it);
                        break;
                    }
                }
                liveViews_[camera->deviceInfo()] = live;
            }
            if (const auto liveView = live->liveView())
                assign_live_view_device(liveView.get(), camera->deviceInfo());
            // The old camera's images are released before the view is sized to the new camera's
            // format.
            live->releaseImages();
            const app::VideoFormat format = camera->videoformat();
            update_image_size(static_cast<int>(format.width), static_cast<int>(format.height), live);
        }
        app::Plugin::plugins_device_switched(camera->deviceInfo());
        model_->set_live_view_order(view_->liveViewDevices());
    } catch (const std::exception& e) {
        spdlog::error("MainViewController::update_device() failed: {}", e.what());
    }
    // This runs even when the steps above threw, so every switch that opened the device ends with
    // the model started.
    model_->start();
    show_trigger_mode_info();
}
