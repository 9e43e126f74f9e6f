// A termination signal while the window's thread is held in a system call:
// the watch ends the process once that thread has not run for its limit,
// says where it waited and removes the folders made for file dialogs; a
// thread that runs on is never cut, and the watcher touches no window. Each
// case is a child process (this test binary again), whose main thread plays
// the window's thread: it catches the signals as the program does and is held
// on a FUSE mount that this process stops and lets go, or on a pipe. The
// program whose settings folder stops answering is tried in test_program.cpp.

#include "app/DialogStart.h"
#include "application/EndWatch.h"
#include "application/TerminationSignals.h"
#include "support/ChildCase.h"
#include "support/HungFolder.h"
#include "support/TempHome.h"
#include "support/WaitLimit.h"

#include <QApplication>
#include <QEvent>
#include <QWidget>
#include <QWindow>
#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <iterator>
#include <new>
#include <optional>
#include <poll.h>
#include <pthread.h>
#include <string>
#include <sys/mman.h>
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
// The child's case: "<row>:<folder of the case>".
constexpr const char* kCaseVariable = "QUOREL_TEST_END_WATCH_CASE";
// What the child says right before its window's thread is held.
constexpr const char* kHolding = "the window's thread is held from now on";

// Where the window's thread is held.
enum class Hold {
    Pipe,  // a wait for a pipe that nobody writes (the signal's handler runs, and it waits again)
    Share, // a look at a folder of the stopped mount (the handler cannot run)
    None,  // it runs (never waits) for three times the limit, then the end is over
};

// Where the signal comes from.
enum class Signal {
    // Another process (this one), once the window's thread waits in the
    // system call: the kernel gives the signal to that thread, and no thread
    // of the child ends or takes it for it.
    OnceHeld,
    // The window's thread itself, before it is held: its handler runs there.
    Before,
};

const struct Row {
    const char* name;
    Hold hold;
    Signal signal;
    bool makesAFolder; // a folder for file dialogs is made first
    int status;
    const char* says; // a regular expression for standard error
} kRows[] = {
    {"held in a wait for a pipe nobody writes", Hold::Pipe, Signal::OnceHeld, false, 128 + SIGTERM,
     "it waits in the system call (poll|ppoll|restart_syscall)"},
    // The signal waits with the held thread: only the watcher's own look at
    // the signals (a signalfd) sees it.
    {"held in a look at a stopped share when the signal comes", Hold::Share, Signal::OnceHeld, false,
     128 + SIGTERM, "it waits in the system call (stat|newfstatat|statx) \\(kernel: "},
    {"held in a look at a stopped share after the signal, with a folder made for file dialogs", Hold::Share,
     Signal::Before, true, 128 + SIGTERM, "it waits in the system call (stat|newfstatat|statx) \\(kernel: "},
    {"running on past the limit, then ending in order", Hold::None, Signal::Before, false, 0,
     "the end is over"},
};

// Made before the watch: an exit() that destroyed static objects would say
// so with an exit status of its own.
struct StaticObjectWitness {
    ~StaticObjectWitness()
    {
        std::fprintf(stderr, "a static destructor ran\n");
        std::_Exit(99);
    }
};

void say(const char* text)
{
    [[maybe_unused]] const ssize_t n = ::write(STDERR_FILENO, text, std::strlen(text));
}

