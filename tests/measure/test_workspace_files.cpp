// The objects document and file, and the CSV export: round trips, the types a
// file may hold, bad files that must change nothing, objects fitted to the
// current image and turned and mirrored to the current view state, failed
// saves, and the exact CSV lines in any locale.

#include "FakeContext.h"
#include "WorkspaceFixture.h"
#include "app/TextFile.h"
#include "app/Utf8.h"
#include "measure/AngleObject.h"
#include "measure/AnnotationObject.h"
#include "measure/CalibrationObject.h"
#include "measure/CircleObject.h"
#include "measure/LineObject.h"
#include "measure/MultilineObject.h"
#include "measure/PolygonObject.h"
#include "measure/RectangleObject.h"
#include "measure/Workspace.h"
#include "support/CommaLocale.h"
#include "support/HostileFiles.h"
#include "support/LogCapture.h"
#include "support/TempHome.h"

#include <fmt/format.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

using Measure::Workspace;
using nlohmann::json;
using quorel::test::FakeCamera;
using Points = std::vector<kyrgx::Vec2<float>>;
using Vec2f = kyrgx::Vec2<float>;
using ObjectPtr = std::shared_ptr<Measure::IMeasureObject>;

namespace {

// A line whose length is negative, as no drawn line's is.
class NegativeLine : public Measure::LineObject {
public:
    using LineObject::LineObject;
    // A fixed negative length lets the CSV test check that a negative value is printed with its
    // sign.
    float length() const override { return -0.5f; }
};

// dump() without indent gives one compact string, so two objects can be compared by their whole
// JSON at once.
std::string json_of(const ObjectPtr& object)
{
    json value;
    object->toJson(value);
    return value.dump();
}

// A valid element of "objects": the object's JSON with its relative points.
std::string element(const std::shared_ptr<Measure::VertexObject>& object)
{
    // updateRelativePoints against 640 x 480, the fixture camera's format, fills the
    // relativePoints a file element needs.
    object->updateRelativePoints({640, 480});
    return json_of(object);
}

class WorkspaceFiles : public ::testing::Test {
protected:
    void SetUp() override
    {
        quorel::test::empty_settings_folder();
        quorel::test::use_data_folder();
        quorel::test::reset_appearance();
        cameraA = quorel::test::simulated_camera(quorel::test::kCameraA);
        ASSERT_FALSE(cameraA.empty());
        // The fixture camera is 640 x 480 and has no live view. The empty document reports this
        // size as imageWidth and imageHeight.
        camera.format = Vec2f{640, 480};
        // Tests that need another size, a turn or a view build their own FakeCamera and workspace
        // with make.
        ws = make(camera);
        dir = quorel::test::make_temp_dir("objects");
    }

    std::unique_ptr<Workspace> make(FakeCamera& cam)
    {
        auto w = std::make_unique<Workspace>(nullptr, cam.host());
        w->setDevice(cameraA);
        return w;
    }
    // Writes the text through the app's text file writer and returns the path as a narrow string,
    // the form loadObjects takes.
    std::string write(const std::string& name, const std::string& text)
    {
        const auto path = dir / name;
        app::write_text_file(app::path_to_wide(path), text);
        return path.string();
    }
    std::string read(const std::string& path) { return app::read_text_file(app::utf8_to_wide(path)); }
    // saveObjects and exportCsv take wide paths, while loadObjects takes a narrow one, hence both
    // helpers.
    std::wstring wide(const std::string& name) { return app::path_to_wide(dir / name); }

    vsx::DeviceInfo cameraA;
    FakeCamera camera;
    std::unique_ptr<Workspace> ws;
    std::filesystem::path dir;
};

} // namespace

TEST_F(WorkspaceFiles, EmptyDocumentRoundTrips)
{
    // The document is written with four-space indentation and keys in alphabetical order. The view
    // block holds the flips, the image size and the rotation.
    const std::string empty = "{\n"
                              "    \"objects\": [],\n"
                              "    \"view\": {\n"
                              "        \"flipHorizontal\": false,\n"
                              "        \"flipVertical\": false,\n"
                              "        \"imageHeight\": 480,\n"
                              "        \"imageWidth\": 640,\n"
                              "        \"rotation\": 0\n"
                              "    }\n"
                              "}";
    EXPECT_EQ(ws->objectsToJson(), empty);
    // The saved file holds exactly the same text as objectsToJson.
    ASSERT_TRUE(ws->saveObjects(wide("empty.qrmo")).ok);
    EXPECT_EQ(read((dir / "empty.qrmo").string()), empty);

    // This line is added after saving, so loading the empty file has something to replace.
    ws->addObject(std::make_shared<Measure::LineObject>(ws.get(), Points{{1, 1}, {9, 9}}));
    const int history = ws->historySize();
    // The load clears the objects and records one snapshot. Undo therefore brings the line back.
    ASSERT_TRUE(ws->loadObjects((dir / "empty.qrmo").string()).ok);
    EXPECT_TRUE(ws->objects().empty());
    EXPECT_EQ(ws->historySize(), history + 1) << "a load can be undone";
    ws->undo();
    EXPECT_EQ(ws->objects().size(), 1u);
}

