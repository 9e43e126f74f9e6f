// Where a file dialog starts when no folder asked for will do: the program's
// own empty folder only when it passes its checks, else a new empty folder of
// its own in a place that answers; and what the end leaves of those.

#include "app/AppFolders.h"
#include "app/DialogStart.h"
#include "app/FolderCalls.h"
#include "app/Utf8.h"
#include "support/ChildCase.h"
#include "support/HungFolder.h"
#include "support/LogCapture.h"
#include "support/ScopedEnv.h"
#include "support/TempHome.h"
#include "support/WaitLimit.h"

#include <gtest/gtest.h>

#include <spawn.h>
#include <sys/wait.h>

#include <chrono>
#include <condition_variable>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iostream>
#include <mutex>
#include <optional>
#include <string>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <vector>

using namespace quorel::test;
namespace fs = std::filesystem;

namespace {

// Far beyond what a folder that answers takes, also on a busy machine: the
// call waits this long only for a place that does not answer.
constexpr std::chrono::milliseconds kLimit{6000};

// What a dialog may start in as the program's own: a folder (no link), this
// user's, mode 0700, holding nothing.
::testing::AssertionResult private_and_empty(const fs::path& folder)
{
    struct stat status {};
    if (::lstat(folder.c_str(), &status) != 0)
        return ::testing::AssertionFailure() << folder << " is not there";
    if (!S_ISDIR(status.st_mode))
        return ::testing::AssertionFailure() << folder << " is no folder (a link?)";
    if (status.st_uid != ::getuid() || (status.st_mode & 07777) != 0700)
        return ::testing::AssertionFailure() << folder << " has owner " << status.st_uid << " and mode "
                                             << std::oct << (status.st_mode & 07777);
    if (!fs::is_empty(folder))
        return ::testing::AssertionFailure() << folder << " holds something";
    return ::testing::AssertionSuccess();
}

// Where the start is expected.
enum class Start { Own, NewInRuntime, NewInTemporary };

// Checks the start against what was expected; the runtime and temporary
// folders are those of the case.
void expect_start(const app::DialogStart& start, Start expected, const fs::path& runtime,
                  const fs::path& temporary, size_t candidates = 0)
{
    EXPECT_EQ(start.candidate, candidates); // the count of candidates: the program's own
    if (expected == Start::Own) {
        EXPECT_EQ(start.folder, app::own_empty_folder());
        return;
    }
    EXPECT_NE(start.folder, app::own_empty_folder());
    EXPECT_EQ(start.folder.parent_path(), expected == Start::NewInRuntime ? runtime : temporary);
    EXPECT_EQ(start.folder.filename().string().rfind("quorel-" + std::to_string(::getuid()) + "-dialog-", 0),
              0u)
        << start.folder;
    EXPECT_TRUE(private_and_empty(start.folder));
}

} // namespace

