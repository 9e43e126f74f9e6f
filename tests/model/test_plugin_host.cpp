// The plug-in host: the broadcasts over the registered plug-ins, the plug-in
// context's queries over the model, and the main controller's tick and close
// wiring of the model and the plug-ins.

#include "ModelCameras.h"
#include "app/Localization.h"
#include "model/Histogram.h"
#include "model/MainViewController.h"
#include "model/PluginContext.h"
#include "model/PluginHost.h"
#include "support/FakeMainView.h"
#include "support/LogCapture.h"
#include "support/WaitLimit.h"
#include "views/liveview/PaintRequests.h"

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>

using namespace quorel::test;
namespace Plugin = app::Plugin;
namespace fs = std::filesystem;

namespace {

// Writes every call it receives into a shared journal, and throws from the
// operation named in throwIn.
class JournalPlugin : public Plugin::PluginBase {
public:
    // Holds the journal by reference, so the journal must outlive the plug-in; the fixture's
    // journal does, since TearDown clears the host's list first. The context is null unless a test
    // gives one, as the controller tests do.
    JournalPlugin(std::string name, std::vector<std::string>& journal,
                  Plugin::PluginContext* context = nullptr)
        : PluginBase(context), name_(std::move(name)), journal_(journal)
    {
    }

    void initialize() override { note("initialize"); }
    void shutdown() override
    {
        // Runs before "shutdown" is written, so whatever it journals comes just ahead of that
        // line; the closing test reads "all closed" there.
        if (shutdownCheck)
            shutdownCheck();
        note("shutdown");
    }
    void updateUiState() override { note("updateUiState"); }
    void onMouseMove(app::IViewBase*, kyrgx::MouseState s) override
    {
        // The x coordinate is cut to an int: a mouse at x = 7 writes "move 7".
        note("move " + std::to_string(int(s.x)));
    }
    void onMousePress(app::IViewBase*, kyrgx::MouseState) override { note("press"); }
    void onMouseRelease(app::IViewBase*, kyrgx::MouseState) override { note("release"); }
    void onMouseClick(app::IViewBase*, kyrgx::MouseState) override { note("click"); }
    void render(app::ILiveView*, vsx::DeviceInfo, kyrgx::Graphics&) override { note("render"); }
    void onViewTransformChanged(const vsx::DeviceInfo&, float zoom, float angle, bool h, bool v) override
    {
        // Zoom and angle are cut to ints and each true flip adds its letter: 2.0, 90.0, true,
        // false writes "view 2 90 h".
        note("view " + std::to_string(static_cast<int>(zoom)) + " " +
             std::to_string(static_cast<int>(angle)) + (h ? " h" : "") + (v ? " v" : ""));
    }
    void onKeyPress(app::IViewBase*, kyrgx::IKeys*) override { note("keyPress"); }
    void onKeyDown(app::IViewBase*, kyrgx::IKeys*) override { note("keyDown"); }
    void onKeyUp(app::IViewBase*, kyrgx::IKeys*) override { note("keyUp"); }
    void onDeviceOpened(const vsx::DeviceInfo&) override { note("opened"); }
    void onDeviceClosed(const vsx::DeviceInfo&) override { note("closed"); }
    void onDeviceUpdated(const vsx::DeviceInfo&) override { note("updated"); }
    void onFrame(const vsx::DeviceInfo&, const kyr_kelvane::image_descriptor& f) override
    {
        // Only the width is written: the 640-wide frame gives "frame 640", a value-initialised
        // descriptor gives "frame 0".
        note("frame " + std::to_string(f.width));
    }
    void onDeviceSelected(const vsx::DeviceInfo&) override { note("selected"); }
    void onVideoFormatChanged(const vsx::DeviceInfo&) override { note("format"); }
    void onDeviceUpdating() override { note("updating"); }

    // A prefix of the operation to fail in, matched against the text note receives; empty means no
    // operation throws.
    std::string throwIn;
    std::function<void()> shutdownCheck;

private:
    // The line is written before the throw, so a failing call still shows in the journal. The
    // empty check is needed because every string starts with the empty string: without it, each
    // call would throw.
    void note(const std::string& what)
    {
        journal_.push_back(name_ + " " + what);
        if (what.rfind(throwIn, 0) == 0 && !throwIn.empty())
            throw std::runtime_error(name_ + " failed in " + what);
    }

