// The overlay plug-in when scripts fail, when their files are away for a
// while, and when they change while the camera sends no frames: the log stays
// short, the user is told, nothing the user has is lost, and the live view
// shows each change at once.

#include "PluginFixture.h"
#include "scripting/ScriptTestSupport.h"
#include "support/LogCapture.h"
#include "support/WaitLimit.h"
#include "views/grid/IntParameter.h"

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

} // namespace

// A script that fails at every frame: one line in the log for many paints of
// its live view, and one message on the view that says which script fails
// and why. The message fades after a few seconds of the real clock (a busy
// machine may take longer for the paints), so each paint is looked at: the
// first gives the message, and no later one adds another.
TEST_F(PluginTest, AFailingScriptIsLoggedOnceAndToldOnItsLiveView)
{
    useScripts({{"failing.lua", kFailingScript}});
    makePluginController();
    openUsb();
    overlay->workspaceForDevice(usb())->scriptManager()->setEnabled("failing", true);
    const std::shared_ptr<FakeLiveView> view = pluginView->viewOf(kUsbSerial);
    ASSERT_TRUE(view);
    const std::shared_ptr<app::LiveViewController> live = liveOf(kUsbSerial);
    ASSERT_TRUE(live);
    const auto told = [&live] {
        std::vector<app::LiveViewController::OverlayMessage> shown;
        for (const auto& message : live->messages())
            if (message.text.find(L"overlay script") != std::wstring::npos)
                shown.push_back(message);
        return shown;
    };
    LogCapture log;
    view->paint();
    const auto first = told();
    ASSERT_EQ(first.size(), 1u);
    EXPECT_EQ(first[0].text, L"The overlay script failing fails: no such lens");
    for (int paint = 1; paint < 60; ++paint) {
        view->paint();
        for (const auto& message : told())
            ASSERT_TRUE(message.text == first[0].text && message.time == first[0].time)
                << "paint " << paint << " added " << app::wide_to_utf8(message.text);
    }
    EXPECT_EQ(log.texts(spdlog::level::err),
              std::vector<std::string>{"LUA: error running function onRender of failing.lua: no such lens"});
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

namespace {

// grid.lua as the watcher may read it while an editor saves it in place.
struct MidSave {
    const char* name;
    std::string (*text)(const std::string& whole);
    size_t declares;              // how many parameters that text declares
    std::vector<long long> shown; // the integer rows the dock shows meanwhile
};

void PrintTo(const MidSave& midSave, std::ostream* out)
{
    *out << midSave.name;
}

const MidSave kMidSaves[] = {
    {"Empty", [](const std::string&) { return std::string(); }, 0, {}},
    {"DeclaringFewerParameters",
     [](const std::string&) {
         return std::string("function onLoad() addIntParameter(\"Columns\", 2, 64, 8) end\n");
     },
     1,
     {12}},
    {"CutInTheMiddleOfAFunction",
     [](const std::string& whole) { return whole.substr(0, whole.find("addIntParameter(\"Rows\"")); },
     0,
     {}},
};

// Rewrites the file where it is (an editor's save in place): the same file,
// emptied and written again, with a time stamp past its previous one.
void write_in_place(const fs::path& path, const std::string& text)
{
    const auto before = fs::last_write_time(path);
    std::ofstream(path, std::ios::binary | std::ios::trunc) << text;
    fs::last_write_time(path, before + std::chrono::seconds(1));
}

class ScriptSavedInTwoSteps : public PluginTest, public ::testing::WithParamInterface<MidSave> {
protected:
    // The integer rows of the dock's Parameters page, in their order.
    std::vector<app::QtView::IntParameter*> intRows() const
    {
        std::vector<app::QtView::IntParameter*> rows;
        app::QtView::QtAccordionPage* p = page(*overlayDock(), L"Parameters");
        if (!p || p->contentLayout()->count() == 0)
            return rows;
        for (QObject* child : p->contentLayout()->itemAt(0)->widget()->children())
            if (auto* row = dynamic_cast<app::QtView::IntParameter*>(child))
                rows.push_back(row);
        return rows;
    }
    std::vector<long long> shown() const
    {
        std::vector<long long> values;
        for (const app::QtView::IntParameter* row : intRows())
            values.push_back(row->value());
        return values;
    }
    void showGridInTheDock()
    {
        pluginView->button("View/Tools/Overlay")->click();
        ASSERT_TRUE(overlayDock());
        selectScript("grid");
    }
    // Waits until the watcher made grid's script object anew from a text
    // that declares that many parameters; the reload, with its call to the
    // plug-in, is over once the manager shows the new one. Writing the file in
    // place empties it first, and the watcher may read it then too: a script
    // made from that moment (declaring none) does not count where the text
    // written declares some.
    bool reloaded(const std::shared_ptr<app::LuaScript>& before, size_t declares)
    {
        const auto end = std::chrono::steady_clock::now() + kWaitLimit;
        for (std::shared_ptr<app::LuaScript> now = script("grid");
             now == before || !now || now->parameters().size() != declares; now = script("grid")) {
            if (std::chrono::steady_clock::now() > end)
                return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        tick(); // the dock shows the new text's parameters
        return true;
    }
    // Columns, Rows and Line width in grid's parameter file.
    std::vector<long long> stored() const
    {
        const auto params = nlohmann::json::parse(fileText(stemFile("_overlay_grid.json"))).at("paramaters");
        std::vector<long long> values;
        for (const char* name : {"Columns", "Rows", "Line width"})
            values.push_back(params.at(name).at("value").get<long long>());
        return values;
    }
};

} // namespace

// An editor that saves grid.lua in place leaves it empty or half written for
// a moment; the watcher may read it then. The values the user set in the dock
// are held while the text does not declare them, written into the parameter
// file when the program ends meanwhile, and back in the script and the dock
// when the whole text is. The callbacks such a text lacks are no error.
TEST_P(ScriptSavedInTwoSteps, KeepsTheValuesTheUserSet)
{
    const MidSave& midSave = GetParam();
    useScripts();
    repository = std::make_shared<ScriptRepository>(std::chrono::milliseconds(20)); // the real watcher
    std::ofstream(stemFile("_overlays.json")) << R"({"overlays": {"grid": {"enabled": true}}})";
    makePluginController();
    openUsb();
    showGridInTheDock();
    std::vector<app::QtView::IntParameter*> rows = intRows();
    ASSERT_EQ(rows.size(), 3u);
    rows[0]->setValue(12);
    rows[1]->setValue(3);
    rows[2]->setValue(3);
    const std::vector<long long> userSet{12, 3, 3};
    EXPECT_EQ(shown(), userSet);
    const fs::path file = scripts() / "grid.lua";
    const std::string whole = fileText(file);
    const size_t gridDeclares = script("grid")->parameters().size();
    LogCapture log;

    SCOPED_TRACE("read mid-save");
    std::shared_ptr<app::LuaScript> before = script("grid");
    write_in_place(file, midSave.text(whole));
    ASSERT_TRUE(reloaded(before, midSave.declares));
    EXPECT_TRUE(enabled("grid"));
    EXPECT_EQ(shown(), midSave.shown);
    model->close_device(); // the program ends meanwhile
    EXPECT_EQ(stored(), userSet);

    SCOPED_TRACE("started again mid-save, then the whole text is back");
    openUsb();
    showGridInTheDock();
    before = script("grid");
    write_in_place(file, whole);
    ASSERT_TRUE(reloaded(before, gridDeclares));
    EXPECT_EQ(shown(), userSet);
    const std::shared_ptr<app::LuaScript> grid = script("grid");
    ASSERT_TRUE(grid && grid->loaded());
    EXPECT_EQ((std::vector<long long>{grid->getInt(L"Columns"), grid->getInt(L"Rows"),
                                      grid->getInt(L"Line width")}),
              userSet);
    model->close_device();
    EXPECT_EQ(stored(), userSet);
    EXPECT_FALSE(fs::exists(fs::path(stemFile("_overlay_grid.json")).concat(".bad")))
        << "nothing was refused";

    // A text without the callbacks is no error of the script and is not told
    // above debug level; only a text that does not compile is an error.
    for (const LogLine& line : log.lines()) {
        if (line.level < spdlog::level::info)
            continue;
        EXPECT_EQ(line.text.find("function '"), std::string::npos) << line.text;
        if (line.level >= spdlog::level::err) {
            EXPECT_EQ(line.text.rfind("LUA: Syntax error during pre-compilation of grid.lua: ", 0), 0u)
                << line.text;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(PluginTest, ScriptSavedInTwoSteps, ::testing::ValuesIn(kMidSaves),
                         [](const ::testing::TestParamInfo<MidSave>& info) { return info.param.name; });
