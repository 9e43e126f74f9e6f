// A termination signal while the window's thread is held in a system call:
// the watch ends the process once that thread has not run for its limit and
// says where it waited; a thread that runs on is never cut. Each case is a
// child process (a death test) that catches the signals as the program does
// and sends itself SIGTERM; the program whose settings folder stops
// answering is tried in test_program.cpp.

#include "application/EndWatch.h"
#include "application/TerminationSignals.h"

#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <thread>
#include <unistd.h>

using namespace std::chrono_literals;

namespace {

constexpr std::chrono::milliseconds kLimit = 1s;
// How long the held thread waits: far beyond the limit, only so that a watch
// that never acts fails the case instead of holding it for good.
constexpr std::chrono::milliseconds kHold = 60s;

// Made before the watch: an exit() that destroyed static objects would say
// so with an exit status of its own.
struct StaticObjectWitness {
    ~StaticObjectWitness()
    {
        std::fprintf(stderr, "a static destructor ran\n");
        std::_Exit(99);
    }
};

// The window's thread as the program runs it: the signals caught and
// delivered to its event loop, itself watched; SIGTERM comes from another
// thread, then the window's thread does what the case says, and the end is
// over.
[[noreturn]] void run(const std::function<void()>& meanwhile)
{
    static StaticObjectWitness witness;
    application::TerminationSignals::install();
    {
        application::EndWatch watch(kLimit);
        application::TerminationSignals termination([] {});
        std::thread([] { ::kill(::getpid(), SIGTERM); }).join();
        meanwhile();
    }
    std::fprintf(stderr, "the end is over\n");
    std::_Exit(0);
}

// Waits in a system call for a pipe that nobody writes.
void held()
{
    int ends[2];
    if (::pipe(ends) != 0)
        return;
    pollfd entry{ends[0], POLLIN, 0};
    ::poll(&entry, 1, static_cast<int>(kHold.count()));
}

// Runs (never waits) for three times the limit.
void runs_on()
{
    const auto until = std::chrono::steady_clock::now() + 3 * kLimit;
    while (std::chrono::steady_clock::now() < until) {
    }
}

} // namespace

TEST(EndWatch, AWindowsThreadHeldInASystemCallEndsTheProcessOneThatRunsIsNeverCut)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe"); // a fresh child: the tests' process has threads
    const struct Row {
        const char* name;
        void (*meanwhile)();
        int status;
        ::testing::Matcher<const std::string&> says; // on standard error
    } rows[] = {
        {"held in a wait for a pipe nobody writes", held, 128 + SIGTERM,
         ::testing::ContainsRegex("Quorel: The window's thread did not answer the request to end for [0-9.]+ "
                                  "s; it waits in the system call p?poll")},
        {"running on past the limit, then ending in order", runs_on, 0,
         ::testing::AllOf(::testing::HasSubstr("the end is over"),
                          ::testing::Not(::testing::HasSubstr("did not answer")))},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EXIT(run(row.meanwhile), ::testing::ExitedWithCode(row.status), row.says);
    }
}
