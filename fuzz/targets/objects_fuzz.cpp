// The objects file (".qrmo"): a camera's measurement objects. Whatever the
// file holds: nothing throws, a file that is not a document of valid objects
// changes nothing, and the objects of a file that is taken are written into a
// document that reads back as the same objects. The view a file records is
// judged by the file's rules written out here, apart from the reader: a view
// against them is refused, a file is not refused for a view within them, and
// the objects of a view within them come back turned and mirrored into the
// current view as those rules say.

#include "MeasureWorkspace.h"

#include <algorithm>
#include <cmath>
#include <exception>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>

namespace {

constexpr const char* kReader = "Workspace::loadObjects";
std::unique_ptr<Measure::Workspace>& g_workspace = *new std::unique_ptr<Measure::Workspace>();

// A line and a rectangle, as the program writes them.
const char* const kStart = R"({"objects": [
 {"type": 1, "points": [{"x": 10, "y": 20}, {"x": 300, "y": 200}],
  "relativePoints": [{"x": 0.015625, "y": 0.041666668}, {"x": 0.46875, "y": 0.41666666}],
  "appearance": {"lineColor": -1, "edgeColor": -16745780, "edgeOverColor": -65536, "edgeSize": 5, "lineWidth": 1}}
]})";

// The camera's image as the workspace knows it, shown unturned and
// unmirrored: the workspace follows no live view.
constexpr float kWidth = 640.0f;
constexpr float kHeight = 480.0f;

std::string load(const std::filesystem::path& path)
{
    const Measure::FileResult result = g_workspace->loadObjects(path.string());
    return result.ok ? std::string() : result.message.empty() ? "refused" : result.message;
}

// The view a file's points are in, by the file's rules: "rotation" 0, 90, 180
// or 270 (clockwise), "flipHorizontal" and "flipVertical" true or false, and
// the camera's image size before the turn as "imageWidth" and "imageHeight",
// whole numbers of pixels from 1 to a million, both or neither.
struct View {
    int quarters = 0;
    bool flipHorizontal = false;
    bool flipVertical = false;
    std::optional<std::pair<float, float>> size;
};

bool whole_side(const nlohmann::json& view, const char* key)
{
    const auto side = view.find(key);
    if (side == view.end() || !side->is_number())
        return false;
    const double v = side->get<double>();
    return std::floor(v) == v && v >= 1.0 && v <= 1.0e6;
}

// The document's view: none when it records none; false when it breaks the rules.
bool view_of(const nlohmann::json& document, std::optional<View>& out)
{
    out.reset();
    const auto view = document.find("view");
    if (view == document.end())
        return true;
    if (!view->is_object())
        return false;
    View v;
    const auto rotation = view->find("rotation");
    if (rotation == view->end() || !rotation->is_number())
        return false;
    const double degrees = rotation->get<double>();
    if (degrees != 0.0 && degrees != 90.0 && degrees != 180.0 && degrees != 270.0)
        return false;
    v.quarters = static_cast<int>(degrees) / 90;
    for (const auto& [key, flag] :
         {std::pair("flipHorizontal", &v.flipHorizontal), std::pair("flipVertical", &v.flipVertical)}) {
        const auto value = view->find(key);
        if (value == view->end() || !value->is_boolean())
            return false;
        *flag = value->get<bool>();
    }
    const bool width = view->contains("imageWidth");
    const bool height = view->contains("imageHeight");
    if (width != height)
        return false;
    if (width) {
        if (!whole_side(*view, "imageWidth") || !whole_side(*view, "imageHeight"))
            return false;
        v.size = std::pair(view->at("imageWidth").get<float>(), view->at("imageHeight").get<float>());
    }
    out = v;
    return true;
}

struct Point {
    float x, y;
};

Point point_of(const nlohmann::json& p)
{
    return {p.at("x").get<float>(), p.at("y").get<float>()};
}

// Whether the view moves the points: another image size, a turn or a mirror.
bool moves(const View& view)
{
    return (view.size && (view.size->first != kWidth || view.size->second != kHeight)) ||
           view.quarters != 0 || view.flipHorizontal || view.flipVertical;
}

// Where a point of the view lies in the current one. From another image
// size, the relative point is laid onto the current image as the view shows
// it; then the view's turn is undone and its mirrors, which the view applies
// to the camera's image before the turn, are undone in the camera's image.
Point placed(Point p, Point relative, const View& view)
{
    const bool quarter = view.quarters % 2 == 1;
    if (view.size && (view.size->first != kWidth || view.size->second != kHeight))
        p = {relative.x * (quarter ? kHeight : kWidth), relative.y * (quarter ? kWidth : kHeight)};
    switch (view.quarters) {
    case 1:
        p = {p.y, kHeight - p.x};
        break;
    case 2:
        p = {kWidth - p.x, kHeight - p.y};
        break;
    case 3:
        p = {kWidth - p.y, p.x};
        break;
    default:
        break;
    }
    if (view.flipHorizontal)
        p.x = kWidth - p.x;
    if (view.flipVertical)
        p.y = kHeight - p.y;
    return p;
}

bool near(float got, float expected)
{
    return std::fabs(got - expected) <= 1e-4f * std::max({1.0f, std::fabs(got), std::fabs(expected)});
}

