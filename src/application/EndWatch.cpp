#include "application/EndWatch.h"

#include "application/ImmediateExit.h"
#include "application/TerminationSignals.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <fmt/format.h>
#include <memory>
#include <mutex>
#include <poll.h>
#include <spdlog/spdlog.h>
#include <string>
#include <sys/signalfd.h>
#include <unistd.h>

namespace application {

namespace {

enum State : int {
    kIdle,     // no EndWatch
    kWatching, // an EndWatch lives: the watcher waits for a signal, or watches
    kOver,     // the end is over: the watcher returns
    kLeaving,  // the watcher ends the process
};

std::atomic<int> g_state{kIdle};
// The first termination signal since the EndWatch was made; 0: none yet.
std::atomic<int> g_signal{0};
static_assert(std::atomic<int>::is_always_lock_free, "used in a signal handler");
// The pipe that wakes the watcher. Made once and kept for the process's life:
// a signal handler never writes into a descriptor closed (and maybe reused)
// meanwhile.
int g_wake[2] = {-1, -1};
std::atomic<int> g_wakeWrite{-1};

void wake() noexcept
{
    const int fd = g_wakeWrite.load();
    if (fd < 0)
        return;
    const char byte = 1;
    [[maybe_unused]] const ssize_t n = ::write(fd, &byte, 1); // full: the watcher is woken already
}

// Waits at most `timeout` (forever when negative) until the pipe holds
// something or a termination signal is pending, empties the pipe and takes
// the signals. Whether the pipe held something or a signal was taken.
bool wait_woken(int fd, int signalFd, std::chrono::milliseconds timeout)
{
    pollfd entries[2] = {{fd, POLLIN, 0}, {signalFd, POLLIN, 0}};
    const int ready =
        ::poll(entries, signalFd >= 0 ? 2 : 1, timeout.count() < 0 ? -1 : static_cast<int>(timeout.count()));
    if (ready <= 0)
        return false; // the time is up, or a signal (whose byte is read next time)
    char bytes[64];
    while (::read(fd, bytes, sizeof bytes) > 0) {
    }
    // A signal the kernel gave to a thread held in a system call waits there
    // until that thread returns, and its handler runs only then: taken here,
    // it does what the handler would (TerminationSignals::take, which wakes
    // this watch).
    signalfd_siginfo info;
    bool took = false;
    while (signalFd >= 0 && ::read(signalFd, &info, sizeof info) == static_cast<ssize_t>(sizeof info)) {
        TerminationSignals::take(static_cast<int>(info.ssi_signo));
        took = true;
    }
    return (entries[0].revents & POLLIN) != 0 || took;
}

// A file of the thread's in /proc, its first line without the line end;
// empty when it cannot be read.
std::string task_file(pid_t tid, const char* name)
{
    const std::string path = "/proc/self/task/" + std::to_string(tid) + "/" + name;
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return {};
    char buffer[256];
    const ssize_t n = ::read(fd, buffer, sizeof buffer - 1);
    ::close(fd);
    if (n <= 0)
        return {};
    std::string text(buffer, static_cast<size_t>(n));
    text = text.substr(0, text.find('\n'));
    return text;
}

// Nanoseconds the thread has run on a processor so far; -1 where the kernel
// does not tell (then only the time counts).
long long run_time(pid_t tid)
{
    const std::string text = task_file(tid, "schedstat");
    return text.empty() ? -1 : std::strtoll(text.c_str(), nullptr, 10);
}

const char* system_call_name(long number)
{
#if defined(__x86_64__)
    static const struct {
        long number;
        const char* name;
    } names[] = {{0, "read"},
                 {1, "write"},
                 {2, "open"},
                 {4, "stat"},
                 {5, "fstat"},
                 {6, "lstat"},
                 {7, "poll"},
                 {17, "pread64"},
                 {18, "pwrite64"},
                 {21, "access"},
                 {23, "select"},
                 {61, "wait4"},
                 {74, "fsync"},
                 {82, "rename"},
                 {87, "unlink"},
                 {202, "futex"},
                 {219, "restart_syscall"},
                 {217, "getdents64"},
                 {230, "clock_nanosleep"},
                 {232, "epoll_wait"},
                 {257, "openat"},
                 {262, "newfstatat"},
                 {270, "pselect6"},
                 {271, "ppoll"},
                 {281, "epoll_pwait"},
                 {332, "statx"},
                 {439, "faccessat2"}};
    for (const auto& entry : names)
        if (entry.number == number)
            return entry.name;
#else
    (void)number;
#endif
    return nullptr;
}

// Where the thread waits, as the kernel tells it: the system call and the
// kernel function it sleeps in.
std::string where_it_waits(pid_t tid)
{
    std::string where;
    const std::string call = task_file(tid, "syscall"); // "262 0x... ...", "running", "-1 ..."
    if (!call.empty() && call != "running") {
        const long number = std::strtol(call.c_str(), nullptr, 10);
        if (number >= 0) {
            const char* name = system_call_name(number);
            where = name ? fmt::format("in the system call {}", name)
                         : fmt::format("in the system call {}", number);
        }
    }
    const std::string wchan = task_file(tid, "wchan");
    if (!wchan.empty() && wchan != "0")
        where += (where.empty() ? "in the kernel at " : " (kernel: ") + wchan + (where.empty() ? "" : ")");
    return where.empty() ? "where it waits is not known" : "it waits " + where;
}

[[noreturn]] void leave(pid_t tid, std::chrono::steady_clock::duration quiet)
{
    const std::string line = fmt::format(
        "The window's thread did not answer the request to end for {:.1f} s; {}. The program ends "
        "now, without the rest of its end.",
        std::chrono::duration<double>(quiet).count(), where_it_waits(tid));
    const std::string text = "Quorel: " + line + "\n";
    [[maybe_unused]] const ssize_t n = ::write(STDERR_FILENO, text.data(), text.size());
    // The log may wait too (its file in the folder that holds the window's
    // thread, or its lock held by that thread): it gets a second.
    struct Told {
        std::mutex mutex;
        std::condition_variable done;
        bool told = false;
    };
    try {
        auto told = std::make_shared<Told>();
        std::thread([told, line] {
            try {
                if (const std::shared_ptr<spdlog::logger> logger = spdlog::default_logger()) {
                    logger->error(line);
                    logger->flush();
                }
            } catch (const std::exception&) {
            }
            std::lock_guard lock(told->mutex);
            told->told = true;
            told->done.notify_all();
        }).detach();
        std::unique_lock lock(told->mutex);
        told->done.wait_for(lock, std::chrono::seconds(1), [&] { return told->told; });
    } catch (const std::exception&) {
        // No thread for the log: standard error has the line.
    }
    // The window's thread is held: the leak check of a sanitizer build would
    // wait for it for good.
    exit_leaving_held_thread(128 + g_signal.load(), "the window's thread");
}

void watch(pid_t tid, std::chrono::milliseconds limit, int wakeFd, int signalFd)
{
    try {
        // Until the first signal, or the end of the watch.
        while (g_state.load() == kWatching && g_signal.load() == 0)
            wait_woken(wakeFd, signalFd, std::chrono::milliseconds(-1));
        const std::chrono::milliseconds step =
            std::clamp(limit / 4, std::chrono::milliseconds(1), std::chrono::milliseconds(250));
        long long ran = run_time(tid);
        auto quietSince = std::chrono::steady_clock::now();
        while (g_state.load() == kWatching) {
            const bool woken = wait_woken(wakeFd, signalFd, step);
            if (g_state.load() != kWatching)
                return;
            const long long nowRan = run_time(tid);
            const auto now = std::chrono::steady_clock::now();
            // A further signal's handler may have run on the thread: that is
            // no answer.
            if (woken)
                ran = nowRan;
            else if (nowRan != ran) {
                ran = nowRan;
                quietSince = now;
            }
            if (now - quietSince < limit)
                continue;
            int watching = kWatching;
            if (!g_state.compare_exchange_strong(watching, kLeaving))
                return;
            leave(tid, now - quietSince);
        }
    } catch (const std::exception& e) {
        spdlog::error("EndWatch: the watch failed: {}", e.what());
    }
}

} // namespace

EndWatch::EndWatch(std::chrono::milliseconds limit)
{
    if (g_wakeWrite.load() < 0) {
        if (::pipe2(g_wake, O_CLOEXEC | O_NONBLOCK) != 0) {
            spdlog::warn("EndWatch: no pipe ({}): a request to end is not watched", std::strerror(errno));
            return;
        }
        g_wakeWrite = g_wake[1];
    }
    char bytes[64];
    while (::read(g_wake[0], bytes, sizeof bytes) > 0) {
    }
    // The termination signals pending for the process, taken without
    // blocking them anywhere (a signal the window's thread takes at once
    // never shows here).
    sigset_t set;
    sigemptyset(&set);
    for (int signal : {SIGINT, SIGTERM, SIGHUP})
        sigaddset(&set, signal);
    signals_ = ::signalfd(-1, &set, SFD_NONBLOCK | SFD_CLOEXEC);
    if (signals_ < 0)
        spdlog::warn("EndWatch: no signalfd ({}): a signal for a held thread is not taken",
                     std::strerror(errno));
    g_signal = 0;
    g_state = kWatching;
    try {
        watcher_ = std::thread(watch, ::gettid(), limit, g_wake[0], signals_);
    } catch (const std::exception& e) {
        g_state = kIdle;
        spdlog::warn("EndWatch: no watcher ({}): a request to end is not watched", e.what());
    }
}

EndWatch::~EndWatch()
{
    int watching = kWatching;
    // Leaving already: the join below waits for the end of the process.
    g_state.compare_exchange_strong(watching, kOver);
    wake();
    if (watcher_.joinable())
        watcher_.join();
    if (signals_ >= 0)
        ::close(signals_);
    g_state = kIdle;
}

void EndWatch::signalled(int signal) noexcept
{
    int none = 0;
    g_signal.compare_exchange_strong(none, signal);
    wake();
}

} // namespace application
