// Construction, the tick, the status bar, the close sequence and destruction.

#include "model/MainViewController.h"

#include "app/Clock.h"
#include "app/EndStep.h"
#include "app/Localization.h"
#include "app/ProductInfo.h"
#include "app/Utf8.h"
#include "device/VideoDeviceController.h"
#include "device/VsxError.h"
#include "model/DeviceInstance.h"
#include "model/MainModel.h"
#include "model/PluginContext.h"
#include "model/PluginHost.h"
#include "model/RoiFormat.h"
#include "model/WindowSettings.h"
#include "views/IMainView.h"
#include "views/IPropertyTreeView.h"
#include "views/StatusBarInfo.h"
#include "views/liveview/ILiveView.h"
#include "views/liveview/LiveViewController.h"

#include <QCoreApplication>
#include <algorithm>
#include <chrono>
#include <cstdint>
#include <spdlog/spdlog.h>
#include <thread>
#include <utility>
#include <vsxcore.h>

kyrgx::Vec2<int> MainViewController::pickedPoint{0, 0};
kyrgx::Color MainViewController::pickedColor{0, 0, 0, 0};

MainViewController::MainViewController(std::shared_ptr<app::IMainView> view,
                                       std::shared_ptr<app::MainModel> model,
                                       app::ControllerServices services)
    : view_(std::move(view)), model_(std::move(model)), services_(std::move(services))
{
    statusParameters_.addString(L"Zoom", L"");
    statusParameters_.addString(L"Angle", L"");
    roiFormat_ = std::make_shared<app::RoiFormat>(
        view_, model_, [this](kyrgx::Vec2<float> p) { return roi_view_to_image(p); },
        [this](kyrgx::Vec2<float> p) { return roi_image_to_view(p); });
    // The platform's drag distance counts logical pixels, the live views
    // device pixels (their border is one logical pixel wide).
    roiFormat_->clickDistance = [this] {
        const app::LiveViewController* live = roi_mapping_view();
        const std::shared_ptr<app::ILiveView> view = live ? live->liveView() : nullptr;
        return app::platform_drag_distance() * std::max(view ? view->borderWidth() : 1.0f, 1.0f);
    };
    roiFormat_->selectionEnded = [this] { select_roi(); };
    roiFormat_->resetRequested = [this] { reset_roi(); };

    // From here on every failing call of the camera library under the default
    // record throws; then the library is initialised (its result is not used:
    // calls that follow report a failure themselves).
    vsx::Error::setLibraryDefaultThrow(true);
    const vsx_init_config config{2, 0, 1, nullptr};
    vsx_init_library(&config);

    // Work posted for the tick wakes it: it sleeps while nothing is due.
    setWake(view_->tickWaker());
    app::Plugin::install_plugin_context(std::make_unique<app::Plugin::PluginContext>(this));
    create_plugins(services_);
    app::Plugin::plugins_set_wake(view_->tickWaker());

    view_->setTitle(app::utf8_to_wide(app::get_short_title()));
    // A file read once at start is logged and noted once, refused or not.
    const app::WindowSettings settings =
        services_.windowSettings ? *services_.windowSettings : app::load_window_settings();
    windowPosition_ = settings.topLeft;
    windowSize_ = settings.bottomRight - settings.topLeft;
    view_->setGeometry(windowPosition_, windowSize_);

    connect_view_events();
    connect_model_events();
    connect_capture_events();
    view_->loaded.push_back(gui([this](app::IViewBase*) { on_loaded(); }));
    build_device_tab();
}

MainViewController::~MainViewController()
{
    // A frame reaction still running is waited for; later ones, and every
    // reaction of the window, the model and the live views, do nothing.
    std::unique_lock lock(lifetime_->mutex);
    lifetime_->alive.store(false);
}

void MainViewController::create_plugins(const app::ControllerServices& services)
{
    // Each plug-in is registered right after it is made; they initialise (and
    // add their buttons) only once all of them exist.
    for (const app::PluginFactory& make : services.plugins) {
        if (!make)
            continue;
        std::shared_ptr<app::Plugin::PluginBase> plugin = make(app::Plugin::g_pluginContext);
        if (plugin)
            app::Plugin::register_plugin(std::move(plugin));
    }
    app::Plugin::plugins_initialize();
}

std::shared_ptr<app::VideoDeviceController> MainViewController::selected_camera() const
{
    if (!model_->has_selected_device())
        return nullptr;
    try {
        return model_->current_controller();
    } catch (const std::exception&) {
        return nullptr; // closed meanwhile
    }
}

void MainViewController::on_loaded()
{
    if (loaded_)
        return;
    loaded_ = true;
    model_->load_application_settings(); // never throws
    if (model_->open_device_infos().empty())
        open_device_dialog();
}

void MainViewController::on_tick()
{
    model_->tick(); // never throws
    const bool cameras = model_->device_count() > 0;
    // The status bar follows the cameras' frame rates once a second.
    if (cameras && now() - lastStatusRefresh_ >= 1000)
        update_device_info();
    refresh_running_sequence_timer();
    if (selected_camera() && propertyViewController_)
        propertyViewController_->processTimeouts();
    // The LUT and device-events controllers' posted camera notifications.
    for (const auto& panel : {lutViewController_, deviceEventsViewController_}) {
        if (panel)
            panel->processTimeouts();
    }
    // Work posted from frame, notification and plug-in code may change what
    // the live views draw (a created object selected, a camera's message):
    // they paint in this tick.
    size_t posted = processTimeouts();
    int64_t due = -1;
    try {
        posted += app::Plugin::plugins_process_timeouts();
        due = app::Plugin::plugins_ms_until_due();
    } catch (const std::exception& e) {
        spdlog::error("MainViewController::on_tick() failed: {}", e.what());
    }
    if (posted > 0)
        view_->requestLiveViewPaint(app::PAINT_CONTENT);
    view_->scheduleTick(next_tick_delay(cameras, due));
}

