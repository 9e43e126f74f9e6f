/*
 * Wraps the device selection dialog behind IDeviceSelectionDialog. It returns a factory that makes
 * a new dialog on each call, or null while mayOpen says no.
 */
#include "application/DeviceSelectionDialogFactory.h"

#include "dialogs/DeviceSelectionDlg.h"

namespace application {

namespace {

class DeviceSelectionDialog : public app::IDeviceSelectionDialog {
public:
    DeviceSelectionDialog(vsx::Grabber* grabber, app::OfferedDeviceFilter filter)
        : dialog_(nullptr, grabber, std::move(filter))
    {
    }
    bool exec() override { return dialog_.exec() == QDialog::Accepted; }
    // Gives an empty text unless the dialog reports that it failed.
    std::string errorText() const override { return dialog_.failed() ? dialog_.errorText() : std::string(); }

private:
    DeviceSelectionDlg dialog_;
};

} // namespace

app::DeviceSelectionDialogFactory device_selection_dialog_factory(std::function<bool()> mayOpen)
{
    return [mayOpen = std::move(mayOpen)](
               vsx::Grabber* grabber,
               app::OfferedDeviceFilter filter) -> std::unique_ptr<app::IDeviceSelectionDialog> {
        // An empty mayOpen counts as yes.
        if (mayOpen && !mayOpen())
            return nullptr;
        return std::make_unique<DeviceSelectionDialog>(grabber, std::move(filter));
    };
}

} // namespace application