TEST_F(WorkspaceFiles, EveryKindRoundTripsButTheCalibrationLine)
{
    // The kinds come in type order 1 to 7, with the calibration line last as type 9.
    const std::vector<ObjectPtr> objects = {
        std::make_shared<Measure::LineObject>(ws.get(), Points{{10, 10}, {100, 20}}),
        std::make_shared<Measure::MultilineObject>(ws.get(), Points{{10, 50}, {60, 80}, {90, 40}}),
        std::make_shared<Measure::PolygonObject>(ws.get(), Points{{200, 10}, {260, 10}, {230, 70}}),
        std::make_shared<Measure::RectangleObject>(ws.get(), Points{{300, 100}, {360, 150}}),
        std::make_shared<Measure::CircleObject>(ws.get(), Points{{400, 300}, {420, 300}}),
        std::make_shared<Measure::AngleObject>(ws.get(), Points{{500, 100}, {450, 150}, {520, 200}}),
        std::make_shared<Measure::AnnotationObject>(ws.get(), Points{{50, 400}}),
        std::make_shared<Measure::CalibrationObject>(ws.get(), Points{{10, 460}, {200, 460}}),
    };
    // A non-ASCII annotation text checks that the document is UTF-8 without escapes and that the
    // text survives the round trip.
    std::dynamic_pointer_cast<Measure::AnnotationObject>(objects[6])
        ->setText(L"Gr\u00F6\u00DFe 5 \u00B5m \u6E2C\u5B9A");
    for (const auto& o : objects)
        ws->addObject(o);
    const std::string document = ws->objectsToJson();
    EXPECT_NE(document.find("\"type\": 9"), std::string::npos) << "the calibration line is written";
    EXPECT_NE(document.find("Gr\u00F6\u00DFe"), std::string::npos) << "UTF-8, not escaped";
    ASSERT_TRUE(ws->saveObjects(wide("all.qrmo")).ok);

    // A second camera of the same 640 x 480 size, so the loaded objects need no scaling and their
    // JSON must equal the originals'.
    FakeCamera other;
    other.format = Vec2f{640, 480};
    auto loaded = make(other);
    ASSERT_TRUE(loaded->loadObjects((dir / "all.qrmo").string()).ok);
    const auto back = loaded->objects();
    // Only the seven kinds 1 to 7 come back, in the order they were written.
    ASSERT_EQ(back.size(), 7u) << "the calibration line is not read back";
    for (size_t i = 0; i < back.size(); ++i) {
        EXPECT_EQ(back[i]->type(), static_cast<int>(i) + 1);
        EXPECT_EQ(json_of(back[i]), json_of(objects[i])) << "object " << i;
    }
    EXPECT_EQ(std::dynamic_pointer_cast<Measure::AnnotationObject>(back[6])->text(),
              L"Gr\u00F6\u00DFe 5 \u00B5m \u6E2C\u5B9A");
}

TEST_F(WorkspaceFiles, TypesAreReadAsIntegers)
{
    // element() gives each object a valid relativePoints array, so the only thing altered below is
    // the type.
    json line = json::parse(element(std::make_shared<Measure::LineObject>(ws.get(), Points{{1, 2}, {3, 4}})));
    json polyline =
        json::parse(element(std::make_shared<Measure::MultilineObject>(ws.get(), Points{{1, 2}, {3, 4}})));
    // A boolean and a fraction are both taken as integers. A type written as a string refuses the
    // whole file, as BadFilesReplaceNothing shows.
    line["type"] = true;
    polyline["type"] = 2.9;
    json document = {{"objects", json::array({line, polyline})}};
    // Types 0, 8, 9, 10 and -1 lie outside 1 to 7, and are skipped. Type 9 is the calibration
    // line, which is written but never read back.
    for (const int skipped : {0, 8, 9, 10, -1}) {
        json other = line;
        other["type"] = skipped;
        document["objects"].push_back(other);
    }
    quorel::test::LogCapture log;
    // The load succeeds with just the two readable objects and logs no error.
    const Measure::FileResult result = ws->loadObjects(write("types.qrmo", document.dump()));
    ASSERT_TRUE(result.ok) << result.message;
    const auto objects = ws->objects();
    ASSERT_EQ(objects.size(), 2u);
    EXPECT_NE(std::dynamic_pointer_cast<Measure::LineObject>(objects[0]), nullptr) << "true reads as 1";
    EXPECT_NE(std::dynamic_pointer_cast<Measure::MultilineObject>(objects[1]), nullptr) << "2.9 reads as 2";
    EXPECT_EQ(log.count(spdlog::level::err), 0) << "other types are skipped silently";
}