    std::string name_;
    std::vector<std::string>& journal_;
};

// The plug-in list is shared by the whole host, so TearDown clears it; otherwise one test's
// registrations would be heard in the next.
class PluginHostTest : public ::testing::Test {
protected:
    void TearDown() override { Plugin::clear_plugins(); }
    std::vector<std::string> journal;
};

} // namespace

TEST_F(PluginHostTest, BroadcastsReachThePluginsInRegistrationOrder)
{
    // Nobody registered: every broadcast returns at once.
    Plugin::plugins_initialize();
    // With nothing registered, processing the timeouts runs nothing and does not throw.
    Plugin::plugins_process_timeouts();

    auto overlay = std::make_shared<JournalPlugin>("overlay", journal);
    auto measure = std::make_shared<JournalPlugin>("measure", journal);
    Plugin::register_plugin(overlay);
    Plugin::register_plugin(measure);
    // The host keeps the duplicate: every broadcast below reaches overlay, measure, then overlay
    // again.
    Plugin::register_plugin(overlay); // twice: called twice

    kyrgx::MouseState mouse;
    mouse.x = 7;
    const vsx::DeviceInfo none;
    // MONO8, 640 by 480, a stride of 640 and no pixel data; only the width reaches the journal.
    const kyr_kelvane::image_descriptor frame{kyrgx::PixelFormat::MONO8, 640, 480, 640, false, nullptr};
    // Each row pairs a broadcast with the text every plug-in writes for it, after its name.
    const struct {
        std::function<void()> broadcast;
        std::string operation;
    } rows[] = {
        {Plugin::plugins_update_ui, "updateUiState"},
        {Plugin::plugins_initialize, "initialize"},
        {[&] { Plugin::plugins_mouse_move(nullptr, mouse); }, "move 7"},
        {[&] { Plugin::plugins_mouse_down(nullptr, mouse); }, "press"},
        {[&] { Plugin::plugins_mouse_up(nullptr, mouse); }, "release"},
        {[&] { Plugin::plugins_mouse_click(nullptr, mouse); }, "click"},
        {[&] { Plugin::plugins_view_changed(none, 2.0f, 90.0f, true, false); }, "view 2 90 h"},
        {[&] { Plugin::plugins_key_event(nullptr, nullptr); }, "keyPress"},
        {[&] { Plugin::plugins_key_down(nullptr, nullptr); }, "keyDown"},
        {[&] { Plugin::plugins_key_up(nullptr, nullptr); }, "keyUp"},
        {[&] { Plugin::plugins_device_opened(none); }, "opened"},
        {[&] { Plugin::plugins_device_closed(none); }, "closed"},
        {[&] { Plugin::plugins_device_switched(none); }, "updated"},
        {[&] { Plugin::plugins_new_frame(none, frame); }, "frame 640"},
        {[&] { Plugin::plugins_device_selected(none); }, "selected"},
        {[&] { Plugin::plugins_videoformat_changed(none); }, "format"},
        {Plugin::plugins_before_device_switch, "updating"},
    };
    for (const auto& row : rows) {
        journal.clear();
        row.broadcast();
        // Three lines per broadcast, in registration order, the duplicate included.
        EXPECT_EQ(journal, (std::vector<std::string>{"overlay " + row.operation, "measure " + row.operation,
                                                     "overlay " + row.operation}));
    }
}

TEST_F(PluginHostTest, AThrowingPluginEndsTheBroadcastAndNobodyHearsAfterShutdown)
{
    auto first = std::make_shared<JournalPlugin>("first", journal);
    auto second = std::make_shared<JournalPlugin>("second", journal);
    auto third = std::make_shared<JournalPlugin>("third", journal);
    for (const auto& p : {first, second, third})
        Plugin::register_plugin(p);
    second->throwIn = "frame";
    const kyr_kelvane::image_descriptor frame{};
    // second writes its line, then throws; the exception leaves the broadcast, so third never
    // hears the frame.
    EXPECT_THROW(Plugin::plugins_new_frame(vsx::DeviceInfo(), frame), std::runtime_error);
    EXPECT_EQ(journal, (std::vector<std::string>{"first frame 0", "second frame 0"}));

    // A failing shutdown still empties the list.
    journal.clear();
    second->throwIn = "shutdown";
    std::weak_ptr<JournalPlugin> watch = third;
    // Drops the test's own reference, so that only the host's list keeps third alive.
    third.reset();
    // second throws from its shutdown; the list is still emptied, and with it the last reference
    // to third.
    EXPECT_THROW(Plugin::plugins_shutdown(), std::runtime_error);
    EXPECT_TRUE(Plugin::plugins()->empty());
    EXPECT_TRUE(watch.expired()); // the host held the last reference

    // After shut-down the list is empty: neither a broadcast nor the timeouts reach a plug-in.
    journal.clear();
    Plugin::plugins_device_opened(vsx::DeviceInfo());
    Plugin::plugins_process_timeouts();
    EXPECT_TRUE(journal.empty());
}