// The program's own start folder is handed to a dialog only when it passes
// every check; otherwise a new private empty folder is made, and taken again
// by the next dialog while it still holds nothing.
TEST(DialogStart, TheOwnFolderIsTakenOnlyWhenItPassesItsChecks)
{
    enum class Way {
        Fresh,
        Made,
        Link,
        OtherUsers,
        OpenToGroup,
        OpenToAll,
        HoldsAFile,
        HoldsALink,
        NoRuntime
    };
    const struct {
        const char* what;
        Way way;
        Start expected;
    } rows[] = {
        {"not there yet: made", Way::Fresh, Start::Own},
        {"made before and empty", Way::Made, Start::Own},
        {"a link to an empty private folder", Way::Link, Start::NewInRuntime},
        {"another user's", Way::OtherUsers, Start::NewInRuntime},
        {"open to the group", Way::OpenToGroup, Start::NewInRuntime},
        {"open to all", Way::OpenToAll, Start::NewInRuntime},
        {"holds a file", Way::HoldsAFile, Start::NewInRuntime},
        {"holds a link", Way::HoldsALink, Start::NewInRuntime},
        {"the runtime folder is missing", Way::NoRuntime, Start::NewInTemporary},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        const fs::path runtime = make_temp_dir("runtime") / "run";
        const fs::path temporary = make_temp_dir("temporary");
        if (row.way != Way::NoRuntime)
            fs::create_directory(runtime);
        const ScopedEnv runtimeEnv("XDG_RUNTIME_DIR", runtime.string());
        const ScopedEnv temporaryEnv("TMPDIR", temporary.string());
        const fs::path own = app::own_empty_folder();
        ASSERT_EQ(own.parent_path(), runtime);
        if (row.way != Way::Fresh && row.way != Way::NoRuntime && row.way != Way::Link) {
            fs::create_directory(own);
            fs::permissions(own, fs::perms::owner_all);
        }
        switch (row.way) {
        case Way::Link: {
            const fs::path target = make_temp_dir("target") / "empty";
            fs::create_directory(target);
            fs::permissions(target, fs::perms::owner_all);
            fs::create_directory_symlink(target, own);
            break;
        }
        case Way::OtherUsers:
            if (::geteuid() != 0) {
                std::cout << "skipped: only root gives a folder to another user\n";
                continue;
            }
            ASSERT_EQ(::chown(own.c_str(), 65534, 65534), 0);
            break;
        case Way::OpenToGroup:
            fs::permissions(own, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec);
            break;
        case Way::OpenToAll:
            fs::permissions(own, fs::perms::all);
            break;
        case Way::HoldsAFile:
            std::ofstream(own / "snap.png") << "x";
            break;
        case Way::HoldsALink:
            fs::create_directory_symlink(temporary, own / "elsewhere");
            break;
        default:
            break;
        }
        const app::DialogStart first = app::dialog_start_folder({}, kLimit);
        expect_start(first, row.expected, runtime, temporary);
        // The next dialog starts there again; nothing more is made.
        const app::DialogStart second = app::dialog_start_folder({}, kLimit);
        EXPECT_EQ(second.folder, first.folder);
        if (row.expected != Start::Own) {
            const auto entries = [](const fs::path& folder) {
                return std::distance(fs::directory_iterator(folder), fs::directory_iterator());
            };
            EXPECT_EQ(entries(first.folder.parent_path()), row.way == Way::NoRuntime ? 1 : 2)
                << "more was made than one folder";
        }
    }
}

// The ways a share that stops answering takes the own folder away: the
// runtime folder on the share, the own folder a link to it, or holding one.
// The caller never waits on the share, and the dialog gets a new private
// folder in a place that answered.
TEST(DialogStart, AStoppedShareNeverHoldsTheCallerOrGivesItsStart)
{
    enum class Way { RuntimeOnTheShare, OwnIsALinkToIt, OwnHoldsALinkToIt, TemporaryIsAHomeOnIt };
    const struct {
        const char* what;
        Way way;
        Start expected;
    } rows[] = {
        {"the runtime folder is the stopped mount", Way::RuntimeOnTheShare, Start::NewInTemporary},
        {"the own folder is a link to the stopped mount", Way::OwnIsALinkToIt, Start::NewInRuntime},
        {"the own folder holds a link to the stopped mount", Way::OwnHoldsALinkToIt, Start::NewInRuntime},
        // The candidates a dialog has: pictures, documents and the temporary
        // folder, here the home in /tmp whose pictures and documents are
        // links to the stopped mount; no runtime folder.
        {"the temporary folder is a home in /tmp that holds links to the stopped mount",
         Way::TemporaryIsAHomeOnIt, Start::NewInTemporary},
    };
    const fs::path pictures = app::path_from_wide(app::get_known_folder(app::kFolderPictures));
    const fs::path documents = app::path_from_wide(app::get_known_folder(app::kFolderDocuments));
    const ShortFolderLimits limits;
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        const fs::path base = make_temp_dir("stopped");
        StoppedMount mount(base / "backing", base / "share");
        if (!mount.mounted())
            GTEST_SKIP() << StoppedMount::kWhyNotMounted;
        const bool home = row.way == Way::TemporaryIsAHomeOnIt;
        const fs::path runtime = row.way == Way::RuntimeOnTheShare ? base / "share"
                                 : home                            ? make_temp_dir("runtime") / "gone"
                                                                   : make_temp_dir("runtime");
        const fs::path temporary = home ? pictures.parent_path() : make_temp_dir("temporary");
        const ScopedEnv runtimeEnv("XDG_RUNTIME_DIR", runtime.string());
        const ScopedEnv temporaryEnv("TMPDIR", temporary.string());
        std::vector<app::DialogCandidate> candidates;
        if (home) {
            for (const fs::path& folder : {pictures, documents}) {
                remove_home_folder(folder);
                fs::create_directory_symlink(base / "share", folder);
            }
            candidates = app::dialog_fallbacks();
        }
        const fs::path own = app::own_empty_folder();
        if (row.way == Way::OwnIsALinkToIt) {
            fs::create_directory_symlink(base / "share", own);
        } else if (row.way == Way::OwnHoldsALinkToIt) {
            fs::create_directory(own);
            fs::permissions(own, fs::perms::owner_all);
            fs::create_directory_symlink(base / "share", own / "share");
        }
        mount.stop();
        {
            MountWatchdog watchdog(mount, std::chrono::seconds(60));
            const size_t count = candidates.size();
            expect_start(app::dialog_start_folder(std::move(candidates), kLimit), row.expected, runtime,
                         temporary, count);
            EXPECT_FALSE(watchdog.fired()) << "the calling thread waited on the mount";
        }
        mount.goOn();
        if (home) {
            for (const fs::path& folder : {pictures, documents}) {
                fs::remove(folder);
                fs::create_directory(folder);
            }
        }
    }
}

