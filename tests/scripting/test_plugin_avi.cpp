// The recording plug-in in the main controller over simulated cameras: videos
// recorded from the ribbon tab and read back with libavformat (codec, size,
// frames, orientation, burnt-in overlays), the controls' states, the stored
// settings and the files they lead to, and what happens when a recording
// cannot start or go on.

#include "PluginFixture.h"
#include "VideoProbe.h"
#include "app/Localization.h"
#include "device/PropertyMap.h"
#include "filter/ImageTransform.h"
#include "model/RoiFormat.h"
#include "support/LogCapture.h"
#include "support/RecorderPace.h"
#include "support/TempHome.h"

#include <QAbstractSpinBox>
#include <QLineEdit>
#include <fmt/format.h>
#include <future>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

using namespace quorel::test;
namespace fs = std::filesystem;
namespace probe = vsxsim::media::test;

namespace {

probe::ProbedVideo probe_file(const fs::path& path)
{
    return probe::probe_video(path.string());
}

// Mean absolute difference between a decoded frame's luma and the luma of
// the image (RGB32: blue, green, red) in limited range, outside a top-left block.
double luma_difference(const probe::DecodedFrame& frame, const kyr_kelvane::image_descriptor& image,
                       int skipW, int skipH)
{
    double sum = 0.0;
    int count = 0;
    for (int y = 0; y < frame.height && y < static_cast<int>(image.height); ++y)
        for (int x = 0; x < frame.width && x < static_cast<int>(image.width); ++x) {
            if (x < skipW && y < skipH)
                continue;
            const uint8_t* p = image.row(static_cast<uint32_t>(y)) + x * 4;
            const double luma = 16.0 + (65.481 * p[2] + 128.553 * p[1] + 24.966 * p[0]) / 255.0;
            sum += std::abs(frame.luma(x, y) - luma);
            ++count;
        }
    return count ? sum / count : 1e9;
}

double block_luma(const probe::DecodedFrame& frame)
{
    double sum = 0.0;
    for (int y = 2; y < 6; ++y)
        for (int x = 2; x < 14; ++x)
            sum += frame.luma(x, y);
    return sum / 48.0;
}

} // namespace

class AviTest : public PluginTest {
public:
    // Every test leaves its files finished (see finishFiles).
    void TearDown() override
    {
        EXPECT_TRUE(app::VideoRecorder::waitForFinishes(quorel::test::kWaitLimit));
        PluginTest::TearDown();
    }

    void start() { aviButton("Start")->click(); }
    // Stop, then every file finished and its report shown (the next tick).
    void stop()
    {
        aviButton("Stop")->click();
        finishFiles();
    }
    void finishFiles()
    {
        ASSERT_TRUE(app::VideoRecorder::waitForFinishes(quorel::test::kWaitLimit));
        tick();
    }
    void pause() { aviButton("Pause")->click(); }
    fs::path file() { return app::path_from_wide(aviWorkspace()->fileName()); }
    bool recording() { return aviWorkspace()->state().recording; }

    // The camera's frames one at a time, each once a recording of that camera
    // handed the one before to the writer: a camera no faster than the
    // encoder, so that every frame reaches the file.
    void deliver(const char* serial, int frames)
    {
        for (int i = 0; i < frames; ++i) {
            PluginTest::deliver(serial, 1);
            settle(serial);
        }
    }
    void settle(const char* serial)
    {
        for (const auto& entry : model->devices())
            if (entry.second->controller()->deviceInfo().serial() == serial) {
                ASSERT_TRUE(quorel::test::wait_until_handed(entry.second->controller()->recorder()));
            }
    }

    // Steps the USB camera's clock by an even number of frame slots while it
    // drops every second frame, and waits for the half it delivers.
    void stepDropping(int frameSlots)
    {
        ASSERT_EQ(frameSlots % 2, 0);
        for (int i = 0; i < frameSlots; i += 2) {
            const int before = events->frames(kUsbSerial);
            ASSERT_TRUE(vsxsim_step(kUsbSerial, 2));
            ASSERT_TRUE(events->waitForFrames(kUsbSerial, before + 1));
            ASSERT_TRUE(vsxsim_flush(quorel::test::kDeliveryLimitMs));
            settle(kUsbSerial);
        }
    }
};

// A fresh installation records the selected camera into <Documents>/video.avi
// with H.264: as many frames as the camera delivered while it recorded.
TEST_F(AviTest, AFreshInstallationRecordsIntoDocumentsWithH264)
{
    makePluginController();
    openUsb();
    EXPECT_EQ(aviButton("Start")->icon, L"start_capture.png");
    EXPECT_EQ(aviButton("Pause")->icon, L"pause.png");
    EXPECT_TRUE(aviButton("Pause")->checkable);
    EXPECT_EQ(aviButton("Stop")->icon, L"stop.png");
    EXPECT_EQ(aviButton("Settings")->icon, L"Settings.png");
    EXPECT_EQ(aviButton("Filename")->icon, L"filename.png");
    ASSERT_TRUE(codecButton());
    EXPECT_EQ(codecButton()->icon, L"codec.png");
    EXPECT_EQ(codecButton()->entries, (std::vector<std::wstring>{L"H264", L"H265"}));
    EXPECT_EQ(codecButton()->checkedItem, L"H264");

    EXPECT_EQ(file(), documents() / "video.avi");
    deliver(kUsbSerial, 2); // not recorded
    start();
    EXPECT_TRUE(recording());
    deliver(kUsbSerial, 6);
    stop();
    EXPECT_FALSE(recording());
    const probe::ProbedVideo video = probe_file(documents() / "video.avi");
    EXPECT_EQ(video.container, "avi");
    EXPECT_EQ(video.codec, "h264");
    const app::VideoFormat format = model->current_controller()->videoformat();
    EXPECT_EQ(video.width, format.width);
    EXPECT_EQ(video.height, format.height);
    EXPECT_EQ(video.frames.size(), 6u);
}

