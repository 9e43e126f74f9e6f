// "measure-settings.json": the folder in which the measurement file dialogs
// open, read and saved as the measurement plug-in reads and saves it.
// Whatever the file holds: the load does not throw, the folder is the one the
// file gives by the store's rules (quorel::fuzz::expected_parameters) for the
// setting as written out below, and the Documents folder when that is empty;
// exactly the files those rules refuse are refused, and kept aside with what
// they held before the save writes over them (and a file taken is not). The
// save writes the folder held, separators and all ("/" stays "/"), and what
// it wrote reads back as that folder. Three runs in four start from a folder
// the input's bytes choose, so that a file that leaves the folder alone must
// keep it.

#include "FuzzSupport.h"
#include "app/Utf8.h"
#include "measure/MeasureSettings.h"

#include <exception>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

namespace {

constexpr const char* kReader = "MeasureSettings::load";

// The setting as the program defines it: a text, the Documents folder (below
// the private HOME, which has no folders of the user's own) by default and
// whenever the file leaves it empty.
nlohmann::json g_rules;
std::string g_documents;
// Folders a run may start from: the root, one with and one without a trailing
// separator.
std::vector<std::string> g_folders;

// The folder the store must hold after a load by the rules: the Documents
// folder for an empty one.
void documents_for_empty(nlohmann::json& store)
{
    nlohmann::json& folder = store["paramaters"]["lastDirectory"]["value"];
    if (folder == "")
        folder = g_documents;
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    quorel::fuzz::init_environment();
    g_documents = (quorel::fuzz::home() / "Documents").string();
    g_folders = {"/", g_documents + "/", "/tmp/Bilder \u00fc"};
    g_rules = {{"paramaters", {{"lastDirectory", {{"type", "STRING"}, {"value", g_documents}}}}}};
    quorel::fuzz::require_definitions(kReader, MeasureSettings::instance().serialize(), g_rules);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    helper::ParameterContainer& store = MeasureSettings::instance();
    const std::string input(reinterpret_cast<const char*>(data), size);
    const nlohmann::json start = quorel::fuzz::start_from_chosen_values(kReader, store, g_rules, input,
                                                                        {{"lastDirectory", g_folders}});
    const auto path = app::path_from_wide(MeasureSettings::filePath());
    quorel::fuzz::forget_kept_copies(path);
    quorel::fuzz::write_file(path, data, size);

    // The file is read whatever it holds: an empty one is no JSON.
    quorel::fuzz::ParameterOutcome expected = quorel::fuzz::expected_parameters(start.dump(), input);
    documents_for_empty(expected.store);
    {
        quorel::fuzz::LogTap log;
        try {
            MeasureSettings::load();
        } catch (const std::exception& e) {
            quorel::fuzz::fail(kReader, std::string("threw: ") + e.what());
        }
        FUZZ_CHECK(kReader, !expected.refused || log.errors() > 0, "a refused file without its log line");
    }
    quorel::fuzz::require_store_values(kReader, store, expected.store);

    // As the plug-in saves the settings when it goes: the file holds the
    // folder as it is held, and it reads back as that folder.
    FUZZ_CHECK(kReader, MeasureSettings::save(), "the settings cannot be saved");
    quorel::fuzz::require_kept_copy(kReader, path, expected.refused, input);
    quorel::fuzz::require_saved_parameters(kReader, path, expected.store);
    quorel::fuzz::set_other_values(kReader, store, expected.store);
    {
        quorel::fuzz::LogTap log;
        MeasureSettings::load();
        FUZZ_CHECK(kReader, log.errors() == 0, "the settings saved are refused");
    }
    quorel::fuzz::require_store_values(kReader, store, expected.store);
    return 0;
}
