// The camera library's sweep of its own temporaries, seen from the program:
// a snap and a sequence written into folders where other programs, other
// users and killed writes have left hidden files. Only what the library's
// own killed writes left goes, by the table both sweeps are judged by, each
// removal told in the program's log (where a user who starts the program
// from a desktop finds it) at the level the program runs the library at.

#include "HeldLibraryCalls.h"
#include "ModelCameras.h"
#include "SavedImages.h"
#include "app/ProgramEnd.h"
#include "application/qt_context.h"
#include "device/LibraryLog.h"
#include "model/PluginHost.h"
#include "support/FileHelpers.h"
#include "support/LogCapture.h"

#include <PlantedFiles.h>

#include <condition_variable>
#include <gtest/gtest.h>
#include <mutex>
#include <regex>
#include <thread>
#include <unistd.h>

using namespace quorel::test;
namespace fs = std::filesystem;
namespace planted = vsxsim::media::test;
using namespace std::chrono_literals;

namespace {

class LibraryTemporaries : public ModelTest {
protected:
    void SetUp() override
    {
        ModelTest::SetUp();
        application::set_context(std::make_shared<application::qt_context>());
    }
    void TearDown() override
    {
        ModelTest::TearDown();
        app::Plugin::clear_plugins();
        application::set_context(nullptr);
    }
};

std::string library_form(const std::string& target, pid_t writer)
{
    return "." + target + ".vsxcore-" + std::to_string(writer) + "-0badcafe.tmp";
}

} // namespace

TEST_F(LibraryTemporaries, ASnapAndASequenceRemoveOnlyWhatKilledWritesOfTheLibraryLeft)
{
    const fs::path snaps = make_temp_dir("snaps");
    const fs::path sequences = make_temp_dir("sequence");
    const planted::SleepingProcess running;
    const std::string shell = std::to_string(::getppid());
    std::vector<std::unique_ptr<planted::PlantedTemporaries>> tables;
    std::map<fs::path, std::set<std::string>> kept;
    for (const fs::path& folder : {snaps, sequences}) {
        tables.push_back(std::make_unique<planted::PlantedTemporaries>(folder.string(), library_form));
        const std::string ended = std::to_string(tables.back()->ended());
        // Near misses of the library's form, the older forms and other programs'.
        for (const std::string& name :
             {std::string(".report.pdf.writing.tmp"), ".data.csv." + ended + "-0123abcd.tmp",
              ".Image_97.bmp." + std::to_string(running.pid()) + "-deadbeef.tmp",
              ".log." + shell + "-00000001.tmp", ".Image_98.bmp.vsxcore-" + ended + "-0BADCAFE.tmp"}) {
            planted::plant(folder / name);
            planted::set_changed_ago(folder / name, 180s);
        }
        kept[folder] = names_in(folder);
        for (const auto& planted : tables.back()->planted())
            if (planted.row.goes)
                kept[folder].erase(planted.name);
    }

    // The program's route of the library's lines, as main sets it up.
    LogCapture log;
    const vsx::LibraryLogRoute route;
    // A snap, as the controller saves one.
    open(kUsbName);
    const OwnedFrame frame = pattern_frame(6, 4);
    model->save_image(frame.view, {}, model->current_controller()->deviceInfo(),
                      app::path_to_wide(snaps / "Snap.bmp"), 100);
    model->wait_for_saves();
    // A sequence of three images.
    app::SequenceViewData data;
    data.targetDirectory = app::path_to_wide(sequences);
    data.intervallSeconds = 0;
    data.endAfterFramesEnabled = true;
    data.endFrames = 3;
    app::ImageSequence& sequence = model->devices().begin()->second->sequence;
    sequence.setViewData(data);
    model->start();
    sequence.start();
    deliver(kUsbSerial, 4);
    model->wait_for_saves();
    // The sweeps run on the library's own thread; the flush waits for them.
    ASSERT_TRUE(vsxsim_flush(kDeliveryLimitMs));

    const struct {
        fs::path folder;
        std::set<std::string> written;
    } rows[] = {
        {snaps, {"Snap.bmp"}},
        {sequences, {"Image_0.bmp", "Image_1.bmp", "Image_2.bmp"}},
    };
    std::vector<std::string> told;
    for (size_t i = 0; i < std::size(rows); ++i) {
        const auto& row = rows[i];
        SCOPED_TRACE(row.folder.string());
        std::set<std::string> expected = kept[row.folder];
        expected.insert(row.written.begin(), row.written.end());
        EXPECT_EQ(names_in(row.folder), expected);
        for (const std::string& name : row.written)
            EXPECT_TRUE(decode(row.folder / name).ok()) << name;
        for (const auto& planted : tables[i]->planted()) {
            if (!planted.row.goes)
                continue;
            const std::string writer = std::to_string(planted.writer);
            told.push_back("Camera library: Removed '" + (row.folder / planted.name).string() +
                           "', a temporary file that a write of the camera library left unfinished: " +
                           (planted.row.standing == planted::Standing::IdReused
                                ? "its process number, " + writer +
                                      ", now belongs to a newer process, which started after the file last "
                                      "changed, so the process that wrote it has ended"
                                : "its writer, process " + writer + ", has ended"));
        }
    }
    std::vector<std::string> removals;
    for (const std::string& text : log.texts(spdlog::level::warn))
        if (text.find("Removed '") != std::string::npos)
            removals.push_back(text);
    std::sort(removals.begin(), removals.end());
    std::sort(told.begin(), told.end());
    EXPECT_EQ(removals, told);
}

