/*
 * Keeps the process's plug-ins in one immutable list behind a shared pointer and passes each host
 * event on to every plug-in. Readers take the current list by atomic load. Registering copies that
 * list, appends to the copy and atomically publishes it, so a broadcast already running keeps
 * walking the list it took. Each plugins_ function wraps one PluginBase call in a lambda for
 * broadcast, and two of them fold the plug-ins' results into a count or an earliest due time.
 */
#include "model/PluginHost.h"

namespace app::Plugin {

namespace {

// Read and replaced only through std::atomic_load and std::atomic_store.
std::shared_ptr<const PluginList> g_plugins = std::make_shared<const PluginList>();

// Calls the operation on every plug-in of the list taken when the broadcast
// starts; the list and its plug-ins live until the broadcast ends.
template <class Call> void broadcast(Call call)
{
    // Holding this pointer keeps the taken list alive even if clear_plugins or register_plugin
    // swaps in a new one mid-loop. A plug-in registered during the loop is first called by the
    // next broadcast.
    const std::shared_ptr<const PluginList> list = plugins();
    for (const std::shared_ptr<PluginBase>& plugin : *list)
        call(*plugin);
}

} // namespace

std::shared_ptr<const PluginList> plugins()
{
    return std::atomic_load(&g_plugins);
}

void register_plugin(std::shared_ptr<PluginBase> plugin)
{
    // The published list is const, so a copy is extended instead. Readers therefore see either the
    // old list or the complete new one, never a half-appended vector.
    auto next = std::make_shared<PluginList>(*plugins());
    next->push_back(std::move(plugin));
    std::atomic_store(&g_plugins, std::shared_ptr<const PluginList>(std::move(next)));
}

void clear_plugins()
{
    std::atomic_store(&g_plugins, std::make_shared<const PluginList>());
}

void plugins_update_ui()
{
    broadcast([](PluginBase& p) { p.updateUiState(); });
}

void plugins_initialize()
{
    broadcast([](PluginBase& p) { p.initialize(); });
}

void plugins_shutdown()
{
    // The list empties also when a plug-in's shutdown throws: nothing is
    // called after shut-down.
    struct Clear {
        // Runs when plugins_shutdown returns or unwinds, so the list is emptied whether or not the
        // broadcast threw.
        ~Clear() { clear_plugins(); }
    } clear;
    broadcast([](PluginBase& p) { p.shutdown(); });
}

void plugins_mouse_move(IViewBase* sender, kyrgx::MouseState state)
{
    broadcast([&](PluginBase& p) { p.onMouseMove(sender, state); });
}

void plugins_mouse_down(IViewBase* sender, kyrgx::MouseState state)
{
    broadcast([&](PluginBase& p) { p.onMousePress(sender, state); });
}

void plugins_mouse_up(IViewBase* sender, kyrgx::MouseState state)
{
    broadcast([&](PluginBase& p) { p.onMouseRelease(sender, state); });
}

void plugins_mouse_click(IViewBase* sender, kyrgx::MouseState state)
{
    broadcast([&](PluginBase& p) { p.onMouseClick(sender, state); });
}

void plugins_render(ILiveView* view, const vsx::DeviceInfo& device, kyrgx::Graphics& g)
{
    broadcast([&](PluginBase& p) { p.render(view, device, g); });
}

void plugins_view_changed(const vsx::DeviceInfo& device, float zoom, float angle, bool horizontalFlip,
                          bool verticalFlip)
{
    broadcast(
        [&](PluginBase& p) { p.onViewTransformChanged(device, zoom, angle, horizontalFlip, verticalFlip); });
}

void plugins_key_event(IViewBase* sender, kyrgx::IKeys* keys)
{
    broadcast([&](PluginBase& p) { p.onKeyPress(sender, keys); });
}

void plugins_key_down(IViewBase* sender, kyrgx::IKeys* keys)
{
    broadcast([&](PluginBase& p) { p.onKeyDown(sender, keys); });
}

void plugins_key_up(IViewBase* sender, kyrgx::IKeys* keys)
{
    broadcast([&](PluginBase& p) { p.onKeyUp(sender, keys); });
}

void plugins_shortcut(IViewBase* sender, int key)
{
    broadcast([&](PluginBase& p) { p.onShortcut(sender, key); });
}

void plugins_device_opened(const vsx::DeviceInfo& device)
{
    broadcast([&](PluginBase& p) { p.onDeviceOpened(device); });
}

void plugins_device_closed(const vsx::DeviceInfo& device)
{
    broadcast([&](PluginBase& p) { p.onDeviceClosed(device); });
}

void plugins_device_switched(const vsx::DeviceInfo& device)
{
    broadcast([&](PluginBase& p) { p.onDeviceUpdated(device); });
}

void plugins_new_frame(const vsx::DeviceInfo& device, const kyr_kelvane::image_descriptor& frame)
{
    broadcast([&](PluginBase& p) { p.onFrame(device, frame); });
}

void plugins_device_selected(const vsx::DeviceInfo& device)
{
    broadcast([&](PluginBase& p) { p.onDeviceSelected(device); });
}

void plugins_videoformat_changed(const vsx::DeviceInfo& device)
{
    broadcast([&](PluginBase& p) { p.onVideoFormatChanged(device); });
}

void plugins_stream_failed(const vsx::DeviceInfo& device)
{
    broadcast([&](PluginBase& p) { p.onStreamFailed(device); });
}

void plugins_before_device_switch()
{
    broadcast([](PluginBase& p) { p.onDeviceUpdating(); });
}

size_t plugins_process_timeouts()
{
    size_t ran = 0;
    // Sums each plug-in's count of callbacks that ran, for example 2 and 0 and 3 giving 5.
    broadcast([&ran](PluginBase& p) { ran += p.processTimeouts(); });
    return ran;
}

void plugins_set_wake(const std::function<void()>& wake)
{
    broadcast([&wake](PluginBase& p) { p.setWake(wake); });
}

int64_t plugins_ms_until_due()
{
    int64_t earliest = -1;
    broadcast([&earliest](PluginBase& p) {
        const int64_t due = p.msUntilDue();
        // A negative due means that plug-in has no entry and is skipped. With dues of -1, 40 and
        // 15, earliest stays -1, then becomes 40, then 15, and 15 is returned.
        if (due >= 0 && (earliest < 0 || due < earliest))
            earliest = due;
    });
    return earliest;
}

} // namespace app::Plugin
