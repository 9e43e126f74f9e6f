// A camera's "<stem>_lutViewData.json": the control points and mode of each of
// its look-up tables, read when the LUT editor follows the camera. Whatever
// the file holds: nothing throws, and every table the editor then shows or
// writes into the camera is the one the table rules give for its points (one
// entry per index, the curve's height there cut to a whole number). The
// file's and the tables' rules are written out here, apart from the reader
// and the dock's arithmetic: the tables take exactly the points and modes a
// file within them gives, and a file against them is refused whole (every
// table starts from its identity curve) and kept aside with what it held
// before the editor's save writes over it. The save writes each of the
// camera's tables with the mode and points it held, and what it wrote reads
// back as the same curves.

#include "CameraModel.h"
#include "panels/LutViewController.h"
#include "views/docks/ILutView.h"
#include "views/docks/LutCurve.h"

#include <algorithm>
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

using Point = kyrgx::Vec2<float>;

// The table rules of the LUT editor, written out apart from the dock's own
// arithmetic.
//
// A range is maximum - minimum (0 when the maximum is not above the
// minimum), cut down to 2^20 - 1 entries for the index and 2^52 for values.
int64_t range_of(int64_t minimum, int64_t maximum, int64_t most)
{
    if (maximum <= minimum)
        return 0;
    const long double range = static_cast<long double>(maximum) - static_cast<long double>(minimum);
    return range >= static_cast<long double>(most) ? most : static_cast<int64_t>(range);
}
constexpr int64_t kMostIndex = (int64_t(1) << 20) - 1;
constexpr int64_t kMostValue = int64_t(1) << 52;

// The points a table is made from: the finite ones, each brought into the
// ranges, ordered by x (points of the same x in the order given), the first
// moved to x = 0 and the last to the index range; fewer than two give the
// line from (0, 0) to (index range, value range).
std::vector<Point> curve_points(const std::vector<Point>& given, int64_t indexRange, int64_t valueRange)
{
    const auto xMax = static_cast<float>(indexRange);
    const auto yMax = static_cast<float>(valueRange);
    std::vector<Point> points;
    for (const Point& p : given)
        if (std::isfinite(p.x) && std::isfinite(p.y))
            points.emplace_back(std::min(std::max(p.x, 0.0f), xMax), std::min(std::max(p.y, 0.0f), yMax));
    std::stable_sort(points.begin(), points.end(), [](const Point& a, const Point& b) { return a.x < b.x; });
    if (points.size() < 2)
        return {Point(0.0f, 0.0f), Point(xMax, yMax)};
    points.front().x = 0.0f;
    points.back().x = xMax;
    return points;
}

// Straight lines: at index i, the line from the point before the first point
// at or past i to that point (its own height where both lie at one index).
std::vector<double> linear_heights(const std::vector<Point>& p, size_t count)
{
    std::vector<double> heights(count);
    size_t k = 1;
    for (size_t i = 0; i < count; ++i) {
        const double x = static_cast<double>(i);
        while (k + 1 < p.size() && p[k].x < x)
            ++k;
        const double x0 = p[k - 1].x, x1 = p[k].x, y0 = p[k - 1].y, y1 = p[k].y;
        heights[i] = x1 > x0 ? y0 + (y1 - y0) * std::min(std::max((x - x0) / (x1 - x0), 0.0), 1.0) : y1;
    }
    return heights;
}

// A natural cubic spline through values v over the knot distances h, by its
// knot slopes: the tridiagonal system of the natural end conditions solved
// by elimination. Gives the value at s (0 to 1) along segment j.
struct NaturalSpline {
    std::vector<double> v, slope, h;

