// The end of a recording in the plug-in: a Stop that answers at once while the
// file is finished in the background, the boxes and status-bar notes that
// tell what the file holds, and the recordings that end by themselves.

#include "AviFixture.h"

#include <csignal>
#include <sys/resource.h>
#include <thread>

using namespace avi_test;

// A Stop answers at once: the file is finished on the recording's own thread
// (the writer held here at the finish), the status bar says so, the live view
// goes on, and Start waits for that file until it is complete, its tooltip
// saying that the file is being finished (it used to call the user's own file
// one that another recording writes). The Stop used to finish the file before
// it returned, and the window did not answer for seconds on a busy machine.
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
    EXPECT_EQ(pluginView->notes.back().rfind(L"Finishing the video video.mp4: ", 0), 0u)
        << app::wide_to_utf8(pluginView->notes.back());
    EXPECT_FALSE(aviButton("Start")->enabled);
    EXPECT_EQ(aviButton("Start")->toolTip,
              L"The file video.mp4 is still being finished. Start records into it again once it is "
              L"complete; choose another file name to record now.");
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

// While the writer is busy, or still starting, frames are left out, evenly
// over that stretch; the log says how many of the camera's frames the file
// holds whenever frames were left out, and a box after the file is finished
// only when a user would notice the loss (over a fifth of the frames, or a
// second without a frame). Box and log say where the loss lies, in the same
// numbers as the file: the stretch, and the longest gap with where it starts
// and how many frames it lacks. The box used to say "throughout the
// recording" when all the loss lay in the first seconds, and to come for 1
// frame of 61. Its texts are filled in one pass: a file name holding "{1}"
// keeps it.
TEST_F(AviTest, TheBoxAfterAStopSaysWhereANoticeableLossLies)
{
    makePluginController();
    openUsb();
    LogCapture log;
    const struct {
        const char* what;
        const wchar_t* codec;
        const char* held;     // the writer's call that holds while frames come
        int before;           // frames written before it holds
        int whileHeld;        // frames the camera delivers meanwhile
        int after;            // frames delivered one at a time after it
        const wchar_t* helps; // null: no box
    } rows[] = {
        {"a short stretch", L"H264", "vsx_videowriter_add_frame", 1, 10, 0, nullptr},
        {"a busy writer", L"H264", "vsx_videowriter_add_frame", 1, 40, 0,
         L"A smaller image or a lower frame rate keeps more of them."},
        {"a busy writer, H.265", L"H265", "vsx_videowriter_add_frame", 1, 40, 0,
         L"H.264, a smaller image or a lower frame rate keeps more of them."},
        {"a writer that starts late", L"H264", "vsx_videowriter_begin_file_agreedW", 0, 40, 20,
         L"A smaller image or a lower frame rate keeps more of them."},
    };
    const std::wregex boxPattern(
        LR"(The video take \{1\}\.mp4 holds (\d+) of the (\d+) frames the camera delivered: the encoder could )"
        LR"(not keep up with the camera and left out (\d+) frames between ([0-9.]+) s and ([0-9.]+) s of the )"
        LR"(video, (\d+) of them in the longest gap, ([0-9.]+) s from ([0-9.]+) s on\. (.*))");
    const std::regex logPattern(
        R"(holds (\d+) of the (\d+) frames the camera delivered, [0-9.]+ s; of the (\d+) missing, (\d+) )"
        R"((?:was|were) left out because the encoder could not keep up with the camera, between ([0-9.]+) s and )"
        R"(([0-9.]+) s of the recording \(the longest gap, ([0-9.]+) s from ([0-9.]+) s on, left out (\d+)\)\.)");
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        avi->setCodec(row.codec);
        aviWorkspace()->setFileName(app::path_to_wide(documents() / "take {1}.mp4"));
        fs::remove(file());
        pluginView->messageBoxes.clear();
        log.clear();
        start();
        deliver(kUsbSerial, row.before);
        ASSERT_GT(vsxsim_inject_fault(
                      ("{\"function\": \"" + std::string(row.held) + "\", \"hold\": true}").c_str()),
                  0);
        PluginTest::deliver(kUsbSerial, row.whileHeld);
        vsxsim_clear_faults();
        deliver(kUsbSerial, row.after);
        stop();
        const app::VideoRecorder::Tally tally = model->current_controller()->recorder().tally();
        const int delivered = row.before + row.whileHeld + row.after;
        EXPECT_EQ(tally.delivered, delivered);
        EXPECT_GT(tally.leftOut, 0);
        // The file's own numbers: its frames and the gaps between them.
        const FileGaps gaps = gaps_of(probe_file(file()), model->current_controller()->framerate());
        EXPECT_EQ(gaps.frames, tally.written);
        EXPECT_EQ(gaps.frames + gaps.leftOut, delivered) << "every gap counts the frames it lacks";

        std::smatch logged;
        const std::vector<std::string> warnings = log.texts(spdlog::level::warn);
        ASSERT_EQ(warnings.size(), 1u);
        ASSERT_TRUE(std::regex_search(warnings[0], logged, logPattern)) << warnings[0];
        EXPECT_EQ(std::stoi(logged[1]), gaps.frames);
        EXPECT_EQ(std::stoi(logged[2]), delivered);
        EXPECT_EQ(std::stoi(logged[3]), gaps.leftOut);
        EXPECT_EQ(std::stoi(logged[4]), gaps.leftOut);
        EXPECT_NEAR(std::stod(logged[5]), gaps.lossFrom, 0.006);
        EXPECT_NEAR(std::stod(logged[6]), gaps.lossTo, 0.006);
        EXPECT_NEAR(std::stod(logged[7]), gaps.longest, 0.006);
        EXPECT_NEAR(std::stod(logged[8]), gaps.longestFrom, 0.006);
        EXPECT_EQ(std::stoi(logged[9]), gaps.longestLeftOut);
        std::string boxes;
        for (const auto& box : pluginView->messageBoxes)
            boxes += app::wide_to_utf8(box.title + L": " + box.text) + "\n";
        if (!row.helps) {
            EXPECT_TRUE(pluginView->messageBoxes.empty()) << boxes;
            continue;
        }
        ASSERT_EQ(pluginView->messageBoxes.size(), 1u) << boxes;
        EXPECT_EQ(pluginView->messageBoxes[0].title, L"Info");
        std::wsmatch shown;
        const std::wstring text = pluginView->messageBoxes[0].text;
        ASSERT_TRUE(std::regex_match(text, shown, boxPattern)) << app::wide_to_utf8(text);
        EXPECT_EQ(std::stoi(shown[1]), gaps.frames);
        EXPECT_EQ(std::stoi(shown[2]), delivered);
        EXPECT_EQ(std::stoi(shown[3]), gaps.leftOut);
        EXPECT_NEAR(std::stod(shown[4]), gaps.lossFrom, 0.051);
        EXPECT_NEAR(std::stod(shown[5]), gaps.lossTo, 0.051);
        EXPECT_EQ(std::stoi(shown[6]), gaps.longestLeftOut);
        EXPECT_NEAR(std::stod(shown[7]), gaps.longest, 0.051);
        EXPECT_NEAR(std::stod(shown[8]), gaps.longestFrom, 0.051);
        EXPECT_EQ(shown[9].str(), row.helps);
    }
}

