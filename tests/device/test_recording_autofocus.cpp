// Video recording through the camera library's writer (files read back with
// libavformat) and one-push autofocus in both feature families.

#include "ControllerCameras.h"
#include "FrameLog.h"
#include "VideoProbe.h"
#include "app/Utf8.h"
#include "device/FeatureAccess.h"
#include "device/VideoRecorder.h"
#include "support/LogCapture.h"
#include "support/RecorderPace.h"
#include "support/TempHome.h"
#include "support/WaitLimit.h"

#include <filesystem>
#include <future>
#include <optional>
#include <thread>

using namespace quorel::test;
namespace fs = std::filesystem;
namespace probe = vsxsim::media::test;

namespace {

// The frame number of the camera's stamp: 16 cells along the top-left, cell k
// bright when bit 15 - k is set; read from the middle of each cell.
int stamp_of(const probe::DecodedFrame& frame)
{
    const int cell = std::max(4, frame.width / 64);
    int n = 0;
    for (int k = 0; k < 16; ++k)
        n = (n << 1) | (frame.luma(k * cell + cell / 2, cell / 2) > 128 ? 1 : 0);
    return n;
}

class Recording : public ControllerTest {
protected:
    // A file still being finished when the process ends would race the
    // library's own teardown: every test leaves its files finished.
    void TearDown() override
    {
        EXPECT_TRUE(app::VideoRecorder::waitForFinishes(quorel::test::kWaitLimit));
        ControllerTest::TearDown();
    }

    // The colour camera streaming BGRa8 640 x 480; every frame goes to the
    // recording, as the recording plug-in's frame hook does.
    void startCamera()
    {
        open(kGigeColor);
        controller->setVideoformat("BGRa8", 640, 480);
        controller->setFramerate(15);
        frames.attach(*controller);
        const auto record = controller->onFrame;
        controller->onFrame = [record](app::VideoDeviceController* c,
                                       const kyr_kelvane::image_descriptor& frame) {
            c->aviAddFrame(frame);
            record(c, frame);
        };
        controller->startLive();
    }

    // One frame at a time, each once the recording handed the one before to
    // the writer.
    void deliver(size_t count)
    {
        for (size_t i = 0; i < count; ++i) {
            const size_t before = frames.count();
            vsxsim_step(kGigeColor, 1);
            ASSERT_TRUE(frames.waitFor(before + 1));
            ASSERT_TRUE(vsxsim_flush(
                quorel::test::kDeliveryLimitMs)); // the deliveries have returned, counts included
            ASSERT_TRUE(quorel::test::wait_until_handed(controller->recorder()));
        }
    }

    std::string file(const std::string& name) const { return (dir / name).string(); }
    std::wstring wfile(const std::string& name) const { return app::path_to_wide(dir / name); }

    fs::path dir = make_temp_dir("videos");
    FrameLog frames;
};

int64_t writer_value(const app::VideoDeviceController& controller, const char* feature)
{
    return controller.recorder().writerProperties().getValueInt64(feature);
}

} // namespace

TEST(VideoRecorderValues, BitRateAndImageTypes)
{
    struct Rate {
        int32_t quality;
        double fps;
        int64_t width, height;
        const char* codec;
        int32_t kbit;
    };
    const Rate rates[] = {
        {10, 24, 1920, 1080, "H264", 600},   {10, 24, 1920, 1080, "H265", 300},
        {10, 30, 1920, 1080, "H264", 750},   {0, 24, 1920, 1080, "H264", 500},
        {10, 0.5, 1920, 1080, "H264", 25},   // below 1 fps counts as 1
        {10, 60, 7716, 5360, "H264", 29916}, // past 2^31 pixels per second
        {10, 24, 1920, 1080, "h265", 600},   // only "H265" halves it
    };
    for (const Rate& row : rates)
        EXPECT_NEAR(app::video_bitrate(row.quality, row.fps, row.width, row.height, row.codec), row.kbit, 1)
            << row.quality << " " << row.fps << " " << row.width << " " << row.codec;

    struct Type {
        kyrgx::PixelFormat format;
        uint32_t pfnc;
    };
    const Type types[] = {
        {kyrgx::PixelFormat::RGB32, 0x02200017u},  {kyrgx::PixelFormat::RGGB8, 0x01080009u},
        {kyrgx::PixelFormat::RGGB16, 0x0110002Fu}, {kyrgx::PixelFormat::BGGR8, 0x0108000Bu},
        {kyrgx::PixelFormat::NONE, 0x02200017u},   {kyrgx::PixelFormat::YUV422, 0x02100032u},
        {kyrgx::PixelFormat::MONO16, 0x01100007u}, {kyrgx::PixelFormat::RGB24, 0x02180015u},
    };
    for (const Type& row : types)
        EXPECT_EQ(app::writer_pixel_format(row.format), row.pfnc) << static_cast<int>(row.format);
}