// Choosing H.264 gives the file ".mp4"; the live view turned by 90 degrees and
// mirrored gives frames turned and mirrored the same way, with the enabled
// scripts burnt in (unless one keeps them out of recordings).
TEST_F(AviTest, FramesAreTurnedAndFlippedLikeTheLiveViewWithTheOverlaysBurntIn)
{
    useScripts({{"block.lua", kBlockScript}, {"gate.lua", kGateScript}});
    makePluginController();
    openUsb();
    codecButton()->choose(L"H264");
    EXPECT_EQ(file(), documents() / "video.mp4");
    const auto live = liveOf(kUsbSerial);
    live->setAngle(90.0f);
    live->toggleFlipHorizontal();
    overlay->workspaceForDevice(usb())->scriptManager()->setEnabled("block", true);
    pluginView->button("Recording/Settings/Settings")->click();
    ASSERT_TRUE(avi->dialog());
    aviWorkspace()->setQuality(100);

    keeper->keep = true;
    start();
    deliver(kUsbSerial, 5);
    stop();
    keeper->keep = false;
    const probe::ProbedVideo video = probe_file(documents() / "video.mp4");
    EXPECT_EQ(video.container, "mov,mp4,m4a,3gp,3g2,mj2");
    EXPECT_EQ(video.codec, "h264");
    const app::VideoFormat format = model->current_controller()->videoformat();
    EXPECT_EQ(video.width, format.height) << "turned by 90 degrees";
    EXPECT_EQ(video.height, format.width);
    ASSERT_EQ(video.frames.size(), 5u);
    ASSERT_EQ(keeper->frames.size(), 5u);

    std::shared_ptr<ImageUtil::Image> target;
    const kyr_kelvane::image_descriptor frame = ImageUtil::image_view_of(*keeper->frames[0]);
    const auto expected = ImageUtil::transformImage(frame, 90, false, true, target);
    const double right = luma_difference(video.frames[0], ImageUtil::image_view_of(*expected), 16, 8);
    std::shared_ptr<ImageUtil::Image> other;
    const auto unflipped = ImageUtil::transformImage(frame, 90, false, false, other);
    const double wrong = luma_difference(video.frames[0], ImageUtil::image_view_of(*unflipped), 16, 8);
    EXPECT_LT(right, 4.0);
    EXPECT_GT(wrong, 5.0 * right);
    EXPECT_GT(block_luma(video.frames[0]), 220.0) << "the script's block is burnt in";

    overlay->workspaceForDevice(usb())->scriptManager()->setEnabled("gate", true);
    keeper->frames.clear();
    keeper->keep = true;
    pluginView->answers = {true};
    start();
    deliver(kUsbSerial, 2);
    stop();
    const probe::ProbedVideo gated = probe_file(documents() / "video.mp4");
    ASSERT_EQ(gated.frames.size(), 2u);
    std::shared_ptr<ImageUtil::Image> gatedTarget;
    const auto gatedImage =
        ImageUtil::transformImage(ImageUtil::image_view_of(*keeper->frames[0]), 90, false, true, gatedTarget);
    EXPECT_LT(luma_difference(gated.frames[0], ImageUtil::image_view_of(*gatedImage), 0, 0), 4.0)
        << "no block: the overlay flag keeps scripts out of recordings";
}

// A second Start with the file present asks first; No records nothing and
// leaves the file, Yes records it anew.
TEST_F(AviTest, StartAsksBeforeReplacingAFile)
{
    makePluginController();
    openUsb();
    start();
    deliver(kUsbSerial, 3);
    stop();
    const std::string first = fileText(file());
    pluginView->answers = {false};
    start();
    ASSERT_EQ(pluginView->questions.size(), 1u);
    // Asked as every replace question is.
    EXPECT_EQ(pluginView->questions[0].title, L"Confirm replace");
    EXPECT_EQ(pluginView->questions[0].text, L"\"video.avi\" already exists.\nDo you want to replace it?");
    EXPECT_FALSE(recording());
    EXPECT_TRUE(aviButton("Start")->enabled);
    deliver(kUsbSerial, 2);
    EXPECT_EQ(fileText(file()), first);

    pluginView->answers = {true};
    start();
    deliver(kUsbSerial, 4);
    stop();
    EXPECT_EQ(probe_file(file()).frames.size(), 4u);
}

