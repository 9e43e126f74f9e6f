// The measurement workspace: its undo history, the selection, following the
// live view's rotation and flips, relative points across format changes, the
// live view that comes and goes, the calibration values, and drawing on and
// off screen (also on another thread).

#include "FakeContext.h"
#include "WorkspaceFixture.h"
#include "app/Localization.h"
#include "kyrgx/ImageFont.h"
#include "kyrgx/Style.h"
#include "measure/AnnotationLabel.h"
#include "measure/CalibrationObject.h"
#include "measure/LineObject.h"
#include "measure/PolygonObject.h"
#include "measure/Workspace.h"
#include "support/LogCapture.h"

#include <atomic>
#include <fmt/format.h>
#include <gtest/gtest.h>
#include <thread>

using Measure::Workspace;
using quorel::test::Canvas;
using quorel::test::FakeCamera;
using Points = std::vector<kyrgx::Vec2<float>>;
using Vec2f = kyrgx::Vec2<float>;
using ObjectPtr = std::shared_ptr<Measure::IMeasureObject>;

namespace {

// Casts to VertexObject and calls points() on the result, so the object passed in must derive from
// VertexObject; every object these tests pass through it does. The points are in displayed image
// pixels, as the rotation cases show.
Points points_of(const ObjectPtr& object)
{
    return std::dynamic_pointer_cast<Measure::VertexObject>(object)->points();
}

// The relative points are each point divided by the displayed image size. For example, (960, 540)
// on a displayed 1920 x 1080 image gives (0.5, 0.5), and after a quarter turn the divisor swaps to
// height by width.
Points relative_of(const ObjectPtr& object)
{
    return std::dynamic_pointer_cast<Measure::VertexObject>(object)->relativePoints();
}

// Turned and scaled points come from float arithmetic, so each coordinate is compared within 1e-3
// rather than exactly. The ASSERT_EQ on the sizes returns from this helper at once, so the loop
// never indexes past the shorter list.
void expect_points(const Points& actual, const Points& expected, const std::string& what)
{
    ASSERT_EQ(actual.size(), expected.size()) << what;
    for (size_t i = 0; i < actual.size(); ++i) {
        EXPECT_NEAR(actual[i].x, expected[i].x, 1e-3f) << what << " point " << i;
        EXPECT_NEAR(actual[i].y, expected[i].y, 1e-3f) << what << " point " << i;
    }
}

class WorkspaceTest : public ::testing::Test {
protected:
    // Every test starts from an empty settings folder and a reset appearance, so units,
    // configurations and colours set by an earlier test are not read here. A missing simulated
    // camera A ends the test before any workspace is built.
    void SetUp() override
    {
        quorel::test::empty_settings_folder();
        quorel::test::use_data_folder();
        quorel::test::reset_appearance();
        cameraA = quorel::test::simulated_camera(quorel::test::kCameraA);
        ASSERT_FALSE(cameraA.empty());
    }
    void TearDown() override { quorel::test::reset_appearance(); }

    // A workspace on camera A, its live view made first when asked.
    std::unique_ptr<Workspace> make()
    {
        // The workspace gets no parent and the fake camera's host. A live view made by
        // camera.makeView after this call is still found later, as LiveViewThatGoesIsNeverUsed
        // shows.
        auto ws = std::make_unique<Workspace>(nullptr, camera.host());
        // Counting every changed callback lets a test check how many notifications one call
        // raises; a single addObject raises two.
        ws->changed = [this](app::Plugin::IWorkspace*) { ++changes; };
        // setDevice gives the workspace camera A's default microscope configuration, 100 dots per
        // centimetre in CalibrationValues. A workspace never given a device measures in pixels
        // instead.
        ws->setDevice(cameraA);
        return ws;
    }
    // The line is bound to the workspace it will be added to. Its length() is measured in that
    // workspace's calibration: 200 pixels at 0.1 dots per unit give 2000 in CalibrationValues.
    ObjectPtr line(Workspace& ws, Points p)
    {
        return std::make_shared<Measure::LineObject>(&ws, std::move(p));
    }

    vsx::DeviceInfo cameraA;
    FakeCamera camera;
    // Tests set this back to zero just before the step whose notifications they count.
    int changes = 0;
};

} // namespace

