// The main window's event lists: one reaction each, most of them forwarding
// to a handler, and the few reactions that are no handler of their own.

#include "model/MainViewController.h"

#include "app/EndStep.h"
#include "app/Localization.h"
#include "device/VideoDeviceController.h"
#include "kyrgx/graphics_context.h"
#include "model/MainModel.h"
#include "model/PluginHost.h"
#include "views/IMainView.h"
#include "views/liveview/ILiveView.h"
#include "views/liveview/LiveViewController.h"

#include <spdlog/spdlog.h>

using app::IViewBase;

// Appends one reaction to each of the main view's event lists, each wrapped in gui(...), so
// reactions already on a list stay. Most forward straight to a handler of this controller. The
// closing, language and nothing-else reactions do their work inline.
void MainViewController::connect_view_events()
{
    app::IMainView& v = *view_;
    // on_close runs before the plug-ins' shutdown, which PluginBase expects only after the window
    // closed and every camera was closed. An exception from the shutdown is logged and not passed
    // on to the view.
    v.closing.push_back(gui([this](IViewBase*) {
        on_close();
        try {
            const app::EndStep step("the plug-ins' shutdown");
            app::Plugin::plugins_shutdown();
        } catch (const std::exception& e) {
            spdlog::error("MainViewController::plugins_shutdown() failed: {}", e.what());
        }
    }));
    // Size and position are only stored here, with nothing redrawn or saved at this point.
    v.resized.push_back(gui([this](IViewBase*, kyrgx::Vec2<int> size) { windowSize_ = size; }));
    v.moved.push_back(gui([this](IViewBase*, kyrgx::Vec2<int> position) { windowPosition_ = position; }));
    // A language that fails to load is logged and swallowed, so selecting it does not end the
    // event.
    v.languageSelected.push_back(gui([](IViewBase*, std::wstring code) {
        try {
            Localization::loadLanguage(code);
        } catch (const std::exception& e) {
            spdlog::error("MainViewController::languageSelected() failed: {}", e.what());
        }
    }));
    v.helpRequested.push_back(gui([this](IViewBase*) { show_help(); }));
    // The string the view passes with the request is ignored, and the dialog opens without it.
    v.openDeviceRequested.push_back(gui([this](IViewBase*, const std::wstring&) { open_device_dialog(); }));
    v.closeDeviceRequested.push_back(gui([this](IViewBase*) { close_device(); }));
    v.devicePropertiesRequested.push_back(
        gui([this](IViewBase*, const std::wstring&) { show_device_properties(); }));
    v.propertyTreeRequested.push_back(gui([this](IViewBase*) { show_property_dialog(); }));
    v.resetDeviceRequested.push_back(gui([this](IViewBase*) { reset_device(); }));
    v.updateDeviceRequested.push_back(gui([this](IViewBase*) { refresh_device_properties(); }));
    v.saveImageRequested.push_back(gui([this](IViewBase*) { save_image(); }));
    v.saveToSequenceRequested.push_back(gui([this](IViewBase*) { save_to_sequence(); }));
    v.sequenceSettingsRequested.push_back(gui([this](IViewBase*) { show_sequence_settings(); }));
    v.sequenceTimerRequested.push_back(gui([this](IViewBase*) { show_sequence_timer(); }));
    v.histogramRequested.push_back(gui([this](IViewBase*) { show_histogram_settings(); }));
    v.zoomFit.push_back(gui([this](IViewBase*) { zoom_fit_height(); }));
    v.zoomFill.push_back(gui([this](IViewBase*) { zoom_fit_width(); }));
    v.zoomChanged.push_back(gui([this](IViewBase*, float factor) { set_zoom(factor); }));
    v.zoomInRequested.push_back(gui([this](IViewBase*) { zoom_in(); }));
    v.zoomOutRequested.push_back(gui([this](IViewBase*) { zoom_out(); }));
    v.rotateLeftRequested.push_back(gui([this](IViewBase*) { rotate_left(); }));
    v.rotateRightRequested.push_back(gui([this](IViewBase*) { rotate_right(); }));
    v.flipHorizontalRequested.push_back(gui([this](IViewBase*) { flip_horizontal(); }));
    v.flipVerticalRequested.push_back(gui([this](IViewBase*) { flip_vertical(); }));
    // The sender is passed on as it is, and on_live_view_selected decides whether it is a live
    // view.
    v.liveViewSelected.push_back(gui([this](IViewBase* sender) { on_live_view_selected(sender); }));
    v.filterRequested.push_back(gui([this](IViewBase*) { show_filter_settings(); }));
    v.tick.push_back(gui([this](IViewBase*) { on_tick(); }));
    v.tickHeld.push_back(gui([this](IViewBase*) { on_tick_held(); }));
    v.keyDown.push_back(gui([this](IViewBase*, kyrgx::Keys key) { on_key_down(key); }));
    v.keyUp.push_back(gui([this](IViewBase*, kyrgx::Keys key) { on_key_up(key); }));
    v.ctrlShortcut.push_back(gui([this](IViewBase*, kyrgx::Keys key) { on_ctrl_shortcut(key); }));
    v.pointerTaken.push_back(gui([this](IViewBase*) { on_pointer_taken(); }));
    v.liveViewsReordered.push_back(gui([this](IViewBase*) { on_live_views_reordered(); }));
}

