// The measure plug-in on the real host with simulated cameras: its ribbon and
// title-bar buttons, the tools' clicks, picking, dragging, banding, erasing,
// the keys, the label press, the appearance setters, and the workspaces
// across view turns, a camera taking another's view, a failed switch and a
// camera closed and opened again.

#include "MeasurePluginFixture.h"
#include "kyrgx/Keys.h"
#include "measure/AngleObject.h"
#include "measure/AnnotationObject.h"
#include "measure/CalibrationObject.h"
#include "measure/LineObject.h"
#include "measure/MeasureSettings.h"
#include "measure/PolygonObject.h"

#include <fstream>
#include <nlohmann/json.hpp>

using namespace quorel::test;

namespace {

// The third camera, the target of the last switch in
// AFailedSwitchThenAnUnrelatedCloseMovesNothing.
constexpr const char* kGigeName = "QGE-C16X-52000003";

// Compares shared pointers, so it asks whether that very object is in the list.
bool contains(const std::vector<ObjectPtr>& list, const ObjectPtr& object)
{
    return std::find(list.begin(), list.end(), object) != list.end();
}

// With exceptions turned off, parsing returns a discarded value for unparsable or unreadable
// input. Callers check it with is_discarded before reading keys.
nlohmann::json read_json(const std::filesystem::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return nlohmann::json::parse(in, nullptr, false);
}

// Gives -1 when no tool is current. Otherwise it gives the tool's kind, which the tests expect to
// be 0 while Select is current and 8 while Eraser is.
int tool_kind(const OpenPluginMeasure& plugin)
{
    return plugin.currentTool ? plugin.currentTool->kind() : -1;
}

} // namespace

TEST_F(MeasurePluginTest, TheMeasureTabHoldsItsButtonsEnabledByTheCamera)
{
    // One row per expected Measure button, in ribbon order: its caption, group and icon file.
    struct Row {
        const wchar_t* caption;
        const wchar_t* group;
        const wchar_t* icon;
    };
    const Row rows[] = {
        {L"Microscope", L"dialogs", L"microscope.png"},
        {L"Appearance", L"dialogs", L"appearance.png"},
        {L"Save", L"test", L"save.png"},
        {L"Load", L"test", L"load.png"},
        {L"Export CSV", L"test", L"csv.png"},
        {L"Select", L"Tools", L"select.png"},
        {L"Line", L"Tools", L"ruler1.png"},
        {L"Polyline", L"Tools", L"kruler.png"},
        {L"Polygon", L"Tools", L"polygon.png"},
        {L"Rectangle", L"Tools", L"rectangle.png"},
        {L"Circle", L"Tools", L"circle.png"},
        {L"Angle", L"Tools", L"angle.png"},
        {L"Annotation", L"Tools", L"annotation.png"},
        {L"Eraser", L"Tools", L"eraser.png"},
    };
    const auto& ribbon = host->view->ribbonOrder;
    // The count is asserted first so that the loop can index rows by ribbon position.
    ASSERT_EQ(ribbon.size(), std::size(rows));
    for (size_t i = 0; i < ribbon.size(); ++i) {
        const std::string what = app::wide_to_utf8(rows[i].caption);
        EXPECT_EQ(ribbon[i]->tab, L"Measure") << what;
        EXPECT_EQ(ribbon[i]->text, rows[i].caption) << what;
        EXPECT_EQ(ribbon[i]->group, rows[i].group) << what;
        EXPECT_EQ(ribbon[i]->icon, rows[i].icon) << what;
        // The first five rows are the dialog and file buttons. From index 5 on come the nine
        // tools, which are the only checkable buttons; of these, only Select starts checked.
        const bool tool = i >= 5;
        EXPECT_EQ(ribbon[i]->checkable, tool) << what;
        EXPECT_EQ(ribbon[i]->checked, i == 5) << what << ": only Select is checked";
    }
    const auto& titleBar = host->view->titleBarOrder;
    ASSERT_EQ(titleBar.size(), 2u);
    EXPECT_EQ(titleBar[0]->text, L"Redo");
    EXPECT_EQ(titleBar[0]->icon, L"redo.png");
    EXPECT_EQ(titleBar[1]->text, L"Undo");
    EXPECT_EQ(titleBar[1]->icon, L"undo.png");
    EXPECT_EQ(tool_kind(plugin()), 0);

    // Builds one digit per Measure button, then a space, then one digit per title-bar button
    // (Redo, Undo). Buttons on other tabs are skipped, since the Device tab changes once a camera
    // opens.
    const auto enabled = [&] {
        std::string text;
        for (const FakeButton* b : ribbon)
            if (b->tab == L"Measure") // the Device tab fills up once a camera opens
                text += b->enabled ? "1" : "0";
        text += " ";
        for (const FakeButton* b : titleBar)
            text += b->enabled ? "1" : "0";
        return text;
    };
    // Microscope, Appearance, Save, Load, Export CSV | nine tools, then Redo and Undo.
    EXPECT_EQ(enabled(), "00000000000000 00") << "no camera";

    ASSERT_TRUE(host->openAndShow(kHdName));
    // With a camera open, Save and Export CSV (the third and fifth digits) stay off until an
    // object exists, and so do Redo and Undo.
    EXPECT_EQ(enabled(), "11010111111111 00") << "a camera, nothing to undo or save";

    drawLine(kHdName, {700, 300}, {1000, 300});
    // Drawing a line turns on Save, Export CSV and Undo, the last digit.
    EXPECT_EQ(enabled(), "11111111111111 01") << "a line to undo, save and export";
    const auto ws = workspaceOf(kHdName);
    button(L"Undo").click();
    EXPECT_TRUE(ws->objects().empty());
    // After the undo the list is empty again, so Save and Export CSV go off, and Redo, the first
    // title-bar digit, comes on.
    EXPECT_EQ(enabled(), "11010111111111 10") << "nothing left to save";
    button(L"Redo").click();
    EXPECT_EQ(ws->objects().size(), 1u);

    // The buttons are checked only after a tick has followed the close.
    host->model->close_device();
    host->tick();
    EXPECT_EQ(enabled(), "00000000000000 00") << "the camera closed";
    button(L"Undo").click(); // without a camera: nothing happens
    // The closed camera's workspace keeps its line.
    EXPECT_EQ(ws->objects().size(), 1u);
}