// The windows of the child, which only its window's thread may touch. The
// widget (shown and active, as the program's main window) and a window of its
// own lie on a page that nobody may read or write while the watch runs: any
// call on either reads it at once, and the thread that makes it dies of
// SIGSEGV, which the child reports. An event sent to any window or widget
// off the window's thread (Qt's own windows included) is reported too.
class WindowsOfTheWindowsThread : public QObject {
public:
    WindowsOfTheWindowsThread()
    {
        static_assert(sizeof(QWidget) <= kWindowAt && kWindowAt + sizeof(QWindow) <= kPageSize);
        page_ = ::mmap(nullptr, kPageSize, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (page_ == MAP_FAILED)
            std::_Exit(4);
        g_page = static_cast<char*>(page_);
        widget_ = new (page_) QWidget;
        widget_->setWindowTitle("The program's window");
        widget_->show();
        QApplication::setActiveWindow(widget_);
        window_ = new (static_cast<char*>(page_) + kWindowAt) QWindow;
        window_->setTitle("A window of the program's");
        g_windowsThread = ::gettid();
        qApp->installEventFilter(this);
        struct sigaction action {};
        action.sa_sigaction = on_fault;
        action.sa_flags = SA_SIGINFO;
        sigemptyset(&action.sa_mask);
        ::sigaction(SIGSEGV, &action, nullptr);
    }
    ~WindowsOfTheWindowsThread() override
    {
        open();
        qApp->removeEventFilter(this);
        window_->~QWindow();
        widget_->~QWidget();
        ::munmap(page_, kPageSize);
    }

    // From now on no thread may touch them.
    void close() { ::mprotect(page_, kPageSize, PROT_NONE); }
    void open() { ::mprotect(page_, kPageSize, PROT_READ | PROT_WRITE); }

    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (::gettid() != g_windowsThread && (watched->isWidgetType() || watched->isWindowType())) {
            say("an event for a window was sent off the window's thread\n");
            std::_Exit(91);
        }
        return QObject::eventFilter(watched, event);
    }

private:
    static constexpr size_t kPageSize = 4096;
    static constexpr size_t kWindowAt = 2048;
    static inline char* g_page = nullptr;
    static inline pid_t g_windowsThread = 0;

    static void on_fault(int, siginfo_t* info, void*)
    {
        const char* at = static_cast<const char*>(info->si_addr);
        if (at >= g_page && at < g_page + kPageSize)
            say(::gettid() == g_windowsThread ? "the window's thread touched a window while it was closed\n"
                                              : "a thread other than the window's touched a window\n");
        else
            say("a fault outside the windows\n");
        std::_Exit(90);
    }

    void* page_ = nullptr;
    QWidget* widget_ = nullptr;
    QWindow* window_ = nullptr;
};

// Waits for a pipe that nobody writes, and again when a signal's handler
// ends the wait.
void held_by_a_pipe()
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

// The child: the window's thread as the program runs it, the signals caught
// and delivered to its event loop, itself watched. The end is over when the
// window's thread goes on.
[[noreturn]] void run_case(const Row& row, const fs::path& base)
{
    static StaticObjectWitness witness;
    application::TerminationSignals::install();
    if (row.makesAFolder) {
        // The own folder cannot be had: a folder is made in the runtime folder.
        ::setenv("XDG_RUNTIME_DIR", (base / "runtime").c_str(), 1);
        ::setenv("TMPDIR", (base / "runtime").c_str(), 1);
        fs::create_directory_symlink(base, app::own_empty_folder());
        if (app::dialog_start_folder({}, quorel::test::kWaitLimit).folder.parent_path() != base / "runtime")
            std::_Exit(3);
    }
    WindowsOfTheWindowsThread windows;
    {
        // A signal from another process goes to any thread that does not
        // block it: the watcher, made with the signals blocked (it inherits
        // the mask of the thread that makes it), takes them only by its own
        // look (a signalfd), so that the kernel gives them to the window's
        // thread, as it may in the program.
        sigset_t termination_signals, before;
        sigemptyset(&termination_signals);
        for (const int signal : {SIGINT, SIGTERM, SIGHUP})
            sigaddset(&termination_signals, signal);
        ::pthread_sigmask(SIG_BLOCK, &termination_signals, &before);
        application::EndWatch watch(kLimit);
        ::pthread_sigmask(SIG_SETMASK, &before, nullptr);
        application::TerminationSignals termination([] {});
        windows.close();
        if (row.signal == Signal::Before)
            ::raise(SIGTERM); // its handler runs here, before raise returns
        say(kHolding);
        say("\n");
        switch (row.hold) {
        case Hold::Pipe:
            held_by_a_pipe();
            break;
        case Hold::Share: {
            struct stat status;
            ::stat((base / "share" / "folder").c_str(), &status);
            break;
        }
        case Hold::None:
            for (const auto until = std::chrono::steady_clock::now() + 3 * kLimit;
                 std::chrono::steady_clock::now() < until;) {
            }
            break;
        }
        windows.open();
    }
    say("the end is over\n");
    std::_Exit(0);
}

