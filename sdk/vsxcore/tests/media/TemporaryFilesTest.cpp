// The library's temporary files: their names, whether their writer can still
// be at work, and the sweep at the first write into a folder, which removes
// what cut-off writes of the library left and nothing else.

#include "PlantedFiles.h"
#include "TempDir.h"
#include "TestImages.h"

#include "media/AtomicFile.h"
#include "media/ImageFiles.h"
#include "media/PixelFormats.h"
#include "media/TemporaryFiles.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fcntl.h>
#include <filesystem>
#include <iostream>
#include <mutex>
#include <set>
#include <sys/file.h>
#include <unistd.h>

namespace vsxsim::media::test {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

std::string own(const std::string& name, pid_t pid, const char* hex = "0badcafe")
{
    return "." + name + ".vsxcore-" + std::to_string(pid) + "-" + hex + ".tmp";
}

std::set<std::string> names_in(const fs::path& folder)
{
    std::set<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder))
        names.insert(entry.path().filename().string());
    return names;
}

// What the sweep told, line by line.
std::mutex g_told_mutex;
std::vector<std::string> g_told;

void record(const std::string& text)
{
    std::lock_guard lock(g_told_mutex);
    g_told.push_back(text);
}

class SweepLog {
public:
    SweepLog()
    {
        std::lock_guard lock(g_told_mutex);
        g_told.clear();
        set_sweep_log(record);
    }
    ~SweepLog() { set_sweep_log(nullptr); }
    std::vector<std::string> lines() const
    {
        std::lock_guard lock(g_told_mutex);
        return g_told;
    }
};

TEST(TemporaryFiles, OnlyNamesExactlyOfTheLibrarysFormCarryAWriter)
{
    const std::string made = fs::path(temporary_name("/some/folder/Image_1.bmp")).filename().string();
    EXPECT_EQ(temporary_writer(made), std::optional<pid_t>(::getpid())) << made;
    EXPECT_EQ(temporary_name("/some/folder/Image_1.bmp").rfind("/some/folder/.Image_1.bmp.vsxcore-", 0), 0u);
    // A name past what a folder takes is cut; the temporary's name still fits.
    const std::string longest = temporary_name(std::string(300, 'n'));
    EXPECT_LE(longest.size(), 255u);
    EXPECT_EQ(temporary_writer(longest), std::optional<pid_t>(::getpid())) << longest;

    const struct {
        std::string name;
        std::optional<pid_t> writer;
    } rows[] = {
        {".a.vsxcore-1234-0badcafe.tmp", 1234},
        {".report.pdf.vsxcore-4194304-00000000.tmp", 4194304},
        {"..profile.vsxcore-1234-0badcafe.tmp", 1234}, // a hidden target's
        {"..vsxcore-1234-0badcafe.tmp", std::nullopt},
        {".x.vsxcore-1.vsxcore-77-0badcafe.tmp", 77},
        {".vsxcore-1234-0badcafe.tmp", std::nullopt},    // no name of a target
        {"a.vsxcore-1234-0badcafe.tmp", std::nullopt},   // not hidden
        {".a.vsxcore-1234-0BADCAFE.tmp", std::nullopt},  // the library writes lower case
        {".a.vsxcore-1234-0badcaf.tmp", std::nullopt},   // seven digits
        {".a.vsxcore-1234-00badcafe.tmp", std::nullopt}, // nine
        {".a.vsxcore-1234-0badcafg.tmp", std::nullopt},
        {".a.vsxcore-01234-0badcafe.tmp", std::nullopt},
        {".a.vsxcore-0-0badcafe.tmp", std::nullopt},
        {".a.vsxcore--0badcafe.tmp", std::nullopt},
        {".a.vsxcore-1234567890-0badcafe.tmp", std::nullopt},
        {".a.vsxcore-12a4-0badcafe.tmp", std::nullopt},
        {".a.vsxcore-1234-0badcafe.tmp~", std::nullopt},
        {".a.vsxcore-1234-0badcafe.TMP", std::nullopt},
        {".a.vsxcore-1234_0badcafe.tmp", std::nullopt},
        {".a.vsxcorE-1234-0badcafe.tmp", std::nullopt},
        {".a-vsxcore-1234-0badcafe.tmp", std::nullopt},
        {".a.vsxcore1234-0badcafe.tmp", std::nullopt},
        // What older versions of the library and other programs write.
        {".report.pdf.writing.tmp", std::nullopt},
        {".data.csv.1234-0123abcd.tmp", std::nullopt},
        {".Image_97.bmp.quorel-1234-deadbeef.tmp", std::nullopt},
        {"", std::nullopt},
        {".", std::nullopt},
    };
    for (const auto& row : rows)
        EXPECT_EQ(temporary_writer(row.name), row.writer) << row.name;
}

