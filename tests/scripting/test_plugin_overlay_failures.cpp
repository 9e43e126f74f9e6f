// The overlay plug-in when scripts fail, when their files are away for a
// while, and when they change while the camera sends no frames: the log stays
// short, the user is told, nothing the user has is lost, and the live view
// shows each change at once.

#include "PluginFixture.h"
#include "scripting/ScriptTestSupport.h"
#include "support/LogCapture.h"

#include <fstream>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <thread>

using namespace quorel::test;
namespace fs = std::filesystem;

namespace {

const char* const kFailingScript = R"(
function onLoad() end
function onInitialize() end
function onRender() error("no such lens", 0) end
)";

// Rewrites a file with a time stamp past its previous one, as a save does.
void save(const fs::path& path, const std::string& text)
{
    const auto before = fs::exists(fs::symlink_status(path)) && fs::is_regular_file(path)
                            ? fs::last_write_time(path)
                            : fs::file_time_type::clock::now();
    fs::remove(path);
    std::ofstream(path, std::ios::binary) << text;
    fs::last_write_time(path, before + std::chrono::seconds(1));
}

std::vector<std::wstring> script_messages(const app::LiveViewController& live)
{
    std::vector<std::wstring> texts;
    for (const auto& message : live.messages())
        if (message.text.find(L"overlay script") != std::wstring::npos)
            texts.push_back(message.text);
    return texts;
}

} // namespace

// A script that fails at every frame: one line in the log for many paints of
// its live view, and one message on the view that says which script fails
// and why.
TEST_F(PluginTest, AFailingScriptIsLoggedOnceAndToldOnItsLiveView)
{
    useScripts({{"failing.lua", kFailingScript}});
    makePluginController();
    openUsb();
    overlay->workspaceForDevice(usb())->scriptManager()->setEnabled("failing", true);
    const std::shared_ptr<FakeLiveView> view = pluginView->viewOf(kUsbSerial);
    ASSERT_TRUE(view);
    LogCapture log;
    for (int paint = 0; paint < 60; ++paint)
        view->paint();
    EXPECT_EQ(log.texts(spdlog::level::err),
              std::vector<std::string>{"LUA: error running function onRender of failing.lua: no such lens"});
    EXPECT_EQ(script_messages(*liveOf(kUsbSerial)),
              std::vector<std::wstring>{L"The overlay script failing fails: no such lens"});
}

// A script fixed on disk while the camera sends no frames: the watcher's
// reload asks the live view for a paint at the next tick, also when the
// Overlay dock was never opened; switching a script on or off in the dock
// asks at once.
TEST_F(PluginTest, ChangesOfWhatScriptsDrawAskTheLiveViewForAPaint)
{
    useScripts({{"broken.lua", "function onRender( end"}});
    makePluginController();
    openUsb();
    overlay->workspaceForDevice(usb())->scriptManager()->setEnabled("broken", true);
    const std::shared_ptr<FakeLiveView> view = pluginView->viewOf(kUsbSerial);
    ASSERT_TRUE(view);
    view->paint();
    tick();
    view->takePaintRequests();

    save(scripts() / "broken.lua", "function onRender() drawLine(0, 0, 1, 1) end");
    std::thread watcher([this] { repository->scan(); });
    watcher.join();
    EXPECT_EQ(view->takePaintRequests() & app::PAINT_CONTENT, 0u) << "the GUI thread's work";
    tick();
    EXPECT_NE(view->takePaintRequests() & app::PAINT_CONTENT, 0u) << "the reload shows without a frame";

    pluginView->button("View/Tools/Overlay")->click();
    ASSERT_TRUE(overlayDock());
    for (const bool on : {false, true}) {
        SCOPED_TRACE(on);
        selectScript("broken");
        view->takePaintRequests();
        setEnabledBox(on);
        EXPECT_EQ(enabled("broken"), on);
        EXPECT_NE(view->takePaintRequests() & app::PAINT_CONTENT, 0u);
    }
}

// An enabled overlay whose file is away when the program starts (a link to
// nothing while an editor saves it): it stays enabled, in the running
// program and in the overlays file, its stored values are kept, the log says
// so once, and it runs again as soon as the file is back.
TEST_F(PluginTest, AnOverlayWhoseFileIsAwayAtStartStaysEnabledAndComesBack)
{
    useScripts({{"probe.lua", kProbeScript}});
    std::ofstream(stemFile("_overlays.json")) << R"({"overlays": {"probe": {"enabled": true}}})";
    const std::string parameters =
        R"({"paramaters": {"Size": {"type": "INT", "min": 0, "max": 100, "value": 42}}})";
    std::ofstream(stemFile("_overlay_probe.json")) << parameters;
    const fs::path file = scripts() / "probe.lua";
    fs::remove(file);
    fs::create_symlink(scripts() / "probe.lua.saving", file);
    repository = std::make_shared<ScriptRepository>(std::chrono::milliseconds(0)); // this start's listing
    makePluginController();
    LogCapture log;
    openUsb();

    EXPECT_TRUE(enabled("probe"));
    ASSERT_TRUE(script("probe"));
    EXPECT_TRUE(script("probe")->missing());
    EXPECT_EQ(log.count(spdlog::level::warn, "probe.lua is missing"), 1);
    EXPECT_EQ(log.count(spdlog::level::err), 0);

    model->close_device();
    EXPECT_EQ(nlohmann::json::parse(fileText(stemFile("_overlays.json")))["overlays"]["probe"]["enabled"],
              true);
    EXPECT_EQ(nlohmann::json::parse(fileText(stemFile("_overlay_probe.json")))["paramaters"]["Size"]["value"],
              42);

    openUsb();
    save(file, kProbeScript);
    repository->scan();
    tick();
    const std::shared_ptr<app::LuaScript> back = script("probe");
    ASSERT_TRUE(back && back->loaded());
    EXPECT_TRUE(enabled("probe"));
    EXPECT_EQ(back->getInt(L"Size"), 42);
    EXPECT_EQ(lua_number(*back, "loads"), 1.0);
}

// A "scripts" that cannot serve as the scripts folder (a file of the user's
// in its place, a link to itself) is logged once, not at every paint, and
// left as it is.
TEST_F(PluginTest, AScriptsFolderThatCannotBeHadIsLoggedOnce)
{
    fs::create_directories(settings());
    {
        SCOPED_TRACE("a file in the folder's place");
        std::ofstream(scripts()) << "my notes";
        repository = std::make_shared<ScriptRepository>(std::chrono::milliseconds(0));
        makePluginController();
        openUsb();
        LogCapture log;
        for (int paint = 0; paint < 30; ++paint)
            pluginView->viewOf(kUsbSerial)->paint();
        EXPECT_EQ(log.count(spdlog::level::err), 0) << "said once, when the plug-in first looked";
        EXPECT_EQ(fileText(scripts()), "my notes");
        model->close_device();
        EXPECT_EQ(fileText(scripts()), "my notes");
    }
    controller.reset();
    app::Plugin::clear_plugins();
    overlay.reset();
    repository.reset();
    fs::remove(scripts());

    SCOPED_TRACE("a link to itself (the process's repository cannot be made)");
    fs::create_symlink(scripts(), scripts());
    processRepository = true;
    makePluginController();
    openUsb();
    LogCapture log;
    for (int paint = 0; paint < 30; ++paint)
        pluginView->viewOf(kUsbSerial)->paint();
    EXPECT_EQ(log.count(spdlog::level::err), 1);
    EXPECT_EQ(log.count(spdlog::level::err, "PluginOverlay::render() failed"), 1);
    EXPECT_TRUE(fs::is_symlink(scripts()));
}