// The system calls (x86-64 numbers) the window's thread is held in.
std::vector<long> held_in(Hold hold)
{
    return hold == Hold::Pipe ? std::vector<long>{7, 219, 271} : std::vector<long>{4, 262, 332};
}

} // namespace

TEST(EndWatch, AWindowsThreadHeldInASystemCallEndsTheProcessOneThatRunsIsNeverCut)
{
    if (const std::optional<std::string> given = quorel::test::ChildCase::given(kCaseVariable))
        run_case(kRows[std::stoul(given->substr(0, given->find(':')))], given->substr(given->find(':') + 1));
    for (size_t index = 0; index < std::size(kRows); ++index) {
        const Row& row = kRows[index];
        SCOPED_TRACE(row.name);
        if (row.hold == Hold::Share && !quorel::test::StoppedMount::possible()) {
            std::printf("Left out: %s\n", quorel::test::StoppedMount::kWhyNotMounted);
            continue;
        }
        const fs::path base = quorel::test::make_temp_dir("end-watch");
        fs::create_directories(base / "runtime");
        fs::create_directories(base / "tmp");
        std::optional<quorel::test::StoppedMount> mount;
        if (row.hold == Hold::Share) {
            mount.emplace(base / "backing", base / "share");
            ASSERT_TRUE(mount->mounted());
            fs::create_directories(base / "backing" / "folder");
            mount->stop();
        }
        quorel::test::ChildCase child(kCaseVariable, std::to_string(index) + ":" + base.string(),
                                      base / "output.txt", base / "tmp");
        const auto until = std::chrono::steady_clock::now() + quorel::test::kWaitLimit;
        if (row.signal == Signal::OnceHeld) {
            // Once its window's thread waits in the system call, after it said so.
            const std::vector<long> calls = held_in(row.hold);
            bool held = false;
            while (!held && !child.waitUntil(std::chrono::steady_clock::now()) &&
                   std::chrono::steady_clock::now() < until) {
                held = child.output().find(kHolding) != std::string::npos &&
                       std::find(calls.begin(), calls.end(),
                                 quorel::test::system_call_of(child.pid(), child.pid())) != calls.end();
                if (!held)
                    std::this_thread::sleep_for(1ms);
            }
            EXPECT_TRUE(held) << child.output();
            ::kill(child.pid(), SIGTERM);
        }
        // The share stays stopped until the child has ended.
        const bool endedWhileHeld = child.waitUntil(until);
        if (mount)
            mount->goOn();
        child.waitUntil(std::chrono::steady_clock::now() + quorel::test::kWaitLimit);
        mount.reset();
        const std::string said = child.output();
        EXPECT_TRUE(endedWhileHeld) << "the child ended only once its window's thread was let go\n" << said;
        EXPECT_EQ(child.status(), row.status) << said;
        if (row.status == 0) {
            EXPECT_THAT(said, ::testing::Not(::testing::HasSubstr("did not answer")));
        } else {
            EXPECT_THAT(said,
                        ::testing::ContainsRegex(
                            "Quorel: The window's thread did not answer the request to end for [0-9.]+ s; " +
                            std::string(row.says)));
        }
        EXPECT_THAT(said, ::testing::ContainsRegex(row.says));
        if (row.makesAFolder) {
            EXPECT_THAT(quorel::test::made_dialog_folders(base / "runtime"), ::testing::IsEmpty())
                << "a folder made for file dialogs was left";
        }
    }
}
