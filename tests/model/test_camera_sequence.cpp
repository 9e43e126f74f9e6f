// Image sequences of simulated cameras written to disk: runs, prefixes from
// the settings file, folders that refuse images, the writer held back and
// beside snaps on another thread, and several cameras, copies of the program
// and other programs writing into one folder.

#include "ModelCameras.h"
#include "SavedImages.h"
#include "SequenceFixture.h"
#include "application/qt_context.h"
#include "kyrgx/Graphics.h"
#include "model/PluginHost.h"
#include "support/FileHelpers.h"
#include "support/LogCapture.h"

#include <atomic>
#include <functional>
#include <gtest/gtest.h>
#include <map>
#include <nlohmann/json.hpp>
#include <set>
#include <thread>

using namespace quorel::test;
namespace fs = std::filesystem;
namespace Plugin = app::Plugin;

namespace {

class CameraSequence : public ModelTest {
protected:
    void SetUp() override
    {
        ModelTest::SetUp();
        dir = make_temp_dir("camera-sequence");
    }
    void TearDown() override
    {
        ModelTest::TearDown();
        Plugin::clear_plugins();
        application::set_context(nullptr);
    }
    // A model whose writer is the gate's (forwarding to the camera library).
    void useWriter(GatedWriter& gate)
    {
        events.reset();
        model = std::make_shared<app::MainModel>(gate.writer());
        events = std::make_unique<EventRecorder>(*model);
    }
    void watchSaves()
    {
        model->save_failed.push_back([this](app::IViewBase*, std::wstring& text) { reports.add(text); });
        model->image_saving.push_back([this](app::IViewBase*, app::VideoDeviceController&, fs::path path) {
            std::lock_guard lock(mutex);
            saving.push_back(path.filename().string());
        });
        model->sequence_stopped.push_back(
            [this](app::IViewBase*, app::VideoDeviceController&) { ++stopped; });
    }
    app::ImageSequence& sequenceOf(const char* serial)
    {
        for (const auto& entry : model->devices())
            if (entry.second->controller()->deviceInfo().serial() == serial)
                return entry.second->sequence;
        throw std::runtime_error("not open");
    }
    vsx::DeviceInfo deviceOf(const char* serial)
    {
        for (const auto& entry : model->devices())
            if (entry.second->controller()->deviceInfo().serial() == serial)
                return entry.first;
        throw std::runtime_error("not open");
    }
    std::vector<std::string> savingNames()
    {
        std::lock_guard lock(mutex);
        return saving;
    }

    fs::path dir;
    Reports reports;
    std::mutex mutex;
    std::vector<std::string> saving;
    std::atomic<int> stopped{0};
    // The model goes in TearDown, before these.
    GatedWriter heldWriter{true, false};
    GatedWriter openWriter{true, true};
};

// Counts its drawings; the recording plug-in draws this way on frame threads.
class CountingPlugin : public Plugin::PluginBase {
public:
    CountingPlugin() : PluginBase(nullptr) {}
    void initialize() override {}
    void shutdown() override {}
    void render(app::ILiveView*, vsx::DeviceInfo, kyrgx::Graphics& g) override
    {
        g.setColor(kyrgx::Color(0, 255, 0));
        g.fillRect(0, 0, 2, 2);
        ++drawn;
    }
    std::atomic<int> drawn{0};
};

} // namespace

TEST_F(CameraSequence, ASimulatedCamerasRunWritesItsFiles)
{
    watchSaves();
    open(kUsbName);
    app::SequenceViewData data;
    data.targetDirectory = app::path_to_wide(dir);
    data.intervallSeconds = 0;
    data.endAfterFramesEnabled = true;
    data.endFrames = 3;
    data.imageFiletype = L"PNG";
    app::ImageSequence& sequence = sequenceOf(kUsbSerial);
    sequence.setViewData(data);
    app::ViewTransform turned = model->view_transform();
    turned.rotation = 90.0f;
    model->set_view_transform(turned);
    model->start();
    sequence.start();
    deliver(kUsbSerial, 5);
    model->wait_for_saves();

    EXPECT_EQ(savingNames(), (std::vector<std::string>{"Image_0.png", "Image_1.png", "Image_2.png"}));
    EXPECT_EQ(stopped.load(), 1);
    const app::VideoFormat format = model->current_controller()->videoformat();
    for (const char* name : {"Image_0.png", "Image_1.png", "Image_2.png"}) {
        const Decoded saved = decode(dir / name);
        ASSERT_TRUE(saved.ok()) << name;
        EXPECT_EQ(saved.image.width(), format.height) << name; // turned a quarter
        EXPECT_EQ(saved.image.height(), format.width) << name;
    }
    EXPECT_FALSE(fs::exists(dir / "Image_3.png"));
    EXPECT_TRUE(reports.texts().empty());
}

