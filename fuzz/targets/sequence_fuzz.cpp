// A camera's "<stem>_sequence.json": the image sequence's sixteen settings,
// read and saved as the camera's instance reads and saves them. Whatever the
// file holds nothing throws, every number stays within its range, the
// settings take exactly the values and refuse exactly the files that the
// store's rules, written out apart from it (quorel::fuzz::expected_parameters),
// give for the settings as written out below; a refused file is kept aside
// with what it held before the save writes over it (and a file taken is not),
// and the next capture's file stays inside the target folder.

#include "FuzzSupport.h"
#include "app/TextFile.h"
#include "app/Utf8.h"
#include "model/ImageSequence.h"

#include <exception>
#include <nlohmann/json.hpp>
#include <string>

namespace {

constexpr const char* kReader = "ImageSequence::deserializeFile";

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

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    quorel::fuzz::init_environment();
    g_rules = nlohmann::json::parse(kRules);
    g_rules["paramaters"]["targetDirectory"]["value"] = (quorel::fuzz::home() / "Pictures").string();
    const app::ImageSequence made;
    quorel::fuzz::require_definitions(kReader, made.serialize(), g_rules);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const auto path = quorel::fuzz::settings_folder() / "QU3-C13B-41000001_sequence.json";
    quorel::fuzz::forget_kept_copies(path);
    quorel::fuzz::write_file(path, data, size);
    const std::string input(reinterpret_cast<const char*>(data), size);

    app::ImageSequence sequence;
    // An empty file is skipped, not read: it changes nothing and is no refusal.
    const quorel::fuzz::ParameterOutcome expected =
        size > 0 ? quorel::fuzz::expected_parameters(g_rules.dump(), input)
                 : quorel::fuzz::ParameterOutcome{false, g_rules};
    bool refused = false;
    {
        quorel::fuzz::LogTap log;
        // As the camera's instance loads it (DeviceInstance::loadSequence).
        const std::wstring file = app::path_to_wide(path);
        std::string text;
        try {
            text = app::read_settings_file(file);
        } catch (const std::exception&) {
            refused = true; // the instance logs it; the file is noted as refused
        }
        try {
            if (!text.empty())
                refused = !sequence.deserializeFile(file, text) || refused;
        } catch (const std::exception& e) {
            quorel::fuzz::fail(kReader, std::string("threw: ") + e.what());
        }
        FUZZ_CHECK(kReader, !refused || log.errors() > 0, "a refused file without its log line");
    }
    FUZZ_CHECK(kReader, refused == expected.refused,
               expected.refused ? "a file the rules refuse was taken" : "a file the rules take was refused");
    quorel::fuzz::require_parameters(kReader, sequence.serialize(), expected.store);

    // As the instance saves the settings: a refused file is kept aside
    // first, with what it held; a file taken is simply replaced.
    try {
        app::write_text_file(app::path_to_wide(path), sequence.serialize());
    } catch (const std::exception& e) {
        quorel::fuzz::fail(kReader, std::string("the settings cannot be saved: ") + e.what());
    }
    quorel::fuzz::require_kept_copy(kReader, path, expected.refused, input);

    try {
        const app::SequenceViewData v = sequence.viewData();
        FUZZ_CHECK(kReader, v.index >= 0 && v.index <= 9999999, "index out of range");
        FUZZ_CHECK(kReader, v.jpgQuality >= 0 && v.jpgQuality <= 100, "JPEG quality out of range");
        FUZZ_CHECK(kReader, v.intervallMinutes >= 0 && v.intervallMinutes <= 60, "interval out of range");
        FUZZ_CHECK(kReader, v.intervallSeconds >= 0 && v.intervallSeconds <= 59, "interval out of range");
        FUZZ_CHECK(kReader, v.endTimeMinutes >= 0 && v.endTimeMinutes <= 60, "end time out of range");
        FUZZ_CHECK(kReader, v.endTimeSeconds >= 0 && v.endTimeSeconds <= 59, "end time out of range");
        FUZZ_CHECK(kReader, v.endFrames >= 0 && v.endFrames <= 9999999, "end frames out of range");
        FUZZ_CHECK(kReader, sequence.jpgQuality() >= 0 && sequence.jpgQuality() <= 100,
                   "JPEG quality out of range");

        // The folder as given, then the file's name: no separator of its own.
        const std::string next = sequence.nextFileName().string();
        const std::string folder = app::path_from_wide(v.targetDirectory).string();
        FUZZ_CHECK(kReader, next.compare(0, folder.size(), folder) == 0,
                   "the next capture's file is elsewhere: " + next);
        std::string name = next.substr(folder.size());
        if (!name.empty() && name[0] == '/' && (folder.empty() || folder.back() != '/'))
            name.erase(0, 1);
        FUZZ_CHECK(kReader, !name.empty() && name.find('/') == std::string::npos,
                   "the next capture's file leaves the target folder: " + next);
        sequence.summaryText();
    } catch (const std::exception& e) {
        quorel::fuzz::fail(kReader, std::string("the settings read cannot be used: ") + e.what());
    }
    return 0;
}
