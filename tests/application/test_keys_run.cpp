// Keys typed into the whole program, run in this process on the X display,
// as Qt delivers them: to the focused widget of the window that has the
// keyboard (or to the popup that took it), and from there up through its
// parents until one takes the key.
//
// One press acts once wherever the focus is, in the live view, in a dock, on
// the window itself or in a dock of its own: the window raises one press and
// one release, one Ctrl+Z undoes one step, one Ctrl+Y redoes one, one Delete
// deletes the selection, the live view counts one press, one Space saves one
// sequence image. (A key that the live view left passed the central widget
// and the window, which both raised it: one Ctrl+Z undid two steps.)
//
// A key is down only while it is held: Ctrl pressed in the live view and let
// go while a popup (a dock's list, the title bar's language menu, the
// ribbon's Frame Rate list) or another window has the keyboard is up for the
// live view, the scripts and the shortcuts once the popup is gone. (Ctrl
// stayed down: every Z undid a line, and a script's KeyDown(KEY_LEFTCTRL)
// stayed true.) A shortcut is one by its own key event: Ctrl pressed while
// another window had the keyboard and still held makes Z an undo.

#include "InProcessRun.h"
#include "app/AppFolders.h"
#include "app/Utf8.h"
#include "kyrgx/Keys.h"
#include "kyrgx/Message.h"
#include "kyrgx/Resources.h"
#include "kyrgx/graphics_context.h"
#include "measure/PluginMeasure.h"
#include "measure/Workspace.h"
#include "model/PluginHost.h"
#include "model/WindowSettings.h"
#include "support/WindowKeys.h"
#include "views/liveview/QLiveViewPanel.h"
#include "views/liveview/QtLiveView.h"
#include "views/window/QTitleBar.h"

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QComboBox>
#include <QDockWidget>
#include <QMenu>
#include <QTest>
#include <QWindow>
#include <filesystem>
#include <fstream>
#include <functional>
#include <gtest/gtest.h>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

constexpr int kLimitMs = quorel::test::kWaitLimitMs;

using quorel::test::activate;
using quorel::test::click;
using quorel::test::press;
using quorel::test::release;

// The usb-color camera of the simulated library, the file stem of its files.
constexpr const char* kCamera = "QU3-C13B-41000001";

// An overlay script that writes, at every live-view paint, how many paints it
// saw and whether Ctrl is down as its KeyDown says: "17 down".
constexpr const char* kKeyStateScript = R"(
local out = (package.searchpath("keystate", package.path) or "keystate.lua"):gsub("%.lua$", ".txt")
local paints = 0
function onRender()
    paints = paints + 1
    local file = io.open(out, "w")
    if file then
        file:write(paints, " ", KeyDown(KEY_LEFTCTRL) and "down" or "up")
        file:close()
    end
end
)";

// The popups the tests open and close themselves are known by this title.
const QString kPopupTitle = QStringLiteral("the popup under test");

// The popup that the widget (a list or a menu button) opens.
QWidget* popup_of(QWidget* opener)
{
    if (auto* list = qobject_cast<QComboBox*>(opener))
        return list->view()->window();
    if (auto* button = qobject_cast<QToolButton*>(opener))
        return button->menu();
    return nullptr;
}

// The program's folders as main sets them, on the X display of the test.
fs::path use_program_folders_on_the_display()
{
    setenv("QT_QPA_PLATFORM", "xcb", 1);
    const fs::path data = app::path_from_wide(app::get_application_directory()) / "data";
    app::set_application_folders(app::path_to_wide(data), L"");
    kyrgx::set_resource_directory(app::path_to_wide(data)); // shaders and fonts
    return app::path_from_wide(app::get_settings_directory());
}

size_t files_in(const fs::path& folder)
{
    std::error_code error;
    size_t count = 0;
    for (const auto& entry : fs::directory_iterator(folder, error))
        count += entry.is_regular_file() ? 1 : 0;
    return count;
}

std::shared_ptr<app::PluginMeasure> measure_plugin()
{
    if (const auto list = app::Plugin::plugins())
        for (const auto& plugin : *list)
            if (auto measure = std::dynamic_pointer_cast<app::PluginMeasure>(plugin))
                return measure;
    return nullptr;
}

