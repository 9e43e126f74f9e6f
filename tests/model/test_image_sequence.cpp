// Image sequences on fake clocks: capture times, end conditions, single
// captures, the timer dock's texts, the target folder, what the writer
// reports, and the docks meeting the frame thread.

#include "SequenceFixture.h"
#include "support/HungFolder.h"
#include "support/LogCapture.h"
#include "support/WaitLimit.h"

#include <functional>
#include <gtest/gtest.h>
#include <stdexcept>
#include <thread>

using namespace quorel::test;
namespace fs = std::filesystem;

TEST_F(SequenceTest, WithTheDefaultsItCapturesEveryTwentySecondsIntoPictures)
{
    const fs::path pictures = app::path_from_wide(app::get_known_folder(app::kFolderPictures));
    fs::remove_all(pictures); // new accounts often have none: the start makes it
    sequence.askOverwrite = [](const app::SequenceFilesToReplace&) { return app::ReplaceChoice::Replace; };
    begin();
    EXPECT_TRUE(fs::is_directory(pictures));
    EXPECT_EQ(sequence.nextFileName(), pictures / "Image_0.bmp");
    for (int64_t ms : {0, 10'000, 19'999, 20'000, 39'999, 40'000, 59'000})
        frameAt(ms);
    EXPECT_EQ(take(), (std::vector<std::string>{"started", "capture Image_0.bmp", "capture Image_1.bmp"}));
    EXPECT_TRUE(sequence.isRunning());
    EXPECT_EQ(sequence.summaryText(), L"On user request");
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

// A single capture makes no call on its folder: its image's writer makes the
// folder. A start makes it, and says so when it cannot.
TEST_F(SequenceTest, ASingleCaptureLeavesItsFolderToTheWriterAndAStartMakesIt)
{
    app::SequenceViewData data = settings();
    const fs::path folder = dir / "new" / u8"Bilder_ä";
    data.targetDirectory = app::path_to_wide(folder);
    sequence.setViewData(data);
    sequence.captureSingle();
    EXPECT_TRUE(sequence.isRunning());
    EXPECT_FALSE(fs::exists(folder));
    frameAt(0);
    EXPECT_EQ(take(), (std::vector<std::string>{"capture Image_0.bmp", "stopped"}));
    begin();
    EXPECT_TRUE(fs::is_directory(folder));
    EXPECT_TRUE(sequence.isRunning());
    sequence.stop();
    take();

    std::ofstream(dir / "file") << "x";
    data.targetDirectory = app::path_to_wide(dir / "file" / "sub");
    sequence.setViewData(data);
    try {
        sequence.start();
        FAIL() << "no exception";
    } catch (const std::runtime_error& e) {
        EXPECT_NE(std::string(e.what()).find((dir / "file" / "sub").string()), std::string::npos) << e.what();
    }
    EXPECT_FALSE(sequence.isRunning()) << "nothing started";
}

// A folder that stops answering (a share gone away): a single capture is
// armed at once and takes the next frame, whose name the frame thread looks
// for only up to the look's limit (its writer steps over a name a file has);
// the start's look at the folder gives up at the limit and names the folder;
// the timer dock's name comes without the folder, from the numbers. No call
// is made on the caller's thread.
TEST_F(SequenceTest, AFolderThatDoesNotAnswerHoldsNoCallerBeyondItsLimit)
{
    sequence.setViewData(settings());
    HungFolder hung(dir);

    sequence.captureSingle();
    EXPECT_TRUE(sequence.isRunning());
    EXPECT_EQ(hung.held(), 0) << "armed without a call on the folder";
    EXPECT_EQ(sequence.plainNextFileName(), dir / "Image_0.bmp");
    EXPECT_EQ(hung.held(), 0);
    frameAt(0);
    EXPECT_EQ(take(), (std::vector<std::string>{"capture Image_0.bmp", "stopped"}));
    EXPECT_EQ(hung.held(), 1) << "the capture's look at its name";
    frameAt(1);
    EXPECT_TRUE(take().empty());

    const app::ImageSequence::StartPlan plan = sequence.planStart();
    try {
        app::ImageSequence::surveyStart(plan);
        FAIL() << "no exception";
    } catch (const app::FolderNotAnswering& e) {
        EXPECT_EQ(e.folder(), dir);
    }
    EXPECT_FALSE(sequence.isRunning());
    EXPECT_EQ(sequence.plainNextFileName(), dir / "Image_1.bmp");
    EXPECT_FALSE(hung.heldOn(std::this_thread::get_id()));
    EXPECT_EQ(hung.held(), 1);

    // Answering again, the folder is made and looked at as before.
    hung.releaseAndWait();
    begin();
    EXPECT_TRUE(sequence.isRunning());
    EXPECT_EQ(sequence.nextFileName(), dir / "Image_1.bmp");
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

    // The timer dock may look while a capture is being written: it sees the
    // frames left after that capture, as it sees the name after it.
    std::vector<std::wstring> seenWhileWriting;
    const auto record = [&](const kyr_kelvane::image_descriptor&, const fs::path& path) {
        seenWhileWriting.push_back(sequence.summaryText());
        app::ImageSequence::releaseName(sequence.nameOwner(), path);
    };
    sequence.onCapture = record;
    begin();
    frameAt(5 * kSecond);
    EXPECT_EQ(sequence.remainingMilliseconds(), 15 * kSecond);
    frameAt(25 * kSecond); // overdue until this frame is offered
    steady = origin + 26 * kSecond;
    EXPECT_EQ(sequence.remainingMilliseconds(), 19 * kSecond);
    EXPECT_EQ(sequence.summaryText(), L"After 1 more frames.");

    // A capture that fails is not counted, nor is its time taken.
    sequence.onCapture = [](const kyr_kelvane::image_descriptor&, const fs::path&) {
        throw std::runtime_error("no memory for the image");
    };
    EXPECT_THROW(frameAt(46 * kSecond), std::runtime_error);
    EXPECT_EQ(sequence.summaryText(), L"After 1 more frames.");
    EXPECT_EQ(sequence.remainingMilliseconds(), -1 * kSecond);
    sequence.onCapture = record;
    frameAt(47 * kSecond);
    EXPECT_FALSE(sequence.isRunning());
    EXPECT_EQ(seenWhileWriting,
              (std::vector<std::wstring>{L"After 1 more frames.", L"After 0 more frames."}));

    // Idle, a Start begins anew: all of them, also after a run that ended and
    // after single captures; a run takes at least one.
    EXPECT_EQ(sequence.summaryText(), L"After 2 more frames.");
    sequence.captureSingle();
    frameAt(50 * kSecond);
    EXPECT_EQ(sequence.summaryText(), L"After 2 more frames.");
    data.endFrames = 0;
    sequence.setViewData(data);
    EXPECT_EQ(sequence.summaryText(), L"After 1 more frames.");
    data.endFrames = 2;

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

// The timer dock shows how many images of the run were lost, whatever lost
// them: a failed write, a full queue, a folder that does not answer. Drops
// end no run; a new run counts afresh.
TEST_F(SequenceTest, TheRunCountsEveryImageNotSavedForTheTimerDock)
{
    sequence.setViewData(settings(0));
    begin();
    const uint64_t first = sequence.runId();
    for (int i = 0; i < 5; ++i)
        sequence.imageDropped(first);
    EXPECT_FALSE(sequence.imageSaved(first, true));
    EXPECT_FALSE(sequence.imageSaved(first, false));
    EXPECT_TRUE(sequence.isRunning()) << "dropped images end no run";
    EXPECT_EQ(sequence.imagesNotSaved(), 6u);

    begin();
    sequence.imageDropped(first);
    EXPECT_FALSE(sequence.imageSaved(first, false));
    EXPECT_EQ(sequence.imagesNotSaved(), 0u) << "the last run's late outcomes do not count";
    sequence.imageDropped(sequence.runId());
    EXPECT_EQ(sequence.imagesNotSaved(), 1u);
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
    const auto deadline = std::chrono::steady_clock::now() + quorel::test::kWaitLimit;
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
