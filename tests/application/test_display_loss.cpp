// The program's end when its display goes away, without a display to lose:
// the warnings with which Qt's xcb plug-in and Xlib announce the loss, and the
// exit() that follows them. Each case ends a child process (a death test);
// the program on a real X server that is killed is tried in
// test_program_display.cpp.

#include "app/IApplicationContext.h"
#include "application/DisplayLoss.h"

#include <QtGlobal>
#include <cstdio>
#include <cstdlib>
#include <gtest/gtest.h>
#include <thread>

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

} // namespace