namespace {

enum class EndWay { Untouched, FileSaved, NameTaken };

// The program of TheEndRemovesTheFoldersMadeThatHoldNothing: a process of
// its own (this test binary again), whose exit is the end. It makes the
// folder in the runtime folder given, does to it what the way says and exits.
[[noreturn]] void end_with_a_folder_made(const std::string& given)
{
    const EndWay way = static_cast<EndWay>(given.at(0) - '0');
    const fs::path runtime = given.substr(2);
    ::setenv("XDG_RUNTIME_DIR", runtime.c_str(), 1);
    ::setenv("TMPDIR", (runtime / "temporary").c_str(), 1);
    const fs::path made = app::dialog_start_folder({}, kLimit).folder;
    if (made.parent_path() != runtime)
        std::_Exit(3);
    if (way == EndWay::FileSaved)
        std::ofstream(made / "snap.png") << "x";
    if (way == EndWay::NameTaken) { // made while the folder was there: another one
        const fs::path other = runtime / "other";
        fs::create_directory(other);
        fs::permissions(other, fs::perms::owner_all);
        fs::remove(made);
        fs::rename(other, made);
    }
    std::exit(0);
}

constexpr const char* kEndChild = "QUOREL_TEST_DIALOG_END";

} // namespace

// The end removes a folder made for a dialog when it is still the one made and
// holds nothing: never a file the user saved in it, never a folder that took
// its name.
TEST(DialogStart, TheEndRemovesTheFoldersMadeThatHoldNothing)
{
    if (const char* given = std::getenv(kEndChild))
        end_with_a_folder_made(given);
    const struct {
        const char* what;
        EndWay way;
        bool kept;
    } rows[] = {
        {"untouched", EndWay::Untouched, false},
        {"a file saved in it", EndWay::FileSaved, true},
        {"another folder took its name", EndWay::NameTaken, true},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        const fs::path runtime = make_temp_dir("runtime");
        fs::create_directory(runtime / "temporary");
        // The own folder cannot be had: a folder is made in the runtime folder.
        const ScopedEnv runtimeEnv("XDG_RUNTIME_DIR", runtime.string());
        const fs::path own = app::own_empty_folder();
        fs::create_directory_symlink(make_temp_dir("elsewhere"), own);
        const ScopedEnv child(kEndChild, std::to_string(static_cast<int>(row.way)) + ":" + runtime.string());
        const std::string filter = "--gtest_filter=DialogStart.TheEndRemovesTheFoldersMadeThatHoldNothing";
        const char* argv[] = {"quorel_app_tests", filter.c_str(), nullptr};
        pid_t pid = 0;
        ASSERT_EQ(
            ::posix_spawn(&pid, "/proc/self/exe", nullptr, nullptr, const_cast<char* const*>(argv), environ),
            0);
        int status = 0;
        ASSERT_EQ(::waitpid(pid, &status, 0), pid);
        ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "the program ended with " << status;
        std::vector<fs::path> made;
        for (const auto& entry : fs::directory_iterator(runtime))
            if (entry.path() != own && entry.path() != runtime / "temporary")
                made.push_back(entry.path());
        EXPECT_EQ(made.size(), row.kept ? 1u : 0u);
        if (row.way == EndWay::FileSaved && made.size() == 1) {
            EXPECT_TRUE(fs::exists(made[0] / "snap.png"));
        }
    }
}

