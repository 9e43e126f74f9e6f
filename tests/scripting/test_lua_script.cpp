// Script objects: loading and the log lines of failures, the libraries and
// the guards of native work (the memory ceiling, loops that never reach the
// time-out's hook). The time-out itself is in test_lua_script_timeout.cpp.

#include "app/TextFile.h"
#include "scripting/LuaTimeout.h"
#include "scripting/ScriptTestSupport.h"
#include "support/HostileFiles.h"
#include "support/LogCapture.h"

#include <gtest/gtest.h>
#include <lua.hpp>


using namespace quorel::test;

struct LogCase {
    const char* name;
    const char* text;
    bool loaded;
    std::vector<std::string> lines;
};

// Enabling a script runs its onLoad; every failure there has its own line and
// leaves the state usable.
TEST(ScriptLoading, FailuresGiveTheirLogLines)
{
    const LogCase cases[] = {
        {"syntax",
         "function onLoad()\n x = = 1 end",
         false,
         {"LUA: Syntax error during pre-compilation of syntax.lua: syntax.lua:2: unexpected symbol near "
          "'='"}},
        {"runtime",
         "function onLoad() error('boom') end",
         true,
         {"LUA: error running function onLoad of runtime.lua: runtime.lua:1: boom"}},
        {"nontext", "function onLoad() error({}) end", true, {}},
        {"drawing",
         "function onLoad() drawLine(0, 0, 1, 1) end",
         true,
         {"Exception in LuaScript::onLoad of drawing.lua:\n Drawing is only available in 'onRender'."}},
        {"missing", "x = 1", true, {}},
        {"toplevel", "function onLoad() end\ndrawLine(0, 0, 1, 1)", true, {}},
        {"bom",
         "\xEF\xBB\xBF"
         "function onLoad() end",
         true,
         {}},
        {"camera",
         "function onLoad() deviceName() end",
         true,
         {"Exception in LuaScript::onLoad of camera.lua:\n The camera went away."}},
        {"badlist",
         "function onLoad() addListParamater('a', 'b') end",
         true,
         {"LUA: error running function onLoad of badlist.lua: badlist.lua:1: bad argument #3 to "
          "'addListParamater' (table "
          "expected, got no value)"}},
        {"kinds",
         "function onLoad() addIntParameter('x', 0, 1, 0) addBoolParameter('x', true) end",
         true,
         {"Exception in LuaScript::onLoad of kinds.lua:\n Parameter already exists with different type: x"}},
        {"nan",
         "function onLoad() addFloatParameter('f', 0, 1, 0/0) end",
         true,
         {"LUA: error running function onLoad of nan.lua: nan.lua:1: bad argument #4 to 'addFloatParameter' "
          "(finite "
          "number expected)"}},
    };
    for (const LogCase& c : cases) {
        SCOPED_TRACE(c.name);
        ScriptHarness h({{std::string(c.name) + ".lua", c.text}});
        h.app.failDeviceName = true;
        LogCapture log;
        h.manager->setEnabled(c.name, true);
        EXPECT_EQ(errors(log), c.lines);
        app::LuaScript* script = h.script(c.name);
        ASSERT_TRUE(script);
        EXPECT_EQ(script->loaded(), c.loaded);
        EXPECT_TRUE(h.manager->isEnabled(c.name));
        EXPECT_EQ(lua_number(*script, "6 * 7"), 42.0) << "the state stays usable";
    }
}

// A listed script replaced by a FIFO, a link to /dev/zero, a folder or a file
// past the cap before it is loaded: refused at once, nothing of it runs.
TEST(ScriptLoading, AScriptThatIsNoRegularFileIsRefusedAtOnce)
{
    for (const auto& row : hostile_cases()) {
        SCOPED_TRACE(row.name);
        ScriptHarness h({{"probe.lua", "function onLoad() end"}});
        const std::filesystem::path file = h.folders.scripts() / "probe.lua";
        make_hostile(file, row, "function onLoad() loaded = 1 end", app::kDocumentFileLimit);
        LogCapture log;
        finishes_promptly([&] { h.manager->setEnabled("probe", true); }, {file});
        app::LuaScript* script = h.script("probe");
        ASSERT_TRUE(script);
        EXPECT_FALSE(script->loaded());
        ASSERT_EQ(errors(log).size(), 1u);
        EXPECT_EQ(errors(log)[0].rfind(
                      "LUA: the script probe.lua cannot be loaded: " + hostile_message(file, row), 0),
                  0u)
            << errors(log)[0];
        std::filesystem::remove_all(file);
    }
}

