// "measure-settings.json": the folder in which the measurement file dialogs
// open. Whatever the file holds the load does not throw, a refused file
// changes only values it holds of the right type and the folder is never left
// empty.

#include "FuzzSupport.h"
#include "app/Utf8.h"
#include "measure/MeasureSettings.h"

#include <exception>

namespace {

constexpr const char* kReader = "MeasureSettings::load";
std::string g_defaults;

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    quorel::fuzz::init_environment();
    g_defaults = MeasureSettings::instance().serialize();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    helper::ParameterContainer& store = MeasureSettings::instance();
    store.deserialize(g_defaults);
    quorel::fuzz::write_file(app::path_from_wide(MeasureSettings::filePath()), data, size);

    quorel::fuzz::LogTap log;
    try {
        MeasureSettings::load();
    } catch (const std::exception& e) {
        quorel::fuzz::fail(kReader, std::string("threw: ") + e.what());
    }
    FUZZ_CHECK(kReader, !store.getString(MeasureSettings::LAST_DIRECTORY).empty(),
               "the last folder is empty");
    if (log.errors() > 0)
        FUZZ_CHECK(kReader,
                   quorel::fuzz::refused_parameters_changed_only_named(
                       g_defaults, store.serialize(), std::string(reinterpret_cast<const char*>(data), size)),
                   "a refused file changed settings it does not hold");
    return 0;
}
