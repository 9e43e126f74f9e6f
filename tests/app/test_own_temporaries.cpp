// The program's own temporaries: which of them a write into a folder may
// clear (its own pattern, by the camera library's rules: this user's, one
// link, its writer gone, no process holding it open or locked), and how the
// process table tells an ended writer from one at work.

#include "app/OwnTemporaries.h"
#include "support/FileHelpers.h"
#include "support/LogCapture.h"
#include "support/TempHome.h"

#include <PlantedFiles.h>

#include <array>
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
namespace planted = vsxsim::media::test;
using quorel::test::make_temp_dir;
using quorel::test::names_in;
using quorel::test::write_bytes;

namespace {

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

// A folder the program writes into is shared: a temporary of the program's
// own pattern goes by the table the camera library's sweep is judged by too
// (this user's, one link, its writer gone, nobody holding it open or locked),
// with a line that says what was judged. Age never decides alone: a fresh
// one stays. Other names stay: those the program never writes (its digits
// are lower case), and its older ".<name>.tmp-<pid>-XXXXXX" temporaries,
// which another program's could look like.
TEST(OwnTemporaries, OnlyTheProgramsOwnTemporariesOfEndedWritersGo)
{
    const fs::path dir = make_temp_dir("own_temporaries");
    const planted::PlantedTemporaries table(
        dir.string(), [](const std::string& target, pid_t writer) { return own_name(target, writer); });
    const pid_t ended = table.ended();
    const std::vector<std::string> others = {
        fmt::format(".settings.json.tmp-{}-a1B2c3", ended),          // our older form
        fmt::format(".data.csv.tmp-{}-Zx9Yw8", ended),               // another program's, the common form
        fmt::format(".Image_97.bmp.vsxcore-{}-deadbeef.tmp", ended), // the camera library's
        fmt::format("notes.txt.quorel-{}-0badcafe.tmp", ended),      // not hidden
        fmt::format(".Image_98.bmp.quorel-{}-0BADCAFE.tmp", ended),  // upper-case digits: not ours
        fmt::format(".Image_99.bmp.quorel-{}-0badCafe.tmp", ended),  // one upper-case digit
    };
    for (const std::string& name : others)
        write_bytes(dir / name, "partial");
    const std::string fresh = own_name("fresh.json", ended); // just written
    write_bytes(dir / fresh, "partial");
    // The sweep looks an hour from now: all but the fresh one are old enough.
    const std::time_t later = std::time(nullptr) + 3600;
    for (const std::string& name : others)
        set_changed_at(dir / name, later - 180);
    set_changed_at(dir / fresh, later - 10);
    const std::set<std::string> before = names_in(dir);

    quorel::test::LogCapture log;
    app::StaleTemporaries how;
    how.now = [&] { return later; };
    const size_t removed = app::remove_stale_temporaries(dir.string(), how);

    std::set<std::string> expected = before;
    size_t goes = 0;
    for (const auto& planted : table.planted()) {
        const fs::path path = dir / planted.name;
        EXPECT_EQ(!fs::exists(fs::symlink_status(path)), planted.row.goes) << planted.row.what;
        const std::string writer = std::to_string(planted.writer);
        const std::string judged = planted.row.standing == planted::Standing::IdReused
                                       ? "its process number, " + writer + ", now belongs to a newer process"
                                       : "its writer, process " + writer + ", has ended";
        EXPECT_EQ(log.count(spdlog::level::info, "Removed '" + path.string() +
                                                     "', a temporary file that a write of this program "
                                                     "left unfinished: " +
                                                     judged),
                  planted.row.goes ? 1 : 0)
            << planted.row.what;
        if (planted.row.goes) {
            expected.erase(planted.name);
            ++goes;
        }
    }
    EXPECT_EQ(names_in(dir), expected);
    EXPECT_EQ(removed, goes);
    EXPECT_EQ(log.count(spdlog::level::info, "Removed '"), static_cast<int>(goes));
}

// Whether the process of a temporary can still be writing it: not when no
// process has its id or the process has ended, nor when the one that has the
// id started after the file last changed (the id was given again, to this
// very process too).
TEST(OwnTemporaries, TheProcessTableTellsAnEndedWriterFromOneAtWork)
{
    const std::time_t now = std::time(nullptr);
    const planted::SleepingProcess sleeping;
    const planted::ZombieProcess zombie;
    const pid_t ended = planted::ended_process();

    const struct {
        const char* what;
        pid_t pid;
        std::time_t lastChange;
        app::TemporaryWriter writer;
    } rows[] = {
        {"this process, since its start", ::getpid(), now, app::TemporaryWriter::MayBeAtWork},
        {"this process, a day before its start", ::getpid(), now - 86'400, app::TemporaryWriter::IdReused},
        {"a process at work", sleeping.pid(), now + 1, app::TemporaryWriter::MayBeAtWork},
        {"a process at work, an hour before its start", sleeping.pid(), now - 3600,
         app::TemporaryWriter::IdReused},
        {"a process that ended", ended, now, app::TemporaryWriter::Gone},
        {"a process that ended and is not reaped", zombie.pid(), now, app::TemporaryWriter::Gone},
        {"no process", 0, now, app::TemporaryWriter::Gone},
    };
    for (const auto& row : rows)
        EXPECT_EQ(app::writer_in_process_table(row.pid, row.lastChange), row.writer) << row.what;
}

// A stop (the program's end) takes effect at the entry the sweep is at: the
// folder's entry it reads, the temporary it judges, the process whose open
// files it reads, the temporary it removes. Asked there (from where the
// sweep tells it came to), the sweep goes no further: it reads, judges and
// removes nothing after it. Without a look at the stop at each entry, a
// stop would wait for the rest of a listing of the folder or of /proc, or
// for every judgement (each a question to the process table), which a
// folder or a machine that answers slowly makes long enough for the end to
// give the sweep up.
TEST(OwnTemporaries, AStopEndsTheSweepAtTheEntryItIsAt)
{
    constexpr int kLeftovers = 60;
    enum Step { Listing, Judging, Processes, Removing, kSteps };
    const char* const names[kSteps] = {"folder entries read", "temporaries judged", "/proc entries read",
                                       "temporaries removed"};
    const struct {
        const char* what;
        Step step;
        int at; // the stop is asked there, at that one of the step's entries
    } rows[] = {
        {"while the folder is read", Listing, 20},
        {"while the temporaries are judged", Judging, 2},
        {"while the open files of processes are read", Processes, 3},
        {"while the temporaries are removed", Removing, 2},
    };
    const pid_t ended = planted::ended_process();
    const std::time_t later = std::time(nullptr) + 3600; // all are old enough then
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        const fs::path dir = make_temp_dir("stopped_sweep");
        for (int i = 0; i < kLeftovers; ++i)
            write_bytes(dir / own_name(fmt::format("Image_{:02}.bmp", i), ended), "partial");
        std::array<int, kSteps> seen{};
        bool stopAsked = false;
        const auto came = [&](Step step) {
            if (++seen[step] == row.at && step == row.step)
                stopAsked = true;
        };
        app::StaleTemporaries how;
        how.now = [&] { return later; };
        how.writer = [&](pid_t, std::time_t) {
            came(Judging);
            return app::TemporaryWriter::Gone;
        };
        how.reached = [&](const std::string& path) {
            came(path == dir.string() ? Listing : path == "/proc" ? Processes : Removing);
        };
        how.stop = [&] { return stopAsked; };
        quorel::test::LogCapture log;
        const size_t removed = app::remove_stale_temporaries(dir.string(), how);

        for (int step = 0; step < kSteps; ++step) {
            if (step < row.step)
                EXPECT_GT(seen[step], 0) << names[step];
            else
                EXPECT_EQ(seen[step], step == row.step ? row.at : 0) << names[step];
        }
        const size_t goes = row.step == Removing ? static_cast<size_t>(row.at) : 0;
        EXPECT_EQ(removed, goes);
        EXPECT_EQ(names_in(dir).size(), kLeftovers - goes);
        EXPECT_EQ(log.count(spdlog::level::info, "Removed '"), static_cast<int>(goes));
    }
}