TEST_F(Recording, RecordsPlayableFilesInBothCodecs)
{
    LogCapture log;
    startCamera();
    struct Row {
        const char* codec;
        const char* name;
        const char* probed;
    };
    const Row rows[] = {{"H264", "clip264.mp4", "h264"}, {"H265", "clip265.mp4", "hevc"}};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.codec);
        // The stamp restarts with every acquisition start.
        controller->stopLive();
        controller->startLive();
        ASSERT_TRUE(controller->aviStart(wfile(row.name), row.codec, false, 0));
        EXPECT_FALSE(controller->aviStart(wfile("second.mp4"), row.codec, false, 0));
        EXPECT_EQ(log.count(spdlog::level::err, "Failed to start AVI capture: Avi capture still running."),
                  1);
        log.clear();
        deliver(30);
        EXPECT_EQ(controller->recorder().framesWritten(), 30);
        controller->aviStop();
        controller->aviStop(); // nothing to stop any more
        EXPECT_FALSE(controller->recorder().isRecording());
        controller->recorder().waitUntilFinished();
        EXPECT_FALSE(fs::exists(dir / "second.mp4"));

        const probe::ProbedVideo video = probe::probe_video(file(row.name));
        EXPECT_EQ(video.codec, row.probed);
        EXPECT_EQ(video.width, 640);
        EXPECT_EQ(video.height, 480);
        ASSERT_EQ(video.frames.size(), 30u);
        for (size_t i = 0; i < video.frames.size(); ++i)
            EXPECT_NEAR(stamp_of(video.frames[i]), static_cast<int>(i) + 1, 1) << "frame " << i;
        EXPECT_TRUE(log.texts(spdlog::level::err).empty());
    }
}

