// The Lua overlay engine: what the time-out costs Lua code (armed against
// unarmed, for a plain loop and for one that calls a Lua function in every
// iteration; x_unarmed is armed time / unarmed time), the scripts' pattern
// functions against the Lua library's own on ordinary patterns (1,000 calls
// per run in an armed state; x_library is ours / the library's) and each example
// script's onRender on a 1920x1080 offscreen surface of the QPainter back end
// (x_memcpy: against copying the surface's bytes once). Runaway onRender
// callbacks show how long a frame they take: a recursion that never returns,
// and loops of recursions, full collections and large string copies that
// only the frame's budget ends, and a loop without calls that its stretch
// limit ends (ms_longest_cpu: the most processor time a frame used;
// ms_past_limit: that less the limit that ends it; ms_longest: the longest
// frame on the clock).
//
// The rows ending in _busy run beside busy processes, six per processor (a
// machine busy with other builds): the time-out counts the script's own
// processor time, so the clock example never times out there (timeouts:
// frames it did not finish; its first frame loads the font) and a runaway
// still ends after its limit of processor time (ms_longest shows how long
// that takes on the clock when the thread gets a few percent of a
// processor).

#include "BenchSupport.h"
#include "ScriptBenchSupport.h"

#include "app/AppFolders.h"
#include "app/Utf8.h"
#include "kyrgx/Graphics.h"
#include "kyrgx/Resources.h"
#include "kyrgx/qt/QtGraphicsContext.h"
#include "kyrgx/qt/QtGraphicsDriver.h"
#include "scripting/IAppInterface.h"
#include "scripting/LuaRuntime.h"
#include "scripting/LuaScript.h"
#include "scripting/LuaTimeout.h"
#include "scripting/ScriptManager.h"

#include <lua.hpp>

#include <QPainter>
#include <algorithm>
#include <benchmark/benchmark.h>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace fs = std::filesystem;

namespace {

constexpr int kLoopIterations = 100'000;

const char* const kPlainLoop =
    "function run() local s = 0 for i = 1, 100000 do s = s + i % 7 end return s end";
const char* const kCallLoop = "local function f(x) return x + 1 end "
                              "function run() local s = 0 for i = 1, 100000 do s = f(s) end return s end";

// A sandboxed state with the chunk's run function.
class LoopState {
public:
    explicit LoopState(const char* chunk) : L_(LuaContext::new_script_state(control_))
    {
        if (!L_ || LuaContext::load_text_chunk(L_, chunk, "=bench") != LUA_OK ||
            lua_pcall(L_, 0, 0, 0) != LUA_OK)
            throw std::runtime_error("cannot load the benchmark chunk");
    }
    ~LoopState() { lua_close(L_); }

    void run(bool armed)
    {
        if (armed)
            LuaContext::arm_timeout(L_);
        else
            LuaContext::disarm_timeout(L_);
        lua_getglobal(L_, "run");
        if (lua_pcall(L_, 0, 1, 0) != LUA_OK)
            throw std::runtime_error(lua_tostring(L_, -1));
        benchmark::DoNotOptimize(lua_tonumber(L_, -1));
        lua_pop(L_, 1);
    }

private:
    LuaContext::StateControl control_;
    lua_State* L_;
};

void BM_LuaLoop(benchmark::State& state, const char* chunk, bool armed)
{
    LoopState lua(chunk);
    for (auto _ : state)
        lua.run(armed);
    if (armed) {
        const double unarmed = quorel::bench::best_seconds([&] { lua.run(false); }, 10);
        const double withTimeout = quorel::bench::best_seconds([&] { lua.run(true); }, 10);
        state.counters["x_unarmed"] = withTimeout / unarmed;
    }
    state.SetItemsProcessed(state.iterations() * kLoopIterations);
}
BENCHMARK_CAPTURE(BM_LuaLoop, plain_unarmed, kPlainLoop, false);
BENCHMARK_CAPTURE(BM_LuaLoop, plain_armed, kPlainLoop, true);
BENCHMARK_CAPTURE(BM_LuaLoop, calls_unarmed, kCallLoop, false);
BENCHMARK_CAPTURE(BM_LuaLoop, calls_armed, kCallLoop, true);

// A loop of 1,000 pattern calls over a line of text, in a sandboxed state with
// the time-out armed; with 'library' the state gets Lua's own find, match,
// gmatch and gsub in place of the script matcher.
class PatternState {
public:
    PatternState(const char* body, bool library) : L_(LuaContext::new_script_state(control_))
    {
        if (!L_)
            throw std::runtime_error("cannot create the benchmark state");
        if (library)
            use_library_functions();
        const std::string chunk =
            std::string("local line = 'The quick brown fox jumps over the lazy dog at 2026-12-11 10:20:30' "
                        "function run() local n = 0 for i = 1, 1000 do ") +
            body + " end return n end";
        if (LuaContext::load_text_chunk(L_, chunk, "=bench") != LUA_OK || lua_pcall(L_, 0, 0, 0) != LUA_OK)
            throw std::runtime_error("cannot load the benchmark chunk");
    }
    ~PatternState() { lua_close(L_); }

