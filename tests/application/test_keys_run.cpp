// Keys typed into the whole program, run in this process on the X display,
// as Qt delivers them: to the focused widget of the window that has it, and
// from there up through its parents until one takes the key. One press acts
// once wherever the focus is, in the live view, in a dock, on the window
// itself or in a dock of its own: one Ctrl+Z undoes one measurement, one
// Ctrl+Y redoes one, the live view counts one press, one Space saves one
// sequence image. (A key that the live view left passed the central widget
// and the window, which both raised it: one Ctrl+Z undid two steps.)

#include "InProcessRun.h"
#include "app/AppFolders.h"
#include "app/Utf8.h"
#include "kyrgx/Keys.h"
#include "kyrgx/Message.h"
#include "kyrgx/Resources.h"
#include "measure/PluginMeasure.h"
#include "measure/Workspace.h"
#include "model/PluginHost.h"
#include "model/WindowSettings.h"
#include "views/liveview/QLiveViewPanel.h"
#include "views/liveview/QtLiveView.h"

#include <QAbstractButton>
#include <QDockWidget>
#include <QTest>
#include <QWindow>
#include <filesystem>
#include <fstream>
#include <functional>
#include <gtest/gtest.h>
#include <memory>
#include <string>

namespace fs = std::filesystem;

namespace {

constexpr int kLimitMs = quorel::test::kWaitLimitMs;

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

// Where the keys go: the focus is given as a user gives it, and the keys are
// sent to the window that holds it.
struct Focus {
    const char* where;
    std::function<QWindow*(app::QtMainView&)> give;
};

} // namespace