TEST_F(WorkspaceTest, UndoAndRedoStepThroughRebuiltCopies)
{
    auto ws = make();
    EXPECT_EQ(ws->historySize(), 1) << "a new workspace holds one snapshot";
    // With only the starting snapshot there is nothing to step to. Undo and redo leave the index
    // at 1 and raise no notification.
    ws->undo();
    ws->redo();
    EXPECT_EQ(ws->historyIndex(), 1);
    EXPECT_EQ(changes, 0);

    // The objects are kept after adding, so the copies that undo rebuilds can be compared with the
    // originals by pointer and by points.
    const ObjectPtr a = line(*ws, {{1, 1}, {10, 1}});
    const ObjectPtr b = line(*ws, {{2, 2}, {20, 2}});
    // After a and b the history holds three snapshots: the start, the state after a and the state
    // after b.
    ws->addObject(a);
    EXPECT_EQ(changes, 2) << "the snapshot and the addition";
    ws->addObject(b);
    // Undo goes back to snapshot 2 and rebuilds the objects from its text. The one object left has
    // a's points but is a new instance.
    ws->undo();
    auto objects = ws->objects();
    ASSERT_EQ(objects.size(), 1u);
    EXPECT_NE(objects[0], a) << "a rebuilt copy";
    expect_points(points_of(objects[0]), points_of(a), "A after undo");
    EXPECT_TRUE(ws->canRedo());

    // Redo rebuilds snapshot 3, with b second in adding order, again as a rebuilt copy.
    ws->redo();
    objects = ws->objects();
    ASSERT_EQ(objects.size(), 2u);
    expect_points(points_of(objects[1]), points_of(b), "B after redo");

    // Undo, then a new object: the redo tail is gone.
    ws->undo();
    // Adding after the undo records a new snapshot 3 in place of the old one. Redo then has
    // nothing to step to, and the document keeps a's copy and C.
    ws->addObject(line(*ws, {{3, 3}, {30, 3}}));
    EXPECT_FALSE(ws->canRedo());
    ws->redo();
    objects = ws->objects();
    ASSERT_EQ(objects.size(), 2u);
    expect_points(points_of(objects[1]), {{3, 3}, {30, 3}}, "C stays last");
}

TEST_F(WorkspaceTest, HistoryKeepsTheNewest200Snapshots)
{
    auto ws = make();
    // 250 additions plus the starting snapshot make 251 snapshots. Only the newest 200 are kept,
    // so the start and the states after additions 1 to 50 are dropped.
    for (int i = 0; i < 250; ++i) {
        const auto f = static_cast<float>(i);
        ws->addObject(line(*ws, {{f, f}, {f + 5, f}}));
    }
    EXPECT_EQ(ws->historySize(), 200);
    EXPECT_EQ(ws->historyIndex(), 200);
    int steps = 0;
    // Undoing down to the oldest kept snapshot takes 199 steps, from index 200 to index 1.
    while (ws->canUndo()) {
        ws->undo();
        ++steps;
    }
    EXPECT_EQ(steps, 199);
    // The oldest kept state is the one after addition 51. Its last line comes from i = 50 and runs
    // from (50, 50) to (55, 50).
    const auto objects = ws->objects();
    ASSERT_EQ(objects.size(), 51u) << "the state after the 51st addition";
    expect_points(points_of(objects.back()), {{50, 50}, {55, 50}}, "the 51st line");
}

TEST_F(WorkspaceTest, SnapshotsShareTheTextsOfUnchangedObjects)
{
    auto ws = make();
    // Each of the 100 additions records a snapshot with one more line, each line ending at a
    // different x.
    for (int i = 0; i < 100; ++i)
        ws->addObject(line(*ws, {{1, 1}, {static_cast<float>(i + 2), 1}}));
    // Taken after the 100 additions, so the difference below counts only the 99 repeated
    // snapshots.
    const size_t afterHundred = ws->historyBytes();
    for (int i = 0; i < 99; ++i)
        ws->pushSnapshot();
    // 99 more snapshots of the same 100 objects add pointers, not texts.
    EXPECT_LT(ws->historyBytes() - afterHundred, 99u * 100u * 24u);
    // Two consecutive snapshots of the same objects yield identical text. The bound above allows
    // fewer than 24 bytes per object for each extra snapshot.
    EXPECT_EQ(ws->snapshotText(ws->historyIndex()), ws->snapshotText(ws->historyIndex() - 1));
}

