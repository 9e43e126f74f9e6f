/*
 * Builds the handle objects for one camera and one interface: DeviceInfo copies the camera's
 * identity strings once, and InterfaceRef takes its plugged-camera snapshot at construction and
 * again on each update_devices.
 */
#include "DeviceInfo.h"

#include "Camera.h"
#include "Interface.h"

namespace vsxsim {

DeviceInfo::DeviceInfo(std::shared_ptr<Camera> camera)
    : Handle(HandleKind::DevInfo), camera_(std::move(camera))
{
    model_ = camera_->model();
    serial_ = camera_->serial();
    unique_name_ = camera_->unique_name();
    user_id_ = camera_->info().user_id;
}

InterfaceRef::InterfaceRef(std::shared_ptr<Interface> itf) : Handle(HandleKind::DevItf), itf_(std::move(itf))
{
    update_devices();
}

void InterfaceRef::update_devices()
{
    devices_ = itf_->plugged_cameras();
}

} // namespace vsxsim