    NaturalSpline(std::vector<double> values, const std::vector<double>& distances)
        : v(std::move(values)), h(distances)
    {
        const size_t n = v.size();
        std::vector<double> lower(n, 0.0), diag(n), upper(n, 0.0), right(n);
        for (size_t i = 0; i < n; ++i) {
            const double before = i > 0 ? 1.0 / h[i - 1] : 0.0;
            const double after = i + 1 < n ? 1.0 / h[i] : 0.0;
            lower[i] = before;
            upper[i] = after;
            diag[i] = 2.0 * (before + after);
            right[i] = (i > 0 ? 3.0 * (v[i] - v[i - 1]) * before * before : 0.0) +
                       (i + 1 < n ? 3.0 * (v[i + 1] - v[i]) * after * after : 0.0);
        }
        for (size_t i = 1; i < n; ++i) {
            const double factor = lower[i] / diag[i - 1];
            diag[i] -= factor * upper[i - 1];
            right[i] -= factor * right[i - 1];
        }
        slope.assign(n, 0.0);
        slope[n - 1] = right[n - 1] / diag[n - 1];
        for (size_t i = n - 1; i-- > 0;)
            slope[i] = (right[i] - upper[i] * slope[i + 1]) / diag[i];
    }

    double at(size_t j, double s) const
    {
        const double dv = v[j + 1] - v[j];
        const double a = slope[j] * h[j] - dv;
        const double b = dv - slope[j + 1] * h[j];
        return (1.0 - s) * v[j] + s * v[j + 1] + s * (1.0 - s) * ((1.0 - s) * a + s * b);
    }
};

// The cubic curve: knots along the chord lengths in a plot whose index range
// is 1.75 wide and whose value range is 1 high (a point within 1e-9 of the
// knot before it is that knot); x and y each a natural cubic spline over
// them, sampled at max(2 * entries + 1, 256) evenly spaced places from the
// first knot to the last. At index i the curve's height is the one between
// the first sample at or past i and the sample before it, on the straight
// line joining them (the first sample's own height when it is the first, the
// last one's when none reaches i). None when fewer than three knots remain.
std::optional<std::vector<double>> cubic_heights(const std::vector<Point>& p, int64_t indexRange,
                                                 int64_t valueRange, size_t count)
{
    const double sx = indexRange > 0 ? 1.75 / static_cast<double>(indexRange) : 0.0;
    const double sy = valueRange > 0 ? 1.0 / static_cast<double>(valueRange) : 0.0;
    std::vector<double> xs{p[0].x}, ys{p[0].y}, t{0.0}, h;
    for (size_t i = 1; i < p.size(); ++i) {
        const double chord = std::hypot((p[i].x - xs.back()) * sx, (p[i].y - ys.back()) * sy);
        if (!(chord > 1e-9))
            continue;
        xs.push_back(p[i].x);
        ys.push_back(p[i].y);
        h.push_back(chord);
        t.push_back(t.back() + chord);
    }
    if (xs.size() < 3)
        return std::nullopt;
    const NaturalSpline x(std::move(xs), h), y(std::move(ys), h);
    const size_t samples = std::max<size_t>(2 * count + 1, 256);
    std::vector<double> sampleX(samples), sampleY(samples);
    for (size_t k = 0; k < samples; ++k) {
        const double at =
            k + 1 == samples ? t.back() : t.back() * static_cast<double>(k) / double(samples - 1);
        size_t j = 0;
        while (j + 2 < t.size() && at > t[j + 1])
            ++j;
        const double s = std::min(std::max((at - t[j]) / h[j], 0.0), 1.0);
        sampleX[k] = x.at(j, s);
        sampleY[k] = y.at(j, s);
    }
    std::vector<double> heights(count);
    size_t k = 0;
    for (size_t i = 0; i < count; ++i) {
        const double index = static_cast<double>(i);
        while (k + 1 < samples && sampleX[k] < index)
            ++k;
        heights[i] = k > 0 && sampleX[k] >= index
                         ? sampleY[k - 1] + (sampleY[k] - sampleY[k - 1]) * (index - sampleX[k - 1]) /
                                                (sampleX[k] - sampleX[k - 1])
                         : sampleY[k];
    }
    return heights;
}