// The mount table names a mount point with a space (or a backslash) in an
// escaped form; read right, such a mount point in a folder is looked at apart
// from the folder, so that a stopped one never holds the folder's own calls.
TEST(MountTable, AMountPointWithASpaceInItsNameIsLookedAtApart)
{
    const ShortFolderLimits limits;
    for (const char* name : {"a share", "a\\share"}) {
        SCOPED_TRACE(name);
        const fs::path base = make_temp_dir("escaped");
        const fs::path holder = base / "holder";
        StoppedMount mount(base / "backing", holder / name);
        if (!mount.mounted())
            GTEST_SKIP() << StoppedMount::kWhyNotMounted;
        const fs::path answering = make_temp_dir("answering");
        mount.stop();
        {
            MountWatchdog watchdog(mount, std::chrono::seconds(60));
            const app::DialogStart start = app::dialog_start_folder({{holder}, {answering}}, kLimit);
            EXPECT_EQ(start.folder, answering);
            EXPECT_EQ(start.candidate, 1u);
            // The folder's own calls were not left to the mount.
            try {
                EXPECT_EQ(app::folder_names(holder), std::vector<std::string>{name});
            } catch (const std::exception& e) {
                ADD_FAILURE() << "the folder that holds the mount point does not answer: " << e.what();
            }
            EXPECT_FALSE(watchdog.fired()) << "the calling thread waited on the mount";
        }
        mount.goOn();
    }
}

// A folder made for a dialog is taken again by the next dialog only while it
// passes the checks it passed when it was made and is still the folder made:
// once something is saved in it, it is opened to others, or something else
// has its name, the next dialog gets a new private folder.
TEST(DialogStart, AFolderMadeBeforeIsTakenAgainOnlyWhileItPassesItsChecks)
{
    const struct {
        const char* what;
        std::function<void(const fs::path& made)> change; // empty: left as it is
    } rows[] = {
        {"left as it is", {}},
        {"a file saved in it", [](const fs::path& made) { std::ofstream(made / "snap.png") << "x"; }},
        {"opened to the group",
         [](const fs::path& made) {
             fs::permissions(made, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec);
         }},
        {"removed", [](const fs::path& made) { fs::remove(made); }},
        {"another empty private folder in its place",
         [](const fs::path& made) {
             fs::remove(made);
             fs::create_directory(made);
             fs::permissions(made, fs::perms::owner_all);
         }},
        {"a link to an empty private folder in its place",
         [](const fs::path& made) {
             const fs::path target = make_temp_dir("target") / "empty";
             fs::create_directory(target);
             fs::permissions(target, fs::perms::owner_all);
             fs::remove(made);
             fs::create_directory_symlink(target, made);
         }},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        const fs::path runtime = make_temp_dir("runtime");
        const ScopedEnv runtimeEnv("XDG_RUNTIME_DIR", runtime.string());
        const ScopedEnv temporaryEnv("TMPDIR", make_temp_dir("temporary").string());
        // The own folder cannot be had: a folder is made in the runtime folder.
        fs::create_directory_symlink(make_temp_dir("elsewhere"), app::own_empty_folder());
        const fs::path first = app::dialog_start_folder({}, kLimit).folder;
        ASSERT_EQ(first.parent_path(), runtime);
        if (row.change)
            row.change(first);
        const fs::path second = app::dialog_start_folder({}, kLimit).folder;
        EXPECT_EQ(second.parent_path(), runtime);
        if (!row.change) {
            EXPECT_EQ(second, first);
        } else {
            EXPECT_NE(second, first);
            EXPECT_TRUE(private_and_empty(second));
        }
    }
}