// A recording whose file fails ends; once the file is finished the tab shows
// it stopped and a box names the cause (a full disk, a write error), what the
// file holds as a player reads it (one frame or more) of the frames the camera
// delivered, and the frames the failure lost. It used to say only what the
// file holds, and before that only that the file could not be written.
TEST_F(AviTest, ARecordingWhoseFileFailsSaysWhyAndWhatTheFileHolds)
{
    makePluginController();
    openUsb();
    codecButton()->choose(L"H264");
    const struct {
        int code;
        int frames; // written before the failure
        const wchar_t* cause;
        const wchar_t* lost; // the frame the failure took
        const wchar_t* end;
    } rows[] = {
        {VSX_ERROR_NO_SPACE, 1, L"The disk has no space left, so the recording into {} has stopped.",
         L"1 frame did not reach the disk before it was full.", L""},
        {VSX_ERROR_FILE_IO, 5, L"The recording into {} could not be written and has stopped.",
         L"1 frame did not reach the file before it failed.", L" Check the log file for details."},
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
        std::wstring cause = row.cause;
        cause.replace(cause.find(L"{}"), 2, aviWorkspace()->fileName());
        ASSERT_EQ(pluginView->messageBoxes.size(), 1u);
        EXPECT_EQ(pluginView->messageBoxes[0].title, L"Error");
        EXPECT_EQ(pluginView->messageBoxes[0].text,
                  cause + L" The file holds " + std::to_wstring(row.frames) + L" of the " +
                      std::to_wstring(row.frames + 1) + L" frames the camera delivered, " +
                      app::utf8_to_wide(fmt::format("{:.1f}", seconds)) + L" s of video. " + row.lost +
                      row.end);
    }
}

