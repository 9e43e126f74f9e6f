// The names of an image sequence's captures, on fake clocks: what a name is
// made of, which name a capture takes beside files, other cameras and other
// programs, and the question before a run replaces files: when it is asked,
// what it names and what each answer does, also after a restart.

#include "SequenceFixture.h"
#include "support/LogCapture.h"

#include <functional>
#include <gtest/gtest.h>
#include <memory>
#include <set>

using namespace quorel::test;
namespace fs = std::filesystem;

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

// A prefix the settings dock refuses, as an edited settings file may hold
// it, still names files that stay in the target folder and show there.
TEST_F(SequenceTest, APrefixTheDockWouldRefuseNamesFilesThatStayAndShow)
{
    const struct {
        std::wstring prefix;
        const char* name;
        const char* logged;
    } cases[] = {
        {L"../../etc/passwd", "_._.._etc_passwd_0.bmp", "'../../etc/passwd' cannot start a file name"},
        {L"..", "_._0.bmp", "'..' cannot start a file name"},
        {L".hidden", "_hidden_0.bmp", "'.hidden' cannot start a file name"},
        {L"two\nlines", "two_lines_0.bmp", "'two\\u000alines' cannot start a file name"},
        {L"", "Image_0.bmp", "'' cannot start a file name"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        LogCapture logged;
        app::SequenceViewData data = settings();
        data.filenamePrefix = c.prefix;
        sequence.setViewData(data);
        EXPECT_EQ(sequence.nextFileName(), dir / c.name);
        EXPECT_EQ(sequence.nextFileName().parent_path(), dir);
        EXPECT_EQ(logged.count(spdlog::level::warn, c.logged), 1) << "once per prefix";
    }
}

// The start asks only when the user chose where the names begin (the names
// of the settings changed) and a file has the first of them: Cancel asks
// again at the next start; an answer that starts the run ends the asking, and
// so does a capture; settings that keep the names ask nothing anew.
TEST_F(SequenceTest, ExistingFilesOfTheChosenFirstNameAreAskedAbout)
{
    std::ofstream(dir / "Image_0.BMP") << "x";
    sequence.setViewData(settings());
    answer = app::ReplaceChoice::Cancel;
    begin();
    EXPECT_FALSE(sequence.isRunning());
    answer = app::ReplaceChoice::Replace;
    begin(); // asked again until the user lets the run start
    sequence.stop();
    begin(); // then no more
    EXPECT_EQ(take(), (std::vector<std::string>{"ask Image_0.bmp", "ask Image_0.bmp", "started", "stopped",
                                                "started"}));
    sequence.stop();
    sequence.setViewData(settings()); // the same names: nothing to choose anew
    begin();
    EXPECT_EQ(take(), (std::vector<std::string>{"stopped", "started"}));
    sequence.stop();
    take();

    // The numbering goes on from a single capture: a file of the name after
    // it is stepped over, not asked about.
    std::ofstream(dir / "Image_2.bmp") << "x";
    app::SequenceViewData next = settings();
    next.index = 1;
    sequence.setViewData(next);
    sequence.captureSingle();
    frameAt(0);
    begin();
    frameAt(1);
    EXPECT_EQ(take(),
              (std::vector<std::string>{"capture Image_1.bmp", "stopped", "started", "capture Image_3.bmp"}));
    sequence.stop();
    take();
    fs::remove(dir / "Image_2.bmp");

    // Neither another type nor another number counts.
    fs::remove(dir / "Image_0.BMP");
    std::ofstream(dir / "Image_0.png") << "x";
    next = settings();
    sequence.setViewData(next);
    begin();
    sequence.stop();
    std::ofstream(dir / "Image_0.bmp") << "x";
    next.index = 1;
    sequence.setViewData(next);
    begin();
    EXPECT_EQ(take(), (std::vector<std::string>{"started", "stopped", "started"}));
}

// A run after a restart of the program goes on as a second run does while
// the program keeps running: at the name the timer dock shows, after the
// files of the first run, without a question and replacing nothing.
TEST_F(SequenceTest, ARunAfterARestartGoesOnAtTheNameTheTimerShows)
{
    const auto wire = [this](app::ImageSequence& s, const char* content) {
        s.setClocks({[this] { return steady.load(); }, [this] { return wall.load(); }});
        s.onCapture = [this, &s, content](const kyr_kelvane::image_descriptor&, const fs::path& path) {
            log.push_back("capture " + path.filename().string());
            write_file(path, content);
            app::ImageSequence::releaseName(s.nameOwner(), path);
        };
        s.onStarted = [this](app::ImageSequence*) { log.push_back("started"); };
        s.onStopped = [this](app::ImageSequence*) { log.push_back("stopped"); };
        s.askOverwrite = [this](const app::SequenceFilesToReplace& files) {
            log.push_back("ask " + files.first);
            return app::ReplaceChoice::Replace;
        };
    };
    const auto runOf = [](int from, int to) {
        std::vector<std::string> lines{"started"};
        for (int i = from; i < to; ++i)
            lines.push_back("capture run_" + std::to_string(i) + ".bmp");
        lines.push_back("stopped");
        return lines;
    };
    for (const bool restart : {false, true}) {
        SCOPED_TRACE(restart ? "after a restart" : "while the program keeps running");
        fs::remove_all(dir);
        auto first = std::make_unique<app::ImageSequence>();
        wire(*first, "first run");
        app::SequenceViewData data = settings(0);
        data.filenamePrefix = L"run";
        data.endAfterFramesEnabled = true;
        data.endFrames = 6;
        first->setViewData(data);
        origin += 1'000'000;
        steady = origin;
        first->start();
        for (int i = 0; i < 6; ++i)
            first->onFrame(frame);
        EXPECT_EQ(take(), runOf(0, 6));

        std::unique_ptr<app::ImageSequence> second;
        if (restart) {
            // As the camera's instance reads the settings its last session saved.
            second = std::make_unique<app::ImageSequence>();
            wire(*second, "second run");
            ASSERT_TRUE(second->deserialize(first->serialize()));
            first.reset();
        } else {
            second = std::move(first);
        }
        EXPECT_EQ(second->nextFileName(), dir / "run_6.bmp");
        second->start();
        for (int i = 0; i < 6; ++i)
            second->onFrame(frame);
        EXPECT_EQ(take(), runOf(6, 12));
        for (int i = 0; i < 6; ++i)
            EXPECT_EQ(read_file(dir / ("run_" + std::to_string(i) + ".bmp")), "first run") << i;
    }
}

// The question names exactly the files the run can replace before its end
// conditions end it (a capture comes one interval after the one before),
// and the free name it starts at when it keeps them: the timer dock's.
TEST_F(SequenceTest, TheQuestionNamesTheFilesThisRunCanReplace)
{
    for (int i = 0; i < 17; ++i)
        write_file(dir / ("run_" + std::to_string(i) + ".bmp"), "old");
    const struct {
        const char* what;
        int interval;   // seconds
        int endFrames;  // -1: no end after frames
        int endSeconds; // -1: no end after a time
        bool timestamp;
        size_t count; // 0: not asked
        const char* last;
    } cases[] = {
        {"no end", 2, -1, -1, false, 17, "run_16.bmp"},
        {"after 5 images", 2, 5, -1, false, 5, "run_4.bmp"},
        {"after 0 images: one", 2, 0, -1, false, 1, "run_0.bmp"},
        {"after 10 s, every 2 s", 2, -1, 10, false, 5, "run_4.bmp"},
        {"after 9 s, every 2 s", 2, -1, 9, false, 5, "run_4.bmp"},
        {"after 0 s: one", 2, -1, 0, false, 1, "run_0.bmp"},
        {"after 10 s, every frame", 0, -1, 10, false, 17, "run_16.bmp"},
        {"the nearer of both ends", 2, 3, 10, false, 3, "run_2.bmp"},
        {"a time stamp: no name known before its capture", 2, 5, -1, true, 0, ""},
    };
    answer = app::ReplaceChoice::Cancel;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        app::SequenceViewData data = settings(c.interval);
        data.filenamePrefix = L"other";
        sequence.setViewData(data);
        data.filenamePrefix = L"run";
        data.endAfterFramesEnabled = c.endFrames >= 0;
        data.endFrames = std::max(c.endFrames, 0);
        data.endAfterTimeEnabled = c.endSeconds >= 0;
        data.endTimeSeconds = std::max(c.endSeconds, 0);
        data.timestampEnabled = c.timestamp;
        sequence.setViewData(data);
        asked = {};
        begin();
        if (c.count == 0) {
            EXPECT_EQ(take(), std::vector<std::string>{"started"});
            sequence.stop();
            take();
            continue;
        }
        EXPECT_EQ(take(), std::vector<std::string>{"ask run_0.bmp"});
        EXPECT_FALSE(sequence.isRunning());
        EXPECT_EQ(asked.count, c.count);
        EXPECT_EQ(asked.last, c.last);
        EXPECT_EQ(asked.freeName, "run_17.bmp");
        EXPECT_EQ(sequence.nextFileName(), dir / asked.first) << "the timer dock names what Start asks about";
    }
}