// A height as a table entry: 0 at or below 0, the value range at or above it,
// else cut to the whole number below (a height within 1e-7 below a whole
// number counting as that number).
int64_t entry_of(double height, int64_t valueRange)
{
    if (!(height > 0.0))
        return 0;
    if (height >= static_cast<double>(valueRange))
        return valueRange;
    return static_cast<int64_t>(std::floor(height + 1e-7));
}

// Ends the run unless the table is the one the rules give for the points and
// mode: one entry per index, each the curve's height at its index made an
// entry, the first and the last entry the first and the last point's height.
// A Linear mode, two points, or fewer than three knots give straight lines;
// any other mode with more points the cubic curve. Each entry may differ from
// the height worked out here only where a rounding error of the height (one
// in a billion of the value range for lines, one in a million for the
// cubic curve) would make it another entry.
void check_table(const char* selector, const std::vector<int64_t>& table, const std::vector<Point>& given,
                 int64_t indexRange, int64_t valueRange, const std::string& mode)
{
    const size_t count = static_cast<size_t>(indexRange) + 1;
    FUZZ_CHECK(kReader, table.size() == count, std::string("table ") + selector + " is of the wrong length");
    const std::vector<Point> p = curve_points(given, indexRange, valueRange);
    std::optional<std::vector<double>> heights;
    if (p.size() > 2 && mode != "Linear")
        heights = cubic_heights(p, indexRange, valueRange, count);
    const double tolerance = (heights ? 1e-6 : 1e-9) * std::max<double>(1.0, static_cast<double>(valueRange));
    if (!heights)
        heights = linear_heights(p, count);
    (*heights)[0] = p.front().y;
    (*heights)[count - 1] = p.back().y;
    for (size_t i = 0; i < count; ++i) {
        const double height = (*heights)[i];
        const int64_t low = entry_of(height - tolerance, valueRange);
        const int64_t high = entry_of(height + tolerance, valueRange);
        if (table[i] < low || table[i] > high)
            quorel::fuzz::fail(kReader, std::string("table ") + selector + " (" + mode + ", " +
                                            std::to_string(p.size()) + " points) has " +
                                            std::to_string(table[i]) + " at index " + std::to_string(i) +
                                            " where the curve is at " + std::to_string(height));
    }
}

// The editor dock without widgets: it computes its tables as the dock does,
// and each is held to the rules.
class CurveView : public app::ILutView {
public:
    void setData(std::vector<std::wstring>, std::wstring selector, app::LutData data) override
    {
        data_ = data;
        const int64_t indexRange = range_of(data.indexMin, data.indexMax, kMostIndex);
        const int64_t valueRange = range_of(data.valueMin, data.valueMax, kMostValue);
        if (data.mode == "Cubic" || data.mode == "Linear") // "Raw" and others make no table
            check_table(app::wide_to_utf8(selector).c_str(),
                        app::lut::compute_table(data.points, indexRange, valueRange, data.mode), data.points,
                        indexRange, valueRange, data.mode);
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
        return app::lut::compute_table(points, range_of(data_.indexMin, data_.indexMax, kMostIndex),
                                       range_of(data_.valueMin, data_.valueMax, kMostValue), mode);
    }
    void setViewEnabled(bool) override {}

private:
    app::LutData data_;
};

// The tables of the camera (the simulated GigE camera has three), with
// their index and value ranges.
struct Table {
    const char* selector;
    int64_t indexMax, valueMax;
};
const Table kTables[] = {{"Red", 255, 4095}, {"Green", 511, 1023}, {"Blue", 1023, 255}};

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

// The curve each of the camera's tables must hold after a file: the file's
// own (a table it does not list starting with no points), or the identity
// curve of every table when the file is refused or empty.
std::map<std::string, Curve> expected_tables(const std::optional<std::map<std::string, Curve>>& curves)
{
    std::map<std::string, Curve> tables;
    for (const auto& [selector, indexMax, valueMax] : kTables) {
        Curve expected;
        if (!curves)
            expected.points = {{0.0f, 0.0f}, {static_cast<float>(indexMax), static_cast<float>(valueMax)}};
        else if (const auto listed = curves->find(selector); listed != curves->end())
            expected = listed->second;
        tables[selector] = expected;
    }
    return tables;
}

