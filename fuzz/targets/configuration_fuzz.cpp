// "configuration.json": the image folder and the cameras to reopen at start
// with their view transforms, read once after start-up and written when the
// main window closes. The file's rules are written out below, apart from the
// reader, with the cameras the simulated library offers. Whatever the file
// holds: nothing throws; the model takes exactly the image folder and reopens
// exactly the cameras the rules give, in the file's order, each announced
// once with the zoom, rotation and both flips of its own entry, the last one
// selected; the close writes the image folder (the Pictures folder for an
// empty one) and every camera reopened, in the order of their live views,
// with its transform, each value under its own key, and a refused file is
// kept aside with what it held before the close writes over it (and a file
// taken is not). Three runs in four start from an image folder the input's
// bytes choose, so that a file that gives none must keep it.

#include "CameraModel.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <exception>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

namespace {

constexpr const char* kReader = "MainModel::load_application_settings";
using nlohmann::json;

// The cameras the simulated library offers, by unique name; the run stops at
// start when it offers others. One of them is out of reach: it is offered,
// yet does not open.
const std::vector<std::string> kCameras = {"QAN-V1:63000005", "QGE-C16X-52000003", "QGE-M13-52000004",
                                           "QU3-C13B-41000001", "QU3-M50M-41000002"};
constexpr const char* kOutOfReach = "QGE-M13-52000004";

// Image folders a run may start from: none, the root, one with and one
// without a trailing separator.
const char* const kFolders[] = {"", "/", "/tmp/Bilder/", "/tmp/Bilder \u00fc"};

std::shared_ptr<app::MainModel>& g_model = *new std::shared_ptr<app::MainModel>();
// The cameras announced through device_opened, in order.
std::vector<std::shared_ptr<app::VideoDeviceController>>& g_announced =
    *new std::vector<std::shared_ptr<app::VideoDeviceController>>();

struct Transform {
    float zoom = 1.0f;
    float rotation = 0.0f;
    bool flipHorizontal = false;
    bool flipVertical = false;
};

struct Camera {
    std::string name;
    Transform transform;
};

struct Outcome {
    bool refused = false;
    std::string folder;           // the image folder after the read
    std::vector<Camera> reopened; // in the order they are reopened
};

// The file's rules, written out here:
// - the root is a JSON object (nested no deeper than the bound); its
//   "application-settings", when there and not null, an object;
// - its "image_directory", when a text, is the image folder; anything else
//   leaves the folder as it was;
// - its "devices", when there and not null, an array of entries (or an
//   object, whose values are the entries in the order of their keys' bytes);
//   each entry an object with a text "name";
// - an entry naming a camera the library offers that is not open yet must
//   hold a "scrollZoom" object with the numbers "zoom" and "rotation" (true
//   and false counting as 1 and 0) and the booleans "horizontal_flip" and
//   "vertical_flip", and its camera is reopened with them (unless it is out
//   of reach); a zoom that is not a positive finite single-precision number
//   is taken as 1, a rotation that is not a finite single-precision number
//   as 0; an entry naming any other camera is skipped unchecked;
// - the file is refused at the first entry against them: the folder it gave
//   and the cameras reopened before that entry stay, no later entry is read.
bool within_single(double value)
{
    return std::isfinite(value) && std::fabs(value) <= static_cast<double>(FLT_MAX);
}

std::optional<double> number_of(const json& scroll, const char* key)
{
    const auto value = scroll.find(key);
    if (value == scroll.end())
        return std::nullopt;
    if (value->is_boolean())
        return value->get<bool>() ? 1.0 : 0.0;
    if (!value->is_number())
        return std::nullopt;
    return value->get<double>();
}

std::optional<bool> flag_of(const json& scroll, const char* key)
{
    const auto value = scroll.find(key);
    if (value == scroll.end() || !value->is_boolean())
        return std::nullopt;
    return value->get<bool>();
}

std::optional<Transform> transform_of(const json& entry)
{
    const auto scroll = entry.find("scrollZoom");
    if (scroll == entry.end() || !scroll->is_object())
        return std::nullopt;
    const auto zoom = number_of(*scroll, "zoom");
    const auto rotation = number_of(*scroll, "rotation");
    const auto horizontal = flag_of(*scroll, "horizontal_flip");
    const auto vertical = flag_of(*scroll, "vertical_flip");
    if (!zoom || !rotation || !horizontal || !vertical)
        return std::nullopt;
    Transform t;
    if (within_single(*zoom) && static_cast<float>(*zoom) > 0.0f)
        t.zoom = static_cast<float>(*zoom);
    if (within_single(*rotation))
        t.rotation = static_cast<float>(*rotation);
    t.flipHorizontal = *horizontal;
    t.flipVertical = *vertical;
    return t;
}

Outcome expected_outcome(const std::string& text, const std::string& folder)
{
    Outcome outcome;
    outcome.folder = folder;
    const json root = quorel::fuzz::parse_within_bound(text);
    if (!root.is_object()) {
        outcome.refused = true;
        return outcome;
    }
    const auto settings = root.find("application-settings");
    if (settings == root.end() || settings->is_null())
        return outcome;
    if (!settings->is_object()) {
        outcome.refused = true;
        return outcome;
    }
    if (const auto directory = settings->find("image_directory");
        directory != settings->end() && directory->is_string())
        outcome.folder = directory->get<std::string>();
    const auto devices = settings->find("devices");
    if (devices == settings->end() || devices->is_null())
        return outcome;
    if (!devices->is_array() && !devices->is_object()) {
        outcome.refused = true;
        return outcome;
    }
    std::vector<std::string> offered = kCameras;
    // An object's values come in the order of its keys' bytes, as the JSON
    // library keeps them.
    for (const json& entry : *devices) {
        const auto name = entry.is_object() ? entry.find("name") : entry.end();
        if (!entry.is_object() || name == entry.end() || !name->is_string()) {
            outcome.refused = true;
            return outcome;
        }
        const auto camera = std::find(offered.begin(), offered.end(), name->get<std::string>());
        if (camera == offered.end())
            continue;
        const std::optional<Transform> transform = transform_of(entry);
        if (!transform) {
            outcome.refused = true;
            return outcome;
        }
        if (*camera == kOutOfReach)
            continue;
        outcome.reopened.push_back({*camera, *transform});
        offered.erase(camera);
    }
    return outcome;
}

std::string text_of(const Transform& t)
{
    return "zoom " + std::to_string(t.zoom) + ", rotation " + std::to_string(t.rotation) + ", flips " +
           (t.flipHorizontal ? "h" : "-") + (t.flipVertical ? "v" : "-");
}

// The image folder a run starts from, chosen by the input's bytes (FNV-1a of
// them); every fourth input starts from none.
std::string start_folder(const std::string& input)
{
    uint64_t hash = 1469598103934665603u;
    for (const unsigned char c : input)
        hash = (hash ^ c) * 1099511628211u;
    return hash % 4 == 0 ? std::string() : kFolders[hash / 4 % std::size(kFolders)];
}

// What the close must write for the cameras reopened, in that order, and the folder.
json saved_file(const std::vector<Camera>& cameras, const std::string& folder)
{
    json devices = json::array();
    for (const Camera& camera : cameras)
        devices.push_back({{"name", camera.name},
                           {"scrollZoom",
                            {{"horizontal_flip", camera.transform.flipHorizontal},
                             {"rotation", static_cast<double>(camera.transform.rotation)},
                             {"vertical_flip", camera.transform.flipVertical},
                             {"zoom", static_cast<double>(camera.transform.zoom)}}}});
    return {{"application-settings", {{"devices", devices}, {"image_directory", folder}}}};
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    quorel::fuzz::init_environment();
    g_model = quorel::fuzz::make_camera_model(kReader);
    std::vector<std::string> offered;
    for (const std::wstring& name : g_model->available_devices())
        offered.push_back(app::wide_to_utf8(name));
    std::sort(offered.begin(), offered.end());
    if (offered != kCameras)
        quorel::fuzz::fail(kReader, "the library offers other cameras than those written in the target");
    g_model->device_opened.push_back([](app::IViewBase*, std::shared_ptr<app::VideoDeviceController> camera) {
        g_announced.push_back(camera);
    });
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // Each run starts from a settings folder holding only this file.
    const std::filesystem::path folder = quorel::fuzz::settings_folder();
    const std::filesystem::path path = folder / "configuration.json";
    std::filesystem::remove_all(folder);
    std::filesystem::create_directories(folder);
    quorel::fuzz::write_file(path, data, size);
    const std::string input(reinterpret_cast<const char*>(data), size);
    const std::string start = start_folder(input);
    g_model->image_directory = app::utf8_to_wide(start);
    const Outcome expected = expected_outcome(input, start);

    g_announced.clear();
    try {
        g_model->load_application_settings();
    } catch (const std::exception& e) {
        quorel::fuzz::fail(kReader, std::string("threw: ") + e.what());
    }
    FUZZ_CHECK(kReader, app::wide_to_utf8(g_model->image_directory) == expected.folder,
               "the image folder is '" + app::wide_to_utf8(g_model->image_directory) + "', the rules give '" +
                   expected.folder + "'");
    FUZZ_CHECK(kReader,
               g_announced.size() == expected.reopened.size() &&
                   g_model->devices().size() == g_announced.size(),
               std::to_string(g_model->devices().size()) + " cameras are open, " +
                   std::to_string(g_announced.size()) + " announced; the rules give " +
                   std::to_string(expected.reopened.size()));
    std::vector<vsx::DeviceInfo> order;
    for (size_t i = 0; i < g_announced.size(); ++i) {
        const auto& camera = g_announced[i];
        const Camera& wanted = expected.reopened[i];
        FUZZ_CHECK(kReader, camera->uniqueName() == wanted.name,
                   "camera " + std::to_string(i + 1) + " reopened is " + camera->uniqueName() +
                       ", the rules give " + wanted.name);
        const app::ViewTransform t = camera->viewTransform();
        const Transform held{t.zoom, t.rotation, t.flipHorizontal, t.flipVertical};
        FUZZ_CHECK(kReader,
                   held.zoom == wanted.transform.zoom && held.rotation == wanted.transform.rotation &&
                       held.flipHorizontal == wanted.transform.flipHorizontal &&
                       held.flipVertical == wanted.transform.flipVertical,
                   wanted.name + " has " + text_of(held) + ", the rules give " + text_of(wanted.transform));
        order.push_back(camera->deviceInfo());
    }
    if (!g_announced.empty())
        FUZZ_CHECK(kReader, g_model->current_controller() == g_announced.back(),
                   "the camera reopened last is not the selected one");

    // As the window's close writes the file, the live views in the order the
    // cameras were reopened: a refused file is kept aside first, with what it
    // held; the new one holds the cameras and the folder.
    g_model->set_live_view_order(order);
    g_model->save_application_settings();
    quorel::fuzz::require_kept_copy(kReader, path, expected.refused, input);
    const json saved = quorel::fuzz::parse_within_bound(quorel::fuzz::read_file(path));
    const std::string pictures = (quorel::fuzz::home() / "Pictures").string();
    const json wanted = saved_file(expected.reopened, expected.folder.empty() ? pictures : expected.folder);
    FUZZ_CHECK(kReader, saved == wanted, "the close wrote " + saved.dump() + ", not " + wanted.dump());

    for (const auto& camera : g_announced)
        g_model->close_device_by_info(camera->deviceInfo(), false, false);
    g_announced.clear();
    return 0;
}
