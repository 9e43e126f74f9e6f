#include "scripting/LuaTimeout.h"

#include "scripting/LuaRuntime.h"

#include <lua.hpp>

#include <algorithm>
#include <array>
#include <atomic>
#include <charconv>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <new>
#include <system_error>
#include <unistd.h>

namespace LuaContext {

namespace {

constexpr int kOwnMask = LUA_MASKCOUNT | LUA_MASKCALL | LUA_MASKRET;

// Where Lua's debug library keeps the scripts' hook functions, one per thread.
constexpr const char* kHookTable = "_HOOKKEY";

using ScriptHook = StateControl::ScriptHook;

using TimePoint = std::chrono::steady_clock::time_point;

std::atomic<TimeoutClock> g_processorClock{nullptr};
std::atomic<TimeoutClock> g_elapsedClock{nullptr};
std::atomic<TimeoutClock> g_processorWaitClock{nullptr};

TimePoint elapsed_now()
{
    const TimeoutClock clock = g_elapsedClock.load(std::memory_order_relaxed);
    return clock ? clock() : std::chrono::steady_clock::now();
}

// The processor time the calling thread has used, as a time point.
TimePoint processor_now()
{
    if (const TimeoutClock clock = g_processorClock.load(std::memory_order_relaxed))
        return clock();
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return TimePoint(std::chrono::duration_cast<TimePoint::duration>(std::chrono::seconds(t.tv_sec) +
                                                                     std::chrono::nanoseconds(t.tv_nsec)));
}

// The kernel's account of one thread's scheduling, kept open for the thread
// that opened it.
class ThreadSchedStat {
public:
    ThreadSchedStat() : fd_(::open("/proc/thread-self/schedstat", O_RDONLY | O_CLOEXEC)) {}
    ~ThreadSchedStat()
    {
        if (fd_ >= 0)
            ::close(fd_);
    }
    ThreadSchedStat(const ThreadSchedStat&) = delete;
    ThreadSchedStat& operator=(const ThreadSchedStat&) = delete;