TEST(KeysRun, OnePressActsOnceWhereverTheFocusIs)
{
    ASSERT_NE(std::getenv("DISPLAY"), nullptr) << "run under xvfb-run";
    WatchBoxes watchBoxes(no_image_box);
    const fs::path settings = use_program_folders_on_the_display();
    app::write_window_settings(L"en-US", {40, 40}, {1000, 700});
    std::ofstream(settings / "configuration.json")
        << R"({"application-settings": {"devices": [{"name": "QU3-C13B-41000001", "scrollZoom": )"
        << R"({"horizontal_flip": false, "rotation": 0.0, "vertical_flip": false, "zoom": 1.0}}],)"
        << R"( "image_directory": ""}})";
    const fs::path pictures = app::path_from_wide(app::get_known_folder(app::kFolderPictures));
    fs::create_directories(pictures);

    bool ran = false;
    run_program([&] {
        struct CloseAtEnd {
            ~CloseAtEnd()
            {
                if (app::QtMainView* window = main_window())
                    window->close();
            }
        } closeAtEnd;
        app::QtMainView* window = main_window();
        ASSERT_NE(window, nullptr);
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window, kLimitMs));
        app::QLiveViewPanel* panel = window->liveViewPanel();
        ASSERT_TRUE(QTest::qWaitFor([&] { return !panel->views().empty(); }, kLimitMs)) << "no camera shown";
        const std::shared_ptr<app::QtLiveView> live = panel->views().front();

        // What the live view's paints hand on: each paint, and each press of A.
        int paints = 0;
        int pressesOfA = 0;
        live->drawOverlay.push_back([&](app::IViewBase*, kyrgx::Graphics&) { ++paints; });
        live->message.push_back([&](app::IViewBase*, kyrgx::Message m) {
            if (m.type == kyrgx::MSG_KEY_PRESS && m.key == kyrgx::KEY_A)
                ++pressesOfA;
        });
        // A few more paints: whatever a key started has reached the view.
        const auto settle = [&] {
            const int until = paints + 4;
            return QTest::qWaitFor([&] { return paints >= until; }, kLimitMs);
        };
        ASSERT_TRUE(settle()) << "the live view does not paint";

        // Three lines, drawn with the Line tool on the live view.
        const auto measure = measure_plugin();
        ASSERT_NE(measure, nullptr);
        const auto objects = [&] {
            const auto workspace = measure->currentWorkspace();
            return workspace ? workspace->objects().size() : size_t{0};
        };
        const QPoint centre = panel->rect().center();
        for (int line = 0; line < 3; ++line) {
            QAbstractButton* tool = ribbon_button("Measure/Measure", "Measure/Line");
            ASSERT_NE(tool, nullptr);
            tool->click();
            const int y = centre.y() - 90 + 60 * line;
            QTest::mouseClick(panel, Qt::LeftButton, {}, QPoint(centre.x() - 120, y));
            ASSERT_TRUE(settle());
            QTest::mouseClick(panel, Qt::LeftButton, {}, QPoint(centre.x() + 120, y + 10));
            ASSERT_TRUE(QTest::qWaitFor([&] { return objects() == static_cast<size_t>(line + 1); }, kLimitMs))
                << "line " << line + 1 << " was not drawn";
        }
        // The pointer stays over the view, on no object.
        QTest::mouseMove(panel, QPoint(centre.x(), centre.y() + 150));
        ASSERT_TRUE(settle());

        QDockWidget* dock = nullptr;
        const Focus places[] = {
            {"the live view",
             [&](app::QtMainView& w) {
                 QTest::mouseClick(panel, Qt::LeftButton, {}, QPoint(centre.x(), centre.y() + 150));
                 return w.windowHandle();
             }},
            {"a dock",
             [&](app::QtMainView& w) {
                 app::raise_event(w.histogramRequested, &w);
                 (void)QTest::qWaitFor(
                     [&] {
                         dock = w.findChild<QDockWidget*>(QStringLiteral("histogramSettingsView"));
                         return dock && dock->isVisible();
                     },
                     kLimitMs);
                 if (!dock)
                     return static_cast<QWindow*>(nullptr);
                 dock->setFocus();
                 return w.windowHandle();
             }},
            {"the window",
             [&](app::QtMainView& w) {
                 if (QWidget* focused = QApplication::focusWidget())
                     focused->clearFocus();
                 w.setFocus();
                 return w.windowHandle();
             }},
            {"a floating dock",
             [&](app::QtMainView&) {
                 if (!dock)
                     return static_cast<QWindow*>(nullptr);
                 dock->setFloating(true);
                 dock->activateWindow();
                 if (!QTest::qWaitForWindowActive(dock, kLimitMs))
                     ADD_FAILURE() << "the floating dock is not activated";
                 dock->setFocus();
                 return dock->windowHandle();
             }},
        };
        for (const Focus& place : places) {
            SCOPED_TRACE(place.where);
            QWindow* target = place.give(*window);
            ASSERT_NE(target, nullptr);
            ASSERT_TRUE(settle());
            const auto chord = [&](Qt::Key key) {
                QTest::keyPress(target, Qt::Key_Control);
                QTest::keyPress(target, key, Qt::ControlModifier);
                QTest::keyRelease(target, key, Qt::ControlModifier);
                QTest::keyRelease(target, Qt::Key_Control, Qt::ControlModifier);
            };

            chord(Qt::Key_Z);
            EXPECT_TRUE(QTest::qWaitFor([&] { return objects() <= 2; }, kLimitMs));
            settle();
            EXPECT_EQ(objects(), 2u) << "one Ctrl+Z undoes one step";
            chord(Qt::Key_Y);
            EXPECT_TRUE(QTest::qWaitFor([&] { return objects() >= 3; }, kLimitMs));
            settle();
            EXPECT_EQ(objects(), 3u) << "one Ctrl+Y redoes one step";

            const int pressed = pressesOfA;
            QTest::keyClick(target, Qt::Key_A);
            EXPECT_TRUE(QTest::qWaitFor([&] { return pressesOfA > pressed; }, kLimitMs));
            settle();
            EXPECT_EQ(pressesOfA - pressed, 1) << "the live view counts one press of A";

            const size_t saved = files_in(pictures);
            QTest::keyClick(target, Qt::Key_Space);
            EXPECT_TRUE(QTest::qWaitFor([&] { return files_in(pictures) > saved; }, kLimitMs))
                << "Space saved no image";
            // A second image would be taken from one of the next frames.
            for (int frames = 0; frames < 3; ++frames)
                settle();
            EXPECT_EQ(files_in(pictures) - saved, 1u) << "one Space saves one image";
        }
        ran = true;
    });
    EXPECT_TRUE(ran);
}