// Ends the run unless the editor holds exactly the camera's tables, at their
// ranges, with the curves expected.
void require_tables(const char* when, const app::LutViewController& controller,
                    const std::map<std::string, Curve>& expected)
{
    const auto& tables = controller.lutData();
    FUZZ_CHECK(kReader, tables.size() == std::size(kTables),
               std::string(when) + ": the camera's tables are not all there");
    for (const auto& [selector, indexMax, valueMax] : kTables) {
        const auto table = tables.find(selector);
        FUZZ_CHECK(kReader, table != tables.end(), std::string(when) + ": no table " + selector);
        const app::LutData& data = table->second;
        FUZZ_CHECK(kReader,
                   data.indexMin == 0 && data.indexMax == indexMax && data.valueMin == 0 &&
                       data.valueMax == valueMax,
                   std::string(when) + ": table " + selector + " has other ranges than the camera's");
        const Curve& curve = expected.at(selector);
        FUZZ_CHECK(kReader, data.mode == curve.mode,
                   std::string(when) + ": table " + selector + " has mode '" + data.mode + "', not '" +
                       curve.mode + "'");
        FUZZ_CHECK(kReader, data.points == curve.points,
                   std::string(when) + ": table " + selector + " has other points than the file gives");
    }
}

// What the editor's save must write: each of the camera's tables, in the
// order of their selectors' bytes, with its mode and its points in curve
// order (each coordinate the single-precision value, widened).
nlohmann::json saved_file(const std::map<std::string, Curve>& tables)
{
    nlohmann::json objects = nlohmann::json::array();
    for (const auto& [selector, curve] : tables) {
        nlohmann::json points = nlohmann::json::array();
        for (const Point& p : curve.points)
            points.push_back({{"x", static_cast<double>(p.x)}, {"y", static_cast<double>(p.y)}});
        objects.push_back({{"mode", curve.mode}, {"points", points}, {"selector", selector}});
    }
    return {{"objects", objects}};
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
    const std::map<std::string, Curve> expected = expected_tables(curves);
    CurveView view;
    {
        quorel::fuzz::LogTap log;
        try {
            app::LutViewController controller(view, *g_model);
            if (tooDeep)
                FUZZ_CHECK(kReader, log.count("Failed to load lut point data") == 1,
                           "a file nested deeper than the bound was read");
            require_tables("the file read", controller, expected);
            // Every table, as the editor computes it when its selector is picked.
            for (const auto& entry : controller.lutData())
                view.setData({}, app::utf8_to_wide(entry.first), entry.second);
        } catch (const std::exception& e) {
            quorel::fuzz::fail(kReader, std::string("threw: ") + e.what());
        }
        FUZZ_CHECK(kReader, !refused || log.errors() > 0, "a refused file without its log line");
    }
    // The editor saved the curves when it went: a refused file was kept
    // aside first, one taken was replaced, by the curves it held.
    quorel::fuzz::require_kept_copy(kReader, app::path_from_wide(path), refused, input);
    const nlohmann::json saved =
        quorel::fuzz::parse_within_bound(quorel::fuzz::read_file(app::path_from_wide(path)));
    const nlohmann::json wanted = saved_file(expected);
    FUZZ_CHECK(kReader, saved == wanted, "the editor saved " + saved.dump() + ", not " + wanted.dump());

    // What it saved reads back as the same curves.
    quorel::fuzz::LogTap log;
    try {
        const app::LutViewController again(view, *g_model);
        require_tables("the file saved, read back", again, expected);
    } catch (const std::exception& e) {
        quorel::fuzz::fail(kReader, std::string("the file saved cannot be read back: ") + e.what());
    }
    FUZZ_CHECK(kReader, log.errors() == 0, "the file saved is refused");
    return 0;
}