    // The time the thread has waited for a processor: the second of the
    // three numbers (nanoseconds on a processor, waiting for one, time
    // slices). Zero when the kernel does not tell.
    std::chrono::nanoseconds waited() const
    {
        std::array<char, 96> text{};
        const ssize_t n = fd_ < 0 ? -1 : ::pread(fd_, text.data(), text.size(), 0);
        if (n <= 0)
            return {};
        const char* begin = text.data();
        const char* end = begin + n;
        const char* p = std::find(begin, end, ' ');
        std::uint64_t ns = 0;
        if (p == end || std::from_chars(p + 1, end, ns).ec != std::errc())
            return {};
        return std::chrono::nanoseconds(static_cast<std::int64_t>(ns));
    }

private:
    int fd_;
};

// The time the calling thread has waited for a processor, as a time point.
TimePoint processor_wait_now()
{
    if (const TimeoutClock clock = g_processorWaitClock.load(std::memory_order_relaxed))
        return clock();
    thread_local const ThreadSchedStat stat;
    return TimePoint(stat.waited());
}

// Reads the processor clock; 'at' is the elapsed reading just taken.
void read_processor(StateControl& c, TimePoint at)
{
    c.processorRead = processor_now();
    c.processorReadAt = at;
}

// Whether the callback's backstop is spent at the elapsed reading 'at': the
// time elapsed less the time the thread waited for a processor (so the time
// it ran and the time it waited in its calls).
bool backstop_spent(StateControl& c, TimePoint at)
{
    const auto counted = (at - c.startedAt) - (processor_wait_now() - c.processorWaitAtStart);
    if (counted >= c.backstop)
        return true;
    c.backstopCheckAt = at + (c.backstop - counted);
    return false;
}

// Whether the callback's budget (or its backstop) is spent at the elapsed
// reading 'at'. The thread's clocks are read only once the elapsed time
// leaves no room for the limit; the next reading waits for as much elapsed
// time as the limit has left.
bool budget_spent(StateControl& c, TimePoint at)
{
    if (c.overBudget)
        return true;
    if (at < c.budgetCheckAt)
        return false;
    if (at >= c.backstopCheckAt && backstop_spent(c, at))
        return true;
    read_processor(c, at);
    const auto used = c.processorRead - c.processorAtStart;
    if (used > c.budget)
        return true;
    c.budgetCheckAt = std::min(at + (c.budget - used), c.backstopCheckAt);
    return false;
}

bool budget_spent(StateControl& c)
{
    return budget_spent(c, elapsed_now());
}

// A stretch starts at the elapsed reading 'at'. Its processor start is the
// last processor reading plus all the time elapsed since: never less than
// the truth, so a stretch is never stopped early.
void start_stretch(StateControl& c, TimePoint at)
{
    if (at - c.processorReadAt >= kProcessorReadingInterval)
        read_processor(c, at);
    c.boundaryPassed = false;
    c.stretchStart = at;
    c.stretchProcessorStart = c.processorRead + (at - c.processorReadAt);
    c.stretchInstructions = 0;
}

// Whether the running stretch has used more than its limit.
bool stretch_too_long(StateControl& c, TimePoint at)
{
    const auto limit = std::chrono::duration<float, std::milli>(kStretchTimeoutMs);
    if (at - c.stretchStart <= limit)
        return false;
    read_processor(c, at);
    return std::chrono::duration<float, std::milli>(c.processorRead - c.stretchProcessorStart) > limit;
}

void timeout_hook(lua_State* L, lua_Debug* ar);

ScriptHook* script_hook_of(StateControl& c, lua_State* L)
{
    if (c.scriptHooks.empty())
        return nullptr;
    const auto it = c.scriptHooks.find(L);
    return it == c.scriptHooks.end() ? nullptr : &it->second;
}

// Every instruction once the budget is spent; else every
// kBudgetInstructionCount, or as often as the script's count hook asks.
int wanted_count(const StateControl& c, const ScriptHook* s)
{
    if (c.overBudget)
        return 1;
    if (s && (s->mask & LUA_MASKCOUNT) && s->count > 0 && s->count < kBudgetInstructionCount)
        return s->count;
    return kBudgetInstructionCount;
}

void install(lua_State* L, StateControl& c)
{
    const ScriptHook* s = script_hook_of(c, L);
    lua_sethook(L, timeout_hook, kOwnMask | (s ? s->mask & LUA_MASKLINE : 0), wanted_count(c, s));
}

// The error names the line at that level of the stack: 0 from the count hook
// (the running Lua function), 1 from a call hook or a native function (the
// caller); or, when that is a native function too (a library function's
// own call of a metamethod), the line of the nearest Lua function below it.
// Does not return.
void raise_from(lua_State* L, StateControl& c, int level, bool fromHook, const char* message)
{
    c.errorFromHook = fromHook;
    lua_Debug ar;
    bool placed = false;
    for (int at = level; !placed && lua_getstack(L, at, &ar); ++at) {
        lua_getinfo(L, "Sl", &ar);
        if (ar.currentline > 0) {
            lua_pushfstring(L, "%s:%d: ", ar.short_src, ar.currentline);
            placed = true;
        }
    }
    // With no Lua function below (a to-be-closed value's handler called
    // while an error unwinds), the line a large block was refused at.
    if (!placed && c.budgetRefusalWhere[0] != '\0' && c.budgetRefusalWhere[0] != ' ')
        lua_pushstring(L, c.budgetRefusalWhere.data());
    else if (!placed)
        lua_pushliteral(L, "");
    lua_pushstring(L, message);
    lua_concat(L, 2);
    lua_error(L);
}

void raise_timeout(lua_State* L, StateControl& c, int level, bool fromHook)
{
    raise_from(L, c, level, fromHook, "lua script timeout.");
}

// From now on every instruction raises the error, on this thread and on the
// main thread (which may be resuming it, and whose hook new coroutines take).
void spend_budget(lua_State* L, StateControl& c)
{
    c.overBudget = true;
    install(L, c);
    if (c.mainThread && c.mainThread != L)
        install(c.mainThread, c);
}

// The frames on a thread's stack, counted by the call and return hooks and
// kept in the thread's extra space, where the hooks find them without a
// lookup. A new coroutine's extra space is a copy of the main thread's: the
// owner tells such a copy (the coroutine has no frames yet) from a count of
// the thread's own. An error unwinds frames without return events, so the
// count may run ahead of the stack; it is never behind.
struct Depth {
    std::uint32_t owner;
    std::uint32_t frames;
};
static_assert(sizeof(Depth) <= LUA_EXTRASPACE, "the depth lives in a thread's extra space");

std::uint32_t owner_of(lua_State* L)
{
    return static_cast<std::uint32_t>(reinterpret_cast<std::uintptr_t>(L) >> 3);
}

Depth depth_of(lua_State* L)
{
    Depth d;
    std::memcpy(&d, lua_getextraspace(L), sizeof d);
    if (d.owner != owner_of(L))
        d = Depth{owner_of(L), 0};
    return d;
}

void set_depth(lua_State* L, std::uint32_t frames)
{
    const Depth d{owner_of(L), frames};
    std::memcpy(lua_getextraspace(L), &d, sizeof d);
}

bool has_level(lua_State* L, int level)
{
    lua_Debug ar;
    return lua_getstack(L, level, &ar) != 0;
}

// A call hook: one frame more. Past kMaxCallDepth the stack itself is asked
// (a count that ran ahead after errors is put right) and a call that is
// really too deep raises Lua's "stack overflow".
void enter_frame(lua_State* L, StateControl& c)
{
    Depth d = depth_of(L);
    if (d.frames < static_cast<std::uint32_t>(kMaxCallDepth)) {
        set_depth(L, d.frames + 1);
        return;
    }
    if (has_level(L, kMaxCallDepth))
        raise_from(L, c, 1, true, "stack overflow");
    // Fewer frames than the limit: the first level missing is their number.
    int low = 0;
    int high = kMaxCallDepth;
    while (low < high) {
        const int middle = low + (high - low) / 2;
        if (has_level(L, middle))
            low = middle + 1;
        else
            high = middle;
    }
    set_depth(L, static_cast<std::uint32_t>(low));
}

void leave_frame(lua_State* L)
{
    const Depth d = depth_of(L);
    if (d.frames > 0)
        set_depth(L, d.frames - 1);
}

void call_script_hook(lua_State* L, StateControl& c, lua_Debug* ar)
{
    if (c.scriptHook)
        c.scriptHook(L, ar);
}

void on_count(lua_State* L, StateControl& c, lua_Debug* ar)
{
    ScriptHook* s = script_hook_of(c, L);
    const int count = lua_gethookcount(L);
    if (c.armed) {
        if (c.overBudget) {
            if (count != 1)
                install(L, c);
            raise_timeout(L, c, 0, true);
        }
        // A coroutine may still count as an earlier callback told it to.
        if (count != wanted_count(c, s))
            install(L, c);

        const TimePoint t = elapsed_now();
        if (budget_spent(c, t)) {
            spend_budget(L, c);
            raise_timeout(L, c, 0, true);
        }
        // The stretch since the last call or return starts at the first check
        // after it; this keeps the clocks out of the call and return hooks.
        if (c.boundaryPassed) {
            start_stretch(c, t);
        } else if ((c.stretchInstructions += count) > kTimeoutInstructionCount) {
            c.stretchInstructions = 0;
            if (stretch_too_long(c, t))
                raise_timeout(L, c, 0, true);
        }
    }
    if (s && (s->mask & LUA_MASKCOUNT) && s->count > 0 && (s->pending += count) >= s->count) {
        s->pending = 0;
        call_script_hook(L, c, ar);
    }
}

void timeout_hook(lua_State* L, lua_Debug* ar)
{
    StateControl& c = *control_of(L);
    c.runningThread = L;
    if (ar->event == LUA_HOOKCOUNT) {
        on_count(L, c, ar);
        return;
    }
    if (ar->event == LUA_HOOKLINE) {
        call_script_hook(L, c, ar);
        return;
    }
    // Call, tail call or return: the error handling after an error of the
    // hook is over (message handlers run with hooks off), and Lua functions
    // restart the stretch. ("f" pushes the function: cheaper than "S", which
    // builds its source name.)
    c.errorFromHook = false;
    bool native = false;
    if (lua_getinfo(L, "f", ar)) {
        native = lua_iscfunction(L, -1);
        if (!native)
            c.boundaryPassed = true;
        lua_pop(L, 1);
    }
    if (c.armed) {
        if (ar->event == LUA_HOOKCALL) {
            enter_frame(L, c);
            // A native call may take long (a full collection, a scan of a
            // large string): a loop of them ends after the one that spent the
            // budget.
            if (native && budget_spent(c)) {
                spend_budget(L, c);
                raise_timeout(L, c, 1, true);
            }
        } else if (ar->event == LUA_HOOKRET) {
            leave_frame(L);
        }
    }
    const ScriptHook* s = script_hook_of(c, L);
    if (s && (s->mask & (ar->event == LUA_HOOKRET ? LUA_MASKRET : LUA_MASKCALL)))
        call_script_hook(L, c, ar);
}

lua_State* hook_target(lua_State* L)
{
    return lua_type(L, 1) == LUA_TTHREAD ? lua_tothread(L, 1) : L;
}

} // namespace

void set_timeout_clocks(TimeoutClock processor, TimeoutClock elapsed, TimeoutClock processorWait)
{
    g_processorClock.store(processor, std::memory_order_relaxed);
    g_elapsedClock.store(elapsed, std::memory_order_relaxed);
    g_processorWaitClock.store(processorWait, std::memory_order_relaxed);
}

void set_timeout_clock(TimeoutClock clock)
{
    if (clock)
        set_timeout_clocks(clock, clock, [] { return TimePoint{}; });
    else
        set_timeout_clocks(nullptr, nullptr, nullptr);
}

void arm_timeout(lua_State* L, std::chrono::milliseconds budget)
{
    StateControl& c = *control_of(L);
    c.armed = true;
    c.budget = budget;
    c.backstop = budget * kBackstopFactor;
    // In this order, so that the time the thread might be taken off its
    // processor between the readings never counts toward a limit.
    c.processorWaitAtStart = processor_wait_now();
    c.startedAt = elapsed_now();
    read_processor(c, c.startedAt);
    c.processorAtStart = c.processorRead;
    c.budgetCheckAt = c.startedAt + budget;
    c.backstopCheckAt = c.startedAt + c.backstop;
    c.stretchStart = c.startedAt;
    c.stretchProcessorStart = c.processorAtStart;
    c.stretchInstructions = 0;
    c.boundaryPassed = true;
    c.overBudget = false;
    c.errorFromHook = false;
    c.runningThread = L;
    c.allocationWork = 0;
    c.budgetRefusalWhere[0] = '\0';
    set_depth(L, 0);
    install(L, c);
}

void disarm_timeout(lua_State* L)
{
    StateControl& c = *control_of(L);
    c.armed = false;
    c.overBudget = false;
    const ScriptHook* s = script_hook_of(c, L);
    if (s && c.scriptHook)
        lua_sethook(L, c.scriptHook, s->mask, s->count);
    else
        lua_sethook(L, nullptr, 0, 0);
}

void check_budget(lua_State* L)
{
    StateControl& c = *control_of(L);
    if (!c.armed)
        return;
    if (!budget_spent(c))
        return;
    spend_budget(L, c);
    raise_timeout(L, c, 1, false);
}

int chained_sethook(lua_State* L)
{
    lua_State* target = hook_target(L);
    // Lua's own sethook checks the arguments and records the script's function.
    lua_pushvalue(L, lua_upvalueindex(1));
    lua_insert(L, 1);
    lua_call(L, lua_gettop(L) - 1, 0);

    StateControl& c = *control_of(L);
    const lua_Hook hook = lua_gethook(target);
    bool stored = true;
    if (hook && hook != timeout_hook) {
        c.scriptHook = hook;
        try {
            c.scriptHooks[target] = ScriptHook{lua_gethookmask(target), lua_gethookcount(target), 0};
        } catch (const std::bad_alloc&) {
            stored = false;
        }
    } else {
        c.scriptHooks.erase(target);
    }
    install(target, c);
    if (!stored)
        return luaL_error(L, "not enough memory");
    return 0;
}

int chained_gethook(lua_State* L)
{
    lua_State* target = hook_target(L);
    StateControl& c = *control_of(L);
    const ScriptHook* s = script_hook_of(c, target);
    if (!s) {
        luaL_pushfail(L);
        return 1;
    }
    lua_getfield(L, LUA_REGISTRYINDEX, kHookTable);
    if (lua_type(L, -1) == LUA_TTABLE) {
        if (target == L) {
            lua_pushthread(L);
        } else {
            luaL_checkstack(target, 1, "not enough stack");
            lua_pushthread(target);
            lua_xmove(target, L, 1);
        }
        lua_rawget(L, -2);
    } else {
        lua_pushnil(L);
    }
    lua_remove(L, -2);
    char mask[4];
    int n = 0;
    if (s->mask & LUA_MASKCALL)
        mask[n++] = 'c';
    if (s->mask & LUA_MASKRET)
        mask[n++] = 'r';
    if (s->mask & LUA_MASKLINE)
        mask[n++] = 'l';
    lua_pushlstring(L, mask, static_cast<size_t>(n));
    lua_pushinteger(L, s->count);
    return 3;
}

bool take_error_from_hook(lua_State* L)
{
    StateControl& c = *control_of(L);
    const bool fromHook = c.errorFromHook;
    c.errorFromHook = false;
    return fromHook;
}

bool budget_allows_large_block(StateControl& c)
{
    if (!c.armed)
        return true;
    if (!c.overBudget) {
        c.allocationWork = 0;
        if (!budget_spent(c))
            return true;
        spend_budget(c.runningThread ? c.runningThread : c.mainThread, c);
    }
    if (c.budgetRefusalWhere[0] == '\0') {
        // The line that asked for the block: the running thread's nearest Lua
        // function (a library function's buffer is asked for by its caller).
        // Reading the stack allocates nothing.
        lua_State* L = c.runningThread ? c.runningThread : c.mainThread;
        lua_Debug ar;
        for (int level = 0; L && lua_getstack(L, level, &ar); ++level) {
            lua_getinfo(L, "Sl", &ar);
            if (ar.currentline > 0) {
                std::snprintf(c.budgetRefusalWhere.data(), c.budgetRefusalWhere.size(),
                              "%s:%d: ", ar.short_src, ar.currentline);
                break;
            }
        }
        if (c.budgetRefusalWhere[0] == '\0')
            c.budgetRefusalWhere[0] = ' '; // refused, with no line to name
    }
    return false;
}

bool is_budget_refusal(const StateControl& c, const std::string& message, std::string& where)
{
    if (!c.overBudget || c.budgetRefusalWhere[0] == '\0' || message != "not enough memory")
        return false;
    where = c.budgetRefusalWhere[0] == ' ' ? std::string() : std::string(c.budgetRefusalWhere.data());
    return true;
}

void check_budget_from_allocator(StateControl& c)
{
    if (!c.armed || c.overBudget || !budget_spent(c))
        return;
    spend_budget(c.runningThread ? c.runningThread : c.mainThread, c);
}

// A native function's long loop (the pattern matcher) is no stretch of Lua
// code: one legitimate call may run longer than a stretch (a gsub over a few
// megabytes), so only the callback's budget ends it. Its time still counts
// toward the stretch of the Lua code that called it, at that code's next
// check; a stretch that had not started yet starts here.
void check_timeout_in_native(lua_State* L)
{
    StateControl& c = *control_of(L);
    if (!c.armed)
        return;
    check_budget(L);
    if (c.boundaryPassed)
        start_stretch(c, elapsed_now());
}

} // namespace LuaContext