// While the writer is busy, or still starting its encoder, the camera's frame
// thread only queues its frames. Frames used to wait in one slot, each newer
// one replacing it: a writer that took seconds to start or to encode a frame
// left the whole stretch with one frame, and the first frames were lost. Now
// the recording's first frame and the newest are kept, and the frames left
// out are spread evenly over the stretch.
TEST_F(Recording, FramesLeftOutWhileTheWriterIsBusyOrStartingAreSpreadEvenly)
{
    struct Row {
        const char* what;
        const char* held; // the writer's call that holds
        size_t before;    // frames written before it holds
    };
    const Row rows[] = {{"the encoder starts", "vsx_videowriter_begin_file_agreedW", 0},
                        {"the encoder is busy", "vsx_videowriter_add_frame", 3}};
    constexpr int kHeldFrames = 40;
    startCamera();
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        const std::string name = std::string(row.held) + ".mp4";
        controller->stopLive(); // the stamp restarts with every acquisition start
        controller->startLive();
        ASSERT_TRUE(controller->aviStart(wfile(name), "H264", false, 0));
        deliver(row.before);
        ASSERT_GT(vsxsim_inject_fault(
                      ("{\"function\": \"" + std::string(row.held) + "\", \"hold\": true}").c_str()),
                  0);
        for (int i = 0; i < kHeldFrames; ++i) {
            const size_t before = frames.count();
            vsxsim_step(kGigeColor, 1);
            ASSERT_TRUE(frames.waitFor(before + 1)) << "the frame thread waits for the writer";
        }
        ASSERT_TRUE(vsxsim_flush(quorel::test::kDeliveryLimitMs));
        vsxsim_clear_faults();
        controller->aviStop();
        controller->recorder().waitUntilFinished();

        const int delivered = static_cast<int>(row.before) + kHeldFrames;
        const app::VideoRecorder::Tally tally = controller->recorder().tally();
        EXPECT_EQ(tally.delivered, delivered);
        EXPECT_EQ(tally.written + tally.leftOut, tally.delivered);
        EXPECT_GT(tally.leftOut, 0);
        const probe::ProbedVideo video = probe::probe_video(file(name));
        ASSERT_EQ(video.frames.size(), static_cast<size_t>(tally.written));
        std::vector<int> stamps;
        for (const probe::DecodedFrame& frame : video.frames)
            stamps.push_back(stamp_of(frame));
        ASSERT_FALSE(stamps.empty());
        EXPECT_TRUE(std::is_sorted(stamps.begin(), stamps.end())) << ::testing::PrintToString(stamps);
        EXPECT_EQ(stamps.front(), 1) << "the recording's first frame is kept";
        EXPECT_EQ(stamps.back(), delivered) << "the newest frame is kept";
        // Evenly: no stretch without a frame is more than twice the spacing
        // the frames kept of the held stretch would have if evenly spaced.
        const auto keptWhileHeld = std::count_if(stamps.begin(), stamps.end(), [&](int stamp) {
            return stamp > static_cast<int>(row.before) + 1;
        });
        ASSERT_GT(keptWhileHeld, 2);
        const int even = kHeldFrames / static_cast<int>(keptWhileHeld);
        for (size_t i = 1; i < stamps.size(); ++i)
            EXPECT_LE(stamps[i] - stamps[i - 1], 2 * even) << ::testing::PrintToString(stamps);
    }
}

// A stop returns at once while the writer still finishes the file: it used to
// finish the file while holding the recorder's lock, so the GUI thread and the
// camera's frame thread both waited for the whole drain. The file is finished
// on the recording's own thread, which reports it; meanwhile the live view
// goes on, the camera may close, and a new recording may start into another
// file, never into the one still being finished.
TEST_F(Recording, AStopReturnsAtOnceAndTheFileIsFinishedInTheBackground)
{
    LogCapture log;
    startCamera();
    std::vector<app::VideoRecorder::Finished> reports;
    std::mutex reportsMutex;
    const auto report = [&](const app::VideoRecorder::Finished& finished) {
        std::lock_guard lock(reportsMutex);
        reports.push_back(finished);
    };
    ASSERT_TRUE(controller->aviStart(wfile("first.mp4"), "H264", false, 0, report));
    deliver(6);
    ASSERT_GT(vsxsim_inject_fault(R"({"function": "vsx_videowriter_finish_file", "hold": true})"), 0);
    auto stopping = std::async(std::launch::async, [this] { controller->aviStop(); });
    const bool returned = stopping.wait_for(quorel::test::kWaitLimit) == std::future_status::ready;
    EXPECT_TRUE(returned) << "the stop waits for the file to be finished";
    EXPECT_FALSE(controller->recorder().isRecording());
    EXPECT_TRUE(controller->recorder().isFinishing());
    EXPECT_EQ(app::VideoRecorder::finishingFiles(), std::vector<std::wstring>{wfile("first.mp4")});
    EXPECT_TRUE(app::VideoRecorder::isWriting(wfile("first.mp4")));

    // The live view goes on; the file being finished takes no new recording,
    // another file does.
    const size_t before = frames.count();
    vsxsim_step(kGigeColor, 2);
    EXPECT_TRUE(frames.waitFor(before + 2));
    EXPECT_FALSE(controller->aviStart(wfile("first.mp4"), "H264", false, 0));
    EXPECT_EQ(log.count(spdlog::level::err, "is still being finished"), 1);
    ASSERT_TRUE(controller->aviStart(wfile("second.mp4"), "H264", false, 0, report));
    deliver(4);
    // Closing the camera ends that one too, without waiting for the file.
    controller->closeDevice();
    EXPECT_FALSE(controller->recorder().isRecording());
    {
        std::lock_guard lock(reportsMutex);
        for (const app::VideoRecorder::Finished& finished : reports)
            EXPECT_NE(finished.fileName, wfile("first.mp4")) << "a file is reported when it is finished";
    }
    vsxsim_clear_faults();
    if (!returned)
        stopping.get();
    ASSERT_TRUE(app::VideoRecorder::waitForFinishes(quorel::test::kWaitLimit));
    EXPECT_TRUE(app::VideoRecorder::finishingFiles().empty());

    std::lock_guard lock(reportsMutex);
    ASSERT_EQ(reports.size(), 2u);
    std::sort(reports.begin(), reports.end(),
              [](const auto& a, const auto& b) { return a.recording < b.recording; });
    const struct {
        const char* name;
        int frames;
    } files[] = {{"first.mp4", 6}, {"second.mp4", 4}};
    for (size_t i = 0; i < 2; ++i) {
        SCOPED_TRACE(files[i].name);
        EXPECT_EQ(reports[i].fileName, wfile(files[i].name));
        EXPECT_EQ(reports[i].end, app::VideoRecorder::End::None);
        EXPECT_EQ(reports[i].tally.written, files[i].frames);
        EXPECT_EQ(probe::probe_video(file(files[i].name)).frames.size(),
                  static_cast<size_t>(files[i].frames));
    }
}