// The ribbon's button with the caption, on whatever tab, with its tab shown.
QAbstractButton* shown_ribbon_button(const char* key)
{
    app::QtMainView* view = main_window();
    auto* ribbon = view ? view->findChild<QTabWidget*>(QStringLiteral("Ribbon")) : nullptr;
    if (!ribbon)
        return nullptr;
    for (int i = 0; i < ribbon->count(); ++i)
        for (QToolButton* button : ribbon->widget(i)->findChildren<QToolButton*>())
            if (button->objectName() == tr(key) && button->isEnabled()) {
                ribbon->setCurrentIndex(i);
                return button;
            }
    return nullptr;
}

// The program started with one camera, the key-state script on its view and
// three lines measured on it; the test's body runs with it.
struct Program {
    app::QtMainView* window = nullptr;
    app::QLiveViewPanel* panel = nullptr;
    std::shared_ptr<app::QtLiveView> live;
    std::shared_ptr<app::PluginMeasure> measure;
    fs::path settings;
    QPoint centre;
    int paints = 0;
    int pressesOfA = 0;
    int pressesOfDelete = 0;
    // The window's key events as raised: "down 29", "up 29".
    std::vector<std::string> raised;

    // A few more paints: whatever a key started has reached the view.
    bool settle()
    {
        const int until = paints + 4;
        return QTest::qWaitFor([&] { return paints >= until; }, kLimitMs);
    }
    size_t objects() const
    {
        const auto workspace = measure->currentWorkspace();
        return workspace ? workspace->objects().size() : size_t{0};
    }
    // Undoes, or else redoes, straight on the workspace until it holds that
    // many lines.
    bool goTo(size_t lines)
    {
        const auto workspace = measure->currentWorkspace();
        if (!workspace)
            return false;
        while (objects() != lines && workspace->canUndo())
            workspace->undo();
        while (objects() != lines && workspace->canRedo())
            workspace->redo();
        return objects() == lines;
    }
    // What the key-state script last wrote: its paint count and the state.
    std::pair<int, std::string> script() const
    {
        std::ifstream file(settings / "scripts" / "keystate.txt");
        int count = -1;
        std::string state;
        file >> count >> state;
        return {count, state};
    }
    // The state the script sees at a paint after this moment.
    std::string scriptSeesCtrl() const
    {
        const int after = script().first;
        std::string state;
        const bool painted = QTest::qWaitFor(
            [&] {
                const auto [count, seen] = script();
                state = seen;
                return count > after + 1 && !seen.empty();
            },
            kLimitMs);
        return painted ? state : "(the script did not paint)";
    }
    // What was raised about Ctrl and Z alone (the Escape that closes a list
    // goes on to the window, the one that closes a menu does not).
    std::vector<std::string> ctrlAndZ() const
    {
        std::vector<std::string> kept;
        for (const std::string& key : raised)
            if (key.size() > 3 &&
                (key.substr(key.size() - 3) == " 29" || key.substr(key.size() - 3) == " 44"))
                kept.push_back(key);
        return kept;
    }
    bool ctrlDownInTheView() const { return live->graphicsContext()->isKeyDown(kyrgx::KEY_LEFTCTRL); }
    // A click on the live view away from the lines: it takes the focus.
    void clickTheView()
    {
        QTest::mouseClick(panel, Qt::LeftButton, {}, QPoint(centre.x(), centre.y() + 150));
    }
};