TEST_F(MeasurePluginTest, ItsStartLoadsBothSettingsFilesAndItsShutdownWritesThem)
{
    namespace fs = std::filesystem;
    const fs::path appearanceFile = app::path_from_wide(MeasureAppearanceSettings::filePath());
    const fs::path settingsFile = app::path_from_wide(MeasureSettings::filePath());
    // Started without files: the shutdown writes both.
    plugin().setFontSize(21);
    MeasureSettings::instance().setString(MeasureSettings::LAST_DIRECTORY, L"/data/objects");
    // Destroying the host is the shutdown that writes both files.
    host.reset();
    nlohmann::json appearance = read_json(appearanceFile);
    nlohmann::json settings = read_json(settingsFile);
    ASSERT_FALSE(appearance.is_discarded());
    ASSERT_FALSE(settings.is_discarded());
    EXPECT_EQ(appearance["paramaters"]["FontSize"]["value"], 21);
    EXPECT_EQ(settings["paramaters"]["lastDirectory"]["value"], "/data/objects");

    // Edited between two runs: the next start reads them, an empty folder
    // becomes the Documents folder.
    appearance["paramaters"]["LineWidth"]["value"] = 50;
    settings["paramaters"]["lastDirectory"]["value"] = "";
    std::ofstream(appearanceFile, std::ios::binary) << appearance.dump(4);
    std::ofstream(settingsFile, std::ios::binary) << settings.dump(4);
    // The files are rewritten before this new host is made, so its start reads the edited values.
    host = std::make_unique<MeasureHost>();
    EXPECT_EQ(MeasureAppearanceSettings::instance().getInt(MeasureAppearanceSettings::LINE_WIDTH), 10);
    EXPECT_EQ(MeasureSettings::instance().getString(MeasureSettings::LAST_DIRECTORY),
              app::get_known_folder(app::kFolderDocuments));
}

TEST_F(MeasurePluginTest, ALineComesWithTheSecondClickAndSelectIsCurrentAgain)
{
    ASSERT_TRUE(host->openAndShow(kHdName));
    button(L"Line").click();
    // Choosing Line checks its button and unchecks Select, so the tool buttons act as one group.
    EXPECT_TRUE(button(L"Line").checked);
    EXPECT_FALSE(button(L"Select").checked);

    clickImage(kHdName, {700, 300});
    // The first click only records a pending point; no object exists yet.
    EXPECT_EQ(plugin().pendingPoints.size(), 1u);
    EXPECT_TRUE(objectsOf(kHdName).empty());

    clickImage(kHdName, {1000, 700});
    const auto objects = objectsOf(kHdName);
    ASSERT_EQ(objects.size(), 1u);
    const auto line = std::dynamic_pointer_cast<Measure::LineObject>(objects[0]);
    ASSERT_NE(line, nullptr);
    expect_points(line->points(), {{700, 300}, {1000, 700}}, "line");
    EXPECT_TRUE(plugin().pendingPoints.empty());
    // Making the line returns the tool to Select, kind 0, and checks Select again in the ribbon.
    EXPECT_EQ(tool_kind(plugin()), 0);
    EXPECT_TRUE(button(L"Select").checked);
    EXPECT_FALSE(button(L"Line").checked);
    EXPECT_EQ(workspaceOf(kHdName)->selectedObjects(), objects) << "the new line alone is selected";

    // 500 image pixels at 100 pixels per centimetre.
    line->updateLabelText();
    // The ends differ by 300 and 400, so the length is 500 pixels. At 100 per centimetre with two
    // decimal places this reads 5.00 cm, and the text ends with a newline.
    EXPECT_EQ(line->labelText(), L"Length: 5.00 cm\n");
}

