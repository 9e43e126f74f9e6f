#pragma once

// The program as a user starts it: a copy of the executable with its own data
// folder and a temporary HOME, run as a child process (off-screen unless a
// test chooses the platform).

#include "app/AppFolders.h"
#include "app/Utf8.h"
#include "support/TempHome.h"
#include "support/WaitLimit.h"

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <optional>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace fs = std::filesystem;
using namespace std::chrono_literals;

extern char** environ;

namespace {

// How long a start, a log line or an exit may take before the test gives up:
// far above a normal start, so that a sanitizer build of the program on a
// machine busy with other builds (many times slower: a start of a minute and
// an end of two were seen under ThreadSanitizer) still makes it. It grows
// with ctest's limit for the test. Every wait ends as soon as its condition
// holds.
constexpr auto kGenerousLimit = quorel::test::kWaitLimit;

// How often a wait looks at the log, the output or the process: 20 ms, or
// the milliseconds in QUOREL_PROGRAM_TEST_POLL_MS. A test thread that waits
// for a processor on a busy machine looks as seldom as a poll of 1000 ms
// does; the tests pass with it, and a dialog nobody expects still fails them.
std::chrono::milliseconds poll_interval()
{
    static const std::chrono::milliseconds interval = [] {
        const char* value = std::getenv("QUOREL_PROGRAM_TEST_POLL_MS");
        const long ms = value ? std::strtol(value, nullptr, 10) : 0;
        return std::chrono::milliseconds(ms > 0 ? ms : 20);
    }();
    return interval;
}

std::string read(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

class Program : public ::testing::Test {
protected:
    void SetUp() override
    {
        root_ = quorel::test::make_temp_dir("program");
        home_ = (root_ / "home").string();
        const fs::path bin = app::path_from_wide(app::get_application_directory());
        fs::create_directories(root_ / "bin");
        fs::copy_file(bin / "quorel", root_ / "bin" / "quorel");
        fs::copy(bin / "data", root_ / "bin" / "data", fs::copy_options::recursive);
        fs::create_directories(root_ / "home");
    }

    // A copy the test left running (a failed assertion) does not outlive it.
    // What the copies wrote is looked at once more when they have ended: a
    // dialog logged after the test's last wait fails the test too.
    void TearDown() override
    {
        for (const pid_t pid : started_) {
            kill(pid, SIGKILL);
            waitpid(pid, nullptr, 0);
        }
        started_.clear();
        unexpected_box();
    }

    fs::path settings() const { return root_ / "home" / ".config" / "Quorel 4"; }
    fs::path data() const { return root_ / "bin" / "data"; }

    pid_t start()
    {
        std::vector<std::string> env = {"HOME=" + home_, "QT_QPA_PLATFORM=" + platform_,
                                        "XDG_RUNTIME_DIR=" + root_.string(), "PATH=/usr/bin:/bin"};
        // On a display: the test's own X server, or xvfb-run's (which gives
        // an authority file too).
        if (!display_.empty())
            env.push_back("DISPLAY=" + display_);
        else
            for (const char* name : {"DISPLAY", "XAUTHORITY"})
                if (const char* value = std::getenv(name); value && platform_ != "offscreen")
                    env.push_back(std::string(name) + "=" + value);
        env.insert(env.end(), extraEnv_.begin(), extraEnv_.end());
        // A sanitizer build of the program needs the same options (suppression files) as the tests.
        for (const char* name : {"ASAN_OPTIONS", "LSAN_OPTIONS", "UBSAN_OPTIONS", "TSAN_OPTIONS"})
            if (const char* value = std::getenv(name))
                env.push_back(std::string(name) + "=" + value);
        // The software renderer draws as the test's own OpenGL does (its
        // threads, its shader cache, the driver chosen).
        for (char** variable = environ; *variable; ++variable) {
            const std::string entry = *variable;
            for (const char* prefix : {"LP_", "GALLIUM_", "GALLIVM_", "MESA_", "LIBGL_"})
                if (entry.rfind(prefix, 0) == 0)
                    env.push_back(entry);
        }
        std::vector<char*> envp;
        for (auto& e : env)
            envp.push_back(e.data());
        envp.push_back(nullptr);
        std::string exe = (root_ / "bin" / "quorel").string();
        char* argv[] = {exe.data(), nullptr};
        pid_t pid = 0;
        posix_spawnattr_t attr;
        posix_spawnattr_init(&attr);
        // What the program prints (before its log exists, too) goes to output().
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        const std::string output = (root_ / "output.txt").string();
        posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, output.c_str(),
                                         O_WRONLY | O_CREAT | O_APPEND, 0644);
        posix_spawn_file_actions_adddup2(&actions, STDOUT_FILENO, STDERR_FILENO);
        EXPECT_EQ(posix_spawn(&pid, exe.c_str(), &actions, &attr, argv, envp.data()), 0);
        posix_spawn_file_actions_destroy(&actions);
        posix_spawnattr_destroy(&attr);
        started_.push_back(pid);
        return pid;
    }

    // A box or dialog that nobody answers holds the program: every wait looks
    // for the modal windows it logs ("Dialog shown: '<title>': <text>" for a
    // box, "Dialog shown: '<title>'" for any other dialog, in its log or,
    // before there is one, its output) and ends at once when one is shown that
    // the test does not expect (expectedBoxes_: texts such a line contains;
    // expectedDialogs_: titles), failing the test with the line and killing
    // the program. Whether a wait sees the line depends on when it looks, so
    // the look is made once more when a copy has ended (wait_exit,
    // wait_exit_or_kill) and when the test ends (TearDown): a test names
    // every dialog its scenario shows.
    bool unexpected_box()
    {
        if (boxSeen_)
            return true;
        const std::string marker = "Dialog shown: '";
        // (A test may have put a FIFO in the log's place.)
        const fs::path log = settings() / "log.txt";
        for (const std::string& text : {fs::is_regular_file(log) ? read(log) : std::string(), output()}) {
            for (size_t at = text.find(marker); at != std::string::npos; at = text.find(marker, at + 1)) {
                const std::string line = text.substr(at, text.find('\n', at) - at);
                bool expected = false;
                for (const std::string& part : expectedBoxes_)
                    expected = expected || line.find(part) != std::string::npos;
                for (const std::string& title : expectedDialogs_)
                    expected = expected || line == marker + title + "'";
                if (expected)
                    continue;
                ADD_FAILURE() << "the program showed a box or dialog the test did not expect: " << line;
                boxSeen_ = true;
                for (const pid_t pid : started_)
                    kill(pid, SIGKILL);
                return true;
            }
        }
        return false;
    }

    // Waits (up to a generous limit) until the log file holds the text.
    bool wait_for_log(const std::string& text, const std::string& file = "log.txt")
    {
        return !wait_for_any_log({text}, file).empty();
    }

    // Waits (up to a generous limit) until the log file holds one of the
    // texts, and returns that one; the empty string when none came.
    std::string wait_for_any_log(const std::vector<std::string>& texts, const std::string& file = "log.txt")
    {
        for (auto until = std::chrono::steady_clock::now() + kGenerousLimit;
             std::chrono::steady_clock::now() < until && !unexpected_box();
             std::this_thread::sleep_for(poll_interval())) {
            const std::string log = read(settings() / file);
            for (const std::string& text : texts)
                if (log.find(text) != std::string::npos)
                    return text;
        }
        return {};
    }

    // The exit code (minus the signal for a copy ended by one). The copy's
    // log is complete then: it is looked at once more for dialogs.
    int wait_exit(pid_t pid)
    {
        const int status = wait_status(pid);
        forget(pid);
        unexpected_box();
        if (status == -1)
            return -1000;
        return WIFEXITED(status) ? WEXITSTATUS(status) : WIFSIGNALED(status) ? -WTERMSIG(status) : -1000;
    }

    // The wait status of the copy once it has ended; a copy that has not
    // ended within a generous limit fails the test and is killed (-1 when
    // even that does not end it within the limit).
    int wait_status(pid_t pid)
    {
        int status = 0;
        for (int attempt = 0; attempt < 2; ++attempt) {
            for (auto until = std::chrono::steady_clock::now() + kGenerousLimit;
                 std::chrono::steady_clock::now() < until; std::this_thread::sleep_for(poll_interval()))
                if (waitpid(pid, &status, WNOHANG) == pid)
                    return status;
            ADD_FAILURE() << "the program " << pid << (attempt == 0 ? " did not end" : " did not end when killed");
            kill(pid, SIGKILL);
        }
        return -1;
    }

    // The exit code, or nullopt (the program killed) when it has not ended
    // within a generous limit.
    std::optional<int> wait_exit_or_kill(pid_t pid)
    {
        for (auto until = std::chrono::steady_clock::now() + kGenerousLimit;
             std::chrono::steady_clock::now() < until && !unexpected_box();
             std::this_thread::sleep_for(poll_interval())) {
            int status = 0;
            if (waitpid(pid, &status, WNOHANG) == pid) {
                forget(pid);
                unexpected_box();
                return WIFEXITED(status) ? WEXITSTATUS(status) : -WTERMSIG(status);
            }
        }
        kill(pid, SIGKILL);
        wait_exit(pid);
        return std::nullopt;
    }

    std::string output() const { return read(root_ / "output.txt"); }

    // Waits (up to a generous limit) until the program's output holds the text.
    bool wait_for_output(const std::string& text)
    {
        for (auto until = std::chrono::steady_clock::now() + kGenerousLimit;
             std::chrono::steady_clock::now() < until && !unexpected_box();
             std::this_thread::sleep_for(poll_interval()))
            if (output().find(text) != std::string::npos)
                return true;
        return false;
    }

    fs::path root_;
    std::string home_;
    std::vector<std::string> extraEnv_;
    std::string platform_ = "offscreen";
    std::string display_; // an X display of the test's own (":7"), else the environment's
    // A streaming camera's frames may stay away for seconds on a busy
    // machine: its box is not what a test of the program is about.
    std::vector<std::string> expectedBoxes_ = {"has sent no image for 5 seconds"};
    // Titles of dialogs (not boxes) the test expects the program to show.
    std::vector<std::string> expectedDialogs_;
    std::vector<pid_t> started_; // the copies not yet waited for
    bool boxSeen_ = false;

private:
    void forget(pid_t pid)
    {
        started_.erase(std::remove(started_.begin(), started_.end(), pid), started_.end());
    }
};

} // namespace
