/*
 * Sets up what the script tests run against. ScriptFolders points the settings folder (through
 * XDG_CONFIG_HOME) and the data folder at temporary folders and puts them back when destroyed.
 * FakeApp records which probe callbacks ran. ScriptHarness builds a repository and a manager over
 * the scripts it writes. StillTimeoutClock and BusyMachineClocks replace the scripts' time-out
 * clocks; the busy clocks share file-wide counters between their static members and the clock
 * functions. The lua_* helpers evaluate an expression in a script's state and pop its result.
 */
#include "scripting/ScriptTestSupport.h"

#include "app/AppFolders.h"
#include "app/Utf8.h"
#include "scripting/LuaTimeout.h"
#include "support/TempHome.h"

#include <lua.hpp>

#include <atomic>
#include <cstdlib>
#include <fstream>
#include <stdexcept>

namespace fs = std::filesystem;

namespace quorel::test {

namespace {

void write_file(const fs::path& path, const std::string& text)
{
    // Making the parent first lets a test write into a folder that does not exist yet, and
    // truncating replaces any earlier text. A failed open or write leaves the stream failed, which
    // becomes an exception.
    fs::create_directories(path.parent_path());
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << text;
    if (!out)
        throw std::runtime_error("cannot write " + path.string());
}

// Pushes the value of the expression; throws with Lua's message on failure.
void evaluate(app::LuaScript& script, const std::string& expression)
{
    lua_State* L = script.state();
    LuaContext::disarm_timeout(L); // a time-out test may have left every instruction raising
    // The "return " prefix makes the expression the chunk's one result, so exactly one value is
    // pushed. On failure Lua's message is on top of the stack and is popped before throwing, so
    // the stack stays balanced.
    if (luaL_loadstring(L, ("return " + expression).c_str()) != LUA_OK || lua_pcall(L, 0, 1, 0) != LUA_OK) {
        const char* text = lua_tostring(L, -1);
        const std::string message = text ? text : "(error without a message)";
        lua_pop(L, 1);
        throw std::runtime_error(message);
    }
}

} // namespace

ScriptFolders::ScriptFolders()
    : previousData_(app::get_data_directory()), config_(make_temp_dir("config")), data_(make_temp_dir("data"))
{
    if (const char* config = std::getenv("XDG_CONFIG_HOME"))
        previousConfig_ = config;
    // The last argument 1 overwrites any value the environment already had.
    setenv("XDG_CONFIG_HOME", config_.c_str(), 1);
    // Only the data folder changes; the installation directory is passed back unchanged.
    app::set_application_folders(app::path_to_wide(data_), app::get_installation_directory());
}

ScriptFolders::~ScriptFolders()
{
    setenv("XDG_CONFIG_HOME", previousConfig_.c_str(), 1);
    app::set_application_folders(previousData_, app::get_installation_directory());
    std::error_code ec;
    // The error_code overloads keep the destructor from throwing when a folder is already gone.
    fs::remove_all(config_, ec);
    fs::remove_all(data_, ec);
}

fs::path ScriptFolders::settings() const
{
    return app::path_from_wide(app::get_settings_directory());
}

void ScriptFolders::writeScript(const std::string& fileName, const std::string& text) const
{
    write_file(scripts() / fileName, text);
}

void ScriptFolders::saveScript(const std::string& fileName, const std::string& text) const
{
    // File times may be coarser than two quick saves: the new text gets a time
    // one second past the old one, and appears in one step (the watcher must
    // not see the text before its time is set).
    const fs::path path = scripts() / fileName;
    // A file that does not exist yet takes the current time as its base.
    const auto before = fs::exists(path) ? fs::last_write_time(path) : fs::file_time_type::clock::now();
    // The temporary file sits in the settings folder, outside the scripts folder, so a listing of
    // the scripts folder does not see it. The rename then puts the text and its time in place
    // together.
    const fs::path temporary = settings() / (fileName + ".saving");
    write_file(temporary, text);
    // If the old file's time is T, the new text gets T + 1 s, even when both saves happen within
    // the same second.
    fs::last_write_time(temporary, before + std::chrono::seconds(1));
    fs::rename(temporary, path);
}

void ScriptFolders::writeData(const std::string& fileName, const std::string& text) const
{
    write_file(data_ / fileName, text);
}

std::wstring FakeApp::deviceName()
{
    // The call is recorded before the failure check, so a failing onLoad still shows as "load".
    record("load");
    if (failDeviceName)
        throw std::runtime_error("The camera went away.");
    return L"Microscope Cam \u00b5";
}

std::wstring FakeApp::deviceSerial()
{
    record("initialize");
    return L"12345";
}

std::wstring FakeApp::videoFormat()
{
    record("close");
    return L"RGB32";
}

void FakeApp::record(const char* call)
{
    std::lock_guard lock(mutex_);
    calls_.emplace_back(call);
}

std::vector<std::string> FakeApp::calls() const
{
    std::lock_guard lock(mutex_);
    return calls_;
}

void FakeApp::clearCalls()
{
    std::lock_guard lock(mutex_);
    calls_.clear();
}

RecordingSurface::RecordingSurface(bool onScreen, int width, int height)
    : driver(onScreen ? std::make_shared<OnScreenDriver>() : std::make_shared<RecordingDriver>()),
      surface(std::make_shared<FakeSurface>(width, height)),
      graphics(std::make_shared<kyrgx::Graphics>(driver, surface))
{
    // Drops whatever the Graphics constructor sent to the driver, so counts cover only the test's
    // own drawing.
    driver->clearCalls();
}

std::vector<std::string> RecordingSurface::calls(const std::string& prefix) const
{
    std::vector<std::string> out;
    // rfind at position 0 tests for a prefix; an empty prefix matches every call.
    for (const std::string& call : driver->calls)
        if (call.rfind(prefix, 0) == 0)
            out.push_back(call);
    return out;
}

int RecordingSurface::count(const std::string& prefix) const
{
    return static_cast<int>(calls(prefix).size());
}

ScriptHarness::ScriptHarness(std::initializer_list<std::pair<const std::string, std::string>> scripts,
                             std::chrono::milliseconds watchInterval)
{
    // The folder and files exist before the repository is built, so its first listing finds them.
    fs::create_directories(folders.scripts());
    for (const auto& [name, text] : scripts)
        folders.writeScript(name, text);
    repository = std::make_shared<ScriptRepository>(watchInterval);
    manager = std::make_unique<ScriptManager>(repository);
    manager->setAppInterface(&app);
}

ScriptHarness::~ScriptHarness()
{
    // The manager is destroyed first, while the repository it was built over still exists.
    manager.reset();
    repository.reset();
}

app::LuaScript* ScriptHarness::script(const std::string& name)
{
    for (const ScriptItem& item : manager->items())
        if (script_name(item.path) == name)
            return item.script.get();
    return nullptr;
}

ScriptFileEntry ScriptHarness::entry(const std::string& fileName) const
{
    const fs::path path = folders.scripts() / fileName;
    return {app::path_to_wide(path), fs::last_write_time(path), fs::file_size(path)};
}

StillTimeoutClock::StillTimeoutClock()
{
    // The clock always returns the same epoch point, so no time passes between readings.
    LuaContext::set_timeout_clock([] { return std::chrono::steady_clock::time_point{}; });
}

StillTimeoutClock::~StillTimeoutClock()
{
    LuaContext::set_timeout_clock(nullptr);
}

namespace {

// These counters are file-wide, shared by the clock functions below and BusyMachineClocks' static
// members.
std::atomic<int64_t> g_busyStepUs{0};
std::atomic<int64_t> g_busyWaitFactor{0};
std::atomic<int64_t> g_busyProcessorUs{0};
std::atomic<int64_t> g_busyElapsedUs{0};
std::atomic<int64_t> g_busyProcessorWaitUs{0};
std::atomic<int64_t> g_busyReadingsToWait{0};
std::atomic<int64_t> g_busyReadingWaitUs{0};
std::atomic<int64_t> g_busyReadingWaits{0};

void busy_reading()
{
    // With stepUs 100 and waitFactor 3, each reading adds 100 to processor time, 400 to elapsed
    // time and 300 to processor-wait time.
    const int64_t waited = g_busyStepUs * g_busyWaitFactor;
    g_busyProcessorUs += g_busyStepUs;
    g_busyElapsedUs += g_busyStepUs + waited;
    g_busyProcessorWaitUs += waited;
    // After waitAtReading(2, 5000), the second reading adds 5000 to elapsed and processor-wait
    // time and counts one wait. A count of 0 never fires.
    if (g_busyReadingsToWait > 0 && --g_busyReadingsToWait == 0) {
        g_busyElapsedUs += g_busyReadingWaitUs;
        g_busyProcessorWaitUs += g_busyReadingWaitUs;
        ++g_busyReadingWaits;
    }
}

std::chrono::steady_clock::time_point busy_processor_now()
{
    // Every reading of any of the three clocks advances all the counters, so reading one clock
    // moves the others too.
    busy_reading();
    return std::chrono::steady_clock::time_point(std::chrono::microseconds(g_busyProcessorUs));
}

std::chrono::steady_clock::time_point busy_elapsed_now()
{
    busy_reading();
    return std::chrono::steady_clock::time_point(std::chrono::microseconds(g_busyElapsedUs));
}

std::chrono::steady_clock::time_point busy_processor_wait_now()
{
    busy_reading();
    return std::chrono::steady_clock::time_point(std::chrono::microseconds(g_busyProcessorWaitUs));
}

} // namespace

BusyMachineClocks::BusyMachineClocks(int64_t stepUs, int64_t waitFactor)
{
    g_busyStepUs = stepUs;
    g_busyWaitFactor = waitFactor;
    g_busyProcessorUs = 0;
    g_busyElapsedUs = 0;
    g_busyProcessorWaitUs = 0;
    g_busyReadingsToWait = 0;
    g_busyReadingWaits = 0;
    LuaContext::set_timeout_clocks(busy_processor_now, busy_elapsed_now, busy_processor_wait_now);
}

BusyMachineClocks::~BusyMachineClocks()
{
    LuaContext::set_timeout_clock(nullptr);
}

int64_t BusyMachineClocks::processorUs()
{
    return g_busyProcessorUs;
}

int64_t BusyMachineClocks::elapsedUs()
{
    return g_busyElapsedUs;
}

void BusyMachineClocks::wait(int64_t us)
{
    // Only elapsed time grows, as during a sleep; processor time stays where it was.
    g_busyElapsedUs += us;
}

void BusyMachineClocks::waitAtReading(int64_t reading, int64_t us)
{
    g_busyReadingWaitUs = us;
    g_busyReadingsToWait = reading;
}

int64_t BusyMachineClocks::readingWaits()
{
    return g_busyReadingWaits;
}

double lua_number(app::LuaScript& script, const std::string& expression)
{
    evaluate(script, expression);
    // lua_tonumber yields 0 for a value that is not a number or a numeric string.
    const double value = lua_tonumber(script.state(), -1);
    lua_pop(script.state(), 1);
    return value;
}

bool lua_bool(app::LuaScript& script, const std::string& expression)
{
    evaluate(script, expression);
    const bool value = lua_toboolean(script.state(), -1) != 0;
    lua_pop(script.state(), 1);
    return value;
}

std::string lua_text(app::LuaScript& script, const std::string& expression)
{
    evaluate(script, expression);
    const char* value = lua_tostring(script.state(), -1);
    // lua_tostring gives null for values other than strings and numbers; those come back as empty
    // text.
    std::string text = value ? value : "";
    lua_pop(script.state(), 1);
    return text;
}

} // namespace quorel::test
