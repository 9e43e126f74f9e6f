// The simulated camera library's configuration (VSXSIM_CONFIG): the cameras
// and interfaces it simulates. The text is given to the library as the tests
// and the program's start give it. Whatever it holds: a refused text leaves
// the camera set as it was, and every camera of a taken one can be listed,
// opened, asked for its features and closed.

#include "FuzzSupport.h"
#include "device/DeviceEnum.h"
#include "device/Grabber.h"
#include "device/PropertyMap.h"
#include "device/VsxError.h"

#include <exception>
#include <string>
#include <vector>
#include <vsxcore.h>
#include <vsxsim.h>

namespace {

constexpr const char* kReader = "vsxsim_configure";
const char* const kDefault = R"({"extends": "default"})";
bool g_changed = true;

std::vector<std::string> camera_names()
{
    std::vector<std::string> names;
    vsx::Error err(vsx::Error::Record);
    for (const vsx::DeviceInfo& device : vsx::DeviceEnum::enumDevices(err))
        names.push_back(device.uniqueName(err));
    return names;
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    quorel::fuzz::init_environment();
    ::setenv("VSXSIM_SENSOR_SCALE", "0.125", 1);
    const vsx_init_config config{2, 0, 1, nullptr};
    if (!vsx_init_library(&config))
        quorel::fuzz::fail(kReader, "the camera library does not start");
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (g_changed && !vsxsim_configure(kDefault))
        quorel::fuzz::fail(kReader, "the built-in cameras are refused");
    g_changed = false;
    const std::vector<std::string> before = camera_names();

    const std::string text(reinterpret_cast<const char*>(data), size);
    const bool taken = vsxsim_configure(text.c_str());
    if (!taken) {
        FUZZ_CHECK(kReader, camera_names() == before, "a refused configuration changed the cameras");
        return 0;
    }
    g_changed = true;
    try {
        vsx::Error err(vsx::Error::Record);
        for (const vsx::DeviceInfo& device : vsx::DeviceEnum::enumDevices(err)) {
            vsx::Grabber grabber;
            if (!grabber.deviceOpen(device, err))
                continue; // a camera may be configured as busy or unreachable
            const vsx::PropertyMap map = grabber.devicePropertyMap(err);
            map.serializeToFile(L"", err);
            grabber.deviceClose(err);
        }
    } catch (const std::exception& e) {
        quorel::fuzz::fail(kReader, std::string("a configured camera threw: ") + e.what());
    }
    return 0;
}