    void run()
    {
        LuaContext::arm_timeout(L_);
        lua_getglobal(L_, "run");
        if (lua_pcall(L_, 0, 1, 0) != LUA_OK)
            throw std::runtime_error(lua_tostring(L_, -1));
        benchmark::DoNotOptimize(lua_tonumber(L_, -1));
        lua_pop(L_, 1);
    }

private:
    // The library's functions have no upvalues: they work in any state.
    void use_library_functions()
    {
        lua_State* plain = luaL_newstate();
        luaL_openlibs(plain);
        lua_getglobal(plain, LUA_STRLIBNAME);
        lua_getglobal(L_, LUA_STRLIBNAME);
        for (const char* name : {"find", "match", "gmatch", "gsub"}) {
            lua_getfield(plain, -1, name);
            lua_pushcfunction(L_, lua_tocfunction(plain, -1));
            lua_setfield(L_, -2, name);
            lua_pop(plain, 1);
        }
        lua_pop(L_, 1);
        lua_close(plain);
    }

    LuaContext::StateControl control_;
    lua_State* L_;
};

constexpr int kPatternCalls = 1000;

void BM_Pattern(benchmark::State& state, const char* body, bool library)
{
    PatternState lua(body, library);
    for (auto _ : state)
        lua.run();
    if (!library) {
        // Alternating runs, so that both meet the same load of a shared
        // machine; the fastest run of each is the least disturbed.
        PatternState peer(body, true);
        double ours = 1e9;
        double theirs = 1e9;
        for (int i = 0; i < 40; ++i) {
            ours = std::min(ours, quorel::bench::best_seconds([&] { lua.run(); }, 1));
            theirs = std::min(theirs, quorel::bench::best_seconds([&] { peer.run(); }, 1));
        }
        state.counters["x_library"] = ours / theirs;
    }
    state.SetItemsProcessed(state.iterations() * kPatternCalls);
}

const char* const kPlainFind = "if line:find('lazy') then n = n + 1 end";
const char* const kClassFind = "n = n + line:find('%d+')";
const char* const kCaptures = "local y, m, d = line:match('(%d+)-(%d+)-(%d+)') n = n + #d";
const char* const kTrim = "n = n + #(('   padded text   '):match('^%s*(.-)%s*$'))";
const char* const kGsub = "local s, k = line:gsub('%s+', '_') n = n + k";
const char* const kGmatch = "for w in line:gmatch('%a+') do n = n + 1 end";
BENCHMARK_CAPTURE(BM_Pattern, find_plain_library, kPlainFind, true);
BENCHMARK_CAPTURE(BM_Pattern, find_plain_ours, kPlainFind, false);
BENCHMARK_CAPTURE(BM_Pattern, find_class_library, kClassFind, true);
BENCHMARK_CAPTURE(BM_Pattern, find_class_ours, kClassFind, false);
BENCHMARK_CAPTURE(BM_Pattern, match_captures_library, kCaptures, true);
BENCHMARK_CAPTURE(BM_Pattern, match_captures_ours, kCaptures, false);
BENCHMARK_CAPTURE(BM_Pattern, match_trim_library, kTrim, true);
BENCHMARK_CAPTURE(BM_Pattern, match_trim_ours, kTrim, false);
BENCHMARK_CAPTURE(BM_Pattern, gsub_library, kGsub, true);
BENCHMARK_CAPTURE(BM_Pattern, gsub_ours, kGsub, false);
BENCHMARK_CAPTURE(BM_Pattern, gmatch_library, kGmatch, true);
BENCHMARK_CAPTURE(BM_Pattern, gmatch_ours, kGmatch, false);

// An onRender that makes nothing but cheap calls of script functions: what
// the time-out's checks cost each call of the program's functions.
const char* const kApiCallsScript =
    "function onRender() local w = 0 for i = 1, 10000 do w = w + lineWidth() end end";

const char* const kRecursionScript = "local function r(n) return 1 + r(n + 1) end\n"
                                     "function onRender() r(1) end";
const char* const kCaughtRecursionScript = "local function r(n) return 1 + r(n + 1) end\n"
                                           "function onRender() while true do pcall(r, 1) end end";
const char* const kCollectScript =
    "keep = {} local function add(i) keep[i] = {} end for i = 1, 500000 do add(i) end\n"
    "function onRender() while true do collectgarbage() end end";
const char* const kJoinScript = "s = string.rep('x', 8000000)\n"
                                "function onRender() while true do local u = s .. s end end";
const char* const kLoopScript = "function onRender() while true do end end";
// The clock example as it is shipped, counting the frames it finished.
const char* const kCountedClockScript = "require('clock')\n"
                                        "local render = onRender\n"
                                        "frames, finished = 0, 0\n"
                                        "function onRender() frames = frames + 1 render() "
                                        "finished = finished + 1 end";

quorel::bench::ScriptSetting& script_setting()
{
    static quorel::bench::ScriptSetting setting(std::vector<std::pair<std::string, std::string>>{
        {"bench_api_calls.lua", kApiCallsScript},
        {"bench_recursion.lua", kRecursionScript},
        {"bench_caught_recursion.lua", kCaughtRecursionScript},
        {"bench_collect.lua", kCollectScript},
        {"bench_join.lua", kJoinScript},
        {"bench_loop.lua", kLoopScript},
        {"bench_counted_clock.lua", kCountedClockScript}});
    return setting;
}

// Processes that keep processors busy while they live: six per processor,
// as on a machine busy with other builds. Each spins until it is killed (or
// until the benchmark ends, whichever way it ends).
class BusyNeighbours {
public:
    BusyNeighbours()
    {
        const unsigned count = 6 * std::max(1u, std::thread::hardware_concurrency());
        const pid_t parent = ::getpid();
        for (unsigned i = 0; i < count; ++i) {
            const pid_t pid = ::fork();
            if (pid == 0) {
                ::prctl(PR_SET_PDEATHSIG, SIGKILL);
                if (::getppid() != parent)
                    ::_exit(0);
                volatile unsigned long spins = 0;
                for (;;)
                    spins = spins + 1;
            }
            if (pid > 0)
                pids_.push_back(pid);
        }
    }
    ~BusyNeighbours()
    {
        for (const pid_t pid : pids_)
            ::kill(pid, SIGKILL);
        for (const pid_t pid : pids_)
            ::waitpid(pid, nullptr, 0);
    }
    BusyNeighbours(const BusyNeighbours&) = delete;
    BusyNeighbours& operator=(const BusyNeighbours&) = delete;
    std::size_t count() const { return pids_.size(); }

private:
    std::vector<pid_t> pids_;
};

// A 1920x1080 offscreen surface of the QPainter back end.
struct BenchSurface {
    static constexpr int width = 1920;
    static constexpr int height = 1080;
    std::vector<uint32_t> pixels = std::vector<uint32_t>(static_cast<size_t>(width * height), 0xFF202020u);
    QPainter painter;
    kyrgx::Graphics graphics{
        std::make_shared<app::QtView::QtGraphicsDriver>(&painter, QRect(0, 0, width, height)),
        std::make_shared<app::QtView::QtGraphicsContext>(&painter, pixels.data(), width, height, width * 4,
                                                         kyrgx::PixelFormat::RGB32, false)};
};

// A manager of the bench settings with the script enabled and initialized;
// false when the script was not found.
bool enable_script(ScriptManager& manager, LuaContext::IAppInterface& appInterface, const char* script)
{
    manager.setAppInterface(&appInterface);
    manager.setEnabled(script, true);
    manager.initializeScript(script);
    return manager.isEnabled(script);
}

void BM_ExampleOnRender(benchmark::State& state, const char* script)
{
    quorel::bench::BenchApp appInterface;
    ScriptManager manager(script_setting().repository());
    if (!enable_script(manager, appInterface, script)) {
        state.SkipWithError("script not found");
        return;
    }
    BenchSurface surface;
    quorel::bench::run_timed(
        state, [&] { manager.onRender(&surface.graphics); }, surface.pixels.size() * 4);
}
BENCHMARK_CAPTURE(BM_ExampleOnRender, clock, "clock")->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_ExampleOnRender, grid, "grid")->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_ExampleOnRender, center_cross, "center_cross")->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_ExampleOnRender, histogram, "histogram")->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_ExampleOnRender, api_calls, "bench_api_calls")->Unit(benchmark::kMicrosecond);

