// Which running copies of the program share a settings folder: each copy sees
// every other one that is still running, however the others started or ended,
// and nothing that is merely left behind.

#include "app/SettingsFolderLock.h"
#include "app/Utf8.h"
#include "support/HostileFiles.h"
#include "support/LogCapture.h"
#include "support/TempHome.h"

#include <csignal>
#include <filesystem>
#include <fstream>
#include <functional>
#include <gtest/gtest.h>
#include <memory>
#include <sys/wait.h>
#include <unistd.h>

namespace fs = std::filesystem;
using app::SettingsFolderLock;

namespace {

// A child process that is a running copy: it takes the folder's lock and waits
// to be killed. Returns once it holds the lock.
pid_t start_copy(const fs::path& folder)
{
    int ready[2];
    if (::pipe(ready) != 0)
        return -1;
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::close(ready[0]);
        SettingsFolderLock lock(app::path_to_wide(folder));
        const char held = lock.othersRunning() ? 'o' : 'a';
        if (::write(ready[1], &held, 1) != 1)
            ::_exit(1);
        for (;;)
            ::pause();
    }
    ::close(ready[1]);
    char held = 0;
    const bool told = ::read(ready[0], &held, 1) == 1;
    ::close(ready[0]);
    return told ? pid : -1;
}

// Starts a program (sleep) from this process while it holds the lock, as the
// restart after a language change does; returns once the program runs.
pid_t start_program()
{
    int execd[2];
    if (::pipe2(execd, O_CLOEXEC) != 0)
        return -1;
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::execl("/bin/sleep", "sleep", "600", static_cast<char*>(nullptr));
        ::_exit(127);
    }
    ::close(execd[1]);
    char byte = 0;
    // The write end closes with the exec: end of file once sleep runs.
    while (::read(execd[0], &byte, 1) > 0) {
    }
    ::close(execd[0]);
    return pid;
}

void end_process(pid_t pid)
{
    ::kill(pid, SIGKILL);
    int status = 0;
    ::waitpid(pid, &status, 0);
}

} // namespace

TEST(SettingsFolderLock, EachCopySeesTheCopiesStillRunning)
{
    const fs::path folder = quorel::test::make_temp_dir("lock");
    const std::wstring wide = app::path_to_wide(folder);

    auto first = std::make_unique<SettingsFolderLock>(wide);
    EXPECT_FALSE(first->othersRunning()) << "the first copy is alone";
    auto second = std::make_unique<SettingsFolderLock>(wide);
    EXPECT_TRUE(second->othersRunning()) << "the second sees the first";

    // The first ends while the second goes on: a third still sees the second.
    first.reset();
    auto third = std::make_unique<SettingsFolderLock>(wide);
    EXPECT_TRUE(third->othersRunning()) << "the third sees the second";
    second->release();
    third.reset();

    // All have ended; their lock file stays behind and means nothing.
    ASSERT_TRUE(fs::exists(folder / SettingsFolderLock::kFileName));
    std::ofstream(folder / SettingsFolderLock::kFileName) << "left by a copy that crashed\n";
    EXPECT_FALSE(SettingsFolderLock(wide).othersRunning()) << "a lock file left behind";
    EXPECT_FALSE(SettingsFolderLock(app::path_to_wide(quorel::test::make_temp_dir("other"))).othersRunning())
        << "another folder";
}

TEST(SettingsFolderLock, ACopyKilledOrAProgramItStartedHoldsNothing)
{
    const fs::path folder = quorel::test::make_temp_dir("lock");
    const std::wstring wide = app::path_to_wide(folder);

    // Another process holds the folder until it is killed.
    const pid_t copy = start_copy(folder);
    ASSERT_GT(copy, 0);
    EXPECT_TRUE(SettingsFolderLock(wide).othersRunning()) << "a copy in another process";
    end_process(copy);
    EXPECT_FALSE(SettingsFolderLock(wide).othersRunning()) << "a killed copy";

    // A program started while the lock is held (the restart) does not take
    // the lock with it.
    auto lock = std::make_unique<SettingsFolderLock>(wide);
    const pid_t program = start_program();
    ASSERT_GT(program, 0);
    lock.reset();
    EXPECT_FALSE(SettingsFolderLock(wide).othersRunning()) << "a program started by a copy that ended";
    end_process(program);
}

// Something else in the lock file's place holds nothing up and is left as it
// is; the log says the check was left out.
TEST(SettingsFolderLock, WhatIsNoRegularFileIsLeftAloneAndCountsAsAlone)
{
    const fs::path folder = quorel::test::make_temp_dir("lock");
    const fs::path file = folder / SettingsFolderLock::kFileName;
    const fs::path outside = quorel::test::make_temp_dir("outside") / "target";
    const auto hostile = [&](quorel::test::Hostile kind) {
        return [&file, kind] {
            for (const auto& c : quorel::test::hostile_cases())
                if (c.kind == kind)
                    quorel::test::make_hostile(file, c, "", 0);
        };
    };
    struct Row {
        const char* name;
        std::function<void()> arrange;
    };
    const Row rows[] = {
        {"FIFO", hostile(quorel::test::Hostile::Fifo)},
        {"link to /dev/zero", hostile(quorel::test::Hostile::DevZeroLink)},
        {"folder", hostile(quorel::test::Hostile::Folder)},
        {"link to a file elsewhere", [&] { fs::create_symlink(outside, file); }},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        fs::remove_all(file);
        row.arrange();
        const auto before = fs::symlink_status(file).type();
        quorel::test::LogCapture log;
        bool others = true;
        quorel::test::finishes_promptly(
            [&] { others = SettingsFolderLock(app::path_to_wide(folder)).othersRunning(); }, {file});
        EXPECT_FALSE(others);
        EXPECT_EQ(log.count(spdlog::level::warn, "is not checked: '" + file.string() + "'"), 1);
        EXPECT_EQ(fs::symlink_status(file).type(), before);
        EXPECT_FALSE(fs::exists(outside)) << "nothing is made where a link points";
    }
}
