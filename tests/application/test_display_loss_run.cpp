// The display lost while the program records, in the whole program run in
// this process (off-screen: the loss comes as Qt's xcb plug-in announces it,
// with its warning on the GUI thread). The program ends as the close by a
// termination signal does: the recording stops, its file is finished, the
// settings are written. Nothing processes an event meanwhile: on a real X
// display Qt would end the process at its next look at the lost display,
// which a posted event stands in for here. The ending ends the process, so
// the run is a death test's child; the killed X server itself is tried in
// test_program_display.cpp.

#include "InProcessRun.h"
#include "VideoProbe.h"
#include "app/AppFolders.h"
#include "app/Utf8.h"
#include "application/DisplayLoss.h"
#include "device/VideoRecorder.h"
#include "support/TempHome.h"
#include "support/WaitLimit.h"

#include <QAbstractButton>
#include <QTimer>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <string>
#include <thread>
#include <vsxsim.h>

namespace fs = std::filesystem;

namespace {

// A death test's child runs the test again from its start, in a HOME of its
// own: both use a fresh folder in the parent's.
void share_home_with_the_child()
{
    constexpr const char* kShared = "QUOREL_TEST_SHARED_HOME";
    if (const char* shared = std::getenv(kShared)) {
        fs::remove_all(quorel::test::test_home()); // the child's own, unused
        setenv("HOME", shared, 1);
    } else {
        const fs::path home = quorel::test::test_home() / "shared";
        fs::remove_all(home);
        fs::create_directories(home);
        setenv(kShared, home.c_str(), 1);
        setenv("HOME", home.c_str(), 1);
    }
    const fs::path home = std::getenv("HOME");
    setenv("XDG_CONFIG_HOME", (home / "config").c_str(), 1);
    setenv("XDG_DATA_HOME", (home / "data").c_str(), 1);
    setenv("XDG_CACHE_HOME", (home / "cache").c_str(), 1);
}

std::string read(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// The recording's file is finished only once the display is gone, a while
// after: the ending's wait for it goes round meanwhile.
void hold_the_finish_until_the_display_is_lost()
{
    vsxsim_inject_fault(R"({"function": "vsx_videowriter_finish_file", "hold": true})");
    std::thread([] {
        const auto until = std::chrono::steady_clock::now() + quorel::test::kWaitLimit;
        while (!application::display_lost() && std::chrono::steady_clock::now() < until)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        vsxsim_clear_faults();
    }).detach();
}

// The recording's encoder holds on to its frames from now on and never
// returns: the ending's wait for the file can only cut it short, after its
// limit (shortened here). Should the wait not end, the child says so.
void hold_the_encoder_for_good()
{
    vsxsim_inject_fault(R"({"function": "vsx_videowriter_encoder", "hold": true})");
    if (auto context = std::dynamic_pointer_cast<application::qt_context>(application::get_context()))
        context->setFinishWaitWithoutDisplay(std::chrono::milliseconds(200));
    std::thread([] {
        std::this_thread::sleep_for(quorel::test::kWaitLimit);
        std::fputs("the end waited for the encoder\n", stderr);
        std::_Exit(95);
    }).detach();
}

// Qt's xcb plug-in announces the loss, and ends the process at its next look
// at the display: a posted event stands in for that look.
void lose_the_display()
{
    QTimer::singleShot(0, [] {
        std::fputs("an event was processed after the display was lost\n", stderr);
        std::_Exit(98);
    });
    qWarning("The X11 connection broke (error 1). Did the X11 server die?");
}

// Runs the program, records from its camera, and loses the display once the
// file has grown (after the user's close, when `closed`, while the close waits
// for the file; with the encoder stuck, when `stuck`). The display's loss ends
// the process: it never returns.
[[noreturn]] void record_and_lose_the_display(const fs::path& video, bool closed, bool stuck)
{
    WatchBoxes watchBoxes(no_image_box);
    const auto giveUp = std::chrono::steady_clock::now() + quorel::test::kWaitLimit;
    enum { Starting, Recording, Closing } stage = Starting;
    std::function<void()> look = [&] {
        if (std::chrono::steady_clock::now() > giveUp) {
            std::fprintf(stderr, "gave up at stage %d\n", static_cast<int>(stage));
            std::_Exit(97);
        }
        std::error_code error;
        if (stage == Starting) {
            if (QAbstractButton* start = ribbon_button("AviCapture/AviCapture", "AviCapture/Start")) {
                start->click();
                stage = Recording;
            }
        } else if (const auto size = fs::file_size(video, error);
                   stage == Recording && !error && size > 64 * 1024) {
            if (stuck)
                hold_the_encoder_for_good();
            else
                hold_the_finish_until_the_display_is_lost();
            if (!closed)
                lose_the_display();
            stage = Closing;
            QTimer::singleShot(0, main_window(), &QWidget::close);
        } else if (stage == Closing && !app::VideoRecorder::finishingFiles().empty()) {
            lose_the_display();
        }
        QTimer::singleShot(10, look);
    };
    run_program(look);
    std::fputs("the run returned\n", stderr);
    std::_Exit(96);
}

// A death test's child runs the test again from its start: the one death
// test of each test below is all it runs of it besides the set-up.
void expect_the_recording_finished_and_the_settings_written(bool closed, bool stuck = false)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    share_home_with_the_child();
    setenv("QT_QPA_PLATFORM", "offscreen", 1);
    const fs::path data = app::path_from_wide(app::get_application_directory()) / "data";
    app::set_application_folders(app::path_to_wide(data), L"");
    const fs::path settings = app::path_from_wide(app::get_settings_directory());
    const fs::path video = app::path_from_wide(app::get_known_folder(app::kFolderDocuments)) / "video.avi";
    const std::string camera = "QU3-C13B-41000001";
    std::ofstream(settings / "configuration.json")
        << R"({"application-settings": {"devices": [{"name": ")" << camera
        << R"(", "scrollZoom": {"horizontal_flip": false, "rotation": 0.0, "vertical_flip": false,)"
        << R"( "zoom": 1.0}}], "image_directory": ""}})";

    EXPECT_EXIT(record_and_lose_the_display(video, closed, stuck),
                ::testing::ExitedWithCode(application::DisplayLoss::kExitStatus), "");

    // A file cut short states no length.
    const auto recorded = vsxsim::media::test::probe_video(video.string());
    EXPECT_FALSE(recorded.frames.empty());
    EXPECT_GT(recorded.duration, 0.0);
    EXPECT_NE(read(settings / "configuration.json").find("\"name\": \"" + camera + "\""), std::string::npos)
        << read(settings / "configuration.json");
    for (const char* file : {"window_settings.json", "avi-settings.json", "QU3-C13B-41000001_settings.json"})
        EXPECT_TRUE(fs::exists(settings / file)) << file;
}

} // namespace

TEST(DisplayLossRun, WhileRecordingTheFileIsFinishedAndTheSettingsWritten)
{
    expect_the_recording_finished_and_the_settings_written(false);
}

// The user's close has closed the cameras and written the camera list when
// the display goes: what the close did is not done again.
TEST(DisplayLossRun, WhileTheCloseWaitsForTheFileItIsFinishedAndTheCameraListKept)
{
    expect_the_recording_finished_and_the_settings_written(true);
}

// An encoder that never returns cannot keep the program alive once the display
// is gone, where no one can ask for the end again: the wait for its file is cut
// short after its limit, and the file keeps the frames encoded before.
TEST(DisplayLossRun, AFinishThatDoesNotEndIsCutShort)
{
    expect_the_recording_finished_and_the_settings_written(false, true);
}
