// The time-out of script callbacks: runaway loops, recursion, slow library
// and native calls, the budget of each callback, on a fake clock and on the
// real one while the machine is busy.

#include "scripting/LuaTimeout.h"
#include "scripting/ScriptTestSupport.h"
#include "support/LogCapture.h"

#include <gtest/gtest.h>
#include <lua.hpp>

#include <atomic>
#include <ctime>

using namespace quorel::test;

namespace {

// The time-out's clock moves only when read or when a test moves it: every
// reading adds g_stepUs, so that elapsed times count the time-out's checks
// and do not depend on the machine.
std::atomic<int64_t> g_fakeUs{0};
std::atomic<int64_t> g_stepUs{100};

std::chrono::steady_clock::time_point fake_now()
{
    return std::chrono::steady_clock::time_point(std::chrono::microseconds(g_fakeUs += g_stepUs));
}

int64_t fake_ms()
{
    return g_fakeUs / 1000;
}

// A script whose first frame runs the body (the runaway under test) and
// whose every frame then draws a line: line 4 is the body's.
std::string first_frame_runs(const std::string& body)
{
    return "frames = 0\nfunction onRender()\n frames = frames + 1\n if frames == 1 then " + body +
           " end\n drawLine(0, 0, 1, 1)\nend";
}

class ScriptTimeout : public ::testing::Test {
protected:
    void SetUp() override
    {
        g_fakeUs = 0;
        g_stepUs = 100;
        LuaContext::set_timeout_clock(fake_now);
    }
    void TearDown() override { LuaContext::set_timeout_clock(nullptr); }
};

struct TimeoutCase {
    const char* name;
    const char* body; // of onRender
    int64_t minMs;
    int64_t maxMs;
};

} // namespace

// Runaway onRender callbacks end with the time-out error: a stretch without
// calls after a little over 33 ms; loops that keep calling Lua functions,
// catch the error, hide in coroutines or remove the hooks when the frame's
// budget of 250 ms is spent. The next frame runs again.
TEST_F(ScriptTimeout, RunawayCallbacksEnd)
{
    const TimeoutCase cases[] = {
        {"plain", "while true do end", 33, 50},
        {"natives", "while true do lineWidth() end", 33, 300},
        {"calls", "local function f() end while true do f() end", 250, 300},
        {"pcalls", "while true do pcall(function() while true do end end) end", 250, 300},
        {"yields",
         "local co = coroutine.wrap(function() while true do coroutine.yield() end end) "
         "while true do co() end",
         33, 300},
        {"threads", "while true do coroutine.resume(coroutine.create(function() while true do end end)) end",
         250, 300},
        {"handlers",
         "while true do xpcall(function() while true do end end, function() while true do end end) end", 250,
         300},
        {"gsub", "while true do string.gsub('aaaa', 'a', function(c) return c end) end", 250, 300},
        {"unhooked", "debug.sethook() while true do end", 33, 50},
        {"scripthook", "debug.sethook(function() end, 'crl', 1) local function f() end while true do f() end",
         250, 300},
        {"counthook", "debug.sethook(function() end, '', 1e9) while true do end", 33, 50},
    };
    for (const TimeoutCase& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string text = first_frame_runs(c.body);
        ScriptHarness h({{std::string(c.name) + ".lua", text}});
        h.manager->setEnabled(c.name, true);
        RecordingSurface surface;
        LogCapture log;

        g_fakeUs = 0;
        h.manager->onRender(surface.graphics.get());
        const int64_t elapsed = fake_ms();
        const std::vector<std::string> lines = errors(log);
        ASSERT_EQ(lines.size(), 1u);
        EXPECT_EQ(lines[0].rfind("LUA: error running function onRender of " + std::string(c.name) +
                                     ".lua: " + std::string(c.name) + ".lua:",
                                 0),
                  0u)
            << lines[0];
        EXPECT_TRUE(ends_with(lines[0], "lua script timeout.")) << lines[0];
        EXPECT_GE(elapsed, c.minMs);
        EXPECT_LE(elapsed, c.maxMs);
        EXPECT_EQ(surface.count("drawLine"), 0);

        h.manager->onRender(surface.graphics.get());
        EXPECT_EQ(lua_number(*h.script(c.name), "frames"), 2.0);
        EXPECT_EQ(surface.count("drawLine"), 1) << "the next frame runs";
        EXPECT_EQ(errors(log).size(), 1u);
    }
}

