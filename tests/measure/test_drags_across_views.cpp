// Drags across the live views of the real main window: four cameras in a grid,
// the main controller with the measure plug-in, and Qt mouse events sent to
// the window's live-view panel as the window system delivers them (a press's
// moves and release go to the panel wherever the pointer is, outside it too).
// The panel has no OpenGL on the offscreen platform: the fixture runs the
// paint's input routing and the views' draw passes itself.

#include "MeasurePluginFixture.h"
#include "kyrgx/Graphics.h"
#include "kyrgx/UiRoot.h"
#include "model/RoiFormat.h"
#include "model/UnwatchedCameras.h"
#include "support/WaitLimit.h"
#include "views/QtMainView.h"
#include "views/liveview/LiveViewDockPanel.h"
#include "views/liveview/QLiveViewPanel.h"
#include "views/liveview/QtLiveView.h"

#include <QApplication>
#include <QMessageBox>
#include <QMouseEvent>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <QToolButton>
#include <QWheelEvent>
#include <gtest/gtest.h>

using namespace quorel::test;

namespace app {
// Rectangles in failures as (x1,y1,x2,y2).
inline void PrintTo(const RoiRect& r, std::ostream* os)
{
    *os << "(" << r.x1 << "," << r.y1 << "," << r.x2 << "," << r.y2 << ")";
}
} // namespace app

namespace {

class WindowDragTest : public ::testing::Test {
protected:
    static constexpr const char* kUsbName = "QU3-C13B-41000001";
    static constexpr const char* kGigeName = "QGE-C16X-52000003";

    void SetUp() override
    {
        ASSERT_TRUE(init_measure_cameras());
        vsxsim_clear_faults();
        ASSERT_TRUE(vsxsim_configure(kMeasureCameras));
        std::filesystem::remove_all(app::path_from_wide(app::get_settings_directory()));
        const auto data = std::filesystem::read_symlink("/proc/self/exe").parent_path() / "data";
        app::set_application_folders(app::path_to_wide(data), L"");
        use_data_folder();
        Localization::loadLanguage(L"en-US");
        reset_appearance();

        model = std::make_shared<app::MainModel>();
        window = std::make_shared<app::QtMainView>(0, 0, 1400, 900);
        app::ControllerServices services;
        services.plugins.push_back([this](app::Plugin::PluginContext* context) {
            plugin = std::make_shared<OpenPluginMeasure>(context);
            return plugin;
        });
        controller = std::make_unique<MainViewController>(
            std::shared_ptr<app::IMainView>(window, window.get()), model, services);
        // Larger than the offscreen screen, which the window's own placement
        // would keep it on: four views in two rows.
        window->QMainWindow::resize(1300, 1000);
        window->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
        panel = window->liveViewPanel();

        // Four cameras in a grid of two rows (view(0) the top left one).
        for (const char* name : {kHdName, kSdName, kUsbName, kGigeName})
            ASSERT_TRUE(model->open_device_by_name(app::utf8_to_wide(name), true)) << name;
        leave_unwatched(*model);
        tick();
        QApplication::processEvents();
        for (const char* name : {kHdName, kSdName, kUsbName, kGigeName}) {
            const auto live = liveOf(name);
            ASSERT_NE(live, nullptr) << name;
            const app::VideoFormat format = cameraNamed(name)->videoformat();
            live->setImageSize(static_cast<int>(format.width), static_cast<int>(format.height));
            live->setZoom(0.5f);
        }
        ASSERT_EQ(panel->views().size(), 4u);
        ASSERT_GT(view(1)->position().x, view(0)->position().x) << "side by side";
        ASSERT_GT(view(2)->position().y, view(0)->position().y) << "in two rows";
        paint();
    }
    void TearDown() override
    {
        if (held_ != Qt::NoButton)
            ADD_FAILURE() << "a button is still held";
        model->close_all_devices();
        app::Plugin::plugins_shutdown();
        controller.reset();
        plugin.reset();
        window.reset();
        model.reset();
    }

public:
    void tick() { app::raise_event(window->tick, window.get()); }

