// A camera's "<stem>_settings.json": the program's record of the camera's
// pixel format, size and binning, read when the camera opens, before its own
// state file. Whatever the record holds: what escapes is a std::exception
// (the model then closes the camera), and the camera is left with a binning
// and a pixel format it offers; when the load succeeds, the camera holds the
// state file's features, which are applied over the record.

#include "CameraModel.h"
#include "device/Grabber.h"
#include "device/PropertyMap.h"

#include <algorithm>
#include <exception>
#include <filesystem>

namespace {

constexpr const char* kReader = "VideoDeviceController::load_device_state";
std::shared_ptr<app::MainModel>& g_model = *new std::shared_ptr<app::MainModel>();
std::shared_ptr<app::VideoDeviceController>& g_camera = *new std::shared_ptr<app::VideoDeviceController>();
std::filesystem::path g_state;    // the camera's own state file
std::filesystem::path g_settings; // the record beside it
std::string g_goodSettings;       // the record as the camera wrote it
std::string g_goodState;

template <class T> bool contains(const std::vector<T>& list, const T& value)
{
    return std::find(list.begin(), list.end(), value) != list.end();
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    quorel::fuzz::init_environment();
    g_model = quorel::fuzz::make_camera_model(kReader);
    g_camera = quorel::fuzz::open_camera(*g_model, quorel::fuzz::kUsbCamera, kReader);
    g_state = quorel::fuzz::home() / "QU3-C13B-41000001.json";
    g_settings = quorel::fuzz::home() / "QU3-C13B-41000001_settings.json";
    g_camera->save_device_state(app::path_to_wide(g_state));
    g_goodSettings = quorel::fuzz::read_file(g_settings);
    g_goodState = quorel::fuzz::read_file(g_state);
    if (g_goodSettings.empty() || g_goodState.empty())
        quorel::fuzz::fail(kReader, "the camera's state was not written");
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // Back to the state the camera opened with.
    quorel::fuzz::write_file(g_settings, g_goodSettings);
    quorel::fuzz::write_file(g_state, g_goodState);
    try {
        g_camera->load_device_state(app::path_to_wide(g_state));
    } catch (const std::exception& e) {
        quorel::fuzz::fail(kReader, std::string("the camera's own files are refused: ") + e.what());
    }

    quorel::fuzz::write_file(g_settings, data, size);
    bool loaded = false;
    try {
        g_camera->load_device_state(app::path_to_wide(g_state));
        loaded = true;
    } catch (const std::exception&) {
        // Refused: the model logs it and closes the camera.
    }
    try {
        // A camera without binning choices stays at "Disabled".
        const std::vector<std::string> binnings = g_camera->binningTexts();
        FUZZ_CHECK(kReader,
                   binnings.empty() ? g_camera->binningText() == "Disabled"
                                    : contains(binnings, g_camera->binningText()),
                   "a binning the camera does not offer: " + g_camera->binningText());
        const app::VideoFormat format = g_camera->videoformat();
        FUZZ_CHECK(kReader, contains(g_camera->pixelformatNames(), format.pixelformat),
                   "a pixel format the camera does not offer: " + format.pixelformat);
        FUZZ_CHECK(kReader, format.width > 0 && format.height > 0, "a format without pixels");
        if (loaded) {
            const auto now = quorel::fuzz::home() / "state-now.json";
            vsx::Error err(vsx::Error::Record);
            g_camera->grabber()->devicePropertyMap().serializeToFile(app::path_to_wide(now), err);
            FUZZ_CHECK(kReader, quorel::fuzz::read_file(now) == g_goodState,
                       "the camera does not hold its state file after the record");
        }
    } catch (const std::exception& e) {
        quorel::fuzz::fail(kReader, std::string("the camera cannot be asked after the load: ") + e.what());
    }
    return 0;
}