TEST_F(MeasurePluginTest, EachToolTakesItsPointsFromItsClicks)
{
    ASSERT_TRUE(host->openAndShow(kHdName));

    // The angle's apex is its second point.
    button(L"Angle").click();
    for (const Vec2f p : {Vec2f{700, 300}, Vec2f{800, 500}, Vec2f{1000, 400}})
        clickImage(kHdName, p);
    auto objects = objectsOf(kHdName);
    ASSERT_EQ(objects.size(), 1u);
    ASSERT_NE(std::dynamic_pointer_cast<Measure::AngleObject>(objects[0]), nullptr);
    // The points keep click order, with the apex in the middle.
    expect_points(points_of(objects[0]), {{700, 300}, {800, 500}, {1000, 400}}, "angle");

    // A polygon ends with a right click, which adds no point and needs two.
    button(L"Polygon").click();
    clickImage(kHdName, {600, 300});
    clickImage(kHdName, {650, 320}, kRight);
    EXPECT_EQ(objectsOf(kHdName).size(), 1u) << "one point is not a polygon";
    EXPECT_EQ(plugin().pendingPoints.size(), 1u) << "the point stays";
    // Three more left clicks bring the pending points to four.
    for (const Vec2f p : {Vec2f{900, 300}, Vec2f{900, 600}, Vec2f{600, 600}})
        clickImage(kHdName, p);
    EXPECT_EQ(objectsOf(kHdName).size(), 1u) << "left clicks do not end a polygon";
    clickImage(kHdName, {650, 320}, kRight);
    objects = objectsOf(kHdName);
    ASSERT_EQ(objects.size(), 2u);
    ASSERT_NE(std::dynamic_pointer_cast<Measure::PolygonObject>(objects[1]), nullptr);
    // The polygon holds only the four left-clicked points; the right click's (650, 320) is not
    // among them.
    expect_points(points_of(objects[1]), {{600, 300}, {900, 300}, {900, 600}, {600, 600}}, "polygon");
    EXPECT_EQ(tool_kind(plugin()), 0);

    // A middle click tries the points it has, and adds none.
    button(L"Line").click();
    clickImage(kHdName, {700, 700});
    // One point is too few for a line, so nothing is made and the pending count stays at 1.
    clickImage(kHdName, {800, 800}, kMiddle);
    EXPECT_EQ(plugin().pendingPoints.size(), 1u);
    EXPECT_EQ(objectsOf(kHdName).size(), 2u);
}

TEST_F(MeasurePluginTest, TheSelectedAnnotationIsTheLastSelectedObjectWhenItIsOne)
{
    EXPECT_EQ(plugin().selectedAnnotation(), nullptr) << "no camera";
    ASSERT_TRUE(host->openAndShow(kHdName));
    button(L"Annotation").click();
    clickImage(kHdName, {700, 300});
    const auto note = std::dynamic_pointer_cast<Measure::AnnotationObject>(objectsOf(kHdName).at(0));
    ASSERT_NE(note, nullptr);
    EXPECT_EQ(plugin().selectedAnnotation(), note) << "made with one click and selected";

    const auto line = drawLine(kHdName, {800, 500}, {900, 500});
    const auto ws = workspaceOf(kHdName);
    // When the third argument is false the selection is replaced, and when it is true the object
    // is added. Here the note is selected first and the line is selected after it.
    plugin().selectObject(ws, note, false);
    plugin().selectObject(ws, line, true);
    EXPECT_EQ(plugin().selectedAnnotation(), nullptr) << "the last selected is a line";
    // A null object with false clears the selection.
    plugin().selectObject(ws, nullptr, false);
    EXPECT_EQ(plugin().selectedAnnotation(), nullptr);
}

TEST_F(MeasurePluginTest, AClickInAnotherViewDiscardsThePointsPlaced)
{
    ASSERT_TRUE(host->openAndShow(kHdName));
    ASSERT_TRUE(host->openAndShow(kSdName));
    host->select(kHdName);

    button(L"Line").click();
    clickImage(kHdName, {700, 300});
    ASSERT_EQ(plugin().pendingPoints.size(), 1u);
    // The click lands in the SD view, while the line was begun in the HD view.
    click(host->viewOf(kSdName), {400, 300});
    EXPECT_TRUE(plugin().pendingPoints.empty()) << "the click in the other view adds no point either";
    EXPECT_TRUE(objectsOf(kHdName).empty());
    EXPECT_TRUE(objectsOf(kSdName).empty());

    // Begun again in the first view, the line is made there.
    clickImage(kHdName, {700, 300});
    clickImage(kHdName, {900, 300});
    EXPECT_EQ(objectsOf(kHdName).size(), 1u);
}