    std::shared_ptr<app::VideoDeviceController> cameraNamed(const char* name) const
    {
        for (const auto& entry : model->devices())
            if (entry.second->controller()->uniqueName() == name)
                return entry.second->controller();
        return nullptr;
    }
    std::shared_ptr<app::LiveViewController> liveOf(const char* name) const
    {
        const auto camera = cameraNamed(name);
        return camera ? controller->live_view_controller(camera->deviceInfo()) : nullptr;
    }
    std::shared_ptr<app::QtLiveView> view(size_t i) const { return panel->views().at(i); }
    // The camera shown in the grid's cell i.
    std::string cameraIn(size_t i) const { return view(i)->deviceInfo.uniqueName(); }
    std::string selectedCamera() const
    {
        const auto camera = model->current_controller();
        return camera ? camera->uniqueName() : std::string();
    }
    std::shared_ptr<Measure::Workspace> workspaceIn(size_t i)
    {
        return plugin->workspaceForDevice(view(i)->deviceInfo);
    }

    // A point of view i, in the view's own pixels (from its client origin), as
    // a point of the panel widget.
    QPoint at(size_t i, int x, int y) const
    {
        const kyrgx::Vec2<int> origin = view(i)->screenPosition();
        return {origin.x + x, origin.y + y};
    }

    // One paint of the panel without OpenGL: the pointer and keys routed,
    // then the views' draw passes.
    void paint()
    {
        kyrgx::Graphics& g = *panel->graphics();
        g.setClip(0, 0, panel->width(), panel->height());
        g.pushTransform();
        panel->uiRoot()->update(g);
        panel->dockPanel()->render(g, 0, 0);
        g.popTransform();
        g.context()->endFrame();
    }

    // Qt's mouse events, each followed by a paint.
    void moveTo(QPoint p)
    {
        send(QEvent::MouseMove, p, Qt::NoButton);
        paint();
    }
    void press(QPoint p, Qt::MouseButton button = Qt::LeftButton)
    {
        moveTo(p);
        held_ |= button;
        send(QEvent::MouseButtonPress, p, button);
        paint();
    }
    void release(QPoint p, Qt::MouseButton button = Qt::LeftButton)
    {
        moveTo(p);
        held_ &= ~Qt::MouseButtons(button);
        send(QEvent::MouseButtonRelease, p, button);
        paint();
    }
    // The button goes up where the panel never hears it: another window (a
    // box that opened meanwhile) took its release.
    void loseRelease(Qt::MouseButton button = Qt::LeftButton) { held_ &= ~Qt::MouseButtons(button); }
    void click(QPoint p, Qt::MouseButton button = Qt::LeftButton)
    {
        press(p, button);
        release(p, button);
    }
    // The window system's time the next events carry (0: none), in ms.
    void setTime(ulong time) { time_ = time; }
    ulong time() const { return time_; }
    // One wheel notch at the pointer, away from the user.
    void wheelAt(QPoint p)
    {
        QWheelEvent event(QPointF(p), QPointF(panel->mapToGlobal(p)), QPoint(), QPoint(0, 120), held_,
                          Qt::NoModifier, Qt::NoScrollPhase, false);
        event.setTimestamp(time_);
        QApplication::sendEvent(panel, &event);
        paint();
    }
    // Moves in steps, as a hand does.
    void dragTo(QPoint from, QPoint to, int steps = 6)
    {
        for (int k = 1; k <= steps; ++k)
            moveTo(from + (to - from) * k / steps);
    }

