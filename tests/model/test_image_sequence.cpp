// Image sequences on fake clocks: capture times, file names, end conditions,
// the overwrite question, single captures, the timer dock's texts and the
// target folder; then sequences of simulated cameras written to disk, with the
// writer held back and beside snaps on another thread.

#include "ModelCameras.h"
#include "SavedImages.h"
#include "application/qt_context.h"
#include "kyrgx/Graphics.h"
#include "model/PluginHost.h"
#include "support/LogCapture.h"
#include "support/TempHome.h"

#include <atomic>
#include <fstream>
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

constexpr int64_t kSecond = 1000;

// A sequence on fake clocks whose capture hook records the file name it is
// given to write and, as a writer that is done with it, gives the name up.
class SequenceTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        dir = make_temp_dir("sequence");
        sequence.setClocks({[this] { return steady.load(); }, [this] { return wall.load(); }});
        sequence.onCapture = [this](const kyr_kelvane::image_descriptor&, const fs::path& path) {
            log.push_back("capture " + path.filename().string());
            app::ImageSequence::releaseName(sequence.nameOwner(), path);
        };
        sequence.onStarted = [this](app::ImageSequence*) { log.push_back("started"); };
        sequence.onStopped = [this](app::ImageSequence*) { log.push_back("stopped"); };
        sequence.askOverwrite = [this](const app::SequenceFilesToReplace& files) {
            log.push_back("ask " + files.first);
            EXPECT_EQ(files.folder, dir.string());
            asked = files;
            return answer;
        };
    }

    // Settings with the folder of the test, an interval and end conditions.
    app::SequenceViewData settings(int intervalSeconds = 0) const
    {
        app::SequenceViewData data;
        data.targetDirectory = app::path_to_wide(dir);
        data.intervallMinutes = intervalSeconds / 60;
        data.intervallSeconds = intervalSeconds % 60;
        return data;
    }
    // Moves the clock on and starts a run; frame times count from here.
    void begin()
    {
        origin += 1'000'000;
        steady = origin;
        sequence.start();
    }
    // Offers a frame at the time given, in ms after the last begin.
    void frameAt(int64_t ms)
    {
        steady = origin + ms;
        sequence.onFrame(frame);
    }
    std::vector<std::string> take() { return std::exchange(log, {}); }

    app::ImageSequence sequence;
    fs::path dir;
    int64_t origin = 7'000'000;
    std::atomic<int64_t> steady{origin};
    std::atomic<std::time_t> wall{0};
    std::vector<std::string> log;
    bool answer = true;
    app::SequenceFilesToReplace asked; // the last question
    kyr_kelvane::image_descriptor frame;
};

std::time_t local_time(int year, int month, int day, int hour, int minute, int second)
{
    std::tm tm{};
    tm.tm_year = year - 1900;
    tm.tm_mon = month - 1;
    tm.tm_mday = day;
    tm.tm_hour = hour;
    tm.tm_min = minute;
    tm.tm_sec = second;
    tm.tm_isdst = -1;
    return std::mktime(&tm);
}

} // namespace

TEST_F(SequenceTest, WithTheDefaultsItCapturesEveryTwentySecondsIntoPictures)
{
    const fs::path pictures = app::path_from_wide(app::get_known_folder(app::kFolderPictures));
    fs::remove_all(pictures); // new accounts often have none: the start makes it
    sequence.askOverwrite = [](const app::SequenceFilesToReplace&) { return true; };
    begin();
    EXPECT_TRUE(fs::is_directory(pictures));
    EXPECT_EQ(sequence.nextFileName(), pictures / "Image_0.bmp");
    for (int64_t ms : {0, 10'000, 19'999, 20'000, 39'999, 40'000, 59'000})
        frameAt(ms);
    EXPECT_EQ(take(), (std::vector<std::string>{"started", "capture Image_0.bmp", "capture Image_1.bmp"}));
    EXPECT_TRUE(sequence.isRunning());
    EXPECT_EQ(sequence.summaryText(), L"On user request");
}