TEST_F(WorkspaceTest, CalibrationLinesAreNoPartOfTheHistory)
{
    auto ws = make();
    // The history now holds two snapshots: the start and this line.
    ws->addObject(line(*ws, {{1, 1}, {10, 1}}));
    // The calibration line goes through the same addObject as any other object. The checks below
    // show it neither records a snapshot nor is written into one.
    const auto calibration = std::make_shared<Measure::CalibrationObject>(ws.get(), Points{{5, 5}, {50, 5}});
    ws->addObject(calibration);
    EXPECT_EQ(ws->historySize(), 2) << "adding records nothing";
    // Selecting vertex 1 and moving it to (60, 5) drags the far end of the calibration line.
    // pushSnapshot given that object records nothing.
    calibration->setSelectedVertex(1);
    calibration->moveSelectedVertex({60, 5});
    ws->pushSnapshot(calibration);
    EXPECT_EQ(ws->historySize(), 2) << "dragging records nothing";

    // Undo rebuilds the document; the running calibration's line stays.
    ws->undo();
    // Undo goes back to snapshot 1, which held no objects. The rebuilt document therefore holds
    // only the calibration line, and it is the same instance, not a copy.
    auto objects = ws->objects();
    ASSERT_EQ(objects.size(), 1u);
    EXPECT_EQ(objects[0], calibration);
    // Redo rebuilds the ordinary line beside the running calibration line, giving two objects.
    ws->redo();
    EXPECT_EQ(ws->objects().size(), 2u);

    // Removing the calibration line takes it out of the objects without a snapshot, leaving only
    // the rebuilt line.
    ws->removeObject(calibration);
    EXPECT_EQ(ws->historySize(), 2) << "removing records nothing";
    EXPECT_EQ(ws->objects().size(), 1u);
}

TEST_F(WorkspaceTest, SelectionRemovalAndDeletion)
{
    auto ws = make();
    const ObjectPtr a = line(*ws, {{1, 1}, {10, 1}});
    const ObjectPtr b = line(*ws, {{2, 2}, {20, 2}});
    ws->addObject(a);
    ws->addObject(b);

    // An empty selection still records a snapshot, equal to the one before.
    changes = 0;
    // With nothing selected, the history still grows from 3 to 4. Snapshot 4 has the same text as
    // snapshot 3, and at least one notification is raised.
    ws->deleteSelected();
    EXPECT_EQ(ws->historySize(), 4);
    EXPECT_EQ(ws->snapshotText(4), ws->snapshotText(3));
    EXPECT_GE(changes, 1);

    // Removing nothing records and raises nothing.
    changes = 0;
    // A null object is ignored: no snapshot is recorded and no notification is raised.
    ws->removeObject(nullptr);
    EXPECT_EQ(ws->historySize(), 4);
    EXPECT_EQ(changes, 0);

    // Selected twice, deleted once.
    ws->select(a, false);
    // An additive select of an object already selected adds it a second time, so selectedObjects
    // holds a twice. deleteSelected still removes it once, leaving b.
    ws->select(a, true);
    EXPECT_EQ(ws->selectedObjects().size(), 2u);
    // The selection holds only lines, so the helper reports no calibration object.
    EXPECT_TRUE(Measure::selection_has_calibration_object(*ws) == false);
    ws->deleteSelected();
    ASSERT_EQ(ws->objects().size(), 1u);
    EXPECT_EQ(ws->objects()[0], b);
    EXPECT_TRUE(ws->selectedObjects().empty());

    // A non-additive select empties the selection first. Selecting null afterwards therefore
    // leaves nothing selected.
    ws->select(b, false);
    ws->select(nullptr, false);
    EXPECT_TRUE(ws->selectedObjects().empty()) << "not additive: emptied first";

    // Undo drops the selection of objects that are gone.
    ws->select(b, false);
    // Undo rebuilds every object from the snapshot, so the instance b is no longer in the
    // document. The selection that held it comes back empty.
    ws->undo();
    EXPECT_TRUE(ws->selectedObjects().empty());
    EXPECT_FALSE(ws->isSelected(b));
}

TEST_F(WorkspaceTest, PickingTakesTheOldestObject)
{
    // Picking runs with a 640 x 480 live view in place, made before the workspace.
    camera.makeView(640, 480);
    auto ws = make();
    const ObjectPtr first = line(*ws, {{100, 100}, {300, 100}});
    const ObjectPtr second = line(*ws, {{100, 100}, {100, 300}});
    ws->addObject(first);
    ws->addObject(second);
    // Both lines start at (100, 100), and the first one added is returned. The same call records
    // it as the hovered object.
    EXPECT_EQ(ws->objectAt(100, 100, false), first);
    EXPECT_EQ(ws->hoveredObject(), first);
    EXPECT_EQ(ws->objectAt(100, 200, true), second) << "on the second's edge";
    // (500, 400) touches neither line. objectAt returns null and also clears the hovered object.
    EXPECT_EQ(ws->objectAt(500, 400, true), nullptr);
    EXPECT_EQ(ws->hoveredObject(), nullptr) << "empty space clears the hovered object";
}

