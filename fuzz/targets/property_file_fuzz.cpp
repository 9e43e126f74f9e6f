// A camera's own state file (the simulated camera library's property-map
// file), read through the device property map as the program reads it when a
// camera opens. Whatever the file holds: nothing throws, a file refused as
// malformed changes no feature of the camera, and the camera's state can be
// written and read back afterwards.

#include "FuzzSupport.h"
#include "app/Utf8.h"
#include "device/DeviceEnum.h"
#include "device/Grabber.h"
#include "device/PropertyMap.h"
#include "device/VsxError.h"

#include <cstdlib>
#include <exception>
#include <memory>
#include <vsxcore.h>

namespace {

constexpr const char* kReader = "PropertyMap::deserializeFromFile";
std::unique_ptr<vsx::Grabber>& g_grabber = *new std::unique_ptr<vsx::Grabber>();
std::string g_initial; // the camera's state as opened

std::string state_of(const vsx::PropertyMap& map)
{
    const auto path = quorel::fuzz::home() / "state-now.json";
    vsx::Error err(vsx::Error::Record);
    if (!map.serializeToFile(app::path_to_wide(path), err))
        quorel::fuzz::fail(kReader, "the camera's state cannot be written: " + err.message());
    return quorel::fuzz::read_file(path);
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    quorel::fuzz::init_environment();
    const vsx_init_config config{2, 0, 1, nullptr};
    if (!vsx_init_library(&config))
        quorel::fuzz::fail(kReader, "the camera library does not start");
    vsx::Error err(vsx::Error::Record);
    for (const vsx::DeviceInfo& device : vsx::DeviceEnum::enumDevices(err)) {
        if (device.uniqueName(err) != "QU3-C13B-41000001")
            continue;
        g_grabber = std::make_unique<vsx::Grabber>();
        if (!g_grabber->deviceOpen(device, err))
            quorel::fuzz::fail(kReader, "the camera does not open: " + err.message());
    }
    if (!g_grabber)
        quorel::fuzz::fail(kReader, "no simulated USB camera");
    g_initial = state_of(g_grabber->devicePropertyMap(err));
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const vsx::PropertyMap map = g_grabber->devicePropertyMap();
    // Every run starts from the state the camera opened with.
    const auto initial = quorel::fuzz::home() / "state-initial.json";
    quorel::fuzz::write_file(initial, g_initial);
    vsx::Error reset(vsx::Error::Record);
    if (!map.deserializeFromFile(app::path_to_wide(initial), reset))
        quorel::fuzz::fail(kReader, "the camera's own state is refused: " + reset.message());

    const auto path = quorel::fuzz::home() / "QU3-C13B-41000001.json";
    quorel::fuzz::write_file(path, data, size);
    vsx::Error err(vsx::Error::Record);
    bool loaded = false;
    try {
        loaded = map.deserializeFromFile(app::path_to_wide(path), err);
    } catch (const std::exception& e) {
        quorel::fuzz::fail(kReader, std::string("threw: ") + e.what());
    }
    const std::string now = state_of(map);
    if (!loaded && err.code == VSX_ERROR_FILE_FORMAT)
        FUZZ_CHECK(kReader, now == g_initial, "a malformed file changed the camera: " + err.message());
    // What the camera holds now is a file it takes back.
    const auto again = quorel::fuzz::home() / "state-again.json";
    quorel::fuzz::write_file(again, now);
    vsx::Error back(vsx::Error::Record);
    FUZZ_CHECK(kReader, map.deserializeFromFile(app::path_to_wide(again), back),
               "the camera's own state is refused: " + back.message());
    return 0;
}