// Key presses are routed to the active view's graphics context, and the pressed key is also
// offered to capture_on_hotkey.
void MainViewController::on_key_down(kyrgx::Keys key)
{
    // Tools drawing in the active view see the key as held until it is
    // released (on_key_up), there also when the view is no longer active.
    if (activeLiveView_) {
        // Without an active view, or without a graphics context, no entry is made, and
        // capture_on_hotkey still runs. Pressing a key that already has an entry replaces it with
        // the current context.
        if (const auto context = activeLiveView_->graphicsContext()) {
            context->keyDown(key);
            keysDown_[key] = context;
        }
    }
    capture_on_hotkey(key);
}

void MainViewController::on_key_up(kyrgx::Keys key)
{
    // A key with no entry, for example one pressed while no live view was active, has its release
    // ignored.
    const auto down = keysDown_.find(key);
    if (down == keysDown_.end())
        return;
    // keysDown_ holds the context weakly, so a closed view's context yields null here. The entry
    // is erased before keyUp either way, so a key never stays recorded after its release.
    const std::shared_ptr<kyrgx::graphics_context> context = down->second.lock();
    keysDown_.erase(down);
    if (context)
        context->keyUp(key);
}

void MainViewController::on_ctrl_shortcut(kyrgx::Keys key)
{
    // Acts on the press itself, in the order the keys came: a Ctrl+Z typed
    // between two frames is never seen whole by a frame.
    if (!activeLiveView_)
        return;
    // A plug-in's exception is logged so that a failing shortcut does not end the key event.
    try {
        app::Plugin::plugins_shortcut(activeLiveView_, key);
    } catch (const std::exception& e) {
        spdlog::error("MainViewController::on_ctrl_shortcut() failed: {}", e.what());
    }
}

void MainViewController::reset_device()
{
    // The camera is reset only while it is open. The property view is refreshed afterwards in
    // every case, even with no selected camera.
    if (const auto camera = selected_camera()) {
        if (camera->isDeviceOpen())
            camera->resetDevice();
    }
    if (propertyViewController_)
        propertyViewController_->refreshAll();
}

void MainViewController::refresh_device_properties()
{
    if (propertyViewController_)
        propertyViewController_->refreshAll();
}

void MainViewController::change_orientation(
    const std::function<void(app::LiveViewController&, app::MainModel&)>& change)
{
    // Nothing changes without an active live view controller and a selected device in the model.
    if (!activeLiveViewController_ || !model_->has_selected_device())
        return;
    // The local copy keeps the controller alive for the call, even if the change reassigns
    // activeLiveViewController_.
    const std::shared_ptr<app::LiveViewController> live = activeLiveViewController_;
    change(*live, *model_);
}

void MainViewController::rotate_left()
{
    change_orientation([](app::LiveViewController& live, app::MainModel& model) {
        // The controller returns the new angle. Only the rotation field of the model's view
        // transform is replaced, and zoom and flips are kept.
        const float angle = live.rotateLeft();
        app::ViewTransform transform = model.view_transform();
        transform.rotation = angle;
        model.set_view_transform(transform);
    });
}

void MainViewController::rotate_right()
{
    change_orientation([](app::LiveViewController& live, app::MainModel& model) {
        const float angle = live.rotateRight();
        app::ViewTransform transform = model.view_transform();
        transform.rotation = angle;
        model.set_view_transform(transform);
    });
}

void MainViewController::flip_horizontal()
{
    change_orientation([](app::LiveViewController& live, app::MainModel& model) {
        // The toggle returns the new flip state, which is copied into the model's transform, and
        // the other fields are kept.
        const bool flipped = live.toggleFlipHorizontal();
        app::ViewTransform transform = model.view_transform();
        transform.flipHorizontal = flipped;
        model.set_view_transform(transform);
    });
}

void MainViewController::flip_vertical()
{
    change_orientation([](app::LiveViewController& live, app::MainModel& model) {
        const bool flipped = live.toggleFlipVertical();
        app::ViewTransform transform = model.view_transform();
        transform.flipVertical = flipped;
        model.set_view_transform(transform);
    });
}

void MainViewController::on_live_views_reordered()
{
    // The model takes the order the view now reports, not one computed here.
    model_->set_live_view_order(view_->liveViewDevices());
}