TEST_F(WorkspaceTest, RotationsTurnObjectsQuarterByQuarter)
{
    struct Case {
        float from;
        float to;
        Points start;
        Points expected;
        const char* what;
    };
    // Camera images are 400 x 300.
    const Case cases[] = {
        {0, 90, {{10, 20}, {100, 50}}, {{280, 10}, {250, 100}}, "0 to 90: clockwise"},
        {270, 0, {{20, 390}, {50, 300}}, {{10, 20}, {100, 50}}, "270 to 0: clockwise"},
        {0, 270, {{10, 20}, {100, 50}}, {{20, 390}, {50, 300}}, "0 to 270: counter-clockwise"},
        {0, 180, {{10, 20}, {100, 50}}, {{390, 280}, {300, 250}}, "0 to 180: two quarter turns"},
        {90, 270, {{280, 10}, {250, 100}}, {{20, 390}, {50, 300}}, "90 to 270: two quarter turns"},
        {90, 90, {{280, 10}, {250, 100}}, {{280, 10}, {250, 100}}, "unchanged"},
    };
    // For a 400 x 300 image, a clockwise quarter turn maps (x, y) to (300 - y, x), so (10, 20)
    // becomes (280, 10) and (100, 50) becomes (250, 100). A counter-clockwise turn maps it to (y,
    // 400 - x), giving (20, 390) and (50, 300).
    for (const Case& c : cases) {
        // Each case builds a fresh camera, view and workspace at the angle from. The workspace
        // reads its starting angle from the view, and no state carries over from the previous
        // case.
        camera.format = Vec2f{400, 300};
        camera.makeView(400, 300, c.from);
        auto ws = make();
        EXPECT_EQ(ws->viewAngle(), c.from) << "taken from the view with the camera";
        const ObjectPtr object = line(*ws, c.start);
        ws->addObject(object);
        // Kept for the unchanged case, where the relative points must stay exactly as they were
        // before the call.
        const Points relativeBefore = relative_of(object);
        // The controller is turned before the workspace is told. The cases show the objects turn
        // by (to - from) modulo 360: 270 to 0 is one clockwise quarter, and 90 to 270 is two.
        camera.controller->setAngle(c.to);
        ws->updateViewTransform(1.0f, c.to, false, false);
        expect_points(points_of(object), c.expected, c.what);
        // Relative points follow the turn (the displayed size swaps at 90 and 270).
        const Vec2f shown = (static_cast<int>(c.to) / 90) % 2 == 1 ? Vec2f{300, 400} : Vec2f{400, 300};
        Points relative;
        for (const Vec2f& p : c.expected)
            relative.push_back({p.x / shown.x, p.y / shown.y});
        expect_points(relative_of(object), c.from == c.to ? relativeBefore : relative, c.what);
    }
}

// The live view mirrors the camera's image first and turns it after: drawn
// objects stay on their spot of the image whatever order the turns and flips
// come in, and their relative points follow.
TEST_F(WorkspaceTest, ObjectsStayOnTheImageThroughTurnsAndFlips)
{
    struct Step {
        float angle;
        bool flipHorizontal;
        bool flipVertical;
    };
    const struct {
        const char* name;
        std::vector<Step> steps;
    } paths[] = {
        {"flipped, then turned",
         {{0, true, false}, {90, true, false}, {180, true, false}, {270, true, false}}},
        {"turned, then flipped",
         {{90, false, false}, {90, true, false}, {90, true, true}, {90, false, true}}},
        {"turned and flipped in one event", {{270, true, false}, {0, false, true}, {90, true, true}}},
        {"there and back", {{270, false, false}, {270, false, true}, {0, false, true}, {0, false, false}}},
    };
    const Vec2f format{400, 300};
    // Drawn at no turn and no flip: the camera's own pixels.
    const Points drawn{{10, 20}, {100, 50}};
    // Every path starts from a fresh unturned, unflipped view. The drawn points are therefore the
    // camera's own pixels at the start of each path.
    for (const auto& path : paths) {
        camera.format = format;
        camera.makeView(format.x, format.y);
        auto ws = make();
        const ObjectPtr object = line(*ws, drawn);
        ws->addObject(object);
        std::string what = path.name;
        for (const Step& step : path.steps) {
            // The label collects every step taken so far, so a failure names the whole sequence
            // that led to it.
            what += fmt::format(" / {} {}{}", step.angle, step.flipHorizontal ? "H" : "",
                                step.flipVertical ? "V" : "");
            camera.setView(step.angle, step.flipHorizontal, step.flipVertical);
            ws->updateViewTransform(1.0f, step.angle, step.flipHorizontal, step.flipVertical);
            // angle % 180 == 90 picks the swapped 300 x 400 size for 90 and 270 degrees.
            const Vec2f shown = static_cast<int>(step.angle) % 180 == 90 ? Vec2f{300, 400} : format;
            Points expected;
            Points relative;
            // Each step's expectation is computed from the original drawn points, not from the
            // previous step's result, so an error in one step cannot hide in the next.
            for (const Vec2f& p : drawn) {
                expected.push_back(
                    quorel::test::shown_point(p, format, step.angle, step.flipHorizontal, step.flipVertical));
                relative.push_back({expected.back().x / shown.x, expected.back().y / shown.y});
            }
            expect_points(points_of(object), expected, what);
            expect_points(relative_of(object), relative, what + " (relative)");
        }
        // The same state again moves nothing.
        const Step& last = path.steps.back();
        // Repeating the last state must change nothing. The points are compared exactly, not
        // within a tolerance, and the stored flip flags must match.
        const Points before = points_of(object);
        ws->updateViewTransform(1.0f, last.angle, last.flipHorizontal, last.flipVertical);
        EXPECT_EQ(points_of(object), before) << what;
        EXPECT_EQ(ws->viewFlipHorizontal(), last.flipHorizontal) << what;
        EXPECT_EQ(ws->viewFlipVertical(), last.flipVertical) << what;
    }
}

