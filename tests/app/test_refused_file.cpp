// A settings file the program refused is kept beside it before the program
// first writes over it; one that cannot be kept is not written over at all.

#include "app/RefusedFile.h"
#include "app/TextFile.h"
#include "app/Utf8.h"
#include "support/FileHelpers.h"
#include "support/LogCapture.h"
#include "support/RefusedNotices.h"
#include "support/TempHome.h"
#include "support/WaitLimit.h"

#include <cerrno>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <gtest/gtest.h>
#include <sstream>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <thread>
#include <unistd.h>
#include <utility>
#include <vector>

namespace fs = std::filesystem;
using quorel::test::make_temp_dir;
using quorel::test::read_bytes;
using quorel::test::write_bytes;

namespace {

std::wstring wide(const fs::path& path)
{
    return app::path_to_wide(path);
}

} // namespace

// Each refusal of a run keeps its own copy: ".bad", then ".bad-2" past an
// earlier one, and so on; the copies are never replaced.
TEST(RefusedFile, IsKeptBesideUnderAFreeNameAndTheLogSaysWhere)
{
    const fs::path dir = make_temp_dir("refused");
    const fs::path file = dir / "configuration.json";
    const struct {
        const char* taken;    // kept copies already there
        const char* keptName; // where this refusal goes
    } rows[] = {
        {"", "configuration.json.bad"},
        {"configuration.json.bad", "configuration.json.bad-2"},
        {"configuration.json.bad configuration.json.bad-2 configuration.json.bad-3",
         "configuration.json.bad-4"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.keptName);
        for (const auto& entry : fs::directory_iterator(dir))
            fs::remove(entry.path());
        std::istringstream taken(row.taken);
        for (std::string name; taken >> name;)
            write_bytes(dir / name, "earlier copy");
        write_bytes(file, "{ what the user had");
        app::note_refused_file(wide(file));

        quorel::test::LogCapture log;
        app::write_text_file(wide(file), "{}");

        EXPECT_EQ(read_bytes(file), "{}");
        EXPECT_EQ(read_bytes(dir / row.keptName), "{ what the user had");
        std::istringstream again(row.taken);
        for (std::string name; again >> name;)
            EXPECT_EQ(read_bytes(dir / name), "earlier copy") << name;
        EXPECT_EQ(log.count(spdlog::level::warn, "The refused file '" + file.string() + "' is kept as '" +
                                                     (dir / row.keptName).string() +
                                                     "'; a new one takes its place."),
                  1);

        // Kept once: the next write of the run replaces the program's own file.
        app::write_text_file(wide(file), "{\"again\": 1}");
        EXPECT_EQ(read_bytes(file), "{\"again\": 1}");
        EXPECT_EQ(read_bytes(dir / row.keptName), "{ what the user had");
    }
}

// A file that was read, or was refused but read later, is replaced as before;
// one gone meanwhile leaves nothing to keep.
TEST(RefusedFile, FilesThatWereReadOrAreGoneAreReplacedAsBefore)
{
    const fs::path dir = make_temp_dir("readable");
    const fs::path read = dir / "window_settings.json";
    const fs::path readLater = dir / "configuration.json";
    const fs::path gone = dir / "measure-config.json";
    write_bytes(read, "old");
    write_bytes(readLater, "old");
    app::note_refused_file(wide(readLater));
    app::forget_refused_file(wide(readLater));
    app::note_refused_file(wide(gone));

    for (const fs::path& file : {read, readLater, gone})
        app::write_text_file(wide(file), "new");

    for (const fs::path& file : {read, readLater, gone})
        EXPECT_EQ(read_bytes(file), "new") << file;
    size_t files = 0;
    for ([[maybe_unused]] const auto& entry : fs::directory_iterator(dir))
        ++files;
    EXPECT_EQ(files, 3u) << "no .bad copy";
}

// Nine copies at most: the oldest makes room for the newest, and the names
// stay in the order the copies were kept (".bad" the oldest).
TEST(RefusedFile, WithEveryNameTakenTheOldestCopyMakesRoom)
{
    const fs::path dir = make_temp_dir("full");
    const fs::path file = dir / "window_settings.json";
    const auto copy = [&](int n) {
        return dir / ("window_settings.json" + (n == 1 ? std::string(".bad") : ".bad-" + std::to_string(n)));
    };
    for (int n = 1; n <= 9; ++n)
        write_bytes(copy(n), "kept " + std::to_string(n));

    for (int run = 1; run <= 2; ++run) {
        SCOPED_TRACE(run);
        write_bytes(file, "{ refused in run " + std::to_string(run));
        app::note_refused_file(wide(file));
        quorel::test::LogCapture log;
        ASSERT_NO_THROW(app::write_text_file(wide(file), "{}"));
        EXPECT_EQ(read_bytes(file), "{}");
        EXPECT_EQ(log.count(spdlog::level::warn, "Removed the oldest kept copy '" + copy(1).string()), 1);
    }
    for (int n = 1; n <= 7; ++n)
        EXPECT_EQ(read_bytes(copy(n)), "kept " + std::to_string(n + 2)) << n;
    EXPECT_EQ(read_bytes(copy(8)), "{ refused in run 1");
    EXPECT_EQ(read_bytes(copy(9)), "{ refused in run 2");
}