// A file that can grow no more (the process's file-size limit, as a full
// disk stops it) while the encoder is behind the camera: the recording ends
// by itself, and its box says so and accounts for every frame the camera
// delivered, in the numbers of the log line and the file: what the file
// holds, the frames the busy encoder left out (and where), and those the
// failed file lost. The box used to give only what the file holds: a loss
// of 38 % of the frames was told in the log alone.
TEST_F(AviTest, AFileThatCannotGrowTellsInItsBoxEveryFrameItLacks)
{
    makePluginController();
    openUsb();
    codecButton()->choose(L"H264");
    LogCapture log;
    start();
    deliver(kUsbSerial, 2);
    // The encoder falls behind: frames are left out meanwhile.
    ASSERT_GT(vsxsim_inject_fault(R"({"function": "vsx_videowriter_add_frame", "hold": true})"), 0);
    PluginTest::deliver(kUsbSerial, 40);
    vsxsim_clear_faults();
    deliver(kUsbSerial, 2);
    // Then the file cannot grow past what it holds now.
    rlimit saved{};
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &saved), 0);
    const auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
    rlimit full = saved;
    full.rlim_cur = static_cast<rlim_t>(fs::file_size(file()));
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &full), 0);
    for (int i = 0; i < 400 && recording(); ++i)
        deliver(kUsbSerial, 1);
    const bool ended = !recording();
    finishFiles();
    setrlimit(RLIMIT_FSIZE, &saved);
    std::signal(SIGXFSZ, oldHandler);
    ASSERT_TRUE(ended) << "the file never reached its limit";

    const app::VideoRecorder::Tally tally = model->current_controller()->recorder().tally();
    const int64_t inFile = static_cast<int64_t>(probe_file(file()).frames.size());
    const int64_t lost = tally.delivered - inFile - tally.leftOut;
    EXPECT_GT(tally.leftOut, 0);
    EXPECT_GT(lost, 0);
    const auto frames = [](int64_t n) {
        return n == 1 ? std::wstring(L"1 frame") : std::to_wstring(n) + L" frames";
    };
    ASSERT_EQ(pluginView->messageBoxes.size(), 1u);
    EXPECT_EQ(pluginView->messageBoxes[0].title, L"Error");
    const std::wstring text = pluginView->messageBoxes[0].text;
    const std::wregex box(
        LR"(The recording into (.*) could not be written and has stopped\. The file holds (\d+) of the (\d+) )"
        LR"(frames the camera delivered, [0-9.]+ s of video\. The encoder could not keep up with the camera and )"
        LR"(left out (\d+) frames between [0-9.]+ s and [0-9.]+ s of the video, \d+ of them in the longest gap, )"
        LR"([0-9.]+ s from [0-9.]+ s on\. (.*) did not reach the file before it failed\. A smaller image or a )"
        LR"(lower frame rate keeps more of them\. Check the log file for details\.)");
    std::wsmatch shown;
    ASSERT_TRUE(std::regex_match(text, shown, box)) << app::wide_to_utf8(text);
    EXPECT_EQ(shown[1].str(), aviWorkspace()->fileName());
    EXPECT_EQ(std::stoll(shown[2]), inFile);
    EXPECT_EQ(std::stoll(shown[3]), tally.delivered);
    EXPECT_EQ(std::stoll(shown[4]), tally.leftOut);
    EXPECT_EQ(shown[5].str(), frames(lost));
    // The log line gives the same numbers.
    EXPECT_EQ(log.count(spdlog::level::err, fmt::format("holds {} of the {} frames the camera delivered",
                                                        inFile, tally.delivered)),
              1);
    EXPECT_EQ(log.count(spdlog::level::err, fmt::format("{} {} lost when the file could not be written.",
                                                        lost, lost == 1 ? "was" : "were")),
              1);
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
    const std::wstring atEnd =
        L"… The program closes afterwards. Close it again to end now, keeping the frames encoded so far.";
    EXPECT_EQ(whileQuitting.front().rfind(L"Finishing the video video.mp4: ", 0), 0u);
    EXPECT_EQ(whileQuitting.front().substr(whileQuitting.front().size() -
                                           std::min(whileQuitting.front().size(), atEnd.size())),
              atEnd)
        << app::wide_to_utf8(whileQuitting.front());
    finishFiles();
    EXPECT_TRUE(pluginView->messageBoxes.empty());
    EXPECT_EQ(probe_file(documents() / "video.mp4").frames.size(), 4u);
}