TEST_F(WorkspaceTest, RelativePointsUseTheDisplayedSize)
{
    struct Case {
        float angle;
        Vec2f savedFormat;
        Vec2f newFormat;
    };
    // The displayed image is 1920 x 1080, then 1280 x 960, in both views.
    const Case cases[] = {{0, {1920, 1080}, {1280, 960}}, {90, {1080, 1920}, {960, 1280}}};
    for (const Case& c : cases) {
        camera.format = c.savedFormat;
        // At 90 degrees the camera format 1080 x 1920 is shown as 1920 x 1080. The point (1920,
        // 1080) therefore lies at the displayed corner in both cases.
        camera.makeView(c.savedFormat.x, c.savedFormat.y, c.angle);
        auto ws = make();
        const ObjectPtr object = line(*ws, {{960, 540}, {1920, 1080}});
        ws->addObject(object);
        // (960, 540) / (1920, 1080) gives (0.5, 0.5), and (1920, 1080) gives (1, 1).
        expect_points(relative_of(object), {{0.5f, 0.5f}, {1, 1}}, "relative to the displayed size");
        camera.format = c.newFormat;
        // setImageSize lays the relative points onto the new displayed size: (0.5, 0.5) of 1280 x
        // 960 is (640, 480).
        ws->setImageSize(c.newFormat);
        expect_points(points_of(object), {{640, 480}, {1280, 960}}, "after the format change");

        // A drag keeps the relative points current, also after an undo.
        ws->undo();
        ws->redo();
        const ObjectPtr copy = ws->objects().at(0);
        // The move gives (704, 528) and (1344, 1008). Scaling back to 1920 x 1080 multiplies x by
        // 1.5 and y by 1.125, giving (1056, 594) and (2016, 1134). That result holds only if the
        // move updated the relative points.
        copy->moveBy({64, 48});
        camera.format = c.savedFormat;
        ws->setImageSize(c.savedFormat);
        expect_points(points_of(copy), {{1056, 594}, {2016, 1134}}, "dragged, then scaled back");
    }

    // Turned after drawing, then a new format: the objects keep their place.
    camera.format = Vec2f{400, 300};
    camera.makeView(400, 300);
    auto ws = make();
    const ObjectPtr object = line(*ws, {{40, 30}, {200, 150}});
    ws->addObject(object);
    // A clockwise quarter turn of 400 x 300 maps (x, y) to (300 - y, x): (40, 30) goes to (270,
    // 40) and (200, 150) to (150, 200).
    camera.controller->setAngle(90);
    ws->updateViewTransform(1.0f, 90.0f, false, false);
    expect_points(points_of(object), {{270, 40}, {150, 200}}, "turned");
    // The displayed image becomes 600 x 800, twice 300 x 400, so every turned point doubles: (540,
    // 80) and (300, 400).
    camera.format = Vec2f{800, 600};
    ws->setImageSize({800, 600});
    expect_points(points_of(object), {{540, 80}, {300, 400}}, "turned, then twice the size");
}

