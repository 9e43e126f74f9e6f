// A camera's "<stem>_sequence.json": the image sequence's sixteen settings,
// read and saved by the open camera's instance as the program reads them when
// the camera opens and saves them when it closes. Whatever the file holds
// nothing throws; the sequence takes exactly the values (as its dock reads
// them) and refuses exactly the files that the store's rules, written out
// apart from it (quorel::fuzz::expected_parameters), give for the settings as
// written out below; a refused file is kept aside with what it held before
// the save writes over it (and a file taken is not); the save writes each
// value held under its own name, and what it wrote reads back the same; the
// next capture's file stays inside the target folder. Three runs in four
// start from values the input's bytes choose, so that a file that leaves a
// value alone must keep it.

#include "CameraModel.h"
#include "app/Utf8.h"
#include "model/DeviceInstance.h"
#include "model/ImageSequence.h"

#include <exception>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <string>

namespace {

constexpr const char* kReader = "DeviceInstance::loadSequence";

// The sequence's settings as the program defines them: the range and default
// of every number, the defaults of the texts and switches. The target folder
// starts as the Pictures folder (below the private HOME, which has no folders
// of the user's own); it is filled in at start.
const char* const kRules = R"({"paramaters": {
    "targetDirectory": {"type": "STRING", "value": ""},
    "filenamePrefix": {"type": "STRING", "value": "Image"},
    "indexEnabled": {"type": "BOOL", "value": true},
    "index": {"type": "INT", "min": 0, "max": 9999999, "value": 0},
    "timestampEnabled": {"type": "BOOL", "value": false},
    "timestampFormat": {"type": "STRING", "value": "HH_MM_SS"},
    "imageFiletype": {"type": "STRING", "value": "BMP"},
    "jpgQuality": {"type": "INT", "min": 0, "max": 100, "value": 100},
    "hotkey": {"type": "STRING", "value": "Space"},
    "intervallMinutes": {"type": "INT", "min": 0, "max": 60, "value": 0},
    "intervallSeconds": {"type": "INT", "min": 0, "max": 59, "value": 20},
    "endAfterTimeEnabled": {"type": "BOOL", "value": false},
    "endTimeMinutes": {"type": "INT", "min": 0, "max": 60, "value": 0},
    "endTimeSeconds": {"type": "INT", "min": 0, "max": 59, "value": 20},
    "endAfterFramesEnabled": {"type": "BOOL", "value": false},
    "endFrames": {"type": "INT", "min": 0, "max": 9999999, "value": 0}}})";
nlohmann::json g_rules;

// Texts a run may start from besides the defaults: folders with and without
// a trailing separator, the other file types, formats and keys.
const std::map<std::string, std::vector<std::string>> kTexts = {
    {"targetDirectory", {"/", "/tmp/Bilder/", "/tmp/Bilder \u00fc"}},
    {"filenamePrefix", {"Bild \u00fc"}},
    {"timestampFormat", {"DD_MM_YY_HH_MM_SS"}},
    {"imageFiletype", {"PNG", "JPG", "TIFF"}},
    {"hotkey", {"Enter"}}};

std::shared_ptr<app::MainModel>& g_model = *new std::shared_ptr<app::MainModel>();
std::shared_ptr<app::DeviceInstance>& g_camera = *new std::shared_ptr<app::DeviceInstance>();

