// A camera's "<stem>_lutViewData.json": the control points and mode of each of
// its look-up tables, read when the LUT editor follows the camera. Whatever
// the file holds: nothing throws, and every table the editor then shows or
// writes into the camera has one entry per index, each within its range; a
// file nested deeper than any reader takes is refused whole; a refused file
// is kept aside with what it held before the editor's save writes over it.

#include "CameraModel.h"
#include "panels/LutViewController.h"
#include "views/docks/ILutView.h"
#include "views/docks/LutCurve.h"

#include <exception>
#include <filesystem>
#include <optional>
#include <string>

namespace {

constexpr const char* kReader = "LutViewController::loadLutData";
std::shared_ptr<app::MainModel>& g_model = *new std::shared_ptr<app::MainModel>();

void check_table(const std::vector<int64_t>& table, int64_t indexRange, int64_t valueRange)
{
    FUZZ_CHECK(kReader, table.size() == static_cast<size_t>(indexRange) + 1, "a table of the wrong length");
    for (int64_t v : table)
        FUZZ_CHECK(kReader, v >= 0 && v <= valueRange, "a table entry outside its range");
}

// The editor dock without widgets: it computes its tables as the dock does.
class CurveView : public app::ILutView {
public:
    void setData(std::vector<std::wstring>, std::wstring, app::LutData data) override
    {
        data_ = data;
        const int64_t indexRange =
            app::lut::range_between(data.indexMin, data.indexMax, app::lut::kMaxIndexRange);
        const int64_t valueRange =
            app::lut::range_between(data.valueMin, data.valueMax, app::lut::kMaxValueRange);
        if (app::lut::is_curve_mode(data.mode))
            check_table(app::lut::compute_table(data.points, indexRange, valueRange, data.mode), indexRange,
                        valueRange);
    }
    void setSelector(const std::string&) override {}
    void setRawValue(int64_t) override {}
    void setRawIndex(int64_t) override {}
    void setLutEnabled(bool) override {}
    std::vector<int64_t> computeLutValues(std::vector<kyrgx::Vec2<float>> points,
                                          const std::string& mode) override
    {
        if (!app::lut::is_curve_mode(mode))
            return {};
        const int64_t indexRange =
            app::lut::range_between(data_.indexMin, data_.indexMax, app::lut::kMaxIndexRange);
        const int64_t valueRange =
            app::lut::range_between(data_.valueMin, data_.valueMax, app::lut::kMaxValueRange);
        return app::lut::compute_table(points, indexRange, valueRange, mode);
    }
    void setViewEnabled(bool) override {}

private:
    app::LutData data_;
};

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    quorel::fuzz::init_environment();
    g_model = quorel::fuzz::make_camera_model(kReader);
    quorel::fuzz::open_camera(*g_model, quorel::fuzz::kGigeCamera, kReader);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::wstring path =
        app::LutViewController::curveFilePath(app::utf8_to_wide(quorel::fuzz::kGigeCamera));
    quorel::fuzz::forget_kept_copies(app::path_from_wide(path));
    quorel::fuzz::write_file(app::path_from_wide(path), data, size);
    // Nested deeper than any reader takes, the file is refused whole. The
    // depth is counted here, against a bound of our own: asking the reader's
    // parser would move the check with the reader's bound.
    const bool tooDeep = quorel::fuzz::json_nesting_depth(std::string(reinterpret_cast<const char*>(data),
                                                                      size)) > quorel::fuzz::kDeepestJson;
    CurveView view;
    quorel::fuzz::LogTap log;
    try {
        app::LutViewController controller(view, *g_model);
        if (tooDeep)
            FUZZ_CHECK(kReader, log.count("Failed to load lut point data") == 1,
                       "a file nested deeper than the bound was read");
        // Every table, as the editor computes it when its selector is picked.
        for (const auto& entry : controller.lutData())
            view.setData({}, {}, entry.second);
    } catch (const std::exception& e) {
        quorel::fuzz::fail(kReader, std::string("threw: ") + e.what());
    }
    // The editor saved the curves when it went: a refused file (logged; an
    // empty one holds nothing) was kept aside first, one taken was replaced.
    const bool refused = size > 0 && log.count("Failed to load lut point data") > 0;
    const std::optional<std::string> kept = quorel::fuzz::kept_copy(app::path_from_wide(path));
    if (refused)
        FUZZ_CHECK(kReader, kept && *kept == std::string(reinterpret_cast<const char*>(data), size),
                   "a refused file was not kept aside before the save");
    else
        FUZZ_CHECK(kReader, !kept, "a file taken was kept aside as refused");
    return 0;
}