TEST_F(MeasurePluginTest, DraggingThreeSelectedObjectsMovesThemAllInOneUndoStep)
{
    ASSERT_TRUE(host->openAndShow(kHdName));
    const auto l1 = drawLine(kHdName, {700, 300}, {900, 300});
    const auto l2 = drawLine(kHdName, {700, 400}, {900, 400});
    const auto l3 = drawLine(kHdName, {700, 500}, {900, 500});
    const auto ws = workspaceOf(kHdName);
    plugin().selectObject(ws, l1, false);
    plugin().selectObject(ws, l2, true);
    plugin().selectObject(ws, l3, true);
    // The history size before the drag, so the drag's undo steps can be counted.
    const int history = ws->historySize();

    // A press on the edge of a selected line keeps the selection; the group follows the pointer.
    const Vec2f from = windowOf(kHdName, {800, 400});
    // The expected points move by the same 30 and 20 as the pointer, so these checks assume the
    // view maps window and image pixels one to one.
    drag(host->viewOf(kHdName), from, {from.x + 30, from.y + 20});
    EXPECT_EQ(ws->selectedObjects().size(), 3u);
    expect_points(points_of(l1), {{730, 320}, {930, 320}}, "first");
    expect_points(points_of(l2), {{730, 420}, {930, 420}}, "second");
    expect_points(points_of(l3), {{730, 520}, {930, 520}}, "third");
    EXPECT_EQ(ws->historySize(), history + 1) << "one undo step for the whole drag";

    ws->undo();
    // After the undo the list is read again and checked by position.
    const auto restored = ws->objects();
    ASSERT_EQ(restored.size(), 3u);
    expect_points(points_of(restored[0]), {{700, 300}, {900, 300}}, "first after undo");
    expect_points(points_of(restored[2]), {{700, 500}, {900, 500}}, "third after undo");

    // A press on a vertex drags that vertex alone.
    const auto line = ws->objects()[1];
    const Vec2f end = windowOf(kHdName, {900, 400});
    drag(host->viewOf(kHdName), end, {end.x + 50, end.y + 60});
    // Only the pressed end moves, by the drag's 50 and 60, and the other end stays at (700, 400).
    expect_points(points_of(line), {{700, 400}, {950, 460}}, "vertex dragged");
    EXPECT_EQ(ws->selectedObjects(), std::vector<ObjectPtr>{line}) << "the pressed object alone is selected";
}

TEST_F(MeasurePluginTest, TheRubberBandIsNormalisedAndTakesObjectsWithAVertexInside)
{
    ASSERT_TRUE(host->openAndShow(kHdName));
    const auto ws = workspaceOf(kHdName);
    // Builds lines from window coordinates turned into image points, so the lines' ends can be
    // compared directly with the band's window corners.
    const auto line = [&](Vec2f a, Vec2f b) {
        auto object =
            std::make_shared<Measure::LineObject>(ws.get(), Points{imageOf(kHdName, a), imageOf(kHdName, b)});
        ws->addObject(object);
        return ObjectPtr(object);
    };
    // Window coordinates: on the band's corner, on its right edge, outside, inside.
    const auto corner = line({100, 50}, {40, 20});
    const auto edge = line({300, 125}, {450, 125});
    const auto outside = line({320, 230}, {500, 500});
    const auto inside = line({200, 120}, {250, 130});
    plugin().selectObject(ws, outside, false);

    // The drag runs from the bottom-right to the top-left, so the raw corners are reversed; the
    // band is stored with x1 < x2 and y1 < y2.
    drag(host->viewOf(kHdName), {300, 200}, {100, 50});
    const auto& band = plugin().rubberBand;
    EXPECT_EQ(std::vector<int32_t>({band.x1, band.y1, band.x2, band.y2}),
              std::vector<int32_t>({100, 50, 300, 200}));
    EXPECT_FALSE(plugin().rubberBandActive);
    // A vertex on the boundary counts as inside: corner's (100, 50) and edge's (300, 125) lie on
    // the band. corner is taken although its other end, (40, 20), is outside.
    EXPECT_EQ(ws->selectedObjects(), (std::vector<ObjectPtr>{corner, edge, inside}))
        << "the press on empty space cleared the selection; the band took its objects in list order";
    EXPECT_FALSE(contains(ws->selectedObjects(), outside));
}

