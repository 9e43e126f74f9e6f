// The stopped FUSE mount that tests of a folder that hangs use
// (support/HungFolder.h) ends with its test however the test ends: a test
// killed on the way (the test run's time-out sends SIGKILL) runs no
// destructor, and a stopped bindfs left with its mount would hang whatever
// walks the temporary folder next.

#include "support/HungFolder.h"
#include "support/TempHome.h"
#include "support/WaitLimit.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <mutex>
#include <pthread.h>
#include <string>
#include <thread>
#include <vector>

using namespace quorel::test;
namespace fs = std::filesystem;

namespace {

bool mounted_at(const fs::path& point)
{
    std::ifstream mounts("/proc/self/mounts");
    std::string device, at, rest;
    while (mounts >> device >> at && std::getline(mounts, rest))
        if (at == point.string())
            return true;
    return false;
}

// The bindfs processes whose arguments name the mount point.
std::vector<pid_t> bindfs_serving(const fs::path& point)
{
    std::vector<pid_t> found;
    std::error_code error;
    for (const auto& entry : fs::directory_iterator("/proc", error)) {
        const std::string name = entry.path().filename().string();
        if (name.find_first_not_of("0123456789") != std::string::npos)
            continue;
        std::ifstream file(entry.path() / "cmdline", std::ios::binary);
        const std::string line((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
        std::vector<std::string> args;
        for (size_t at = 0; at < line.size();) {
            const size_t end = line.find('\0', at);
            args.push_back(line.substr(at, end - at));
            at = end == std::string::npos ? line.size() : end + 1;
        }
        if (!args.empty() && fs::path(args[0]).filename() == "bindfs" && args.back() == point.string())
            found.push_back(static_cast<pid_t>(std::stol(name)));
    }
    return found;
}

// Whether the process's main thread blocks SIGTERM.
bool blocks_sigterm(pid_t pid)
{
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    for (std::string line; std::getline(status, line);)
        if (line.rfind("SigBlk:", 0) == 0)
            return (std::stoull(line.substr(7), nullptr, 16) >> (SIGTERM - 1) & 1) != 0;
    return false;
}

} // namespace

TEST(StoppedMount, EndsWithItsTestWhenTheTestIsKilled)
{
    const fs::path base = make_temp_dir("killed");
    const fs::path point = base / "share";
    {
        // Whether the machine can mount at all.
        StoppedMount probe(base / "probe-backing", base / "probe");
        if (!probe.mounted())
            GTEST_SKIP() << StoppedMount::kWhyNotMounted;
    }

    // A test that stops its mount and is killed while the mount is stopped.
    const std::string style = GTEST_FLAG_GET(death_test_style);
    GTEST_FLAG_SET(death_test_style, "fast");
    EXPECT_EXIT(
        {
            StoppedMount mount(base / "backing", point);
            if (!mount.mounted())
                std::_Exit(2);
            mount.stop();
            std::raise(SIGKILL);
        },
        ::testing::KilledBySignal(SIGKILL), "");
    GTEST_FLAG_SET(death_test_style, style);

    // Only a hang is caught by the limit.
    const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while ((mounted_at(point) || !bindfs_serving(point).empty()) && std::chrono::steady_clock::now() < limit)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    const std::vector<pid_t> left = bindfs_serving(point);
    const bool mountLeft = mounted_at(point);
    EXPECT_TRUE(left.empty()) << "bindfs left running";
    EXPECT_FALSE(mountLeft) << "the mount left behind";

    // What was left is let go, so that nothing after this test hangs on it.
    for (const pid_t pid : left) {
        ::kill(pid, SIGCONT);
        ::kill(pid, SIGTERM);
    }
    if (mountLeft) {
        const std::string to = point.string();
        const char* argv[] = {"umount", "-l", to.c_str(), nullptr};
        pid_t umount = 0;
        if (::posix_spawnp(&umount, "umount", nullptr, nullptr, const_cast<char* const*>(argv), environ) == 0)
            ::waitpid(umount, nullptr, 0);
    }
}

// A bindfs that does not end on its SIGTERM (one lost it twice under load,
// and the test waited for it half an hour; played here by one started with
// SIGTERM blocked, running or stopped when the test ends) is killed once the
// end's limit has passed: neither it nor its mount is left.
TEST(StoppedMount, EndsABindfsThatDoesNotEndOnItsSigterm)
{
    for (const bool stopped : {false, true}) {
        SCOPED_TRACE(stopped ? "stopped" : "running");
        const fs::path base = make_temp_dir("deaf");
        const fs::path point = base / "share";
        sigset_t term, before;
        sigemptyset(&term);
        sigaddset(&term, SIGTERM);
        ASSERT_EQ(::pthread_sigmask(SIG_BLOCK, &term, &before), 0);
        auto mount = std::make_unique<StoppedMount>(base / "backing", point);
        ::pthread_sigmask(SIG_SETMASK, &before, nullptr);
        if (!mount->mounted())
            GTEST_SKIP() << StoppedMount::kWhyNotMounted;
        const std::vector<pid_t> serving = bindfs_serving(point);
        ASSERT_EQ(serving.size(), 1u);
        ASSERT_TRUE(blocks_sigterm(serving[0])) << "the case is no bindfs that ignores SIGTERM";
        if (stopped)
            mount->stop();

        // The end on a thread of its own: one that waits for good fails the
        // test (past a limit far beyond the end's own) instead of holding it.
        std::mutex mutex;
        std::condition_variable changed;
        bool ended = false;
        std::thread end([&] {
            mount.reset();
            std::lock_guard lock(mutex);
            ended = true;
            changed.notify_all();
        });
        {
            std::unique_lock lock(mutex);
            changed.wait_for(lock, kWaitLimit, [&] { return ended; });
        }
        const bool endedInTime = [&] {
            std::lock_guard lock(mutex);
            return ended;
        }();
        if (!endedInTime)
            ::kill(serving[0], SIGKILL);
        end.join();
        EXPECT_TRUE(endedInTime) << "the end waited for bindfs past its limit";
        EXPECT_TRUE(bindfs_serving(point).empty()) << "bindfs left running";
        EXPECT_FALSE(mounted_at(point)) << "the mount left behind";
    }
}