namespace {

// What the plug-ins below did, kept outside them so that it can be read after
// they are gone.
struct Gate {
    // Guards hold, inside and heard, which the frame thread and the test thread both touch.
    std::mutex mutex;
    // Signals both ways: the held plug-in announces it is inside, the test announces the release.
    std::condition_variable changed;
    // Starts closed, so the holding plug-in waits until the test clears it.
    bool hold = true;
    bool inside = false;
    std::vector<std::string> heard;

    void note(const std::string& what)
    {
        std::lock_guard lock(mutex);
        heard.push_back(what);
    }
};

// Notes what it hears; the one made to hold waits in onFrame until the test
// lets it go, so that shut-down runs while a broadcast is inside it.
class HoldingPlugin : public Plugin::PluginBase {
public:
    HoldingPlugin(std::string name, Gate& gate, bool holds)
        : PluginBase(nullptr), name_(std::move(name)), gate_(gate), holds_(holds)
    {
    }
    void initialize() override {}
    void shutdown() override { gate_.note(name_ + " shutdown"); }
    void onFrame(const vsx::DeviceInfo&, const kyr_kelvane::image_descriptor&) override
    {
        gate_.note(name_ + " frame");
        if (!holds_)
            return;
        // note has already let the mutex go, so taking it again here does not block on this
        // thread.
        std::unique_lock lock(gate_.mutex);
        gate_.inside = true;
        gate_.changed.notify_all();
        // The wait releases the mutex, so the test thread can run shut-down meanwhile, whose
        // shutdown calls take that mutex to note.
        gate_.changed.wait(lock, [this] { return !gate_.hold; });
    }

private:
    std::string name_;
    Gate& gate_;
    bool holds_;
};

} // namespace

// A frame thread's broadcast that is under way when the window closes goes on
// over the plug-ins it started with: shut-down empties the list, it does not
// pull the list or its plug-ins from under the broadcast (ThreadSanitizer
// flags a list the two threads share).
TEST_F(PluginHostTest, ABroadcastUnderWayKeepsItsPluginsThroughShutdown)
{
    Gate gate;
    auto first = std::make_shared<HoldingPlugin>("first", gate, true);
    auto second = std::make_shared<HoldingPlugin>("second", gate, false);
    Plugin::register_plugin(first);
    Plugin::register_plugin(second);
    const std::weak_ptr<HoldingPlugin> watchFirst = first, watchSecond = second;
    // Only the host's list keeps the plug-ins alive now; the weak pointers show which holder
    // remains.
    first.reset();
    second.reset();

    const kyr_kelvane::image_descriptor frame{};
    std::thread frameThread([&] { Plugin::plugins_new_frame(vsx::DeviceInfo(), frame); });
    {
        std::unique_lock lock(gate.mutex);
        // Waits until first is inside onFrame, so shut-down below runs in the middle of the
        // broadcast.
        gate.changed.wait(lock, [&] { return gate.inside; });
    }

    // Calls both plug-ins' shutdown while first still blocks inside its onFrame.
    Plugin::plugins_shutdown();
    EXPECT_TRUE(Plugin::plugins()->empty());
    EXPECT_FALSE(watchFirst.expired()); // the broadcast under way holds both
    EXPECT_FALSE(watchSecond.expired());

    {
        std::lock_guard lock(gate.mutex);
        gate.hold = false;
    }
    gate.changed.notify_all();
    frameThread.join();
    // second hears its frame after its own shut-down: the broadcast goes on over the plug-ins it
    // started with.
    EXPECT_EQ(gate.heard,
              (std::vector<std::string>{"first frame", "first shutdown", "second shutdown", "second frame"}));
    EXPECT_TRUE(watchFirst.expired()); // the broadcast let them go when it ended
    EXPECT_TRUE(watchSecond.expired());
}

