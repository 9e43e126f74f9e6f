// A camera's "<stem>_lutViewData.json": the control points and mode of each of
// its look-up tables, read when the LUT editor follows the camera. Whatever
// the file holds: nothing throws, and every table the editor then shows or
// writes into the camera has one entry per index, each within its range. The
// file's rules are written out here, apart from the reader: the tables take
// exactly the points and modes a file within them gives, and a file against
// them is refused whole (every table starts from its identity curve) and kept
// aside with what it held before the editor's save writes over it.

#include "CameraModel.h"
#include "panels/LutViewController.h"
#include "views/docks/ILutView.h"
#include "views/docks/LutCurve.h"

#include <cmath>
#include <exception>
#include <filesystem>
#include <iterator>
#include <map>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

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

// The tables of the camera (the simulated GigE camera has three).
const char* const kSelectors[] = {"Red", "Green", "Blue"};

struct Curve {
    std::vector<kyrgx::Vec2<float>> points;
    std::string mode = "Cubic";
};

// A coordinate of a curve point: a number (or true for 1, false for 0) that
// is finite as a single-precision number, which is what the point keeps.
std::optional<float> coordinate(const nlohmann::json& point, const char* key)
{
    const auto value = point.find(key);
    if (value == point.end())
        return std::nullopt;
    if (value->is_boolean())
        return value->get<bool>() ? 1.0f : 0.0f;
    if (!value->is_number())
        return std::nullopt;
    const auto v = static_cast<float>(value->get<double>());
    return std::isfinite(v) ? std::optional<float>(v) : std::nullopt;
}

// The curves a file gives by its rules, or none when they refuse it: a JSON
// object whose "objects", when there, is an array of objects, each with a
// text "selector" and a text "mode" and, when there, an array "points" of
// objects each with its "x" and its "y". A later curve of a selector replaces
// an earlier one.
std::optional<std::map<std::string, Curve>> curves_of(const std::string& text)
{
    const nlohmann::json root = quorel::fuzz::parse_within_bound(text);
    if (!root.is_object())
        return std::nullopt;
    std::map<std::string, Curve> curves;
    const auto objects = root.find("objects");
    if (objects == root.end())
        return curves;
    if (!objects->is_array())
        return std::nullopt;
    for (const nlohmann::json& object : *objects) {
        if (!object.is_object())
            return std::nullopt;
        const auto selector = object.find("selector");
        const auto mode = object.find("mode");
        if (selector == object.end() || !selector->is_string() || mode == object.end() || !mode->is_string())
            return std::nullopt;
        Curve curve;
        curve.mode = mode->get<std::string>();
        if (const auto points = object.find("points"); points != object.end()) {
            if (!points->is_array())
                return std::nullopt;
            for (const nlohmann::json& point : *points) {
                if (!point.is_object())
                    return std::nullopt;
                const auto x = coordinate(point, "x");
                const auto y = coordinate(point, "y");
                if (!x || !y)
                    return std::nullopt;
                curve.points.emplace_back(*x, *y);
            }
        }
        curves[selector->get<std::string>()] = std::move(curve);
    }
    return curves;
}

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
    const std::string input(reinterpret_cast<const char*>(data), size);
    const bool tooDeep = quorel::fuzz::json_nesting_depth(input) > quorel::fuzz::kDeepestJson;
    // An empty file holds nothing: every table starts from its identity
    // curve, and nothing is kept aside.
    const std::optional<std::map<std::string, Curve>> curves =
        size > 0 ? curves_of(input) : std::optional<std::map<std::string, Curve>>();
    const bool refused = size > 0 && !curves;
    CurveView view;
    quorel::fuzz::LogTap log;
    try {
        app::LutViewController controller(view, *g_model);
        if (tooDeep)
            FUZZ_CHECK(kReader, log.count("Failed to load lut point data") == 1,
                       "a file nested deeper than the bound was read");
        const auto& tables = controller.lutData();
        FUZZ_CHECK(kReader, tables.size() == std::size(kSelectors), "the camera's tables are not all there");
        for (const char* selector : kSelectors) {
            const auto table = tables.find(selector);
            FUZZ_CHECK(kReader, table != tables.end(), std::string("no table ") + selector);
            const app::LutData& data = table->second;
            Curve expected; // a table the file does not list starts with no points
            if (!curves)
                expected.points = {{static_cast<float>(data.indexMin), static_cast<float>(data.valueMin)},
                                   {static_cast<float>(data.indexMax), static_cast<float>(data.valueMax)}};
            else if (const auto listed = curves->find(selector); listed != curves->end())
                expected = listed->second;
            FUZZ_CHECK(kReader, data.mode == expected.mode,
                       std::string("table ") + selector + " has mode '" + data.mode + "' against the file");
            FUZZ_CHECK(kReader, data.points == expected.points,
                       std::string("table ") + selector + " has other points than the file gives");
        }
        // Every table, as the editor computes it when its selector is picked.
        for (const auto& entry : tables)
            view.setData({}, {}, entry.second);
    } catch (const std::exception& e) {
        quorel::fuzz::fail(kReader, std::string("threw: ") + e.what());
    }
    FUZZ_CHECK(kReader, !refused || log.errors() > 0, "a refused file without its log line");
    // The editor saved the curves when it went: a refused file was kept
    // aside first, one taken was replaced.
    quorel::fuzz::require_kept_copy(kReader, app::path_from_wide(path), refused, input);
    return 0;
}