TEST_F(WorkspaceFiles, BadFilesReplaceNothing)
{
    // Every bad case is built around this one valid element, so each row fails only for the one
    // part that was altered.
    const std::string line = element(std::make_shared<Measure::LineObject>(ws.get(), Points{{1, 2}, {3, 4}}));
    // A line with a third point and a third relative point is valid JSON but not a valid line.
    json threePoints = json::parse(line);
    threePoints["points"].push_back({{"x", 5.0}, {"y", 6.0}});
    threePoints["relativePoints"].push_back({{"x", 0.5}, {"y", 0.6}});
    json stringPoints = json::parse(line);
    stringPoints["points"] = "1,2";
    json stringType = json::parse(line);
    stringType["type"] = "1";
    // A relative point within the numbers a file holds that lands past them
    // once laid onto the current image.
    json farRelative = json::parse(line);
    // Multiplied by the image height of 480, this relative y lies beyond the range of float.
    farRelative["relativePoints"][1]["y"] = 3.4028234e38;
    // withView puts the valid line into a document with the given view text, so only the view
    // differs between these rows.
    const auto withView = [&](const std::string& view) {
        return "{\"objects\": [" + line + "], \"view\": " + view + "}";
    };
    // The rows cover unparsable or empty text, a top level that is not an object, and objects
    // missing or not an array. They also cover one bad element among good ones, a view that is not
    // an object, and a rotation of 45 or 360, as a string or missing. Finally come a non-boolean
    // or missing flip, an incomplete, zero, fractional or oversized image size, and relative
    // points that overflow, also under a turned and flipped view.
    const std::string cases[] = {
        "",
        "{\"objects\": [",
        "[]",
        "null",
        "{\"objects\": {\"a\": " + line + "}}",
        "{\"things\": []}",
        "{\"objects\": [" + line + "," + stringType.dump() + "]}",
        "{\"objects\": [" + line + ", {\"type\": null}]}",
        "{\"objects\": [" + line + ", 5]}",
        "{\"objects\": [" + line + "," + stringPoints.dump() + "]}",
        "{\"objects\": [" + line + "," + threePoints.dump() + "]}",
        withView("[0, false, false]"),
        withView("{\"rotation\": 45, \"flipHorizontal\": false, \"flipVertical\": false}"),
        withView("{\"rotation\": 360, \"flipHorizontal\": false, \"flipVertical\": false}"),
        withView("{\"rotation\": \"90\", \"flipHorizontal\": false, \"flipVertical\": false}"),
        withView("{\"flipHorizontal\": false, \"flipVertical\": false}"),
        withView("{\"rotation\": 90, \"flipHorizontal\": 1, \"flipVertical\": false}"),
        withView("{\"rotation\": 90, \"flipHorizontal\": false}"),
        withView(
            "{\"rotation\": 0, \"flipHorizontal\": false, \"flipVertical\": false, \"imageWidth\": 640}"),
        withView("{\"rotation\": 0, \"flipHorizontal\": false, \"flipVertical\": false, "
                 "\"imageWidth\": 0, \"imageHeight\": 480}"),
        withView("{\"rotation\": 0, \"flipHorizontal\": false, \"flipVertical\": false, "
                 "\"imageWidth\": 640.5, \"imageHeight\": 480}"),
        withView("{\"rotation\": 0, \"flipHorizontal\": false, \"flipVertical\": false, "
                 "\"imageWidth\": 640, \"imageHeight\": 1e30}"),
        "{\"objects\": [" + line + "," + farRelative.dump() + "]}",
        "{\"objects\": [" + line + "," + farRelative.dump() +
            "], \"view\": {\"rotation\": 90, \"flipHorizontal\": true, \"flipVertical\": false, "
            "\"imageWidth\": 640, \"imageHeight\": 960}}",
    };
    // Two lines and their history make up the state that every bad load must leave untouched.
    ws->addObject(std::make_shared<Measure::LineObject>(ws.get(), Points{{10, 10}, {90, 10}}));
    ws->addObject(std::make_shared<Measure::LineObject>(ws.get(), Points{{10, 20}, {90, 20}}));
    const auto before = ws->objects();
    const int history = ws->historySize();
    int n = 0;
    // Each case gets its own file name, so the message can be checked against that exact path.
    for (const std::string& text : cases) {
        quorel::test::LogCapture log;
        const Measure::FileResult result =
            ws->loadObjects(write("bad" + std::to_string(n++) + ".qrmo", text));
        EXPECT_FALSE(result.ok) << text;
        // The message starts with the quoted path and a fixed sentence. The JSON library's
        // exception text never appears in it.
        EXPECT_EQ(result.message.rfind("'" + (dir / ("bad" + std::to_string(n - 1) + ".qrmo")).string() +
                                           "' holds no measurements this program can read: ",
                                       0),
                  0u)
            << result.message;
        EXPECT_EQ(result.message.find("json.exception"), std::string::npos) << result.message;
        // objects() is compared by pointer, so the same instances must remain, not rebuilt copies.
        EXPECT_EQ(ws->objects(), before) << text;
        EXPECT_EQ(ws->historySize(), history) << text;
        // Each bad file is logged exactly once as an error.
        EXPECT_EQ(log.count(spdlog::level::err, "Failed to deserialize measure objects from '"), 1) << text;
    }

    // A file that is not there: nothing at all.
    quorel::test::LogCapture log;
    // A file that does not exist fails the load without logging anything.
    EXPECT_FALSE(ws->loadObjects((dir / "missing.qrmo").string()).ok);
    EXPECT_EQ(ws->objects(), before);
    EXPECT_EQ(ws->historySize(), history);
    EXPECT_TRUE(log.lines().empty());
}