// Copies the user removed leave gaps: they are closed first, the copies
// moving down to the lowest free names in their order, and the new copy goes
// after them. No copy is dropped while a name is free.
TEST(RefusedFile, GapsAmongTheCopiesAreClosedAndNothingIsDropped)
{
    const fs::path dir = make_temp_dir("gaps");
    const fs::path file = dir / "avi-settings.json";
    const struct {
        std::vector<int> taken; // the copies there, oldest first
    } rows[] = {
        {{9}}, // the others long since removed: ".bad-9" becomes ".bad"
        {{3}},
        {{2, 5, 9}},
        {{1, 2, 3, 5, 6, 7, 8, 9}}, // eight copies and one gap: the new copy takes ".bad-9"
    };
    const auto copy = [&](size_t n) {
        return dir / ("avi-settings.json" + (n == 1 ? std::string(".bad") : ".bad-" + std::to_string(n)));
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.taken.size());
        for (const auto& entry : fs::directory_iterator(dir))
            fs::remove(entry.path());
        std::vector<std::string> contents; // in order of age, the new one last
        for (int n : row.taken) {
            write_bytes(copy(static_cast<size_t>(n)), "copy " + std::to_string(n));
            contents.push_back("copy " + std::to_string(n));
        }
        contents.push_back("{ refused");
        write_bytes(file, "{ refused");
        app::note_refused_file(wide(file));
        quorel::test::LogCapture log;
        app::write_text_file(wide(file), "{}");

        EXPECT_EQ(log.count(spdlog::level::warn, "Removed the oldest kept copy"), 0);
        EXPECT_EQ(log.count(spdlog::level::info, "moved down to the lowest free names"), 1);
        size_t files = 0;
        for ([[maybe_unused]] const auto& entry : fs::directory_iterator(dir))
            ++files;
        EXPECT_EQ(files, contents.size() + 1) << "every copy and the new file";
        for (size_t i = 0; i < contents.size(); ++i)
            EXPECT_EQ(read_bytes(copy(i + 1)), contents[i]) << copy(i + 1);
        EXPECT_EQ(read_bytes(file), "{}");
    }
}

// What leaves the contents as they were refused (a new mode or owner, a hard
// link a backup tool makes, an extended attribute) moves only the change time:
// the file is still the refused one, and is kept byte for byte.
TEST(RefusedFile, ANewModeOwnerLinkOrAttributeLeavesItTheRefusedFile)
{
    const fs::path dir = make_temp_dir("metadata");
    const fs::path file = dir / "configuration.json";
    int round = 0;
    const struct {
        const char* what;
        std::function<int()> change; // 0, or the errno of the failure
    } rows[] = {
        {"chmod", [&] { return ::chmod(file.c_str(), (++round % 2) ? 0600 : 0640) == 0 ? 0 : errno; }},
        {"chown", [&] { return ::chown(file.c_str(), ::getuid(), ::getgid()) == 0 ? 0 : errno; }},
        {"hard link",
         [&] {
             const fs::path backup = dir / ("backup-" + std::to_string(++round));
             return ::link(file.c_str(), backup.c_str()) == 0 ? 0 : errno;
         }},
        {"extended attribute",
         [&] {
             const std::string value = std::to_string(++round);
             return ::setxattr(file.c_str(), "user.quorel.test", value.data(), value.size(), 0) == 0 ? 0
                                                                                                     : errno;
         }},
    };
    const std::string refused = "{ \"application-settings\": { what the user had\r\n";
    std::vector<std::string> unsupported; // rows the file system here cannot make
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        for (const auto& entry : fs::directory_iterator(dir))
            fs::remove(entry.path());
        write_bytes(file, refused);
        struct stat noted {};
        ASSERT_EQ(::stat(file.c_str(), &noted), 0);
        app::note_refused_file(wide(file));
        // Changed until the change time moves (it may keep its value within
        // one tick of the file system's clock).
        const auto limit = std::chrono::steady_clock::now() + quorel::test::kWaitLimit;
        bool changed = false;
        for (struct stat now{}; !changed;) {
            const int error = row.change();
            if (error == ENOTSUP || error == EOPNOTSUPP)
                break;
            ASSERT_EQ(error, 0) << std::strerror(error);
            ASSERT_EQ(::stat(file.c_str(), &now), 0);
            changed =
                now.st_ctim.tv_sec != noted.st_ctim.tv_sec || now.st_ctim.tv_nsec != noted.st_ctim.tv_nsec;
            ASSERT_TRUE(changed || std::chrono::steady_clock::now() < limit) << "the change time never moved";
            if (!changed)
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        if (!changed) {
            // The file is as it was noted: a write now would show nothing.
            unsupported.push_back(row.what);
            continue;
        }

        quorel::test::LogCapture log;
        app::write_text_file(wide(file), "{}");
        EXPECT_EQ(read_bytes(file), "{}");
        EXPECT_EQ(read_bytes(dir / "configuration.json.bad"), refused);
        EXPECT_EQ(log.count(spdlog::level::info, "was written again since it was refused"), 0);
        EXPECT_EQ(log.count(spdlog::level::warn, "is kept as '" + (dir / "configuration.json.bad").string()),
                  1);
    }
    // A row that could not change the file checked nothing: the test says so
    // (the other rows have run, and a failure of theirs still fails it).
    if (!unsupported.empty()) {
        std::string rowsNotRun;
        for (const std::string& what : unsupported)
            rowsNotRun += (rowsNotRun.empty() ? "" : ", ") + what;
        GTEST_SKIP() << rowsNotRun << ": not supported by the file system here";
    }
}