int32_t MainViewController::next_tick_delay(bool cameras, int64_t pluginsDue) const
{
    // Open cameras need every tick: their frames, the model's checks of
    // them, a running sequence, the panels' notifications. Without one only
    // an entry that falls due does; what is posted later wakes the tick.
    if (cameras)
        return app::IMainView::kTickInterval;
    const int64_t own = msUntilDue();
    int64_t due = own < 0 ? pluginsDue : (pluginsDue < 0 ? own : std::min(own, pluginsDue));
    if (due < 0)
        return -1;
    return static_cast<int32_t>(std::min<int64_t>(due, INT32_MAX));
}

void MainViewController::refresh_running_sequence_timer()
{
    // A capture took the next name, or a second passed in a run: the timer
    // dock shows the name the next capture takes and what is left.
    const bool posted = timerRefreshPosted_.exchange(false);
    const auto camera = selected_camera();
    const auto instance = camera ? model_->find_device(camera->deviceInfo()) : nullptr;
    const int64_t now = app::steady_ms();
    const bool due = instance && instance->sequence.isRunning() && now - lastSequenceTimerRefresh_ > 1000;
    if (posted || due) {
        lastSequenceTimerRefresh_ = now;
        update_sequence_timer_view();
    }
}

void MainViewController::on_tick_held()
{
    if (now() - lastStatusRefresh_ >= 1000)
        update_device_info();
    refresh_running_sequence_timer();
}

void MainViewController::update_device_info()
{
    lastStatusRefresh_ = now();
    app::StatusBarInfo info;
    info.red = info.green = info.blue = 255;
    helper::ParameterContainer parameters;
    const auto camera = selected_camera();
    if (camera && !camera->isDeviceLost()) {
        try {
            const vsx::DeviceInfo device = camera->deviceInfo();
            info.firstText = app::utf8_to_wide(device.modelName() + " " + device.serial());
            info.pickedPoint = pickedPoint;
            info.red = pickedColor.r;
            info.green = pickedColor.g;
            info.blue = pickedColor.b;
            info.measuredFramerate = camera->measuredFramerate();
            if (camera->hasPixelformats())
                info.secondText = app::utf8_to_wide(camera->videoformat().text);
            if (camera->hasFramerate())
                info.framerate = static_cast<float>(camera->framerate());
            // Whichever view changed last, or whichever camera was lost: the
            // selected camera's own view.
            const app::ViewTransform transform = camera->viewTransform();
            statusParameters_.setString(L"Zoom", zoom_text(transform.zoom));
            statusParameters_.setString(L"Angle", angle_text(transform.rotation));
            parameters = statusParameters_;
        } catch (const std::exception& e) {
            spdlog::warn("Error in :.updateDevcieInfo(): {}", e.what());
        }
    }
    view_->updateStatusBar(info);
    view_->showStatusParameters(parameters);
}

void MainViewController::on_ending()
{
    closing_ = true;
}

void MainViewController::on_close()
{
    closing_ = true; // what fails from now on is logged, never shown in a box
    loaded_ = true;  // a first load still to come opens nothing
    // The end's steps that take long are logged after this (app::EndStep).
    spdlog::info("The main window closes: the program ends");
    {
        const app::EndStep step("writing the window settings");
        save_window_settings();
    }
    if (propertyTreeView_) {
        const std::shared_ptr<app::IPropertyTreeView> dock = propertyTreeView_;
        dock->closeView();
    }

    // The cameras close from a timer entry while the window keeps processing
    // events. The loop runs the entries itself: the window's tick may be held
    // by a box open in it. The entry is due at once (the close waits for no
    // clock) and ends the loop however closing went.
    const app::EndStep step("closing the cameras");
    auto done = std::make_shared<bool>(false);
    addTimeout(
        [this, done] {
            close_cameras();
            *done = true;
            return false;
        },
        0, -1);
    while (!*done) {
        QCoreApplication::processEvents();
        processTimeouts();
        if (!*done)
            std::this_thread::sleep_for(std::chrono::milliseconds(16));
    }
}

void MainViewController::end_without_display()
{
    closing_ = true;
    loaded_ = true;
    save_window_settings();
    if (propertyTreeView_)
        propertyTreeView_->clearDevice();
    close_cameras();
    try {
        app::Plugin::plugins_shutdown();
    } catch (const std::exception& e) {
        spdlog::error("MainViewController::plugins_shutdown() failed: {}", e.what());
    }
}

void MainViewController::close_cameras()
{
    // Run twice, the second run would write an empty camera list.
    if (std::exchange(camerasClosing_, true))
        return;
    try {
        model_->close_all_devices();
    } catch (const std::exception& e) {
        spdlog::error("MainViewController::on_close() failed: {}", e.what());
    }
}

void MainViewController::save_window_settings()
{
    try {
        app::write_window_settings(Localization::getLanguage(), windowPosition_, windowSize_);
    } catch (const std::exception& e) {
        spdlog::error("Failed to save file. what(): {}", e.what());
    }
}
