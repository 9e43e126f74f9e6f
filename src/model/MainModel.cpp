// The model's construction and destruction, its image writer and its queries.

#include "model/MainModel.h"

#include "app/Clock.h"
#include "app/EndStep.h"
#include "app/Utf8.h"
#include "device/DeviceEnum.h"
#include "device/VideoDeviceController.h"
#include "model/DeviceInstance.h"

#include <algorithm>
#include <chrono>
#include <climits>
#include <spdlog/spdlog.h>
#include <stdexcept>
#include <vsxcore.h>

namespace app {

// Starts the failure-log clock one second back, so a frame failure right after construction is
// already a second past the last log line.
MainModel::MainModel(save_image_thread::ImageWriter imageWriter, StaleTemporaries stale,
                     save_image_thread::SteadyClock writerClock)
    : lastFrameFailureLog_(steady_ms() - 1000),
      saveThread_(std::move(imageWriter), std::move(writerClock), std::move(stale))
{
    // Set before anything can be queued, so the writer's thread sees it.
    saveThread_.onSaveFailed = [this](const std::wstring& text) {
        // The acquire load pairs with the release store in the destructor: once that store is
        // seen, no failure is raised to subscribers that may be gone.
        if (!reportSaveFailures_.load(std::memory_order_acquire))
            return;
        // The event list takes a non-const wide string, so the const text is copied before it is
        // raised.
        std::wstring copy = text;
        raise_event(save_failed, nullptr, copy);
    };
    // The lost count is passed on as the writer gives it; the same switch as save failures
    // silences it.
    saveThread_.onFolderNotAnswering = [this](const std::wstring& folder, uint32_t lost) {
        if (!reportSaveFailures_.load(std::memory_order_acquire))
            return;
        std::wstring copy = folder;
        raise_event(save_folder_not_answering, nullptr, copy, lost);
    };
}

MainModel::~MainModel()
{
    // The order matters: snapshots are finished first, while the cameras and the overlays drawn
    // onto them still exist.
    const EndStep step("the model's end");
    // Snapshots still handed over are prepared while the cameras and the
    // plug-ins' overlays of them are there.
    snapshots_.finish();
    // Cleared before the cameras close, so failures of the last queued writes are only logged.
    reportSaveFailures_.store(false, std::memory_order_release);
    DeviceMap remaining;
    {
        std::lock_guard lock(mutex_);
        // Swapping empties the map under the lock, so frame-thread queries see no camera, and the
        // controllers are closed below without the mutex held.
        remaining.swap(devices_);
        selected_.reset();
    }
    // close_controller swallows what closeDevice throws, so one failing camera does not keep the
    // others open.
    for (const auto& entry : remaining)
        close_controller(entry.second->controller());
    // The instances are released here, on the destroying thread, after closing stopped their frame
    // threads.
    remaining.clear();
    // saveThread_ writes what is still queued as it goes.
}

bool MainModel::finish_saving(std::chrono::milliseconds limit)
{
    // One deadline is shared by all three stages. With a 5000 ms limit and snapshots that take
    // 1200 ms, the library's sweeps get about 3800 ms, and the writer gets whatever is left.
    const auto deadline = std::chrono::steady_clock::now() + limit;
    // What is left of the one limit of the whole wait.
    const auto left = [deadline] {
        // Rounding up keeps a remainder of 0.4 ms from becoming a zero wait; the max turns a
        // passed deadline into 0 rather than a negative wait.
        return std::max(std::chrono::milliseconds(0), std::chrono::ceil<std::chrono::milliseconds>(
                                                          deadline - std::chrono::steady_clock::now()));
    };
    const EndStep all("finishing the images and the sweeps of temporary files");
    // Set before anything is asked to stop, so each image the writer refuses from here on is
    // logged by name by the writer itself.
    writerEnding_.store(true, std::memory_order_release);
    // The writer's sweep is asked first; the snapshots still handed over go
    // to the writer before it is told to end (normally none wait: closing
    // the cameras waited for them).
    saveThread_.stopSweeps();
    bool prepared = false;
    {
        const EndStep step("preparing the snaps handed over");
        prepared = snapshots_.finish(left());
    }
    // The library's sweeps are asked and waited for while the writer writes
    // what is queued; the library logs a give-up (through the program's log)
    // at the deadline.
    bool swept = false;
    {
        const EndStep step("the camera library's sweeps of temporary files");
        // The library takes an int of milliseconds, so a longer wait is clamped to INT32_MAX.
        swept = vsx_stop_sweeps(static_cast<int>(std::min<int64_t>(left().count(), INT32_MAX)));
    }
    bool written = false;
    {
        const EndStep step("the image writer");
        // The writer is given the absolute deadline rather than a remaining length.
        written = saveThread_.finishBy(deadline);
    }
    // Every stage runs even when an earlier one ran out of time; the result is false when any of
    // them did not end.
    return prepared && swept && written;
}

void MainModel::close_controller(const std::shared_ptr<VideoDeviceController>& controller)
{
    try {
        // Only std::exception is caught and logged.
        controller->closeDevice();
    } catch (const std::exception& e) {
        spdlog::error("MainModel: closing a camera failed: {}", e.what());
    }
}

// ---------------------------------------------------------------- queries

MainModel::DeviceMap MainModel::devices() const
{
    std::lock_guard lock(mutex_);
    // A copy is returned, so callers iterate without holding the mutex.
    return devices_;
}

size_t MainModel::device_count() const
{
    std::lock_guard lock(mutex_);
    return devices_.size();
}

std::shared_ptr<DeviceInstance> MainModel::selected_instance() const
{
    std::lock_guard lock(mutex_);
    return selected_;
}

std::shared_ptr<DeviceInstance> MainModel::instance_of(const VideoDeviceController& controller) const
{
    std::lock_guard lock(mutex_);
    // Matches by controller identity, not by device information.
    for (const auto& entry : devices_)
        if (entry.second->controller().get() == &controller)
            return entry.second;
    return nullptr;
}

std::shared_ptr<DeviceInstance> MainModel::find_device(const vsx::DeviceInfo& device) const
{
    // Iterates a copy, so the library's equality test and deviceInfo() run without the mutex held.
    for (const auto& entry : devices()) {
        const auto controller = entry.second->controller();
        if (controller && controller->deviceInfo() == device)
            return entry.second;
    }
    return nullptr;
}

bool MainModel::is_device_open(const vsx::DeviceInfo& device) const
{
    const auto instance = find_device(device);
    return instance && instance->controller();
}

Histogram* MainModel::histogram_of(const vsx::DeviceInfo& device) const
{
    std::lock_guard lock(mutex_);
    // The frame path passes the controller's own device information, whose
    // handle is the key's: found without asking the camera library.
    for (const auto& entry : devices_)
        if (entry.first.handle() == device.handle() && device.handle() != nullptr)
            return &entry.second->histogram();
    const auto it = devices_.find(device);
    return it == devices_.end() ? nullptr : &it->second->histogram();
}

std::vector<vsx::DeviceInfo> MainModel::open_device_infos() const
{
    std::vector<vsx::DeviceInfo> infos;
    for (const auto& entry : devices())
        infos.push_back(entry.second->controller()->deviceInfo());
    return infos;
}

std::vector<std::wstring> MainModel::available_devices() const
{
    std::vector<std::string> openSerials;
    // The serials of the open cameras are gathered first; a connected camera with one of them is
    // left out of the result.
    for (const vsx::DeviceInfo& info : open_device_infos()) {
        vsx::Error err(vsx::Error::Record);
        openSerials.push_back(info.serial(err));
    }
    std::vector<std::wstring> names;
    for (const vsx::DeviceInfo& info : vsx::DeviceEnum::enumDevicesNoThrow()) {
        // A failure on one camera drops only that camera and is logged; the rest are still listed.
        try {
            vsx::Error err(vsx::Error::Record);
            const std::string serial = info.serial(err);
            if (std::find(openSerials.begin(), openSerials.end(), serial) != openSerials.end())
                continue;
            names.push_back(utf8_to_wide(info.uniqueName(err)));
        } catch (const std::exception& e) {
            spdlog::warn("MainModel::available_devices(): a camera is left out: {}", e.what());
        }
    }
    return names;
}

std::shared_ptr<VideoDeviceController> MainModel::current_controller() const
{
    const auto instance = selected_instance();
    if (!instance)
        throw std::runtime_error("Device does not exist.");
    return instance->controller();
}

bool MainModel::has_selected_device() const
{
    const auto instance = selected_instance();
    return instance && instance->controller();
}

vsx::Grabber& MainModel::selected_grabber() const
{
    const auto instance = selected_instance();
    // Also throws when the selected camera's controller has no grabber.
    if (!instance || !instance->controller()->grabber())
        throw std::runtime_error("No device selected");
    return *instance->controller()->grabber();
}

ViewTransform MainModel::view_transform() const
{
    const auto instance = selected_instance();
    if (!instance)
        throw std::runtime_error("No device selected");
    return instance->controller()->viewTransform();
}

void MainModel::set_view_transform(const ViewTransform& transform)
{
    const auto instance = selected_instance();
    if (!instance)
        throw std::runtime_error("No device selected");
    instance->controller()->setViewTransform(transform);
}

std::wstring MainModel::selected_file_stem() const
{
    const auto instance = selected_instance();
    // An empty stem means that no camera is selected.
    return instance ? device_file_stem(instance->controller()) : std::wstring();
}

std::vector<vsx::DeviceInfo> MainModel::live_view_order() const
{
    std::lock_guard lock(mutex_);
    return liveViewOrder_;
}

void MainModel::set_live_view_order(std::vector<vsx::DeviceInfo> order)
{
    std::lock_guard lock(mutex_);
    liveViewOrder_ = std::move(order);
}

} // namespace app