// "H265" makes the file an MP4 (no AVI file can hold H.265), also in an open
// settings dock, and the next recording is H.265.
TEST_F(AviTest, H265RecordsIntoAnMp4)
{
    makePluginController();
    openUsb();
    pluginView->button("Recording/Settings/Settings")->click();
    ASSERT_TRUE(avi->dialog());
    codecButton()->choose(L"H265");
    EXPECT_EQ(file(), documents() / "video.mp4");
    EXPECT_EQ(aviWorkspace()->codec(), "H265");
    auto* dock = dynamic_cast<app::QtView::QtPropertyView*>(avi->dialog());
    ASSERT_TRUE(dock);
    EXPECT_EQ(dock->findChild<QComboBox*>()->currentText(), "H265");
    bool shown = false;
    for (QLineEdit* field : dock->findChildren<QLineEdit*>())
        shown = shown || field->text().toStdString() == (documents() / "video.mp4").string();
    EXPECT_TRUE(shown) << "the dock shows the new file";
    start();
    deliver(kUsbSerial, 3);
    stop();
    const probe::ProbedVideo video = probe_file(documents() / "video.mp4");
    EXPECT_EQ(video.codec, "hevc");
    EXPECT_EQ(video.frames.size(), 3u);
}

// Paused frames are left out; pausing while not recording does nothing;
// stopping while paused and starting again records nothing until Pause is
// released.
TEST_F(AviTest, PausedFramesAreLeftOut)
{
    makePluginController();
    openUsb();
    pause();
    tick();
    EXPECT_FALSE(aviWorkspace()->state().paused);
    EXPECT_FALSE(aviButton("Pause")->checked);

    start();
    deliver(kUsbSerial, 3);
    pause();
    EXPECT_TRUE(aviButton("Pause")->checked);
    deliver(kUsbSerial, 4);
    pause();
    EXPECT_FALSE(aviButton("Pause")->checked);
    deliver(kUsbSerial, 2);
    stop();
    EXPECT_EQ(probe_file(file()).frames.size(), 5u);

    pluginView->answers = {true, true};
    start();
    pause();
    stop();
    start();
    EXPECT_TRUE(aviButton("Pause")->checked) << "still paused";
    deliver(kUsbSerial, 3);
    pause();
    deliver(kUsbSerial, 2);
    stop();
    EXPECT_EQ(probe_file(file()).frames.size(), 2u);
}

