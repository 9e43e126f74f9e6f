// A camera's "<stem>_histogram.json": which channels the histogram dock shows,
// how and whether empty bins are marked. Whatever the file holds the load
// does not throw, the lists keep one of their entries, a refused file changes
// only values it holds of the right type and what was taken is written back as it was read.

#include "FuzzSupport.h"
#include "model/Histogram.h"

#include <algorithm>
#include <exception>
#include <vector>

namespace {

constexpr const char* kReader = "Histogram::load";

bool one_of(const std::wstring& value, const std::vector<std::wstring>& entries)
{
    return std::find(entries.begin(), entries.end(), value) != entries.end();
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    quorel::fuzz::init_environment();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const auto path = quorel::fuzz::settings_folder() / "QU3-C13B-41000001_histogram.json";
    quorel::fuzz::write_file(path, data, size);

    app::Histogram histogram;
    const std::string before = histogram.serialize();
    quorel::fuzz::LogTap log;
    try {
        histogram.load(path);
    } catch (const std::exception& e) {
        quorel::fuzz::fail(kReader, std::string("threw: ") + e.what());
    }
    FUZZ_CHECK(kReader, one_of(histogram.channels(), {L"RGB", L"R", L"G", L"B", L"Grayscale"}),
               "channels is none of its entries");
    FUZZ_CHECK(kReader, one_of(histogram.displayMode(), {L"Linear", L"Logarithmic"}),
               "the display mode is none of its entries");
    const std::string after = histogram.serialize();
    if (log.errors() > 0)
        FUZZ_CHECK(kReader,
                   quorel::fuzz::refused_parameters_changed_only_named(
                       before, after, std::string(reinterpret_cast<const char*>(data), size)),
                   "a refused file changed settings it does not hold");

    const auto saved = quorel::fuzz::home() / "histogram-saved.json";
    try {
        histogram.save(saved);
        app::Histogram again;
        again.load(saved);
        FUZZ_CHECK(kReader, again.serialize() == after, "the settings do not read back as written");
    } catch (const std::exception& e) {
        quorel::fuzz::fail(kReader, std::string("the settings read cannot be saved: ") + e.what());
    }
    return 0;
}
