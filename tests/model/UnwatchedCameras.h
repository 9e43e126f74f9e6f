#pragma once

#include "device/VideoDeviceController.h"
#include "model/DeviceInstance.h"
#include "model/MainModel.h"

namespace quorel::test {

// The test cameras deliver only the frames a test steps and are silent
// meanwhile, for seconds on a busy machine. That silence is the test's: the
// notice that a camera sent no image for five seconds (a box of its own, a
// no_images event) would come at whichever tick of the test found it. So the
// open cameras are not watched for it; the watchdog's own tests open theirs
// on a clock of their own.
inline void leave_unwatched(app::MainModel& model)
{
    for (const auto& entry : model.devices())
        entry.second->controller()->setStallCheck(false);
}

} // namespace quorel::test
