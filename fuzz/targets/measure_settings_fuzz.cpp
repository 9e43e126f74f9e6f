// "measure-settings.json": the folder in which the measurement file dialogs
// open, read and saved as the measurement plug-in reads and saves it.
// Whatever the file holds: the load does not throw, the folder is the one the
// file gives by the store's rules (quorel::fuzz::expected_parameters) for the
// setting as written out below, and the Documents folder when that is empty;
// exactly the files those rules refuse are refused, and kept aside with what
// they held before the save writes over them (and a file taken is not).

#include "FuzzSupport.h"
#include "app/Utf8.h"
#include "measure/MeasureSettings.h"

#include <exception>
#include <nlohmann/json.hpp>
#include <string>

namespace {

constexpr const char* kReader = "MeasureSettings::load";

// The setting as the program defines it: a text, the Documents folder (below
// the private HOME, which has no folders of the user's own) by default and
// whenever the file leaves it empty.
nlohmann::json g_rules;
std::string g_defaults;

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    quorel::fuzz::init_environment();
    const std::string documents = (quorel::fuzz::home() / "Documents").string();
    g_rules = {{"paramaters", {{"lastDirectory", {{"type", "STRING"}, {"value", documents}}}}}};
    g_defaults = MeasureSettings::instance().serialize();
    quorel::fuzz::require_definitions(kReader, g_defaults, g_rules);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    helper::ParameterContainer& store = MeasureSettings::instance();
    store.deserialize(g_defaults);
    const auto path = app::path_from_wide(MeasureSettings::filePath());
    quorel::fuzz::forget_kept_copies(path);
    quorel::fuzz::write_file(path, data, size);
    const std::string input(reinterpret_cast<const char*>(data), size);

    // The file is read whatever it holds: an empty one is no JSON.
    quorel::fuzz::ParameterOutcome expected = quorel::fuzz::expected_parameters(g_rules.dump(), input);
    nlohmann::json& folder = expected.store["paramaters"]["lastDirectory"]["value"];
    if (folder == "")
        folder = g_rules["paramaters"]["lastDirectory"]["value"];
    {
        quorel::fuzz::LogTap log;
        try {
            MeasureSettings::load();
        } catch (const std::exception& e) {
            quorel::fuzz::fail(kReader, std::string("threw: ") + e.what());
        }
        FUZZ_CHECK(kReader, !expected.refused || log.errors() > 0, "a refused file without its log line");
    }
    FUZZ_CHECK(kReader, !store.getString(MeasureSettings::LAST_DIRECTORY).empty(),
               "the last folder is empty");
    quorel::fuzz::require_parameters(kReader, store.serialize(), expected.store);

    // As the plug-in saves the settings when it goes.
    FUZZ_CHECK(kReader, MeasureSettings::save(), "the settings cannot be saved");
    quorel::fuzz::require_kept_copy(kReader, path, expected.refused, input);
    return 0;
}