// Each answer does what it says: Replace lets the run write over the files it
// was told of, each once, and over no other; Keep starts it at the free name
// and replaces nothing; Cancel starts nothing and asks again at the next start.
TEST_F(SequenceTest, EachAnswerDoesWhatItSays)
{
    sequence.onCapture = [this](const kyr_kelvane::image_descriptor&, const fs::path& path) {
        log.push_back("capture " + path.filename().string());
        write_file(path, "new");
        app::ImageSequence::releaseName(sequence.nameOwner(), path);
    };
    const struct {
        const char* what;
        bool numbered;
        std::vector<std::string> files; // there before, each holding "old"
        app::ReplaceChoice answer;
        std::vector<std::string> captures; // of a run that ends after three images
    } cases[] = {
        {"Replace",
         true,
         {"Image_0.bmp", "Image_2.bmp", "Image_3.bmp", "Image_9.bmp"},
         app::ReplaceChoice::Replace,
         {"Image_0.bmp", "Image_1.bmp", "Image_2.bmp"}},
        {"Replace, no number: the one file, once",
         false,
         {"Image.bmp", "Image_1.bmp"},
         app::ReplaceChoice::Replace,
         {"Image.bmp", "Image_2.bmp", "Image_3.bmp"}},
        {"Keep",
         true,
         {"Image_0.bmp", "Image_2.bmp", "Image_3.bmp", "Image_9.bmp"},
         app::ReplaceChoice::Keep,
         {"Image_1.bmp", "Image_4.bmp", "Image_5.bmp"}},
        {"Cancel", true, {"Image_0.bmp"}, app::ReplaceChoice::Cancel, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        fs::remove_all(dir);
        fs::create_directories(dir);
        for (const std::string& file : c.files)
            write_file(dir / file, "old");
        app::SequenceViewData data = settings(0);
        data.indexEnabled = !c.numbered;
        sequence.setViewData(data);
        data.indexEnabled = c.numbered;
        data.endAfterFramesEnabled = true;
        data.endFrames = 3;
        sequence.setViewData(data);
        answer = c.answer;
        begin();
        for (int i = 0; i < 3; ++i)
            frameAt(i);
        std::vector<std::string> expected{"ask " + c.files.front()};
        if (!c.captures.empty())
            expected.push_back("started");
        for (const std::string& name : c.captures)
            expected.push_back("capture " + name);
        if (!c.captures.empty())
            expected.push_back("stopped");
        EXPECT_EQ(take(), expected);
        std::set<std::string> written(c.captures.begin(), c.captures.end());
        for (const std::string& file : c.files)
            EXPECT_EQ(read_file(dir / file), written.count(file) ? "new" : "old") << file;
        if (c.captures.empty()) {
            answer = app::ReplaceChoice::Keep;
            begin(); // asked again
            EXPECT_EQ(take(), (std::vector<std::string>{"ask Image_0.bmp", "started"}));
            sequence.stop();
            take();
        }
    }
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
        // The timer dock's next file before the first capture: the name Start
        // begins with, which it asks about when a file has it.
        std::string shown;
        std::vector<std::string> captures;
    } cases[] = {
        {"numbers of an earlier session",
         {"Image_0.bmp", "Image_1.bmp"},
         true,
         false,
         "Image_0.bmp",
         {"Image_2.bmp", "Image_3.bmp"}},
        {"a gap", {"Image_0.bmp", "Image_2.bmp"}, true, false, "Image_0.bmp", {"Image_1.bmp", "Image_3.bmp"}},
        {"another type is no clash",
         {"Image_0.png"},
         true,
         false,
         "Image_0.bmp",
         {"Image_0.bmp", "Image_1.bmp"}},
        {"no number", {"Image.bmp"}, false, false, "Image.bmp", {"Image_1.bmp", "Image_2.bmp"}},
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
         "Image_0.bmp",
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
    EXPECT_EQ(sequence.nextFileName(), dir / "Image_0.bmp") << "Start begins there and asks";

    answer = app::ReplaceChoice::Replace;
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

    // Cancel still keeps the run from starting.
    app::SequenceViewData data = settings(0);
    data.index = 2;
    sequence.setViewData(data);
    answer = app::ReplaceChoice::Cancel;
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
        // A run began at these names: the numbering goes on where it is.
        sequence.setViewData(data);
        sequence.start();
        sequence.stop();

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
    answer = app::ReplaceChoice::Replace;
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
