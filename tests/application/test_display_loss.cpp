// The program's end when its display goes away, without a display to lose:
// the warnings with which Qt's xcb plug-in and Xlib announce the loss, and the
// exit() that follows them. Each case ends a child process (a death test);
// the program on a real X server that is killed is tried in
// test_program_display.cpp.

#include "app/DialogStart.h"
#include "app/IApplicationContext.h"
#include "app/ProgramEnd.h"
#include "application/DisplayLoss.h"
#include "support/ChildCase.h"
#include "support/HungFolder.h"
#include "support/TempHome.h"
#include "support/WaitLimit.h"

#include <QtGlobal>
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

namespace {

constexpr const char* kXcbWarning = "The X11 connection broke (error 1). Did the X11 server die?";
constexpr const char* kXlibWarning = "The X11 connection broke: I/O error (code 1)";

// Made before the watch, so that exit() would destroy it after the watch's
// handler ran: its destructor says so with an exit status of its own.
struct StaticDestructorWitness {
    ~StaticDestructorWitness()
    {
        std::fprintf(stderr, "a static destructor ran\n");
        std::_Exit(99);
    }
};

void tell_ending()
{
    std::fprintf(stderr, "the ending ran, display lost: %d\n", application::display_lost() ? 1 : 0);
}

class DisplayLossTest : public ::testing::Test {
protected:
    // The children start afresh: the tests' process has a Qt application and threads.
    void SetUp() override { GTEST_FLAG_SET(death_test_style, "threadsafe"); }
};

// Either warning on the watched thread runs the ending right there, with the
// display marked lost, and ends the process with status 1 before exit() is
// called and before any static object is destroyed.
TEST_F(DisplayLossTest, TheWarningOfALostDisplayRunsTheEndingAndEndsWithStatusOne)
{
    for (const char* warning : {kXcbWarning, kXlibWarning}) {
        SCOPED_TRACE(warning);
        EXPECT_EXIT(
            {
                static StaticDestructorWitness witness;
                application::DisplayLoss loss(tell_ending);
                qWarning("%s", warning);
                std::exit(0); // as Qt and Xlib go on: not reached
            },
            ::testing::ExitedWithCode(application::DisplayLoss::kExitStatus),
            "the ending ran, display lost: 1");
    }
}

// An exit() on the watched thread ends the process at once with its status,
// before any static object is destroyed: one without the warning (nothing is
// saved then), and one from the ending itself.
TEST_F(DisplayLossTest, AnExitWhileWatchingEndsTheProcessBeforeStaticDestructors)
{
    EXPECT_EXIT(
        {
            static StaticDestructorWitness witness;
            application::DisplayLoss loss(tell_ending);
            std::exit(3);
        },
        ::testing::ExitedWithCode(3), "");
    EXPECT_EXIT(
        {
            static StaticDestructorWitness witness;
            application::DisplayLoss loss([] {
                std::fprintf(stderr, "the ending began\n");
                std::exit(4);
            });
            qWarning("%s", kXcbWarning);
        },
        ::testing::ExitedWithCode(4), "the ending began");
}

// The warning on another thread, other warnings, and anything after the watch
// has ended leave the process alone: no ending runs, and an exit then runs
// the static destructors as ever.
TEST_F(DisplayLossTest, OtherThreadsOtherWarningsAndTheTimeAfterTheWatchAreLeftAlone)
{
    EXPECT_EXIT(
        {
            static StaticDestructorWitness witness;
            {
                application::DisplayLoss loss(tell_ending);
                std::thread([] { qWarning("%s", kXcbWarning); }).join();
                qWarning("QXcbConnection: XCB error: 3 (BadWindow)");
            }
            qWarning("%s", kXlibWarning);
            std::fprintf(stderr, "went on\n");
            std::exit(0);
        },
        ::testing::ExitedWithCode(99), "went on\na static destructor ran");
}

constexpr const char* kEndCase = "QUOREL_TEST_DISPLAY_LOSS_END_CASE";

// The child: a folder made for file dialogs, and when `held`, work the end
// gave up on that waits on the stopped share; then the display is lost.
[[noreturn]] void lose_the_display_after(bool held, const fs::path& base)
{
    ::setenv("XDG_RUNTIME_DIR", (base / "runtime").c_str(), 1);
    ::setenv("TMPDIR", (base / "runtime").c_str(), 1);
    // The own folder cannot be had: a folder is made in the runtime folder.
    fs::create_directory_symlink(base, app::own_empty_folder());
    if (app::dialog_start_folder({}, quorel::test::kWaitLimit).folder.parent_path() != base / "runtime")
        std::_Exit(3);
    if (held) {
        quorel::test::hold_a_thread_on(base / "share" / "folder");
        app::ProgramEnd::leaveRunning();
    }
    application::DisplayLoss loss(tell_ending);
    qWarning("%s", kXcbWarning);
    std::_Exit(2); // not reached
}

} // namespace

// The ending removes the folders made for file dialogs, as an ordinary exit
// does. When the end gave up on work that is held in a system call (a write
// to a share that stopped answering), the process ends all the same, without
// waiting on it: an AddressSanitizer build leaves out its leak check, which
// would stop every thread and wait for the held one for good, and says so.
// Each case is a child process, whose share this test lets go only once it
// has seen whether the child ended without it.
TEST(DisplayLossEnd, RemovesTheFoldersMadeForDialogsAndNeverWaitsOnWorkLeftHeld)
{
    if (const std::optional<std::string> given = quorel::test::ChildCase::given(kEndCase))
        lose_the_display_after(given->at(0) == '1', given->substr(2));
    if (!quorel::test::StoppedMount::possible())
        GTEST_SKIP() << quorel::test::StoppedMount::kWhyNotMounted;
    for (const bool held : {false, true}) {
        SCOPED_TRACE(held ? "work left running, held on a stopped share" : "nothing left running");
        const fs::path base = quorel::test::make_temp_dir("display-loss-end");
        fs::create_directories(base / "runtime");
        fs::create_directories(base / "tmp");
        quorel::test::StoppedMount mount(base / "backing", base / "share");
        ASSERT_TRUE(mount.mounted());
        fs::create_directories(base / "backing" / "folder");
        mount.stop();
        quorel::test::ChildCase child(kEndCase, std::string(held ? "1" : "0") + ":" + base.string(),
                                      base / "output.txt", base / "tmp");
        // The share stays stopped until the child has ended.
        const bool endedWhileHeld =
            child.waitUntil(std::chrono::steady_clock::now() + quorel::test::kWaitLimit);
        mount.goOn();
        child.waitUntil(std::chrono::steady_clock::now() + quorel::test::kWaitLimit);
        const std::string said = child.output();
        EXPECT_TRUE(endedWhileHeld) << "the child ended only once the share was let go\n" << said;
        EXPECT_EQ(child.status(), application::DisplayLoss::kExitStatus) << said;
        EXPECT_THAT(said, ::testing::HasSubstr("the ending ran, display lost: 1"));
        EXPECT_THAT(quorel::test::made_dialog_folders(base / "runtime"), ::testing::IsEmpty())
            << "a folder made for file dialogs was left";
#if defined(__SANITIZE_ADDRESS__)
        const std::string leftOut =
            "The leak check is left out: work the end left running is held in a system call.";
        if (held) {
            EXPECT_THAT(said, ::testing::HasSubstr(leftOut));
        } else {
            EXPECT_THAT(said, ::testing::Not(::testing::HasSubstr(leftOut)));
        }
#endif
    }
}
