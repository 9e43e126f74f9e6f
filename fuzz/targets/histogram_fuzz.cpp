// A camera's "<stem>_histogram.json": which channels the histogram dock shows,
// how and whether empty bins are marked, read and saved as the camera's
// instance reads and saves them. Whatever the file holds: the load does not
// throw, the settings take exactly the values and refuse exactly the files
// that the store's rules (quorel::fuzz::expected_parameters) give for the
// settings as written out below, a refused file is kept aside with what it
// held before the save writes over it (and a file taken is not), and what was
// taken reads back the same.

#include "FuzzSupport.h"
#include "model/Histogram.h"

#include <algorithm>
#include <exception>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

namespace {

constexpr const char* kReader = "Histogram::load";

// The histogram's settings as the program defines them: kind, entries and
// default of each.
const char* const kRules = R"({"paramaters": {
    "channels": {"type": "LIST", "values": ["RGB", "R", "G", "B", "Grayscale"], "value": "RGB"},
    "displayMode": {"type": "LIST", "values": ["Linear", "Logarithmic"], "value": "Linear"},
    "showZeros": {"type": "BOOL", "value": false}}})";
nlohmann::json g_rules;

bool one_of(const std::wstring& value, const std::vector<std::wstring>& entries)
{
    return std::find(entries.begin(), entries.end(), value) != entries.end();
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    quorel::fuzz::init_environment();
    g_rules = nlohmann::json::parse(kRules);
    app::Histogram made;
    quorel::fuzz::require_definitions(kReader, made.serialize(), g_rules);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const auto path = quorel::fuzz::settings_folder() / "QU3-C13B-41000001_histogram.json";
    quorel::fuzz::forget_kept_copies(path);
    quorel::fuzz::write_file(path, data, size);
    const std::string input(reinterpret_cast<const char*>(data), size);

    // An empty file is skipped, not read: it changes nothing and is no refusal.
    const quorel::fuzz::ParameterOutcome expected =
        size > 0 ? quorel::fuzz::expected_parameters(g_rules.dump(), input)
                 : quorel::fuzz::ParameterOutcome{false, g_rules};
    app::Histogram histogram;
    {
        quorel::fuzz::LogTap log;
        try {
            histogram.load(path);
        } catch (const std::exception& e) {
            quorel::fuzz::fail(kReader, std::string("threw: ") + e.what());
        }
        FUZZ_CHECK(kReader, !expected.refused || log.errors() > 0, "a refused file without its log line");
    }
    FUZZ_CHECK(kReader, one_of(histogram.channels(), {L"RGB", L"R", L"G", L"B", L"Grayscale"}),
               "channels is none of its entries");
    FUZZ_CHECK(kReader, one_of(histogram.displayMode(), {L"Linear", L"Logarithmic"}),
               "the display mode is none of its entries");
    const std::string after = histogram.serialize();
    quorel::fuzz::require_parameters(kReader, after, expected.store);

    // As the camera's instance saves the settings: a refused file is kept
    // aside first, with what it held; a file taken is simply replaced.
    try {
        histogram.save(path);
    } catch (const std::exception& e) {
        quorel::fuzz::fail(kReader, std::string("the settings read cannot be saved: ") + e.what());
    }
    quorel::fuzz::require_kept_copy(kReader, path, expected.refused, input);
    app::Histogram again;
    try {
        again.load(path);
    } catch (const std::exception& e) {
        quorel::fuzz::fail(kReader, std::string("the settings saved cannot be read: ") + e.what());
    }
    FUZZ_CHECK(kReader, again.serialize() == after, "the settings do not read back as written");
    return 0;
}