// Undo and redo act on the key events themselves: a Ctrl+Z typed faster than
// a frame, or Z tapped twice while Ctrl is held, is seen press by press.
TEST_F(MeasurePluginTest, EveryCtrlZAndCtrlYPressUndoesOrRedoesOnce)
{
    ASSERT_TRUE(host->openAndShow(kHdName));
    for (float y : {300.0f, 350.0f, 400.0f, 450.0f})
        drawLine(kHdName, {700, y}, {900, y});
    ASSERT_EQ(objectsOf(kHdName).size(), 4u);

    const bool down = true;
    const bool up = false;
    const auto ctrl = kyrgx::KEY_LEFTCTRL;
    const auto shift = kyrgx::KEY_LEFTSHIFT;
    const auto z = kyrgx::KEY_Z;
    const auto y = kyrgx::KEY_Y;
    const struct {
        const char* what;
        std::vector<std::pair<bool, kyrgx::Keys>> keys;
        size_t objects;
    } cases[] = {
        {"Z alone", {{down, z}, {up, z}}, 4},
        {"Ctrl pressed while Z is held", {{down, z}, {down, ctrl}, {up, ctrl}, {up, z}}, 4},
        {"a tap of Ctrl+Z", {{down, ctrl}, {down, z}, {up, z}, {up, ctrl}}, 3},
        {"Ctrl let go before Z", {{down, ctrl}, {down, z}, {up, ctrl}, {up, z}}, 2},
        {"Z tapped twice with Ctrl held",
         {{down, ctrl}, {down, z}, {up, z}, {down, z}, {up, z}, {up, ctrl}},
         0},
        {"Y tapped twice with Ctrl held",
         {{down, ctrl}, {down, y}, {up, y}, {down, y}, {up, y}, {up, ctrl}},
         2},
        {"Z after Ctrl was let go", {{down, ctrl}, {up, ctrl}, {down, z}, {up, z}}, 2},
        {"Shift while Ctrl+Z is held",
         {{down, ctrl}, {down, z}, {down, shift}, {up, shift}, {up, z}, {up, ctrl}},
         1},
        {"a tap of Ctrl+Y", {{down, ctrl}, {down, y}, {up, y}, {up, ctrl}}, 2},
    };
    // The cases run in order on one workspace with four lines, so each count continues from the
    // one before: 4, 4, 3, 2, 0, 2, 2, 1, 2. A Z or Y pressed while Ctrl is down acts even if Ctrl
    // is released first. A Z pressed before Ctrl, or after Ctrl is released, does nothing. Shift
    // held with Ctrl+Z still undoes.
    for (const auto& c : cases) {
        typeKeys(c.keys);
        EXPECT_EQ(objectsOf(kHdName).size(), c.objects) << c.what;
    }
}

TEST_F(MeasurePluginTest, DeleteAndBackspaceDeleteTheSelectionAtTheNextTick)
{
    ASSERT_TRUE(host->openAndShow(kHdName));
    drawLine(kHdName, {700, 300}, {900, 300});
    drawLine(kHdName, {700, 400}, {900, 400});
    drawLine(kHdName, {700, 500}, {900, 500});
    const auto ws = workspaceOf(kHdName);
    // Clears the selection and then adds every object, so all three are selected and not only the
    // last drawn.
    plugin().selectObject(ws, nullptr, false);
    for (const auto& object : ws->objects())
        plugin().selectObject(ws, object, true);
    ASSERT_EQ(ws->selectedObjects().size(), 3u);
    keyPress(kHdName, kyrgx::KEY_DELETE_);
    keyPress(kHdName, kyrgx::KEY_DELETE_); // one press may reach the view twice
    EXPECT_EQ(objectsOf(kHdName).size(), 3u) << "not inside the key event";
    // The deletion is carried out at the tick, and only once, although Delete was pressed twice.
    host->tick();
    EXPECT_TRUE(objectsOf(kHdName).empty());
    EXPECT_TRUE(ws->selectedObjects().empty());
    typeKeys({{true, kyrgx::KEY_LEFTCTRL},
              {true, kyrgx::KEY_Z},
              {false, kyrgx::KEY_Z},
              {false, kyrgx::KEY_LEFTCTRL}});
    EXPECT_EQ(objectsOf(kHdName).size(), 3u) << "one undo step brings them back";
    // The redo deletes the three lines again. Without it they would remain, and the line drawn
    // next would leave the list non-empty after the Backspace.
    typeKeys({{true, kyrgx::KEY_LEFTCTRL},
              {true, kyrgx::KEY_Y},
              {false, kyrgx::KEY_Y},
              {false, kyrgx::KEY_LEFTCTRL}});

    drawLine(kHdName, {700, 300}, {900, 300});
    // Drawing selects the new line alone, so Backspace deletes just that line.
    keyPress(kHdName, kyrgx::KEY_BACKSPACE);
    host->tick();
    EXPECT_TRUE(objectsOf(kHdName).empty()) << "Backspace deletes too";
}

