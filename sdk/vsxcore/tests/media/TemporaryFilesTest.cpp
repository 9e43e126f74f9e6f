// The library's temporary files: their names, whether their writer can still
// be at work, and the sweep that the first write into a folder asks for,
// which removes what cut-off writes of the library left and nothing else, and
// which no write waits for.

#include "PlantedFiles.h"
#include "TempDir.h"
#include "TestImages.h"

#include "media/AtomicFile.h"
#include "media/ImageFiles.h"
#include "media/PixelFormats.h"
#include "media/TemporaryFiles.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <fcntl.h>
#include <filesystem>
#include <future>
#include <iostream>
#include <mutex>
#include <set>
#include <sys/file.h>
#include <sys/inotify.h>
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
        WriterState state;
    } rows[] = {
        {"this process, since its start", ::getpid(), now, WriterState::MayBeAtWork},
        {"this process, a day before its start", ::getpid(), now - 86'400, WriterState::IdReused},
        {"a process at work, since its start", sleeping.pid(), now + 1, WriterState::MayBeAtWork},
        {"a process at work, an hour before its start", sleeping.pid(), now - 3600, WriterState::IdReused},
        {"a process that ended", ended, now, WriterState::Ended},
        {"a process that ended and is not reaped", zombie.pid(), now, WriterState::Ended},
        {"no process", 0, now, WriterState::Ended},
    };
    for (const auto& row : rows)
        EXPECT_EQ(writer_state(row.pid, row.lastChange), row.state) << row.what;
}

// What the sweep tells of a removal: the file, and why its writer is known
// to be gone.
std::string removal_line(const std::string& path, const PlantedTemporaries::Planted& planted)
{
    const std::string pid = std::to_string(planted.writer);
    const std::string removed =
        "Removed '" + path + "', a temporary file that a write of the camera library left unfinished: ";
    if (planted.row.standing == Standing::IdReused)
        return removed + "its process number, " + pid +
               ", now belongs to a newer process, which started after the file last changed, so the "
               "process that wrote it has ended";
    return removed + "its writer, process " + pid + ", has ended";
}

// The first image written into a folder has it swept. The library's own
// temporaries go by the table every sweep is judged by, each with a line that
// says what was judged; names that are not exactly its form stay, however
// old and whoever wrote them.
TEST(TemporaryFiles, TheFirstWriteIntoAFolderRemovesOnlyWhatEndedWritesOfTheLibraryLeft)
{
    TempDir dir;
    const PlantedTemporaries table(
        dir.path().string(), [](const std::string& target, pid_t writer) { return own(target, writer); });
    const pid_t ended = table.ended();
    const pid_t shell = ::getppid();
    SleepingProcess sleeping;
    const std::vector<std::string> nearMisses = {
        own("Image_10.bmp", ended, "0BADCAFE"),                              // upper-case digits
        own("Image_11.bmp", ended) + "~",                                    // a name beyond the form
        own("Image_12.bmp", ended).substr(1),                                // not hidden
        ".Image_13.bmp.quorel-" + std::to_string(ended) + "-0badcafe.tmp",   // the program's form
        ".Image_14.bmp." + std::to_string(ended) + "-0badcafe.tmp",          // an older form, writer ended
        ".report.pdf.writing.tmp",                                           // an older form
        ".Image_97.bmp." + std::to_string(sleeping.pid()) + "-deadbeef.tmp", // an older form, nobody's
        ".log." + std::to_string(shell) + "-00000001.tmp",                   // an older form, a shell's
    };
    for (const std::string& name : nearMisses) {
        plant(dir.file(name));
        set_changed_ago(dir.file(name), 180s);
    }
    if (::geteuid() != 0)
        std::cout << "[ NOTE ] not root: no file of another user is planted\n";

    const std::set<std::string> before = names_in(dir.path());
    const SweepLog log;
    const TestImage image = make_image(pixfmt::BGRa8, 8, 6, 0, gradient);
    ASSERT_TRUE(save_bmp(image.view(), dir.file("new.bmp"), 0).ok());
    ASSERT_TRUE(wait_for_sweeps(std::chrono::steady_clock::now() + 600s));

    std::set<std::string> expected = before;
    expected.insert("new.bmp");
    std::vector<std::string> told;
    for (const auto& planted : table.planted()) {
        EXPECT_EQ(!fs::exists(fs::symlink_status(dir.path() / planted.name)), planted.row.goes)
            << planted.row.what;
        if (!planted.row.goes)
            continue;
        expected.erase(planted.name);
        told.push_back(removal_line(dir.file(planted.name), planted));
    }
    EXPECT_EQ(names_in(dir.path()), expected);
    std::vector<std::string> lines = log.lines();
    std::sort(lines.begin(), lines.end());
    std::sort(told.begin(), told.end());
    EXPECT_EQ(lines, told);
}

