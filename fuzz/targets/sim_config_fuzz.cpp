// The simulated camera library's configuration (VSXSIM_CONFIG): the cameras
// and interfaces it simulates. The text is given to the library as the tests
// and the program's start give it. Whatever it holds: the library takes
// exactly the texts its rules take, a refused text leaves the camera set as
// it was, a taken one lists exactly the cameras those rules make, and every
// camera listed shows what its text gives, can be opened (unless the
// configuration puts it out of reach, which the open reports as such, and no
// camera it puts in reach does), asked for its features, streamed and
// closed. The rules and the checks live in fuzz/support/simconfig, one file
// for each concern: the built-in interfaces and templates (Builtins), the
// configuration's JSON rules and the cameras it makes (ConfigModel), the
// added features and power-on values (FeatureRules), the comparison with the
// open camera (CameraChecks, FeatureChecks) and the stream (Streaming).

#include "FuzzSupport.h"
#include "device/DeviceEnum.h"
#include "device/DeviceInfo.h"
#include "device/Grabber.h"
#include "device/PropertyMap.h"
#include "device/VsxError.h"
#include "simconfig/CameraChecks.h"
#include "simconfig/ConfigModel.h"
#include "simconfig/Streaming.h"

#include <algorithm>
#include <cstdlib>
#include <exception>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>
#include <vsxcore.h>
#include <vsxsim.h>

namespace {

using namespace quorel::fuzz::simconfig;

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

// The cameras listed, by serial number and model, are those the rules make.
void check_cameras_listed(const Listing& listing)
{
    vsx::Error err(vsx::Error::Record);
    std::vector<std::string> listed, expected;
    for (const vsx::DeviceInfo& device : vsx::DeviceEnum::enumDevices(err))
        listed.push_back(device.serial(err) + " " + device.modelName(err));
    for (const Camera& c : listing.cameras)
        expected.push_back(c.serial + " " + c.model);
    std::sort(listed.begin(), listed.end());
    std::sort(expected.begin(), expected.end());
    if (listed == expected)
        return;
    std::string what = "the cameras listed are not those the configuration makes:";
    for (const std::string& camera : listed)
        what += " [" + camera + "]";
    what += " against";
    for (const std::string& camera : expected)
        what += " [" + camera + "]";
    quorel::fuzz::fail(kReader, what);
}

// One listed camera: its listing, its reach, and, opened, its features and stream.
void check_camera(const vsx::DeviceInfo& device, const Listing& listing)
{
    vsx::Error err(vsx::Error::Record);
    const std::string serial = device.serial(err);
    const Camera& camera = *std::find_if(listing.cameras.begin(), listing.cameras.end(),
                                         [&](const Camera& c) { return c.serial == serial; });
    FUZZ_CHECK(kReader, !camera.userIdJudged || device.userId(err) == camera.userId,
               "camera " + serial + " has the user id '" + device.userId(err) +
                   "', the configuration gives '" + camera.userId + "'");
    check_listing(device, camera, listing);
    const bool reach = reachable(camera, listing);
    vsx::Grabber grabber;
    if (!grabber.deviceOpen(device, err)) {
        FUZZ_CHECK(kReader, err.code == VSX_ERROR_NOT_REACHABLE,
                   "camera " + serial + " does not open: " + err.message());
        FUZZ_CHECK(kReader, !reach,
                   "camera " + serial + " is out of reach, though the configuration puts it in reach");
        return;
    }
    FUZZ_CHECK(kReader, reach, "camera " + serial + " opens, though the configuration puts it out of reach");
    const vsx::PropertyMap map = grabber.devicePropertyMap(err);
    if (camera.formatsJudged)
        check_formats(map, camera);
    check_features(grabber, map, camera, listing);
    check_added(map, camera);
    check_power_on(map, camera);
    check_binning_and_offset(map, camera);
    map.serializeToFile(L"", err);
    stream(grabber, map, serial, camera.rowPadding);
    FUZZ_CHECK(kReader, grabber.deviceClose(err), "camera " + serial + " does not close: " + err.message());
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    quorel::fuzz::init_environment();
    // Frames only when stepped; sensors small enough for many frames a second.
    ::setenv("VSXSIM_CLOCK", "manual", 1);
    ::setenv("VSXSIM_SENSOR_SCALE", std::to_string(kSensorScale).c_str(), 1);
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
    // The library reads the text up to its first NUL, as a C text.
    const nlohmann::json root = quorel::fuzz::parse_within_bound(std::string(text.c_str()));
    FUZZ_CHECK(kReader, taken == configuration_taken(root),
               taken ? "a configuration against the rules was taken"
                     : "a configuration of the rules was refused");
    if (!taken) {
        FUZZ_CHECK(kReader, camera_names() == before, "a refused configuration changed the cameras");
        return 0;
    }
    g_changed = true;
    try {
        const Listing listing = listed_cameras(root);
        check_cameras_listed(listing);
        vsx::Error err(vsx::Error::Record);
        for (const vsx::DeviceInfo& device : vsx::DeviceEnum::enumDevices(err))
            check_camera(device, listing);
    } catch (const std::exception& e) {
        quorel::fuzz::fail(kReader, std::string("a configured camera threw: ") + e.what());
    }
    return 0;
}
