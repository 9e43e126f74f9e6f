// "measure-appearance.json": how measurement objects, labels and the scale
// bar look, read and saved as the measurement plug-in reads and saves it.
// Whatever the file holds: the load does not throw, the settings take exactly
// the values and refuse exactly the files that the store's rules
// (quorel::fuzz::expected_parameters) give for the settings as written out
// below, each value read as the drawing reads it; a refused file is kept
// aside with what it held before the save writes over it (and a file taken is
// not); the save writes every value held under its own name, and what it
// wrote reads back the same. Three runs in four start from values the
// input's bytes choose, so that a file that leaves a value alone must keep it.

#include "FuzzSupport.h"
#include "app/Utf8.h"
#include "measure/MeasureAppearanceSettings.h"

#include <exception>
#include <nlohmann/json.hpp>
#include <string>

namespace {

constexpr const char* kReader = "MeasureAppearanceSettings::load";
using S = MeasureAppearanceSettings;

// The appearance as the program defines it: the range and default of every
// size, the entries of the alignment, the defaults of the switches. Colours
// are whole numbers over the full 64-bit range (only their low 32 bits count
// when drawn), so nothing clamps them.
const char* const kRules = R"({"paramaters": {
    "LineWidth": {"type": "INT", "min": 1, "max": 10, "value": 1},
    "EdgeSize": {"type": "INT", "min": 5, "max": 10, "value": 5},
    "Max-Scaling-Width": {"type": "INT", "min": 200, "max": 600, "value": 400},
    "FontSize": {"type": "INT", "min": 12, "max": 30, "value": 13},
    "LineColor": {"type": "INT", "min": -9223372036854775808, "max": 9223372036854775807,
                  "value": 4294967295},
    "EdgeColor": {"type": "INT", "min": -9223372036854775808, "max": 9223372036854775807,
                  "value": 4278221516},
    "EdgeOverColor": {"type": "INT", "min": -9223372036854775808, "max": 9223372036854775807,
                      "value": 4294901760},
    "AnnotationTextColor": {"type": "INT", "min": -9223372036854775808, "max": 9223372036854775807,
                            "value": 4294967295},
    "AnnotationBackColor": {"type": "INT", "min": -9223372036854775808, "max": 9223372036854775807,
                            "value": 4281150768},
    "AnnotationBorderColor": {"type": "INT", "min": -9223372036854775808, "max": 9223372036854775807,
                              "value": 4278221516},
    "ScaleBarAlignment": {"type": "LIST", "value": "BottomLeft",
                          "values": ["BottomLeft", "BottomCenter", "BottomRight", "MiddleLeft", "MiddleCenter",
                                     "MiddleRight", "TopLeft", "TopCenter", "TopRight"]},
    "AnnotationBorderEnabled": {"type": "BOOL", "value": true},
    "ShowOverlay": {"type": "BOOL", "value": true},
    "ShowScaleBar": {"type": "BOOL", "value": true},
    "ShowAreaMeasurand": {"type": "BOOL", "value": true},
    "ShowArcAngle": {"type": "BOOL", "value": true},
    "ShowRectMeasurand": {"type": "BOOL", "value": true},
    "ShowPerimeterMeasurand": {"type": "BOOL", "value": true},
    "ShowDiameterMeasurand": {"type": "BOOL", "value": true},
    "ShowRadiusMeasurand": {"type": "BOOL", "value": true},
    "ShowLengthMeasurand": {"type": "BOOL", "value": true}}})";
nlohmann::json g_rules;

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    quorel::fuzz::init_environment();
    g_rules = nlohmann::json::parse(kRules);
    quorel::fuzz::require_definitions(kReader, S::instance().serialize(), g_rules);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    helper::ParameterContainer& store = S::instance();
    const std::string input(reinterpret_cast<const char*>(data), size);
    const nlohmann::json start = quorel::fuzz::start_from_chosen_values(kReader, store, g_rules, input, {});
    const auto path = app::path_from_wide(S::filePath());
    quorel::fuzz::forget_kept_copies(path);
    quorel::fuzz::write_file(path, data, size);

    // The file is read whatever it holds: an empty one is no JSON.
    const quorel::fuzz::ParameterOutcome expected = quorel::fuzz::expected_parameters(start.dump(), input);
    {
        quorel::fuzz::LogTap log;
        try {
            S::load();
        } catch (const std::exception& e) {
            quorel::fuzz::fail(kReader, std::string("threw: ") + e.what());
        }
        FUZZ_CHECK(kReader, !expected.refused || log.errors() > 0, "a refused file without its log line");
    }
    quorel::fuzz::require_store_values(kReader, store, expected.store);

    // As the plug-in saves the appearance when it goes; what it wrote reads
    // back into a store that held other values.
    FUZZ_CHECK(kReader, S::save(), "the appearance cannot be saved");
    quorel::fuzz::require_kept_copy(kReader, path, expected.refused, input);
    quorel::fuzz::require_saved_parameters(kReader, path, expected.store);
    quorel::fuzz::set_other_values(kReader, store, expected.store);
    {
        quorel::fuzz::LogTap log;
        S::load();
        FUZZ_CHECK(kReader, log.errors() == 0, "the appearance saved is refused");
    }
    quorel::fuzz::require_store_values(kReader, store, expected.store);
    return 0;
}
