#pragma once

#include "device/DeviceInfo.h"
#include "kyrgx/ImageDescriptor.h"
#include "kyrgx/MouseState.h"
#include "model/PluginBase.h"

#include <memory>
#include <vector>

namespace app::Plugin {

using PluginList = std::vector<std::shared_ptr<PluginBase>>;

// The plug-ins of the process, in registration order. The list is published
// as a whole: registering and clearing (GUI thread) swap in a new list, and
// every reader, frame threads included, works on the list it took, which
// stays alive, plug-ins and all, for as long as the reader holds it. A
// stream left running at shut-down therefore never walks a destroyed list.
std::shared_ptr<const PluginList> plugins();

void register_plugin(std::shared_ptr<PluginBase> plugin);
// Empties the list; readers holding the previous one keep it.
void clear_plugins();

// One broadcast per plug-in operation: each calls the operation on every
// plug-in registered when it starts, in order, keeping each plug-in alive for
// its call. They catch nothing: a plug-in's exception ends the broadcast (the
// later plug-ins are not called) and reaches the caller.
void plugins_update_ui();
void plugins_initialize();
// Every plug-in's shutdown, then the list is emptied: later broadcasts reach
// nobody.
void plugins_shutdown();
void plugins_mouse_move(IViewBase* sender, kyrgx::MouseState state);
void plugins_mouse_down(IViewBase* sender, kyrgx::MouseState state);
void plugins_mouse_up(IViewBase* sender, kyrgx::MouseState state);
void plugins_mouse_click(IViewBase* sender, kyrgx::MouseState state);
void plugins_render(ILiveView* view, const vsx::DeviceInfo& device, kyrgx::Graphics& g);
void plugins_view_changed(const vsx::DeviceInfo& device, float zoom, float angle, bool horizontalFlip,
                          bool verticalFlip);
void plugins_key_event(IViewBase* sender, kyrgx::IKeys* keys);
void plugins_key_down(IViewBase* sender, kyrgx::IKeys* keys);
void plugins_key_up(IViewBase* sender, kyrgx::IKeys* keys);
void plugins_shortcut(IViewBase* sender, int key);
void plugins_device_opened(const vsx::DeviceInfo& device);
void plugins_device_closed(const vsx::DeviceInfo& device);
void plugins_device_switched(const vsx::DeviceInfo& device);
void plugins_new_frame(const vsx::DeviceInfo& device, const kyr_kelvane::image_descriptor& frame);
void plugins_device_selected(const vsx::DeviceInfo& device);
void plugins_videoformat_changed(const vsx::DeviceInfo& device);
void plugins_stream_failed(const vsx::DeviceInfo& device);
void plugins_before_device_switch();

// Runs every plug-in's due timeout entries (GUI tick, after the model's tick);
// the number of one-shot callbacks that ran.
size_t plugins_process_timeouts();
// Every registered plug-in calls the function when an entry is added to its
// timeout list (any thread): the tick may be asleep.
void plugins_set_wake(const std::function<void()>& wake);
// Milliseconds until the earliest entry of any plug-in is due; -1 without any.
int64_t plugins_ms_until_due();

} // namespace app::Plugin
