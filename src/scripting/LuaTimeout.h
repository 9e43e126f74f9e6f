#pragma once

#include <chrono>
#include <cstddef>
#include <string>

struct lua_State;

namespace LuaContext {
struct StateControl;
}

// The script time-out.
//
// What is measured is the processor time the thread running the script has
// used (its own work and the library calls it makes), not the time elapsed:
// on a busy machine the thread waits for a processor, and that wait is not
// the script's. A callback that waits in its calls (a library call that
// sleeps or blocks, and returns) ends all the same once the time elapsed,
// less the time the thread waited for a processor, reaches kBackstopFactor
// times its budget (the backstop). Where the kernel does not tell a
// thread's wait for a processor, the backstop is the time elapsed.
//
// A stretch of Lua code that uses more than kStretchTimeoutMs without passing
// a call or return of a Lua function is stopped with the run-time error
// "<chunk>:<line>: lua script timeout."; the stretch is measured every
// kTimeoutInstructionCount instructions. It is an ordinary error: a script may
// catch it with pcall and go on.
//
// Behind it, every callback has a budget (kFrameBudget for onRender and
// onClose, kStartBudget for loading, onLoad and onInitialize, so that a
// script can precompute at start) that guards against a loop
// that keeps calling Lua functions, or keeps catching the error: once the
// budget is spent every instruction of the state raises the error, so the
// callback ends whatever the script catches. The budget is read every
// kBudgetInstructionCount instructions, at every call of a native function
// (so a loop of slow library calls, full garbage collections among them,
// ends after the call that spent it), and each time the state's allocator has
// handled another kAllocationWorkPerReading bytes (so instructions that copy
// large strings, and the collector's work behind them, cannot run on
// between two of those readings).
//
// Reading a thread's clocks is a system call each; the elapsed clock is
// cheap. The thread's clocks are read when a callback starts, and then only
// where the elapsed time says a limit may have been reached (neither can
// grow faster than the time elapses), and the processor clock at most every
// kProcessorReadingInterval when a stretch starts: a stretch is measured from
// the last reading before it, so it may run up to that interval longer than
// its limit when the thread waited just before it.
//
// A thread of the state holds at most kMaxCallDepth nested calls; a deeper
// call raises "<chunk>:<line>: stack overflow", as Lua does at its own, far
// larger limit. Every pass over the stack that Lua makes (growing it,
// unwinding it after an error, the collector's traversal) takes time in
// proportion to its depth and does not pass the time-out's checks; the limit
// keeps each such pass short.
//
// Built on Lua's hooks (count, call and return) of the unmodified library. A
// script may set its own hooks with debug.sethook: they run beside the
// time-out's (chained_sethook).
namespace LuaContext {

inline constexpr int kTimeoutInstructionCount = 100'000;
inline constexpr int kBudgetInstructionCount = 1'000;
inline constexpr float kStretchTimeoutMs = 33.0f;
inline constexpr std::chrono::milliseconds kFrameBudget{250};
inline constexpr std::chrono::milliseconds kStartBudget{10'000};
inline constexpr int kBackstopFactor = 10;
inline constexpr std::chrono::milliseconds kProcessorReadingInterval{1};
inline constexpr int kMaxCallDepth = 20'000;
inline constexpr std::size_t kAllocationWorkPerReading = 1u << 20;

// The clocks the time-out reads: the processor time of the calling thread,
// the elapsed (steady) clock, and the time the calling thread has waited for
// a processor. Tests install fake ones; null restores the real one.
using TimeoutClock = std::chrono::steady_clock::time_point (*)();
void set_timeout_clocks(TimeoutClock processor, TimeoutClock elapsed, TimeoutClock processorWait);
// One clock for the processor time and the elapsed time, and no wait for a
// processor: a machine where the script's thread never waits. Null restores
// the real clocks.
void set_timeout_clock(TimeoutClock clock);

// Starts the time-out of a new callback (or of a chunk being run) on the
// state's main thread: the callback's budget starts now.
void arm_timeout(lua_State* L, std::chrono::milliseconds budget = kFrameBudget);

// Ends the time-out of the main thread; the script's own hook, if it set
// one, stays.
void disarm_timeout(lua_State* L);

// For a native function: raises the time-out error (naming the calling
// line) when the running callback's budget is spent.
void check_budget(lua_State* L);

// debug.sethook and debug.gethook for scripts (upvalue 1: Lua's own): the
// script's hook is called from the time-out's, which stays installed.
int chained_sethook(lua_State* L);
int chained_gethook(lua_State* L);

// True once the last error raised on the state was raised from the
// time-out's hook (the time-out, or a call past kMaxCallDepth), where Lua
// calls a message handler with hooks off (xpcall then runs the handler after
// the error; LuaRuntime.cpp). Reading clears it.
bool take_error_from_hook(lua_State* L);

// For the state's allocator, before it grants a block of
// kAllocationWorkPerReading bytes or more: false once the running callback's
// budget is spent. Such a block is then refused, so no large copy starts
// after the budget: Lua raises its memory error where the block was asked
// for, the next instruction the time-out's, and the callback's report names
// the time-out (is_budget_refusal). Reading the budget here counts as the
// allocator's reading.
bool budget_allows_large_block(StateControl& control);

// True when an error that ends a callback ("not enough memory" from a large
// block refused for the spent budget) is the time-out's; "where" then
// receives the line the block was asked for ("<chunk>:<line>: ").
bool is_budget_refusal(const StateControl& control, const std::string& message, std::string& where);

// For the state's allocator, every kAllocationWorkPerReading bytes of work:
// once the running callback's budget is spent, the thread that ran last
// raises the time-out error at its next instruction (an allocator cannot
// raise it itself).
void check_budget_from_allocator(StateControl& control);

// The time-out's check for a native function that runs long loops of its own
// (the pattern matcher): raises the time-out error, naming the calling line,
// once the callback's budget is spent. A long call is no stretch of Lua code
// and is not stopped before that; its time counts toward the calling
// stretch at the stretch's next check. Does nothing when the time-out is not
// armed.
void check_timeout_in_native(lua_State* L);

} // namespace LuaContext
