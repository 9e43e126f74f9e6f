// The file of a recording: never one another writer holds, only the one the
// user agreed to replace, and what it holds told in the file's own numbers.

#include "ControllerCameras.h"
#include "VideoProbe.h"
#include "app/Utf8.h"
#include "device/VideoRecorder.h"
#include "support/LogCapture.h"
#include "support/RecorderPace.h"
#include "support/TempHome.h"

#include <csignal>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <random>
#include <regex>
#include <sys/resource.h>

using namespace quorel::test;
namespace fs = std::filesystem;
namespace probe = vsxsim::media::test;

namespace {

using End = app::VideoRecorder::End;
using Finished = app::VideoRecorder::Finished;

class RecordingFiles : public ControllerTest {
protected:
    void TearDown() override
    {
        EXPECT_TRUE(app::VideoRecorder::waitForFinishes(kWaitLimit));
        ControllerTest::TearDown();
    }

    std::string file(const std::string& name) const { return (dir / name).string(); }
    std::wstring wfile(const std::string& name) const { return app::path_to_wide(dir / name); }
    static std::string text_of(const std::string& path)
    {
        std::ifstream in(path, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }

    // A recording of grey 64 x 48 frames into the file, paced to the writer;
    // its report once the file is finished.
    std::optional<Finished> record(const std::string& name, int frames,
                                   const std::optional<app::ReplaceAgreement>& agreed = std::nullopt,
                                   const std::function<void()>& beforeFirstFrame = {})
    {
        std::optional<Finished> report;
        app::VideoRecorder recorder;
        EXPECT_TRUE(recorder.start(
            wfile(name), "H264", false, 0, 15.0, 64, 48, [&report](const Finished& f) { report = f; },
            agreed));
        if (beforeFirstFrame)
            beforeFirstFrame();
        for (int i = 0; i < frames; ++i) {
            recorder.addFrame(frame_);
            EXPECT_TRUE(wait_until_handed(recorder));
        }
        recorder.stop();
        recorder.waitUntilFinished();
        return report;
    }

    fs::path dir = make_temp_dir("videos");

private:
    std::vector<uint8_t> pixels_ = std::vector<uint8_t>(64 * 48 * 4, 128);
    kyr_kelvane::image_descriptor frame_{kyrgx::PixelFormat::RGB32, 64, 48, 64 * 4, false, pixels_.data()};
};

// Another writer (another copy of the program) records into the file: a
// recording that would write it too ends at its first frame with the
// library's own error, and the other file goes on and keeps every frame. Two
// copies used to write one mixed file that no player read whole.
TEST_F(RecordingFiles, AFileAnotherWriterHoldsIsLeftAsItIs)
{
    std::vector<uint8_t> pixels(64 * 48 * 4, 64);
    vsx_image_type type{VSX_PIXELFORMAT_BGRA8, 64, 48};
    vsx_imagebuffer* buffer = nullptr;
    ASSERT_TRUE(
        vsx_imagebuffer_wrap_memory(&buffer, pixels.data(), pixels.size(), 256, &type, nullptr, nullptr));
    vsx_videowriter* other = nullptr;
    ASSERT_TRUE(vsx_videowriter_create(0, &other));
    ASSERT_TRUE(vsx_videowriter_begin_fileW(other, wfile("shared.mp4").c_str(), &type, 15.0));
    for (int i = 0; i < 3; ++i)
        ASSERT_TRUE(vsx_videowriter_add_frame(other, buffer));
    EXPECT_TRUE(app::VideoRecorder::isHeldByAnyWriter(wfile("shared.mp4")));
    EXPECT_FALSE(app::VideoRecorder::isWriting(wfile("shared.mp4"))) << "no recording of ours writes it";

    LogCapture log;
    const std::optional<Finished> report = record("shared.mp4", 2);
    ASSERT_TRUE(report);
    EXPECT_EQ(report->end, End::FileNotBegun);
    EXPECT_EQ(report->writerError, VSX_ERROR_FILE_IN_USE);
    EXPECT_EQ(log.count(spdlog::level::err, "Failed to start AVI capture in aviStart(): '" +
                                                file("shared.mp4") + "' is being written by another writer"),
              1);
    EXPECT_EQ(log.count(spdlog::level::info, "holds"), 0) << "the other's file is not ours to tell of";

    for (int i = 0; i < 2; ++i)
        ASSERT_TRUE(vsx_videowriter_add_frame(other, buffer));
    ASSERT_TRUE(vsx_videowriter_finish_file(other));
    vsx_videowriter_unref(other);
    vsx_imagebuffer_unref(buffer);
    EXPECT_FALSE(app::VideoRecorder::isHeldByAnyWriter(wfile("shared.mp4")));
    EXPECT_EQ(probe::probe_video(file("shared.mp4")).frames.size(), 5u);
}

// A recording replaces only the file the user agreed to replace, or takes a
// name that was free: a file that took the name before the first frame (the
// file is begun with it) stays as it is, and the recording ends saying so.
// It used to be emptied.
TEST_F(RecordingFiles, ARecordingReplacesOnlyTheFileTheUserAgreedTo)
{
    const struct {
        const char* what;
        const char* before;    // the name's file when the user is asked; null: none
        bool agreedAtAsking;   // the agreement is the asking's (else the start's)
        const char* meanwhile; // a file that takes the name after the asking; null: none
        int error;             // 0: recorded
    } rows[] = {
        {"the agreed file", "old video", true, nullptr, 0},
        {"a free name", nullptr, true, nullptr, 0},
        {"another file moved onto the agreed one", "old video", true, "newcomer", VSX_ERROR_FILE_CHANGED},
        {"a file on the name that was free", nullptr, true, "newcomer", VSX_ERROR_FILE_CHANGED},
        {"a file after the start", nullptr, false, "newcomer", VSX_ERROR_FILE_CHANGED},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        const std::string name = std::string(row.what) + ".mp4";
        if (row.before)
            std::ofstream(file(name)) << row.before;
        std::optional<app::ReplaceAgreement> agreed;
        if (row.agreedAtAsking)
            agreed = app::ReplaceAgreement::now(file(name));
        const auto takeTheName = [&] {
            if (!row.meanwhile)
                return;
            std::ofstream(file("moved")) << row.meanwhile;
            fs::rename(file("moved"), file(name));
        };
        // The name taken while the question was open, or after the start.
        if (row.agreedAtAsking)
            takeTheName();
        const std::optional<Finished> report =
            record(name, 3, agreed, row.agreedAtAsking ? std::function<void()>() : takeTheName);
        ASSERT_TRUE(report);
        if (row.error != 0) {
            EXPECT_EQ(report->end, End::FileNotBegun);
            EXPECT_EQ(report->writerError, row.error);
            EXPECT_EQ(text_of(file(name)), row.meanwhile);
            continue;
        }
        EXPECT_EQ(report->end, End::None);
        EXPECT_EQ(report->framesInFile, 3);
        EXPECT_EQ(probe::probe_video(file(name)).frames.size(), 3u);
    }
}

// A file that fills its disk (here: the process's file-size limit) ends the
// recording. Every count told of it is the file's as a player reads it, and
// the others add up to the frames the camera delivered: left out while the
// writer was busy, refused, or lost when the file failed. The log used to
// tell three sets of numbers ("holds 28 frames", "holds 37 frames", "37 of
// the 213") for one file of 28 frames.
TEST_F(RecordingFiles, AFullFileIsToldInItsOwnNumbersThatAddUp)
{
    // Frames of noise, which the encoder cannot make small.
    std::mt19937 noise(7);
    std::vector<std::vector<uint8_t>> images(8, std::vector<uint8_t>(320 * 240 * 4));
    for (auto& image : images)
        for (uint8_t& byte : image)
            byte = static_cast<uint8_t>(noise());
    for (const char* codec : {"H264", "H265"}) {
        SCOPED_TRACE(codec);
        const std::string name = std::string("full-") + codec + ".mp4";
        LogCapture log;
        std::optional<Finished> report;
        app::VideoRecorder recorder;
        rlimit saved{};
        ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &saved), 0);
        const auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
        rlimit limited = saved;
        limited.rlim_cur = 400 * 1024;
        ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &limited), 0);
        ASSERT_TRUE(recorder.start(wfile(name), codec, false, 0, 15.0, 320, 240,
                                   [&report](const Finished& f) { report = f; }));
        // Faster than the writer: it leaves frames out too.
        for (int i = 0; i < 400 && recorder.isRecording(); ++i) {
            std::vector<uint8_t>& image = images[static_cast<size_t>(i) % images.size()];
            const kyr_kelvane::image_descriptor frame{
                kyrgx::PixelFormat::RGB32, 320, 240, 320 * 4, false, image.data()};
            recorder.addFrame(frame, int64_t{i} * 66'666'667);
            if (i % 12 == 0) {
                ASSERT_TRUE(wait_until_handed(recorder));
            }
        }
        recorder.stop();
        recorder.waitUntilFinished();
        setrlimit(RLIMIT_FSIZE, &saved);
        std::signal(SIGXFSZ, oldHandler);

        ASSERT_TRUE(report);
        EXPECT_EQ(report->end, End::WriterFailed);
        const auto inFile = static_cast<int64_t>(probe::probe_video(file(name)).frames.size());
        EXPECT_EQ(report->framesInFile, inFile) << "as a player reads it";
        EXPECT_GT(report->lost(), 0);
        EXPECT_EQ(report->inFile() + report->tally.leftOut + report->refused + report->lost(),
                  report->tally.delivered);
        // One line tells the numbers, the same ones; no other states a count.
        std::vector<std::string> counted;
        for (const LogLine& line : log.lines())
            if (line.text.find("frames") != std::string::npos && line.text.find("holds") != std::string::npos)
                counted.push_back(line.text);
        ASSERT_EQ(counted.size(), 1u) << ::testing::PrintToString(counted);
        std::smatch told;
        ASSERT_TRUE(std::regex_search(counted[0], told,
                                      std::regex(R"(holds (\d+) of the (\d+) frames the camera delivered, )"
                                                 R"([0-9.]+ s; of the (\d+) missing, (.*)\.)")))
            << counted[0];
        EXPECT_EQ(std::stoll(told[1]), inFile);
        EXPECT_EQ(std::stoll(told[2]), report->tally.delivered);
        EXPECT_EQ(std::stoll(told[3]), report->tally.delivered - inFile);
        // Its parts add up to the frames missing.
        int64_t parts = 0;
        const std::string rest = told[4];
        const std::regex part(R"((?:^|, | and )(\d+) (?:was|were) )");
        for (auto it = std::sregex_iterator(rest.begin(), rest.end(), part); it != std::sregex_iterator();
             ++it)
            parts += std::stoll((*it)[1]);
        EXPECT_EQ(parts, report->tally.delivered - inFile) << counted[0];
        EXPECT_NE(counted[0].find(std::to_string(report->lost()) + (report->lost() == 1 ? " was" : " were") +
                                  " lost when the file could not be written"),
                  std::string::npos)
            << counted[0];
    }
}

} // namespace