// Closing the camera used to leave a running recording unfinished.
TEST_F(Recording, ClosingTheCameraFinishesTheFile)
{
    startCamera();
    ASSERT_TRUE(controller->aviStart(wfile("closed.mp4"), "H264", false, 0));
    deliver(12);
    controller->closeDevice();
    EXPECT_FALSE(controller->recorder().isRecording());
    controller->recorder().waitUntilFinished();
    EXPECT_EQ(probe::probe_video(file("closed.mp4")).frames.size(), 12u);

    // Releasing the controller does the same.
    startCamera();
    ASSERT_TRUE(controller->aviStart(wfile("released.mp4"), "H264", false, 0));
    deliver(5);
    controller->stopLive();
    controller.reset();
    ASSERT_TRUE(app::VideoRecorder::waitForFinishes(quorel::test::kWaitLimit));
    EXPECT_EQ(probe::probe_video(file("released.mp4")).frames.size(), 5u);
}

// A failed start used to go unreported while later frames were fed to nothing.
TEST_F(Recording, FailedStartsAreReportedAndFeedNothing)
{
    LogCapture log;
    startCamera();
    ASSERT_GT(
        vsxsim_inject_fault(R"({"function": "vsx_videowriter_create", "count": 1, "message": "no encoder"})"),
        0);
    EXPECT_FALSE(controller->aviStart(wfile("never.mp4"), "H264", false, 0));
    EXPECT_EQ(log.count(spdlog::level::err, "Failed to create vsx::VideoWriter: no encoder"), 1);
    deliver(3);
    EXPECT_EQ(log.texts(spdlog::level::err).size(), 1u);

    // A file that cannot be begun ends the recording at the first frame.
    ASSERT_TRUE(controller->aviStart(app::path_to_wide(dir / "missing" / "clip.mp4"), "H264", false, 0));
    deliver(3);
    EXPECT_FALSE(controller->recorder().isRecording());
    EXPECT_EQ(log.count(spdlog::level::err, "Failed to start AVI capture in aviStart(): "), 1);
    EXPECT_NO_THROW(controller->aviStop());
    EXPECT_EQ(log.texts(spdlog::level::err).size(), 2u);
}