// A camera that sends only every second frame (its Simulation feature) gives
// a video that plays as long as the recording ran, each frame at the time it
// was taken: ten seconds of the camera's clock recorded and a second paused
// in the middle play ten seconds, in every container and with either codec,
// and the paused second leaves no gap. The clock is the camera's own,
// stepped by the test, so a busy machine changes nothing. Frames used to be
// numbered one after another: the video played five seconds.
TEST_F(AviTest, AVideoPlaysAsLongAsTheRecordingRanThoughTheCameraDropsFrames)
{
    makePluginController();
    openUsb();
    const double fps = model->current_controller()->framerate();
    ASSERT_GT(fps, 1.0);
    // Whole seconds of frame slots, rounded to even counts.
    const int second = 2 * static_cast<int>(std::lround(fps / 2));
    const double period = 1.0 / fps;
    ASSERT_TRUE(vsxsim_camera_write(kUsbSerial, "SimFrameDropEveryN", "2"));
    const struct {
        const wchar_t* codec;
        const char* name;
    } cases[] = {
        {L"H264", "drops.avi"}, {L"H264", "drops.mp4"}, {L"H264", "drops.mov"},
        {L"H264", "drops.mkv"}, {L"H265", "drops.mp4"}, {L"H265", "drops.mkv"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(app::wide_to_utf8(c.codec) + " " + c.name);
        codecButton()->choose(c.codec);
        aviWorkspace()->setFileName(app::path_to_wide(documents() / c.name));
        pluginView->answers = {true};
        start();
        stepDropping(5 * second);
        pause();
        stepDropping(second);
        pause();
        stepDropping(5 * second);
        stop();

        const probe::ProbedVideo video = probe_file(documents() / c.name);
        ASSERT_EQ(video.frames.size(), static_cast<size_t>(5 * second)) << "every frame the camera sent";
        EXPECT_NEAR(video.duration, 10.0, 0.5);
        EXPECT_NEAR(video.frames.back().time, 10.0 - 2 * period, 0.5);
        double longest = 0.0;
        for (size_t i = 1; i < video.frames.size(); ++i)
            longest = std::max(longest, video.frames[i].time - video.frames[i - 1].time);
        EXPECT_LT(longest, 2.5 * period) << "the pause left a gap";
    }
    ASSERT_TRUE(vsxsim_camera_write(kUsbSerial, "SimFrameDropEveryN", "0"));
}

// A frame that arrives while no live view shows the camera is not recorded.
TEST_F(AviTest, WithoutALiveViewNoFrameIsRecorded)
{
    makePluginController();
    openUsb();
    start();
    controller->remove_live_view(usb());
    deliver(kUsbSerial, 3);
    EXPECT_EQ(model->current_controller()->recorder().framesWritten(), 0);
    stop();
    EXPECT_FALSE(fs::exists(file())) << "the file begins with the first frame";
}

// While recording: Start, Filename, Codec and the dock's rows are disabled,
// Stop and Pause enabled; without a camera everything is disabled and the
// dock closes.
TEST_F(AviTest, TheControlsFollowTheRecording)
{
    makePluginController();
    openUsb();
    pluginView->button("Recording/Settings/Settings")->click();
    auto* dock = dynamic_cast<app::QtView::QtPropertyView*>(avi->dialog());
    ASSERT_TRUE(dock);
    EXPECT_EQ(dock->windowTitle(), "Recording Settings");
    const auto rowsEnabled = [&] {
        std::vector<bool> states;
        states.push_back(dock->findChild<QComboBox*>()->isEnabled());
        states.push_back(dock->findChild<QCheckBox*>()->isEnabled());
        states.push_back(dock->findChild<QAbstractSpinBox*>()->isEnabled());
        return states;
    };
    const auto states = [&] {
        return std::vector<bool>{aviButton("Start")->enabled,    aviButton("Stop")->enabled,
                                 aviButton("Pause")->enabled,    aviButton("Filename")->enabled,
                                 aviButton("Settings")->enabled, codecButton()->enabled};
    };
    EXPECT_EQ(states(), (std::vector<bool>{true, false, false, true, true, true}));
    EXPECT_EQ(rowsEnabled(), (std::vector<bool>{true, true, true}));
    start();
    EXPECT_EQ(states(), (std::vector<bool>{false, true, true, false, true, false}));
    EXPECT_EQ(rowsEnabled(), (std::vector<bool>{false, false, false}));
    stop();
    EXPECT_EQ(states(), (std::vector<bool>{true, false, false, true, true, true}));
    EXPECT_EQ(rowsEnabled(), (std::vector<bool>{true, true, true}));

    model->close_device();
    tick();
    EXPECT_EQ(states(), (std::vector<bool>{false, false, false, false, false, false}));
    EXPECT_FALSE(avi->dialog());
}

// The camera's controller finishes the file when the camera closes during a
// recording.
TEST_F(AviTest, ClosingTheCameraWhileRecordingLeavesAPlayableFile)
{
    makePluginController();
    openUsb();
    codecButton()->choose(L"H264");
    start();
    deliver(kUsbSerial, 4);
    model->close_device();
    {
        std::lock_guard lock(avi->workspaceMutex);
        EXPECT_TRUE(avi->workspaces.empty());
    }
    finishFiles();
    const probe::ProbedVideo video = probe_file(documents() / "video.mp4");
    EXPECT_EQ(video.codec, "h264");
    EXPECT_EQ(video.frames.size(), 4u);
}

// A start the camera refuses is reported, and nothing shows as recording.
TEST_F(AviTest, AStartTheCameraRefusesIsReported)
{
    makePluginController();
    openUsb();
    const auto camera = model->current_controller();
    ASSERT_TRUE(camera->aviStart(app::path_to_wide(documents() / "other.mp4"), "H264", false, 0));
    start();
    EXPECT_FALSE(recording());
    EXPECT_FALSE(aviButton("Stop")->enabled);
    ASSERT_EQ(pluginView->messageBoxes.size(), 1u);
    EXPECT_EQ(pluginView->messageBoxes[0].title, L"Error");
    EXPECT_NE(pluginView->messageBoxes[0].text.find(L"could not be started"), std::wstring::npos);
    camera->aviStop();
}

// A Stop answers at once: the file is finished on the recording's own thread
// (the writer held here at the finish), the status bar says so, the live view
// goes on, and Start waits for that file until it is complete. The Stop used
// to finish the file before it returned, and the window did not answer for
// seconds on a busy machine.
TEST_F(AviTest, AStopAnswersAtOnceAndStartWaitsForTheFileBeingFinished)
{
    makePluginController();
    openUsb();
    codecButton()->choose(L"H264");
    start();
    deliver(kUsbSerial, 3);
    ASSERT_GT(vsxsim_inject_fault(R"({"function": "vsx_videowriter_finish_file", "hold": true})"), 0);
    auto clicked = std::async(std::launch::async, [this] { aviButton("Stop")->click(); });
    const bool answered = clicked.wait_for(quorel::test::kWaitLimit) == std::future_status::ready;
    EXPECT_TRUE(answered) << "the Stop waits for the file";
    if (!answered) {
        vsxsim_clear_faults();
        clicked.get();
    }
    EXPECT_FALSE(recording());
    ASSERT_FALSE(pluginView->notes.empty());
    EXPECT_EQ(pluginView->notes.back(), L"Finishing the video video.mp4…");
    EXPECT_FALSE(aviButton("Start")->enabled);
    EXPECT_EQ(aviButton("Start")->toolTip,
              L"The file video.mp4 is being written by another recording. Choose "
              L"another file name to record now.");
    start(); // a click that gets through anyway starts nothing
    EXPECT_FALSE(recording());
    PluginTest::deliver(kUsbSerial, 2); // the live view goes on
    tick();
    EXPECT_FALSE(aviButton("Start")->enabled);
    EXPECT_TRUE(pluginView->messageBoxes.empty());

    vsxsim_clear_faults();
    finishFiles();
    EXPECT_TRUE(aviButton("Start")->enabled);
    EXPECT_EQ(aviButton("Start")->toolTip, L"");
    EXPECT_EQ(pluginView->notes.back(), L"The video video.mp4 is finished.");
    EXPECT_TRUE(pluginView->messageBoxes.empty()) << "every frame is in the file";
    EXPECT_EQ(probe_file(file()).frames.size(), 3u);
}

// While the writer is busy frames are left out, evenly; the log says how many
// of the camera's frames the file holds whenever frames were left out, and a
// box after the file is finished only when a user would notice the loss (over
// a fifth of the frames, or a second without a frame). The box used to come
// for 1 frame of 61. Its texts are filled in one pass: a file name holding
// "{1}" keeps it.
TEST_F(AviTest, TheBoxAfterAStopComesForALossAUserWouldNotice)
{
    makePluginController();
    openUsb();
    LogCapture log;
    const struct {
        const wchar_t* codec;
        int held;             // frames the camera delivers while the writer holds one
        const wchar_t* helps; // null: no box
    } rows[] = {
        {L"H264", 10, nullptr},
        {L"H264", 40, L"A smaller image or a lower frame rate keeps more of them."},
        {L"H265", 40, L"H.264, a smaller image or a lower frame rate keeps more of them."},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(app::wide_to_utf8(row.codec) + " " + std::to_string(row.held));
        avi->setCodec(row.codec);
        aviWorkspace()->setFileName(app::path_to_wide(documents() / "take {1}.mp4"));
        fs::remove(file());
        pluginView->messageBoxes.clear();
        log.clear();
        start();
        deliver(kUsbSerial, 1);
        // The writer is busy with the next frame while the others come.
        ASSERT_GT(vsxsim_inject_fault(R"({"function": "vsx_videowriter_add_frame", "hold": true})"), 0);
        PluginTest::deliver(kUsbSerial, row.held);
        vsxsim_clear_faults();
        stop();
        const app::VideoRecorder::Tally tally = model->current_controller()->recorder().tally();
        EXPECT_EQ(tally.delivered, 1 + row.held);
        EXPECT_GT(tally.leftOut, 0);
        EXPECT_EQ(probe_file(file()).frames.size(), static_cast<size_t>(tally.written));
        const std::string holds = "holds " + std::to_string(tally.written) + " of the " +
                                  std::to_string(tally.delivered) + " frames the camera delivered";
        EXPECT_EQ(log.count(spdlog::level::warn, holds), 1);
        if (!row.helps) {
            EXPECT_TRUE(pluginView->messageBoxes.empty());
            continue;
        }
        ASSERT_EQ(pluginView->messageBoxes.size(), 1u);
        EXPECT_EQ(pluginView->messageBoxes[0].title, L"Info");
        EXPECT_EQ(
            pluginView->messageBoxes[0].text,
            L"The video take {1}.mp4 holds " + std::to_wstring(tally.written) + L" of the " +
                std::to_wstring(tally.delivered) +
                L" frames the camera delivered: the encoder could not keep up with the camera, so frames "
                L"were left out throughout the recording. " +
                row.helps);
    }
}

// A recording whose file fails ends; once the file is finished the tab shows
// it stopped and a box names the cause (a full disk) and what the file holds
// as a player reads it, one frame or more. It used to say only that the file
// could not be written.
TEST_F(AviTest, ARecordingWhoseFileFailsSaysWhyAndWhatTheFileHolds)
{
    makePluginController();
    openUsb();
    codecButton()->choose(L"H264");
    const struct {
        int code;
        int frames; // written before the failure
        const wchar_t* before;
        const wchar_t* after;
    } rows[] = {
        {VSX_ERROR_NO_SPACE, 1, L"The disk has no space left, so the recording into ", L" has stopped."},
        {VSX_ERROR_FILE_IO, 5, L"The recording into ", L" could not be written and has stopped."},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.code);
        fs::remove(file());
        pluginView->messageBoxes.clear();
        start();
        deliver(kUsbSerial, row.frames);
        const std::string rule = R"({"function": "vsx_videowriter_add_frame", "count": 1, "code": )" +
                                 std::to_string(row.code) + R"(, "message": "cannot write"})";
        ASSERT_GT(vsxsim_inject_fault(rule.c_str()), 0);
        deliver(kUsbSerial, 1); // the writer fails with it
        vsxsim_clear_faults();
        // No frame comes since to tell the workspace: the finished file does,
        // before its box.
        finishFiles();
        EXPECT_FALSE(recording());
        EXPECT_FALSE(aviButton("Stop")->enabled);
        const probe::ProbedVideo video = probe_file(file());
        ASSERT_EQ(video.frames.size(), static_cast<size_t>(row.frames));
        const double seconds = row.frames * static_cast<double>(video.rate_den) / video.rate_num;
        const std::wstring holds = row.frames == 1 ? L"1 frame" : std::to_wstring(row.frames) + L" frames";
        ASSERT_EQ(pluginView->messageBoxes.size(), 1u);
        EXPECT_EQ(pluginView->messageBoxes[0].title, L"Error");
        const std::wstring text = pluginView->messageBoxes[0].text;
        EXPECT_EQ(text.rfind(row.before + aviWorkspace()->fileName() + row.after, 0), 0u)
            << app::wide_to_utf8(text);
        EXPECT_NE(text.find(L" The file holds " + holds + L", " +
                            app::utf8_to_wide(fmt::format("{:.1f}", seconds)) + L" s of video."),
                  std::wstring::npos)
            << app::wide_to_utf8(text);
    }
}

