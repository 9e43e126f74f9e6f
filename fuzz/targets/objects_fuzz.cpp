// The objects file (".qrmo"): a camera's measurement objects. Whatever the
// file holds: nothing throws, a file that is not a document of valid objects
// changes nothing, and the objects of a file that is taken are written into a
// document that reads back as the same objects. The view a file records is
// judged by the file's rules written out here, apart from the reader: a view
// against them is refused, a file is not refused for a view within them
// (unless its relative points, laid onto the current image, land past the
// single-precision numbers), and the objects of a file taken come back at the
// file's own numbers, turned and mirrored into the current view as those
// rules say, with the file's own colours, edge sizes and line widths (brought
// within their ranges) and an annotation's own text: judged against the file,
// not only by reading back what was written.

#include "MeasureWorkspace.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <exception>
#include <filesystem>
#include <limits>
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

// The current image as the view shows it, when the view is of another image
// size: its relative points are laid onto that.
std::optional<Point> stretched_onto(const View& view)
{
    if (!view.size || (view.size->first == kWidth && view.size->second == kHeight))
        return std::nullopt;
    return view.quarters % 2 == 1 ? Point{kHeight, kWidth} : Point{kWidth, kHeight};
}

// Whether the view moves the points: another image size, a turn or a mirror.
bool moves(const View& view)
{
    return stretched_onto(view) || view.quarters != 0 || view.flipHorizontal || view.flipVertical;
}

