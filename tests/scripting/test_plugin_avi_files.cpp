// The recording's file in the plug-in: Start never writes a file another
// program records into, replaces only the file its question named, and says
// so in words that name the file.

#include "AviFixture.h"
#include "support/HungFolder.h"

#include <vsxcore.h>

using namespace avi_test;

namespace {

// Another program's recording (another copy of Quorel): a writer of the camera
// library that is none of this program's recordings.
class OtherRecording {
public:
    OtherRecording()
    {
        vsx_imagebuffer_wrap_memory(&buffer_, pixels_.data(), pixels_.size(), 256, &type_, nullptr, nullptr);
        vsx_videowriter_create(0, &writer_);
    }
    ~OtherRecording()
    {
        vsx_videowriter_unref(writer_);
        vsx_imagebuffer_unref(buffer_);
    }
    OtherRecording(const OtherRecording&) = delete;
    OtherRecording& operator=(const OtherRecording&) = delete;

    // Begins the file (replacing what it holds, as that program chose) with
    // some frames.
    bool begin(const fs::path& file, int frames)
    {
        return vsx_videowriter_begin_fileW(writer_, app::path_to_wide(file).c_str(), &type_, 15.0) &&
               add(frames);
    }
    bool add(int frames)
    {
        for (int i = 0; i < frames; ++i)
            if (!vsx_videowriter_add_frame(writer_, buffer_))
                return false;
        return true;
    }
    bool finish() { return vsx_videowriter_finish_file(writer_); }

private:
    std::vector<uint8_t> pixels_ = std::vector<uint8_t>(64 * 48 * 4, 90);
    vsx_image_type type_{VSX_PIXELFORMAT_BGRA8, 64, 48};
    vsx_imagebuffer* buffer_ = nullptr;
    vsx_videowriter* writer_ = nullptr;
};

} // namespace

// Two copies on one settings folder record into the same default file: the
// second copy's Start is refused with words that name the file, whether the
// first copy began it before Start, while the replace question was open, or
// after Start before the first frame; the first copy's file keeps every
// frame. Start used to ask only whether to replace the file, and both copies
// then wrote one mixed file that neither said a word about.
TEST_F(AviTest, AFileAnotherProgramRecordsIntoIsRefusedWithWords)
{
    makePluginController();
    openUsb();
    fs::create_directories(documents());
    enum class When { BeforeStart, WhileAsked, AfterStart };
    const struct {
        const char* what;
        When when;
        size_t questions;
    } rows[] = {
        {"before Start", When::BeforeStart, 0},
        {"while the question is open", When::WhileAsked, 1},
        {"after Start, before the first frame", When::AfterStart, 0},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        pluginView->messageBoxes.clear();
        pluginView->questions.clear();
        fs::remove(file());
        OtherRecording other;
        if (row.when == When::BeforeStart) {
            ASSERT_TRUE(other.begin(file(), 3));
        }
        if (row.when == When::WhileAsked) {
            std::ofstream(file()) << "an earlier video";
            pluginView->whileQuestionOpen = [&] { ASSERT_TRUE(other.begin(file(), 3)); };
            pluginView->answers = {true};
        }
        start();
        pluginView->whileQuestionOpen = nullptr;
        EXPECT_EQ(pluginView->questions.size(), row.questions);
        if (row.when == When::AfterStart) {
            EXPECT_TRUE(recording());
            ASSERT_TRUE(other.begin(file(), 3));
            deliver(kUsbSerial, 2); // the first frame meets the file held; the next hears of it
            finishFiles();
        }
        EXPECT_FALSE(recording());
        EXPECT_TRUE(aviButton("Start")->enabled);
        ASSERT_EQ(pluginView->messageBoxes.size(), 1u);
        EXPECT_EQ(pluginView->messageBoxes[0].title, L"Error");
        EXPECT_EQ(pluginView->messageBoxes[0].text,
                  L"The file " + aviWorkspace()->fileName() +
                      L" is being written by another program. Nothing was recorded into it: choose another "
                      L"file name, or start again once that program has finished the file.");

        ASSERT_TRUE(other.add(2));
        ASSERT_TRUE(other.finish());
        EXPECT_EQ(probe_file(file()).frames.size(), 5u) << "the other program's file is whole";
    }
}

// Start replaces only the file its question named, or writes where the name
// was free: another file that took the name while the question was open, or
// after Start before the first frame, is left as it is, and the user is told.
// The file used to be opened with truncation, whatever it had become.
TEST_F(AviTest, StartReplacesOnlyTheFileItsQuestionNamed)
{
    makePluginController();
    openUsb();
    fs::create_directories(documents());
    const auto takeTheName = [this] {
        std::ofstream(documents() / "moved") << "newcomer";
        fs::rename(documents() / "moved", file());
    };
    const struct {
        const char* what;
        bool existed; // the question is asked
        bool whileAsked;
    } rows[] = {
        {"another file moved onto the name while the question is open", true, true},
        {"a file took the free name after Start", false, false},
        {"another file moved onto the name after Start", true, false},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        pluginView->messageBoxes.clear();
        pluginView->questions.clear();
        fs::remove(file());
        if (row.existed)
            std::ofstream(file()) << "an earlier video";
        if (row.whileAsked)
            pluginView->whileQuestionOpen = takeTheName;
        pluginView->answers = {true};
        start();
        pluginView->whileQuestionOpen = nullptr;
        EXPECT_EQ(pluginView->questions.size(), row.existed ? 1u : 0u);
        if (!row.whileAsked) {
            takeTheName();
            deliver(kUsbSerial, 2);
            finishFiles();
        }
        EXPECT_FALSE(recording());
        ASSERT_EQ(pluginView->messageBoxes.size(), 1u);
        EXPECT_EQ(pluginView->messageBoxes[0].text,
                  L"The name " + aviWorkspace()->fileName() +
                      L" holds another file now than when you pressed Start. That file was left as it is and "
                      L"nothing was recorded; press Start again to be asked about it.");
        EXPECT_EQ(fileText(file()), "newcomer");
    }
}