// Quitting while a file is being finished waits for it, the status bar saying
// that the program closes afterwards; nothing is shown in a box then.
TEST_F(AviTest, QuittingWaitsForTheFileBeingFinished)
{
    makePluginController();
    openUsb();
    codecButton()->choose(L"H264");
    start();
    deliver(kUsbSerial, 4);
    ASSERT_GT(vsxsim_inject_fault(R"({"function": "vsx_videowriter_finish_file", "hold": true})"), 0);
    aviButton("Stop")->click();
    std::vector<std::wstring> whileQuitting;
    pluginView->onNote = [&](const std::wstring& note) {
        whileQuitting.push_back(note);
        vsxsim_clear_faults(); // the file may finish now
    };
    avi->shutdown();
    pluginView->onNote = nullptr;
    vsxsim_clear_faults();
    EXPECT_FALSE(app::VideoRecorder::isWriting(app::path_to_wide(documents() / "video.mp4")))
        << "the end came before the file was finished";
    ASSERT_FALSE(whileQuitting.empty());
    EXPECT_EQ(whileQuitting.front(), L"Finishing the video video.mp4… The program closes afterwards.");
    finishFiles();
    EXPECT_TRUE(pluginView->messageBoxes.empty());
    EXPECT_EQ(probe_file(documents() / "video.mp4").frames.size(), 4u);
}