TEST_F(WorkspaceFiles, WhatIsNoRegularFileReplacesNothingAndReturnsAtOnce)
{
    const std::string valid =
        "{\"objects\": [" + element(std::make_shared<Measure::LineObject>(ws.get(), Points{{1, 2}, {3, 4}})) +
        "]}";
    ws->addObject(std::make_shared<Measure::LineObject>(ws.get(), Points{{10, 10}, {90, 10}}));
    const auto before = ws->objects();
    const int history = ws->historySize();
    for (const auto& row : quorel::test::hostile_cases()) {
        SCOPED_TRACE(row.name);
        const std::filesystem::path file = dir / "hostile.qrmo";
        // make_hostile builds each case at the same path, given a valid document and the document
        // file limit.
        quorel::test::make_hostile(file, row, valid, app::kDocumentFileLimit);
        quorel::test::LogCapture log;
        Measure::FileResult result;
        quorel::test::finishes_promptly([&] { result = ws->loadObjects(file.string()); }, {file});
        EXPECT_FALSE(result.ok);
        EXPECT_NE(result.message.find(quorel::test::hostile_message(file, row)), std::string::npos)
            << result.message;
        // The result carries the case's message, and that same text is logged once as an error.
        EXPECT_EQ(log.count(spdlog::level::err, quorel::test::hostile_message(file, row)), 1);
        EXPECT_EQ(ws->objects(), before);
        EXPECT_EQ(ws->historySize(), history);
    }
}

// A file may bring at most MAX_FILE_OBJECTS objects and MAX_FILE_POINTS points
// in all; one past either is refused whole and the current objects stay.
TEST_F(WorkspaceFiles, FilesPastTheObjectOrPointCapReplaceNothing)
{
    // One valid line element, repeated as many times as lines() is asked for.
    const std::string line = element(std::make_shared<Measure::LineObject>(ws.get(), Points{{1, 2}, {3, 4}}));
    const auto lines = [&](size_t count) {
        std::string text = "{\"objects\": [";
        for (size_t i = 0; i < count; ++i)
            text += (i ? "," : "") + line;
        return text + "]}";
    };
    // polylines builds one MultilineObject per size, with its points laid out 600 to a row: point
    // p sits at (p % 600, p / 600), so point 1201 is at (1, 2).
    const auto polylines = [&](std::vector<size_t> sizes) {
        std::string text = "{\"objects\": [";
        for (size_t i = 0; i < sizes.size(); ++i) {
            Points points(sizes[i]);
            for (size_t p = 0; p < points.size(); ++p)
                points[p] = {static_cast<float>(p % 600), static_cast<float>(p / 600)};
            text += (i ? "," : "") + element(std::make_shared<Measure::MultilineObject>(ws.get(), points));
        }
        return text + "]}";
    };
    // The messages show the caps as 2000 objects and 20000 points. A file one past the point cap
    // is refused whether the extra point sits in one object or the points are split as points / 2
    // and points / 2 + 1.
    constexpr size_t objects = Workspace::MAX_FILE_OBJECTS;
    constexpr size_t points = Workspace::MAX_FILE_POINTS;
    const struct {
        const char* name;
        std::string text;
        size_t loaded; // 0: refused
        const char* message;
    } rows[] = {
        {"as many objects as allowed", lines(objects), objects, ""},
        {"one object more", lines(objects + 1), 0, "The file holds more than 2000 objects."},
        {"as many points as allowed", polylines({points - 2, 2}), 2, ""},
        {"one point more in one object", polylines({points + 1}), 0,
         "The file holds more than 20000 points."},
        {"one point more across objects", polylines({points / 2, points / 2 + 1}), 0,
         "The file holds more than 20000 points."},
    };
    ws->addObject(std::make_shared<Measure::LineObject>(ws.get(), Points{{10, 10}, {90, 10}}));
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        // Undo and then a fresh line before each row. before is taken afterwards, so each row is
        // compared with the state it started from.
        ws->undo();
        ws->addObject(std::make_shared<Measure::LineObject>(ws.get(), Points{{10, 10}, {90, 10}}));
        const auto before = ws->objects();
        const std::string file = write("capped.qrmo", row.text);
        const Measure::FileResult result = ws->loadObjects(file);
        // loaded == 0 marks a refused row. The message is exactly the path sentence plus the
        // reason, and the objects stay as they were.
        if (row.loaded == 0) {
            EXPECT_FALSE(result.ok);
            EXPECT_EQ(result.message,
                      "'" + file + "' holds no measurements this program can read: " + row.message);
            EXPECT_EQ(ws->objects(), before);
        } else {
            EXPECT_TRUE(result.ok) << result.message;
            // An accepted file replaces the objects with exactly its own count.
            EXPECT_EQ(ws->objects().size(), row.loaded);
        }
    }
}

TEST_F(WorkspaceFiles, LoadedObjectsFitTheCurrentImage)
{
    struct Case {
        float angle;
        Vec2f savedFormat;
        Vec2f loadFormat;
    };
    // Saved on a displayed 1920 x 1080 image, loaded on a displayed 1280 x 960 one.
    const Case cases[] = {{0, {1920, 1080}, {1280, 960}}, {90, {1080, 1920}, {960, 1280}}};
    // (960, 540) and (1920, 1080) are (0.5, 0.5) and (1, 1) of the displayed size. On a 1280 x 960
    // display they become (640, 480) and (1280, 960) exactly, turned or not.
    for (const Case& c : cases) {
        FakeCamera saving;
        saving.format = c.savedFormat;
        saving.makeView(c.savedFormat.x, c.savedFormat.y, c.angle);
        auto from = make(saving);
        from->addObject(std::make_shared<Measure::LineObject>(from.get(), Points{{960, 540}, {1920, 1080}}));
        ASSERT_TRUE(from->saveObjects(wide("fit.qrmo")).ok);

        FakeCamera loading;
        loading.format = c.loadFormat;
        loading.makeView(c.loadFormat.x, c.loadFormat.y, c.angle);
        auto to = make(loading);
        ASSERT_TRUE(to->loadObjects((dir / "fit.qrmo").string()).ok);
        const auto points = std::dynamic_pointer_cast<Measure::VertexObject>(to->objects().at(0))->points();
        EXPECT_EQ(points, (Points{{640, 480}, {1280, 960}})) << "view turned by " << c.angle;
    }
}