// A recording folder that stops answering holds no click: Start looks at the
// file off the GUI thread, records nothing and, once the look gave up, says
// that the folder does not answer. Answering again, Start records.
TEST_F(AviTest, StartIntoAFolderThatDoesNotAnswerSaysSoAndHoldsNothing)
{
    makePluginController();
    openUsb();
    const fs::path folder = documents() / "share";
    fs::create_directories(folder);
    aviWorkspace()->setFileName(app::path_to_wide(folder / "video.mp4"));
    HungFolder hung(folder);
    LogCapture log;
    aviButton("Start")->click();
    EXPECT_FALSE(recording());
    EXPECT_TRUE(pluginView->messageBoxes.empty()) << "nothing is said before the look gave up";
    settleStart();
    EXPECT_FALSE(recording());
    EXPECT_TRUE(aviButton("Start")->enabled);
    ASSERT_EQ(pluginView->messageBoxes.size(), 1u);
    EXPECT_EQ(app::wide_to_utf8(pluginView->messageBoxes[0].text),
              "The recording into " + (folder / "video.mp4").string() +
                  " could not be started:\nThe folder '" + folder.string() + "' does not answer.");
    EXPECT_EQ(log.count(spdlog::level::err, "PluginAvi::startCapture() failed"), 1);
    EXPECT_FALSE(hung.waitedOnBy(std::this_thread::get_id())) << "the GUI thread waited on the folder";

    // In another language the box says it all in that language.
    Localization::loadLanguage(L"ja-JP");
    pluginView->messageBoxes.clear();
    aviButton("Start")->click();
    settleStart();
    Localization::loadLanguage(L"en-US");
    ASSERT_EQ(pluginView->messageBoxes.size(), 1u);
    EXPECT_EQ(app::wide_to_utf8(pluginView->messageBoxes[0].text),
              (folder / "video.mp4").string() +
                  " \u3078\u306e\u9332\u753b\u3092\u958b\u59cb\u3067\u304d\u307e"
                  "\u305b\u3093\u3067\u3057\u305f:\n\u30d5\u30a9\u30eb\u30c0\u30fc\u300c" +
                  folder.string() + "\u300d\u304c\u5fdc\u7b54\u3057\u307e\u305b\u3093\u3002");

    hung.releaseAndWait();
    start();
    EXPECT_TRUE(recording());
    deliver(kUsbSerial, 2);
    stop();
    EXPECT_EQ(probe_file(folder / "video.mp4").frames.size(), 2u);
}

// The same with a folder that really stops answering (a FUSE mount whose
// process is stopped): the click returns, and the box follows the look.
TEST_F(AviTest, StartIntoAStoppedMountReturnsAndSaysSo)
{
    const fs::path base = make_temp_dir("mount");
    StoppedMount mount(base / "backing", base / "share");
    if (!mount.mounted())
        GTEST_SKIP() << StoppedMount::kWhyNotMounted;
    ShortFolderLimits limits;
    makePluginController();
    openUsb();
    const fs::path folder = base / "share";
    aviWorkspace()->setFileName(app::path_to_wide(folder / "video.mp4"));
    mount.stop();
    {
        MountWatchdog watchdog(mount, std::chrono::seconds(60));
        aviButton("Start")->click();
        settleStart();
        EXPECT_FALSE(recording());
        ASSERT_EQ(pluginView->messageBoxes.size(), 1u);
        EXPECT_NE(app::wide_to_utf8(pluginView->messageBoxes[0].text).find("' does not answer."),
                  std::string::npos)
            << app::wide_to_utf8(pluginView->messageBoxes[0].text);
        EXPECT_FALSE(watchdog.fired()) << "the window waited on the stopped mount";
    }
    mount.goOn();
}

// Within one program, a file that another camera records into disables Start
// with a tooltip that says so; once that recording stops and its file is being
// finished, the tooltip says that instead.
TEST_F(AviTest, StartSaysWhichRecordingHasTheFile)
{
    makePluginController();
    openUsb();
    openAndShow(kGigeName);
    tick();
    tick();
    model->select_device(usb());
    tick();
    codecButton()->choose(L"H264");
    start();
    deliver(kUsbSerial, 2);
    const auto gige = avi->workspaceForDevice(camera_info(kGigeSerial));
    gige->setFileName(aviWorkspace()->fileName());
    model->select_device(camera_info(kGigeSerial));
    tick();
    avi->updateUiState();
    EXPECT_FALSE(aviButton("Start")->enabled);
    EXPECT_EQ(aviButton("Start")->toolTip,
              L"The file video.mp4 is being written by another recording. Choose "
              L"another file name to record now.");

    ASSERT_GT(vsxsim_inject_fault(R"({"function": "vsx_videowriter_finish_file", "hold": true})"), 0);
    model->select_device(usb());
    tick();
    aviButton("Stop")->click();
    model->select_device(camera_info(kGigeSerial));
    tick();
    avi->updateUiState();
    EXPECT_FALSE(aviButton("Start")->enabled);
    EXPECT_EQ(aviButton("Start")->toolTip,
              L"The file video.mp4 is still being finished. Start records into it "
              L"again once it is complete; choose another file name to record now.");
    vsxsim_clear_faults();
    finishFiles();
    EXPECT_TRUE(aviButton("Start")->enabled);
    EXPECT_EQ(aviButton("Start")->toolTip, L"");
}