TEST_F(SequenceTest, FileNamesCarryNumberTimeAndTheExtensionOfTheType)
{
    wall = local_time(2024, 3, 4, 9, 5, 7);
    const struct {
        bool index;
        bool timestamp;
        const wchar_t* format;
        const wchar_t* type;
        const char* name; // after three captures
    } cases[] = {
        {true, true, L"HH_MM_SS", L"JPG", "Image_3_9_5_7.jpg"},
        {true, true, L"DD_MM_YY", L"BMP", "Image_3_4_3_2024_9_5_7.bmp"},
        {false, true, L"x_DD_MM_YY_HH", L"PNG", "Image_4_3_2024_9_5_7.png"},
        {true, true, L"YYYY", L"JPEG", "Image_3_9_5_7.jpg"},
        {true, false, L"DD_MM_YY", L"jpg", "Image_3.jpg"},
        {false, false, L"", L"bmp", "Image.bmp"},
        {true, false, L"", L"Png", "Image_3.png"},
        {true, false, L"", L"TIFF", "Image_3.tiff"},
        {true, false, L"", L"tif", "Image_3.tiff"},
        {true, false, L"", L"gif", "Image_3.tiff"},
    };
    for (const auto& c : cases) {
        app::SequenceViewData data = settings();
        data.indexEnabled = c.index;
        data.timestampEnabled = c.timestamp;
        data.timestampFormat = c.format;
        data.imageFiletype = c.type;
        sequence.setViewData(data);
        begin();
        for (int i = 0; i < 3; ++i)
            frameAt(i);
        EXPECT_EQ(sequence.nextFileName(), dir / c.name);
        sequence.stop();
    }
}

TEST_F(SequenceTest, APrefixWithSlashesStaysInTheTargetFolder)
{
    LogCapture logged;
    app::SequenceViewData data = settings();
    data.filenamePrefix = L"../../etc/passwd";
    sequence.setViewData(data);
    EXPECT_EQ(sequence.nextFileName(), dir / ".._.._etc_passwd_0.bmp");
    EXPECT_EQ(sequence.nextFileName().parent_path(), dir);
    EXPECT_EQ(logged.count(spdlog::level::warn, "'../../etc/passwd' holds '/'"), 1);
}

TEST_F(SequenceTest, EndAfterFramesStopsRightAfterThatCapture)
{
    const struct {
        int endFrames;
        int captures;
    } cases[] = {{0, 1}, {1, 1}, {5, 5}};
    for (const auto& c : cases) {
        app::SequenceViewData data = settings(0);
        data.endAfterFramesEnabled = true;
        data.endFrames = c.endFrames;
        sequence.setViewData(data);
        begin();
        for (int i = 0; i < 10; ++i)
            frameAt(i);
        const std::vector<std::string> events = take();
        EXPECT_EQ(std::count(events.begin(), events.end(), "stopped"), 1) << c.endFrames;
        EXPECT_EQ(events.size(), static_cast<size_t>(c.captures + 2)) << c.endFrames;
        EXPECT_EQ(events.back(), "stopped");
        EXPECT_FALSE(sequence.isRunning());
    }
}

TEST_F(SequenceTest, EndAfterTimeTakesEffectAtACapture)
{
    app::SequenceViewData data = settings(20);
    data.endAfterTimeEnabled = true;
    data.endTimeSeconds = 30;
    sequence.setViewData(data);
    begin();
    for (int64_t s = 0; s <= 60; ++s)
        frameAt(s * kSecond);
    EXPECT_EQ(take(),
              (std::vector<std::string>{"started", "capture Image_0.bmp", "capture Image_1.bmp", "stopped"}));
}

TEST_F(SequenceTest, BothEndsOnOneFrameStopOnce)
{
    app::SequenceViewData data = settings(5);
    data.endAfterTimeEnabled = true;
    data.endTimeSeconds = 10;
    data.endAfterFramesEnabled = true;
    data.endFrames = 2;
    sequence.setViewData(data);
    begin();
    for (int64_t s = 0; s <= 20; ++s)
        frameAt(s * kSecond);
    EXPECT_EQ(take(),
              (std::vector<std::string>{"started", "capture Image_0.bmp", "capture Image_1.bmp", "stopped"}));
}

TEST_F(SequenceTest, ExistingFilesOfTheNextNameAreAskedAbout)
{
    std::ofstream(dir / "Image_0.BMP") << "x";
    sequence.setViewData(settings());
    answer = false;
    begin();
    EXPECT_FALSE(sequence.isRunning());
    answer = true;
    begin(); // asked again until the user agrees once
    sequence.stop();
    begin(); // then no more
    EXPECT_EQ(take(), (std::vector<std::string>{"ask Image_0.bmp", "ask Image_0.bmp", "started", "stopped",
                                                "started"}));
    sequence.stop();
    sequence.setViewData(settings()); // new settings: asked again
    begin();
    EXPECT_EQ(take(), (std::vector<std::string>{"stopped", "ask Image_0.bmp", "started"}));
    sequence.stop();
    take();

    // Neither another type nor another number counts.
    fs::remove(dir / "Image_0.BMP");
    std::ofstream(dir / "Image_0.png") << "x";
    app::SequenceViewData next = settings();
    sequence.setViewData(next);
    begin();
    sequence.stop();
    std::ofstream(dir / "Image_0.bmp") << "x";
    next.index = 1;
    sequence.setViewData(next);
    begin();
    EXPECT_EQ(take(), (std::vector<std::string>{"started", "stopped", "started"}));
}