    // The enabled ribbon button of that caption, clicked.
    void clickRibbon(const char* caption)
    {
        for (QToolButton* button : window->findChildren<QToolButton*>(QString::fromUtf8(caption)))
            if (button->isEnabled()) {
                button->click();
                QApplication::processEvents();
                return;
            }
        ADD_FAILURE() << "no ribbon button " << caption;
    }
    // The push button of a dock row with that text, clicked.
    void clickDockButton(const char* text)
    {
        for (QPushButton* button : window->findChildren<QPushButton*>())
            if (button->text() == QString::fromUtf8(text) && button->isEnabled()) {
                button->click();
                QApplication::processEvents();
                return;
            }
        ADD_FAILURE() << "no dock button " << text;
    }
    std::shared_ptr<app::MainModel> model;
    std::shared_ptr<app::QtMainView> window;
    std::unique_ptr<MainViewController> controller;
    std::shared_ptr<OpenPluginMeasure> plugin;
    app::QLiveViewPanel* panel = nullptr;

private:
    void send(QEvent::Type type, QPoint p, Qt::MouseButton button)
    {
        QMouseEvent event(type, QPointF(p), QPointF(panel->mapTo(window.get(), p)),
                          QPointF(panel->mapToGlobal(p)), button, held_, Qt::NoModifier);
        event.setTimestamp(time_);
        QApplication::sendEvent(panel, &event);
    }

    Qt::MouseButtons held_ = Qt::NoButton;
    ulong time_ = 0;
};

} // namespace

// The Select tool's band and the drag of an object belong to the view pressed
// until the left button goes up, wherever it goes up: over another camera's
// view or outside the window. The band follows the pointer in the pressed
// view's pixels and is gone at the release, having taken the line it spanned;
// a dragged line records its undo step at the release and follows the pointer
// no more; the next press in the view starts afresh. (Such a release reached
// the pressed view as its leave, which the plug-ins never heard: the band
// stayed drawn until the next click, whose press was ignored.)
TEST_F(WindowDragTest, ABandOrADraggedObjectEndsAtItsReleaseWhereverItHappens)
{
    const auto workspace = workspaceIn(0);
    struct Place {
        const char* where;
        std::function<QPoint()> point;
    };
    const Place places[] = {
        {"over the top-right camera's view", [&] { return at(1, 60, 60); }},
        {"outside the window", [&] { return QPoint(panel->width() + 40, -30); }},
    };
    for (const Place& place : places) {
        SCOPED_TRACE(place.where);
        for (const ObjectPtr& object : workspace->objects())
            workspace->removeObject(object);
        clickRibbon("Line");
        click(at(0, 100, 60));
        click(at(0, 380, 120));
        ASSERT_EQ(workspace->objects().size(), 1u);
        const ObjectPtr line = workspace->objects().front();
        const auto points = [&] { return std::dynamic_pointer_cast<Measure::VertexObject>(line)->points(); };

        // A band from empty space below the line to the release.
        press(at(0, 100, 150));
        EXPECT_TRUE(workspace->selectedObjects().empty());
        dragTo(at(0, 100, 150), place.point());
        EXPECT_TRUE(plugin->rubberBandActive);
        release(place.point());
        EXPECT_FALSE(plugin->rubberBandActive) << "the band is gone at the release";
        EXPECT_EQ(workspace->selectedObjects(), std::vector<ObjectPtr>{line});
        EXPECT_EQ(selectedCamera(), cameraIn(0));

        // The line dragged by its edge to the release.
        const auto before = points();
        const int history = workspace->historySize();
        press(at(0, 310, 105));
        dragTo(at(0, 310, 105), place.point());
        release(place.point());
        EXPECT_EQ(workspace->historySize(), history + 1) << "one undo step at the release";
        const auto after = points();
        ASSERT_EQ(after.size(), 2u);
        EXPECT_GT(after[0].x - before[0].x, 100.0f) << "it followed the pointer";
        moveTo(at(0, 80, 170));
        moveTo(at(0, 100, 180));
        EXPECT_EQ(points()[0].x, after[0].x) << "and follows it no more";
        EXPECT_EQ(points()[0].y, after[0].y);

        // The next press on empty space empties the selection.
        click(at(0, 80, 170));
        EXPECT_TRUE(workspace->selectedObjects().empty()) << "the next press was ignored";
        EXPECT_EQ(selectedCamera(), cameraIn(0));
    }
}