TEST_F(WorkspaceTest, ClosedCameraDrawsOnlyTheCalibrationLine)
{
    auto ws = make();
    // No live view is made in this test, so the workspace has no view to take sizes from.
    ws->addObject(line(*ws, {{100, 100}, {300, 100}}));
    const auto calibration =
        std::make_shared<Measure::CalibrationObject>(ws.get(), Points{{100, 300}, {300, 300}});
    Canvas frame(640, 480);
    // Counts the canvas pixels that no longer show the ground colour, that is, the pixels any
    // drawing touched.
    const auto drawn = [&] { return 640 * 480 - frame.count(Canvas::ground); };

    // Before relative points are stored, the line is drawn even without a view. A 200-pixel line
    // touches more than 150 pixels.
    ws->renderObjects(*frame.g, nullptr);
    EXPECT_GT(drawn(), 150) << "the line is drawn";

    // After storeRelativePoints with false, relativePointsApplied is false. renderObjects then
    // draws nothing, while renderCalibrationObject still draws the line it is given.
    ws->storeRelativePoints({640, 480}, false);
    EXPECT_FALSE(ws->relativePointsApplied());
    frame.clear();
    ws->renderObjects(*frame.g, nullptr);
    EXPECT_EQ(drawn(), 0) << "nothing while the camera is closed";
    ws->renderCalibrationObject(*frame.g, nullptr, calibration);
    EXPECT_GT(drawn(), 150) << "the calibration line is";

    // setImageSize lays the stored relative points onto 640 x 480 and marks them as applied.
    ws->setImageSize({640, 480});
    EXPECT_TRUE(ws->relativePointsApplied());
}

TEST_F(WorkspaceTest, LiveViewThatGoesIsNeverUsed)
{
    auto ws = make();
    // Without a view there is no transform helper. Both conversions return (0, 0), and the image
    // rect has zero width.
    EXPECT_EQ(ws->liveView(), nullptr);
    EXPECT_EQ(ws->transformHelper(), nullptr) << "no helper remains without a controller";
    EXPECT_EQ(ws->imageToWindow({5, 5}), (Vec2f{0, 0}));
    EXPECT_EQ(ws->windowToImage({5, 5}), (Vec2f{0, 0}));
    const Measure::ImageRect none = ws->imageRect();
    EXPECT_EQ(none.right - none.left, 0);

    // The view is made after the workspace, and liveView() finds it with no call on the workspace
    // in between.
    camera.makeView(640, 480);
    EXPECT_EQ(ws->liveView(), camera.view.get());
    ASSERT_NE(ws->transformHelper(), nullptr);
    // At zoom 2, imageToWindow returns the controller's own imageToView result, so the conversion
    // follows the controller's current zoom.
    camera.controller->setZoom(2.0f);
    EXPECT_EQ(ws->imageToWindow({100, 100}), camera.controller->imageToView({100, 100}));

    // The view goes: nothing is left of it.
    camera.dropView();
    // Once the view is dropped, liveView returns null and imageToWindow falls back to (0, 0), as
    // before any view existed.
    EXPECT_EQ(ws->liveView(), nullptr);
    EXPECT_EQ(ws->imageToWindow({100, 100}), (Vec2f{0, 0}));

    // A new view of the camera, turned: found again, its rotation taken.
    camera.makeView(480, 640, 90);
    EXPECT_EQ(ws->liveView(), camera.view.get());
    EXPECT_EQ(ws->viewAngle(), 90.0f);
    // windowToImage goes through the new, turned controller.
    EXPECT_EQ(ws->windowToImage({10, 20}), camera.controller->viewToImage({10, 20}));
}

TEST_F(WorkspaceTest, ImageRectCoversTheDisplayedImage)
{
    camera.format = Vec2f{320, 240};
    // A 320 x 240 camera shown turned by 90 displays 240 x 320. The far corner of the displayed
    // image is therefore (240, 320).
    camera.makeView(320, 240, 90);
    auto ws = make();
    const Measure::ImageRect r = ws->imageRect();
    const Vec2f topLeft = camera.controller->imageToView({0, 0});
    const Vec2f bottomRight = camera.controller->imageToView({240, 320});
    // Each side of the rect is the view coordinate of a displayed corner, cut to int.
    EXPECT_EQ(r.left, static_cast<int>(topLeft.x));
    EXPECT_EQ(r.top, static_cast<int>(topLeft.y));
    EXPECT_EQ(r.right, static_cast<int>(bottomRight.x));
    EXPECT_EQ(r.bottom, static_cast<int>(bottomRight.y));
}