// A prefix with slashes in the camera's "_sequence.json" never leaves the
// target folder, nor names a hidden file.
TEST_F(CameraSequence, APrefixFromTheSettingsFileStaysInTheTargetFolder)
{
    nlohmann::json settings;
    settings["paramaters"]["filenamePrefix"] = {{"type", "STRING"}, {"value", "../../outside/x"}};
    settings["paramaters"]["targetDirectory"] = {{"type", "STRING"}, {"value", dir.string()}};
    fs::create_directories(settings_folder());
    std::ofstream(settings_folder() / "QU3-C13B-41000001_sequence.json") << settings.dump(4);
    LogCapture log;
    open(kUsbName);
    EXPECT_EQ(sequenceOf(kUsbSerial).nextFileName(), dir / "_._.._outside_x_0.bmp");
    EXPECT_EQ(log.count(spdlog::level::warn, "cannot start a file name"), 1);
}

// A folder that refuses every image: the run ends after the third failure,
// says so once with the writer's reason, and names no file as saved. A
// single failure among written images lets the run go on.
TEST_F(CameraSequence, ARunWhoseImagesCannotBeWrittenEndsAfterThreeAndSaysSoOnce)
{
    const struct {
        const char* what;
        std::function<bool(const std::wstring&)> failing;
        std::vector<std::string> saved;
        bool ends;
    } rows[] = {
        {"every image fails", [](const std::wstring&) { return true; }, {}, true},
        {"one image fails",
         [](const std::wstring& path) { return path.find(L"Image_1.") != std::wstring::npos; },
         {"Image_0.bmp", "Image_2.bmp", "Image_3.bmp", "Image_4.bmp", "Image_5.bmp"},
         false},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        GatedWriter gate(false, true);
        gate.failing = row.failing;
        useWriter(gate);
        watchSaves();
        stopped = 0;
        std::vector<std::string> saved;
        std::vector<std::string> failed;
        model->image_saved.push_back([&](app::IViewBase*, app::VideoDeviceController&, fs::path path) {
            std::lock_guard lock(mutex);
            saved.push_back(path.filename().string());
        });
        model->sequence_failed.push_back(
            [&](app::IViewBase*, app::VideoDeviceController& camera, std::wstring& reason) {
                std::lock_guard lock(mutex);
                failed.push_back(camera.uniqueName() + ": " + app::wide_to_utf8(reason));
            });
        open(kUsbName);
        app::SequenceViewData data;
        data.targetDirectory = app::path_to_wide(dir);
        data.intervallSeconds = 0;
        app::ImageSequence& sequence = sequenceOf(kUsbSerial);
        sequence.setViewData(data);
        model->start();
        sequence.start();
        // One frame at a time, each written (or not) before the next comes.
        for (int i = 0; i < 6; ++i) {
            deliver(kUsbSerial, 1);
            model->wait_for_saves();
        }

        EXPECT_EQ(sequence.isRunning(), !row.ends);
        {
            std::lock_guard lock(mutex);
            EXPECT_EQ(saved, row.saved);
            EXPECT_EQ(failed, row.ends
                                  ? std::vector<std::string>{std::string(kUsbName) + ": the disk is full"}
                                  : std::vector<std::string>{});
        }
        EXPECT_EQ(stopped.load(), row.ends ? 1 : 0);
        EXPECT_EQ(savingNames().size(), row.ends ? 3u : 6u) << "nothing is captured after the end";
        // The model (and its writer) goes before the gate and the lists.
        events.reset();
        model.reset();
        saving.clear();
    }
}

