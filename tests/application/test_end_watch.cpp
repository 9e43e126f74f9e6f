// A termination signal while the window's thread is held in a system call:
// the watch ends the process once that thread has not run for its limit and
// says where it waited; a thread that runs on is never cut. Each case is a
// child process (a death test) that catches the signals as the program does
// and sends itself SIGTERM; the program whose settings folder stops
// answering is tried in test_program.cpp.

#include "application/EndWatch.h"
#include "application/TerminationSignals.h"
#include "support/HungFolder.h"
#include "support/TempHome.h"

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <optional>
#include <poll.h>
#include <string>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

constexpr std::chrono::milliseconds kLimit = 1s;
// How long a held thread waits: far beyond the limit, only so that a watch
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

// The system call the thread waits in now; -1 while it runs.
long system_call_of(pid_t tid)
{
    std::ifstream file("/proc/self/task/" + std::to_string(tid) + "/syscall");
    std::string first;
    file >> first;
    return first.empty() || first == "running" ? -1 : std::strtol(first.c_str(), nullptr, 10);
}

// What the window's thread does after the signal was asked for.
struct Case {
    // Where it waits (a folder that stops answering), or nothing.
    bool onStoppedShare;
    // Holds it, or not, in a folder of the share (when there is one).
    void (*meanwhile)(const fs::path& share);
    // The signal comes once it waits in one of these system calls (x86-64
    // numbers); at once when there are none.
    std::vector<long> heldIn;
};

// The window's thread as the program runs it: the signals caught and
// delivered to its event loop, itself watched; SIGTERM comes from another
// thread (at once, or once the window's thread is held), then the end is over
// when the window's thread goes on.
[[noreturn]] void run(const Case& c, const fs::path& base)
{
    static StaticObjectWitness witness;
    application::TerminationSignals::install();
    std::optional<quorel::test::StoppedMount> mount;
    if (c.onStoppedShare) {
        mount.emplace(base / "backing", base / "share");
        if (!mount->mounted())
            std::_Exit(2);
        fs::create_directories(base / "backing" / "folder");
        mount->stop();
    }
    {
        application::EndWatch watch(kLimit);
        application::TerminationSignals termination([] {});
        std::thread signal([tid = ::gettid(), heldIn = c.heldIn] {
            for (auto until = std::chrono::steady_clock::now() + kHold;
                 !heldIn.empty() && std::chrono::steady_clock::now() < until &&
                 std::find(heldIn.begin(), heldIn.end(), system_call_of(tid)) == heldIn.end();)
                std::this_thread::sleep_for(1ms);
            ::kill(::getpid(), SIGTERM);
        });
        std::optional<quorel::test::MountWatchdog> letGo;
        if (mount)
            letGo.emplace(*mount, std::chrono::duration_cast<std::chrono::seconds>(kHold));
        c.meanwhile(base / "share" / "folder");
        signal.join();
    }
    std::fprintf(stderr, "the end is over\n");
    std::_Exit(0);
}

// Waits in a system call for a pipe that nobody writes, and again when a
// signal's handler ends the wait.
void held_by_a_pipe(const fs::path&)
{
    int ends[2];
    if (::pipe(ends) != 0)
        return;
    for (const auto until = std::chrono::steady_clock::now() + kHold;
         std::chrono::steady_clock::now() < until;) {
        pollfd entry{ends[0], POLLIN, 0};
        ::poll(&entry, 1, static_cast<int>(kHold.count()));
    }
}

// Looks at a folder of a share that does not answer.
void held_by_a_share(const fs::path& folder)
{
    struct stat status;
    ::stat(folder.c_str(), &status);
}

// Runs (never waits) for three times the limit.
void runs_on(const fs::path&)
{
    const auto until = std::chrono::steady_clock::now() + 3 * kLimit;
    while (std::chrono::steady_clock::now() < until) {
    }
}

bool can_mount()
{
    return ::geteuid() == 0 && ::access("/dev/fuse", R_OK | W_OK) == 0 &&
           (::access("/usr/bin/bindfs", X_OK) == 0 || ::access("/usr/local/bin/bindfs", X_OK) == 0);
}

} // namespace

TEST(EndWatch, AWindowsThreadHeldInASystemCallEndsTheProcessOneThatRunsIsNeverCut)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe"); // a fresh child: the tests' process has threads
    const fs::path base = quorel::test::make_temp_dir("end-watch");
    const std::string said =
        "Quorel: The window's thread did not answer the request to end for [0-9.]+ s; it "
        "waits in the system call ";
    const struct Row {
        const char* name;
        Case what;
        int status;
        ::testing::Matcher<const std::string&> says; // on standard error
    } rows[] = {
        {"held in a wait for a pipe nobody writes",
         {false, held_by_a_pipe, {7}},
         128 + SIGTERM,
         ::testing::ContainsRegex(said + "(poll|restart_syscall)")},
        // The kernel gives the signal to the held thread, whose handler would
        // run only once the share answers.
        {"held in a look at a stopped share before the signal",
         {true, held_by_a_share, {4, 262, 332}},
         128 + SIGTERM,
         ::testing::ContainsRegex(said + "(stat|newfstatat|statx) \\(kernel: ")},
        {"running on past the limit, then ending in order",
         {false, runs_on, {}},
         0,
         ::testing::AllOf(::testing::HasSubstr("the end is over"),
                          ::testing::Not(::testing::HasSubstr("did not answer")))},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        if (row.what.onStoppedShare && !can_mount()) {
            std::printf("Left out: %s\n", quorel::test::StoppedMount::kWhyNotMounted);
            continue;
        }
        EXPECT_EXIT(run(row.what, base), ::testing::ExitedWithCode(row.status), row.says);
    }
}