// Only the very file that was refused is moved aside: one that a second
// instance or the user wrote since is replaced as usual.
TEST(RefusedFile, AFileWrittenSinceTheRefusalIsReplacedNotKept)
{
    const fs::path dir = make_temp_dir("since");
    const fs::path file = dir / "configuration.json";
    const struct {
        const char* what;
        std::function<void()> replace;
    } rows[] = {
        {"renamed over it",
         [&] {
             write_bytes(dir / "other", "{\"good\": 1}");
             fs::rename(dir / "other", file);
         }},
        {"rewritten in place",
         [&] {
             const auto before = fs::last_write_time(file);
             write_bytes(file, "{\"good\": 1}");
             fs::last_write_time(file, before + std::chrono::seconds(1));
         }},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        write_bytes(file, "{ refused");
        app::note_refused_file(wide(file));
        row.replace();
        quorel::test::LogCapture log;
        app::write_text_file(wide(file), "{}");
        EXPECT_EQ(read_bytes(file), "{}");
        EXPECT_FALSE(fs::exists(dir / "configuration.json.bad"));
        EXPECT_EQ(log.count(spdlog::level::info, "was written again since it was refused"), 1);
    }
    // The very file, still there: kept.
    write_bytes(file, "{ refused");
    app::note_refused_file(wide(file));
    app::write_text_file(wide(file), "{}");
    EXPECT_EQ(read_bytes(dir / "configuration.json.bad"), "{ refused");
}

TEST(RefusedFile, OneThatCannotBeMovedIsNotToBeWrittenOver)
{
    const fs::path dir = make_temp_dir("stuck");
    const fs::path file = dir / "window_settings.json";
    write_bytes(file, "{ refused");
    // The oldest "copy" is a folder with something in it: it is not removed.
    fs::create_directory(dir / "window_settings.json.bad");
    write_bytes(dir / "window_settings.json.bad" / "inside", "kept 1");
    for (int n = 2; n <= 9; ++n)
        write_bytes(dir / ("window_settings.json.bad-" + std::to_string(n)), "kept " + std::to_string(n));
    app::note_refused_file(wide(file));

    quorel::test::LogCapture log;
    EXPECT_THROW(app::write_text_file(wide(file), "{}"), std::runtime_error);
    EXPECT_EQ(log.count(spdlog::level::err, "cannot be moved aside"), 1);

    // Not later in the run either, even with a name free again.
    fs::remove(dir / "window_settings.json.bad-9");
    EXPECT_THROW(app::write_text_file(wide(file), "{}"), std::runtime_error);
    EXPECT_EQ(read_bytes(file), "{ refused");
    EXPECT_EQ(read_bytes(dir / "window_settings.json.bad" / "inside"), "kept 1");
    EXPECT_EQ(read_bytes(dir / "window_settings.json.bad-8"), "kept 8");
    EXPECT_FALSE(fs::exists(dir / "window_settings.json.bad-9"));
}

// The program hears of every copy it keeps, once, so that it can tell the user.
TEST(RefusedFile, EachKeptCopyIsToldOnce)
{
    const fs::path dir = make_temp_dir("told");
    quorel::test::RefusedNotices notices;
    auto& told = notices.told;
    const fs::path first = dir / "configuration.json";
    const fs::path second = dir / "measure-appearance.json";
    for (const fs::path& file : {first, second}) {
        write_bytes(file, "{ refused");
        app::note_refused_file(wide(file));
    }
    for (int round = 0; round < 2; ++round)
        for (const fs::path& file : {first, second, dir / "window_settings.json"})
            app::write_text_file(wide(file), "{}");
    using Told = std::vector<std::pair<std::wstring, std::wstring>>;
    EXPECT_EQ(told, (Told{{wide(first), wide(dir / "configuration.json.bad")},
                          {wide(second), wide(dir / "measure-appearance.json.bad")}}));
}