void run_with_three_lines(const std::function<void(Program&)>& body)
{
    WatchBoxes watchBoxes(no_image_box, {kPopupTitle});
    Program p;
    p.settings = use_program_folders_on_the_display();
    app::write_window_settings(L"en-US", {40, 40}, {1000, 700});
    std::ofstream(p.settings / "configuration.json")
        << R"({"application-settings": {"devices": [{"name": ")" << kCamera << R"(", "scrollZoom": )"
        << R"({"horizontal_flip": false, "rotation": 0.0, "vertical_flip": false, "zoom": 1.0}}],)"
        << R"( "image_directory": ""}})";
    fs::create_directories(p.settings / "scripts");
    fs::remove(p.settings / "scripts" / "keystate.txt"); // an earlier run's
    std::ofstream(p.settings / "scripts" / "keystate.lua") << kKeyStateScript;
    std::ofstream(p.settings / (std::string(kCamera) + "_overlays.json"))
        << R"({"overlays": {"keystate": {"enabled": true}}})";

    bool ran = false;
    run_program([&] {
        struct CloseAtEnd {
            ~CloseAtEnd()
            {
                if (app::QtMainView* window = main_window())
                    window->close();
            }
        } closeAtEnd;
        p.window = main_window();
        ASSERT_NE(p.window, nullptr);
        ASSERT_TRUE(QTest::qWaitForWindowExposed(p.window, kLimitMs));
        p.panel = p.window->liveViewPanel();
        ASSERT_TRUE(QTest::qWaitFor([&] { return !p.panel->views().empty(); }, kLimitMs))
            << "no camera shown";
        p.live = p.panel->views().front();

        // What the live view's paints hand on: each paint, and each press of A
        // and of Delete.
        p.live->drawOverlay.push_back([&](app::IViewBase*, kyrgx::Graphics&) { ++p.paints; });
        p.live->message.push_back([&](app::IViewBase*, kyrgx::Message m) {
            if (m.type == kyrgx::MSG_KEY_PRESS && m.key == kyrgx::KEY_A)
                ++p.pressesOfA;
            if (m.type == kyrgx::MSG_KEY_PRESS && m.key == kyrgx::KEY_DELETE_)
                ++p.pressesOfDelete;
        });
        p.window->keyDown.push_back(
            [&](app::IViewBase*, kyrgx::Keys key) { p.raised.push_back("down " + std::to_string(key)); });
        p.window->keyUp.push_back(
            [&](app::IViewBase*, kyrgx::Keys key) { p.raised.push_back("up " + std::to_string(key)); });
        ASSERT_TRUE(p.settle()) << "the live view does not paint";

        // Three lines, drawn with the Line tool on the live view.
        p.measure = measure_plugin();
        ASSERT_NE(p.measure, nullptr);
        p.centre = p.panel->rect().center();
        for (int line = 0; line < 3; ++line) {
            QAbstractButton* tool = ribbon_button("Measure/Measure", "Measure/Line");
            ASSERT_NE(tool, nullptr);
            tool->click();
            const int y = p.centre.y() - 90 + 60 * line;
            QTest::mouseClick(p.panel, Qt::LeftButton, {}, QPoint(p.centre.x() - 120, y));
            ASSERT_TRUE(p.settle());
            QTest::mouseClick(p.panel, Qt::LeftButton, {}, QPoint(p.centre.x() + 120, y + 10));
            ASSERT_TRUE(
                QTest::qWaitFor([&] { return p.objects() == static_cast<size_t>(line + 1); }, kLimitMs))
                << "line " << line + 1 << " was not drawn";
        }
        // The pointer stays over the view, on no object.
        QTest::mouseMove(p.panel, QPoint(p.centre.x(), p.centre.y() + 150));
        ASSERT_TRUE(p.settle());
        body(p);
        ran = true;
    });
    EXPECT_TRUE(ran);
}

// The histogram dock, shown.
QDockWidget* histogram_dock(app::QtMainView& window)
{
    app::raise_event(window.histogramRequested, &window);
    QDockWidget* dock = nullptr;
    (void)QTest::qWaitFor(
        [&] {
            dock = window.findChild<QDockWidget*>(QStringLiteral("histogramSettingsView"));
            return dock && dock->isVisible();
        },
        kLimitMs);
    return dock;
}

// Where the keys go: the focus is given as a user gives it, and the keys are
// sent to the window that holds it.
struct Focus {
    const char* where;
    std::function<QWindow*(Program&)> give;
};

using Raised = std::vector<std::string>;

} // namespace

