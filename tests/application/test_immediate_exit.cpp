// The program's immediate ends (_exit, which runs no atexit handler): each
// removes the folders made for file dialogs as an ordinary exit does, and
// each ends while a thread of the process is held in a system call, without
// waiting on it: the leak check of an AddressSanitizer build stops every
// thread and would wait for the held one for good, so it is left out there,
// and says so. Each case is a child process; the folder that stops answering
// is a FUSE mount that the test stops and lets go only once it has seen
// whether the child ended without it.

#include "app/DialogStart.h"
#include "application/ImmediateExit.h"
#include "support/ChildCase.h"
#include "support/HungFolder.h"
#include "support/TempHome.h"
#include "support/WaitLimit.h"

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <iterator>
#include <optional>
#include <string>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

constexpr const char* kExitCase = "QUOREL_TEST_IMMEDIATE_EXIT_CASE";
constexpr const char* kFolderMade = "the folder is made";

enum class ExitBy { Immediately, LeavingHeldThread };

const struct ExitRow {
    const char* name;
    ExitBy end;
    bool threadHeld;      // a thread of the child waits on the stopped share
    bool placeOnTheShare; // the folder made for file dialogs lies on the share (stopped once it is made)
    int status;
    const char* leakCheckLeftOut; // what the AddressSanitizer build names as held; null: the check runs
} kExitRows[] = {
    {"exit_immediately", ExitBy::Immediately, false, false, 5, nullptr},
    {"exit_leaving_held_thread with a thread held on a stopped share", ExitBy::LeavingHeldThread, true, false,
     6, "a thread of the test"},
    {"exit_immediately while the folder made lies on a share that stopped answering since",
     ExitBy::Immediately, false, true, 7, "a thread removing a folder made for file dialogs"},
};

// The child: makes a folder for file dialogs, holds a thread on the share
// when the case says so, and ends as the case says.
[[noreturn]] void run_exit_case(const ExitRow& row, const fs::path& base)
{
    const fs::path runtime = row.placeOnTheShare ? base / "share" : base / "runtime";
    ::setenv("XDG_RUNTIME_DIR", runtime.c_str(), 1);
    ::setenv("TMPDIR", runtime.c_str(), 1);
    // The own folder cannot be had: a folder is made in the runtime folder.
    fs::create_directory_symlink(base, app::own_empty_folder());
    if (app::dialog_start_folder({}, quorel::test::kWaitLimit).folder.parent_path() != runtime)
        std::_Exit(3);
    std::fprintf(stderr, "%s\n", kFolderMade);
    std::fflush(stderr);
    if (row.placeOnTheShare) // until the test has stopped the share
        for (const auto until = std::chrono::steady_clock::now() + quorel::test::kWaitLimit;
             !fs::exists(base / "stopped") && std::chrono::steady_clock::now() < until;)
            std::this_thread::sleep_for(1ms);
    if (row.threadHeld) {
        quorel::test::hold_a_thread_on(base / "share" / "folder");
    }
    if (row.end == ExitBy::Immediately)
        application::exit_immediately(row.status);
    application::exit_leaving_held_thread(row.status, "a thread of the test");
}

} // namespace

TEST(ImmediateExit, RemovesTheFoldersMadeForDialogsAndNeverWaitsOnAHeldThread)
{
    if (const std::optional<std::string> given = quorel::test::ChildCase::given(kExitCase))
        run_exit_case(kExitRows[std::stoul(given->substr(0, given->find(':')))],
                      given->substr(given->find(':') + 1));
    if (!quorel::test::StoppedMount::possible())
        GTEST_SKIP() << quorel::test::StoppedMount::kWhyNotMounted;
    for (size_t index = 0; index < std::size(kExitRows); ++index) {
        const ExitRow& row = kExitRows[index];
        SCOPED_TRACE(row.name);
        const fs::path base = quorel::test::make_temp_dir("immediate-exit");
        fs::create_directories(base / "runtime");
        fs::create_directories(base / "tmp");
        quorel::test::StoppedMount mount(base / "backing", base / "share");
        ASSERT_TRUE(mount.mounted());
        fs::create_directories(base / "backing" / "folder");
        if (!row.placeOnTheShare)
            mount.stop();
        quorel::test::ChildCase child(kExitCase, std::to_string(index) + ":" + base.string(),
                                      base / "output.txt", base / "tmp");
        const auto until = std::chrono::steady_clock::now() + quorel::test::kWaitLimit;
        if (row.placeOnTheShare) {
            while (child.output().find(kFolderMade) == std::string::npos &&
                   !child.waitUntil(std::chrono::steady_clock::now()) &&
                   std::chrono::steady_clock::now() < until)
                std::this_thread::sleep_for(1ms);
            mount.stop();
            std::ofstream{base / "stopped"};
        }
        // The share stays stopped until the child has ended.
        const bool endedWhileHeld = child.waitUntil(until);
        mount.goOn();
        child.waitUntil(std::chrono::steady_clock::now() + quorel::test::kWaitLimit);
        const std::string said = child.output();
        EXPECT_TRUE(endedWhileHeld) << "the child ended only once the share was let go\n" << said;
        EXPECT_EQ(child.status(), row.status) << said;
        if (row.placeOnTheShare) {
            // Its place did not answer at the end: it stays, and nothing waited for it.
            EXPECT_THAT(quorel::test::made_dialog_folders(base / "backing"), ::testing::SizeIs(1));
        } else {
            EXPECT_THAT(quorel::test::made_dialog_folders(base / "runtime"), ::testing::IsEmpty())
                << "a folder made for file dialogs was left";
        }
#if defined(__SANITIZE_ADDRESS__)
        if (row.leakCheckLeftOut) {
            EXPECT_THAT(said, ::testing::HasSubstr(std::string("The leak check is left out: ") +
                                                   row.leakCheckLeftOut + " is held in a system call."));
        } else {
            EXPECT_THAT(said, ::testing::Not(::testing::HasSubstr("The leak check is left out")));
        }
#endif
    }
}