// The objects loaded under the recorded view against the same objects loaded
// under a plain one (no turn, no mirror, no size: the points as written).
void check_turned(const std::string& turnedJson, const std::string& plainJson, const View& view)
{
    const nlohmann::json turned = nlohmann::json::parse(turnedJson).at("objects");
    const nlohmann::json plain = nlohmann::json::parse(plainJson).at("objects");
    FUZZ_CHECK(kReader, turned.size() == plain.size(), "the view changed which objects were taken");
    for (size_t i = 0; i < plain.size(); ++i) {
        const nlohmann::json& points = plain[i].at("points");
        const nlohmann::json& relative = plain[i].at("relativePoints");
        const nlohmann::json& gotPoints = turned[i].at("points");
        const nlohmann::json& gotRelative = turned[i].at("relativePoints");
        FUZZ_CHECK(kReader,
                   turned[i].at("type") == plain[i].at("type") && gotPoints.size() == points.size() &&
                       gotRelative.size() == relative.size(),
                   "the view changed an object's kind or its number of points");
        for (size_t j = 0; j < points.size(); ++j) {
            const Point r = point_of(relative.at(j));
            const Point p = placed(point_of(points.at(j)), r, view);
            const Point got = point_of(gotPoints.at(j));
            FUZZ_CHECK(kReader, near(got.x, p.x) && near(got.y, p.y),
                       "object " + std::to_string(i) + " point " + std::to_string(j) + " is at " +
                           std::to_string(got.x) + ", " + std::to_string(got.y) + " instead of " +
                           std::to_string(p.x) + ", " + std::to_string(p.y));
            const Point wantRelative = moves(view) ? Point{p.x / kWidth, p.y / kHeight} : r;
            const Point gotR = point_of(gotRelative.at(j));
            FUZZ_CHECK(kReader, near(gotR.x, wantRelative.x) && near(gotR.y, wantRelative.y),
                       "object " + std::to_string(i) + " relative point " + std::to_string(j) +
                           " does not follow its point");
        }
    }
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    quorel::fuzz::init_environment();
    g_workspace = quorel::fuzz::make_workspace(kReader);
    const auto start = quorel::fuzz::home() / "start.qrmo";
    quorel::fuzz::write_file(start, kStart);
    if (const std::string error = load(start); !error.empty())
        quorel::fuzz::fail(kReader, "the starting objects are refused: " + error);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    quorel::fuzz::write_file(quorel::fuzz::home() / "start.qrmo", kStart);
    if (const std::string error = load(quorel::fuzz::home() / "start.qrmo"); !error.empty())
        quorel::fuzz::fail(kReader, "the starting objects are refused: " + error);
    const std::string before = g_workspace->objectsToJson();

    const auto path = quorel::fuzz::home() / "objects.qrmo";
    quorel::fuzz::write_file(path, data, size);
    std::string error;
    try {
        error = load(path);
    } catch (const std::exception& e) {
        quorel::fuzz::fail(kReader, std::string("threw: ") + e.what());
    }
    const std::string after = g_workspace->objectsToJson();
    const std::string input(reinterpret_cast<const char*>(data), size);
    const nlohmann::json document = quorel::fuzz::parse_within_bound(input);
    std::optional<View> view;
    const bool viewValid = document.is_object() && view_of(document, view);
    if (!document.is_object())
        FUZZ_CHECK(kReader, !error.empty(), "a file holding no JSON object was taken");
    else if (!viewValid)
        FUZZ_CHECK(kReader, !error.empty(), "a view against the file's rules was taken");
    if (!error.empty())
        FUZZ_CHECK(kReader, after == before, "a refused file changed the objects: " + error);
    else {
        FUZZ_CHECK(kReader, !after.empty(), "the objects taken cannot be written");
        const auto saved = quorel::fuzz::home() / "saved.qrmo";
        quorel::fuzz::write_file(saved, after);
        const std::string again = load(saved);
        FUZZ_CHECK(kReader, again.empty(), "the objects written are refused: " + again);
        FUZZ_CHECK(kReader, g_workspace->objectsToJson() == after, "the objects do not read back as written");
    }
    if (!view || !viewValid)
        return 0;

    // The same document under a plain view. More objects than a file may
    // bring refuse the file whole; below that bound only the view differs.
    nlohmann::json plain = document;
    plain["view"] = {{"rotation", 0}, {"flipHorizontal", false}, {"flipVertical", false}};
    const auto plainPath = quorel::fuzz::home() / "plain.qrmo";
    quorel::fuzz::write_file(plainPath, plain.dump());
    const std::string plainError = load(plainPath);
    if (!error.empty()) {
        if (std::count(input.begin(), input.end(), '{') <=
            static_cast<long>(Measure::Workspace::MAX_FILE_OBJECTS))
            FUZZ_CHECK(kReader, !plainError.empty(),
                       "a file was refused for a view within the rules: " + error);
        return 0;
    }
    FUZZ_CHECK(kReader, plainError.empty(), "the objects of a file taken are refused under a plain view");
    check_turned(after, g_workspace->objectsToJson(), *view);
    return 0;
}