TEST_F(WorkspaceTest, CalibrationValues)
{
    // Never given a camera: no microscope.
    Workspace bare(nullptr, camera.host());
    // The capture starts before the first query, so it sees the one error logged about the missing
    // configuration.
    quorel::test::LogCapture log;
    // Without a configuration the workspace measures in pixels: 1 dot per unit and the unit "px".
    EXPECT_EQ(bare.dotsPerUnit(), 1.0f);
    // Asking three times still logs the error only once, as the count below checks.
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(bare.unitAbbreviation(), L"px");
    EXPECT_EQ(log.count(spdlog::level::err, "No microsscope/config selected."), 1) << "logged once";
    // Two decimals by default, so 1.2345 formats as "1.23". At 1 dot per unit, convertValue
    // returns its input unchanged.
    EXPECT_EQ(bare.formatValue(1.2345f), "1.23");
    EXPECT_EQ(bare.convertValue(2.5f), 2.5f);

    // A camera gets the default microscope: 100 dots per centimetre.
    auto ws = make();
    EXPECT_EQ(ws->unitAbbreviation(), L"cm");
    EXPECT_EQ(ws->dotsPerUnit(), 100.0f);
    // The workspace hands out the selected configuration itself. Its parameters are changed in
    // place, and the later queries see the new unit, decimals and scale.
    const auto magnification = ws->selectedConfiguration();
    ASSERT_NE(magnification, nullptr);
    magnification->unitParameter->setValue(L"Micrometer");
    magnification->decimalPlanesParameter->setValue(4);
    // With four decimal places, 2.5 prints as "2.5000", and large values get no thousands
    // separator.
    magnification->dotsPerUnitParameter->setValue(0.1);
    EXPECT_EQ(ws->unitAbbreviation(), L"\u00B5m");
    EXPECT_EQ(ws->formatValue(2.5f), "2.5000");
    EXPECT_EQ(ws->formatValue(-1234567.0f), "-1234567.0000") << "no grouping";
    EXPECT_EQ(ws->dotsPerUnit(), 0.1f);
    // A line of 200 pixels: 2000 units at 0.1 dots per unit.
    const ObjectPtr object = line(*ws, {{0, 0}, {200, 0}});
    EXPECT_FLOAT_EQ(std::dynamic_pointer_cast<Measure::LineObject>(object)->length(), 2000.0f);
}

TEST_F(WorkspaceTest, LabelStyleTakesTheAppearanceWhileDirty)
{
    using S = MeasureAppearanceSettings;
    auto ws = make();
    auto& settings = S::instance();
    settings.setInt64(S::ANNOTATION_TEXT_COLOR, 0xFF112233);
    settings.setInt64(S::ANNOTATION_BORDER_COLOR, 0xFF445566);
    settings.setInt64(S::ANNOTATION_BACK_COLOR, 0x80778899);
    Canvas frame(64, 64);
    // A new workspace starts with its label style dirty, so the first updateLabelStyle reads the
    // appearance settings.
    EXPECT_TRUE(ws->labelStyleDirty());
    ws->updateLabelStyle(*frame.g, nullptr, 1.0f);
    EXPECT_FALSE(ws->labelStyleDirty());
    // labelStyle returns a weak pointer. The shared style is updated in place later, so this one
    // locked pointer sees each new colour.
    const auto style = ws->labelStyle(*frame.g).lock();
    ASSERT_NE(style, nullptr);
    EXPECT_EQ(style->textColor, kyrgx::Color::fromArgb(0xFF112233));
    EXPECT_EQ(style->borderColor, kyrgx::Color::fromArgb(0xFF445566));
    // The skin colour and the background colour both come from the annotation back colour.
    EXPECT_EQ(style->skinColor, kyrgx::Color::fromArgb(0x80778899));
    EXPECT_EQ(style->backgroundColor, kyrgx::Color::fromArgb(0x80778899));

    // A later change waits for the flag.
    settings.setInt64(S::ANNOTATION_TEXT_COLOR, 0xFF000001);
    ws->updateLabelStyle(*frame.g, nullptr, 1.0f);
    EXPECT_EQ(style->textColor, kyrgx::Color::fromArgb(0xFF112233));
    // Setting the flag again makes the next update read the text colour anew.
    ws->setLabelStyleDirty();
    ws->updateLabelStyle(*frame.g, nullptr, 1.0f);
    EXPECT_EQ(style->textColor, kyrgx::Color::fromArgb(0xFF000001));

    // A scale far beyond any screen's gives the largest font, not a size
    // converted out of the int range.
    ws->setLabelStyleDirty();
    ws->updateLabelStyle(*frame.g, nullptr, 1e30f);
    ASSERT_NE(style->font, nullptr);
    EXPECT_EQ(style->font->pixelSize(), kyrgx::ImageFont::MAX_PIXEL_SIZE);
}