namespace {

constexpr const char* kRunChild = "QUOREL_TEST_DIALOG_RUN";
constexpr const char* kMadeAt = "made: ";

// A run of the program in a process of its own (this test binary again)
// that makes its folder for dialogs in the runtime folder given, says where,
// and runs on until it is killed.
[[noreturn]] void run_with_a_folder_made(const fs::path& runtime)
{
    ::setenv("XDG_RUNTIME_DIR", runtime.c_str(), 1);
    ::setenv("TMPDIR", runtime.c_str(), 1);
    const fs::path made = app::dialog_start_folder({}, kLimit).folder;
    std::printf("%s%s\n", kMadeAt, made.c_str());
    std::fflush(stdout);
    for (;;)
        ::pause();
}

// The folder the run says it made; empty when it said nothing within the limit.
fs::path folder_made_by(const ChildCase& run)
{
    for (const auto until = std::chrono::steady_clock::now() + kWaitLimit;
         std::chrono::steady_clock::now() < until;
         std::this_thread::sleep_for(std::chrono::milliseconds(5))) {
        const std::string said = run.output();
        if (const size_t at = said.find(kMadeAt);
            at != std::string::npos && said.find('\n', at) != std::string::npos)
            return said.substr(at + std::strlen(kMadeAt), said.find('\n', at) - at - std::strlen(kMadeAt));
    }
    return {};
}

// Waits for the sweep to end; whether it did within the limit.
struct SweepDone {
    std::mutex mutex;
    std::condition_variable changed;
    bool done = false;

    std::function<void(size_t)> callback()
    {
        return [this](size_t) {
            std::lock_guard lock(mutex);
            done = true;
            changed.notify_all();
        };
    }
    bool wait()
    {
        std::unique_lock lock(mutex);
        return changed.wait_for(lock, kWaitLimit, [this] { return done; });
    }
};

} // namespace

