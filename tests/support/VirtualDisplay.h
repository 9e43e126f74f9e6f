#pragma once

// A virtual X display of the caller's own (Xvfb, no window manager), for
// what needs the keyboard to itself: other tests' windows on a shared
// display take the keyboard as they show, and keys sent meanwhile go to them.
// Its number comes from the server through a pipe; it ends with the object.

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <poll.h>
#include <string>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

extern char** environ;

namespace quorel::test {

class VirtualDisplay {
public:
    explicit VirtualDisplay(const char* screen = "1600x1000x24")
    {
        // Xvfb may give up on a display another server took meanwhile.
        for (int attempt = 0; attempt < 3 && name_.empty(); ++attempt)
            start(screen);
    }
    ~VirtualDisplay() { stop(); }
    VirtualDisplay(const VirtualDisplay&) = delete;
    VirtualDisplay& operator=(const VirtualDisplay&) = delete;

    // ":N", or empty when no server could start (no Xvfb installed).
    const std::string& name() const { return name_; }

private:
    void start(const char* screen)
    {
        int made[2];
        if (::pipe2(made, O_CLOEXEC) != 0)
            return;
        // Both ends above the standard descriptors and the server's 3: a run
        // with a standard descriptor closed would get the pipe there, and a
        // descriptor put onto itself keeps its close-on-exec.
        int fds[2] = {::fcntl(made[0], F_DUPFD_CLOEXEC, 10), ::fcntl(made[1], F_DUPFD_CLOEXEC, 10)};
        ::close(made[0]);
        ::close(made[1]);
        if (fds[0] < 0 || fds[1] < 0) {
            for (const int fd : fds)
                if (fd >= 0)
                    ::close(fd);
            return;
        }
        // The server's end of the pipe stays open across its exec only. Its
        // output goes nowhere and it ends with its caller: a test ended by
        // ctest's limit leaves no server holding ctest's pipe of the test's
        // output (ctest would wait for that pipe for good).
        const char* argv[] = {"Xvfb", "-displayfd", "3", "-screen", "0", screen, "-nolisten", "tcp", nullptr};
        const pid_t caller = ::getpid();
        pid_ = ::fork();
        if (pid_ == 0) {
            ::prctl(PR_SET_PDEATHSIG, SIGKILL);
            if (::getppid() != caller)
                ::_exit(127);
            const int nowhere = ::open("/dev/null", O_RDWR);
            if (nowhere < 0 || ::dup2(nowhere, 0) < 0 || ::dup2(nowhere, 1) < 0 || ::dup2(nowhere, 2) < 0 ||
                ::dup2(fds[1], 3) < 0)
                ::_exit(127);
            ::execvp(argv[0], const_cast<char* const*>(argv));
            ::_exit(127);
        }
        if (pid_ < 0)
            pid_ = 0;
        ::close(fds[1]);
        // The server writes the number once it takes clients, then, in a
        // write of its own, a newline: the pipe stays open until that has
        // come (a server that cannot write it ends).
        std::string number;
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (pid_ > 0 && number.find('\n') == std::string::npos) {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                until - std::chrono::steady_clock::now());
            pollfd in{fds[0], POLLIN, 0};
            char got[16];
            ssize_t count = 0;
            if (left.count() <= 0 || ::poll(&in, 1, static_cast<int>(left.count())) <= 0 ||
                (count = ::read(fds[0], got, sizeof got)) <= 0)
                break;
            number.append(got, static_cast<size_t>(count));
        }
        if (number.find('\n') != std::string::npos && number[0] >= '0' && number[0] <= '9' &&
            ::waitpid(pid_, nullptr, WNOHANG) == 0)
            name_ = ":" + number.substr(0, number.find('\n'));
        ::close(fds[0]);
        if (name_.empty())
            stop();
    }

    // SIGTERM, then SIGKILL if the server has not gone within ten seconds.
    void stop()
    {
        if (pid_ <= 0)
            return;
        ::kill(pid_, SIGTERM);
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (::waitpid(pid_, nullptr, WNOHANG) == 0) {
            if (std::chrono::steady_clock::now() > until) {
                ::kill(pid_, SIGKILL);
                ::waitpid(pid_, nullptr, 0);
                break;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        pid_ = 0;
    }

    pid_t pid_ = 0;
    std::string name_;
};

} // namespace quorel::test