// A script need not define every callback: a missing one is no error, only
// a debug line once per script object, and the Lua stack does not grow
// however often it is asked for.
TEST(ScriptLoading, AMissingCallbackIsOnlyADebugLineOnceAndLeavesTheStack)
{
    ScriptHarness h({{"quiet.lua", "function onLoad() end"}});
    RecordingSurface surface;
    h.manager->setEnabled("quiet", true);
    lua_State* L = h.script("quiet")->state();
    const int top = lua_gettop(L);
    LogCapture log;
    for (int frame = 0; frame < 3; ++frame)
        h.manager->onRender(surface.graphics.get());
    h.manager->setEnabled("quiet", false);
    EXPECT_EQ(log.texts(spdlog::level::debug),
              (std::vector<std::string>{"LUA: quiet.lua defines no function 'onRender': nothing to call.",
                                        "LUA: quiet.lua defines no function 'onClose': nothing to call."}));
    for (const LogLine& line : log.lines())
        EXPECT_EQ(line.level, spdlog::level::debug) << line.text;
    EXPECT_EQ(lua_gettop(L), top);
}

// The script functions find their manager beside the state, never through
// the global a script can overwrite.
TEST(ScriptLoading, OverwritingScriptStateIsHarmless)
{
    ScriptHarness h({{"state.lua", R"(
        function onLoad() seen = type(_ScriptState_) _ScriptState_ = 1 addIntParameter("a", 0, 10, 5) end
        function onRender() _ScriptState_ = "x" drawLine(1, 2, 3, 4) _ScriptState_ = nil drawLine(5, 6, 7, 8) end
    )"}});
    RecordingSurface surface;
    LogCapture log;
    h.manager->setEnabled("state", true);
    h.manager->onRender(surface.graphics.get());
    EXPECT_TRUE(errors(log).empty());
    EXPECT_EQ(lua_text(*h.script("state"), "seen"), "userdata");
    EXPECT_EQ(h.script("state")->getInt(L"a"), 5);
    EXPECT_EQ(surface.count("drawLine"), 2);
}

// Scripts have every standard library. What stays guarded protects the
// program: chunks are compiled from text only, wherever they come from.
TEST(ScriptLibraries, ScriptsHaveTheWholeLanguage)
{
    ScriptHarness h({{"full.lua", ""}});
    h.folders.writeScript("helper.lua", "return {answer = 42}");
    h.folders.writeScript("compiled.lua", "");
    h.manager->setEnabled("full", true);
    app::LuaScript& script = *h.script("full");
    // A compiled chunk where a module and a file are looked for.
    const std::string compiled = (h.folders.scripts() / "compiled.lua").string();
    const std::string scratch = (h.folders.settings() / "scratch.txt").string();
    ASSERT_TRUE(lua_bool(script, "(function() local f = io.open('" + compiled +
                                     "', 'wb') f:write(string.dump(function() return 1 end)) f:close() "
                                     "return true end)()"));
    const std::string truths[] = {
        "type(io.open) == 'function' and type(io.lines) == 'function' and io.stdout ~= nil",
        "type(os.execute) == 'function' and type(os.getenv) == 'function' and type(os.remove) == 'function'",
        "type(os.exit) == 'function' and type(os.tmpname) == 'function' and os.getenv('HOME') ~= nil",
        "type(debug.traceback) == 'function' and type(debug.getinfo) == 'function'",
        "type(package.loadlib) == 'function' and type(dofile) == 'function' and type(loadfile) == 'function'",
        "require('helper').answer == 42 and require('string') == string",
        // files written and read back
        "(function() local f = io.open('" + scratch +
            "', 'w') f:write('a\\nb\\n') f:close() "
            "local n = 0 for _ in io.lines('" +
            scratch +
            "') do n = n + 1 end "
            "return n == 2 and os.remove('" +
            scratch + "') end)()",
        // text chunks from files
        "(function() local f = io.open('" + scratch +
            "', 'w') f:write('return 6 * 7') f:close() "
            "return dofile('" +
            scratch + "') == 42 and loadfile('" + scratch + "')() == 42 end)()",
        // binary chunks refused by load, loadfile, dofile and require
        "load('return 40 + 2')() == 42",
        "load(string.dump(function() end)) == nil",
        "load(string.dump(function() end), 'x', 'b') == nil",
        "select(2, load(string.dump(function() end))):find('binary chunk') ~= nil",
        "loadfile('" + compiled + "') == nil and loadfile('" + compiled + "', 'b') == nil",
        "select(2, loadfile('" + compiled + "', 'bt')):find('binary chunk') ~= nil",
        "not pcall(dofile, '" + compiled + "')",
        "select(2, pcall(require, 'compiled')):find('binary chunk') ~= nil",
        // finalizers, message handlers and hooks as Lua has them
        "(function() local ran = false setmetatable({}, {__gc = function() ran = true end}) "
        "collectgarbage() collectgarbage() return ran end)()",
        "select(2, xpcall(error, function(m) return 'handled ' .. m end, 'x')) == 'handled x'",
        "select('#', xpcall(function(a, b) return a, b end, print, 1, 2)) == 3",
        "select(2, xpcall(function() local function inner() error('deep') end inner() end, "
        "debug.traceback)):find('in local \\'inner\\'') ~= nil",
        "(function() local lines = 0 local function hook() lines = lines + 1 end debug.sethook(hook, 'l') "
        "local x = 1\n x = 2\n x = 3\n local f, mask = debug.gethook() debug.sethook() "
        "return lines >= 3 and f == hook and mask == 'l' and debug.gethook() == nil end)()",
        "KEY_ESC == 1 and KEY_DELETE_ == 111 and KEY_DELETE == nil and KEY_F24 == 194",
    };
    for (const std::string& truth : truths)
        EXPECT_TRUE(lua_bool(script, truth)) << truth;
}

// Each state has a memory ceiling: a script that asks for too much gets
// Lua's memory error and keeps working afterwards.
TEST(ScriptGuards, MemoryBlowUpsEndWithAnErrorAndLeaveTheStateUsable)
{
    ScriptHarness h({{"memory.lua", R"(
        function onLoad() local huge = string.rep("x", 1 << 30) end
        function onInitialize() local s = "x" while true do s = s .. s end end
        function onClose() small = string.rep("y", 1000) end
    )"}});
    LogCapture log;
    // The doubling copies 64 MiB in one stretch of code: on a busy machine
    // that outlasts the stretch time-out, which is not what this is about.
    StillTimeoutClock stillClock;
    h.manager->setEnabled("memory", true);
    h.manager->initializeScript("memory");
    h.manager->setEnabled("memory", false);
    EXPECT_EQ(errors(log), (std::vector<std::string>{
                               "LUA: error running function onLoad of memory.lua: not enough memory",
                               "LUA: error running function onInitialize of memory.lua: not enough memory"}));
    app::LuaScript& script = *h.script("memory");
    EXPECT_EQ(lua_number(script, "#small"), 1000.0);
    EXPECT_LE(script.control().memoryUsed, LuaContext::kScriptMemoryLimit);
}

// Native loops of the libraries never reach the time-out's hook: string.rep
// copying empty strings and table.move over a huge range (or insert and
// remove over a huge claimed length) used to run for ever on one line of
// script.
// They are refused, or end at once, and the usual uses still work.
TEST(ScriptGuards, NativeLoopsThatCouldRunForeverEndAtOnce)
{
    ScriptHarness h({{"native.lua", R"(
        long = string.rep('a', 3000)
        spaces = '  ' .. string.rep('x', 100) .. '  '
        huge = setmetatable({}, {__len = function() return 1 << 62 end})
        small = setmetatable({1, 2}, {__len = function() return 2 end})
    )"}});
    h.manager->setEnabled("native", true);
    app::LuaScript& script = *h.script("native");
    struct Refused {
        const char* call;
        const char* error;
    };
    const Refused refused[] = {
        {"table.move({}, 1, 1 << 62, 2)", "table.move: more than 4194304 elements"},
        {"table.move({}, math.mininteger, -1, 1)", "table.move: more than"},
        {"table.insert(huge, 1, 'x')", "table.insert: more than 4194304 elements"},
        {"table.remove(huge, 1)", "table.remove: more than"},
    };
    for (const Refused& r : refused) {
        SCOPED_TRACE(r.call);
        const std::string message =
            lua_text(script, std::string("select(2, pcall(function() return ") + r.call + " end))");
        EXPECT_NE(message.find(r.error), std::string::npos) << message;
        EXPECT_EQ(message.rfind("[string", 0), 0u) << "names the script's line: " << message;
    }
    const char* truths[] = {
        "string.rep('', math.maxinteger) == '' and string.rep('', 1 << 40, '') == ''",
        "string.rep('ab', 3, ',') == 'ab,ab,ab' and ('x'):rep(0) == '' and string.rep(7, 2) == '77'",
        "not pcall(string.rep, 'x', math.maxinteger)",
        "spaces:match('^%s*(.-)%s*$') == string.rep('x', 100)",
        "select(2, string.gsub('a b  c', '%s+', ' ')) == 2",
        "string.find(long, '.-.-.-b', 1, true) == nil and string.find(long .. '.-b', '.-b', 1, true) == 3001",
        "string.find(long, 'b') == nil and string.find('f(a(b)c)', '%b()') == 2",
        "string.match('key=value', '(%w+)=(%w+)') == 'key' and string.gmatch('a b', '%a+')() == 'a'",
        "string.match('2026-12-11 10:20:30', '(%d+)-(%d+)-(%d+) (%d+):(%d+):(%d+)') == '2026'",
        "table.move({1, 2, 3}, 1, 3, 2)[4] == 3 and #table.move({}, 1, 0, 1) == 0",
        "(function() table.insert(small, 1, 0) return table.remove(small, 1) == 0 and small[1] == 1 end)()",
        "not pcall(string.find, long, '[a')",
    };
    for (const char* truth : truths)
        EXPECT_TRUE(lua_bool(script, truth)) << truth;
}