// A recording whose file cannot be begun ends with the frame after the first:
// the tab shows it stopped at the next tick and, once the recording's thread
// is done, a box says so.
TEST_F(AviTest, ARecordingThatCannotBeginItsFileShowsStoppedAtTheNextTick)
{
    makePluginController();
    openUsb();
    std::ofstream(documents().parent_path() / "blocker") << "a file, not a folder";
    aviWorkspace()->setFileName(app::path_to_wide(documents().parent_path() / "blocker" / "video.mp4"));
    LogCapture log;
    start();
    EXPECT_TRUE(recording());
    deliver(kUsbSerial, 1); // its file cannot be begun
    deliver(kUsbSerial, 1); // this frame hears of it
    EXPECT_FALSE(recording());
    EXPECT_TRUE(pluginView->messageBoxes.empty()) << "reported on the GUI thread";
    finishFiles();
    EXPECT_TRUE(aviButton("Start")->enabled);
    EXPECT_FALSE(aviButton("Stop")->enabled);
    ASSERT_EQ(pluginView->messageBoxes.size(), 1u);
    EXPECT_EQ(pluginView->messageBoxes[0].title, L"Error");
    EXPECT_NE(pluginView->messageBoxes[0].text.find(L"could not be written"), std::wstring::npos);
    EXPECT_GE(log.count(spdlog::level::err, "Failed to start AVI capture in aviStart()"), 1);
}

// While a camera records, a change that would give it another frame size is
// refused and the user is told to stop the recording first; the recording
// goes on and keeps every frame. It used to restart the stream at the new
// size, after which the writer refused every frame while the recording still
// showed as running.
TEST_F(AviTest, WhileRecordingTheFrameSizeIsKeptAndTheUserToldToStopFirst)
{
    makePluginController();
    openUsb();
    const auto camera = model->current_controller();
    // A section of the sensor, so that Reset would change the size too.
    ASSERT_TRUE(controller->roi()->switchOn());
    controller->roi()->setRoi(32, 16, 191, 127);
    controller->select_roi();
    tick();
    const app::VideoFormat format = camera->videoformat();
    const app::SensorRegion region = camera->region();
    ASSERT_EQ(region.width, 160);
    ASSERT_EQ(region.height, 112);
    LogCapture log;
    start();
    deliver(kUsbSerial, 3);

    const std::vector<app::Resolution> sizes = camera->resolutions(format.pixelformat);
    const auto other = std::find_if(sizes.begin(), sizes.end(), [&](const app::Resolution& r) {
        return r.x != static_cast<int64_t>(format.width) || r.y != static_cast<int64_t>(format.height);
    });
    ASSERT_NE(other, sizes.end());
    struct Change {
        const char* name;
        std::function<void()> apply;
    };
    const Change changes[] = {
        {"the ROI tool's section",
         [&] {
             ASSERT_TRUE(controller->roi()->switchOn());
             controller->roi()->setRoi(16, 16, 79, 63);
             controller->select_roi();
         }},
        {"the ROI tool's Reset", [&] { controller->reset_roi(); }},
        {"another resolution",
         [&] { controller->select_resolution(static_cast<int>(other - sizes.begin())); }},
        {"the video format dialog", [&] { controller->open_video_format_dialog(camera); }},
    };
    for (const Change& change : changes) {
        SCOPED_TRACE(change.name);
        pluginView->messageBoxes.clear();
        change.apply();
        tick();
        ASSERT_EQ(pluginView->messageBoxes.size(), 1u);
        EXPECT_EQ(pluginView->messageBoxes[0].text,
                  L"The image size cannot change while the camera records. Stop the recording first.");
        EXPECT_EQ(camera->region(), region);
        EXPECT_TRUE(camera->isLive());
        EXPECT_TRUE(recording());
        deliver(kUsbSerial, 2);
    }
    stop();
    EXPECT_EQ(log.count(spdlog::level::err, "Failed to add frame"), 0);
    const probe::ProbedVideo video = probe_file(file());
    EXPECT_EQ(video.width, static_cast<int>(format.width));
    EXPECT_EQ(video.height, static_cast<int>(format.height));
    EXPECT_EQ(video.frames.size(), 11u);
}