TEST_F(SequenceTest, ATargetFolderThatCannotBeMadeLeavesTheSequenceIdle)
{
    std::ofstream(dir / "file") << "x";
    app::SequenceViewData data = settings();
    data.targetDirectory = app::path_to_wide(dir / "file" / "sub");
    sequence.setViewData(data);
    try {
        sequence.start();
        FAIL() << "no exception";
    } catch (const std::runtime_error& e) {
        EXPECT_NE(std::string(e.what()).find((dir / "file" / "sub").string()), std::string::npos) << e.what();
    }
    EXPECT_FALSE(sequence.isRunning());

    data.targetDirectory = app::path_to_wide(dir / "new" / u8"Bilder_ä");
    sequence.setViewData(data);
    begin();
    EXPECT_TRUE(fs::is_directory(dir / "new" / u8"Bilder_ä"));
    EXPECT_TRUE(sequence.isRunning());
    EXPECT_EQ(take(), (std::vector<std::string>{"started"}));
}

TEST_F(SequenceTest, SingleCapturesTakeTheNextFrameOnlyWhileIdle)
{
    sequence.setViewData(settings(10));
    sequence.captureSingle();
    frameAt(0);
    frameAt(1);
    EXPECT_EQ(take(), (std::vector<std::string>{"capture Image_0.bmp", "stopped"}));
    EXPECT_FALSE(sequence.isRunning());
    sequence.captureSingle();
    frameAt(2);
    EXPECT_EQ(take(), (std::vector<std::string>{"capture Image_1.bmp", "stopped"}));

    begin();
    sequence.captureSingle(); // a run is active: nothing
    frameAt(3);
    EXPECT_EQ(take(), (std::vector<std::string>{"started"}));

    // A stop before the single capture's frame disarms it: the next run is a run.
    sequence.stop();
    sequence.captureSingle();
    sequence.stop();
    begin();
    for (int64_t s = 0; s <= 30; ++s)
        frameAt(s * kSecond);
    EXPECT_EQ(take(), (std::vector<std::string>{"stopped", "stopped", "started", "capture Image_2.bmp",
                                                "capture Image_3.bmp", "capture Image_4.bmp"}))
        << "the run goes on after the numbers the single captures took";
    EXPECT_TRUE(sequence.isRunning());
}

// What was taken is never written over by a later start: the numbers go on
// until the names change. The timer dock, asking while an image is being
// made, is told the name after it.
TEST_F(SequenceTest, EveryCaptureGetsANameNoEarlierCaptureHad)
{
    sequence.onCapture = [&](const kyr_kelvane::image_descriptor&, const fs::path& path) {
        log.push_back("capture " + path.filename().string());
        EXPECT_NE(sequence.nextFileName(), path) << "the timer dock was told the name being written";
    };
    app::SequenceViewData data = settings(0);
    data.endAfterFramesEnabled = true;
    data.endFrames = 2;
    sequence.setViewData(data);
    const struct {
        const char* what;
        std::function<void()> step;
        std::vector<std::string> log;
        std::string next;
    } steps[] = {
        {"a single capture",
         [&] {
             sequence.captureSingle();
             frameAt(0);
         },
         {"capture Image_0.bmp", "stopped"},
         "Image_1.bmp"},
        {"a run after it",
         [&] {
             begin();
             frameAt(0);
             frameAt(1);
         },
         {"started", "capture Image_1.bmp", "capture Image_2.bmp", "stopped"},
         "Image_3.bmp"},
        {"a second run",
         [&] {
             begin();
             frameAt(0);
             frameAt(1);
         },
         {"started", "capture Image_3.bmp", "capture Image_4.bmp", "stopped"},
         "Image_5.bmp"},
        {"other settings, same names",
         [&] {
             data.intervallSeconds = 1;
             sequence.setViewData(data);
         },
         {},
         "Image_5.bmp"},
        {"another first number",
         [&] {
             data.index = 100;
             sequence.setViewData(data);
             sequence.captureSingle();
             frameAt(0);
         },
         {"capture Image_100.bmp", "stopped"},
         "Image_101.bmp"},
    };
    for (const auto& s : steps) {
        SCOPED_TRACE(s.what);
        s.step();
        EXPECT_EQ(take(), s.log);
        EXPECT_EQ(sequence.nextFileName().filename().string(), s.next);
    }
}

