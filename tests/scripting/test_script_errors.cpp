// Errors of scripts that fail at every frame: logged once, then counted, and
// noted once for the user.

#include "scripting/LuaTimeout.h"
#include "scripting/ScriptTestSupport.h"
#include "support/LogCapture.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>

using namespace quorel::test;

namespace {

std::vector<std::string> logged_errors(const LogCapture& log)
{
    return log.texts(spdlog::level::err);
}

// Fails in onRender with the text in the global `why` (default "boom").
const char* const kFailing = R"(
function onLoad() end
function onInitialize() end
function onRender() error(why or "boom", 0) end
)";

// A manager over one failing script "f", enabled, on a manual clock.
struct Failing {
    Failing() : h({{"f.lua", kFailing}})
    {
        h.manager->setClock([this] { return now.load(); });
        h.manager->setEnabled("f", true);
    }
    void frames(int n)
    {
        for (int i = 0; i < n; ++i)
            h.manager->onRender(surface.graphics.get());
    }
    void say(const std::string& why)
    {
        lua_text(*h.script("f"), "(function() why = '" + why + "' return '' end)()");
    }

    ScriptHarness h;
    RecordingSurface surface{true};
    std::atomic<int64_t> now{1000};
};

} // namespace

// The same error at every frame is one line; then a line with the count at
// most once a minute, when another text comes, and when the script is
// reloaded.
TEST(ScriptErrors, TheSameErrorIsLoggedOnceThenCounted)
{
    Failing f;
    LogCapture log;
    f.frames(100);
    EXPECT_EQ(logged_errors(log),
              std::vector<std::string>{"LUA: error running function onRender of f.lua: boom"});

    f.now += 59999;
    f.frames(1);
    EXPECT_EQ(logged_errors(log).size(), 1u) << "not yet a minute";
    f.now += 1;
    f.frames(1);
    f.frames(10);
    EXPECT_EQ(
        logged_errors(log),
        (std::vector<std::string>{"LUA: error running function onRender of f.lua: boom",
                                  "onRender of f.lua failed 101 more times, last with: LUA: error running "
                                  "function onRender of f.lua: boom"}));

    log.clear();
    f.say("bang");
    f.frames(3);
    EXPECT_EQ(logged_errors(log), (std::vector<std::string>{
                                      "onRender of f.lua failed 10 more times, last with: LUA: error running "
                                      "function onRender of f.lua: boom",
                                      "LUA: error running function onRender of f.lua: bang"}));

    log.clear();
    f.h.manager->reloadScriptItem(f.h.entry("f.lua"));
    EXPECT_EQ(logged_errors(log),
              std::vector<std::string>{"onRender of f.lua failed 2 more times, last with: LUA: "
                                       "error running function onRender of f.lua: bang"});
    f.frames(5);
    EXPECT_EQ(logged_errors(log).size(), 2u) << "the reloaded script's first error is logged again";
    EXPECT_EQ(logged_errors(log).back(), "LUA: error running function onRender of f.lua: boom");
}

// A callback that fails with a few texts in turn (a loop cut short at one line
// or another) logs each text once; each callback of a script has its own
// errors, and so has each script.
TEST(ScriptErrors, TextsInTurnCallbacksAndScriptsAreKeptApart)
{
    ScriptHarness h({{"a.lua", R"(
function onLoad() error("no load", 0) end
function onRender() n = (n or 0) + 1 if n % 2 == 0 then error("even", 0) else error("odd", 0) end end
)"},
                     {"b.lua", "function onLoad() end function onRender() error('odd', 0) end"}});
    LogCapture log;
    h.manager->setEnabled("a", true);
    h.manager->setEnabled("b", true);
    RecordingSurface surface(true);
    for (int i = 0; i < 20; ++i)
        h.manager->onRender(surface.graphics.get());
    EXPECT_EQ(logged_errors(log),
              (std::vector<std::string>{"LUA: error running function onLoad of a.lua: no load",
                                        "LUA: error running function onRender of a.lua: odd",
                                        "LUA: error running function onRender of b.lua: odd",
                                        "LUA: error running function onRender of a.lua: even"}));
}