// Ends the run unless the sequence holds the values of the store text, read
// as its dock reads them.
void require_values(const char* when, const app::ImageSequence& sequence, const nlohmann::json& expected)
{
    const app::SequenceViewData v = sequence.viewData();
    const nlohmann::json& values = expected.at("paramaters");
    const struct {
        const char* name;
        nlohmann::json held;
    } read[] = {{"targetDirectory", app::wide_to_utf8(v.targetDirectory)},
                {"filenamePrefix", app::wide_to_utf8(v.filenamePrefix)},
                {"indexEnabled", v.indexEnabled},
                {"index", v.index},
                {"timestampEnabled", v.timestampEnabled},
                {"timestampFormat", app::wide_to_utf8(v.timestampFormat)},
                {"imageFiletype", app::wide_to_utf8(v.imageFiletype)},
                {"jpgQuality", v.jpgQuality},
                {"hotkey", app::wide_to_utf8(v.hotkey)},
                {"intervallMinutes", v.intervallMinutes},
                {"intervallSeconds", v.intervallSeconds},
                {"endAfterTimeEnabled", v.endAfterTimeEnabled},
                {"endTimeMinutes", v.endTimeMinutes},
                {"endTimeSeconds", v.endTimeSeconds},
                {"endAfterFramesEnabled", v.endAfterFramesEnabled},
                {"endFrames", v.endFrames}};
    FUZZ_CHECK(kReader, std::size(read) == values.size(), "the dock reads another number of settings");
    for (const auto& [name, held] : read) {
        const nlohmann::json& wanted = values.at(name).at("value");
        FUZZ_CHECK(kReader, held == wanted,
                   std::string(when) + ": " + name + " is " + held.dump() + ", the rules give " +
                       wanted.dump());
    }
    FUZZ_CHECK(kReader, sequence.jpgQuality() == v.jpgQuality,
               "the JPEG quality the captures use is not the dock's");
}

// The next capture's file: the folder as given, then the file's name, with
// no separator of its own.
void require_capture_inside_folder(const app::ImageSequence& sequence)
{
    const std::string next = sequence.nextFileName().string();
    const std::string folder = app::path_from_wide(sequence.viewData().targetDirectory).string();
    FUZZ_CHECK(kReader, next.compare(0, folder.size(), folder) == 0,
               "the next capture's file is elsewhere: " + next);
    std::string name = next.substr(folder.size());
    if (!name.empty() && name[0] == '/' && (folder.empty() || folder.back() != '/'))
        name.erase(0, 1);
    FUZZ_CHECK(kReader, !name.empty() && name.find('/') == std::string::npos,
               "the next capture's file leaves the target folder: " + next);
    sequence.summaryText();
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    quorel::fuzz::init_environment();
    g_rules = nlohmann::json::parse(kRules);
    g_rules["paramaters"]["targetDirectory"]["value"] = (quorel::fuzz::home() / "Pictures").string();
    g_model = quorel::fuzz::make_camera_model(kReader);
    const auto controller = quorel::fuzz::open_camera(*g_model, quorel::fuzz::kUsbCamera, kReader);
    g_camera = g_model->devices().at(controller->deviceInfo());
    quorel::fuzz::require_definitions(kReader, g_camera->sequence.serialize(), g_rules);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    app::ImageSequence& sequence = g_camera->sequence;
    const std::string input(reinterpret_cast<const char*>(data), size);
    const nlohmann::json start =
        quorel::fuzz::start_from_chosen_values(kReader, sequence, g_rules, input, kTexts);
    const std::filesystem::path path = quorel::fuzz::settings_folder() / "QU3-C13B-41000001_sequence.json";
    quorel::fuzz::forget_kept_copies(path);
    quorel::fuzz::write_file(path, data, size);

    // An empty file is skipped, not read: it changes nothing and is no refusal.
    const quorel::fuzz::ParameterOutcome expected =
        size > 0 ? quorel::fuzz::expected_parameters(start.dump(), input)
                 : quorel::fuzz::ParameterOutcome{false, start};
    {
        quorel::fuzz::LogTap log;
        try {
            g_camera->loadSequence();
        } catch (const std::exception& e) {
            quorel::fuzz::fail(kReader, std::string("threw: ") + e.what());
        }
        FUZZ_CHECK(kReader, !expected.refused || log.errors() > 0, "a refused file without its log line");
    }
    try {
        require_values("the file read", sequence, expected.store);
        require_capture_inside_folder(sequence);
    } catch (const std::exception& e) {
        quorel::fuzz::fail(kReader, std::string("the settings read cannot be used: ") + e.what());
    }

    // As the camera's close saves the settings; what it wrote reads back into
    // a sequence that held other values.
    g_camera->saveSequence();
    quorel::fuzz::require_kept_copy(kReader, path, expected.refused, input);
    quorel::fuzz::require_saved_parameters(kReader, path, expected.store);
    quorel::fuzz::set_other_values(kReader, sequence, expected.store);
    {
        quorel::fuzz::LogTap log;
        g_camera->loadSequence();
        FUZZ_CHECK(kReader, log.errors() == 0, "the settings saved are refused");
    }
    require_values("the file saved, read back", sequence, expected.store);
    return 0;
}
