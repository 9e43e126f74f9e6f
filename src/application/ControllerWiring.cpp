/*
 * Builds the services the main controller receives. Each field holds a factory, either a lambda or
 * one returned by another factory function, so nothing is made until the controller calls it.
 */
#include "application/ControllerWiring.h"

#include "application/DeviceSelectionDialogFactory.h"
#include "dialogs/GenICamPropertyDialog.h"
#include "measure/PluginMeasure.h"
#include "panels/DeviceEventsViewController.h"
#include "panels/LutViewController.h"
#include "panels/PropertyViewController.h"
#include "scripting/PluginAvi.h"
#include "scripting/PluginOverlay.h"

namespace application {

app::ControllerServices controller_services(std::function<bool()> mayOpenDialogs)
{
    app::ControllerServices services;
    // The plug-ins are created in the order listed: overlay, measurement, then recording.
    services.plugins = {
        [](app::Plugin::PluginContext* context) { return std::make_shared<app::PluginOverlay>(context); },
        [](app::Plugin::PluginContext* context) { return std::make_shared<app::PluginMeasure>(context); },
        [](app::Plugin::PluginContext* context) { return std::make_shared<app::PluginAvi>(context); },
    };
    services.propertyViewController = app::property_view_controller_factory();
    services.lutViewController = app::lut_view_controller_factory();
    services.deviceEventsViewController = app::device_events_view_controller_factory();
    // The dock is handed back through its IPropertyTreeView interface, so the controller sees only
    // that.
    services.propertyTreeView =
        [](const std::shared_ptr<vsx::Grabber>& grabber) -> std::shared_ptr<app::IPropertyTreeView> {
        return vsx::ui_util::make_property_tree_dock(grabber);
    };
    // An empty mayOpenDialogs lets the dialog always open.
    services.deviceSelectionDialog = device_selection_dialog_factory(std::move(mayOpenDialogs));
    return services;
}

} // namespace application