// Turning the live view a quarter turn while recording gives the recorded
// frames another size: the recording ends with the frames it has, is shown
// stopped and says that the turn ended it (it used to speak of a changed
// image size, which the user had not changed), with one log line rather
// than one per frame.
TEST_F(AviTest, AQuarterTurnWhileRecordingEndsTheFileAndSaysWhy)
{
    makePluginController();
    openUsb();
    LogCapture log;
    start();
    deliver(kUsbSerial, 4);
    liveOf(kUsbSerial)->setAngle(90.0f);
    deliver(kUsbSerial, 3);
    EXPECT_FALSE(recording());
    finishFiles();
    EXPECT_TRUE(aviButton("Start")->enabled);
    EXPECT_FALSE(aviButton("Stop")->enabled);
    ASSERT_EQ(pluginView->messageBoxes.size(), 1u);
    EXPECT_EQ(pluginView->messageBoxes[0].text,
              L"The view was turned, so the recording into " + aviWorkspace()->fileName() +
                  L" has stopped: a video keeps the image size it began with. The file holds the frames "
                  L"recorded before the turn.");
    EXPECT_EQ(log.count(spdlog::level::err, "Failed to add frame"), 0);
    EXPECT_EQ(log.count(spdlog::level::err, "ended after 4 frames"), 1);
    EXPECT_EQ(probe_file(file()).frames.size(), 4u);
}

// The Start/Stop button stops the stream while a recording runs; when the
// stream then fails to start again, nothing can reach the recording: it ends
// with the frames it has and shows stopped, and the user is told both, the
// failed start as at a first start (its box offers the video format dialog).
// The failure used to reach only the log, with the recording shown running.
TEST_F(AviTest, AStreamThatFailsToStartAgainEndsTheRecordingAndSaysSo)
{
    makePluginController();
    openUsb();
    start();
    deliver(kUsbSerial, 4);
    controller->toggle_pause(nullptr);
    ASSERT_TRUE(model->current_controller()->isPaused());
    ASSERT_GT(
        vsxsim_inject_fault(
            R"({"function": "vsx_grabber_acquisition_start", "count": 1, "code": 7, "message": "busy"})"),
        0);
    LogCapture log;
    controller->toggle_pause(nullptr);
    EXPECT_TRUE(model->current_controller()->isPaused());
    EXPECT_FALSE(recording());
    finishFiles();
    EXPECT_TRUE(aviButton("Start")->enabled);
    EXPECT_FALSE(aviButton("Stop")->enabled);
    std::vector<std::wstring> texts;
    for (const auto& box : pluginView->messageBoxes)
        texts.push_back(box.text);
    EXPECT_EQ(texts, (std::vector<std::wstring>{
                         Localization::getString("Messages/StartLiveFailed"),
                         L"The live stream could not be started again, so the recording into " +
                             aviWorkspace()->fileName() +
                             L" has stopped. The file holds the frames recorded before.",
                     }));
    EXPECT_EQ(pluginView->count("openVideoFormatDialog"), 1);
    EXPECT_EQ(log.count(spdlog::level::err, "the live stream could not be started again"), 1);
    EXPECT_EQ(probe_file(file()).frames.size(), 4u);
}

// The overwrite question holds no lock: another camera's recording goes on
// while it is open.
TEST_F(AviTest, AnotherCameraKeepsRecordingWhileTheQuestionIsOpen)
{
    makePluginController();
    openUsb();
    openAndShow(kGigeName);
    tick();
    tick();
    model->select_device(usb());
    tick();
    start();
    std::ofstream(documents() / "gige.avi") << "an earlier video";
    avi->workspaceForDevice(camera_info(kGigeSerial))
        ->setFileName(app::path_to_wide(documents() / "gige.avi"));
    model->select_device(camera_info(kGigeSerial));
    tick();
    bool delivered = false;
    pluginView->whileQuestionOpen = [&] {
        deliver(kUsbSerial, 3);
        delivered = true;
    };
    pluginView->answers = {false};
    start();
    EXPECT_TRUE(delivered);
    model->select_device(usb());
    tick();
    stop();
    EXPECT_EQ(probe_file(documents() / "video.avi").frames.size(), 3u);
}