// Whether the process a name carries can still be writing the file: not when
// no process has its id, when it has ended unreaped, nor when the one that has
// the id started after the file last changed (the id was given again).
TEST(TemporaryFiles, TheProcessTableTellsAnEndedWriterFromOneAtWork)
{
    const std::time_t now = std::time(nullptr);
    SleepingProcess sleeping;
    ZombieProcess zombie;
    const pid_t ended = ended_process();
    const struct {
        const char* what;
        pid_t pid;
        std::time_t lastChange;
        bool atWork;
    } rows[] = {
        {"this process, since its start", ::getpid(), now, true},
        {"this process, a day before its start", ::getpid(), now - 86'400, false},
        {"a process at work, since its start", sleeping.pid(), now + 1, true},
        {"a process at work, an hour before its start", sleeping.pid(), now - 3600, false},
        {"a process that ended", ended, now, false},
        {"a process that ended and is not reaped", zombie.pid(), now, false},
        {"no process", 0, now, false},
    };
    for (const auto& row : rows)
        EXPECT_EQ(writer_may_be_at_work(row.pid, row.lastChange), row.atWork) << row.what;
}

// The first image written into a folder sweeps it. Files of the library's
// form whose writer ended go, each with a line; everything another program, a
// writer at work or another user may still need stays, however old.
TEST(TemporaryFiles, TheFirstWriteIntoAFolderRemovesOnlyWhatEndedWritesOfTheLibraryLeft)
{
    TempDir dir;
    const pid_t ended = ended_process();
    const pid_t shell = ::getppid();
    ZombieProcess zombie;
    SleepingProcess sleeping;
    const bool asRoot = ::geteuid() == 0;

    enum Kind { File, Link, Folder };
    struct Row {
        std::string name;
        const char* what;
        bool goes;
        Kind kind = File;
    };
    std::vector<Row> rows = {
        {own("Image_1.bmp", ended), "its writer ended", true},
        {own("Image_2.bmp", zombie.pid()), "its writer ended, not reaped yet", true},
        {own("Image_3.bmp", sleeping.pid()), "its writer's id went to a process started later", true},
        {own("Image_4.bmp", sleeping.pid()), "its writer runs", false},
        {own("Image_5.bmp", ended), "held open by a running process", false},
        {own("Image_6.bmp", ended), "held locked by a writer", false},
        {own("Image_7.bmp", ended), "another link names the file", false},
        {own("Image_8.bmp", ended), "a link", false, Link},
        {own("Image_9.bmp", ended), "a folder", false, Folder},
        {own("Image_10.bmp", ended, "0BADCAFE"), "upper-case digits", false},
        {own("Image_11.bmp", ended) + "~", "a name beyond the form", false},
        {own("Image_12.bmp", ended).substr(1), "not hidden", false},
        {".Image_13.bmp.quorel-" + std::to_string(ended) + "-0badcafe.tmp", "another program's form", false},
        {".Image_14.bmp." + std::to_string(ended) + "-0badcafe.tmp", "an older form, writer ended", false},
        {".report.pdf.writing.tmp", "an older form, another user's", false},
        {".data.csv." + std::to_string(ended) + "-0123abcd.tmp", "an older form, held open", false},
        {".Image_97.bmp." + std::to_string(sleeping.pid()) + "-deadbeef.tmp", "an older form, nobody's",
         false},
        {".log." + std::to_string(shell) + "-00000001.tmp", "an older form, a shell's", false},
        {"notes.txt", "the user's file", false},
    };
    if (asRoot)
        rows.push_back({own("Image_15.bmp", ended), "another user's", false});
    else
        std::cout << "[ NOTE ] not root: no file of another user is planted\n";

    for (const Row& row : rows) {
        if (row.kind == File)
            plant(dir.file(row.name));
        else if (row.kind == Link)
            fs::create_symlink("notes.txt", dir.path() / row.name);
        else
            fs::create_directory(dir.path() / row.name);
    }
    fs::create_hard_link(dir.path() / own("Image_7.bmp", ended), dir.path() / "Image_7.bmp");
    for (const Row& row : rows)
        set_changed_ago(dir.file(row.name), 180s);
    set_changed_ago(dir.file(own("Image_3.bmp", sleeping.pid())), 3600s);
    set_changed_ago(dir.file(own("Image_4.bmp", sleeping.pid())), 0s);
    if (asRoot) {
        for (const std::string& name : {std::string(".report.pdf.writing.tmp"),
                                        ".Image_97.bmp." + std::to_string(sleeping.pid()) + "-deadbeef.tmp",
                                        own("Image_15.bmp", ended)})
            ASSERT_TRUE(give_to_another_user(dir.file(name)));
    }
    const SleepingProcess holding({dir.file(own("Image_5.bmp", ended)),
                                   dir.file(".data.csv." + std::to_string(ended) + "-0123abcd.tmp")});
    const int locked = ::open(dir.file(own("Image_6.bmp", ended)).c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_EQ(::flock(locked, LOCK_EX), 0);
    const std::set<std::string> before = names_in(dir.path());
    const SweepLog log;
    const TestImage image = make_image(pixfmt::BGRa8, 8, 6, 0, gradient);
    ASSERT_TRUE(save_bmp(image.view(), dir.file("new.bmp"), 0).ok());

    std::set<std::string> expected = before;
    expected.insert("new.bmp");
    std::vector<std::string> told;
    for (const Row& row : rows) {
        if (!row.goes)
            continue;
        expected.erase(row.name);
        const auto pid = temporary_writer(row.name);
        told.push_back("Removed '" + dir.file(row.name) + "', a temporary file that process " +
                       std::to_string(*pid) + " left unfinished when it ended");
    }
    EXPECT_EQ(names_in(dir.path()), expected);
    for (const Row& row : rows)
        EXPECT_EQ(!fs::exists(fs::symlink_status(dir.path() / row.name)), row.goes) << row.what;
    std::vector<std::string> lines = log.lines();
    std::sort(lines.begin(), lines.end());
    std::sort(told.begin(), told.end());
    EXPECT_EQ(lines, told);

    ::close(locked);
}

// A writer in another pid namespace (a container writing into a shared
// folder) is not in this process table, nor is its id in the name one: the
// lock it holds keeps its file, and the file goes once the lock is let go.
TEST(TemporaryFiles, AWriterThisProcessTableDoesNotShowKeepsItsFileByItsLock)
{
    TempDir dir;
    TempDir noProcesses;
    const std::string path = dir.file(own("Image_1.bmp", ended_process()));
    plant(path);
    const int locked = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_EQ(::flock(locked, LOCK_EX), 0);
    const std::string folder = dir.path().string() + "/";
    EXPECT_EQ(sweep_temporaries(folder, noProcesses.path().string()), 0u);
    EXPECT_TRUE(fs::exists(path));
    ::close(locked);
    EXPECT_EQ(sweep_temporaries(folder, noProcesses.path().string()), 1u);
    EXPECT_FALSE(fs::exists(path));
}

} // namespace
} // namespace vsxsim::media::test