// The start removes the folders for dialogs that ended runs left (killed, or
// their end did not reach the place), and only those: a folder of the
// pattern, this user's, holding nothing, whose lock no running copy holds.
// A folder another running copy made stays, as do all others; what goes is
// told in the log.
TEST(DialogStart, TheStartRemovesOnlyTheFoldersThatEndedRunsLeft)
{
    if (const std::optional<std::string> given = ChildCase::given(kRunChild))
        run_with_a_folder_made(*given);
    const fs::path runtime = make_temp_dir("runtime");
    const ScopedEnv runtimeEnv("XDG_RUNTIME_DIR", runtime.string());
    const ScopedEnv temporaryEnv("TMPDIR", make_temp_dir("temporary").string());
    // The own folder cannot be had: the runs make theirs in the runtime folder.
    fs::create_directory_symlink(make_temp_dir("elsewhere"), app::own_empty_folder());
    const std::string prefix = "quorel-" + std::to_string(::getuid()) + "-dialog-";
    const auto folder = [&runtime](const std::string& name) {
        fs::create_directory(runtime / name);
        fs::permissions(runtime / name, fs::perms::owner_all);
        return runtime / name;
    };

    // Runs of the program: one killed, one still running.
    const fs::path children = make_temp_dir("runs");
    std::optional<ChildCase> killed(std::in_place, kRunChild, runtime.string(), children / "killed.txt",
                                    children);
    const fs::path killedMade = folder_made_by(*killed);
    ASSERT_EQ(killedMade.parent_path(), runtime) << killed->output();
    ::kill(killed->pid(), SIGKILL);
    killed->waitUntil(std::chrono::steady_clock::now() + kWaitLimit);
    const ChildCase running(kRunChild, runtime.string(), children / "running.txt", children);
    const fs::path runningMade = folder_made_by(running);
    ASSERT_EQ(runningMade.parent_path(), runtime) << running.output();

    const struct {
        const char* what;
        fs::path path;
        bool removed;
    } rows[] = {
        {"made by a run that was killed", killedMade, true},
        {"of the pattern and empty (a run whose end did not reach it)", folder(prefix + "Ab3xYz"), true},
        {"made by a run that still runs", runningMade, false},
        {"holding a file",
         [&] {
             const fs::path made = folder(prefix + "Hold01");
             std::ofstream(made / "snap.png") << "x";
             return made;
         }(),
         false},
        {"a link of the pattern to an empty folder",
         [&] {
             const fs::path target = make_temp_dir("target") / "empty";
             fs::create_directory(target);
             fs::permissions(target, fs::perms::owner_all);
             fs::create_directory_symlink(target, runtime / (prefix + "Link01"));
             return runtime / (prefix + "Link01");
         }(),
         false},
        {"a file of the pattern",
         [&] {
             std::ofstream(runtime / (prefix + "File01")) << "";
             return runtime / (prefix + "File01");
         }(),
         false},
        {"the program's own folder",
         [&] {
             fs::remove(app::own_empty_folder());
             return folder(prefix + "start");
         }(),
         false},
        {"another user's pattern", folder("quorel-" + std::to_string(::getuid() + 1) + "-dialog-Ab3xYz"),
         false},
        {"a longer name", folder(prefix + "Ab3xYz7"), false},
        {"another user's folder",
         [&] {
             const fs::path made = folder(prefix + "Other1");
             if (::geteuid() == 0) {
                 EXPECT_EQ(::chown(made.c_str(), 65534, 65534), 0);
             }
             return made;
         }(),
         ::geteuid() != 0},
    };

    const LogCapture log;
    SweepDone sweep;
    app::sweep_left_start_folders(sweep.callback());
    ASSERT_TRUE(sweep.wait()) << "the sweep did not end";
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        std::error_code error;
        EXPECT_EQ(!fs::exists(fs::symlink_status(row.path, error)), row.removed) << row.path;
        EXPECT_EQ(log.count(spdlog::level::info, "Removed the empty folder '" + row.path.string() + "'"),
                  row.removed ? 1 : 0);
    }
}

// The sweep runs on a thread of its own: the start never waits for it, and a
// place that does not answer holds it only up to the folder calls' limit;
// what lies there stays, and the log says why.
TEST(DialogStart, TheStartsSweepNeverWaitsOnAPlaceThatDoesNotAnswer)
{
    const fs::path runtime = make_temp_dir("runtime");
    const ScopedEnv runtimeEnv("XDG_RUNTIME_DIR", runtime.string());
    const ScopedEnv temporaryEnv("TMPDIR", make_temp_dir("temporary").string());
    const fs::path left = runtime / ("quorel-" + std::to_string(::getuid()) + "-dialog-Ab3xYz");
    fs::create_directory(left);
    fs::permissions(left, fs::perms::owner_all);
    const LogCapture log;
    SweepDone sweep;
    {
        HungFolder hung(runtime);
        app::sweep_left_start_folders(sweep.callback());
        ASSERT_TRUE(sweep.wait()) << "the sweep waited on the place for good";
        EXPECT_GT(hung.held(), 0);
        EXPECT_FALSE(hung.waitedOnBy(std::this_thread::get_id())) << "the start waited on the place";
        // The place answers again: the call held goes on, and removes nothing.
        hung.releaseAndWait();
    }
    EXPECT_TRUE(fs::exists(left));
    EXPECT_EQ(log.count(spdlog::level::warn, "The folder '" + runtime.string() + "' does not answer"), 1);
    EXPECT_EQ(log.count(spdlog::level::info, "Removed the empty folder '" + left.string() + "'"), 0);
}