// The file is begun on the recording's thread, so the camera's frame thread
// never waits for the encoder to start; the first frame after the recording
// found that its file cannot be begun reports the end, once. Frames after a
// stop (a camera closing under its frame thread) are no failure.
TEST_F(Recording, TheFrameAfterTheFileCouldNotBeBegunReportsTheEnd)
{
    std::vector<uint8_t> pixels(64 * 48 * 4, 128);
    const kyr_kelvane::image_descriptor frame{
        kyrgx::PixelFormat::RGB32, 64, 48, 64 * 4, false, pixels.data()};
    app::VideoRecorder recorder;
    ASSERT_TRUE(recorder.start(wfile("stopped.mp4"), "H264", false, 0, 15.0, 64, 48));
    EXPECT_TRUE(recorder.addFrame(frame));
    recorder.stop();
    EXPECT_TRUE(recorder.addFrame(frame));

    LogCapture log;
    ASSERT_TRUE(
        recorder.start(app::path_to_wide(dir / "missing" / "clip.mp4"), "H264", false, 0, 15.0, 64, 48));
    EXPECT_TRUE(recorder.addFrame(frame));
    ASSERT_TRUE(quorel::test::wait_until_ended(recorder));
    EXPECT_EQ(recorder.end(), app::VideoRecorder::End::FileNotBegun);
    EXPECT_FALSE(recorder.addFrame(frame));
    EXPECT_TRUE(recorder.addFrame(frame));
    EXPECT_EQ(log.count(spdlog::level::err, "Failed to start AVI capture in aviStart()"), 1);
}

// A new frame size while the camera records used to restart the stream at
// that size: the writer refused every later frame, one log line each, and the
// recording went on showing as running while the file kept nothing more.
// Changes of the frame size are refused now; the offsets may still move.
TEST_F(Recording, WhileRecordingTheFrameSizeStaysAndTheFileKeepsEveryFrame)
{
    LogCapture log;
    startCamera();
    ASSERT_TRUE(controller->aviStart(wfile("kept.mp4"), "H264", false, 0));
    deliver(10);
    controller->stopLive();
    const app::SensorRegion region = controller->region();
    ASSERT_EQ(region.width, 640);
    ASSERT_EQ(region.height, 480);
    struct Change {
        const char* name;
        std::function<void()> apply;
    };
    const Change changes[] = {
        {"a smaller section",
         [&] {
             controller->setRegion({0, 0, 320, 240});
         }},
        {"the whole sensor", [&] { controller->resetRegion(); }},
        {"another resolution", [&] { controller->setVideoformat("BGRa8", 320, 240); }},
    };
    for (const Change& change : changes) {
        EXPECT_THROW(change.apply(), app::RecordingBlocksChange) << change.name;
        EXPECT_EQ(controller->region(), region) << change.name;
    }
    // The same size elsewhere on the sensor keeps the file's frame size.
    EXPECT_NO_THROW(controller->setRegion({64, 32, 640, 480}));
    EXPECT_EQ(controller->region(), (app::SensorRegion{64, 32, 640, 480}));
    controller->startLive();
    deliver(10);
    controller->aviStop();
    controller->recorder().waitUntilFinished();
    EXPECT_EQ(controller->recorder().framesRefused(), 0);
    EXPECT_EQ(log.count(spdlog::level::err, "Failed to add frame"), 0);

    const probe::ProbedVideo video = probe::probe_video(file("kept.mp4"));
    EXPECT_EQ(video.width, 640);
    EXPECT_EQ(video.height, 480);
    EXPECT_EQ(video.frames.size(), 20u);

    // Without a recording the same changes go through.
    controller->stopLive();
    controller->setVideoformat("BGRa8", 320, 240);
    EXPECT_EQ(controller->videoformat().width, 320);

    // Another binning is another frame size.
    open(kUsbMono);
    const app::VideoFormat before = controller->videoformat();
    ASSERT_TRUE(controller->aviStart(wfile("binned.mp4"), "H264", false, 0));
    EXPECT_THROW(controller->setBinningSkippingValue("Binning 2x"), app::RecordingBlocksChange);
    EXPECT_EQ(controller->videoformat().text, before.text);
    controller->aviStop();
    controller->setBinningSkippingValue("Binning 2x");
    EXPECT_NE(controller->videoformat().text, before.text);
}

