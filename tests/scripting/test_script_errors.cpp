// Errors of scripts that fail at every frame: logged once, then counted, and
// noted once for the user.

#include "scripting/ScriptTestSupport.h"
#include "support/LogCapture.h"

#include <gtest/gtest.h>

#include <atomic>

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
    EXPECT_EQ(logged_errors(log), std::vector<std::string>{"LUA: error running function onRender: boom"});

    f.now += 59999;
    f.frames(1);
    EXPECT_EQ(logged_errors(log).size(), 1u) << "not yet a minute";
    f.now += 1;
    f.frames(1);
    f.frames(10);
    EXPECT_EQ(
        logged_errors(log),
        (std::vector<std::string>{"LUA: error running function onRender: boom",
                                  "onRender of f.lua failed 101 more times, last with: LUA: error running "
                                  "function onRender: boom"}));

    log.clear();
    f.say("bang");
    f.frames(3);
    EXPECT_EQ(logged_errors(log), (std::vector<std::string>{
                                      "onRender of f.lua failed 10 more times, last with: LUA: error running "
                                      "function onRender: boom",
                                      "LUA: error running function onRender: bang"}));

    log.clear();
    f.h.manager->reloadScriptItem(f.h.entry("f.lua"));
    EXPECT_EQ(logged_errors(log),
              std::vector<std::string>{"onRender of f.lua failed 2 more times, last with: LUA: "
                                       "error running function onRender: bang"});
    f.frames(5);
    EXPECT_EQ(logged_errors(log).size(), 2u) << "the reloaded script's first error is logged again";
    EXPECT_EQ(logged_errors(log).back(), "LUA: error running function onRender: boom");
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
    EXPECT_EQ(logged_errors(log), (std::vector<std::string>{"LUA: error running function onLoad: no load",
                                                            "LUA: error running function onRender: odd",
                                                            "LUA: error running function onRender: odd",
                                                            "LUA: error running function onRender: even"}));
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