TEST_F(MeasurePluginTest, PressingALabelSelectsItsObjectAtTheNextTick)
{
    ASSERT_TRUE(host->openAndShow(kHdName));
    const auto first = drawLine(kHdName, {700, 300}, {900, 300});
    const auto second = drawLine(kHdName, {700, 500}, {900, 500});
    const auto ws = workspaceOf(kHdName);
    // Drawing selects the new line alone, so second is the selection before the label press.
    ASSERT_EQ(ws->selectedObjects(), std::vector<ObjectPtr>{second});

    // Drawn on the live view, the labels are its controls.
    ViewScreen* screen = host->view->screenOf(host->viewOf(kHdName));
    ASSERT_NE(screen, nullptr);
    // Rendering the overlay once gives the first line's label a position to press.
    host->controller->on_overlay_render(host->live(kHdName).get(), *screen->g);
    const auto label = std::dynamic_pointer_cast<Measure::MeasureObject>(first)->label();
    ASSERT_NE(label, nullptr);
    // The press lands a few pixels in from the first line's label position.
    screen->pressAndRelease(label->position().x + 6, label->position().y + 6);
    EXPECT_EQ(ws->selectedObjects(), std::vector<ObjectPtr>{second}) << "not inside the label's event";
    host->tick();
    EXPECT_EQ(ws->selectedObjects(), std::vector<ObjectPtr>{first});
}

TEST_F(MeasurePluginTest, TheEraserRemovesWhatItIsPressedOnOrDraggedOver)
{
    ASSERT_TRUE(host->openAndShow(kHdName));
    const auto a = drawLine(kHdName, {700, 300}, {900, 300});
    const auto b = drawLine(kHdName, {700, 500}, {900, 500});
    const auto c = drawLine(kHdName, {1000, 300}, {1000, 500});
    button(L"Eraser").click();

    // A press and release on the middle of a erase it.
    press(host->viewOf(kHdName), windowOf(kHdName, {800, 300}));
    release(host->viewOf(kHdName), windowOf(kHdName, {800, 300}));
    EXPECT_FALSE(contains(objectsOf(kHdName), a));

    // The drag at y 400, from x 950 to 1050, crosses c, which runs vertically at x 1000 from y 300
    // to 500. b, at y 500, is not touched.
    drag(host->viewOf(kHdName), windowOf(kHdName, {950, 400}), windowOf(kHdName, {1050, 400}), 10);
    EXPECT_EQ(objectsOf(kHdName), std::vector<ObjectPtr>{b});
    EXPECT_EQ(tool_kind(plugin()), 8) << "the eraser stays current";
}

TEST_F(MeasurePluginTest, ChoosingAToolDropsThePointsAndOnlyADrawingToolStopsACalibration)
{
    ASSERT_TRUE(host->openAndShow(kHdName));
    ASSERT_NE(drawLine(kHdName, {700, 300}, {900, 300}), nullptr);

    button(L"Line").click();
    // A pending point is placed, and switching to Polygon then drops it.
    clickImage(kHdName, {700, 300});
    button(L"Polygon").click();
    EXPECT_TRUE(plugin().pendingPoints.empty());
    EXPECT_TRUE(button(L"Polygon").checked);
    EXPECT_FALSE(button(L"Line").checked);
    button(L"Polygon").click();
    EXPECT_TRUE(button(L"Polygon").checked) << "the checked button stays checked";

    // A calibration line in the workspace, as the calibration starts it.
    const auto ws = workspaceOf(kHdName);
    const auto line = std::make_shared<Measure::CalibrationObject>(ws.get(), Points{{192, 540}, {1728, 540}});
    ws->addObject(line);
    plugin().calibration.object = line;
    plugin().calibration.active = true;
    plugin().calibration.workspace = ws;

    button(L"Select").click();
    EXPECT_TRUE(plugin().calibration.active) << "Select leaves it running";
    EXPECT_TRUE(contains(ws->objects(), line));
    button(L"Line").click();
    // Choosing a drawing tool ends the calibration and removes its line.
    EXPECT_FALSE(plugin().calibration.active);
    EXPECT_FALSE(contains(ws->objects(), line));
    EXPECT_EQ(ws->objects().size(), 1u) << "only the calibration line went";
}