TEST_F(PluginHostTest, EveryPluginsTimeoutsRunFromTheHost)
{
    // b posts before a, yet a's work runs first: the host walks the plug-ins in registration
    // order. The second call runs nothing, since each posted piece runs once.
    auto a = std::make_shared<JournalPlugin>("a", journal);
    auto b = std::make_shared<JournalPlugin>("b", journal);
    Plugin::register_plugin(a);
    Plugin::register_plugin(b);
    b->addOnce([&] { journal.push_back("b posted"); });
    a->addOnce([&] { journal.push_back("a posted"); });
    Plugin::plugins_process_timeouts();
    Plugin::plugins_process_timeouts();
    EXPECT_EQ(journal, (std::vector<std::string>{"a posted", "b posted"}));
}

TEST(PluginWorkspace, TakesItsCameraUnlessGivenItsOwn)
{
    struct Workspace : Plugin::IWorkspace {
        using IWorkspace::IWorkspace;
    };
    init_model_cameras("manual");
    Workspace workspace(nullptr);
    // A workspace given no camera starts with an empty device.
    EXPECT_TRUE(workspace.device.empty());
    workspace.setDevice(camera_info(kUsbSerial));
    EXPECT_EQ(workspace.device.uniqueName(), kUsbName);
    // Setting the workspace's own device again keeps it.
    workspace.setDevice(workspace.device);
    EXPECT_EQ(workspace.device.uniqueName(), kUsbName);
}

namespace {

// A main controller over a recording main window and the test's model.
class ControllerWiringTest : public ModelTest {
protected:
    void SetUp() override
    {
        // Points the application folders at the data folder beside the executable and loads
        // English before the main controller is made over the test's model.
        ModelTest::SetUp();
        const fs::path data = app::path_from_wide(app::get_application_directory()) / "data";
        app::set_application_folders(app::path_to_wide(data), L"");
        Localization::loadLanguage(L"en-US");
        view = std::make_shared<FakeMainView>();
        controller = std::make_unique<MainViewController>(view, model);
        context = std::make_unique<Plugin::PluginContext>(controller.get());
    }
    // Takes things down in reverse of their making: the plug-ins, then the context built on
    // controller.get(), then the controller, then the model.
    void TearDown() override
    {
        Plugin::clear_plugins();
        context.reset();
        controller.reset();
        ModelTest::TearDown();
    }

    std::shared_ptr<FakeMainView> view;
    std::unique_ptr<MainViewController> controller;
    std::unique_ptr<Plugin::PluginContext> context;
};

} // namespace

TEST_F(ControllerWiringTest, ContextQueriesFollowTheModel)
{
    // No camera is open, so there is no current instance.
    EXPECT_EQ(context->currentInstance(), nullptr);
    open(kUsbName);
    open(kOddName);
    const vsx::DeviceInfo usb = camera_info(kUsbSerial);
    const vsx::DeviceInfo odd = camera_info(kOddSerial);
    EXPECT_EQ(context->currentInstance(), model->current_controller());
    EXPECT_EQ(context->instanceForDevice(usb)->uniqueName(), kUsbName);
    ASSERT_NE(context->histogramForDevice(usb), nullptr);
    EXPECT_EQ(context->histogramForDevice(usb), model->histogram_of(usb));
    // The stem for the camera opened by kOddName is "A_B_C_", and the context gives the same stem
    // as app::device_file_stem.
    EXPECT_EQ(context->deviceFileStem(odd), L"A_B_C_");
    EXPECT_EQ(context->deviceFileStem(odd), app::device_file_stem(context->instanceForDevice(odd)));
    // No live view shows the camera, so the point transforms both give zero.
    EXPECT_EQ(context->liveViewForDevice(usb), nullptr);
    EXPECT_EQ(context->windowToImage({10.0f, 20.0f}), (kyrgx::Vec2<float>{0.0f, 0.0f}));
    EXPECT_EQ(context->imageToWindow({10.0f, 20.0f}), (kyrgx::Vec2<float>{0.0f, 0.0f}));

    model->close_device_by_info(usb, true, true);
    // Once the camera is closed the context finds neither its instance nor its histogram, and its
    // stem is its unique name.
    EXPECT_EQ(context->instanceForDevice(usb), nullptr);
    EXPECT_EQ(context->histogramForDevice(usb), nullptr);
    EXPECT_EQ(context->deviceFileStem(usb), L"QU3-C13B-41000001");
    model->close_device();
    EXPECT_EQ(context->currentInstance(), nullptr);
}