TEST_F(WorkspaceTest, LabelsOnScreenBelongToTheViewOffscreenToTheWorkspace)
{
    camera.makeView(640, 480);
    auto ws = make();
    const ObjectPtr object = line(*ws, {{100, 100}, {300, 100}});
    ws->addObject(object);

    // Offscreen (a saved image): a label of its own, drawn, nothing left on the view.
    Canvas frame(640, 480);
    // Drawing with the test canvas and no view is offscreen. More than 400 pixels are touched by
    // the line, its handles and the label.
    ws->renderObjects(*frame.g, nullptr);
    EXPECT_EQ(object->label(), nullptr);
    EXPECT_TRUE(camera.view->children().empty());
    EXPECT_GT(640 * 480 - frame.count(Canvas::ground), 400) << "line, handles and label";

    // On screen: the label is a child of the live view.
    ws->renderObjects(*camera.screen->g, nullptr);
    ASSERT_NE(object->label(), nullptr);
    EXPECT_EQ(object->label()->parent().get(), static_cast<kyrgx::Control*>(camera.view.get()));
    EXPECT_EQ(object->label()->style(), ws->labelStyle(*camera.screen->g).lock());

    // The hint label: kept for a view, made afresh offscreen.
    const auto hint = ws->calibrationHintLabel(*camera.screen->g, camera.view.get());
    // A second request for the same view returns the same label, while an offscreen request makes
    // a new one. Its text is calibrationHintText.
    EXPECT_EQ(ws->calibrationHintLabel(*camera.screen->g, camera.view.get()), hint);
    EXPECT_NE(ws->calibrationHintLabel(*frame.g, nullptr), hint);
    EXPECT_EQ(hint->text(), ws->calibrationHintText());
}

TEST_F(WorkspaceTest, DrawingOnAFrameThreadWhileTheDocumentChanges)
{
    auto ws = make();
    // The image size is set so the relative points are applied and the objects are drawn. With no
    // live view, every frame is drawn offscreen.
    ws->setImageSize({640, 480});
    for (int i = 0; i < 5; ++i)
        ws->addObject(std::make_shared<Measure::PolygonObject>(
            ws.get(), Points{{10.0f + i * 50, 10}, {40.0f + i * 50, 10}, {25.0f + i * 50, 60}}));
    std::atomic<bool> stop{false};
    std::atomic<int> frames{0};
    // The recorder draws frames in a loop on its own canvas until stop is set. frames counts the
    // frames it has finished.
    std::thread recorder([&] {
        Canvas frame(640, 480);
        while (!stop) {
            frame.clear();
            ws->renderObjects(*frame.g, nullptr);
            ++frames;
        }
    });
    // Each round adds a line, selects, undoes, redoes and stores relative points, with the flag
    // alternating between rounds. It then waits until the recorder finishes at least one more
    // frame.
    for (int round = 0; round < 40; ++round) {
        const int before = frames;
        ws->addObject(line(*ws, {{5, 300}, {static_cast<float>(100 + round), 300}}));
        ws->select(ws->objects().front(), false);
        ws->undo();
        ws->redo();
        ws->storeRelativePoints({640, 480}, round % 2 == 0);
        while (frames == before)
            std::this_thread::yield();
    }
    stop = true;
    recorder.join();
    // Five polygons and forty lines remain, because every undo is matched by a redo.
    EXPECT_EQ(ws->objects().size(), 45u);
}

TEST_F(WorkspaceTest, CalibrationHintInTheLoadedLanguage)
{
    // With no host, no camera and no loaded language, the hint is English. rfind at position 0
    // checks the prefix.
    EXPECT_EQ(Workspace(nullptr, {}).calibrationHintText().rfind(L"Manipulate the calibration line", 0), 0u)
        << "English without a language";
    // The loaded text reaches workspaces made afterwards. It contains a newline and a non-ASCII
    // letter, which must arrive unchanged.
    Localization::loadFromText(R"({"Measure": {"CalibrationHint": "Linie ziehen.\nL\u00E4nge eingeben."}})",
                               L"de-DE");
    EXPECT_EQ(Workspace(nullptr, {}).calibrationHintText(), L"Linie ziehen.\nL\u00E4nge eingeben.");
    // Loading an empty English table puts the default text back for later tests.
    Localization::loadFromText("{}", L"en-US");
}
