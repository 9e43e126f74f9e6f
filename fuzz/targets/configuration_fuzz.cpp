// "configuration.json": the image folder and the cameras to reopen at start
// with their view transforms. Whatever the file holds: nothing throws, only
// cameras the file names are opened, and every opened camera has a usable
// view transform (a positive finite zoom, a finite rotation).

#include "CameraModel.h"
#include "app/JsonText.h"
#include "model/DeviceInstance.h"

#include <algorithm>
#include <cmath>
#include <exception>
#include <filesystem>
#include <set>
#include <vector>

namespace {

constexpr const char* kReader = "MainModel::load_application_settings";
std::shared_ptr<app::MainModel>& g_model = *new std::shared_ptr<app::MainModel>();

// Every text of the file under a key "name", at any depth.
void collect_names(const nlohmann::json& node, std::set<std::string>& names)
{
    if (node.is_object()) {
        for (auto it = node.begin(); it != node.end(); ++it) {
            if (it.key() == "name" && it->is_string())
                names.insert(it->get<std::string>());
            collect_names(*it, names);
        }
    } else if (node.is_array()) {
        for (const auto& item : node)
            collect_names(item, names);
    }
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    quorel::fuzz::init_environment();
    g_model = quorel::fuzz::make_camera_model(kReader);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // Each run starts from a settings folder holding only this file.
    const std::filesystem::path folder = quorel::fuzz::settings_folder();
    std::filesystem::remove_all(folder);
    std::filesystem::create_directories(folder);
    quorel::fuzz::write_file(folder / "configuration.json", data, size);

    try {
        g_model->load_application_settings();
    } catch (const std::exception& e) {
        quorel::fuzz::fail(kReader, std::string("threw: ") + e.what());
    }

    std::set<std::string> named;
    try {
        collect_names(app::parse_json(std::string(reinterpret_cast<const char*>(data), size)), named);
    } catch (const std::exception&) {
        // Not JSON: no camera may open.
    }
    const app::MainModel::DeviceMap open = g_model->devices();
    for (const auto& entry : open) {
        const auto controller = entry.second->controller();
        FUZZ_CHECK(kReader, named.count(controller->uniqueName()) == 1,
                   "a camera the file does not name was opened: " + controller->uniqueName());
        const app::ViewTransform t = controller->viewTransform();
        FUZZ_CHECK(kReader, std::isfinite(t.zoom) && t.zoom > 0.0f, "a camera opened with an unusable zoom");
        FUZZ_CHECK(kReader, std::isfinite(t.rotation), "a camera opened with an unusable rotation");
    }
    for (const auto& entry : open)
        g_model->close_device_by_info(entry.second->controller()->deviceInfo(), false, false);
    return 0;
}
