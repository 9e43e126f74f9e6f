// The selected camera's stream: start, stop, pause, the format setters, snaps
// and autofocus.

#include "model/MainModel.h"

#include "device/VideoDeviceController.h"
#include "model/DeviceInstance.h"

#include <spdlog/spdlog.h>

namespace app {

namespace {

void log_no_device(const char* operation)
{
    spdlog::error("MainModel::{}() failed: No device selected.", operation);
}

} // namespace

// Raises starting before startLive; a throw from either becomes a start_failed event, and a
// std::exception thrown while raising that event is only logged.
void MainModel::start()
{
    const auto instance = selected_instance();
    if (!instance) {
        log_no_device("start");
        return;
    }
    const auto controller = instance->controller();
    try {
        raise_event(starting, nullptr, controller);
        controller->startLive();
    } catch (...) {
        try {
            raise_event(start_failed, nullptr, controller);
        } catch (const std::exception& e) {
            spdlog::error("MainModel::start() failed: {}", e.what());
        }
    }
}

// Exceptions from stopLive are swallowed, so the apply helpers still go on to apply the value and
// restart.
void MainModel::stop()
{
    const auto instance = selected_instance();
    if (!instance) {
        log_no_device("stop");
        return;
    }
    try {
        instance->controller()->stopLive();
    } catch (...) {
    }
}

// Returns true when the stream runs afterwards (resumed) or no camera is selected, and false once
// it was just paused; for example, a paused stream yields true.
bool MainModel::pause_resume()
{
    const auto instance = selected_instance();
    if (!instance) {
        log_no_device("pause_resume");
        return true;
    }
    const auto controller = instance->controller();
    if (controller->isPaused()) {
        controller->resume();
        return true;
    }
    controller->pause();
    return false;
}

// Format setters that need the stream stopped: a camera not live takes the value directly, while a
// live one is stopped, changed and started again.
void MainModel::apply_stopped(const char* operation, const std::function<void(VideoDeviceController&)>& apply)
{
    const auto instance = selected_instance();
    if (!instance)
        return log_no_device(operation);
    VideoDeviceController& controller = *instance->controller();
    if (!controller.isLive()) {
        apply(controller);
        return;
    }
    // stop and start look up the selected camera again, and a start that fails is reported through
    // the start_failed event, not thrown.
    stop();
    apply(controller); // a refused value leaves the stream stopped
    start();
}

// Unlike apply_stopped, a refused value restarts the stream before the exception is rethrown, so
// the camera keeps streaming with its old setting.
void MainModel::apply_restarting(const char* operation,
                                 const std::function<void(VideoDeviceController&)>& apply)
{
    const auto instance = selected_instance();
    if (!instance)
        return log_no_device(operation);
    VideoDeviceController& controller = *instance->controller();
    if (!controller.isLive()) {
        apply(controller);
        return;
    }
    stop();
    try {
        apply(controller);
    } catch (...) {
        start();
        throw;
    }
    start();
}

// The lambdas capture the arguments by reference, which holds because apply runs before the setter
// returns.
void MainModel::set_framerate(float rate)
{
    apply_stopped("set_framerate", [&](VideoDeviceController& c) { c.setFramerate(rate); });
}

void MainModel::set_inputchannel(std::string name)
{
    apply_stopped("set_inputchannel", [&](VideoDeviceController& c) { c.set_inputchannel(name); });
}

void MainModel::set_videoformat(std::string pixelFormat, kyrgx::Vec2<int> size)
{
    apply_stopped("set_videoformat",
                  [&](VideoDeviceController& c) { c.setVideoformat(pixelFormat, size.x, size.y); });
}

void MainModel::set_videonorm(std::string name)
{
    apply_stopped("set_videonorm", [&](VideoDeviceController& c) { c.set_videonorm(name); });
}

void MainModel::set_BinningMode(std::string text)
{
    apply_stopped("set_BinningMode", [&](VideoDeviceController& c) { c.setBinningSkippingValue(text); });
}

// Region changes restart the stream even when refused (apply_restarting).
void MainModel::set_region(const SensorRegion& region)
{
    apply_restarting("set_region", [&](VideoDeviceController& c) { c.setRegion(region); });
}

void MainModel::reset_region()
{
    apply_restarting("reset_region", [&](VideoDeviceController& c) { c.resetRegion(); });
}

// Without a selected camera the result is a value-initialised descriptor.
kyr_kelvane::image_descriptor MainModel::snap_image()
{
    const auto instance = selected_instance();
    if (!instance) {
        log_no_device("snap_image");
        return {};
    }
    return instance->controller()->snapImage();
}

// Starts autofocus at the pixel pickPixel returns; std::exceptions from the controller are
// ignored.
void MainModel::startAutoFocus()
{
    const auto instance = selected_instance();
    if (!instance)
        return log_no_device("startAutoFocus");
    try {
        instance->controller()->startAutoFocus(pickPixel());
    } catch (const std::exception&) {
    }
}

// Hands the flag to setAutoFocusROI, ignoring std::exceptions like the other overload.
void MainModel::startAutoFocus(bool on)
{
    const auto instance = selected_instance();
    if (!instance)
        return log_no_device("startAutoFocus");
    try {
        instance->controller()->setAutoFocusROI(on);
    } catch (const std::exception&) {
    }
}

} // namespace app
