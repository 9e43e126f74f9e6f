// The program's own temporaries: which of them a write into a folder may
// clear (its own pattern, this user's, its writer gone, no process holding
// it), and how the process table tells an ended writer from one at work.

#include "app/OwnTemporaries.h"
#include "support/FileHelpers.h"
#include "support/LogCapture.h"
#include "support/TempHome.h"

#include <csignal>
#include <ctime>
#include <fcntl.h>
#include <filesystem>
#include <fmt/format.h>
#include <gtest/gtest.h>
#include <set>
#include <spawn.h>
#include <string>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace fs = std::filesystem;
using quorel::test::make_temp_dir;
using quorel::test::names_in;
using quorel::test::write_bytes;

namespace {

pid_t spawn(const char* program, const char* argument)
{
    pid_t pid = 0;
    char* const argv[] = {const_cast<char*>(program), const_cast<char*>(argument), nullptr};
    EXPECT_EQ(::posix_spawnp(&pid, program, nullptr, nullptr, argv, environ), 0);
    return pid;
}

// The id of a process that has ended (and been reaped).
pid_t ended_process()
{
    const pid_t pid = spawn("true", nullptr);
    int status = 0;
    EXPECT_EQ(::waitpid(pid, &status, 0), pid);
    return pid;
}

void set_changed_at(const fs::path& path, std::time_t when)
{
    const timespec times[2] = {{when, 0}, {when, 0}};
    ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, AT_SYMLINK_NOFOLLOW), 0) << path;
}

std::string own_name(const std::string& name, pid_t pid)
{
    return fmt::format(".{}.quorel-{}-0badcafe.tmp", name, pid);
}

} // namespace

// A folder the program writes into is shared: only a temporary of the
// program's own pattern, of this user, that no process holds and whose
// writer is gone (its id free, or given to a process that started after the
// file last changed) goes, and its removal is logged. Age never decides
// alone, and the program's older ".<name>.tmp-<pid>-XXXXXX" temporaries,
// which another program's could look like, stay.
TEST(OwnTemporaries, OnlyTheProgramsOwnTemporariesOfEndedWritersGo)
{
    const fs::path dir = make_temp_dir("own_temporaries");
    const std::time_t started = std::time(nullptr);
    const pid_t sleeping = spawn("sleep", "600");
    const pid_t ended = ended_process();
    const pid_t self = ::getpid();
    // The sweep looks an hour later; the files last changed after the
    // sleeping process started, and before the test process started (a day
    // before: its id was given again since).
    const std::time_t changed = started + 1;
    const std::time_t dayBefore = started - 86'400;

    enum Kind { File, Folder, Link, Locked, OtherUser };
    const struct {
        const char* what;
        std::string name;
        Kind kind;
        std::time_t lastChange;
        bool removed;
    } rows[] = {
        {"ours, its writer ended", own_name("settings.json", ended), File, changed, true},
        {"ours, its id given again", own_name("obj.qrmo", self), File, dayBefore, true},
        {"ours, its writer at work", own_name("video.json", sleeping), File, changed, false},
        {"ours, of another user", own_name("report.csv", ended), OtherUser, changed, false},
        {"ours, held locked by a process", own_name("held.csv", ended), Locked, changed, false},
        {"ours, just written", own_name("fresh.json", ended), File, started + 3590, false},
        {"our older form, its writer ended", fmt::format(".settings.json.tmp-{}-a1B2c3", ended), File,
         changed, false},
        {"another program's, the common form", fmt::format(".data.csv.tmp-{}-Zx9Yw8", ended), File, changed,
         false},
        {"the camera library's", fmt::format(".Image_97.bmp.{}-deadbeef.tmp", ended), File, changed, false},
        {"not hidden", fmt::format("notes.txt.quorel-{}-0badcafe.tmp", ended), File, changed, false},
        {"a folder of our pattern", own_name("folder", ended), Folder, changed, false},
        {"a link of our pattern", own_name("link", ended), Link, changed, false},
        {"the user's file", "holiday.bmp", File, changed, false},
    };
    std::vector<int> held;
    for (const auto& row : rows) {
        const fs::path path = dir / row.name;
        switch (row.kind) {
        case Folder:
            fs::create_directory(path);
            break;
        case Link:
            fs::create_symlink("holiday.bmp", path);
            break;
        default:
            write_bytes(path, "partial");
        }
        if (row.kind == OtherUser) {
            ASSERT_EQ(::chown(path.c_str(), 65534, 65534), 0) << "the tests run as root";
        }
        if (row.kind == Locked) {
            held.push_back(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
            ASSERT_EQ(::flock(held.back(), LOCK_EX), 0);
        }
        set_changed_at(path, row.lastChange);
    }

    quorel::test::LogCapture log;
    app::StaleTemporaries how;
    how.now = [&] { return started + 3600; };
    const size_t removed = app::remove_stale_temporaries(dir.string(), how);

    size_t expected = 0;
    for (const auto& row : rows) {
        const fs::path path = dir / row.name;
        EXPECT_EQ(!fs::exists(fs::symlink_status(path)), row.removed) << row.what;
        EXPECT_EQ(log.count(spdlog::level::info, "Removed '" + path.string() + "'"), row.removed ? 1 : 0)
            << row.what;
        expected += row.removed ? 1 : 0;
    }
    EXPECT_EQ(removed, expected);

    for (const int fd : held)
        ::close(fd);
    ::kill(sleeping, SIGKILL);
    int status = 0;
    ASSERT_EQ(::waitpid(sleeping, &status, 0), sleeping);
}

// Whether the process of a temporary can still be writing it: not when no
// process has its id, nor when the one that has it started after the file
// last changed (the id was given again, to this very process too).
TEST(OwnTemporaries, TheProcessTableTellsAnEndedWriterFromOneAtWork)
{
    const std::time_t now = std::time(nullptr);
    const pid_t sleeping = spawn("sleep", "600");
    const pid_t ended = ended_process();

    const struct {
        const char* what;
        pid_t pid;
        std::time_t lastChange;
        app::TemporaryWriter writer;
    } rows[] = {
        {"this process, since its start", ::getpid(), now, app::TemporaryWriter::MayBeAtWork},
        {"this process, a day before its start", ::getpid(), now - 86'400, app::TemporaryWriter::Gone},
        {"a process at work", sleeping, now + 1, app::TemporaryWriter::MayBeAtWork},
        {"a process that ended", ended, now, app::TemporaryWriter::Gone},
    };
    for (const auto& row : rows)
        EXPECT_EQ(app::writer_in_process_table(row.pid, row.lastChange), row.writer) << row.what;

    ::kill(sleeping, SIGKILL);
    int status = 0;
    ASSERT_EQ(::waitpid(sleeping, &status, 0), sleeping);
    EXPECT_EQ(app::writer_in_process_table(sleeping, now + 1), app::TemporaryWriter::Gone);
}