// A frame the writer refuses is logged once and counted; a frame of another
// size ends the recording, whose file keeps what came before, and so does a
// writer whose file failed.
TEST_F(Recording, RefusedFramesAreCountedAndARecordingThatKeepsNothingMoreEnds)
{
    const auto frameOf = [](std::vector<uint8_t>& pixels, uint32_t width, uint32_t height) {
        pixels.assign(size_t{width} * height * 4, 128);
        return kyr_kelvane::image_descriptor{kyrgx::PixelFormat::RGB32,       width, height,
                                             static_cast<int32_t>(width * 4), false, pixels.data()};
    };
    std::vector<uint8_t> large;
    std::vector<uint8_t> small;
    const kyr_kelvane::image_descriptor frame = frameOf(large, 64, 48);
    const kyr_kelvane::image_descriptor other = frameOf(small, 32, 24);
    using End = app::VideoRecorder::End;

    LogCapture log;
    app::VideoRecorder recorder;
    // Each frame once the writer has the one before.
    const auto add = [&recorder](const kyr_kelvane::image_descriptor& image) {
        const bool added = recorder.addFrame(image);
        EXPECT_TRUE(quorel::test::wait_until_handed(recorder));
        return added;
    };
    ASSERT_TRUE(recorder.start(wfile("refused.mp4"), "H264", false, 0, 15.0, 64, 48));
    EXPECT_TRUE(add(frame));
    ASSERT_GT(vsxsim_inject_fault(R"({"function": "vsx_videowriter_add_frame", "count": 3, "code": 1,
                                      "message": "no buffer"})"),
              0);
    for (int i = 0; i < 3; ++i)
        EXPECT_TRUE(add(frame));
    vsxsim_clear_faults();
    EXPECT_TRUE(add(frame));
    EXPECT_TRUE(recorder.isRecording());
    EXPECT_EQ(recorder.framesWritten(), 2);
    EXPECT_EQ(recorder.framesRefused(), 3);
    EXPECT_EQ(log.count(spdlog::level::err, "Failed to add frame to video file"), 1);

    // Another size: the file is finished with the frames it holds.
    EXPECT_FALSE(recorder.addFrame(other));
    EXPECT_FALSE(recorder.isRecording());
    EXPECT_EQ(recorder.end(), End::SizeChanged);
    recorder.waitUntilFinished();
    EXPECT_TRUE(recorder.addFrame(other)); // nothing runs any more
    EXPECT_EQ(log.count(spdlog::level::err, "Failed to add frame to video file"), 1);
    EXPECT_EQ(log.count(spdlog::level::warn, "holds 2 of the 5 frames the camera delivered, "), 1);
    EXPECT_EQ(log.count(spdlog::level::warn, "; of the 3 missing, 3 were refused by the writer."), 1);
    EXPECT_EQ(probe::probe_video(file("refused.mp4")).frames.size(), 2u);

    // A writer whose file failed keeps nothing more either; the frame after
    // the one that failed reports the end. The report says whether the disk
    // was full and what the file holds, as a player reads it: the frame that
    // failed is lost with the file, not refused.
    const struct {
        int code;
        bool noSpace;
    } failures[] = {{VSX_ERROR_FILE_IO, false}, {VSX_ERROR_NO_SPACE, true}};
    for (const auto& failure : failures) {
        SCOPED_TRACE(failure.code);
        std::optional<app::VideoRecorder::Finished> report;
        ASSERT_TRUE(
            recorder.start(wfile("failed.mp4"), "H264", false, 0, 15.0, 64, 48,
                           [&report](const app::VideoRecorder::Finished& finished) { report = finished; }));
        EXPECT_EQ(recorder.end(), End::None);
        for (int i = 0; i < 3; ++i)
            EXPECT_TRUE(add(frame));
        const std::string rule = R"({"function": "vsx_videowriter_add_frame", "count": 1, "code": )" +
                                 std::to_string(failure.code) + R"(, "message": "cannot write"})";
        ASSERT_GT(vsxsim_inject_fault(rule.c_str()), 0);
        EXPECT_TRUE(add(frame));
        vsxsim_clear_faults();
        EXPECT_FALSE(recorder.isRecording());
        EXPECT_FALSE(recorder.addFrame(frame));
        EXPECT_TRUE(recorder.addFrame(frame)); // said once
        EXPECT_EQ(recorder.end(), End::WriterFailed);
        EXPECT_EQ(recorder.framesRefused(), 0);
        recorder.waitUntilFinished();
        ASSERT_TRUE(report);
        EXPECT_EQ(report->end, End::WriterFailed);
        EXPECT_EQ(report->noSpace, failure.noSpace);
        EXPECT_EQ(report->writerError, failure.code);
        EXPECT_EQ(report->lost(), 1);
        const probe::ProbedVideo video = probe::probe_video(file("failed.mp4"));
        ASSERT_EQ(video.frames.size(), 3u);
        EXPECT_EQ(report->framesInFile, 3);
        EXPECT_NEAR(report->secondsInFile, video.frames.back().time - video.frames.front().time + 1.0 / 15,
                    0.01);
    }
}