namespace {

void write_file(const fs::path& path, const std::string& text)
{
    std::ofstream(path, std::ios::binary) << text;
}

std::string read_file(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

} // namespace

// Files of an earlier session (or of another program) are never written
// over by a capture the user did not agree to: it takes the first name that
// no entry of the folder has, and the timer dock shows that name.
TEST_F(SequenceTest, ACaptureTakesTheFirstNameNoFileHas)
{
    wall = local_time(2024, 3, 4, 9, 5, 7);
    sequence.onCapture = [this](const kyr_kelvane::image_descriptor&, const fs::path& path) {
        log.push_back("capture " + path.filename().string());
        write_file(path, "new");
        app::ImageSequence::releaseName(sequence.nameOwner(), path);
    };
    const struct {
        const char* what;
        std::vector<std::string> files; // there before, each holding "old"
        bool index;
        bool timestamp;
        std::string shown; // the timer dock's next file before the first capture
        std::vector<std::string> captures;
    } cases[] = {
        {"numbers of an earlier session",
         {"Image_0.bmp", "Image_1.bmp"},
         true,
         false,
         "Image_2.bmp",
         {"Image_2.bmp", "Image_3.bmp"}},
        {"a gap", {"Image_0.bmp", "Image_2.bmp"}, true, false, "Image_1.bmp", {"Image_1.bmp", "Image_3.bmp"}},
        {"another type is no clash",
         {"Image_0.png"},
         true,
         false,
         "Image_0.bmp",
         {"Image_0.bmp", "Image_1.bmp"}},
        {"no number", {"Image.bmp"}, false, false, "Image_1.bmp", {"Image_1.bmp", "Image_2.bmp"}},
        {"the same second",
         {"Image_9_5_7.bmp"},
         false,
         true,
         "Image_9_5_7_1.bmp",
         {"Image_9_5_7_1.bmp", "Image_9_5_7_2.bmp"}},
        {"a folder and a dangling link",
         {"Image_0.bmp/", "Image_1.bmp@"},
         true,
         false,
         "Image_2.bmp",
         {"Image_2.bmp", "Image_3.bmp"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        fs::remove_all(dir);
        fs::create_directories(dir);
        for (const std::string& file : c.files) {
            if (file.back() == '/')
                fs::create_directory(dir / file.substr(0, file.size() - 1));
            else if (file.back() == '@')
                fs::create_symlink(dir / "nowhere", dir / file.substr(0, file.size() - 1));
            else
                write_file(dir / file, "old");
        }
        // A new sequence, as after a restart: nothing taken yet.
        app::SequenceViewData data = settings();
        data.indexEnabled = c.index;
        data.timestampEnabled = c.timestamp;
        data.index = 5;
        sequence.setViewData(data);
        data.index = 0;
        sequence.setViewData(data);

        EXPECT_EQ(sequence.nextFileName(), dir / c.shown);
        for (int i = 0; i < 2; ++i) {
            sequence.captureSingle();
            frameAt(i);
        }
        std::vector<std::string> expected;
        for (const std::string& name : c.captures)
            expected.insert(expected.end(), {"capture " + name, "stopped"});
        EXPECT_EQ(take(), expected);
        for (const std::string& file : c.files) {
            if (fs::is_regular_file(dir / file)) {
                EXPECT_EQ(read_file(dir / file), "old") << file;
            }
        }
    }
}

// The start's question names what a yes gives up: the files of the names
// the run writes in turn. A yes lets that run, and only that one, write its
// names over those files, and over no other: a file that appears while it
// runs is stepped over. A run nobody was asked about steps over files that
// appear while it runs, and over those the agreed run did not reach. The
// timer dock's name is the one the next capture takes, before and during
// each run.
TEST_F(SequenceTest, OnlyARunTheUserAgreedToReplacesFiles)
{
    sequence.onCapture = [this](const kyr_kelvane::image_descriptor&, const fs::path& path) {
        log.push_back("capture " + path.filename().string());
        write_file(path, "new");
        app::ImageSequence::releaseName(sequence.nameOwner(), path);
    };
    // Image_01 and Image_3.png are no names of the run.
    for (const char* name : {"Image_0.bmp", "Image_1.bmp", "Image_4.bmp", "Image_01.bmp", "Image_3.png"})
        write_file(dir / name, "old");
    sequence.setViewData(settings(0));
    EXPECT_EQ(sequence.nextFileName(), dir / "Image_2.bmp") << "a single capture would keep them";

    answer = true;
    begin();
    EXPECT_EQ(asked.first, "Image_0.bmp");
    EXPECT_EQ(asked.count, 3u);
    EXPECT_EQ(asked.last, "Image_4.bmp");
    EXPECT_EQ(sequence.nextFileName(), dir / "Image_0.bmp") << "the agreed run writes over them";
    frameAt(0);
    EXPECT_EQ(sequence.nextFileName(), dir / "Image_1.bmp");
    frameAt(1);
    write_file(dir / "Image_2.bmp", "old"); // another program, during the run
    EXPECT_EQ(sequence.nextFileName(), dir / "Image_3.bmp");
    frameAt(2);
    frameAt(3);
    sequence.stop();
    EXPECT_EQ(take(), (std::vector<std::string>{"ask Image_0.bmp", "started", "capture Image_0.bmp",
                                                "capture Image_1.bmp", "capture Image_3.bmp",
                                                "capture Image_4.bmp", "stopped"}));
    for (const char* name : {"Image_0.bmp", "Image_1.bmp", "Image_3.bmp", "Image_4.bmp"})
        EXPECT_EQ(read_file(dir / name), "new") << name;
    for (const char* name : {"Image_2.bmp", "Image_01.bmp", "Image_3.png"})
        EXPECT_EQ(read_file(dir / name), "old") << name;

    // Not asked again, so not agreed: the next run keeps what it finds.
    for (const char* name : {"Image_5.bmp", "Image_6.bmp"})
        write_file(dir / name, "old");
    begin();
    EXPECT_EQ(sequence.nextFileName(), dir / "Image_7.bmp");
    frameAt(0);
    write_file(dir / "Image_8.bmp", "old"); // another program, during the run
    frameAt(1);
    sequence.stop();
    EXPECT_EQ(take(),
              (std::vector<std::string>{"started", "capture Image_7.bmp", "capture Image_9.bmp", "stopped"}));
    for (const char* name : {"Image_5.bmp", "Image_6.bmp", "Image_8.bmp"})
        EXPECT_EQ(read_file(dir / name), "old") << name;

    // A No still keeps the run from starting.
    app::SequenceViewData data = settings(0);
    data.index = 2;
    sequence.setViewData(data);
    answer = false;
    begin();
    EXPECT_FALSE(sequence.isRunning());
    EXPECT_EQ(take(), (std::vector<std::string>{"ask Image_2.bmp"}));
}

// Another program writes a file on a capture's name while the image is being
// written: the writer is given the next name of the capture's pattern (its
// number, or a "_<n>" after its time stamp, which stays the capture's) that
// no file has and no capture holds, also once the sequence is gone; the name
// stays held until that image is written, and the sequences' next names go
// past it.
TEST_F(SequenceTest, ANameTakenMeanwhileGivesWayToTheNextOfItsPattern)
{
    wall = local_time(2024, 3, 4, 9, 5, 7);
    const struct {
        const char* what;
        bool index;
        bool timestamp;
        std::vector<std::string> planted; // by the other program, the first on the capture's name
        std::string instead;
        std::string next; // the timer dock's next file meanwhile, in the capture's second
    } rows[] = {
        {"numbered", true, false, {"Image_0.bmp", "Image_1.bmp"}, "Image_2.bmp", "Image_3.bmp"},
        {"time stamped",
         false,
         true,
         {"Image_9_5_7.bmp", "Image_9_5_7_1.bmp"},
         "Image_9_5_7_2.bmp",
         "Image_9_5_7_3.bmp"},
        {"both", true, true, {"Image_0_9_5_7.bmp"}, "Image_1_9_5_7.bmp", "Image_2_9_5_7.bmp"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        fs::remove_all(dir);
        fs::create_directories(dir);
        wall = local_time(2024, 3, 4, 9, 5, 7);
        app::SequenceViewData data = settings();
        data.indexEnabled = row.index;
        data.timestampEnabled = row.timestamp;

        // A camera of its own, closed before its image is written.
        auto camera = std::make_unique<app::ImageSequence>();
        camera->setClocks({[this] { return steady.load(); }, [this] { return wall.load(); }});
        std::vector<fs::path> held;
        camera->onCapture = [&](const kyr_kelvane::image_descriptor&, const fs::path& path) {
            held.push_back(path);
        };
        camera->setViewData(data);
        camera->captureSingle();
        camera->onFrame(frame);
        ASSERT_EQ(held.size(), 1u);
        ASSERT_EQ(held[0], dir / row.planted[0]);
        const uint64_t owner = camera->nameOwner();
        camera.reset();

        for (const std::string& name : row.planted)
            write_file(dir / name, "theirs");
        wall += 1;
        const fs::path instead = app::ImageSequence::nameAfterTaken(owner, held[0]);
        EXPECT_EQ(instead, dir / row.instead);
        EXPECT_THROW(app::ImageSequence::nameAfterTaken(owner, held[0]), std::runtime_error)
            << "the taken name was given back";

        sequence.setViewData(data);
        wall -= 1;
        EXPECT_EQ(sequence.nextFileName(), dir / row.next) << "the new name is held";
        write_file(instead, "image");
        app::ImageSequence::releaseName(owner, instead);
        EXPECT_EQ(sequence.nextFileName(), dir / row.next) << "then its file keeps it";
        for (const std::string& name : row.planted)
            EXPECT_EQ(read_file(dir / name), "theirs") << name;
    }
}

// Two cameras whose sequences share a folder and a prefix: a name one has
// taken is not given to the other until its image is written (the file then
// keeps it) or given up, nor once the sequence that took it is gone.
TEST_F(SequenceTest, TwoSequencesNeverTakeTheSameName)
{
    // The writer is slow: every name taken stays held until the test lets it go.
    std::vector<std::pair<uint64_t, fs::path>> held;
    auto other = std::make_unique<app::ImageSequence>();
    const auto hook = [&](const char* who, app::ImageSequence& s) {
        return [&, who](const kyr_kelvane::image_descriptor&, const fs::path& path) {
            log.push_back(std::string(who) + " " + path.filename().string());
            held.emplace_back(s.nameOwner(), path);
        };
    };
    sequence.onCapture = hook("A", sequence);
    other->onCapture = hook("B", *other);
    const auto single = [&](app::ImageSequence& s) {
        s.captureSingle();
        s.onFrame(frame);
    };
    const auto release = [&](const char* text) {
        for (const auto& [owner, path] : held) {
            if (text)
                write_file(path, text);
            app::ImageSequence::releaseName(owner, path);
        }
        held.clear();
    };

    const struct {
        bool index;
        std::vector<std::string> captures;
        std::string nextOfA; // once the images are written
    } cases[] = {
        {true, {"A Image_0.bmp", "B Image_1.bmp", "A Image_2.bmp", "B Image_3.bmp"}, "Image_4.bmp"},
        {false, {"A Image.bmp", "B Image_1.bmp", "A Image_2.bmp", "B Image_3.bmp"}, "Image_4.bmp"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.index ? "numbered" : "not numbered");
        for (const auto& entry : fs::directory_iterator(dir))
            fs::remove(entry.path());
        app::SequenceViewData data = settings(0);
        data.indexEnabled = c.index;
        data.index = 1;
        sequence.setViewData(data); // the numbers start afresh
        other->setViewData(data);
        data.index = 0;
        sequence.setViewData(data);
        other->setViewData(data);

        single(sequence);
        EXPECT_EQ(other->nextFileName(), dir / "Image_1.bmp") << "the timer dock of B";
        single(*other);
        single(sequence);
        single(*other);
        std::vector<std::string> captures = take();
        captures.erase(std::remove(captures.begin(), captures.end(), "stopped"), captures.end());
        EXPECT_EQ(captures, c.captures);
        release("written");
        EXPECT_EQ(sequence.nextFileName(), dir / c.nextOfA);
    }

    // A sequence that is gone (its camera closed) leaves its names held
    // while their images wait for the writer; given up without a file, they
    // are free again.
    for (const auto& entry : fs::directory_iterator(dir))
        fs::remove(entry.path());
    single(*other);
    EXPECT_EQ(sequence.nextFileName(), dir / "Image_1.bmp");
    other.reset();
    EXPECT_EQ(sequence.nextFileName(), dir / "Image_1.bmp") << "its image still waits for the writer";
    release(nullptr);
    EXPECT_EQ(sequence.nextFileName(), dir / "Image.bmp");
    take();

    // A run agreed to write over files still skips what another camera holds.
    other = std::make_unique<app::ImageSequence>();
    other->onCapture = hook("B", *other);
    app::SequenceViewData data = settings(0);
    sequence.setViewData(data);
    other->setViewData(data);
    write_file(dir / "Image_0.bmp", "old");
    single(*other); // holds Image_1.bmp
    answer = true;
    begin();
    frameAt(0);
    frameAt(1);
    EXPECT_EQ(take(), (std::vector<std::string>{"B Image_1.bmp", "ask Image_0.bmp", "started",
                                                "A Image_0.bmp", "A Image_2.bmp"}));
    release(nullptr);
}

// Camera A's writer writes A's image and gives its name back just while
// camera B looks at that name for its own capture: B takes another name, and
// A's file keeps A's image.
TEST_F(SequenceTest, ANameGivenBackWhileAnotherCameraLooksAtItIsNotTaken)
{
    for (const bool numbered : {true, false}) {
        SCOPED_TRACE(numbered ? "numbered" : "not numbered");
        for (const auto& entry : fs::directory_iterator(dir))
            fs::remove(entry.path());
        app::ImageSequence other;
        app::SequenceViewData data = settings(0);
        data.indexEnabled = numbered;
        sequence.setViewData(data);
        other.setViewData(data);
        fs::path heldByA;
        sequence.onCapture = [&](const kyr_kelvane::image_descriptor&, const fs::path& path) {
            heldByA = path;
        };
        fs::path takenByB;
        other.onCapture = [&](const kyr_kelvane::image_descriptor&, const fs::path& path) {
            takenByB = path;
            write_file(path, "B");
            app::ImageSequence::releaseName(other.nameOwner(), path);
        };
        // A's writer finishes during B's first look at a name.
        bool written = false;
        other.betweenNameLooks = [&](const fs::path&) {
            if (std::exchange(written, true))
                return;
            write_file(heldByA, "A");
            app::ImageSequence::releaseName(sequence.nameOwner(), heldByA);
        };

        sequence.captureSingle();
        sequence.onFrame(frame);
        ASSERT_EQ(heldByA, dir / (numbered ? "Image_0.bmp" : "Image.bmp"));
        other.captureSingle();
        other.onFrame(frame);
        EXPECT_TRUE(written);
        EXPECT_NE(takenByB, heldByA);
        EXPECT_EQ(read_file(heldByA), "A") << "B's image was written over A's";
        take();
    }
}

TEST_F(SequenceTest, ASingleCaptureMakesItsFolderAsAStartDoes)
{
    app::SequenceViewData data = settings();
    data.targetDirectory = app::path_to_wide(dir / "new" / u8"Bilder_ä");
    sequence.setViewData(data);
    sequence.captureSingle();
    EXPECT_TRUE(fs::is_directory(dir / "new" / u8"Bilder_ä"));
    EXPECT_TRUE(sequence.isRunning());
    sequence.stop();
    take();

    std::ofstream(dir / "file") << "x";
    data.targetDirectory = app::path_to_wide(dir / "file" / "sub");
    sequence.setViewData(data);
    try {
        sequence.captureSingle();
        FAIL() << "no exception";
    } catch (const std::runtime_error& e) {
        EXPECT_NE(std::string(e.what()).find((dir / "file" / "sub").string()), std::string::npos) << e.what();
    }
    EXPECT_FALSE(sequence.isRunning()) << "nothing armed";
}

TEST_F(SequenceTest, TheTimerDockSeesTheTimeToTheNextCaptureAndWhatIsLeft)
{
    app::SequenceViewData data = settings(20);
    data.endAfterFramesEnabled = true;
    data.endFrames = 2;
    sequence.setViewData(data);
    EXPECT_EQ(sequence.remainingMilliseconds(), 0);
    EXPECT_EQ(sequence.intervalSeconds(), 20);
    EXPECT_EQ(sequence.summaryText(), L"After 2 more frames.");

    begin();
    frameAt(5 * kSecond);
    EXPECT_EQ(sequence.remainingMilliseconds(), 15 * kSecond);
    frameAt(25 * kSecond); // overdue until this frame is offered
    steady = origin + 26 * kSecond;
    EXPECT_EQ(sequence.remainingMilliseconds(), 19 * kSecond);
    EXPECT_EQ(sequence.summaryText(), L"After 1 more frames.");

    // More captures than asked for (single captures count too): never below 0.
    sequence.stop();
    sequence.captureSingle();
    frameAt(27 * kSecond);
    sequence.captureSingle();
    frameAt(28 * kSecond);
    EXPECT_EQ(sequence.summaryText(), L"After 0 more frames.");

    data.endAfterFramesEnabled = false;
    data.endAfterTimeEnabled = true;
    data.endTimeMinutes = 1;
    data.endTimeSeconds = 30;
    sequence.setViewData(data);
    EXPECT_EQ(sequence.summaryText(), L"After 1 minutes and 30 seconds.");
    begin();
    steady = origin + 40 * kSecond + 500;
    EXPECT_EQ(sequence.summaryText(), L"After 0 minutes and 50 seconds.");
    steady = origin + 200 * kSecond;
    EXPECT_EQ(sequence.summaryText(), L"After 0 minutes and 0 seconds.");
    data.endAfterFramesEnabled = true;
    sequence.setViewData(data);
    EXPECT_EQ(sequence.summaryText(), L"After 2 more frames or after 0 minutes and 0 seconds.");
}

// The writer's outcomes: a written image clears the failures; the third
// failure in a row ends the run, once; images of an earlier run and failures
// after the end change nothing.
TEST_F(SequenceTest, ThreeImagesInARowThatCannotBeWrittenEndTheRunOnce)
{
    sequence.setViewData(settings(0));
    begin();
    const uint64_t first = sequence.runId();
    EXPECT_FALSE(sequence.imageSaved(first, false));
    EXPECT_FALSE(sequence.imageSaved(first, false));
    EXPECT_FALSE(sequence.imageSaved(first, true)) << "an isolated failure lets the run go on";
    EXPECT_FALSE(sequence.imageSaved(first, false));
    EXPECT_FALSE(sequence.imageSaved(first, false));
    EXPECT_TRUE(sequence.isRunning());
    EXPECT_EQ(take(), (std::vector<std::string>{"started"}));

    EXPECT_TRUE(sequence.imageSaved(first, false));
    EXPECT_FALSE(sequence.isRunning());
    EXPECT_FALSE(sequence.imageSaved(first, false)) << "the images still queued end nothing";
    EXPECT_EQ(take(), (std::vector<std::string>{"stopped"}));
    frameAt(10);
    EXPECT_TRUE(take().empty()) << "nothing is captured after the end";

    // A new run counts afresh, and the late outcomes of the last one do not count.
    begin();
    const uint64_t second = sequence.runId();
    EXPECT_NE(second, first);
    EXPECT_FALSE(sequence.imageSaved(second, false));
    EXPECT_FALSE(sequence.imageSaved(first, false));
    EXPECT_FALSE(sequence.imageSaved(first, false));
    EXPECT_FALSE(sequence.imageSaved(second, false));
    EXPECT_TRUE(sequence.isRunning());

    // Single captures that fail end nothing.
    sequence.stop();
    take();
    for (int i = 0; i < 4; ++i) {
        sequence.captureSingle();
        frameAt(100 + i);
        EXPECT_FALSE(sequence.imageSaved(sequence.runId(), false));
    }
    EXPECT_EQ(take().size(), 8u); // a capture and a stop each
}

TEST_F(SequenceTest, ViewDataRoundTripsClamped)
{
    app::SequenceViewData data = settings();
    data.filenamePrefix = L"Probe";
    data.index = 12'000'000;
    data.jpgQuality = 150;
    data.intervallSeconds = 75;
    data.hotkey = L"F5";
    sequence.setViewData(data);
    const app::SequenceViewData back = sequence.viewData();
    EXPECT_EQ(back.filenamePrefix, L"Probe");
    EXPECT_EQ(back.index, 9'999'999);
    EXPECT_EQ(back.jpgQuality, 100);
    EXPECT_EQ(back.intervallSeconds, 59);
    EXPECT_EQ(back.hotkey, L"F5");
    EXPECT_EQ(sequence.jpgQuality(), 100);
    EXPECT_EQ(sequence.getInt(L"index"), 9'999'999);
}

// The frame thread captures while the GUI thread edits, starts, stops and
// reads the sequence (for ThreadSanitizer).
TEST_F(SequenceTest, FramesAndTheDocksMeetSafely)
{
    std::atomic<bool> done{false};
    std::atomic<int> captures{0};
    sequence.onCapture = [&](const kyr_kelvane::image_descriptor&, const fs::path&) {
        sequence.nextFileName();
        ++captures;
    };
    sequence.onStarted = nullptr;
    sequence.onStopped = nullptr;
    sequence.setViewData(settings(0));
    std::thread frames([&] {
        while (!done) {
            steady += 10;
            sequence.onFrame(frame);
        }
    });
    // At least 300 rounds, and on until the frame thread has captured a few.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    for (int i = 0; i < 300 || (captures < 20 && std::chrono::steady_clock::now() < deadline); ++i) {
        app::SequenceViewData data = settings(i % 2);
        data.endAfterFramesEnabled = i % 3 == 0;
        data.endFrames = 3;
        sequence.setViewData(data);
        sequence.start();
        sequence.viewData();
        sequence.summaryText();
        sequence.remainingMilliseconds();
        if (i % 5 == 0)
            sequence.stop();
        sequence.captureSingle();
    }
    done = true;
    frames.join();
    EXPECT_GE(captures.load(), 20);
}

// ---------------------------------------------------------------- with cameras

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
// target folder.
TEST_F(CameraSequence, APrefixFromTheSettingsFileStaysInTheTargetFolder)
{
    nlohmann::json settings;
    settings["paramaters"]["filenamePrefix"] = {{"type", "STRING"}, {"value", "../../outside/x"}};
    settings["paramaters"]["targetDirectory"] = {{"type", "STRING"}, {"value", dir.string()}};
    fs::create_directories(settings_folder());
    std::ofstream(settings_folder() / "QU3-C13B-41000001_sequence.json") << settings.dump(4);
    LogCapture log;
    open(kUsbName);
    EXPECT_EQ(sequenceOf(kUsbSerial).nextFileName(), dir / ".._.._outside_x_0.bmp");
    EXPECT_EQ(log.count(spdlog::level::warn, "holds '/'"), 1);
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