// The ROI tool on the top-left camera: a left drag with a right press and
// release over another camera's view on the way, the drag going on
// afterwards, ends as the same drag without the right click. The camera stays
// selected and the tool on, and the rectangle (which the ROI dock shows) is
// the dragged one. (The right press selected the other camera, cut the drag
// and showed that camera's region while the left button was still held.)
TEST_F(WindowDragTest, ARightClickDuringARoiDragChangesNothing)
{
    click(at(0, 60, 150));
    ASSERT_EQ(selectedCamera(), cameraIn(0));
    clickRibbon("ROI");
    ASSERT_TRUE(controller->roi()->isActive());
    ASSERT_NE(controller->roi()->panel(), nullptr);
    const app::RoiRect whole = controller->roi()->rect();

    const auto drag = [&](bool rightClick) {
        press(at(0, 100, 50));
        dragTo(at(0, 100, 50), at(0, 200, 120));
        if (rightClick) {
            dragTo(at(0, 200, 120), at(3, 60, 60));
            click(at(3, 60, 60), Qt::RightButton);
            EXPECT_EQ(selectedCamera(), cameraIn(0)) << "during the drag";
            dragTo(at(3, 60, 60), at(0, 200, 120));
        }
        dragTo(at(0, 200, 120), at(0, 250, 150));
        release(at(0, 250, 150));
        return controller->roi()->rect();
    };
    const app::RoiRect dragged = drag(false);
    EXPECT_FALSE(dragged == whole);
    clickRibbon("ROI");
    clickRibbon("ROI"); // off and on again: the whole image
    ASSERT_EQ(controller->roi()->rect(), whole);

    EXPECT_EQ(drag(true), dragged);
    EXPECT_EQ(selectedCamera(), cameraIn(0));
    EXPECT_TRUE(controller->roi()->isActive());
    EXPECT_TRUE(view(0)->isFocused());
}

// The ROI tool on the top-left camera: a left drag keeps its start and its
// camera until its own release, whatever comes during it. Another program's
// synthetic event (a wheel notch that a tool sends over the top-right
// camera's view, a window of another program taking the focus) carries no
// time: Qt reports the held button released and pressed again where the
// pointer is, and the drag goes on as if nothing came. The program's own box
// takes the release: the drag ends at the next pointer event, where the
// pointer last was. The camera stays selected. (The release ended the drag
// and the press began a new region at the pointer: a 16-pixel box there, or
// one on the other camera, which that press had selected.)
TEST_F(WindowDragTest, ARoiDragKeepsItsStartAndCameraWhateverComesDuringIt)
{
    click(at(0, 60, 150));
    ASSERT_EQ(selectedCamera(), cameraIn(0));
    clickRibbon("ROI");
    ASSERT_TRUE(controller->roi()->isActive());
    const app::RoiRect whole = controller->roi()->rect();

    ulong now = 1000;
    const auto later = [&] { setTime(now += 10); };
    // From a fresh start, a drag from (100, 50) to (200, 120), the event in
    // between (false: the drag ended there), on to (250, 150) and released:
    // the rectangle afterwards.
    const auto drag = [&](const std::function<bool()>& during) {
        clickRibbon("ROI");
        clickRibbon("ROI"); // off and on again: the whole image
        EXPECT_EQ(controller->roi()->rect(), whole);
        later();
        press(at(0, 100, 50));
        later();
        dragTo(at(0, 100, 50), at(0, 200, 120));
        if (during()) {
            later();
            dragTo(at(0, 200, 120), at(0, 250, 150));
            release(at(0, 250, 150));
        }
        return controller->roi()->rect();
    };
    const app::RoiRect dragged = drag([] { return true; });
    const app::RoiRect halfway = drag([&] {
        release(at(0, 200, 120));
        return false;
    });
    ASSERT_FALSE(dragged == whole);
    ASSERT_FALSE(halfway == dragged);

    // Qt's release and press of the held button for another program's event.
    const auto synthetic = [&](QPoint p, const std::function<void()>& event) {
        setTime(0);
        release(p);
        event();
        press(p);
    };
    struct Case {
        const char* during;
        std::function<bool()> happen;
        const app::RoiRect& expected;
    };
    const Case cases[] = {
        {"a wheel notch over the top-right camera's view",
         [&] {
             dragTo(at(0, 200, 120), at(1, 60, 60));
             synthetic(at(1, 60, 60), [&] { wheelAt(at(1, 60, 60)); });
             later();
             dragTo(at(1, 60, 60), at(0, 200, 120));
             return true;
         },
         dragged},
        {"another window taking the focus",
         [&] {
             QWidget other;
             other.setGeometry(40, 40, 200, 100);
             other.show();
             other.activateWindow();
             EXPECT_TRUE(QTest::qWaitForWindowActive(&other));
             // Where the rectangle's corner, on the camera's 8-pixel grid,
             // is no handle under the pointer.
             moveTo(at(0, 202, 122));
             synthetic(at(0, 202, 122), [] {});
             later();
             moveTo(at(0, 200, 120));
             return true;
         },
         dragged},
        {"the program's box, which takes the release",
         [&] {
             QTimer::singleShot(0, [] {
                 if (QWidget* box = QApplication::activeModalWidget())
                     box->close();
             });
             window->showMessageBox(L"Error", L"The camera has sent no image for 5 seconds.", nullptr, {});
             loseRelease();
             later();
             moveTo(at(0, 250, 150));
             return false;
         },
         halfway},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.during);
        EXPECT_EQ(drag(c.happen), c.expected);
        EXPECT_EQ(selectedCamera(), cameraIn(0));
        EXPECT_TRUE(controller->roi()->isActive());
    }
}