TEST_F(MeasurePluginTest, AppearanceSettersReachEveryWorkspace)
{
    ASSERT_TRUE(host->openAndShow(kHdName));
    ASSERT_TRUE(host->openAndShow(kSdName));
    drawLine(kSdName, {100, 100}, {300, 100});
    host->select(kHdName);
    drawLine(kHdName, {700, 300}, {900, 300});
    auto& settings = MeasureAppearanceSettings::instance();

    plugin().setLineWidth(50);
    plugin().setEdgeSize(7);
    // 50 is capped at 10 in the settings, while 7 is in range and kept.
    EXPECT_EQ(settings.getInt(MeasureAppearanceSettings::LINE_WIDTH), 10);
    // The lines in both cameras' workspaces take the new values.
    for (const char* name : {kHdName, kSdName}) {
        const auto line = std::dynamic_pointer_cast<Measure::MeasureObject>(objectsOf(name).at(0));
        EXPECT_EQ(line->appearance().lineWidth, 10.0f) << name;
        EXPECT_EQ(line->appearance().edgeSize, 7) << name;
    }

    // Each workspace's label style is brought up to date so its dirty flag starts cleared, and a
    // flag seen after the setters below then comes from them.
    for (const auto& ws : plugin().allWorkspaces()) {
        ScreenLiveView* view = dynamic_cast<ScreenLiveView*>(ws->liveView());
        ASSERT_NE(view, nullptr);
        ws->updateLabelStyle(*view->graphics_, nullptr, 1.0f);
        ASSERT_FALSE(ws->labelStyleDirty());
    }
    plugin().setFontSize(40);
    plugin().setAnnotationTextColor(-1);
    // 40 is capped at 30.
    EXPECT_EQ(settings.getInt(MeasureAppearanceSettings::FONT_SIZE), 30);
    EXPECT_EQ(settings.getInt(MeasureAppearanceSettings::ANNOTATION_TEXT_COLOR), -1) << "kept sign-extended";
    for (const auto& ws : plugin().allWorkspaces())
        EXPECT_TRUE(ws->labelStyleDirty());
}

TEST_F(MeasurePluginTest, TurningTheViewTurnsTheObjects)
{
    ASSERT_TRUE(host->openAndShow(kHdName));
    const auto line = drawLine(kHdName, {700, 300}, {1000, 300});
    host->controller->rotate_right();
    // rotate_right turns the view a quarter. (700, 300) goes to (1080 - 300, 700) = (780, 700),
    // and (1000, 300) goes to (780, 1000).
    EXPECT_EQ(host->live(kHdName)->angle(), 90.0f);
    // A quarter turn clockwise of a 1920 x 1080 image: (x, y) goes to (1080 - y, x).
    expect_points(points_of(line), {{780, 700}, {780, 1000}}, "turned");
    // The view mirrors the camera's image before it turns it: while turned a
    // quarter, a horizontal flip mirrors the image, and the line, vertically.
    host->controller->flip_horizontal();
    // The turned image is 1080 wide and 1920 tall, so the vertical mirror maps y to 1920 - y: 700
    // becomes 1220, 1000 becomes 920, and x stays at 780.
    expect_points(points_of(line), {{780, 1220}, {780, 920}}, "then flipped");
}

TEST_F(MeasurePluginTest, ACameraTakingTheViewKeepsTheObjectsAtTheirRelativePlaces)
{
    ASSERT_TRUE(host->openAndShow(kHdName));
    const auto ws = workspaceOf(kHdName);
    // The points are in pixels of the HD camera's 1920 x 1080 image.
    const auto line = std::make_shared<Measure::LineObject>(ws.get(), Points{{960, 540}, {480, 270}});
    ws->addObject(line);

    host->controller->update_device(app::utf8_to_wide(kSdName));
    ASSERT_NE(host->cameraNamed(kSdName), nullptr);
    ASSERT_EQ(host->cameraNamed(kHdName), nullptr);
    EXPECT_EQ(workspaceOf(kSdName), ws) << "the workspace went over to the new camera";
    EXPECT_TRUE(ws->device == host->device(kSdName));
    EXPECT_TRUE(ws->relativePointsApplied());
    // The points keep their place relative to the image size: 960 of 1920 and 540 of 1080 become
    // 640 of 1280 and 480 of 960, and (480, 270) becomes (320, 240).
    expect_points(line->points(), {{640, 480}, {320, 240}}, "on 1280 x 960");
    EXPECT_EQ(plugin().allWorkspaces().size(), 1u) << "the old camera keeps none";
}

TEST_F(MeasurePluginTest, ACameraOpenedAgainShowsItsObjectsInTheViewItHad)
{
    ASSERT_TRUE(host->openAndShow(kHdName));
    const auto line = drawLine(kHdName, {700, 300}, {1000, 300});
    const auto ws = workspaceOf(kHdName);
    // The view is turned before the close, so reopening must bring back both the turn and the
    // turned points.
    host->controller->rotate_right();

    host->model->close_device();
    host->tick();
    ASSERT_EQ(host->cameraNamed(kHdName), nullptr);
    EXPECT_FALSE(ws->relativePointsApplied()) << "kept, not drawn";
    // The closed camera's workspace is kept and is still the only one.
    EXPECT_EQ(plugin().allWorkspaces(), std::vector<WorkspacePtr>{ws});

    ASSERT_TRUE(host->openAndShow(kHdName));
    EXPECT_EQ(host->live(kHdName)->angle(), 90.0f) << "the camera's view is turned as it was";
    EXPECT_EQ(workspaceOf(kHdName), ws);
    EXPECT_TRUE(ws->relativePointsApplied());
    ASSERT_EQ(ws->objects(), std::vector<ObjectPtr>{line});
    // These are the same turned points as in TurningTheViewTurnsTheObjects, since the line and the
    // turn are the same.
    expect_points(points_of(line), {{780, 700}, {780, 1000}}, "where the turned view showed them");

    // And it is drawn there: the selected line in red along its window
    // column (below its label).
    ViewScreen* screen = host->view->screenOf(host->viewOf(kHdName));
    ASSERT_NE(screen, nullptr);
    // The screen is cleared before rendering, so every red pixel counted comes from this render.
    screen->clear();
    host->controller->on_overlay_render(host->live(kHdName).get(), *screen->g);
    // The stretch from image y 850 to 950 lies inside the line, which runs from 700 to 1000, well
    // away from its ends.
    const Vec2f a = windowOf(kHdName, {780, 850});
    const Vec2f b = windowOf(kHdName, {780, 950});
    const int x = static_cast<int>(a.x);
    const int top = static_cast<int>(std::min(a.y, b.y));
    const int bottom = static_cast<int>(std::max(a.y, b.y));
    // Keeps the counted box, from one column left of x to two columns right, inside the screen
    // before it is read.
    ASSERT_TRUE(x >= 1 && x + 2 <= screen->w && top >= 0 && bottom <= screen->h)
        << a.x << "," << a.y << " " << b.x << "," << b.y;
    EXPECT_GE(screen->count({255, 0, 0}, x - 1, top, x + 2, bottom), 95);
}

