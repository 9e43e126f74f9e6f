#pragma once

// The application model over the simulated cameras, for the targets whose
// reader runs when a camera opens or is selected. The cameras keep still
// (manual clock): no frames arrive unless asked for.

#include "FuzzSupport.h"
#include "app/Utf8.h"
#include "device/VideoDeviceController.h"
#include "device/VsxError.h"
#include "model/MainModel.h"

#include <cstdlib>
#include <memory>
#include <string>
#include <vsxcore.h>
#include <vsxsim.h>

namespace quorel::fuzz {

inline constexpr const char* kUsbCamera = "QU3-C13B-41000001";
inline constexpr const char* kGigeCamera = "QGE-C16X-52000003"; // three LUT tables

// Starts the camera library as the program does (the wrapper throwing) and
// makes the model. Call once, after init_environment. Keep the model in a
// variable that is never destroyed (see FuzzSupport.h).
inline std::shared_ptr<app::MainModel> make_camera_model(const char* reader)
{
    ::setenv("VSXSIM_CLOCK", "manual", 1);
    ::setenv("VSXSIM_SENSOR_SCALE", "0.125", 1);
    vsx::Error::setLibraryDefaultThrow(true);
    const vsx_init_config config{2, 0, 1, nullptr};
    if (!vsx_init_library(&config))
        fail(reader, "the camera library does not start");
    return std::make_shared<app::MainModel>();
}

// Opens the camera and gives its controller.
inline std::shared_ptr<app::VideoDeviceController> open_camera(app::MainModel& model, const char* name,
                                                               const char* reader)
{
    if (!model.open_device_by_name(app::utf8_to_wide(name), false))
        fail(reader, std::string("the camera does not open: ") + name);
    return model.current_controller();
}

} // namespace quorel::fuzz