// While a file is being finished the status bar says how many frames are
// left: those waiting for the writer, the one it is taking, and those the
// encoder holds, each once, also at the moment the writer has taken a frame
// whose call has not returned yet (held there). The note follows them while
// a file is being finished, and nothing follows once none is. It used to say
// only "Finishing the video …" for the half minute an H.265 file took on a
// busy machine, and then counted the frame being taken twice for a moment.
TEST_F(AviTest, TheStatusBarSaysHowManyFramesAreLeftWhileAFileIsFinished)
{
    makePluginController();
    // Moved on by the test alone: the note on a finished file goes 5 s after
    // it, and as many seconds of a busy machine pass between two looks.
    avi->setClock([this] { return int64_t{1000000} + clockOffset.load(); });
    openUsb();
    codecButton()->choose(L"H264");
    const struct {
        const char* heldAt; // the writer's call that holds the frame after those it takes
        int taken;          // frames the writer takes before the hold is set
        int waiting;        // frames delivered after the first of the held call's
        const wchar_t* note;
    } rows[] = {
        {"vsx_videowriter_add_frame", 1, 4, L"Finishing the video video.mp4: 6 frames left…"},
        {"vsx_videowriter_add_frame", 0, 0, L"Finishing the video video.mp4: 1 frame left…"},
        {"vsx_videowriter_frame_taken", 1, 4, L"Finishing the video video.mp4: 6 frames left…"},
        {"vsx_videowriter_frame_taken", 0, 0, L"Finishing the video video.mp4: 1 frame left…"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(std::string(row.heldAt) + ": " + app::wide_to_utf8(row.note));
        fs::remove(file());
        start();
        deliver(kUsbSerial, row.taken);
        // As many calls go through as frames were taken before.
        const int skip = row.taken;
        const std::string hold =
            fmt::format(R"({{"function": "{}", "hold": true, "skip": {}}})", row.heldAt, skip);
        ASSERT_GT(vsxsim_inject_fault(hold.c_str()), 0);
        PluginTest::deliver(kUsbSerial, 1 + row.waiting);
        if (std::string(row.heldAt) == "vsx_videowriter_frame_taken") {
            // Held where the writer has the frame and its call has not
            // returned: the writer counts it as its own already.
            const int held = row.taken + skip + 1;
            const vsx::PropertyMap writer = model->current_controller()->recorder().writerProperties();
            const auto taken = [&] {
                return writer.getValueInt64("FramesPending") + writer.getValueInt64("FramesEncoded");
            };
            const auto giveUp = std::chrono::steady_clock::now() + quorel::test::kWaitLimit;
            while (taken() < held && std::chrono::steady_clock::now() < giveUp)
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            ASSERT_EQ(taken(), held) << "the writer never took the frame it holds";
        }
        aviButton("Stop")->click();
        ASSERT_FALSE(pluginView->notes.empty());
        EXPECT_EQ(pluginView->notes.back(), row.note);
        const size_t shown = pluginView->notes.size();
        after(300);
        EXPECT_GT(pluginView->notes.size(), shown) << "the note is not followed while the file is finished";
        EXPECT_EQ(pluginView->notes.back(), row.note);

        vsxsim_clear_faults();
        finishFiles();
        EXPECT_EQ(pluginView->notes.back(), L"The video video.mp4 is finished.");
        EXPECT_EQ(probe_file(file()).frames.size(), static_cast<size_t>(row.taken + 1 + row.waiting));
        const size_t finished = pluginView->notes.size();
        for (int i = 0; i < 4; ++i)
            after(300);
        EXPECT_EQ(pluginView->notes.size(), finished) << "the note is followed with no file being finished";
        // The note on the finished file goes after its while, before the next row.
        after(5000);
        EXPECT_EQ(pluginView->notes.back(), L"");
    }
}

// A further request to end the program while it waits for a file (a second
// close, a second termination signal) cuts the finish short: the writer takes
// no more frames and the file is completed with those the encoder has
// returned, playable, rather than after the encoder has encoded the rest.
// The log says so in one line, what the file holds and that the cut left out
// the others, one cause for each frame (it used to say that they were left
// out by the cut, and then that they were lost when the file could not be
// written); the program then leaves without destroying its statics, which
// the encoder's thread may still use.
// An end that no one can ask for again (the display gone) does the same once
// its wait limit has passed. Quitting used to wait with no limit, however
// often it was asked.
struct EndAskedAgain {
    const char* name;
    bool askAgain;   // a second request comes while the note counts frames
    bool limitWait;  // the end's wait is limited (no display)
    const char* why; // the log's reason
};

void PrintTo(const EndAskedAgain& row, std::ostream* out)
{
    *out << row.name;
}

class AviEndTest : public AviTest, public ::testing::WithParamInterface<EndAskedAgain> {};

TEST_P(AviEndTest, ASecondRequestToEndCutsTheFinishShortKeepingWhatWasEncoded)
{
    const EndAskedAgain& row = GetParam();
    makePluginController();
    openUsb();
    codecButton()->choose(L"H264");
    app::ProgramEnd::reset();
    LogCapture log;
    start();
    const fs::path video = file();
    deliver(kUsbSerial, 8);
    // The encoder returns two more frames and then takes its time.
    ASSERT_GT(vsxsim_inject_fault(R"({"function": "vsx_videowriter_encoder", "hold": true, "skip": 2})"), 0);
    // Set before the Stop, whose note may be the last to count frames.
    const std::wregex counting(LR"(: [0-9]+ frames? left…)");
    pluginView->onNote = [&](const std::wstring& note) {
        if (row.askAgain && std::regex_search(note, counting) && app::ProgramEnd::requests() == 1)
            app::ProgramEnd::request(); // and the close once more
    };
    aviButton("Stop")->click();
    app::ProgramEnd::request(); // the close that ends the program
    if (row.limitWait)
        app::ProgramEnd::limitWait(std::chrono::milliseconds(0));
    // The end on a thread of its own, so that a wait with no end fails the test.
    app::ProgramEnd::setEventStep([] {});
    auto ending = std::async(std::launch::async, [this] { avi->shutdown(); });
    const bool ended = ending.wait_for(quorel::test::kWaitLimit) == std::future_status::ready;
    const bool finishing = app::VideoRecorder::isWriting(app::path_to_wide(video));
    vsxsim_clear_faults(); // the encoder goes on, and throws its frames away
    ending.get();
    pluginView->onNote = nullptr;
    app::ProgramEnd::setEventStep({});
    ASSERT_TRUE(ended) << "the end waited for the encoder";
    EXPECT_FALSE(finishing) << "the end left the file unfinished";
    EXPECT_TRUE(app::ProgramEnd::leftRunning());
    ASSERT_TRUE(app::VideoRecorder::waitForFinishes(quorel::test::kWaitLimit));

    const probe::ProbedVideo probed = probe_file(video);
    ASSERT_FALSE(probed.frames.empty());
    EXPECT_LT(probed.frames.size(), 8u);
    const size_t leftOut = 8 - probed.frames.size();
    const std::string holds = fmt::format(
        "The finish of the video file '{}' was cut short: it holds {} of the 8 frames the camera delivered, ",
        video.string(), probed.frames.size());
    const std::string cause = fmt::format(
        " s; of the {} missing, {} {} left out by the cut (waiting for the writer or being encoded).",
        leftOut, leftOut, leftOut == 1 ? "was" : "were");
    std::string logged;
    for (const auto& line : log.lines())
        logged += line.text + "\n";
    EXPECT_EQ(log.count(spdlog::level::warn, holds), 1) << holds << "\n" << logged;
    EXPECT_EQ(log.count(spdlog::level::warn, cause), 1) << cause << "\n" << logged;
    EXPECT_EQ(log.count(spdlog::level::warn, row.why), 1);
    EXPECT_EQ(log.count(spdlog::level::warn, "video.mp4"), 1) << "one line tells what became of each frame";
    EXPECT_TRUE(pluginView->messageBoxes.empty());
}

INSTANTIATE_TEST_SUITE_P(HowTheEndIsAskedAgain, AviEndTest,
                         ::testing::Values(EndAskedAgain{"AskedAgain", true, false,
                                                         "the end of the program was asked for again"},
                                           EndAskedAgain{"NoDisplayWaitLimited", false, true,
                                                         "the end of the program cannot wait longer"}),
                         [](const auto& info) { return std::string(info.param.name); });

// A writer that does not return even when its finish is cut short (a write to
// a disk that does not answer; here the writer held at its finish) keeps the
// end no longer than a few seconds: its file is given up with a log line, its
// thread left to run on, and the program ends.
TEST_F(AviTest, AWriterThatDoesNotReturnIsGivenUpAtTheEnd)
{
    makePluginController();
    openUsb();
    codecButton()->choose(L"H264");
    app::ProgramEnd::reset();
    LogCapture log;
    start();
    deliver(kUsbSerial, 3);
    ASSERT_GT(vsxsim_inject_fault(R"({"function": "vsx_videowriter_finish_file", "hold": true})"), 0);
    aviButton("Stop")->click();
    app::ProgramEnd::request();
    pluginView->onNote = [&](const std::wstring&) {
        if (app::ProgramEnd::requests() == 1)
            app::ProgramEnd::request();
    };
    app::ProgramEnd::setEventStep([] {});
    auto ending = std::async(std::launch::async, [this] { avi->shutdown(); });
    const bool ended = ending.wait_for(quorel::test::kWaitLimit) == std::future_status::ready;
    const int givenUp = app::VideoRecorder::abandonedRunning();
    vsxsim_clear_faults(); // the disk answers again
    ending.get();
    pluginView->onNote = nullptr;
    app::ProgramEnd::setEventStep({});
    ASSERT_TRUE(ended) << "the end waits for the writer";
    EXPECT_EQ(givenUp, 1);
    EXPECT_TRUE(app::ProgramEnd::leftRunning());
    EXPECT_TRUE(app::VideoRecorder::finishingFiles().empty());
    EXPECT_EQ(log.count(spdlog::level::err, "'" + (documents() / "video.mp4").string() +
                                                "' could not be completed: its writer does not return"),
              1);
    const auto giveUp = std::chrono::steady_clock::now() + quorel::test::kWaitLimit;
    while (app::VideoRecorder::abandonedRunning() > 0 && std::chrono::steady_clock::now() < giveUp)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_EQ(app::VideoRecorder::abandonedRunning(), 0) << "the writer's thread never ended";
}

// A recording whose file cannot be begun ends with the frame after the first:
// the tab shows it stopped at the next tick and, once the recording's thread
// is done, a box says so. A file whose folder cannot be made is refused at
// Start, with the reason.
TEST_F(AviTest, ARecordingThatCannotBeginItsFileShowsStoppedAtTheNextTick)
{
    makePluginController();
    openUsb();
    ASSERT_GT(vsxsim_inject_fault(
                  R"({"function": "vsx_videowriter_begin_file_agreedW", "message": "the disk refuses it"})"),
              0);
    struct Clear {
        ~Clear() { vsxsim_clear_faults(); }
    } clear;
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

    vsxsim_clear_faults();
    pluginView->messageBoxes.clear();
    const fs::path blocker = documents().parent_path() / "blocker";
    std::ofstream(blocker) << "a file, not a folder";
    aviWorkspace()->setFileName(app::path_to_wide(blocker / "video.mp4"));
    start();
    EXPECT_FALSE(recording());
    EXPECT_TRUE(aviButton("Start")->enabled);
    ASSERT_EQ(pluginView->messageBoxes.size(), 1u);
    const std::string text = app::wide_to_utf8(pluginView->messageBoxes[0].text);
    EXPECT_NE(text.find((blocker / "video.mp4").string() + " could not be started:\n"), std::string::npos)
        << text;
    EXPECT_NE(text.find("'" + blocker.string() + "' cannot be created"), std::string::npos) << text;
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
    const probe::ProbedVideo video = probe_file(file());
    EXPECT_EQ(
        pluginView->messageBoxes[0].text,
        L"The view was turned, so the recording into " + aviWorkspace()->fileName() +
            L" has stopped: a video keeps the image size it began with. The file holds 4 of the 4 frames "
            L"the camera delivered, " +
            app::utf8_to_wide(fmt::format("{:.1f}", 4.0 * video.rate_den / video.rate_num)) +
            L" s of video.");
    EXPECT_EQ(log.count(spdlog::level::err, "Failed to add frame"), 0);
    EXPECT_EQ(log.count(spdlog::level::err, "ended: a frame of"), 1);
    EXPECT_EQ(log.count(spdlog::level::info, "holds 4 of the 4 frames the camera delivered"), 1);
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
    const probe::ProbedVideo video = probe_file(file());
    const std::wstring seconds =
        app::utf8_to_wide(fmt::format("{:.1f}", 4.0 * video.rate_den / video.rate_num));
    EXPECT_EQ(texts, (std::vector<std::wstring>{
                         Localization::getString("Messages/StartLiveFailed"),
                         L"The live stream could not be started again, so the recording into " +
                             aviWorkspace()->fileName() +
                             L" has stopped. The file holds 4 of the 4 frames the "
                             L"camera delivered, " +
                             seconds + L" s of video.",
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