TEST_F(MeasurePluginTest, AFailedSwitchThenAnUnrelatedCloseMovesNothing)
{
    ASSERT_TRUE(host->openAndShow(kHdName));
    ASSERT_TRUE(host->openAndShow(kSdName));
    const auto sdLine = drawLine(kSdName, {100, 100}, {300, 100});
    host->select(kHdName);
    const auto hdLine = drawLine(kHdName, {700, 300}, {1000, 300});
    const auto hdWorkspace = workspaceOf(kHdName);
    const vsx::DeviceInfo sd = host->device(kSdName);
    // The SD workspace is looked up by device so it can be found again after its camera closes.
    const auto sdWorkspace = plugin().workspaceForDevice(sd);

    host->controller->update_device(L"QU3-C13B-49999999"); // no such camera: the switch fails
    ASSERT_NE(host->cameraNamed(kHdName), nullptr);
    // A tick runs after the failed switch and before the SD camera is closed; nothing from the
    // switch may act on that close.
    host->tick();

    host->select(kSdName);
    host->model->close_device();
    host->tick();
    ASSERT_EQ(host->cameraNamed(kSdName), nullptr);
    EXPECT_EQ(plugin().workspaceForDevice(sd), sdWorkspace) << "closed, not parked: it stays with its camera";
    EXPECT_EQ(sdWorkspace->objects(), std::vector<ObjectPtr>{sdLine});

    // The next switch carries the objects of the camera it replaces, and only those.
    host->select(kHdName);
    // The switch is made from the selected HD view, so the new camera takes HD's workspace.
    host->controller->update_device(app::utf8_to_wide(kGigeName));
    ASSERT_NE(host->cameraNamed(kGigeName), nullptr);
    EXPECT_EQ(workspaceOf(kGigeName), hdWorkspace);
    EXPECT_EQ(hdWorkspace->objects(), std::vector<ObjectPtr>{hdLine});
    EXPECT_EQ(sdWorkspace->objects(), std::vector<ObjectPtr>{sdLine});
    // Two workspaces in all: HD's, now with the new camera, and SD's, kept with its closed camera.
    EXPECT_EQ(plugin().allWorkspaces().size(), 2u);
}

// Objects added, deleted or undone from outside the view (the ribbon, a file,
// a key at the next tick) ask the view that shows them for a paint.
TEST_F(MeasurePluginTest, ChangedObjectsAskTheirLiveViewForAPaint)
{
    ASSERT_TRUE(host->openAndShow(kHdName));
    auto* view = dynamic_cast<ScreenLiveView*>(host->viewOf(kHdName));
    ASSERT_NE(view, nullptr);
    const auto workspace = workspaceOf(kHdName);
    // The changes run in order on one workspace: added, undone, redone, then deleted. The delete
    // needs the redo to leave an object for front().
    const std::vector<std::pair<const char*, std::function<void()>>> changes = {
        {"added",
         [&] {
             drawLine(kHdName, {700, 300}, {900, 300});
         }},
        {"undone", [&] { workspace->undo(); }},
        {"redone", [&] { workspace->redo(); }},
        {"deleted",
         [&] {
             workspace->select(objectsOf(kHdName).front(), false);
             workspace->deleteSelected();
         }},
    };
    for (const auto& [what, change] : changes) {
        // Drains the requests before each change, so the check below sees only that change's
        // requests.
        view->takePaintRequests();
        change();
        // Only the content bit is tested, so any other paint bits in the request do not matter.
        EXPECT_NE(view->takePaintRequests() & app::PAINT_CONTENT, 0u) << what;
    }
}
