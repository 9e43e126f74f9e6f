// "measure-appearance.json": how measurement objects, labels and the scale
// bar look. Whatever the file holds the load does not throw, sizes stay in
// their ranges, the alignment is one of its entries and a refused file
// changes only values it holds of the right type.

#include "FuzzSupport.h"
#include "app/Utf8.h"
#include "measure/MeasureAppearanceSettings.h"

#include <algorithm>
#include <exception>

namespace {

constexpr const char* kReader = "MeasureAppearanceSettings::load";
using S = MeasureAppearanceSettings;
std::string g_defaults;

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    quorel::fuzz::init_environment();
    g_defaults = S::instance().serialize();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    helper::ParameterContainer& store = S::instance();
    store.deserialize(g_defaults);
    quorel::fuzz::write_file(app::path_from_wide(S::filePath()), data, size);

    quorel::fuzz::LogTap log;
    try {
        S::load();
    } catch (const std::exception& e) {
        quorel::fuzz::fail(kReader, std::string("threw: ") + e.what());
    }
    const struct {
        const wchar_t* name;
        int64_t low, high;
    } ranges[] = {{S::LINE_WIDTH, 1, 10},
                  {S::EDGE_SIZE, 5, 10},
                  {S::MAX_SCALING_WIDTH, 200, 600},
                  {S::FONT_SIZE, 12, 30}};
    for (const auto& r : ranges) {
        const int64_t v = store.getInt(r.name);
        FUZZ_CHECK(kReader, v >= r.low && v <= r.high, app::wide_to_utf8(r.name) + " left its range");
    }
    const auto& alignments = S::scaleBarAlignments();
    FUZZ_CHECK(kReader,
               std::find(alignments.begin(), alignments.end(), store.getList(S::SCALE_BAR_ALIGNMENT)) !=
                   alignments.end(),
               "the scale bar alignment is none of its entries");
    if (log.errors() > 0)
        FUZZ_CHECK(kReader,
                   quorel::fuzz::refused_parameters_changed_only_named(
                       g_defaults, store.serialize(), std::string(reinterpret_cast<const char*>(data), size)),
                   "a refused file changed values of the appearance it does not hold");
    return 0;
}