// An object whose relative points land past the range of numbers on a new
// image size keeps its points, the others follow, and what is saved then
// reads back.
TEST_F(WorkspaceFiles, AnObjectThatCannotFollowANewImageSizeKeepsItsPoints)
{
    // This object's second relative y cannot be scaled to any larger image, so it keeps its points
    // (1, 2) and (3, 4).
    json far = json::parse(element(std::make_shared<Measure::LineObject>(ws.get(), Points{{1, 2}, {3, 4}})));
    far["relativePoints"][1]["y"] = 3.4028234e38;
    // On 640 x 480, (64, 48) and (320, 240) are relative (0.1, 0.1) and (0.5, 0.5).
    const std::string near =
        element(std::make_shared<Measure::LineObject>(ws.get(), Points{{64, 48}, {320, 240}}));
    // The view matches the current 640 x 480 unturned image, so this load succeeds. The same far
    // element without a view is refused in BadFilesReplaceNothing.
    const std::string file =
        write("far.qrmo", "{\"objects\": [" + far.dump() + "," + near +
                              "], \"view\": {\"rotation\": 0, \"flipHorizontal\": false, "
                              "\"flipVertical\": false, \"imageWidth\": 640, \"imageHeight\": 480}}");
    ASSERT_TRUE(ws->loadObjects(file).ok);

    quorel::test::LogCapture log;
    // Doubling the image takes the near line to (128, 96) and (640, 480). The far line keeps its
    // points, and exactly one warning is logged.
    ws->setImageSize({1280, 960});
    const auto points = [&](size_t i) {
        return std::dynamic_pointer_cast<Measure::VertexObject>(ws->objects().at(i))->points();
    };
    EXPECT_EQ(points(0), (Points{{1, 2}, {3, 4}}));
    EXPECT_EQ(points(1), (Points{{128, 96}, {640, 480}}));
    EXPECT_EQ(log.count(spdlog::level::warn, "Workspace::setImageSize: "), 1);

    // The far object is still written, and the saved file, now with its view, loads again.
    ASSERT_TRUE(ws->saveObjects(wide("again.qrmo")).ok);
    const Measure::FileResult again = ws->loadObjects((dir / "again.qrmo").string());
    EXPECT_TRUE(again.ok) << again.message;
}

// A file from before the view state was written: its relative points are laid
// onto the displayed image, turned or not, as such files always were.
TEST_F(WorkspaceFiles, FilesWithoutTheViewTakeTheDisplayedSize)
{
    // A file with no view block. Its points are ignored in favour of its relativePoints.
    const std::string line = R"({"type": 1, "points": [{"x": 1, "y": 2}, {"x": 3, "y": 4}],
        "relativePoints": [{"x": 0.25, "y": 0.5}, {"x": 1, "y": 0.75}],
        "appearance": {"lineColor": -1, "edgeColor": -1, "edgeOverColor": -1, "edgeSize": 5, "lineWidth": 1}})";
    const std::string file = write("old.qrmo", "{\"objects\": [" + line + "]}");
    const struct {
        float angle;
        Points expected;
    } rows[] = {{0, {{320, 480}, {1280, 720}}}, {90, {{240, 640}, {960, 960}}}};
    // At 0 degrees, (0.25, 0.5) and (1, 0.75) of 1280 x 960 give (320, 480) and (1280, 720). At 90
    // degrees the displayed size is 960 x 1280, giving (240, 640) and (960, 960).
    for (const auto& row : rows) {
        FakeCamera loading;
        loading.format = Vec2f{1280, 960};
        loading.makeView(1280, 960, row.angle);
        auto to = make(loading);
        ASSERT_TRUE(to->loadObjects(file).ok);
        EXPECT_EQ(std::dynamic_pointer_cast<Measure::VertexObject>(to->objects().at(0))->points(),
                  row.expected)
            << "view turned by " << row.angle;
    }
}