TEST_F(Recording, QualityChoosesTheWritersBitRate)
{
    open(kUsbMono);
    controller->setVideoformat("Mono8", 1920, 1080);
    controller->setFramerate(30);
    struct Row {
        int32_t quality;
        bool automatic;
        int64_t bitRate;
    };
    const Row rows[] = {{0, true, 5000}, {-3, false, 5000}, {10, false, 750}};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.quality);
        ASSERT_TRUE(controller->aviStart(wfile("q.mp4"), "H264", true, row.quality));
        EXPECT_EQ(writer_value(*controller, "BitRateAuto"), row.automatic ? 1 : 0);
        EXPECT_NEAR(writer_value(*controller, "BitRate"), row.bitRate, 1);
        EXPECT_EQ(writer_value(*controller, "UseHardwareAcceleration"), 1);
        controller->aviStop();
        controller->recorder().waitUntilFinished();
    }
}

namespace {

class Autofocus : public ControllerTest {
protected:
    std::string value(const char* feature) const { return device_value(*controller, feature); }
};

} // namespace

TEST_F(Autofocus, FamiliesAndAvailability)
{
    EXPECT_THROW(controller->hasAutoFocus(), std::runtime_error);
    struct Row {
        const char* serial;
        int32_t transport;
        bool focus;
    };
    const Row rows[] = {
        {kUsbColor, 2, false}, {kGigeColor, 1, true}, {kAnalog, 0, true}, {kNoFocusBottom, 0, true}};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.serial);
        open(row.serial);
        EXPECT_EQ(controller->transportLayerType(), row.transport);
        EXPECT_EQ(controller->hasAutoFocus(), row.focus);
        if (row.focus) {
            controller->setAutoFocusROI(true);
            EXPECT_EQ(value(row.transport == 0 ? "Focus_Enable_Region_of_Interest" : "AutoFocusROIEnable"),
                      "true");
        } else {
            EXPECT_THROW(controller->setAutoFocusROI(true), std::runtime_error);
        }
        controller->closeDevice();
    }
}

TEST_F(Autofocus, GenICamRegionAroundThePointPlusOffset)
{
    open(kGigeColor);
    controller->setVideoformat("BGRa8", 1280, 960);
    const vsx::PropertyMap map = controller->grabber()->devicePropertyMap();
    map.setValueInt64("OffsetX", 16);
    map.setValueInt64("OffsetY", 8);
    EXPECT_EQ(controller->sensorOffset(), (std::pair<int32_t, int32_t>{16, 8}));
    controller->startLive();
    controller->startAutoFocus({100, 50});
    EXPECT_EQ(value("AutoFocusROIEnable"), "true");
    EXPECT_EQ(value("AutoFocusROILeft"), "100");
    EXPECT_EQ(value("AutoFocusROITop"), "40"); // 42 on the grid of 4
    EXPECT_EQ(value("AutoFocusROIWidth"), "32");
    EXPECT_EQ(value("AutoFocusROIHeight"), "32");
    // The command ran: the camera has moved its lens to the in-focus position.
    ASSERT_TRUE(vsxsim_flush(quorel::test::kDeliveryLimitMs));
    EXPECT_EQ(value("Focus"), "612");
}

