#pragma once

// One case of a test run as a child process: this test binary again, filtered
// to the test that starts it, told its case through an environment variable.
// Unlike a death test, the test keeps running beside the child: it can hold
// what the child waits on (a stopped mount) and let it go only once it has
// seen whether the child ended without it, and it can signal the child from
// outside.

#include "support/WaitLimit.h"

#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <iterator>
#include <optional>
#include <spawn.h>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace quorel::test {

class ChildCase {
public:
    // In the child: the case it was given; nothing in the test itself.
    static std::optional<std::string> given(const char* variable)
    {
        if (const char* value = std::getenv(variable))
            return std::string(value);
        return std::nullopt;
    }

    // Starts the child with `variable=value`. What it prints goes to the file
    // `output`; its temporary HOME lies in `folder`.
    ChildCase(const char* variable, const std::string& value, const std::filesystem::path& output,
              const std::filesystem::path& folder)
        : output_(output)
    {
        const ::testing::TestInfo* test = ::testing::UnitTest::GetInstance()->current_test_info();
        const std::string filter =
            std::string("--gtest_filter=") + test->test_suite_name() + "." + test->name();
        const std::string entry = std::string(variable) + "=" + value;
        const std::string tmp = "TMPDIR=" + folder.string();
        std::vector<char*> env;
        for (char** name = environ; *name; ++name)
            if (std::strncmp(*name, "TMPDIR=", 7) != 0)
                env.push_back(*name);
        env.push_back(const_cast<char*>(entry.c_str()));
        env.push_back(const_cast<char*>(tmp.c_str()));
        env.push_back(nullptr);
        const char* argv[] = {"child-case", filter.c_str(), nullptr};
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, output.c_str(),
                                         O_WRONLY | O_CREAT | O_TRUNC, 0644);
        posix_spawn_file_actions_adddup2(&actions, STDOUT_FILENO, STDERR_FILENO);
        if (::posix_spawn(&pid_, "/proc/self/exe", &actions, nullptr, const_cast<char* const*>(argv),
                          env.data()) != 0)
            pid_ = 0;
        posix_spawn_file_actions_destroy(&actions);
        EXPECT_NE(pid_, 0) << "the child did not start";
    }
    // A child not waited for does not outlive the test.
    ~ChildCase()
    {
        if (pid_ != 0 && !ended_) {
            ::kill(pid_, SIGKILL);
            ::waitpid(pid_, &status_, 0);
        }
    }
    ChildCase(const ChildCase&) = delete;
    ChildCase& operator=(const ChildCase&) = delete;

    pid_t pid() const { return pid_; }

    // Waits until the child has ended, or the time has come; whether it has
    // ended.
    bool waitUntil(std::chrono::steady_clock::time_point until)
    {
        while (pid_ != 0 && !ended_) {
            ended_ = ::waitpid(pid_, &status_, WNOHANG) == pid_;
            if (ended_ || std::chrono::steady_clock::now() >= until)
                break;
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        return ended_;
    }
    bool ended() const { return ended_; }
    // The exit code, or minus the signal that ended it.
    int status() const
    {
        return WIFEXITED(status_) ? WEXITSTATUS(status_) : WIFSIGNALED(status_) ? -WTERMSIG(status_) : -1000;
    }
    std::string output() const
    {
        std::ifstream in(output_, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }

private:
    std::filesystem::path output_;
    pid_t pid_ = 0;
    bool ended_ = false;
    int status_ = 0;
};

// The system call (its x86-64 number) that a thread of a process waits in
// now; -1 while it runs.
inline long system_call_of(pid_t pid, pid_t tid)
{
    std::ifstream file("/proc/" + std::to_string(pid) + "/task/" + std::to_string(tid) + "/syscall");
    std::string first;
    file >> first;
    return first.empty() || first == "running" ? -1 : std::strtol(first.c_str(), nullptr, 10);
}

// Leaves a thread of this process held in a look at the path (on a stopped
// share), and returns once it waits in that call (or the wait limit passed).
inline void hold_a_thread_on(const std::filesystem::path& path)
{
    std::atomic<pid_t> tid{0};
    std::thread([&tid, path] {
        tid = ::gettid();
        struct stat status;
        ::stat(path.c_str(), &status);
    }).detach();
    for (const auto until = std::chrono::steady_clock::now() + kWaitLimit;
         (tid == 0 || system_call_of(::getpid(), tid) < 0) && std::chrono::steady_clock::now() < until;)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

// The folders in the folder whose names follow the pattern of those the
// program makes for its file dialogs ("quorel-<uid>-dialog-XXXXXX"; not its
// own "…-dialog-start").
inline std::vector<std::filesystem::path> made_dialog_folders(const std::filesystem::path& folder)
{
    std::vector<std::filesystem::path> made;
    const std::string prefix = "quorel-" + std::to_string(::getuid()) + "-dialog-";
    for (const auto& entry : std::filesystem::directory_iterator(folder))
        if (const std::string name = entry.path().filename().string();
            name.rfind(prefix, 0) == 0 && name != prefix + "start")
            made.push_back(entry.path());
    return made;
}

} // namespace quorel::test