// Where a point of the view lies in the current one. From another image
// size, the relative point is laid onto the current image as the view shows
// it; then the view's turn is undone and its mirrors, which the view applies
// to the camera's image before the turn, are undone in the camera's image.
Point placed(Point p, Point relative, const View& view)
{
    if (const std::optional<Point> shown = stretched_onto(view))
        p = {relative.x * shown->x, relative.y * shown->y};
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

// The objects of a document by the file's rules, from its own numbers: each
// element of "objects" whose "type" (a number cut towards zero, or true or
// false as 1 or 0) is an object kind from 1 to 7 (line, multi-line, polygon,
// rectangle, circle, angle, annotation) with its "points" and
// "relativePoints" as single-precision numbers (true and false as 1 and 0);
// the calibration line (9) and every other type are skipped. Read only from
// a file that was taken, so every number read is there.
struct FileObject {
    int type = 0;
    std::vector<Point> points, relative;
    const nlohmann::json* element = nullptr; // the file's own entry
};

double number_of(const nlohmann::json& value)
{
    return value.is_boolean() ? (value.get<bool>() ? 1.0 : 0.0) : value.get<double>();
}

std::vector<Point> points_of(const nlohmann::json& object, const char* key)
{
    std::vector<Point> points;
    const auto list = object.find(key);
    if (list != object.end() && list->is_array())
        for (const nlohmann::json& p : *list)
            points.push_back(
                {static_cast<float>(number_of(p.at("x"))), static_cast<float>(number_of(p.at("y")))});
    return points;
}

std::vector<FileObject> objects_of(const nlohmann::json& document)
{
    std::vector<FileObject> objects;
    for (const nlohmann::json& element : document.at("objects")) {
        const double type = std::trunc(number_of(element.at("type")));
        if (type < 1.0 || type > 7.0)
            continue;
        objects.push_back({static_cast<int>(type), points_of(element, "points"),
                           points_of(element, "relativePoints"), &element});
    }
    return objects;
}

// Whether a relative point of the document, laid onto the current image from
// a view of another image size, lands past the single-precision numbers: the
// file is refused then, as no point there could be drawn or written.
bool lands_past_floats(const nlohmann::json& document, const View& view)
{
    const std::optional<Point> shown = stretched_onto(view);
    if (!shown)
        return false;
    try {
        for (const FileObject& object : objects_of(document))
            for (const Point& r : object.relative)
                if (!std::isfinite(r.x * shown->x) || !std::isfinite(r.y * shown->y))
                    return true;
    } catch (const std::exception&) {
        // Not a document of objects: refused for that.
    }
    return false;
}

std::string text_of(Point p)
{
    return std::to_string(p.x) + ", " + std::to_string(p.y);
}

// A whole number of the file's appearance: cut towards zero (true and false
// as 1 and 0); none beyond 64 bits, which no file taken may hold.
std::optional<int64_t> whole_of(const nlohmann::json& value)
{
    if (value.is_number_unsigned())
        return value.get<uint64_t>() <= static_cast<uint64_t>(INT64_MAX)
                   ? std::optional<int64_t>(static_cast<int64_t>(value.get<uint64_t>()))
                   : std::nullopt;
    if (value.is_number_integer())
        return value.get<int64_t>();
    const double d = std::trunc(number_of(value));
    if (!(d >= -9223372036854775808.0 && d < 9223372036854775808.0))
        return std::nullopt;
    return static_cast<int64_t>(d);
}

// An object's appearance as the file gives it, in the form it is written
// back: each colour the low 32 bits of its number (any unsigned number
// taken as it is), as a signed 32-bit number; the edge size a whole number
// brought within 5 to 10; the line width a single-precision number brought
// within 1 to 10.
nlohmann::json appearance_of(const nlohmann::json& element, const std::string& which)
{
    const nlohmann::json& given = element.at("appearance");
    nlohmann::json appearance = nlohmann::json::object();
    for (const char* key : {"lineColor", "edgeColor", "edgeOverColor"}) {
        const nlohmann::json& value = given.at(key);
        uint64_t bits = 0;
        if (value.is_number_unsigned()) {
            bits = value.get<uint64_t>();
        } else {
            const std::optional<int64_t> whole = whole_of(value);
            FUZZ_CHECK(kReader, whole.has_value(),
                       which + " was taken with a " + key + " beyond 64 bits: " + value.dump());
            bits = static_cast<uint64_t>(*whole);
        }
        appearance[key] = static_cast<int32_t>(static_cast<uint32_t>(bits));
    }
    const std::optional<int64_t> edge = whole_of(given.at("edgeSize"));
    FUZZ_CHECK(kReader, edge && *edge >= INT32_MIN && *edge <= INT32_MAX,
               which + " was taken with an edge size beyond 32 bits: " + given.at("edgeSize").dump());
    appearance["edgeSize"] = std::clamp<int64_t>(*edge, 5, 10);
    const double width = number_of(given.at("lineWidth"));
    FUZZ_CHECK(kReader, std::fabs(width) <= static_cast<double>(std::numeric_limits<float>::max()),
               which + " was taken with a line width past floats: " + given.at("lineWidth").dump());
    appearance["lineWidth"] = std::clamp(static_cast<float>(width), 1.0f, 10.0f);
    return appearance;
}

// The appearance and an annotation's text come back as the file gives them.
void check_own_values(const nlohmann::json& taken, const FileObject& want, const std::string& which)
{
    const nlohmann::json appearance = appearance_of(*want.element, which);
    const nlohmann::json& got = taken.at("appearance");
    for (const auto& [key, value] : appearance.items()) {
        const bool same =
            key == "lineWidth" ? got.at(key).get<float>() == value.get<float>() : got.at(key) == value;
        FUZZ_CHECK(kReader, same,
                   which + " has the " + key + " " + got.at(key).dump() + " instead of the file's " +
                       want.element->at("appearance").at(key).dump() + " (" + value.dump() + ")");
    }
    if (want.type != 7)
        return;
    const auto text = want.element->find("userText");
    FUZZ_CHECK(kReader, text != want.element->end() && text->is_string(),
               which + " is an annotation taken without a text");
    FUZZ_CHECK(kReader, taken.value("userText", nlohmann::json()) == *text,
               which + " has the text " + taken.value("userText", nlohmann::json()).dump() +
                   " instead of the file's " + text->dump());
}

// The objects taken against the file's numbers: under a recorded view each
// point is placed into the current view as the rules say, and its relative
// point follows it when the view moved it; without a recorded view the
// relative points are laid onto the current image and kept.
void check_placed(const std::string& takenJson, const nlohmann::json& document,
                  const std::optional<View>& view)
{
    const nlohmann::json taken = nlohmann::json::parse(takenJson).at("objects");
    const std::vector<FileObject> file = objects_of(document);
    FUZZ_CHECK(kReader, taken.size() == file.size(),
               std::to_string(taken.size()) + " objects taken of the " + std::to_string(file.size()) +
                   " the file holds");
    for (size_t i = 0; i < file.size(); ++i) {
        const FileObject& want = file[i];
        const std::vector<Point> gotPoints = points_of(taken[i], "points");
        const std::vector<Point> gotRelative = points_of(taken[i], "relativePoints");
        FUZZ_CHECK(kReader,
                   taken[i].at("type") == want.type && gotPoints.size() == want.points.size() &&
                       gotRelative.size() == want.relative.size() &&
                       want.points.size() == want.relative.size(),
                   "object " + std::to_string(i) + " is not of the file's kind and number of points");
        check_own_values(taken[i], want, "object " + std::to_string(i));
        for (size_t j = 0; j < want.points.size(); ++j) {
            const Point r = want.relative[j];
            Point p{r.x * kWidth, r.y * kHeight};
            Point wantRelative = r;
            if (view) {
                p = placed(want.points[j], r, *view);
                if (moves(*view))
                    wantRelative = {p.x / kWidth, p.y / kHeight};
            }
            FUZZ_CHECK(kReader, near(gotPoints[j].x, p.x) && near(gotPoints[j].y, p.y),
                       "object " + std::to_string(i) + " point " + std::to_string(j) + " is at " +
                           text_of(gotPoints[j]) + " instead of " + text_of(p) + " (the file's " +
                           text_of(want.points[j]) + ", relative " + text_of(r) + ")");
            FUZZ_CHECK(kReader,
                       near(gotRelative[j].x, wantRelative.x) && near(gotRelative[j].y, wantRelative.y),
                       "object " + std::to_string(i) + " relative point " + std::to_string(j) + " is " +
                           text_of(gotRelative[j]) + " instead of " + text_of(wantRelative));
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
    if (error.empty()) {
        check_placed(after, document, view);
        return 0;
    }
    if (!view)
        return 0;

    // Refused with a view within the rules: the same document under a plain
    // view is refused too. More objects than a file may bring refuse the file
    // whole; below that bound only the view differs.
    nlohmann::json plain = document;
    plain["view"] = {{"rotation", 0}, {"flipHorizontal", false}, {"flipVertical", false}};
    const auto plainPath = quorel::fuzz::home() / "plain.qrmo";
    quorel::fuzz::write_file(plainPath, plain.dump());
    const std::string plainError = load(plainPath);
    if (std::count(input.begin(), input.end(), '{') <=
            static_cast<long>(Measure::Workspace::MAX_FILE_OBJECTS) &&
        !lands_past_floats(document, *view))
        FUZZ_CHECK(kReader, !plainError.empty(), "a file was refused for a view within the rules: " + error);
    return 0;
}