TEST(KeysRun, OnePressActsOnceWhereverTheFocusIs)
{
    run_with_three_lines([&](Program& p) {
        const fs::path pictures = app::path_from_wide(app::get_known_folder(app::kFolderPictures));
        fs::create_directories(pictures);
        QDockWidget* dock = nullptr;
        const Focus places[] = {
            {"the live view",
             [&](Program& p) {
                 p.clickTheView();
                 return p.window->windowHandle();
             }},
            {"a dock",
             [&](Program& p) {
                 dock = histogram_dock(*p.window);
                 if (!dock)
                     return static_cast<QWindow*>(nullptr);
                 dock->setFocus();
                 return p.window->windowHandle();
             }},
            {"the window",
             [&](Program& p) {
                 if (QWidget* focused = QApplication::focusWidget())
                     focused->clearFocus();
                 p.window->setFocus();
                 return p.window->windowHandle();
             }},
            {"a floating dock",
             [&](Program&) {
                 if (!dock)
                     return static_cast<QWindow*>(nullptr);
                 dock->setFloating(true);
                 if (!activate(dock))
                     ADD_FAILURE() << "the floating dock did not get the keyboard";
                 dock->setFocus();
                 return dock->windowHandle();
             }},
        };
        for (const Focus& place : places) {
            SCOPED_TRACE(place.where);
            QWindow* target = place.give(p);
            ASSERT_NE(target, nullptr);
            ASSERT_TRUE(p.settle());
            const auto chord = [&](Qt::Key key) {
                press(target, Qt::Key_Control);
                click(target, key, Qt::ControlModifier);
                release(target, Qt::Key_Control, Qt::ControlModifier);
            };

            // Each step starts where a doubled one would show: Ctrl+Y from one
            // line, with two steps to redo.
            ASSERT_TRUE(p.goTo(3));
            p.raised.clear();
            chord(Qt::Key_Z);
            EXPECT_TRUE(QTest::qWaitFor([&] { return p.objects() <= 2; }, kLimitMs));
            p.settle();
            EXPECT_EQ(p.objects(), 2u) << "one Ctrl+Z undoes one step";
            EXPECT_EQ(p.raised, (Raised{"down 29", "down 44", "up 44", "up 29"}));

            ASSERT_TRUE(p.goTo(1));
            p.raised.clear();
            chord(Qt::Key_Y);
            EXPECT_TRUE(QTest::qWaitFor([&] { return p.objects() >= 2; }, kLimitMs));
            p.settle();
            EXPECT_EQ(p.objects(), 2u) << "one Ctrl+Y redoes one step";
            EXPECT_EQ(p.raised, (Raised{"down 29", "down 21", "up 21", "up 29"}));

            ASSERT_TRUE(p.goTo(3));
            const auto workspace = p.measure->currentWorkspace();
            ASSERT_NE(workspace, nullptr);
            p.measure->selectObject(workspace, workspace->objects().front(), false);
            p.raised.clear();
            const int deletes = p.pressesOfDelete;
            click(target, Qt::Key_Delete);
            EXPECT_TRUE(QTest::qWaitFor([&] { return p.objects() <= 2; }, kLimitMs))
                << "Delete deleted nothing";
            p.settle();
            EXPECT_EQ(p.objects(), 2u) << "Delete deletes the selected line";
            EXPECT_EQ(p.pressesOfDelete - deletes, 1) << "the live view counts one press of Delete";
            EXPECT_EQ(p.raised, (Raised{"down 111", "up 111"}));

            p.raised.clear();
            const int pressed = p.pressesOfA;
            click(target, Qt::Key_A);
            EXPECT_TRUE(QTest::qWaitFor([&] { return p.pressesOfA > pressed; }, kLimitMs));
            p.settle();
            EXPECT_EQ(p.pressesOfA - pressed, 1) << "the live view counts one press of A";
            EXPECT_EQ(p.raised, (Raised{"down 30", "up 30"}));

            p.raised.clear();
            const size_t saved = files_in(pictures);
            click(target, Qt::Key_Space);
            EXPECT_TRUE(QTest::qWaitFor([&] { return files_in(pictures) > saved; }, kLimitMs))
                << "Space saved no image";
            // A second image would be taken from one of the next frames.
            for (int frames = 0; frames < 3; ++frames)
                p.settle();
            EXPECT_EQ(files_in(pictures) - saved, 1u) << "one Space saves one image";
            EXPECT_EQ(p.raised, (Raised{"down 57", "up 57"}));
        }
    });
}