namespace {

// One line of a CSV export: the fields but the object's id, and the value.
struct CsvRow {
    std::string type;
    std::string measurand;
    std::string unit;
    // The value is parsed from the fourth field with std::stod. The third field, the id, is
    // dropped, since ids differ between workspaces.
    double value;
};

// Parses an export in which every line after the header is a list of quoted fields joined by ","
// with quotes around each comma.
std::vector<CsvRow> csv_rows(const std::string& text)
{
    std::vector<CsvRow> rows;
    size_t at = text.find('\n') + 1; // after the header
    while (at < text.size()) {
        const size_t end = text.find('\n', at);
        std::vector<std::string> fields;
        // Dropping the first character and the one before the newline removes the outer quotes.
        // For example, the text "Line","Length" becomes Line","Length, ready to split.
        const std::string line = text.substr(at + 1, end - at - 2); // without the outer quotes
        for (size_t from = 0;;) {
            // Splitting on the quote-comma-quote separator yields each field without its quotes.
            // The last field is taken when no separator follows.
            const size_t next = line.find("\",\"", from);
            fields.push_back(line.substr(from, next - from));
            if (next == std::string::npos)
                break;
            from = next + 3;
        }
        // Only lines with exactly five fields count as rows. Any other line fails the test instead
        // of being skipped.
        if (fields.size() == 5)
            rows.push_back({fields[0], fields[1], fields[4], std::stod(fields[3])});
        else
            ADD_FAILURE() << "not a CSV line: " << line;
        at = end + 1;
    }
    return rows;
}

// A view state of the live view.
struct View {
    float angle;
    bool flipHorizontal;
    bool flipVertical;
};

// Formats a view state as a short label, for example {90, true, false} as "90 H".
std::string name_of(const View& v)
{
    return fmt::format("{}{}{}", v.angle, v.flipHorizontal ? " H" : "", v.flipVertical ? " V" : "");
}

} // namespace