// With the writer held, an interval-0 sequence keeps receiving frames: the
// images past the queue's bound are dropped and reported, and everything
// queued is written once the writer goes on.
TEST_F(CameraSequence, AHeldWriterCostsImagesButNeverFrames)
{
    GatedWriter& gate = heldWriter;
    useWriter(gate);
    watchSaves();
    open(kUsbName);
    app::SequenceViewData data;
    data.targetDirectory = app::path_to_wide(dir);
    data.intervallSeconds = 0;
    sequenceOf(kUsbSerial).setViewData(data);
    model->start();
    sequenceOf(kUsbSerial).start();
    deliver(kUsbSerial, 1);
    ASSERT_TRUE(gate.waitEntered(1));
    deliver(kUsbSerial, 19);

    EXPECT_EQ(savingNames().size(), 20u);
    EXPECT_EQ(events->frames(kUsbSerial), 20);
    EXPECT_GE(reports.dropped(), 1);
    gate.open();
    model->wait_for_saves();
    EXPECT_EQ(gate.calls().size(), 12u); // one being written, eleven waiting
    EXPECT_EQ(reports.dropped(), 8);
    int files = 0;
    for (const auto& entry : fs::directory_iterator(dir))
        files += decode(entry.path()).ok() ? 1 : 0;
    EXPECT_EQ(files, 12);
    EXPECT_TRUE(fs::exists(dir / "Image_0.bmp"));
}

// What the writer drops reaches the run's count through the model's own
// connection, whatever dropped it: a full queue, a folder found not to
// answer (the images waiting for it go too), a folder known not to answer.
// Single captures after the run are not the run's: the timer dock's count
// stays, and each is named instead, in the log and to the user.
TEST_F(CameraSequence, TheRunCountsTheImagesTheWriterDropsAndSingleCapturesAreNamed)
{
    GatedWriter& gate = heldWriter;
    // The write held goes on however the test ends.
    const struct OpenAtEnd {
        GatedWriter& gate;
        ~OpenAtEnd() { gate.open(); }
    } openAtEnd{gate};
    std::atomic<int64_t> writerClock{1'000'000};
    events.reset();
    model = std::make_shared<app::MainModel>(gate.writer(), app::StaleTemporaries{},
                                             [&writerClock] { return writerClock.load(); });
    events = std::make_unique<EventRecorder>(*model);
    std::vector<std::pair<std::string, std::string>> told; // file, reason
    model->sequence_image_failed.push_back(
        [&](app::IViewBase*, app::VideoDeviceController&, fs::path path, std::wstring& reason, bool single) {
            std::lock_guard lock(mutex);
            EXPECT_TRUE(single) << path;
            told.emplace_back(path.string(), app::wide_to_utf8(reason));
        });
    open(kUsbName);
    app::SequenceViewData data;
    data.targetDirectory = app::path_to_wide(dir);
    data.intervallSeconds = 0;
    app::ImageSequence& sequence = sequenceOf(kUsbSerial);
    sequence.setViewData(data);
    model->start();
    LogCapture log;
    sequence.start();
    deliver(kUsbSerial, 1);
    ASSERT_TRUE(gate.waitEntered(1));
    deliver(kUsbSerial, 19);
    EXPECT_EQ(sequence.imagesNotSaved(), 8u) << "one written, eleven waiting, eight dropped";

    // The write has not returned for the writer's limit: the next image
    // finds the folder not answering, and the eleven waiting go with it.
    writerClock += app::save_image_thread::kNoAnswerMs;
    deliver(kUsbSerial, 1);
    EXPECT_EQ(sequence.imagesNotSaved(), 20u);
    sequence.stop();
    EXPECT_EQ(log.count(spdlog::level::err, "is not written"), 0) << "the run's images are counted";

    // Spaces while the folder is known not to answer.
    for (int i = 0; i < 3; ++i) {
        sequence.captureSingle();
        deliver(kUsbSerial, 1);
    }
    EXPECT_EQ(sequence.imagesNotSaved(), 20u) << "the single captures are not the run's";
    std::vector<std::pair<std::string, std::string>> singles;
    {
        std::lock_guard lock(mutex);
        singles = told;
    }
    ASSERT_EQ(singles.size(), 3u);
    const std::string reason = "The folder '" + dir.string() + "' does not answer.";
    std::set<std::string> files;
    for (const auto& [file, why] : singles) {
        EXPECT_EQ(why, reason);
        EXPECT_EQ(fs::path(file).parent_path(), dir);
        files.insert(file);
        EXPECT_EQ(log.count(spdlog::level::err,
                            "failed to save image: " + reason + "; '" + file + "' is not written"),
                  1);
    }
    EXPECT_EQ(files.size(), 3u) << "each under its own name";

    gate.open();
    model->wait_for_saves();
    EXPECT_EQ(sequence.imagesNotSaved(), 20u);
    EXPECT_TRUE(fs::exists(dir / "Image_0.bmp")) << "the write that hung ends when the folder answers";
}

