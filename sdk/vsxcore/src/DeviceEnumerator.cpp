/*
 * Fills a device enumerator's two snapshots from the library's interface list: update_devices
 * gathers the plugged cameras of every interface in interface order, and update_interfaces copies
 * the list itself.
 */
#include "DeviceEnumerator.h"

#include "Camera.h"
#include "Interface.h"
#include "Library.h"

namespace vsxsim {

DeviceEnumerator::DeviceEnumerator() : Handle(HandleKind::DevEnum) {}

void DeviceEnumerator::update_devices()
{
    devices_.clear();
    for (const auto& itf : Library::instance().interfaces())
        for (auto& c : itf->plugged_cameras())
            devices_.push_back(c);
}

void DeviceEnumerator::update_interfaces()
{
    interfaces_ = Library::instance().interfaces();
}

void DeviceEnumerator::on_last_release()
{
    // Ends this enumerator's device-list registrations before it deletes itself.
    Library::instance().end_device_list_registrations(this);
    delete this;
}

} // namespace vsxsim
