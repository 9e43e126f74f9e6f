// Opening, selecting, switching and closing cameras, and their state files.

#include "model/MainModel.h"

#include "app/EndStep.h"
#include "app/Utf8.h"
#include "device/Grabber.h"
#include "device/VideoDeviceController.h"
#include "model/DeviceInstance.h"
#include "model/PluginHost.h"

#include <spdlog/spdlog.h>

namespace fs = std::filesystem;

namespace app {

namespace {

// The unique name for a log line; empty when the camera library cannot tell.
std::string unique_name_of(const vsx::DeviceInfo& device)
{
    vsx::Error err(vsx::Error::Record);
    // A DeviceInfo that tests false yields an empty name without asking the camera library for
    // one.
    return device ? device.uniqueName(err) : std::string();
}

} // namespace

// Both callbacks capture this, so every frame and every filter-support change of the controller is
// routed into the model; open_device calls this only after the new instance is stored in devices_.
void MainModel::connect_controller(const std::shared_ptr<VideoDeviceController>& controller)
{
    controller->onFrame = [this](VideoDeviceController* camera, const kyr_kelvane::image_descriptor& frame) {
        on_image(*camera, frame);
    };
    controller->onFilterSupportChanged = [this](VideoDeviceController* camera) {
        raise_event(filters_changed, nullptr, *camera);
    };
}

// The entry is matched by instance pointer, not by device key, so an instance that a later
// open_device stored under the same DeviceInfo stays in place; the selection is cleared only when
// it points at this very instance.
void MainModel::forget(const std::shared_ptr<DeviceInstance>& instance)
{
    std::lock_guard lock(mutex_);
    for (auto it = devices_.begin(); it != devices_.end(); ++it) {
        if (it->second == instance) {
            devices_.erase(it);
            break;
        }
    }
    if (selected_ == instance)
        selected_.reset();
}

// Keyed by unique name rather than by instance, so the transform outlives the instance; a later
// entry for the same name overwrites the earlier one.
void MainModel::remember_view_transform(const std::string& uniqueName, const ViewTransform& transform)
{
    std::lock_guard lock(mutex_);
    viewTransforms_[uniqueName] = transform;
}

std::optional<ViewTransform> MainModel::remembered_view_transform(const std::string& uniqueName) const
{
    std::lock_guard lock(mutex_);
    const auto it = viewTransforms_.find(uniqueName);
    if (it == viewTransforms_.end())
        return std::nullopt;
    return it->second;
}

bool MainModel::open_device(std::shared_ptr<VideoDeviceController> controller, bool notify)
{
    const vsx::DeviceInfo device = controller->deviceInfo();
    auto instance = std::make_shared<DeviceInstance>(controller);
    DeviceInstance* self = instance.get();
    // The lambda is stored inside the instance, so it holds the instance only weakly (a strong
    // capture would keep the instance alive through its own member); self gives direct access to
    // the sequence.
    instance->save_frame = [this, controller, self, weak = std::weak_ptr<DeviceInstance>(instance)](
                               const kyr_kelvane::image_descriptor& frame, fs::path path) {
        save_sequence_frame(controller, weak, self->sequence, frame, path);
    };
    instance->on_sequence_started = [this](std::shared_ptr<VideoDeviceController> camera) {
        raise_event(sequence_started, nullptr, *camera);
    };
    instance->on_sequence_stopped = [this](std::shared_ptr<VideoDeviceController> camera) {
        raise_event(sequence_stopped, nullptr, *camera);
    };
    // Nobody to ask: existing files are kept, and the run starts after them.
    instance->ask_overwrite_hook = [this](const SequenceFilesToReplace& files) {
        return ask_overwrite ? ask_overwrite(files) : ReplaceChoice::Keep;
    };

    std::shared_ptr<DeviceInstance> replaced;
    {
        std::lock_guard lock(mutex_);
        // operator[] creates an empty slot for a new device; for a device already present, the old
        // instance is moved out and the new one takes its place.
        std::shared_ptr<DeviceInstance>& slot = devices_[device];
        replaced = std::move(slot);
        slot = instance;
    }
    // The replaced instance is released outside the lock, so whatever its destruction does runs
    // without mutex_ held.
    replaced.reset();
    connect_controller(controller);

    bool announcing = false;
    try {
        // False means no state file or a failed load; only then are the controller's default
        // format and frame rate applied.
        if (!load_device_state(controller)) {
            if (controller->hasPixelformats()) {
                const VideoFormat format = controller->defaultVideoformat();
                controller->setVideoformat(format.pixelformat, format.width, format.height);
            }
            if (controller->hasFramerate())
                controller->setFramerate(controller->defaultFramerate());
        }
        // Lost or closed earlier in this session: the view it had.
        if (const auto transform = remembered_view_transform(controller->uniqueName()))
            controller->setViewTransform(*transform);
        if (notify) {
            // Set before raising, so a handler that throws during the announcement still makes the
            // rollback report device_closed.
            announcing = true;
            raise_event(device_opened, nullptr, controller);
        }
        return true;
    } catch (const std::exception& e) {
        // A camera that is open but unknown to the views helps nobody: it
        // leaves again, and whoever heard of it hears that it closed.
        const std::string text = e.what();
        spdlog::error("MainModel::open_device: {0}", text);
        // The instance leaves the map before the controller is closed, so nothing finds a closing
        // camera through devices_.
        forget(instance);
        close_controller(controller);
        // Errors from handlers during the rollback are only logged, so open_device reports failure
        // by returning false rather than by throwing.
        try {
            if (announcing)
                raise_event(device_closed, nullptr, device);
            raise_event(open_failed, nullptr, text);
        } catch (const std::exception& inner) {
            spdlog::error("MainModel::open_device: {0}", inner.what());
        }
        return false;
    }
}

// A false return from openCamera ends quietly without an event; an exception from openCamera or
// select_device becomes an open_failed event with who() as its prefix, e.g. "Cam1: timeout".
// open_device raises its own open_failed events.
bool MainModel::open_and_select(const std::shared_ptr<VideoDeviceController>& controller, bool notify,
                                const std::function<bool()>& openCamera,
                                const std::function<std::string()>& who)
{
    try {
        if (!openCamera())
            return false;
        if (!open_device(controller, notify))
            return false;
        select_device(controller->deviceInfo());
        return true;
    } catch (const std::exception& e) {
        raise_event(open_failed, nullptr, who() + ": " + e.what());
        return false;
    }
}

bool MainModel::open_device_by_name(std::wstring name, bool notify)
{
    auto controller = std::make_shared<VideoDeviceController>();
    // The lambdas capture name and controller by reference; open_and_select calls them before it
    // returns.
    return open_and_select(
        controller, notify, [&] { return controller->openDevice(name); },
        [&] {
            try {
                return wide_to_utf8(name);
            } catch (const std::exception&) {
                // A name that cannot be converted still gives the failure message a label.
                return std::string("?");
            }
        });
}

bool MainModel::open_grabber(std::shared_ptr<vsx::Grabber> grabber, bool notify)
{
    auto controller = std::make_shared<VideoDeviceController>();
    return open_and_select(
        controller, notify, [&] { return controller->openGrabber(grabber); },
        [&] {
            // The label is the model name from the grabber's device info; it is empty for a null
            // grabber or an empty info.
            if (!grabber)
                return std::string();
            vsx::Error err(vsx::Error::Record);
            const vsx::DeviceInfo info = grabber->deviceInfo(err);
            return info ? info.modelName(err) : std::string();
        });
}

void MainModel::select_device(vsx::DeviceInfo device)
{
    const auto current = selected_instance();
    // Selecting the camera that is already selected raises no event.
    if (current && current->controller()->deviceInfo() == device)
        return;
    const auto instance = find_device(device);
    // An unknown device leaves the current selection as it is.
    if (!instance) {
        spdlog::error("MainModel::select_device() failed: Device '{}' is not availabale.",
                      unique_name_of(device));
        return;
    }
    {
        std::lock_guard lock(mutex_);
        selected_ = instance;
    }
    raise_event(device_selected, nullptr, instance->controller());
}

void MainModel::close_device()
{
    const auto instance = selected_instance();
    if (!instance || !instance->controller()) {
        spdlog::error("MainModel::close_device() failed: No device selected.");
        return;
    }
    // Closing through the UI both notifies and moves the selection to another open camera.
    close_device_by_info(instance->controller()->deviceInfo(), true, true);
}

void MainModel::close_device_by_info(vsx::DeviceInfo device, bool reselect, bool notify)
{
    // A snapshot handed over is drawn with its camera's overlays, before they
    // go; one whose overlay hangs is waited for only so long.
    snapshots_.waitUntilIdle(snapshotWaitLimit_);
    std::shared_ptr<DeviceInstance> instance;
    {
        std::lock_guard lock(mutex_);
        const auto it = devices_.find(device);
        // An unknown device returns before any state is saved or any event is raised.
        if (it == devices_.end())
            return;
        instance = it->second;
    }
    const auto controller = instance->controller();
    if (controller->isDeviceOpen())
        save_device_state(controller);
    instance->saveHistogram();
    instance->saveSequence();
    // Remembered so that reopening the camera later in the session restores this view.
    remember_view_transform(controller->uniqueName(), controller->viewTransform());

    // Raised while the instance is still in devices_, so handlers can still find it there.
    raise_event(device_closing, nullptr, controller->deviceInfo());

    bool wasSelected = false;
    {
        std::lock_guard lock(mutex_);
        const auto it = devices_.find(device);
        // Erased only if the map still holds this instance; an open_device in the meantime may
        // have put a new one under the same key.
        if (it != devices_.end() && it->second == instance)
            devices_.erase(it);
        wasSelected = selected_ == instance;
        if (wasSelected)
            selected_.reset();
        liveViewOrder_.erase(std::remove(liveViewOrder_.begin(), liveViewOrder_.end(), device),
                             liveViewOrder_.end());
    }
    // Closing stops the camera's frame thread, so no frame thread is left
    // holding the instance: it goes on this thread.
    close_controller(controller);

    if (notify)
        raise_event(device_closed, nullptr, device);
    // The first camera in map order becomes selected; when none remain, device_selected is raised
    // with a null controller.
    if (reselect && wasSelected) {
        std::shared_ptr<VideoDeviceController> next;
        {
            std::lock_guard lock(mutex_);
            if (!devices_.empty()) {
                selected_ = devices_.begin()->second;
                next = selected_->controller();
            }
        }
        raise_event(device_selected, nullptr, next);
    }
}

void MainModel::close_all_devices()
{
    {
        const EndStep step("preparing the snaps of the cameras");
        snapshots_.waitUntilIdle(snapshotWaitLimit_);
    }
    {
        const EndStep step("writing the camera list");
        // Written before any camera closes, because the list is built from devices() and
        // live_view_order(), which the loop below empties.
        save_application_settings();
    }
    // Every camera closes, whatever fails for another: the plug-ins are shut
    // down after this, and no camera may be left streaming into them.
    for (const auto& entry : devices()) {
        const std::shared_ptr<DeviceInstance>& instance = entry.second;
        const auto controller = instance->controller();
        const EndStep step("closing the camera " + controller->uniqueName());
        {
            std::lock_guard lock(mutex_);
            // Cleared on each pass, so no selection points at a camera that is being closed.
            selected_.reset();
        }
        // Saving failures are only logged; forget and close_controller below run regardless.
        try {
            if (controller->isDeviceOpen())
                save_device_state(controller);
            instance->saveHistogram();
            instance->saveSequence();
            remember_view_transform(controller->uniqueName(), controller->viewTransform());
        } catch (const std::exception& e) {
            spdlog::error("MainModel::close_all_devices() failed: {}", e.what());
        }
        forget(instance);
        close_controller(controller);
        try {
            raise_event(device_closed, nullptr, controller->deviceInfo());
        } catch (const std::exception& e) {
            spdlog::error("MainModel::close_all_devices() failed: {}", e.what());
        }
    }
    // Final reset of all shared state, whatever the loop left behind.
    std::lock_guard lock(mutex_);
    devices_.clear();
    selected_.reset();
    liveViewOrder_.clear();
}

bool MainModel::switch_device(std::wstring name)
{
    const auto instance = selected_instance();
    if (!instance || !instance->controller()) {
        spdlog::error("MainModel::close_device() failed: No device selected.");
        return false;
    }
    const vsx::DeviceInfo old = instance->controller()->deviceInfo();
    // The new camera is opened and selected first; if that fails, the old one stays open and
    // selected.
    if (!open_device_by_name(std::move(name), false))
        return false;
    // No reselect, since the new camera is already selected, and no device_closed event; the
    // plug-ins are told of the close directly instead.
    close_device_by_info(old, false, false);
    Plugin::plugins_device_closed(old);
    return true;
}

bool MainModel::load_device_state(std::shared_ptr<VideoDeviceController> controller)
{
    // Any std::exception counts as no state, so open_device falls back to the defaults instead of
    // failing.
    try {
        const fs::path path = device_settings_file(controller, L".json");
        if (!fs::exists(path)) // throws when the status cannot be read
            return false;
        controller->load_device_state(path_to_wide(path));
        return true;
    } catch (const std::exception& e) {
        spdlog::error("Exception at VideoDeviceController::load_device_state: {}", e.what());
        return false;
    }
}

void MainModel::save_device_state(std::shared_ptr<VideoDeviceController> controller)
{
    // Errors are logged and swallowed, so the closing paths carry on after a failed save.
    try {
        controller->save_device_state(path_to_wide(device_settings_file(controller, L".json")));
    } catch (const std::exception& e) {
        spdlog::error("Exception at VideoDeviceController::save_device_state: {}", e.what());
    }
}

} // namespace app
