// The camera library's sweep of its own temporaries, seen from the program:
// a snap and a sequence written into folders where other programs, other
// users and killed writes have left hidden files. Only what the library's
// own killed writes left goes, each with a warning in the library's log.
// A binary of its own: the library reads where it logs once per process.

#include "ModelCameras.h"
#include "SavedImages.h"
#include "application/qt_context.h"
#include "model/PluginHost.h"
#include "support/FileHelpers.h"

#include <PlantedFiles.h>

#include <fstream>
#include <gtest/gtest.h>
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
        static const fs::path log = make_temp_dir("library-log") / "vsxsim.log";
        libraryLog = log;
        // Read once, when the first test initialises the library.
        setenv("VSXSIM_LOG", log.c_str(), 1);
        setenv("VSXSIM_LOG_LEVEL", "1", 1);
        ModelTest::SetUp();
        application::set_context(std::make_shared<application::qt_context>());
    }
    void TearDown() override
    {
        ModelTest::TearDown();
        app::Plugin::clear_plugins();
        application::set_context(nullptr);
    }

    // The lines of the library's log that tell of a removal.
    std::vector<std::string> removals() const
    {
        std::ifstream in(libraryLog);
        std::vector<std::string> lines;
        for (std::string line; std::getline(in, line);)
            if (line.find("Removed '") != std::string::npos)
                lines.push_back(line);
        return lines;
    }

    fs::path libraryLog;
};

} // namespace

TEST_F(LibraryTemporaries, ASnapAndASequenceRemoveOnlyWhatKilledWritesOfTheLibraryLeft)
{
    const pid_t ended = planted::ended_process();
    const planted::SleepingProcess running;
    const std::string shell = std::to_string(::getppid());
    const auto library = [](const char* name, pid_t pid) {
        return std::string(".") + name + ".vsxcore-" + std::to_string(pid) + "-0badcafe.tmp";
    };
    const std::string removed = library("Image_96.bmp", ended);
    const std::vector<std::string> kept = {
        ".report.pdf.writing.tmp",                                          // another user's
        ".data.csv." + std::to_string(ended) + "-0123abcd.tmp",             // held open by a running process
        ".Image_97.bmp." + std::to_string(running.pid()) + "-deadbeef.tmp", // nobody's, its process runs
        ".log." + shell + "-00000001.tmp",                                  // a running shell's id
        library("Image_98.bmp", running.pid()),                             // the library's, at work
        library("Image_99.bmp", ended),                                     // the library's, held open
        "notes.txt",
    };
    const fs::path snaps = make_temp_dir("snaps");
    const fs::path sequences = make_temp_dir("sequence");
    std::vector<std::unique_ptr<planted::SleepingProcess>> holders;
    for (const fs::path& folder : {snaps, sequences}) {
        for (const std::string& name : kept)
            planted::plant(folder / name);
        planted::plant(folder / removed);
        for (const std::string& name : {kept[0], kept[1], kept[2], kept[3], removed})
            planted::set_changed_ago(folder / name, 180s);
        if (::geteuid() == 0) {
            ASSERT_TRUE(planted::give_to_another_user(folder / kept[0]));
            ASSERT_TRUE(planted::give_to_another_user(folder / kept[2]));
        }
        holders.push_back(std::make_unique<planted::SleepingProcess>(
            std::vector<std::string>{folder / kept[1], folder / kept[5]}));
    }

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

    const struct {
        fs::path folder;
        std::set<std::string> written;
    } rows[] = {
        {snaps, {"Snap.bmp"}},
        {sequences, {"Image_0.bmp", "Image_1.bmp", "Image_2.bmp"}},
    };
    std::vector<std::string> told;
    for (const auto& row : rows) {
        SCOPED_TRACE(row.folder.string());
        std::set<std::string> expected(kept.begin(), kept.end());
        expected.insert(row.written.begin(), row.written.end());
        EXPECT_EQ(names_in(row.folder), expected);
        for (const std::string& name : row.written)
            EXPECT_TRUE(decode(row.folder / name).ok()) << name;
        told.push_back("[vsxsim] [warn] Removed '" + (row.folder / removed).string() +
                       "', a temporary file that process " + std::to_string(ended) +
                       " left unfinished when it ended");
    }
    EXPECT_EQ(removals(), told);
}