// Recursion ends with Lua's "stack overflow" at a depth the program's passes
// over the stack (growing it, unwinding it, collecting) finish quickly at,
// in a coroutine as in the callback; catching that error spoils no later
// call, each thread has the whole depth, and the next frame runs again.
TEST_F(ScriptTimeout, DeepRecursionStopsAtTheCallLimit)
{
    const std::string recurse = "LIMIT = " + std::to_string(LuaContext::kMaxCallDepth) +
                                "\n"
                                "local function r(n) deepest = n return 1 + r(n + 1) end\n"
                                "local function d(n) if n == 0 then return 0 end return 1 + d(n - 1) end\n";
    struct DepthCase {
        const char* name;
        const char* body; // of onRender
        bool fails;       // onRender ends with "stack overflow"
        const char* check;
    };
    const DepthCase cases[] = {
        {"plain", "r(1)", true, "true"},
        {"caught", "for i = 1, 5 do ok, message = pcall(r, 1) end result = d(LIMIT - 100)", false,
         "not ok and message:find('stack overflow$') and result == LIMIT - 100"},
        {"handler", "ok, message = xpcall(r, function(m) handled = m return m end, 1)", false,
         "not ok and handled == message and message:find('stack overflow$')"},
        {"coroutine",
         "ok, message = coroutine.resume(coroutine.create(function() return r(1) end)) "
         "result = coroutine.wrap(function() return d(LIMIT - 100) end)()",
         false, "not ok and message:find('stack overflow$') and result == LIMIT - 100"},
        {"threads",
         "local function nest(n) if n == 0 then return coroutine.wrap(d)(LIMIT - 100) end "
         "return nest(n - 1) + 0 end result = nest(LIMIT / 2)",
         false, "result == LIMIT - 100 and deepest == nil"},
    };
    for (const DepthCase& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string text = recurse + first_frame_runs(c.body);
        ScriptHarness h({{std::string(c.name) + ".lua", text}});
        h.manager->setEnabled(c.name, true);
        RecordingSurface surface;
        LogCapture log;
        h.manager->onRender(surface.graphics.get());
        app::LuaScript& script = *h.script(c.name);
        const std::vector<std::string> lines = errors(log);
        if (c.fails) {
            ASSERT_EQ(lines.size(), 1u);
            EXPECT_EQ(lines[0].rfind("LUA: error running function onRender of " + std::string(c.name) +
                                         ".lua: " + std::string(c.name) + ".lua:",
                                     0),
                      0u)
                << lines[0];
            EXPECT_TRUE(ends_with(lines[0], "stack overflow")) << lines[0];
            EXPECT_EQ(surface.count("drawLine"), 0);
        } else {
            EXPECT_TRUE(lines.empty()) << lines.front();
            EXPECT_EQ(surface.count("drawLine"), 1);
        }
        EXPECT_TRUE(lua_bool(script, c.check));
        if (!lua_bool(script, "deepest == nil")) {
            EXPECT_LE(lua_number(script, "deepest"), LuaContext::kMaxCallDepth);
            EXPECT_GE(lua_number(script, "deepest"), LuaContext::kMaxCallDepth - 10);
        }
        EXPECT_LT(script.control().memoryUsed, 8u << 20) << "the stack stayed short";

        h.manager->onRender(surface.graphics.get());
        EXPECT_EQ(lua_number(script, "frames"), 2.0);
        EXPECT_EQ(surface.count("drawLine"), c.fails ? 1 : 2) << "the next frame runs";
    }
}

