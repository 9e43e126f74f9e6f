// A camera's "<stem>_histogram.json": which channels the histogram dock shows,
// how and whether empty bins are marked, read and saved by the open camera's
// instance as the program reads it when the camera opens and saves it when it
// closes. Whatever the file holds: the load does not throw; the histogram
// takes exactly the values (as the dock and the drawing read them) and
// refuses exactly the files that the store's rules
// (quorel::fuzz::expected_parameters) give for the settings as written out
// below; a refused file is kept aside with what it held before the save writes
// over it (and a file taken is not); the save writes each value held under
// its own name, and what it wrote reads back the same. Three runs in four
// start from values the input's bytes choose, so that a file that leaves a
// value alone must keep it.

#include "CameraModel.h"
#include "app/Utf8.h"
#include "model/DeviceInstance.h"

#include <exception>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <string>

namespace {

constexpr const char* kReader = "DeviceInstance::loadHistogram";

// The histogram's settings as the program defines them: kind, entries and
// default of each.
const char* const kRules = R"({"paramaters": {
    "channels": {"type": "LIST", "values": ["RGB", "R", "G", "B", "Grayscale"], "value": "RGB"},
    "displayMode": {"type": "LIST", "values": ["Linear", "Logarithmic"], "value": "Linear"},
    "showZeros": {"type": "BOOL", "value": false}}})";
nlohmann::json g_rules;

std::shared_ptr<app::MainModel>& g_model = *new std::shared_ptr<app::MainModel>();
std::shared_ptr<app::DeviceInstance>& g_camera = *new std::shared_ptr<app::DeviceInstance>();

// Ends the run unless the histogram holds the values of the store text, read
// as the dock and the drawing read them.
void require_values(const char* when, app::Histogram& histogram, const nlohmann::json& expected)
{
    const nlohmann::json& values = expected.at("paramaters");
    const struct {
        const char* name;
        nlohmann::json held;
    } read[] = {{"channels", app::wide_to_utf8(histogram.channels())},
                {"displayMode", app::wide_to_utf8(histogram.displayMode())},
                {"showZeros", histogram.showZeros()}};
    for (const auto& [name, held] : read) {
        const nlohmann::json& wanted = values.at(name).at("value");
        FUZZ_CHECK(kReader, held == wanted,
                   std::string(when) + ": " + name + " is " + held.dump() + ", the rules give " +
                       wanted.dump());
    }
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    quorel::fuzz::init_environment();
    g_rules = nlohmann::json::parse(kRules);
    g_model = quorel::fuzz::make_camera_model(kReader);
    const auto controller = quorel::fuzz::open_camera(*g_model, quorel::fuzz::kUsbCamera, kReader);
    g_camera = g_model->devices().at(controller->deviceInfo());
    quorel::fuzz::require_definitions(kReader, g_camera->histogram().serialize(), g_rules);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    app::Histogram& histogram = g_camera->histogram();
    const std::string input(reinterpret_cast<const char*>(data), size);
    const nlohmann::json start =
        quorel::fuzz::start_from_chosen_values(kReader, histogram, g_rules, input, {});
    const std::filesystem::path path = quorel::fuzz::settings_folder() / "QU3-C13B-41000001_histogram.json";
    quorel::fuzz::forget_kept_copies(path);
    quorel::fuzz::write_file(path, data, size);

    // An empty file is skipped, not read: it changes nothing and is no refusal.
    const quorel::fuzz::ParameterOutcome expected =
        size > 0 ? quorel::fuzz::expected_parameters(start.dump(), input)
                 : quorel::fuzz::ParameterOutcome{false, start};
    {
        quorel::fuzz::LogTap log;
        try {
            g_camera->loadHistogram();
        } catch (const std::exception& e) {
            quorel::fuzz::fail(kReader, std::string("threw: ") + e.what());
        }
        FUZZ_CHECK(kReader, !expected.refused || log.errors() > 0, "a refused file without its log line");
    }
    require_values("the file read", histogram, expected.store);

    // As the camera's close saves the settings; what it wrote reads back into
    // a histogram that held other values.
    g_camera->saveHistogram();
    quorel::fuzz::require_kept_copy(kReader, path, expected.refused, input);
    quorel::fuzz::require_saved_parameters(kReader, path, expected.store);
    quorel::fuzz::set_other_values(kReader, histogram, expected.store);
    {
        quorel::fuzz::LogTap log;
        g_camera->loadHistogram();
        FUZZ_CHECK(kReader, log.errors() == 0, "the settings saved are refused");
    }
    require_values("the file saved, read back", histogram, expected.store);
    return 0;
}