double thread_cpu_seconds()
{
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

// The longest of the frames rendered in the benchmark's loop, on the clock
// and in the rendering thread's processor time.
struct LongestFrame {
    double seconds = 0;
    double cpuSeconds = 0;
};

template <typename Manager, typename Surface>
LongestFrame render_frames(benchmark::State& state, Manager& manager, Surface& surface)
{
    LongestFrame longest;
    for (auto _ : state) {
        const double cpu = thread_cpu_seconds();
        const auto t0 = std::chrono::steady_clock::now();
        manager.onRender(&surface.graphics);
        longest.seconds = std::max(
            longest.seconds, std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count());
        longest.cpuSeconds = std::max(longest.cpuSeconds, thread_cpu_seconds() - cpu);
    }
    return longest;
}

// The clock example frame after frame beside busy processes: the frames it
// did not finish (timeouts) and the longest frame, on the clock and in
// processor time.
void BM_ClockOnRenderBusy(benchmark::State& state)
{
    quorel::bench::BenchApp appInterface;
    ScriptManager manager(script_setting().repository());
    if (!enable_script(manager, appInterface, "bench_counted_clock")) {
        state.SkipWithError("script not found");
        return;
    }
    lua_State* L = nullptr;
    for (const ScriptItem& item : manager.items())
        if (item.script && item.script->fileName() == "bench_counted_clock.lua")
            L = item.script->state();
    if (!L) {
        state.SkipWithError("script state not found");
        return;
    }
    BenchSurface surface;
    const BusyNeighbours busy;
    const LongestFrame frames = render_frames(state, manager, surface);
    lua_getglobal(L, "frames");
    lua_getglobal(L, "finished");
    state.counters["frames"] = static_cast<double>(lua_tointeger(L, -2));
    state.counters["timeouts"] = static_cast<double>(lua_tointeger(L, -2) - lua_tointeger(L, -1));
    lua_pop(L, 2);
    state.counters["busy"] = static_cast<double>(busy.count());
    state.counters["ms_longest"] = frames.seconds * 1e3;
    state.counters["ms_longest_cpu"] = frames.cpuSeconds * 1e3;
}
BENCHMARK(BM_ClockOnRenderBusy)
    ->Name("BM_ExampleOnRender/clock_busy")
    ->Unit(benchmark::kMicrosecond)
    ->Iterations(20000);

// limitMs: the processor time that ends the frame (the stretch's or the
// frame's budget).
void BM_RunawayOnRender(benchmark::State& state, const char* script, double limitMs, bool busy)
{
    quorel::bench::BenchApp appInterface;
    ScriptManager manager(script_setting().repository());
    if (!enable_script(manager, appInterface, script)) {
        state.SkipWithError("script not found");
        return;
    }
    BenchSurface surface;
    std::unique_ptr<BusyNeighbours> neighbours = busy ? std::make_unique<BusyNeighbours>() : nullptr;
    const LongestFrame frames = render_frames(state, manager, surface);
    state.counters["ms_longest"] = frames.seconds * 1e3;
    state.counters["ms_longest_cpu"] = frames.cpuSeconds * 1e3;
    state.counters["ms_past_limit"] = std::max(0.0, frames.cpuSeconds * 1e3 - limitMs);
    if (neighbours)
        state.counters["busy"] = static_cast<double>(neighbours->count());
}

const double kBudgetMs = std::chrono::duration<double, std::milli>(LuaContext::kFrameBudget).count();
const double kStretchMs = static_cast<double>(LuaContext::kStretchTimeoutMs);

BENCHMARK_CAPTURE(BM_RunawayOnRender, recursion, "bench_recursion", kBudgetMs, false)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_RunawayOnRender, caught_recursion, "bench_caught_recursion", kBudgetMs, false)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(8);
BENCHMARK_CAPTURE(BM_RunawayOnRender, collect, "bench_collect", kBudgetMs, false)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(8);
BENCHMARK_CAPTURE(BM_RunawayOnRender, join, "bench_join", kBudgetMs, false)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(8);
BENCHMARK_CAPTURE(BM_RunawayOnRender, loop, "bench_loop", kStretchMs, false)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(20);
BENCHMARK_CAPTURE(BM_RunawayOnRender, caught_recursion_busy, "bench_caught_recursion", kBudgetMs, true)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(8);
BENCHMARK_CAPTURE(BM_RunawayOnRender, loop_busy, "bench_loop", kStretchMs, true)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(20);

} // namespace

BENCHMARK_MAIN();