// Every native call reads the budget, and so does the allocator after every
// megabyte of work: a loop of slow library calls, or of instructions that
// copy large strings, runs at most once per reading, so the callback ends
// within one call of its budget (here a reading is 25 ms of the fake clock,
// and the budget allows ten).
TEST_F(ScriptTimeout, SlowLibraryWorkEndsWithTheBudget)
{
    struct WorkCase {
        const char* name;
        const char* setup; // at load
        const char* loop;  // onRender's loop; 'rounds' counts its rounds
    };
    const WorkCase cases[] = {
        {"collect", "keep = {} for i = 1, 20000 do keep[i] = {} end",
         "while true do collectgarbage() rounds = rounds + 1 end"},
        {"step", "keep = {} for i = 1, 20000 do keep[i] = {} end",
         "while true do collectgarbage('step', 1000000) rounds = rounds + 1 end"},
        {"scan", "s = string.rep('\u00e9', 100000)", "while true do utf8.len(s) rounds = rounds + 1 end"},
        {"concat", "t = {} for i = 1, 20000 do t[i] = 'ab' end",
         "while true do table.concat(t) rounds = rounds + 1 end"},
        {"unpack", "t = {} for i = 1, 100000 do t[i] = i end",
         "while true do select('#', table.unpack(t)) rounds = rounds + 1 end"},
        {"join", "s = string.rep('x', 600000)", "while true do local u = s .. s rounds = rounds + 1 end"},
        {"coroutine", "s = string.rep('x', 600000)",
         "coroutine.wrap(function() while true do local u = s .. s rounds = rounds + 1 end end)()"},
    };
    for (const WorkCase& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string text =
            std::string(c.setup) + "\nrounds = 0\nfunction onRender()\n " + c.loop + "\nend";
        ScriptHarness h({{std::string(c.name) + ".lua", text}});
        h.manager->setEnabled(c.name, true);
        RecordingSurface surface;
        LogCapture log;
        g_fakeUs = 0;
        g_stepUs = 25'000;
        h.manager->onRender(surface.graphics.get());
        g_stepUs = 100;
        const std::vector<std::string> lines = errors(log);
        ASSERT_EQ(lines.size(), 1u);
        EXPECT_EQ(lines[0].rfind("LUA: error running function onRender of " + std::string(c.name) +
                                     ".lua: " + std::string(c.name) + ".lua:4: ",
                                 0),
                  0u)
            << lines[0];
        EXPECT_TRUE(ends_with(lines[0], "lua script timeout.")) << lines[0];
        EXPECT_LE(lua_number(*h.script(c.name), "rounds"), 10.0);
    }
}

// A loop that calls a small function is cut off by the budget of its
// callback: a start (loading, onLoad, onInitialize) may precompute for 10 s,
// a frame and onClose have 250 ms. The same half-second loop finishes and
// goes on where a start runs it and ends with the time-out elsewhere.
TEST_F(ScriptTimeout, BudgetFollowsTheCallback)
{
    // About 500 ms of the fake clock: a reading every 1000 instructions.
    const std::string loop = "local function f(x) return x + 1 end local n = 0 "
                             "for i = 1, 700000 do n = f(n) end done = n";
    struct BudgetCase {
        const char* name;
        const char* callback;
        std::string text;
        bool finishes;
    };
    const BudgetCase cases[] = {
        {"toplevel", "", loop, true},
        {"onload", "onLoad", "function onLoad() " + loop + " end", true},
        {"oninitialize", "onInitialize", "function onInitialize() " + loop + " end", true},
        {"onrender", "onRender", "function onRender() " + loop + " end", false},
        {"onclose", "onClose", "function onClose() " + loop + " end", false},
    };
    for (const BudgetCase& c : cases) {
        SCOPED_TRACE(c.name);
        ScriptHarness h({{std::string(c.name) + ".lua", c.text}});
        LogCapture log;
        g_fakeUs = 0;
        h.manager->setEnabled(c.name, true);
        h.manager->initializeScript(c.name);
        RecordingSurface surface;
        h.manager->onRender(surface.graphics.get());
        h.manager->setEnabled(c.name, false);
        std::vector<std::string> timeouts;
        for (const std::string& line : errors(log))
            if (ends_with(line, "lua script timeout."))
                timeouts.push_back(line);
        app::LuaScript& script = *h.script(c.name);
        EXPECT_EQ(lua_bool(script, "done == 700000"), c.finishes);
        if (c.finishes) {
            EXPECT_GE(fake_ms(), 450);
            EXPECT_TRUE(timeouts.empty()) << timeouts.front();
        } else {
            EXPECT_GE(fake_ms(), 250);
            EXPECT_LE(fake_ms(), 300);
            ASSERT_EQ(timeouts.size(), 1u);
            EXPECT_NE(timeouts[0].find(c.callback), std::string::npos) << timeouts[0];
        }
    }
}