// Objects saved in any turn and flip of the view and loaded in any other give
// the values that were saved, and lie on the same spot of the image; loaded
// into a camera with half the image size they keep their spot at half the
// size. Undo and redo of the load keep them there.
TEST_F(WorkspaceFiles, ObjectsLoadedInAnyTurnAndFlipGiveTheSavedValues)
{
    // The eight ways the view can show the image: four turns, unflipped and
    // mirrored (by either flip).
    const View views[] = {{0, false, false}, {90, false, false}, {180, false, false}, {270, false, false},
                          {0, true, false},  {90, true, false},  {0, false, true},    {90, false, true}};
    // All camera pixels below are given in this 1280 x 960 format.
    const Vec2f format{1280, 960};
    // In the camera's own pixels; the objects are drawn where each view shows these.
    const std::vector<std::pair<int, Points>> drawn = {
        {1, {{100.5f, 200.25f}, {412.75f, 305.5f}}},
        {5, {{640.25f, 480.5f}, {700.5f, 530.75f}}},
        {6, {{300.5f, 700.25f}, {500.75f, 650.5f}, {420.25f, 820.5f}}},
        {4, {{50.5f, 60.25f}, {250.75f, 140.5f}}},
        {3, {{800.5f, 100.25f}, {1000.75f, 150.5f}, {900.25f, 300.5f}}},
    };
    // Maps camera pixels to where the given view state shows them on an image of the given size.
    const auto shown = [&](const Points& points, Vec2f size, const View& v) {
        Points out;
        for (const Vec2f& p : points)
            out.push_back(quorel::test::shown_point(p, size, v.angle, v.flipHorizontal, v.flipVertical));
        return out;
    };
    // The view is made unturned and then set to the state, the order in which a live view change
    // arrives.
    const auto camera_at = [](FakeCamera& cam, Vec2f size, const View& v) {
        cam.format = size;
        cam.makeView(size.x, size.y);
        cam.setView(v.angle, v.flipHorizontal, v.flipVertical);
    };
    const auto expect_near = [](const Points& actual, const Points& expected, const std::string& what) {
        ASSERT_EQ(actual.size(), expected.size()) << what;
        for (size_t i = 0; i < actual.size(); ++i) {
            EXPECT_NEAR(actual[i].x, expected[i].x, 1e-3f) << what << " point " << i;
            EXPECT_NEAR(actual[i].y, expected[i].y, 1e-3f) << what << " point " << i;
        }
    };

    // For each of the eight saving states, the objects are drawn where that state shows the camera
    // pixels, as a user would draw them on screen.
    for (const View& saved : views) {
        FakeCamera saving;
        camera_at(saving, format, saved);
        auto from = make(saving);
        for (const auto& [type, points] : drawn) {
            const Points p = shown(points, format, saved);
            ObjectPtr object;
            // Type 6 falls to the default branch and becomes an AngleObject.
            switch (type) {
            case 1:
                object = std::make_shared<Measure::LineObject>(from.get(), p);
                break;
            case 3:
                object = std::make_shared<Measure::PolygonObject>(from.get(), p);
                break;
            case 4:
                object = std::make_shared<Measure::RectangleObject>(from.get(), p);
                break;
            case 5:
                object = std::make_shared<Measure::CircleObject>(from.get(), p);
                break;
            default:
                object = std::make_shared<Measure::AngleObject>(from.get(), p);
                break;
            }
            from->addObject(object);
        }
        // Each saved vertex as a pixel of the camera's image (a rectangle
        // orders its corners from the two it was drawn with, in the view).
        std::vector<Points> vertices;
        for (size_t i = 0; i < drawn.size(); ++i) {
            const Points& d = drawn[i].second;
            // A rectangle stores four corners, so all four corners of the drawn box are
            // candidates. Every other kind stores exactly its drawn points.
            const Points candidates =
                drawn[i].first == 4 ? Points{d[0], {d[1].x, d[0].y}, d[1], {d[0].x, d[1].y}} : d;
            Points mine;
            // For each stored vertex, the camera pixel whose shown position lies within 1e-3 of it
            // is collected. The result gives the stored vertices in camera pixels, in stored
            // order.
            for (const Vec2f& v :
                 std::dynamic_pointer_cast<Measure::VertexObject>(from->objects()[i])->points())
                for (const Vec2f& c : candidates)
                    if (const Vec2f s = shown({c}, format, saved)[0];
                        std::abs(s.x - v.x) < 1e-3f && std::abs(s.y - v.y) < 1e-3f)
                        mine.push_back(c);
            // Every candidate must match exactly one stored vertex, otherwise the mapping is
            // ambiguous.
            ASSERT_EQ(mine.size(), candidates.size()) << name_of(saved) << ", object " << i;
            vertices.push_back(mine);
        }
        const std::string file = (dir / "turned.qrmo").string();
        ASSERT_TRUE(from->saveObjects(wide("turned.qrmo")).ok);
        // The saving workspace's CSV is the reference that every loaded workspace must reproduce.
        ASSERT_TRUE(from->exportCsv(wide("saved.csv")).ok);
        const std::vector<CsvRow> expected = csv_rows(read((dir / "saved.csv").string()));
        // Eleven rows: one for the line, four for the circle, one for the angle, three for the
        // rectangle and two for the polygon.
        ASSERT_EQ(expected.size(), 1u + 1u + 4u + 3u + 2u);

        for (const View& loaded : views) {
            const std::string what = "saved at " + name_of(saved) + ", loaded at " + name_of(loaded);
            FakeCamera same;
            camera_at(same, format, loaded);
            auto to = make(same);
            // A stray line is added first. The load replaces it, and undo brings it back.
            to->addObject(std::make_shared<Measure::LineObject>(to.get(), Points{{1, 1}, {2, 2}}));
            ASSERT_TRUE(to->loadObjects(file).ok) << what;
            // check compares every vertex with where the loading state shows the same camera
            // pixel. It also compares every CSV field, with values within 1e-5 plus 1e-5 of their
            // size.
            const auto check = [&](const std::string& when) {
                const auto objects = to->objects();
                ASSERT_EQ(objects.size(), drawn.size()) << what << when;
                for (size_t i = 0; i < drawn.size(); ++i)
                    expect_near(std::dynamic_pointer_cast<Measure::VertexObject>(objects[i])->points(),
                                shown(vertices[i], format, loaded),
                                what + when + ", object " + std::to_string(i));
                ASSERT_TRUE(to->exportCsv(wide("loaded.csv")).ok);
                const std::vector<CsvRow> values = csv_rows(read((dir / "loaded.csv").string()));
                ASSERT_EQ(values.size(), expected.size()) << what << when;
                for (size_t i = 0; i < values.size(); ++i) {
                    EXPECT_EQ(values[i].type, expected[i].type) << what << when;
                    EXPECT_EQ(values[i].measurand, expected[i].measurand) << what << when;
                    EXPECT_EQ(values[i].unit, expected[i].unit) << what << when;
                    EXPECT_NEAR(values[i].value, expected[i].value, 1e-5 + 1e-5 * std::abs(expected[i].value))
                        << what << when << ": " << values[i].type << " " << values[i].measurand;
                }
            };
            check("");
            // Undo leaves only the stray line. Redo rebuilds the loaded objects from the snapshot,
            // and they are checked again.
            to->undo();
            ASSERT_EQ(to->objects().size(), 1u) << what << ": the load is undone";
            to->redo();
            check(", after undo and redo");

            // Half the image size: the same spots of the smaller image.
            FakeCamera half;
            // On the half-size image the camera pixels are halved too: (100.5, 200.25) becomes
            // (50.25, 100.125) before it is shown.
            const Vec2f halfFormat{format.x / 2, format.y / 2};
            camera_at(half, halfFormat, loaded);
            auto small = make(half);
            ASSERT_TRUE(small->loadObjects(file).ok) << what;
            const auto objects = small->objects();
            ASSERT_EQ(objects.size(), drawn.size()) << what;
            for (size_t i = 0; i < drawn.size(); ++i) {
                Points scaled;
                for (const Vec2f& p : vertices[i])
                    scaled.push_back({p.x / 2, p.y / 2});
                expect_near(std::dynamic_pointer_cast<Measure::VertexObject>(objects[i])->points(),
                            shown(scaled, halfFormat, loaded),
                            what + ", half size, object " + std::to_string(i));
            }
        }
    }
}