// The one-push region is in sensor pixels: the image point times the binning
// the camera actually applies.
TEST_F(Autofocus, OnePushRegionInSensorPixels)
{
    open(kAnalog);
    struct Row {
        const char* choice;
        const char* onCamera; // the camera's "Binning"
        const char* left;
        const char* top;
        const char* right;
        const char* bottom;
    };
    const Row rows[] = {
        {"Binning 2x", "2x2", "136", "36", "264", "164"},
        {"Binning Disabled", "Off", "36", "0", "164", "114"}, // top: -14 raised to the minimum
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.choice);
        controller->setBinningSkippingValue(row.choice);
        ASSERT_EQ(value("Binning"), row.onCamera);
        controller->startAutoFocus({100, 50});
        EXPECT_EQ(value("Focus_Enable_Region_of_Interest"), "true");
        EXPECT_EQ(value("Focus_Left"), row.left);
        EXPECT_EQ(value("Focus_Top"), row.top);
        EXPECT_EQ(value("Focus_Right"), row.right);
        EXPECT_EQ(value("Focus_Bottom"), row.bottom);
        ASSERT_TRUE(vsxsim_flush(quorel::test::kDeliveryLimitMs));
        EXPECT_EQ(value("Focus"), "612");
    }
}

TEST_F(Autofocus, RegionsAtTheEdgeAndMissingFeatures)
{
    open(kGigeColor);
    controller->startAutoFocus({2, 2});
    EXPECT_EQ(value("AutoFocusROILeft"), "0"); // -14 is raised to the minimum
    EXPECT_EQ(value("AutoFocusROITop"), "0");
    controller->closeDevice();

    LogCapture log;
    open(kNoFocusBottom);
    const std::string left = value("Focus_Left");
    controller->startAutoFocus({100, 50});
    EXPECT_EQ(log.count(spdlog::level::err, "Focus_Bottom"), 1);
    EXPECT_EQ(value("Focus_Left"), left); // nothing written, nothing run
    EXPECT_EQ(value("Focus_Enable_Region_of_Interest"), "false");
    ASSERT_TRUE(vsxsim_flush(quorel::test::kDeliveryLimitMs));
    EXPECT_EQ(value("Focus"), "300");
}

TEST_F(Autofocus, ClampedWritesLandOnTheGrid)
{
    open(kOddSensor);
    // "AutoFocusROILeft": minimum 0, increment 4, maximum 1410 (the 1442-pixel
    // sensor less 32), which is off the grid and refused by the camera.
    const vsx::PropInteger left = controller->grabber()->devicePropertyMap().findInteger("AutoFocusROILeft");
    ASSERT_EQ(left.maximum(), 1410);
    struct Row {
        int64_t value, written;
    };
    const Row rows[] = {{10, 8}, {-3, 0}, {100, 100}, {5000, 1408}, {1410, 1408}, {1407, 1404}};
    for (const Row& row : rows) {
        EXPECT_TRUE(app::set_integer_clamped(left, row.value));
        EXPECT_EQ(left.value(), row.written) << row.value;
    }
    LogCapture log;
    EXPECT_FALSE(app::set_integer_clamped(vsx::PropInteger(), 10));
    ASSERT_GT(vsxsim_inject_fault(R"({"function": "vsx_prop_integer_set_value", "feature": "AutoFocusROILeft",
                                      "count": 1, "code": 7, "message": "locked"})"),
              0);
    EXPECT_FALSE(app::set_integer_clamped(left, 12));
    EXPECT_EQ(log.count(spdlog::level::err, "locked"), 1);
}
