#pragma once

// A measurement workspace of one simulated camera, without a live view: the
// video format is fixed at 640 x 480 and the camera's file stem is its unique
// name, as the program makes it.

#include "FuzzSupport.h"
#include "device/DeviceEnum.h"
#include "device/VsxError.h"
#include "measure/Workspace.h"
#include "measure/WorkspaceHost.h"

#include <cstdlib>
#include <memory>
#include <vsxcore.h>

namespace quorel::fuzz {

inline std::unique_ptr<Measure::Workspace> make_workspace(const char* reader)
{
    ::setenv("VSXSIM_CLOCK", "manual", 1);
    const vsx_init_config config{2, 0, 1, nullptr};
    if (!vsx_init_library(&config))
        fail(reader, "the camera library does not start");
    vsx::Error err(vsx::Error::Record);
    for (const vsx::DeviceInfo& device : vsx::DeviceEnum::enumDevices(err)) {
        if (device.uniqueName(err) != "QU3-C13B-41000001")
            continue;
        Measure::WorkspaceHost host;
        host.liveView = [](const vsx::DeviceInfo&) { return std::shared_ptr<app::LiveViewController>(); };
        host.videoFormatSize = [](const vsx::DeviceInfo&) {
            return std::optional<kyrgx::Vec2<float>>(kyrgx::Vec2<float>{640.0f, 480.0f});
        };
        host.fileStem = [](const vsx::DeviceInfo&) { return std::wstring(L"QU3-C13B-41000001"); };
        auto workspace = std::make_unique<Measure::Workspace>(nullptr, host);
        workspace->setDevice(device);
        return workspace;
    }
    fail(reader, "no simulated USB camera");
}

} // namespace quorel::fuzz