TEST_F(WorkspaceFiles, FailedSavesLeaveTheOldFile)
{
    // A good document and a good CSV are saved first, so the failing writes below can be checked
    // against them.
    ws->addObject(std::make_shared<Measure::LineObject>(ws.get(), Points{{10, 10}, {90, 10}}));
    ASSERT_TRUE(ws->saveObjects(wide("good.qrmo")).ok);
    ASSERT_TRUE(ws->exportCsv(wide("good.csv")).ok);
    const std::string good = read((dir / "good.qrmo").string());
    const std::string goodCsv = read((dir / "good.csv").string());

    // A text that cannot be written as UTF-8: no document, and no empty file.
    const auto note = std::make_shared<Measure::AnnotationObject>(ws.get(), Points{{5, 5}});
    // A single unpaired code unit has no UTF-8 form. objectsToJson then returns an empty string,
    // and saveObjects fails without touching the existing file.
    note->setText(std::wstring(1, static_cast<wchar_t>(0xD800)));
    ws->addObject(note);
    quorel::test::LogCapture log;
    EXPECT_EQ(ws->objectsToJson(), "");
    const Measure::FileResult result = ws->saveObjects(wide("good.qrmo"));
    EXPECT_FALSE(result.ok);
    EXPECT_EQ(read((dir / "good.qrmo").string()), good);
    EXPECT_GE(log.count(spdlog::level::err, "Failed to save measure objects. what(): "), 1);

    // A folder that is not there: the write fails and says why in the
    // system's words; the log names the file.
    const Measure::FileResult noFolder = ws->exportCsv(wide("missing/out.csv"));
    // The message is the system's error text. The log line names the full path that failed to
    // open.
    EXPECT_FALSE(noFolder.ok);
    EXPECT_EQ(noFolder.message, "No such file or directory");
    EXPECT_EQ(log.count(spdlog::level::err, "Failed to save CSV: Failed to open for write : " +
                                                (dir / "missing" / "out.csv").string()),
              1);
    // The earlier CSV file remains unchanged.
    EXPECT_EQ(read((dir / "good.csv").string()), goodCsv);
}

TEST_F(WorkspaceFiles, CsvLines)
{
    const auto magnification = ws->selectedConfiguration();
    ASSERT_NE(magnification, nullptr);
    // Millimetre at 1 dot per unit, so each value equals the pixel measure.
    magnification->unitParameter->setValue(L"Millimeter");
    magnification->dotsPerUnitParameter->setValue(1.0);

    // With no objects the export is the header line alone.
    ASSERT_TRUE(ws->exportCsv(wide("header.csv")).ok);
    EXPECT_EQ(read((dir / "header.csv").string()),
              "\"Object Type\",\"Unit of Measurement\",\"ID\",\"Value\",\"Unit\"\n");

    const auto line = std::make_shared<Measure::LineObject>(ws.get(), Points{{0, 0}, {12.5f, 0}});
    const auto rect = std::make_shared<Measure::RectangleObject>(ws.get(), Points{{0, 0}, {4, 2}});
    const auto angle = std::make_shared<Measure::AngleObject>(ws.get(), Points{{10, 0}, {0, 0}, {0, 10}});
    const auto note = std::make_shared<Measure::AnnotationObject>(ws.get(), Points{{5, 5}});
    const auto circle = std::make_shared<Measure::CircleObject>(ws.get(), Points{{50, 50}, {60, 50}});
    const auto negative = std::make_shared<NegativeLine>(ws.get(), Points{{0, 0}, {1, 0}});
    const auto calibration = std::make_shared<Measure::CalibrationObject>(ws.get(), Points{{0, 0}, {0, 7}});
    // The CSV lists the objects in adding order. The annotation adds no row.
    for (const ObjectPtr& o : std::vector<ObjectPtr>{line, rect, angle, note, circle, negative, calibration})
        ws->addObject(o);

    const auto row = [](const char* type, const char* measurand, int id, const std::string& value,
                        const char* unit) {
        // Every field is quoted, including the id and the value.
        return fmt::format("\"{}\",\"{}\",\"{}\",\"{}\",\"{}\"\n", type, measurand, id, value, unit);
    };
    // {:f} gives six decimals, the form the export uses, for values that are not round, such as
    // the circle's area and perimeter.
    const auto f = [](float v) { return fmt::format("{:f}", static_cast<double>(v)); };
    // The line is 12.5 long, and the 4 by 2 rectangle gives area 8, width 4 and height 2. The
    // angle at (0, 0) between (10, 0) and (0, 10) is 90 degrees. The circle centred at (50, 50)
    // through (60, 50) has radius 10 and diameter 20. The calibration line appears as Unknown with
    // length 7.
    const std::string expected = "\"Object Type\",\"Unit of Measurement\",\"ID\",\"Value\",\"Unit\"\n" +
                                 row("Line", "Length", line->id(), "12.500000", "mm") +
                                 row("Rectangle", "Area", rect->id(), "8.000000", "mm\u00B2") +
                                 row("Rectangle", "Width", rect->id(), "4.000000", "mm") +
                                 row("Rectangle", "Height", rect->id(), "2.000000", "mm") +
                                 row("Angle", "Angle", angle->id(), "90.000000", "\u00B0") +
                                 row("Circle", "Area", circle->id(), f(circle->area()), "mm\u00B2") +
                                 row("Circle", "Perimeter", circle->id(), f(circle->perimeter()), "mm") +
                                 row("Circle", "Diameter", circle->id(), "20.000000", "mm") +
                                 row("Circle", "Radius", circle->id(), "10.000000", "mm") +
                                 row("Line", "Length", negative->id(), "-0.500000", "mm") +
                                 row("Unknown", "Length", calibration->id(), "7.000000", "mm");

    // The same text under a locale whose decimal separator is a comma.
    Measure::FileResult result;
    {
        // The export runs while the comma locale is in force, and the expected text still uses
        // points as decimal separators. The locale object ends with the block.
        quorel::test::CommaLocale comma;
        ASSERT_TRUE(comma.active()) << "the comma locale could not be put in force";
        result = ws->exportCsv(wide("values.csv"));
    }
    ASSERT_TRUE(result.ok) << result.message;
    EXPECT_EQ(read((dir / "values.csv").string()), expected);
}