// The ROI tool on the top-left camera, dragged, when the top-right camera is
// lost: the program's box opens during the drag and takes its release; Return
// closes it, and the lost camera's view goes, which gives the other views
// more room. The drag ended where the box took the pointer: the rectangle is
// where the last move left it, and the first move without a button held after
// the box changes nothing. (The drag ended only at that move, at the pointer's
// last place mapped through the new layout: the rectangle jumped there.)
TEST_F(WindowDragTest, ARoiDragEndsWhereTheProgramsBoxTookThePointer)
{
    // Two cameras: the one left takes the whole panel.
    for (const std::string& name : {cameraIn(3), cameraIn(2)})
        model->close_device_by_info(cameraNamed(name.c_str())->deviceInfo(), true, true);
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            tick();
            return panel->views().size() == 2;
        },
        quorel::test::kWaitLimitMs));
    paint();
    click(at(0, 60, 150));
    ASSERT_EQ(selectedCamera(), cameraIn(0));
    const std::string dragged = cameraIn(0);
    const auto lost = cameraNamed(cameraIn(1).c_str());
    ASSERT_NE(lost, nullptr);
    clickRibbon("ROI");
    ASSERT_TRUE(controller->roi()->isActive());

    setTime(1000);
    press(at(0, 100, 50));
    setTime(1010);
    dragTo(at(0, 100, 50), at(0, 200, 120));
    const app::RoiRect halfway = controller->roi()->rect();
    const QPoint last = at(0, 200, 120);
    const kyrgx::Vec2<float> size = view(0)->size();

    // The box opens during the drag; while it is up the camera goes (as the
    // lost camera's does) and the other views take its room. Return closes it.
    bool answered = false;
    QTimer answer;
    QObject::connect(&answer, &QTimer::timeout, [&] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        if (!box)
            return;
        answer.stop();
        loseRelease();
        model->close_device_by_info(lost->deviceInfo(), true, true);
        tick();
        QApplication::processEvents();
        answered = true;
        QTest::keyClick(box, Qt::Key_Return);
    });
    answer.start(5);
    window->showMessageBox(L"Error", L"The camera was disconnected and has been closed.", nullptr, {});
    ASSERT_TRUE(answered);
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            tick();
            return panel->views().size() == 1;
        },
        quorel::test::kWaitLimitMs))
        << "the closed camera's view stayed";
    ASSERT_EQ(cameraIn(0), dragged);
    ASSERT_FALSE(view(0)->size() == size) << "the views kept their layout";
    EXPECT_EQ(controller->roi()->rect(), halfway);

    // The pointer moves on with no button held, from where it was.
    setTime(2000);
    moveTo(last + QPoint(3, 2));
    moveTo(at(0, 250, 150));
    EXPECT_EQ(controller->roi()->rect(), halfway);
    EXPECT_EQ(controller->roi()->mode(), app::RoiFormat::Idle);
    EXPECT_EQ(selectedCamera(), dragged);
    EXPECT_TRUE(controller->roi()->isActive());

    // The next drag draws as ever.
    setTime(3000);
    press(at(0, 40, 30));
    dragTo(at(0, 40, 30), at(0, 120, 90));
    release(at(0, 120, 90));
    EXPECT_FALSE(controller->roi()->rect() == halfway);
    EXPECT_TRUE(controller->roi()->isActive());
}