// A write never waits for a sweep: the first image into a folder is written
// while the sweep it asked for is held (here in its log line), and the sweep
// goes on once let go. The sweeps of all folders share one thread.
TEST(TemporaryFiles, AWriteDoesNotWaitForTheSweepItAskedFor)
{
    TempDir dir;
    const std::string leftover = dir.file(own("Image_1.bmp", ended_process()));
    plant(leftover);
    static std::mutex gateMutex;
    static std::condition_variable gateChanged;
    static bool told = false;
    static bool open = false;
    {
        std::lock_guard lock(gateMutex);
        told = false;
        open = false;
    }
    set_sweep_log([](const std::string&) {
        std::unique_lock lock(gateMutex);
        told = true;
        gateChanged.notify_all();
        gateChanged.wait(lock, [] { return open; });
    });
    const auto letGo = [] {
        std::lock_guard lock(gateMutex);
        open = true;
        gateChanged.notify_all();
    };

    const TestImage image = make_image(pixfmt::BGRa8, 8, 6, 0, gradient);
    auto written = std::async(std::launch::async, [&] {
        return save_png(image.view(), dir.file("first.png"), 0).ok() &&
               save_png(image.view(), dir.file("second.png"), 0).ok();
    });
    {
        // The sweep has removed the leftover and is held telling it.
        std::unique_lock lock(gateMutex);
        EXPECT_TRUE(gateChanged.wait_for(lock, 600s, [] { return told; }));
    }
    // Far beyond a write's time; a write that waits for the sweep waits for ever.
    const bool done = written.wait_for(60s) == std::future_status::ready;
    EXPECT_TRUE(done) << "the write waited for the sweep";
    letGo();
    EXPECT_TRUE(written.get());
    EXPECT_TRUE(wait_for_sweeps(std::chrono::steady_clock::now() + 600s));
    set_sweep_log(nullptr);
    EXPECT_FALSE(fs::exists(leftover));
    EXPECT_EQ(names_in(dir.path()), (std::set<std::string>{"first.png", "second.png"}));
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

// How often a folder is opened: inotify's open events on the folder itself.
// Each open is followed by its close, so no two events in a row are alike and
// merged.
class FolderOpens {
public:
    explicit FolderOpens(const std::string& folder) : fd_(::inotify_init1(IN_NONBLOCK | IN_CLOEXEC))
    {
        EXPECT_GE(fd_, 0);
        EXPECT_GE(::inotify_add_watch(fd_, folder.c_str(), IN_OPEN | IN_CLOSE_NOWRITE), 0);
    }
    ~FolderOpens() { ::close(fd_); }
    FolderOpens(const FolderOpens&) = delete;
    FolderOpens& operator=(const FolderOpens&) = delete;

    // The opens since the last call.
    int take()
    {
        int opens = 0;
        alignas(struct inotify_event) char buffer[64 * 1024];
        ssize_t got = 0;
        while ((got = ::read(fd_, buffer, sizeof buffer)) > 0) {
            for (char* at = buffer; at < buffer + got;) {
                const auto* event = reinterpret_cast<const struct inotify_event*>(at);
                opens += (event->mask & IN_OPEN) && event->len == 0 ? 1 : 0;
                at += sizeof(struct inotify_event) + event->len;
            }
        }
        return opens;
    }

private:
    int fd_;
};

// The open files of every process are read once per sweep, however many
// leftovers there are to judge, and not at all when none is: read once per
// leftover, a folder of two thousand took a hundred times as long. A table of
// processes of the test's own (as another pid namespace's) counts the reads,
// and its one process that holds a leftover open keeps it.
TEST(TemporaryFiles, ASweepReadsTheOpenFilesOfAllProcessesOnce)
{
    const struct {
        const char* what;
        int leftovers;     // of an ended writer
        bool writerAtWork; // and one of this process, just written
        int reads;         // of the table of processes
    } rows[] = {
        {"no leftover, a temporary being written", 0, true, 0},
        {"one leftover, held open", 1, false, 1},
        {"forty leftovers, one held open", 40, true, 1},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        TempDir dir;
        TempDir processes;
        const pid_t ended = ended_process();
        std::vector<std::string> leftovers;
        for (int i = 0; i < row.leftovers; ++i) {
            leftovers.push_back(own("Image_" + std::to_string(i) + ".bmp", ended));
            plant(dir.file(leftovers.back()));
        }
        if (row.writerAtWork)
            plant(dir.file(own("Image_at_work.bmp", ::getpid())));
        // The table: a process that holds the last leftover open, one with
        // other files open, and one whose descriptors cannot be read.
        fs::create_directories(processes.path() / "4100" / "fd");
        fs::create_symlink("/dev/null", processes.path() / "4100" / "fd" / "0");
        if (!leftovers.empty())
            fs::create_symlink(dir.file(leftovers.back()), processes.path() / "4100" / "fd" / "7");
        fs::create_directories(processes.path() / "4200" / "fd");
        fs::create_directories(processes.path() / "4300");
        fs::create_directories(processes.path() / "self" / "fd");

        FolderOpens opens(processes.path().string());
        const size_t removed = sweep_temporaries(dir.path().string() + "/", processes.path().string());
        EXPECT_EQ(opens.take(), row.reads);
        EXPECT_EQ(removed, leftovers.empty() ? 0u : leftovers.size() - 1);
        for (const std::string& name : leftovers)
            EXPECT_EQ(fs::exists(dir.file(name)), name == leftovers.back()) << name;
        EXPECT_EQ(fs::exists(dir.file(own("Image_at_work.bmp", ::getpid()))), row.writerAtWork);
    }
}

// A stop gives up on a sweep held up in a folder that does not answer (here
// by the hook, before it reads an entry) after its limit, says so, and
// leaves the thread to end on its own; the next write into a folder has a
// sweep again, and so has the folder given up on. The stop used to join the
// sweeping thread without a limit.
TEST(TemporaryFiles, AStopGivesUpOnASweepHeldUpInAFolderAndTheNextWriteSweepsAgain)
{
    static std::mutex gateMutex;
    static std::condition_variable gateChanged;
    static std::string heldFolder;
    static bool held = false;
    static bool open = false;
    TempDir slow;
    TempDir other;
    {
        std::lock_guard lock(gateMutex);
        heldFolder = slow.path().string() + "/";
        held = false;
        open = false;
    }
    // Held in the slow folder only, until let go.
    set_sweep_hook([](const std::string& folder) {
        std::unique_lock lock(gateMutex);
        if (open || folder != heldFolder)
            return;
        held = true;
        gateChanged.notify_all();
        gateChanged.wait(lock, [] { return open; });
    });
    const auto letGo = [] {
        std::lock_guard lock(gateMutex);
        open = true;
        gateChanged.notify_all();
    };
    const std::string slowLeftover = slow.file(own("Image_1.bmp", ended_process()));
    const std::string otherLeftover = other.file(own("Image_2.bmp", ended_process()));
    plant(slowLeftover);
    plant(otherLeftover);
    const SweepLog log;

    const TestImage image = make_image(pixfmt::BGRa8, 8, 6, 0, gradient);
    ASSERT_TRUE(save_bmp(image.view(), slow.file("first.bmp"), 0).ok());
    {
        std::unique_lock lock(gateMutex);
        ASSERT_TRUE(gateChanged.wait_for(lock, 600s, [] { return held; }));
    }
    auto stopping = std::async(std::launch::async, [] { return stop_sweeps(false, 50ms); });
    const bool returned = stopping.wait_for(60s) == std::future_status::ready;
    if (!returned)
        letGo();
    ASSERT_TRUE(returned) << "the stop waited for the held sweep";
    EXPECT_FALSE(stopping.get());
    const std::vector<std::string> told = log.lines();
    EXPECT_EQ(told, std::vector<std::string>{"The sweep of temporary files in '" + slow.path().string() +
                                             "/' did not end within 50 ms; the library stops without it, "
                                             "and it is left to end on its own"});
    EXPECT_TRUE(wait_for_sweeps(std::chrono::steady_clock::now() + 600s))
        << "the sweep given up on is waited for";

    // A new thread sweeps the next folder written into while the one given
    // up on is still held.
    ASSERT_TRUE(save_bmp(image.view(), other.file("second.bmp"), 0).ok());
    ASSERT_TRUE(wait_for_sweeps(std::chrono::steady_clock::now() + 600s));
    EXPECT_FALSE(fs::exists(otherLeftover));
    EXPECT_TRUE(fs::exists(slowLeftover));
    letGo();
    ASSERT_TRUE(save_bmp(image.view(), slow.file("third.bmp"), 0).ok());
    ASSERT_TRUE(wait_for_sweeps(std::chrono::steady_clock::now() + 600s));
    set_sweep_hook(nullptr);
    EXPECT_FALSE(fs::exists(slowLeftover)) << "the folder given up on is swept at its next write";
    EXPECT_EQ(log.lines().size(), 3u);
}

// A stop takes effect at the folder entry the sweep is at: a sweep of a
// folder of many entries, held at one of them (as a folder on a share that
// stopped answering holds it) while the stop is asked, reads no entry after
// it and removes nothing. Without its look at the stop flag before each
// entry, a stop would wait for the listing of the whole folder (and a
// folder that answers slowly would have it give up on the sweep).
TEST(TemporaryFiles, AStopEndsTheSweepAtTheFolderEntryItIsAt)
{
    constexpr int kLeftovers = 400;
    constexpr int kHeldAt = 40; // the entry read while the stop is asked
    static std::mutex gateMutex;
    static std::condition_variable gateChanged;
    static int read = 0;
    static bool held = false;
    static bool open = false;
    static std::atomic<bool> stop{false};
    {
        std::lock_guard lock(gateMutex);
        read = 0;
        held = false;
        open = false;
    }
    stop = false;
    TempDir dir;
    const pid_t ended = ended_process();
    for (int i = 0; i < kLeftovers; ++i)
        plant(dir.file(own("Image_" + std::to_string(i) + ".bmp", ended)));
    const std::set<std::string> before = names_in(dir.path());
    set_sweep_hook([](const std::string&) {
        std::unique_lock lock(gateMutex);
        if (++read != kHeldAt)
            return;
        held = true;
        gateChanged.notify_all();
        gateChanged.wait(lock, [] { return open; });
    });
    const SweepLog log;
    auto sweeping = std::async(std::launch::async, [&dir] {
        return sweep_temporaries(dir.path().string() + "/", "/proc", [] { return stop.load(); });
    });
    {
        std::unique_lock lock(gateMutex);
        const bool reached = gateChanged.wait_for(lock, 600s, [] { return held; });
        stop = true;
        open = true;
        gateChanged.notify_all();
        ASSERT_TRUE(reached) << "the sweep never came to the entry";
    }
    const size_t removed = sweeping.get();
    set_sweep_hook(nullptr);
    {
        std::lock_guard lock(gateMutex);
        EXPECT_EQ(read, kHeldAt) << "the sweep read entries after it was stopped";
    }
    EXPECT_EQ(removed, 0u);
    EXPECT_EQ(names_in(dir.path()), before);
    EXPECT_TRUE(log.lines().empty());
}

} // namespace
} // namespace vsxsim::media::test