// A camera's workspace starts with every stored setting: codec, quality,
// hardware encoding and folder (".mp4" for H.265); the writer gets them.
TEST_F(AviTest, NewCamerasTakeEveryStoredSetting)
{
    const fs::path clips = make_temp_dir("clips");
    std::ofstream(settings() / "avi-settings.json")
        << nlohmann::json{{"paramaters",
                           {{"codec", {{"type", "STRING"}, {"value", "H265"}}},
                            {"quality", {{"type", "INT"}, {"min", 0}, {"max", 100}, {"value", 0}}},
                            {"hardwareEncoding", {{"type", "BOOL"}, {"value", true}}},
                            {"directory", {{"type", "STRING"}, {"value", clips.string()}}}}}}
               .dump(4);
    makePluginController();
    openUsb();
    EXPECT_EQ(aviWorkspace()->codec(), "H265");
    EXPECT_EQ(aviWorkspace()->quality(), 0);
    EXPECT_TRUE(aviWorkspace()->hardwareEncoding());
    EXPECT_EQ(file(), clips / "video.mp4");
    start();
    const vsx::PropertyMap writer = model->current_controller()->recorder().writerProperties();
    EXPECT_EQ(writer.getValueString("BitRateAuto"), "true");
    EXPECT_EQ(writer.getValueString("UseHardwareAcceleration"), "true");
    deliver(kUsbSerial, 2);
    stop();
    EXPECT_EQ(probe_file(clips / "video.mp4").codec, "hevc");
}

// Values of the wrong type are left out and numbers clamped; the settings a
// user changes in the dock are written at the end, and the file as the user
// had it is named in the log and kept beside.
TEST_F(AviTest, TheSettingsFileIsCheckedAndWrittenAtTheEnd)
{
    const std::string userText = R"({"paramaters": {"codec": {"type": "STRING", "value": 5},
                              "quality": {"type": "INT", "value": 500},
                              "hardwareEncoding": {"type": "BOOL", "value": "yes"}}})";
    std::ofstream(settings() / "avi-settings.json") << userText;
    LogCapture log;
    makePluginController();
    EXPECT_EQ(log.count(spdlog::level::err, "Failed to desialize paramater data. what(): "), 1);
    EXPECT_EQ(log.count(spdlog::level::err, "(file '" + (settings() / "avi-settings.json").string() + "')"),
              1);
    EXPECT_EQ(avi->getString(L"codec"), L"H264");
    EXPECT_EQ(avi->getInt(L"quality"), 100);
    EXPECT_FALSE(avi->getBool(L"hardwareEncoding"));
    openUsb();
    pluginView->button("Recording/Settings/Settings")->click();
    auto* dock = dynamic_cast<app::QtView::QtPropertyView*>(avi->dialog());
    ASSERT_TRUE(dock);
    dock->findChild<QCheckBox*>()->setChecked(true);
    EXPECT_TRUE(aviWorkspace()->hardwareEncoding());
    EXPECT_TRUE(avi->getBool(L"hardwareEncoding"));

    controller.reset();
    app::Plugin::clear_plugins();
    avi.reset();
    const nlohmann::json saved = nlohmann::json::parse(fileText(settings() / "avi-settings.json"));
    EXPECT_EQ(saved["paramaters"]["hardwareEncoding"]["value"], true);
    EXPECT_EQ(saved["paramaters"]["quality"]["value"], 100);
    EXPECT_EQ(fileText(settings() / "avi-settings.json.bad"), userText);
}

// A file that is no JSON at all keeps the user's folder, codec and quality
// beside the one written at the end.
TEST_F(AviTest, ASettingsFileThatIsNoJsonIsKeptBesideTheNewOne)
{
    const std::string userText =
        R"({"paramaters": {"codec": {"value": "H265"}, "directory": {"value": "/data/clips"})";
    std::ofstream(settings() / "avi-settings.json") << userText;
    makePluginController();
    EXPECT_EQ(avi->getString(L"codec"), L"H264");
    controller.reset();
    app::Plugin::clear_plugins();
    avi.reset();
    EXPECT_NO_THROW(nlohmann::json::parse(fileText(settings() / "avi-settings.json")));
    EXPECT_EQ(fileText(settings() / "avi-settings.json.bad"), userText);
}

// Filename: the chosen file is the camera's next recording and its folder
// the one of cameras opened later; a cancelled dialog changes nothing.
TEST_F(AviTest, AChosenFileSetsTheFolderOfLaterCameras)
{
    const fs::path clips = make_temp_dir("clips");
    makePluginController();
    openUsb();
    context->desktop->answer = QString::fromStdString((clips / "run1").string());
    aviButton("Filename")->click();
    EXPECT_EQ(context->desktop->lastCaption, "Save AVI...");
    EXPECT_EQ(context->desktop->lastFilter, "MP4 (*.mp4)");
    EXPECT_EQ(context->desktop->lastDirectory.toStdString(), documents().string());
    EXPECT_EQ(file(), clips / "run1.mp4");
    EXPECT_EQ(avi->getString(L"directory"), app::path_to_wide(clips));

    context->desktop->answer.clear();
    aviButton("Filename")->click();
    EXPECT_EQ(file(), clips / "run1.mp4");

    openAndShow(kGigeName);
    tick();
    tick();
    EXPECT_EQ(app::path_from_wide(avi->workspaceForDevice(camera_info(kGigeSerial))->fileName()),
              clips / "video.avi");
}