// Calibrated through the Microscope dock, the top-left camera measures a
// polygon whose first corners lie within 60 pixels of its view's top, where
// the calibration's hint is drawn: every click reaches the tool, and the view
// keeps the focus, during the calibration and after it. (The hint was a
// control of the panel at the panel's top left, and stayed there after the
// calibration: it took the presses meant for the tools, and the focus; the
// polygon kept the corners below it only.)
// The camera is selected with the dock open and started at once: the
// selection, which reaches the plug-ins at the next tick, ends no calibration
// of the camera selected. (It ended the calibration just started, before the
// test or a fast user could use it, whenever that tick came after Start.)
TEST_F(WindowDragTest, ClicksWhereTheCalibrationHintIsReachTheTools)
{
    clickRibbon("Microscope");
    click(at(0, 60, 150));
    ASSERT_EQ(selectedCamera(), cameraIn(0));
    clickDockButton("Start");
    tick(); // the selection reaches the plug-ins, if it has not yet
    paint();
    ASSERT_TRUE(plugin->calibration.active);
    ASSERT_EQ(plugin->calibration.workspace, workspaceIn(0));
    // The hint as the overlay pass made it: over the top of the view.
    std::shared_ptr<kyrgx::Control> hint;
    for (const auto& control : panel->uiRoot()->rootControl()->children())
        if (control->text() == workspaceIn(0)->calibrationHintText())
            hint = control;
    ASSERT_NE(hint, nullptr);
    const auto covers = [&](QPoint p) {
        const kyrgx::Vec2<int> h = hint->screenPosition();
        return h.x < p.x() && p.x() < h.x + hint->size().x && h.y < p.y() && p.y() < h.y + hint->size().y;
    };
    ASSERT_TRUE(covers(at(0, 60, 30)) && covers(at(0, 80, 20)) && covers(at(0, 300, 40)));
    click(at(0, 60, 30));
    EXPECT_EQ(panel->uiRoot()->focused().get(), view(0).get()) << "while the hint shows";
    clickDockButton("Save");
    paint();
    ASSERT_FALSE(plugin->calibration.active);

    const auto workspace = workspaceIn(0);
    const size_t before = workspace->objects().size();
    clickRibbon("Polygon");
    for (const QPoint& corner : {at(0, 80, 20), at(0, 300, 40), at(0, 300, 150), at(0, 80, 150)})
        click(corner);
    click(at(0, 80, 150), Qt::RightButton);
    ASSERT_EQ(workspace->objects().size(), before + 1);
    EXPECT_EQ(points_of(workspace->objects().back()).size(), 4u);
    EXPECT_EQ(panel->uiRoot()->focused().get(), view(0).get());
}