TEST(KeysRun, AKeyIsDownOnlyWhileItIsHeld)
{
    run_with_three_lines([&](Program& p) {
        QWindow* keyboard = p.window->windowHandle();
        // Ctrl let go while a popup has the keyboard, the popup closed with
        // Escape, then Z in the live view.
        QDockWidget* dock = histogram_dock(*p.window);
        ASSERT_NE(dock, nullptr);
        const struct {
            const char* popup;
            std::function<QWidget*()> opener;
        } popups[] = {
            {"a list of a dock", [&]() -> QWidget* { return dock->findChild<QComboBox*>(); }},
            {"the title bar's language menu",
             [&]() -> QWidget* {
                 return p.window->titleBar()->findChild<QToolButton*>(QStringLiteral("Language"));
             }},
            {"the ribbon's Frame Rate list",
             [&]() -> QWidget* { return shown_ribbon_button("Menu/Items/Framerate"); }},
        };
        for (const auto& row : popups) {
            SCOPED_TRACE(row.popup);
            ASSERT_TRUE(p.goTo(3));
            QWidget* opener = row.opener();
            ASSERT_NE(opener, nullptr);
            QWidget* popup = popup_of(opener);
            ASSERT_NE(popup, nullptr);
            popup->setWindowTitle(kPopupTitle);
            p.clickTheView();
            ASSERT_TRUE(p.settle());
            p.raised.clear();
            press(keyboard, Qt::Key_Control);
            EXPECT_EQ(p.scriptSeesCtrl(), "down") << "the script sees Ctrl held";

            bool shown = false;
            bool ran = false;
            bool ctrlWhileOpen = true;
            // The click on a menu button returns once its menu closed: what
            // is typed into the popup runs in the menu's own loop.
            QTimer::singleShot(0, [&] {
                shown =
                    QTest::qWaitFor([] { return QApplication::activePopupWidget() != nullptr; }, kLimitMs);
                ctrlWhileOpen = p.ctrlDownInTheView();
                release(keyboard, Qt::Key_Control, Qt::ControlModifier);
                click(keyboard, Qt::Key_Escape);
                ran = true;
            });
            QTest::mouseClick(opener, Qt::LeftButton);
            ASSERT_TRUE(QTest::qWaitFor([&] { return ran; }, kLimitMs));
            EXPECT_TRUE(shown) << "no popup opened";
            EXPECT_FALSE(ctrlWhileOpen) << "Ctrl is up while the popup has the keyboard";
            ASSERT_TRUE(
                QTest::qWaitFor([] { return QApplication::activePopupWidget() == nullptr; }, kLimitMs))
                << "the popup stayed open";

            p.clickTheView();
            click(keyboard, Qt::Key_Z);
            p.settle();
            EXPECT_EQ(p.objects(), 3u) << "Z without Ctrl undoes nothing";
            EXPECT_FALSE(p.ctrlDownInTheView());
            EXPECT_EQ(p.scriptSeesCtrl(), "up");
            EXPECT_EQ(p.ctrlAndZ(), (Raised{"down 29", "up 29", "down 44", "up 44"}));
        }

        // Ctrl held in a floating dock and let go while another window (of
        // another program, say) has the keyboard.
        QWidget other;
        other.setWindowTitle(QStringLiteral("another program"));
        other.setGeometry(1100, 100, 200, 100);
        ASSERT_TRUE(p.goTo(3));
        dock->setFloating(true);
        ASSERT_TRUE(activate(dock));
        dock->setFocus();
        p.raised.clear();
        press(dock->windowHandle(), Qt::Key_Control);
        EXPECT_EQ(p.scriptSeesCtrl(), "down");
        ASSERT_TRUE(activate(&other));
        EXPECT_FALSE(p.ctrlDownInTheView()) << "Ctrl is up while the other window has the keyboard";
        release(other.windowHandle(), Qt::Key_Control, Qt::ControlModifier);
        other.hide();
        ASSERT_TRUE(activate(p.window));
        p.clickTheView();
        click(keyboard, Qt::Key_Z);
        p.settle();
        EXPECT_EQ(p.objects(), 3u) << "Z without Ctrl undoes nothing";
        EXPECT_FALSE(p.ctrlDownInTheView());
        EXPECT_EQ(p.scriptSeesCtrl(), "up");
        EXPECT_EQ(p.raised, (Raised{"down 29", "up 29", "down 44", "up 44"}));

        // Ctrl pressed while the other window has the keyboard and held when
        // the live view has it again: Ctrl+Z undoes by its own event.
        ASSERT_TRUE(activate(&other));
        press(other.windowHandle(), Qt::Key_Control);
        ASSERT_TRUE(activate(p.window));
        other.hide();
        p.clickTheView();
        p.raised.clear();
        click(keyboard, Qt::Key_Z, Qt::ControlModifier);
        release(keyboard, Qt::Key_Control, Qt::ControlModifier);
        p.settle(); // the shortcut acts inside its key event
        EXPECT_EQ(p.objects(), 2u) << "one Ctrl+Z undoes one step";
        EXPECT_EQ(p.raised, (Raised{"down 44", "up 44"}));
    });
}
