#pragma once

#include "model/IDeviceSelectionDialog.h"

#include <functional>

namespace application {

// The Open Device command's dialog: the device selection dialog of the device
// dialogs, run without a parent over the controller's grabber. While
// mayOpen (when given) says no (the program is ending), the factory makes no
// dialog: the command then opens nothing, and no camera search starts.
app::DeviceSelectionDialogFactory device_selection_dialog_factory(std::function<bool()> mayOpen = {});

} // namespace application