TEST_F(ControllerWiringTest, TheTickRunsTheModelThenThePluginsAndClosingShutsThemDownLast)
{
    std::vector<std::string> journal;
    auto plugin = std::make_shared<JournalPlugin>("plugin", journal, context.get());
    Plugin::register_plugin(plugin);
    Plugin::plugins_initialize();

    // A lost camera is closed by the model's part of the tick; a plug-in's
    // posted work runs in the same tick, after it.
    open(kUsbName);
    // Unplugs the camera and flushes the simulator, so the loss has reached the model before the
    // tick.
    ASSERT_TRUE(vsxsim_plug(kUsbSerial, false));
    ASSERT_TRUE(vsxsim_flush(quorel::test::kDeliveryLimitMs));
    // Added after the controller's own subscribers, so "closed" follows the plug-in's "plugin
    // closed".
    model->device_closed.push_back(
        [&](app::IViewBase*, const vsx::DeviceInfo&) { journal.push_back("closed"); });
    plugin->addOnce([&] { journal.push_back("plugin posted"); });
    // Closes the lost camera first, then runs the plug-ins' posted work: "plugin posted" comes
    // after both close lines.
    app::raise_event(view->tick, view.get());
    ASSERT_TRUE(vsxsim_plug(kUsbSerial, true));

    // Closing the window closes every camera (writing its files), then shuts
    // the plug-ins down.
    open(kOddName);
    // Records at shut-down time whether any camera is still open.
    plugin->shutdownCheck = [&] {
        journal.push_back(model->devices().empty() ? "all closed" : "still open");
    };
    app::raise_event(view->closing, view.get());
    // (The tab rebuilds and selections the plug-in hears besides are left out.)
    std::vector<std::string> seen;
    // Keeps only the lines the test pins down; the rest depend on tab rebuilds and reselection.
    for (const std::string& line : journal)
        if (line != "plugin updateUiState" && line != "plugin selected" && line != "plugin opened")
            seen.push_back(line);
    // The second "plugin closed" and "closed" come from closing the window; "all closed" shows
    // every camera was closed before the plug-ins were shut down.
    EXPECT_EQ(seen, (std::vector<std::string>{"plugin initialize", "plugin closed", "closed", "plugin posted",
                                              "plugin closed", "closed", "all closed", "plugin shutdown"}));
    // Closing the window wrote the state file for the camera with the stem "A_B_C_".
    EXPECT_TRUE(fs::exists(settings_folder() / "A_B_C_.json"));
    EXPECT_TRUE(Plugin::plugins()->empty());
}

// Work posted to the tick (from frame threads, by plug-ins) may change what
// the live views draw: the tick that runs it asks them to paint; a tick
// without any does not.
TEST_F(ControllerWiringTest, ATickThatRanPostedWorkAsksTheLiveViewsToPaint)
{
    std::vector<std::string> journal;
    auto plugin = std::make_shared<JournalPlugin>("plugin", journal, context.get());
    Plugin::register_plugin(plugin);
    Plugin::plugins_initialize();
    // A first tick after initialising, whatever it runs, then the count is zeroed so that only the
    // ticks below are measured.
    app::raise_event(view->tick, view.get());
    view->liveViewPaintRequests = 0;

    app::raise_event(view->tick, view.get());
    // Nothing was posted, so no paint request.
    EXPECT_EQ(view->liveViewPaintRequests.load(), 0);

    // Even empty work counts: running posted work is what asks for the paint.
    plugin->addOnce([] {});
    app::raise_event(view->tick, view.get());
    EXPECT_EQ(view->liveViewPaintRequests.load(), 1);
    // The request asks for the content only.
    EXPECT_EQ(view->paintReasons.load(), uint32_t{app::PAINT_CONTENT});
    app::raise_event(view->tick, view.get());
    // The work ran once; the next tick has none, so the count stays at one.
    EXPECT_EQ(view->liveViewPaintRequests.load(), 1);
}