// The budget holds whatever the callback spends its time in: a loop of
// slow calls of the program's functions ends within 50 ms after the frame's
// budget, although the hook counts far fewer instructions between them.
TEST_F(ScriptTimeout, SlowNativeCallsEndSoonAfterTheBudget)
{
    ScriptHarness h({{"slow.lua", "function onRender() while true do liveViewZoomFactor() end end"}});
    g_stepUs = 0;
    h.app.whenZoomAsked = [] { g_fakeUs += 2000; };
    h.manager->setEnabled("slow", true);
    RecordingSurface surface;
    LogCapture log;
    g_fakeUs = 0;
    h.manager->onRender(surface.graphics.get());
    ASSERT_EQ(errors(log).size(), 1u);
    EXPECT_EQ(errors(log)[0],
              "LUA: error running function onRender of slow.lua: slow.lua:1: lua script timeout.");
    EXPECT_GE(fake_ms(), 250);
    EXPECT_LE(fake_ms(), 300);
}

// A script may catch a time-out of its own code and go on; a short stretch
// of instructions is never checked, however slow its native calls are.
TEST_F(ScriptTimeout, CaughtTimeoutsAndShortStretches)
{
    ScriptHarness h({{"catch.lua", R"(
        function onRender()
            ok, message = pcall(function() while true do end end)
            for i = 1, 20000 do local x = i * 2 end
            drawLine(0, 0, 1, 1)
            local function slow()
                for i = 1, 12000 do if i % 300 == 0 then liveViewZoomFactor() end end
            end
            slow()
            drawLine(0, 0, 1, 1)
        end
    )"}});
    h.manager->setEnabled("catch", true);
    RecordingSurface surface;
    LogCapture log;
    h.app.whenZoomAsked = [] { g_fakeUs += 1000; };
    g_fakeUs = 0;
    h.manager->onRender(surface.graphics.get());
    app::LuaScript& script = *h.script("catch");
    EXPECT_TRUE(errors(log).empty()) << errors(log).front();
    EXPECT_FALSE(lua_bool(script, "ok"));
    EXPECT_TRUE(ends_with(lua_text(script, "message"), "catch.lua:3: lua script timeout."));
    EXPECT_EQ(surface.count("drawLine"), 2);
    EXPECT_GE(fake_ms(), 33 + 40) << "the slow stretch took 40 ms";
}

// Pattern matching that backtracks for hours ends like a runaway loop once
// the frame's budget is spent: the matcher looks at the budget while it
// works. The other script of the camera draws in the same frame, and the
// next frame runs both again.
TEST_F(ScriptTimeout, BacktrackingPatternsEnd)
{
    const TimeoutCase cases[] = {
        {"find", "string.find(string.rep('a', 5000), '.-.-.-.-.-.-b')", 250, 300},
        {"method", "local s = string.rep('a', 5000) s:match('.-.-.-.-.-.-b')", 250, 300},
        {"gmatch", "for w in string.gmatch(string.rep('a', 5000), '.-.-.-.-.-.-b') do end", 250, 300},
        {"gsub", "string.gsub(string.rep('a', 5000), '(.-)(.-)(.-)(.-)(.-)(.-)b', '%1')", 250, 300},
        {"balance", "string.find(string.rep('(', 1000000), '%b()')", 250, 300},
        {"plain", "string.find(string.rep('a', 4000000), string.rep('a', 2000000) .. 'b', 1, true)", 250,
         300},
        {"callback",
         "string.gsub('x', 'x', function() return string.find(string.rep('a', 5000), '.-.-.-.-.-.-b') end)",
         250, 300},
        // Matches shorter than the stretch, one per call of a Lua function.
        {"budget",
         "string.gsub(string.rep('x', 100000), 'x', function() string.find(string.rep('a', 30), '.-.-.-b') "
         "end)",
         250, 290},
    };
    for (const TimeoutCase& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string text = first_frame_runs(c.body);
        ScriptHarness h({{std::string(c.name) + ".lua", text},
                         {"other.lua", "function onRender() drawFilledRect(0, 0, 2, 2) end"}});
        h.manager->setEnabled(c.name, true);
        h.manager->setEnabled("other", true);
        RecordingSurface surface;
        LogCapture log;

        g_fakeUs = 0;
        h.manager->onRender(surface.graphics.get());
        const int64_t elapsed = fake_ms();
        const std::vector<std::string> lines = errors(log);
        ASSERT_EQ(lines.size(), 1u);
        EXPECT_EQ(lines[0], "LUA: error running function onRender of " + std::string(c.name) +
                                ".lua: " + std::string(c.name) + ".lua:4: lua script timeout.");
        EXPECT_GE(elapsed, c.minMs);
        EXPECT_LE(elapsed, c.maxMs);
        EXPECT_EQ(surface.count("drawLine"), 0);
        EXPECT_EQ(surface.count("fillRect"), 1) << "the other script draws";

        h.manager->onRender(surface.graphics.get());
        EXPECT_EQ(lua_number(*h.script(c.name), "frames"), 2.0);
        EXPECT_EQ(surface.count("drawLine"), 1) << "the next frame runs";
        EXPECT_EQ(surface.count("fillRect"), 2);
        EXPECT_EQ(errors(log).size(), 1u);
    }
}

// One pattern call is no stretch of Lua code: a legitimate match that takes
// longer than a stretch finishes with the library's result, in a frame as in
// a start (whose budget is 10 s). Its time counts toward the calling stretch
// at that stretch's next check: a long loop right after it is stopped there.
TEST_F(ScriptTimeout, LongMatchesFinishWithinTheBudget)
{
    const std::string big = "local s = string.rep('a', 4 * 1024 * 1024) .. ' 7 '\n";
    struct LongCase {
        const char* name;
        std::string text;
        const char* check; // true once the calls gave the library's results
        int64_t minMs;     // of the fake clock: the matches took longer than a stretch
    };
    const LongCase cases[] = {
        {"initialize",
         "function onLoad() end function onRender() end\nfunction onInitialize()\n" + big +
             " local t, n = string.gsub(s, 'a', 'b')\n"
             " gsubbed = n == 4194304 and t:sub(1, 3) == 'bbb' and t:sub(-3) == ' 7 '\n"
             " digit = s:find('%d')\n"
             " trimmed = #s:match('^%s*(.-)%s*$')\n"
             "end",
         "gsubbed and digit == 4194306 and trimmed == 4194306", 100},
        {"render",
         "function onLoad() end function onInitialize() end\nfunction onRender()\n if done then return end\n"
         " local n = select(2, string.gsub(string.rep('a', 2^21), 'a', 'b'))\n"
         " done = n == 2097152\nend",
         "done", 34},
    };
    for (const LongCase& c : cases) {
        SCOPED_TRACE(c.name);
        ScriptHarness h({{std::string(c.name) + ".lua", c.text}});
        LogCapture log;
        h.manager->setEnabled(c.name, true);
        g_fakeUs = 0;
        h.manager->initializeScript(c.name);
        RecordingSurface surface;
        h.manager->onRender(surface.graphics.get());
        EXPECT_TRUE(errors(log).empty()) << errors(log).front();
        EXPECT_TRUE(lua_bool(*h.script(c.name), c.check));
        EXPECT_GE(fake_ms(), c.minMs);
    }

    ScriptHarness h({{"after.lua", "function onLoad() end function onRender()\n"
                                   " string.gsub(string.rep('a', 2^21), 'a', 'b')\n"
                                   " for i = 1, 150000 do end\n"
                                   " drawLine(0, 0, 1, 1)\nend"}});
    LogCapture log;
    h.manager->setEnabled("after", true);
    RecordingSurface surface;
    h.manager->onRender(surface.graphics.get());
    EXPECT_EQ(errors(log),
              std::vector<std::string>{
                  "LUA: error running function onRender of after.lua: after.lua:3: lua script timeout."});
    EXPECT_EQ(surface.count("drawLine"), 0);
}

// A match that runs until the frame's budget is spent cannot be caught to go
// on: the budget ends the callback whatever the script catches, and the next
// frame runs again.
TEST_F(ScriptTimeout, CaughtPatternTimeoutStillEndsTheFrame)
{
    ScriptHarness h({{"catch.lua", R"(
        frames = 0
        function onLoad() end
        function onRender()
            frames = frames + 1
            if frames == 1 then
                ok, message = pcall(function() return string.find(string.rep('a', 5000), '.-.-.-.-.-.-b') end)
            end
            drawLine(0, 0, 1, 1)
        end
    )"}});
    h.manager->setEnabled("catch", true);
    RecordingSurface surface;
    LogCapture log;
    g_fakeUs = 0;
    h.manager->onRender(surface.graphics.get());
    EXPECT_EQ(errors(log),
              std::vector<std::string>{
                  "LUA: error running function onRender of catch.lua: catch.lua:7: lua script timeout."});
    EXPECT_GE(fake_ms(), 250);
    EXPECT_LE(fake_ms(), 300);
    EXPECT_EQ(surface.count("drawLine"), 0);
    h.manager->onRender(surface.graphics.get());
    EXPECT_EQ(surface.count("drawLine"), 1) << "the next frame runs";
}

// The same with the real clock, end to end.
TEST(ScriptTimeoutClock, EndlessLoopStopsAfterTheTimeout)
{
    ScriptHarness h({{"endless.lua", "function onRender() while true do end end"}});
    h.manager->setEnabled("endless", true);
    RecordingSurface surface;
    LogCapture log;
    const auto start = std::chrono::steady_clock::now();
    h.manager->onRender(surface.graphics.get());
    EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(33));
    EXPECT_EQ(errors(log),
              std::vector<std::string>{
                  "LUA: error running function onRender of endless.lua: endless.lua:1: lua script timeout."});
}

// A match that would backtrack for hours returns with the time-out error.
TEST(ScriptTimeoutClock, BacktrackingPatternStopsAfterTheTimeout)
{
    ScriptHarness h({{"backtrack.lua", "function onRender()\n"
                                       "  string.find(string.rep('a', 5000), '.-.-.-.-.-.-b')\n"
                                       "end"}});
    h.manager->setEnabled("backtrack", true);
    RecordingSurface surface;
    LogCapture log;
    h.manager->onRender(surface.graphics.get());
    EXPECT_EQ(
        errors(log),
        std::vector<std::string>{
            "LUA: error running function onRender of backtrack.lua: backtrack.lua:2: lua script timeout."});
}

namespace {

std::chrono::nanoseconds thread_cpu_time()
{
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return std::chrono::seconds(t.tv_sec) + std::chrono::nanoseconds(t.tv_nsec);
}

} // namespace

// End to end, on the real clocks: frames that recurse, collect or copy large
// strings until the budget ends them get the whole budget of processor time
// (or, on a machine so busy that the thread gets less than a tenth of a
// processor, the backstop's time on the clock) and end with the time-out.
// (How soon after the budget they end depends on the machine:
// bench_scripting's BM_RunawayOnRender measures it;
// ScriptTimeout.NoLargeBlockIsGrantedOnceTheBudgetIsSpent holds the bound.)
TEST(ScriptTimeoutClock, RunawayFramesEndWithTheTimeoutAfterTheBudget)
{
    struct FrameCase {
        const char* name;
        const char* text;
    };
    const FrameCase cases[] = {
        {"recursion", "local function r(n) return 1 + r(n + 1) end\n"
                      "function onRender() while true do pcall(r, 1) end end"},
        {"collect", "keep = {} local function add(i) keep[i] = {} end for i = 1, 200000 do add(i) end\n"
                    "function onRender() while true do collectgarbage() end end"},
        {"join", "s = string.rep('x', 4000000)\n"
                 "function onRender() while true do local u = s .. s end end"},
    };
    for (const FrameCase& c : cases) {
        SCOPED_TRACE(c.name);
        ScriptHarness h({{std::string(c.name) + ".lua", c.text}});
        h.manager->setEnabled(c.name, true);
        RecordingSurface surface;
        LogCapture log;
        const auto processor = thread_cpu_time();
        const auto start = std::chrono::steady_clock::now();
        h.manager->onRender(surface.graphics.get());
        const auto used = thread_cpu_time() - processor;
        const auto elapsed = std::chrono::steady_clock::now() - start;
        EXPECT_EQ(errors(log),
                  std::vector<std::string>{"LUA: error running function onRender of " + std::string(c.name) +
                                           ".lua: " + std::string(c.name) + ".lua:2: lua script timeout."});
        EXPECT_TRUE(used >= LuaContext::kFrameBudget ||
                    elapsed >= LuaContext::kFrameBudget * LuaContext::kBackstopFactor)
            << std::chrono::duration<double, std::milli>(used).count() << " ms of processor time, "
            << std::chrono::duration<double, std::milli>(elapsed).count() << " ms elapsed";
    }
}

// On a machine busy with other work the script's thread waits for a
// processor: here it gets an eighth of one (every reading of the clocks
// stands for 100 us of its work and 700 us of waiting) and is taken off it
// for 3 s early in the frame (or as the frame starts, between the
// time-out's first readings of its clocks). The wait is not the script's: a
// frame that works less than the limits finishes, a runaway still ends
// after 33 ms of its own work (a stretch without calls) or 250 ms (the
// frame's budget), and a frame that waits in the calls it makes ends once
// its work and those waits reach ten times the budget.
TEST(ScriptTimeoutBusyMachine, LimitsCountTheScriptsOwnWork)
{
    struct BusyCase {
        const char* name;
        const char* body; // of onRender
        bool timesOut;
        int64_t minProcessorMs;
        int64_t maxProcessorMs;
        int64_t minElapsedMs;
        int64_t maxElapsedMs;
        int64_t takenOffAtReading = 3;
    };
    const int64_t backstopMs = (LuaContext::kFrameBudget * LuaContext::kBackstopFactor).count();
    const BusyCase cases[] = {
        {"loop", "for i = 1, 150000 do end", false, 10, 33, 3000, 4000},
        {"calls", "local function f() end for i = 1, 200000 do f() end", false, 50, 250, 3000, 6000},
        {"natives", "for i = 1, 1000 do lineWidth() end", false, 50, 250, 3000, 6000},
        {"runaway", "while true do end", true, 33, 50, 3000, 4000},
        {"calling runaway", "local function f() end while true do f() end", true, 250, 260, 3000, 6000},
        {"waits", "for i = 1, 100 do liveViewZoomFactor() end", true, 0, 10, backstopMs, backstopMs + 3200},
        {"taken off at the start", "local function f() end for i = 1, 200000 do f() end", false, 50, 250,
         3000, 6000, 2},
    };
    for (const BusyCase& c : cases) {
        SCOPED_TRACE(c.name);
        ScriptHarness h(
            {{"busy.lua", std::string("function onRender()\n ") + c.body + "\n drawLine(0, 0, 1, 1)\nend"}});
        h.app.whenZoomAsked = [] { BusyMachineClocks::wait(100'000); };
        h.manager->setEnabled("busy", true);
        RecordingSurface surface;
        LogCapture log;
        BusyMachineClocks clocks(100, 7);
        BusyMachineClocks::waitAtReading(c.takenOffAtReading, 3'000'000);
        h.manager->onRender(surface.graphics.get());
        const int64_t processorMs = BusyMachineClocks::processorUs() / 1000;
        const int64_t elapsedMs = BusyMachineClocks::elapsedUs() / 1000;
        EXPECT_EQ(BusyMachineClocks::readingWaits(), 1);
        if (c.timesOut)
            EXPECT_EQ(errors(log),
                      std::vector<std::string>{"LUA: error running function onRender of busy.lua: "
                                               "busy.lua:2: lua script timeout."});
        else
            EXPECT_EQ(errors(log), std::vector<std::string>{});
        EXPECT_EQ(surface.count("drawLine"), c.timesOut ? 0 : 1);
        EXPECT_GE(processorMs, c.minProcessorMs);
        EXPECT_LE(processorMs, c.maxProcessorMs);
        EXPECT_GE(elapsedMs, c.minElapsedMs);
        EXPECT_LE(elapsedMs, c.maxElapsedMs);
    }
}

namespace {

// The large blocks (a megabyte or more) a script's state asked for, with the
// fake clock at each request. Filling a granted block "takes" kFillUs of the
// clock, as a large copy can take tens of milliseconds on a machine busy
// with page faults and memory stalls.
struct LargeBlock {
    int64_t atUs;
    bool granted;
};
std::vector<LargeBlock> g_largeBlocks;
lua_Alloc g_scriptAlloc = nullptr;
constexpr int64_t kFillUs = 40'000;

void* timed_alloc(void* ud, void* ptr, size_t osize, size_t nsize)
{
    const size_t old = ptr ? osize : 0;
    const bool large = nsize > old && nsize >= LuaContext::kAllocationWorkPerReading;
    const int64_t at = g_fakeUs;
    void* block = g_scriptAlloc(ud, ptr, osize, nsize);
    if (large) {
        g_largeBlocks.push_back({at, block != nullptr});
        if (block)
            g_fakeUs += kFillUs;
    }
    return block;
}

} // namespace

// What a frame that copies large strings may spend past its budget: once the
// budget is spent no block of a megabyte or more is granted, so no large copy
// starts after it, however long each copy takes; the frame ends within one
// copy of its budget with the time-out (the memory error of the refused block
// is the time-out's), even when the script catches errors, and the next frame
// runs again.
TEST_F(ScriptTimeout, NoLargeBlockIsGrantedOnceTheBudgetIsSpent)
{
    struct CopyCase {
        const char* name;
        const char* setup; // at load
        const char* loop;  // the first frame's
    };
    const CopyCase cases[] = {
        {"join", "s = string.rep('x', 4000000)", "while true do local u = s .. s end"},
        {"rep", "", "while true do local u = string.rep('x', 8000000) end"},
        {"buffer", "t = {} for i = 1, 64 do t[i] = string.rep('x', 100000) end",
         "while true do local u = table.concat(t) end"},
        {"caught", "s = string.rep('x', 4000000)",
         "while true do pcall(function() local u = s .. s end) end"},
        {"coroutine", "s = string.rep('x', 4000000)",
         "coroutine.wrap(function() while true do local u = s .. s end end)()"},
    };
    for (const CopyCase& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string text = std::string(c.setup) + "\n" + first_frame_runs(c.loop);
        ScriptHarness h({{std::string(c.name) + ".lua", text}});
        h.manager->setEnabled(c.name, true);
        lua_State* L = h.script(c.name)->state();
        void* ud = nullptr;
        g_scriptAlloc = lua_getallocf(L, &ud);
        lua_setallocf(L, timed_alloc, ud);
        g_largeBlocks.clear();
        RecordingSurface surface;
        LogCapture log;

        g_fakeUs = 0;
        h.manager->onRender(surface.graphics.get());
        const int64_t budgetUs = std::chrono::microseconds(LuaContext::kFrameBudget).count();
        EXPECT_EQ(errors(log),
                  std::vector<std::string>{"LUA: error running function onRender of " + std::string(c.name) +
                                           ".lua: " + std::string(c.name) + ".lua:5: lua script timeout."});
        ASSERT_GE(g_largeBlocks.size(), 2u);
        for (const LargeBlock& b : g_largeBlocks)
            EXPECT_TRUE(!b.granted || b.atUs <= budgetUs) << "granted at " << b.atUs / 1000 << " ms";
        EXPECT_LE(g_fakeUs, budgetUs + kFillUs + 10'000);
        EXPECT_EQ(surface.count("drawLine"), 0);

        h.manager->onRender(surface.graphics.get());
        EXPECT_EQ(surface.count("drawLine"), 1) << "the next frame runs";
        EXPECT_EQ(errors(log).size(), 1u);
        lua_setallocf(L, g_scriptAlloc, ud);
    }
}
