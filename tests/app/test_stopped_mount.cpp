// The stopped FUSE mount that tests of a folder that hangs use
// (support/HungFolder.h) ends with its test however the test ends: a test
// killed on the way (the test run's time-out sends SIGKILL) runs no
// destructor, and a stopped bindfs left with its mount would hang whatever
// walks the temporary folder next.

#include "support/HungFolder.h"
#include "support/TempHome.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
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