// The program's end asks the writer's sweep and the library's sweep of a
// folder that does not answer (both held here) to stop at once and waits for
// them together: both are given up on within the one limit, each with its
// line in the program's log (the library's while the log still records it,
// and first: its wait takes the time, the writer's finds it spent), and
// taking the log back afterwards waits for nothing more. The end used to
// wait for the program's writer and sweep, then again as long for the
// library's sweep when it took its log back.
TEST_F(LibraryTemporaries, TheEndStopsEverySweepAtOnceAndWaitsForThemTogether)
{
    constexpr auto kLimit = 300ms;
    // The program's sweep is held where it asks the process table about a
    // stale temporary, the library's where it reads the folder.
    static std::mutex gateMutex;
    static std::condition_variable gateChanged;
    static bool asked = false;
    static bool open = false;
    static bool left = false;
    {
        std::lock_guard lock(gateMutex);
        asked = open = left = false;
    }
    app::StaleTemporaries stale;
    stale.writer = [](pid_t, std::time_t) {
        std::unique_lock lock(gateMutex);
        asked = true;
        gateChanged.notify_all();
        gateChanged.wait(lock, [] { return open; });
        left = true;
        gateChanged.notify_all();
        return app::TemporaryWriter::Gone;
    };
    const auto letGo = [] {
        vsxsim_clear_faults();
        std::unique_lock lock(gateMutex);
        open = true;
        gateChanged.notify_all();
        // The program's sweep, left to run, no longer uses the test's gate.
        return gateChanged.wait_for(lock, 600s, [] { return !asked || left; });
    };
    const fs::path folder = make_temp_dir("unanswering");
    const fs::path stalePath =
        folder / (".old.bmp.quorel-" + std::to_string(planted::ended_process()) + "-0badcafe.tmp");
    planted::plant(stalePath);
    planted::set_changed_ago(stalePath, 600s);
    ASSERT_GT(vsxsim_inject_fault(R"({"function": "vsx_temporaries_sweep", "hold": true})"), 0);

    LogCapture log;
    bool ended = true;
    {
        // The program's route of the library's lines, as main sets it up:
        // the end runs while it lives, and it goes after.
        const vsx::LibraryLogRoute route;
        const auto ending = std::make_shared<app::MainModel>(app::save_image_thread::ImageWriter{}, stale);
        const OwnedFrame frame = pattern_frame(6, 4);
        ending->save_image(frame.view, {}, vsx::DeviceInfo(), app::path_to_wide(folder / "Snap.bmp"), 100);
        ending->wait_for_saves();
        const auto until = std::chrono::steady_clock::now() + 600s;
        while (held_library_calls() == 0 && std::chrono::steady_clock::now() < until)
            std::this_thread::sleep_for(5ms);
        bool programHeld = false;
        {
            std::unique_lock lock(gateMutex);
            programHeld = gateChanged.wait_until(lock, until, [] { return asked; });
        }
        if (held_library_calls() == 0 || !programHeld) {
            letGo();
            FAIL() << "the sweeps were never held";
        }
        ended = ending->finish_saving(kLimit);
    }
    const bool released = letGo();
    app::ProgramEnd::reset();
    EXPECT_FALSE(ended);
    EXPECT_TRUE(released) << "the program's sweep never let the gate go";

    const std::string own = "The sweep of stale temporary files in '" + folder.string() +
                            "' did not end within 300 ms; it is left to end on its own";
    const std::regex library("Camera library: The sweep of temporary files in '" + folder.string() +
                             "/' did not end within (\\d+) ms; the library stops without it, and it is left "
                             "to end on its own");
    std::vector<std::string> givenUp;
    for (const std::string& text : log.texts(spdlog::level::warn))
        if (text.find("did not end") != std::string::npos)
            givenUp.push_back(text);
    ASSERT_EQ(givenUp.size(), 2u) << ::testing::PrintToString(givenUp);
    std::smatch told;
    ASSERT_TRUE(std::regex_match(givenUp[0], told, library)) << givenUp[0];
    EXPECT_LE(std::stoi(told[1]), 300) << "the library waited longer than the end's one limit";
    EXPECT_EQ(givenUp[1], own);
    EXPECT_EQ(log.count(spdlog::level::err, "The image writer did not finish"), 0);
    EXPECT_TRUE(fs::exists(folder / "Snap.bmp"));
    EXPECT_TRUE(fs::exists(stalePath)) << "the sweep was stopped before it removed it";
}