// The user is told once per failing script, with Lua's message: a text that
// does not load, and a callback that fails, however often it fails.
TEST(ScriptErrors, EachFailureIsNotedOnceForTheUser)
{
    ScriptHarness h({{"f.lua", kFailing}, {"s.lua", "function onRender( end"}});
    LogCapture log;
    h.manager->setEnabled("f", true);
    h.manager->setEnabled("s", true);
    RecordingSurface surface(true);
    for (int i = 0; i < 10; ++i)
        h.manager->onRender(surface.graphics.get());
    std::vector<ScriptNotice> notices = h.manager->takeNotices();
    ASSERT_EQ(notices.size(), 2u);
    EXPECT_EQ(notices[0].script, "s");
    EXPECT_NE(notices[0].reason.find("s.lua:1:"), std::string::npos) << notices[0].reason;
    EXPECT_EQ(notices[1].script, "f");
    EXPECT_EQ(notices[1].reason, "boom");
    h.manager->onRender(surface.graphics.get());
    EXPECT_TRUE(h.manager->takeNotices().empty()) << "told once";

    h.manager->reloadScriptItem(h.entry("f.lua"));
    h.manager->onRender(surface.graphics.get());
    notices = h.manager->takeNotices();
    ASSERT_EQ(notices.size(), 1u) << "still failing after a reload: told again";
    EXPECT_EQ(notices[0].script, "f");
}

namespace {

// The time-out's clock: a millisecond per reading, so a loop is stopped after
// a few of the time-out's checks, however fast the machine runs it.
std::atomic<int64_t> g_readings{0};

std::chrono::steady_clock::time_point millisecond_per_reading()
{
    return std::chrono::steady_clock::time_point(std::chrono::milliseconds(++g_readings));
}

struct NamingCase {
    const char* name; // the script is <name>.lua
    std::string text;
    std::string start; // of the script's one error line
    std::string end;
};

} // namespace

// Every line logged about a script's failure names the script, also where
// Lua's message names no line of it: its memory error, an error raised at
// level 0 or with a number, a program's exception, a text that does not
// compile (a binary chunk is refused without a line); in the callback itself
// or in a coroutine it runs.
TEST(ScriptErrors, EveryErrorLineNamesItsScript)
{
    const std::string big = "local s = string.rep('x', 1 << 30)";
    const std::string onLoad = "function onLoad() end\n";
    const NamingCase cases[] = {
        {"memory", onLoad + "function onRender() " + big + " end",
         "LUA: error running function onRender of memory.lua: ", "not enough memory"},
        {"comemory", onLoad + "function onRender() coroutine.wrap(function() " + big + " end)() end",
         "LUA: error running function onRender of comemory.lua: ", "not enough memory"},
        {"loadmemory", "function onLoad() " + big + " end\nfunction onRender() end",
         "LUA: error running function onLoad of loadmemory.lua: ", "not enough memory"},
        {"level0", onLoad + "function onRender() error('no line', 0) end",
         "LUA: error running function onRender of level0.lua: ", "no line"},
        {"number", onLoad + "function onRender() error(42) end",
         "LUA: error running function onRender of number.lua: ", "42"},
        {"coerror", onLoad + "function onRender() coroutine.wrap(function() error('inner', 0) end)() end",
         "LUA: error running function onRender of coerror.lua: ", "inner"},
        {"timeout", onLoad + "function onRender() while true do end end",
         "LUA: error running function onRender of timeout.lua: ", "lua script timeout."},
        {"cotimeout", onLoad + "function onRender() coroutine.wrap(function() while true do end end)() end",
         "LUA: error running function onRender of cotimeout.lua: ", "lua script timeout."},
        {"exception", "function onLoad() drawLine(0, 0, 1, 1) end\nfunction onRender() end",
         "Exception in LuaScript::onLoad of exception.lua:\n ", "Drawing is only available in 'onRender'."},
        {"coexception",
         "function onLoad() coroutine.wrap(function() drawLine(0, 0, 1, 1) end)() end\n"
         "function onRender() end",
         "LUA: error running function onLoad of coexception.lua: ",
         "Drawing is only available in 'onRender'."},
        {"syntax", "function onRender( end",
         "LUA: Syntax error during pre-compilation of syntax.lua: ", "near 'end'"},
        {"binary", "\x1bLua", "LUA: Syntax error during pre-compilation of binary.lua: ",
         "attempt to load a binary chunk (mode is 't')"},
    };
    LuaContext::set_timeout_clock(millisecond_per_reading);
    struct RestoreClock {
        ~RestoreClock() { LuaContext::set_timeout_clock(nullptr); }
    } restoreClock;
    for (const NamingCase& c : cases) {
        SCOPED_TRACE(c.name);
        ScriptHarness h({{std::string(c.name) + ".lua", c.text}});
        LogCapture log;
        h.manager->setEnabled(c.name, true);
        RecordingSurface surface(true);
        h.manager->onRender(surface.graphics.get());
        const std::vector<std::string> lines = logged_errors(log);
        EXPECT_EQ(lines.size(), 1u) << ::testing::PrintToString(lines);
        for (const std::string& line : lines) {
            EXPECT_EQ(line.rfind(c.start, 0), 0u) << line;
            EXPECT_TRUE(line.size() >= c.end.size() &&
                        line.compare(line.size() - c.end.size(), c.end.size(), c.end) == 0)
                << line;
        }
    }
}