// Snaps on the GUI thread and sequence frames on the camera's thread share
// the writer and the offscreen painter (for ThreadSanitizer).
TEST_F(CameraSequence, SnapsAndSequenceFramesAreSavedAtOnce)
{
    application::set_context(std::make_shared<application::qt_context>());
    auto plugin = std::make_shared<CountingPlugin>();
    Plugin::register_plugin(plugin);
    GatedWriter& gate = openWriter;
    useWriter(gate);
    watchSaves();
    open(kUsbName);
    app::SequenceViewData data;
    data.targetDirectory = app::path_to_wide(dir / "sequence");
    data.intervallSeconds = 0;
    data.imageFiletype = L"JPG";
    sequenceOf(kUsbSerial).setViewData(data);
    model->start();
    sequenceOf(kUsbSerial).start();

    const OwnedFrame frame = pattern_frame(64, 48);
    const vsx::DeviceInfo device = model->current_controller()->deviceInfo();
    fs::create_directories(dir / "snaps");
    std::thread snaps([&] {
        for (int i = 0; i < 10; ++i) {
            model->save_image(frame.view, {1.0f, 180.0f, true, false}, device,
                              app::path_to_wide(dir / "snaps" / ("snap" + std::to_string(i) + ".png")), 100);
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
    });
    for (int i = 0; i < 10; ++i)
        deliver(kUsbSerial, 1);
    snaps.join();
    model->wait_for_saves();

    EXPECT_EQ(plugin->drawn.load(), 20);
    EXPECT_EQ(static_cast<int>(gate.calls().size()) + reports.dropped(), 20);
    for (const std::string& text : reports.texts())
        EXPECT_NE(text.find("the save queue is full"), std::string::npos) << text;
    const Decoded snap = decode(dir / "snaps" / "snap0.png");
    ASSERT_TRUE(snap.ok());
    EXPECT_EQ(snap.rgb(1, 1), (Rgb{0, 255, 0}));
}

// Space on two cameras whose sequences keep the default folder and prefix,
// with the writer behind; then the program starts anew and Space is pressed
// again. Every image gets a file of its own and no file is written twice.
TEST_F(CameraSequence, CapturesOfTwoCamerasAndOfAnEarlierSessionKeepTheirFiles)
{
    const fs::path pictures = app::path_from_wide(app::get_known_folder(app::kFolderPictures));
    GatedWriter& gate = heldWriter;
    useWriter(gate);
    watchSaves();
    open(kUsbName);
    model->start();
    open(kGigeName);
    model->start();
    for (const char* serial : {kUsbSerial, kGigeSerial, kUsbSerial, kGigeSerial}) {
        sequenceOf(serial).captureSingle();
        deliver(serial, 1);
    }
    EXPECT_EQ(sequenceOf(kUsbSerial).nextFileName(), pictures / "Image_4.bmp");
    gate.open();
    model->wait_for_saves();
    EXPECT_EQ(savingNames(),
              (std::vector<std::string>{"Image_0.bmp", "Image_1.bmp", "Image_2.bmp", "Image_3.bmp"}));
    EXPECT_EQ(gate.calls().size(), 4u);

    std::map<std::string, std::string> before;
    for (const auto& entry : fs::directory_iterator(pictures))
        before[entry.path().filename().string()] = read_file(entry.path());
    ASSERT_EQ(before.size(), 4u);
    for (const auto& [name, bytes] : before)
        EXPECT_TRUE(decode(pictures / name).ok()) << name;

    // The program starts anew: a new model, the camera's sequence from its file.
    model->close_all_devices();
    events.reset();
    model.reset();
    saving.clear();
    model = std::make_shared<app::MainModel>();
    events = std::make_unique<EventRecorder>(*model);
    watchSaves();
    open(kUsbName);
    model->start();
    EXPECT_EQ(sequenceOf(kUsbSerial).nextFileName(), pictures / "Image_4.bmp");
    sequenceOf(kUsbSerial).captureSingle();
    deliver(kUsbSerial, 1);
    model->wait_for_saves();
    EXPECT_EQ(savingNames(), (std::vector<std::string>{"Image_4.bmp"}));
    EXPECT_TRUE(decode(pictures / "Image_4.bmp").ok());
    for (const auto& [name, bytes] : before)
        EXPECT_EQ(read_file(pictures / name), bytes) << name << " was written over";
    EXPECT_TRUE(reports.texts().empty());
}

// Another program (or another copy of this one) writes files on the names
// of captures whose images wait for the writer: every one of its files
// stays, each image is written under the next free name of the pattern, the
// log and the camera's view name where it went, and the next capture goes
// past them all.
TEST_F(CameraSequence, FilesThatTakeACapturesNameMeanwhileAreKept)
{
    GatedWriter& gate = heldWriter;
    useWriter(gate);
    watchSaves();
    std::vector<std::string> saved;
    model->image_saved.push_back([&](app::IViewBase*, app::VideoDeviceController&, fs::path path) {
        std::lock_guard lock(mutex);
        saved.push_back(path.filename().string());
    });
    open(kUsbName);
    model->start();
    app::SequenceViewData data;
    data.targetDirectory = app::path_to_wide(dir);
    app::ImageSequence& sequence = sequenceOf(kUsbSerial);
    sequence.setViewData(data);
    for (int i = 0; i < 2; ++i) {
        sequence.captureSingle();
        deliver(kUsbSerial, 1);
    }
    ASSERT_TRUE(gate.waitEntered(1));
    ASSERT_EQ(savingNames(), (std::vector<std::string>{"Image_0.bmp", "Image_1.bmp"}));
    for (const char* name : {"Image_0.bmp", "Image_1.bmp", "Image_2.bmp"})
        write_file(dir / name, std::string("theirs ") + name);
    LogCapture log;
    gate.open();
    model->wait_for_saves();

    for (const char* name : {"Image_0.bmp", "Image_1.bmp", "Image_2.bmp"})
        EXPECT_EQ(read_file(dir / name), std::string("theirs ") + name);
    {
        std::lock_guard lock(mutex);
        EXPECT_EQ(saved, (std::vector<std::string>{"Image_3.bmp", "Image_4.bmp"}));
    }
    for (const char* name : {"Image_3.bmp", "Image_4.bmp"})
        EXPECT_TRUE(decode(dir / name).ok()) << name;
    EXPECT_EQ(log.count(spdlog::level::warn, "/Image_0.bmp' was taken while the image was written"), 1);
    EXPECT_EQ(log.count(spdlog::level::warn, "the image is written as '" + (dir / "Image_4.bmp").string()),
              1);
    EXPECT_EQ(sequence.nextFileName(), dir / "Image_5.bmp");
    for (const auto& entry : fs::directory_iterator(dir))
        EXPECT_NE(entry.path().filename().string()[0], '.') << "a temporary is left: " << entry.path();
    EXPECT_TRUE(reports.texts().empty());
}

// A run the user agreed to replace a file for replaces that very file: one
// that another program moved onto its name while the question was open
// stays whole, and the image takes the next free name.
TEST_F(CameraSequence, ARunReplacesOnlyTheFileTheUserAgreedToReplace)
{
    watchSaves();
    open(kUsbName);
    model->start();
    app::ImageSequence& sequence = sequenceOf(kUsbSerial);
    const struct {
        const char* what;
        bool movedOnto;
        const char* written;
    } rows[] = {
        {"left as it was", false, "Image_0.bmp"},
        {"another file moved onto its name", true, "Image_1.bmp"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        const fs::path folder = make_temp_dir("agreed-run");
        write_file(folder / "Image_0.bmp", "old");
        sequence.askOverwrite = [&](const app::SequenceFilesToReplace&) {
            if (row.movedOnto) {
                write_file(folder / "incoming", "theirs");
                fs::rename(folder / "incoming", folder / "Image_0.bmp");
            }
            return app::ReplaceChoice::Replace;
        };
        app::SequenceViewData data;
        data.targetDirectory = app::path_to_wide(folder);
        data.intervallSeconds = 0;
        data.endAfterFramesEnabled = true;
        data.endFrames = 1;
        sequence.setViewData(data);
        LogCapture log;
        sequence.start();
        ASSERT_TRUE(sequence.isRunning());
        deliver(kUsbSerial, 2);
        model->wait_for_saves();

        EXPECT_TRUE(decode(folder / row.written).ok());
        if (row.movedOnto) {
            EXPECT_EQ(read_file(folder / "Image_0.bmp"), "theirs");
            EXPECT_EQ(
                log.count(spdlog::level::warn, "holds another file than the one the user agreed to replace"),
                1);
        }
        EXPECT_EQ(names_in(folder), (std::set<std::string>{"Image_0.bmp", row.written}));
    }
    EXPECT_TRUE(reports.texts().empty());
}

// The writer gives every name back: one whose image could not be written is
// free again, one whose image was written is kept by its file.
TEST_F(CameraSequence, TheWriterGivesTheNamesBack)
{
    GatedWriter gate(false, true);
    std::atomic<int> writes{0};
    gate.failing = [&](const std::wstring&) { return writes++ == 0; };
    useWriter(gate);
    watchSaves();
    open(kUsbName);
    model->start();
    app::SequenceViewData data;
    data.targetDirectory = app::path_to_wide(dir);
    data.indexEnabled = false;
    app::ImageSequence& sequence = sequenceOf(kUsbSerial);
    sequence.setViewData(data);
    for (int i = 0; i < 2; ++i) {
        sequence.captureSingle();
        deliver(kUsbSerial, 1);
        model->wait_for_saves();
    }
    EXPECT_EQ(savingNames(), (std::vector<std::string>{"Image.bmp", "Image.bmp"}));
    EXPECT_EQ(sequence.nextFileName(), dir / "Image_1.bmp") << "the written image's file keeps its name";
    fs::remove(dir / "Image.bmp");
    EXPECT_EQ(sequence.nextFileName(), dir / "Image.bmp")
        << "the failed name and the written one were given back";
}

// Two cameras capture into one folder under one prefix while the writer is
// behind. The first is closed with its queue full: the names of its images
// still waiting stay theirs, so the second camera's images get names of
// their own, and no image is written over another.
TEST_F(CameraSequence, ClosingACameraKeepsTheNamesOfItsQueuedImages)
{
    GatedWriter& gate = heldWriter;
    useWriter(gate);
    watchSaves();
    open(kUsbName);
    model->start();
    open(kGigeName);
    model->start();
    app::SequenceViewData data;
    data.targetDirectory = app::path_to_wide(dir);
    data.intervallSeconds = 0;
    for (const char* serial : {kUsbSerial, kGigeSerial}) {
        sequenceOf(serial).setViewData(data);
        sequenceOf(serial).start();
    }
    deliver(kUsbSerial, 1);
    ASSERT_TRUE(gate.waitEntered(1));
    deliver(kUsbSerial, 11); // one being written, eleven waiting: the queue is full
    ASSERT_EQ(savingNames().size(), 12u);

    model->close_device_by_info(deviceOf(kUsbSerial), true, true);
    // Three of its images are written and the writer has taken the fourth
    // off the queue: eight wait, which leaves room for the other camera's
    // three. (A slow writer takes the fourth a while after the third is
    // written; sent before that, the third of them would find the queue full.)
    gate.allow(3);
    ASSERT_TRUE(gate.waitWritten(3));
    ASSERT_TRUE(gate.waitEntered(4));
    deliver(kGigeSerial, 3);
    ASSERT_EQ(savingNames().size(), 15u);
    gate.open();
    model->wait_for_saves();

    EXPECT_EQ(gate.calls().size(), 15u);
    const std::vector<std::string> names = savingNames();
    EXPECT_EQ(std::set<std::string>(names.begin(), names.end()).size(), 15u) << "a name was taken twice";
    int files = 0;
    for (const auto& entry : fs::directory_iterator(dir))
        files += decode(entry.path()).ok() ? 1 : 0;
    EXPECT_EQ(files, 15);
    EXPECT_TRUE(reports.texts().empty());
}
