// The dock commands of the main controller over a main window that makes fake
// docks, the real model and the simulated cameras (manual clock): each dock is
// wired once per life, reopens fresh after it closed, follows the selected
// camera and closes with the last one; the Dialogs menu's check marks follow
// the docks; the sequence timer's buttons; the filter switch; Help.

#include "DockFixture.h"
#include "app/Utf8.h"
#include "filter/FilterBase.h"
#include "model/Histogram.h"
#include "support/HungFolder.h"
#include "support/LogCapture.h"
#include "views/docks/FakeApplicationContext.h"

#include <algorithm>
#include <filesystem>
#include <fstream>

using namespace quorel::test;
namespace fs = std::filesystem;

namespace {

const std::wstring kGenICam = L"GenICam Settings";
const std::wstring kLut = L"LUT";
const std::wstring kEvents = L"Device Events";

// An application context that records what it was asked to open.
class OpeningContext : public FakeApplicationContext {
public:
    void openWithDesktop(const std::wstring& path) override { opened.push_back(path); }
    std::vector<std::wstring> opened;
};

// An application context that gives saved images no overlay.
class PlainImageContext : public FakeApplicationContext {
public:
    std::shared_ptr<kyrgx::Graphics> makeGraphics(const kyr_kelvane::image_descriptor&, bool) override
    {
        return nullptr;
    }
};

std::vector<std::string> lines_with(const std::vector<std::string>& lines, const std::string& prefix)
{
    std::vector<std::string> found;
    for (const std::string& line : lines)
        if (line.rfind(prefix, 0) == 0)
            found.push_back(line);
    return found;
}

} // namespace

TEST_F(DockControllerTest, AskingTwiceGivesOneDockWiredOnceAndAClosedDockReopensRewired)
{
    makeDockController();
    openAndShow(kUsbName);
    app::Histogram* histogram = model->histogram_of(camera_info(kUsbSerial));
    ASSERT_NE(histogram, nullptr);

    // Histogram twice: one dock, its lists subscribed once, its rows set from
    // the camera's histogram each time.
    app::raise_event(view->histogramRequested, view.get());
    app::raise_event(view->histogramRequested, view.get());
    const std::shared_ptr<FakeHistogramDock> first = docks->histogram;
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(docks->docksMade, 1);
    EXPECT_EQ(first->channelsChanged.size(), 1u);
    EXPECT_EQ(first->displayModeChanged.size(), 1u);
    EXPECT_EQ(first->showZerosChanged.size(), 1u);
    EXPECT_EQ(first->paintRequested.size(), 1u);
    EXPECT_EQ(first->states.size(), 2u);
    app::raise_event(first->displayModeChanged, first.get(), std::wstring(L"Logarithmic"));
    app::raise_event(first->showZerosChanged, first.get(), true);
    EXPECT_EQ(histogram->displayMode(), L"Logarithmic");
    EXPECT_TRUE(histogram->showZeros());

    // The same for every dock the controller wires itself: asked twice, one
    // subscriber per list; closed, the next request makes a fresh dock that
    // is wired again.
    struct Case {
        const char* name;
        std::function<void()> open;
        std::function<std::shared_ptr<app::IViewBase>()> dock;
        std::function<size_t(app::IViewBase&)> subscribers;
        std::function<void()> close;
    };
    const std::vector<Case> cases = {
        {"histogram", [&] { app::raise_event(view->histogramRequested, view.get()); },
         [&] { return docks->histogram; },
         [](app::IViewBase& d) { return static_cast<FakeHistogramDock&>(d).channelsChanged.size(); },
         [&] { docks->userCloses(docks->histogram); }},
        {"sequence settings", [&] { app::raise_event(view->sequenceSettingsRequested, view.get()); },
         [&] { return docks->sequenceSettings; },
         [](app::IViewBase& d) { return static_cast<FakeSequenceSettingsDock&>(d).settingsChanged.size(); },
         [&] { docks->userCloses(docks->sequenceSettings); }},
        {"sequence timer", [&] { app::raise_event(view->sequenceTimerRequested, view.get()); },
         [&] { return docks->sequenceTimer; },
         [](app::IViewBase& d) { return static_cast<FakeSequenceTimerDock&>(d).startClicked.size(); },
         [&] { docks->userCloses(docks->sequenceTimer); }},
        {"filter", [&] { app::raise_event(view->filterRequested, view.get()); },
         [&] { return docks->filter; },
         [](app::IViewBase& d) { return static_cast<FakeFilterDock&>(d).enabledChanged.size(); },
         [&] { docks->userCloses(docks->filter); }},
        {"device properties",
         [&] { app::raise_event(view->devicePropertiesRequested, view.get(), std::wstring()); },
         [&] { return docks->deviceProperties; },
         [](app::IViewBase& d) { return static_cast<ClosingPropertyView&>(d).closed.size(); },
         [&] { docks->userCloses(docks->deviceProperties); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        c.open();
        const std::shared_ptr<app::IViewBase> before = c.dock();
        ASSERT_NE(before, nullptr);
        const size_t wired = c.subscribers(*before);
        c.open();
        EXPECT_EQ(c.dock(), before);
        EXPECT_EQ(c.subscribers(*before), wired);
        c.close();
        EXPECT_EQ(c.dock(), nullptr);
        c.open();
        const std::shared_ptr<app::IViewBase> after = c.dock();
        ASSERT_NE(after, nullptr);
        EXPECT_NE(after, before);
        EXPECT_EQ(c.subscribers(*after), wired);
    }

    // The device-properties panel went with its dock and came back with the new one.
    EXPECT_EQ(lines_with(panels.take(), "property"),
              (std::vector<std::string>{"property setDevice 41000001", "property close", "property released",
                                        "property setDevice 41000001"}));
}

TEST_F(DockControllerTest, TheDialogsEntriesAreCheckedWhileTheirDocksAreOpenAndOneClickReopensAClosedOne)
{
    makeDockController();
    openAndShow(kGigeName);
    FakeMenuListButton* dialogs = docks->listButton("Dialogs");
    ASSERT_NE(dialogs, nullptr);
    EXPECT_TRUE(dialogs->multiSelect);
    EXPECT_EQ(dialogs->items(), (std::vector<std::wstring>{kGenICam, kLut, kEvents}));

    for (const std::wstring& entry : {kGenICam, kLut, kEvents})
        dialogsEntry(entry)->choose();
    EXPECT_EQ(panels.take(), (std::vector<std::string>{"make tree", "tree show 52000003", "make lut 52000003",
                                                       "lut setDevice 52000003", "make events"}));
    ASSERT_NE(docks->lut, nullptr);
    ASSERT_NE(docks->deviceEvents, nullptr);

    // The user closes the LUT dock: its controller goes, the menu is rebuilt
    // and "LUT" is unchecked; the docks still open keep their marks.
    docks->userCloses(docks->lut);
    EXPECT_EQ(panels.take(), (std::vector<std::string>{"lut released"}));
    tick();
    EXPECT_FALSE(dialogsEntry(kLut)->isChecked());
    EXPECT_TRUE(dialogsEntry(kGenICam)->isChecked());
    EXPECT_TRUE(dialogsEntry(kEvents)->isChecked());

    // The device-events dock likewise: one click opens it again.
    docks->userCloses(docks->deviceEvents);
    tick();
    EXPECT_FALSE(dialogsEntry(kEvents)->isChecked());
    dialogsEntry(kEvents)->choose();
    EXPECT_NE(docks->deviceEvents, nullptr);
    EXPECT_EQ(panels.take(), (std::vector<std::string>{"events released", "make events"}));

    // Unchecking "GenICam Settings" closes the tree; the rebuilt menu shows it.
    dialogsEntry(kGenICam)->choose();
    tick();
    EXPECT_FALSE(dialogsEntry(kGenICam)->isChecked());
    EXPECT_EQ(panels.take(), (std::vector<std::string>{"tree close", "tree released"}));
    // ... and checking it again makes a new one.
    dialogsEntry(kGenICam)->choose();
    EXPECT_EQ(panels.take(), (std::vector<std::string>{"make tree", "tree show 52000003"}));
    EXPECT_EQ(view->count("addDockView"), 2);

    // A camera without LUT and events offers only the property tree.
    openAndShow(kUsbName);
    EXPECT_EQ(docks->listButton("Dialogs")->items(), (std::vector<std::wstring>{kGenICam}));
}

TEST_F(DockControllerTest, TheTimersStartDisablesTheSettingsOnlyWhileTheSequenceRuns)
{
    makeDockController();
    openAndShow(kUsbName);
    const auto instance = showSequenceDocks(kUsbSerial);
    ASSERT_NE(instance, nullptr);
    FakeSequenceSettingsDock& settings = *docks->sequenceSettings;
    FakeSequenceTimerDock& timer = *docks->sequenceTimer;
    EXPECT_EQ(settings.deviceName, app::utf8_to_wide(kUsbName));
    EXPECT_EQ(timer.buttons, "101");

    // The settings dock's edit reaches the camera's sequence.
    const fs::path folder = settings_folder() / "shots";
    app::SequenceViewData data = settings.viewData;
    data.targetDirectory = app::path_to_wide(folder);
    data.intervallSeconds = 7;
    settings.edit(data);
    EXPECT_EQ(instance->sequence.intervalSeconds(), 7);
    EXPECT_EQ(timer.shown.intervalSeconds, 7);

    app::raise_event(timer.startClicked, &timer);

    settleFolderWork();
    ASSERT_TRUE(instance->sequence.isRunning());
    EXPECT_FALSE(settings.enabled);
    EXPECT_EQ(timer.shown.secondsToNext, 7);
    tick();
    EXPECT_EQ(timer.buttons, "011");
    app::raise_event(timer.stopClicked, &timer);
    EXPECT_FALSE(instance->sequence.isRunning());
    EXPECT_TRUE(settings.enabled);
    EXPECT_EQ(timer.shown.secondsToNext, 0); // no countdown left behind

    // The user names the images anew, and a file has the first name: the
    // window asks. Cancel: nothing runs and the settings stay editable; Keep
    // Files: the run starts at the free name the timer shows.
    data.filenamePrefix = L"taken";
    settings.edit(data);
    std::ofstream(folder / "taken_0.bmp") << "x";
    EXPECT_EQ(timer.shown.nextFileName, L"taken_0.bmp") << "shown before the file came";
    tick();
    view->replaceChoice = app::ReplaceChoice::Cancel;
    app::raise_event(timer.startClicked, &timer);
    settleFolderWork();
    ASSERT_EQ(view->count("askReplaceOrKeep"), 1);
    const std::wstring question = view->questions.back().text;
    EXPECT_NE(question.find(L"\"taken_0.bmp\""), std::wstring::npos) << app::wide_to_utf8(question);
    EXPECT_NE(question.find(L"starts the sequence at \"taken_1.bmp\""), std::wstring::npos);
    EXPECT_FALSE(instance->sequence.isRunning());
    EXPECT_TRUE(settings.enabled);
    EXPECT_TRUE(view->messageBoxes.empty());
    view->replaceChoice = app::ReplaceChoice::Keep;
    app::raise_event(timer.startClicked, &timer);
    settleFolderWork();
    EXPECT_EQ(view->count("askReplaceOrKeep"), 2);
    ASSERT_TRUE(instance->sequence.isRunning());
    EXPECT_FALSE(settings.enabled);
    EXPECT_EQ(timer.shown.nextFileName, L"taken_1.bmp");
    app::raise_event(timer.stopClicked, &timer);

    // A folder that cannot be made: the failure is shown, the settings stay
    // editable and the program goes on.
    std::ofstream(settings_folder() / "plain-file") << "x";
    data.targetDirectory = app::path_to_wide(settings_folder() / "plain-file" / "shots");
    settings.edit(data);
    LogCapture log;
    app::raise_event(timer.startClicked, &timer);
    settleFolderWork();
    EXPECT_FALSE(instance->sequence.isRunning());
    EXPECT_TRUE(settings.enabled);
    ASSERT_EQ(view->messageBoxes.size(), 1u);
    EXPECT_EQ(view->messageBoxes[0].title, L"Error");
    EXPECT_NE(app::wide_to_utf8(view->messageBoxes[0].text).find("could not be started"), std::string::npos);
    EXPECT_EQ(log.count(spdlog::level::err, "MainViewController::startClicked() failed"), 1);
}

// A run of six images, the camera closed and opened again (its sequence
// settings saved and read back, as at a restart of the program): the timer
// shows the name after the run's files, and Start goes on there without a
// question, as it does while the camera stays open. The question, when the
// user names the images anew, counts only the files a run of six can reach.
TEST_F(DockControllerTest, AfterTheCameraOpensAgainStartGoesOnAtTheNameTheTimerShows)
{
    application::set_context(std::make_shared<PlainImageContext>());
    struct Uninstall {
        ~Uninstall() { application::set_context(nullptr); }
    } uninstall;
    makeDockController();
    openAndShow(kUsbName);
    const fs::path folder = settings_folder() / "shots";
    uint8_t pixels[16] = {};
    const kyr_kelvane::image_descriptor frame{kyrgx::PixelFormat::MONO8, 4, 4, 4, false, pixels};
    const auto run_six = [&](const std::shared_ptr<app::DeviceInstance>& instance) {
        app::raise_event(docks->sequenceTimer->startClicked, docks->sequenceTimer.get());
        settleFolderWork();
        EXPECT_TRUE(instance->sequence.isRunning());
        for (int i = 0; i < 6; ++i)
            instance->sequence.onFrame(frame);
        model->wait_for_saves();
        tick();
        EXPECT_FALSE(instance->sequence.isRunning());
    };
    const auto names = [&] {
        std::vector<std::string> found;
        for (const auto& entry : fs::directory_iterator(folder))
            found.push_back(entry.path().filename().string());
        std::sort(found.begin(), found.end());
        return found;
    };
    const auto run_names = [](int from, int to) {
        std::vector<std::string> found;
        for (int i = from; i < to; ++i)
            found.push_back("run_" + std::to_string(i) + ".bmp");
        std::sort(found.begin(), found.end());
        return found;
    };

    auto instance = showSequenceDocks(kUsbSerial);
    ASSERT_NE(instance, nullptr);
    app::SequenceViewData data = docks->sequenceSettings->viewData;
    data.targetDirectory = app::path_to_wide(folder);
    data.filenamePrefix = L"run";
    data.intervallSeconds = 0;
    data.endAfterFramesEnabled = true;
    data.endFrames = 6;
    docks->sequenceSettings->edit(data);
    run_six(instance);
    ASSERT_EQ(names(), run_names(0, 6));
    const auto first = fs::last_write_time(folder / "run_0.bmp");

    model->close_device();
    tick();
    openAndShow(kUsbName);
    instance = showSequenceDocks(kUsbSerial);
    ASSERT_NE(instance, nullptr);
    settleFolderWork();
    EXPECT_EQ(docks->sequenceTimer->shown.nextFileName, L"run_6.bmp");
    run_six(instance);
    EXPECT_EQ(view->count("askReplaceOrKeep"), 0);
    EXPECT_EQ(names(), run_names(0, 12));
    EXPECT_EQ(fs::last_write_time(folder / "run_0.bmp"), first) << "the first run's files are kept";

    // Named anew from 0: the twelve files are there, a run of six can reach six.
    data.index = 1;
    docks->sequenceSettings->edit(data);
    data.index = 0;
    docks->sequenceSettings->edit(data);
    // The timer names the file Start begins with, which it asks about, and
    // the frames of a whole run (the last one ended with none left).
    FakeSequenceTimerDock& timer = *docks->sequenceTimer;
    settleFolderWork();
    EXPECT_EQ(timer.shown.nextFileName, L"run_0.bmp");
    EXPECT_EQ(timer.shown.endCondition, L"After 6 more frames.");
    view->replaceChoice = app::ReplaceChoice::Cancel;
    app::raise_event(timer.startClicked, &timer);
    settleFolderWork();
    ASSERT_EQ(view->count("askReplaceOrKeep"), 1);
    const std::string question = app::wide_to_utf8(view->questions.back().text);
    EXPECT_NE(question.find("\"run_0.bmp\""), std::string::npos) << question;
    EXPECT_NE(question.find("where 6 files have names it writes, up to \"run_5.bmp\""), std::string::npos)
        << question;
    EXPECT_NE(question.find("starts the sequence at \"run_12.bmp\""), std::string::npos) << question;
    EXPECT_FALSE(instance->sequence.isRunning());
    settleFolderWork();
    EXPECT_EQ(timer.shown.nextFileName, L"run_0.bmp") << "asked again at the next Start";
    view->replaceChoice = app::ReplaceChoice::Keep;
    app::raise_event(timer.startClicked, &timer);
    settleFolderWork();
    ASSERT_TRUE(instance->sequence.isRunning());
    EXPECT_EQ(timer.shown.nextFileName, L"run_12.bmp");
    EXPECT_EQ(timer.shown.endCondition, L"After 6 more frames.");
    app::raise_event(timer.stopClicked, &timer);
}

// Right after each capture the timer names the file the next one writes, not
// only at its refresh once a second, also while a box holds the tick.
TEST_F(DockControllerTest, TheTimerNamesTheNextFileRightAfterEachCapture)
{
    application::set_context(std::make_shared<PlainImageContext>());
    struct Uninstall {
        ~Uninstall() { application::set_context(nullptr); }
    } uninstall;
    makeDockController();
    openAndShow(kUsbName);
    const auto instance = showSequenceDocks(kUsbSerial);
    ASSERT_NE(instance, nullptr);
    FakeSequenceSettingsDock& settings = *docks->sequenceSettings;
    FakeSequenceTimerDock& timer = *docks->sequenceTimer;
    app::SequenceViewData data = settings.viewData;
    data.targetDirectory = app::path_to_wide(settings_folder() / "shots");
    data.intervallSeconds = 0;
    settings.edit(data);
    app::raise_event(timer.startClicked, &timer);
    settleFolderWork();
    ASSERT_TRUE(instance->sequence.isRunning());
    EXPECT_EQ(timer.shown.nextFileName, L"Image_0.bmp");

    uint8_t pixels[16] = {};
    const kyr_kelvane::image_descriptor frame{kyrgx::PixelFormat::MONO8, 4, 4, 4, false, pixels};
    for (const wchar_t* next : {L"Image_1.bmp", L"Image_2.bmp"}) {
        instance->sequence.onFrame(frame);
        tick();
        EXPECT_EQ(timer.shown.nextFileName, next);
    }

    // A box opened in a tick holds it: the held tick keeps the timer up with
    // the captures that go on meanwhile.
    std::vector<std::wstring> shownWhileBoxOpen;
    view->whileBoxOpen = [&] {
        for (int i = 0; i < 3; ++i) {
            instance->sequence.onFrame(frame);
            app::raise_event(view->tickHeld, view.get());
            shownWhileBoxOpen.push_back(timer.shown.nextFileName);
        }
    };
    controller->addOnce([this] { view->showMessageBox(L"Error", L"refused", view, {}); });
    tick();
    view->whileBoxOpen = nullptr;
    EXPECT_EQ(shownWhileBoxOpen, (std::vector<std::wstring>{L"Image_3.bmp", L"Image_4.bmp", L"Image_5.bmp"}));
    app::raise_event(timer.stopClicked, &timer);
}

// A target folder that stops answering holds no click of the timer dock: Start
// waits for the folder off the GUI thread (Start off, Stop on) and, once the
// look gave up, says that the folder does not answer; Stop withdraws a start
// that waits, which then says nothing. The dock names the next file all along.
TEST_F(DockControllerTest, TheTimersStartWaitsForAFolderThatDoesNotAnswerAndSaysSo)
{
    makeDockController();
    openAndShow(kUsbName);
    const auto instance = showSequenceDocks(kUsbSerial);
    ASSERT_NE(instance, nullptr);
    FakeSequenceSettingsDock& settings = *docks->sequenceSettings;
    FakeSequenceTimerDock& timer = *docks->sequenceTimer;
    const fs::path folder = settings_folder() / "share";
    app::SequenceViewData data = settings.viewData;
    data.targetDirectory = app::path_to_wide(folder);
    settings.edit(data);
    settleFolderWork();
    HungFolder hung(folder);

    LogCapture log;
    app::raise_event(timer.startClicked, &timer);
    EXPECT_EQ(timer.buttons, "011") << "the start waits and can be withdrawn";
    EXPECT_FALSE(instance->sequence.isRunning());
    EXPECT_EQ(timer.shown.nextFileName, L"Image_0.bmp");
    settleFolderWork();
    EXPECT_FALSE(instance->sequence.isRunning());
    EXPECT_TRUE(settings.enabled);
    EXPECT_EQ(timer.buttons, "101");
    ASSERT_EQ(view->messageBoxes.size(), 1u);
    EXPECT_EQ(app::wide_to_utf8(view->messageBoxes[0].text),
              "The image sequence could not be started: The folder '" + folder.string() +
                  "' does not answer.");
    EXPECT_EQ(log.count(spdlog::level::err, "MainViewController::startClicked() failed"), 1);

    view->messageBoxes.clear();
    app::raise_event(timer.startClicked, &timer);
    app::raise_event(timer.stopClicked, &timer);
    EXPECT_EQ(timer.buttons, "101");
    settleFolderWork();
    EXPECT_FALSE(instance->sequence.isRunning());
    EXPECT_TRUE(view->messageBoxes.empty()) << "a withdrawn start says nothing";
    EXPECT_FALSE(hung.waitedOnBy(std::this_thread::get_id())) << "the GUI thread waited on the folder";

    // In another language the box says it all in that language, the log in
    // English.
    Localization::loadLanguage(L"de-DE");
    app::raise_event(timer.startClicked, &timer);
    settleFolderWork();
    Localization::loadLanguage(L"en-US");
    ASSERT_EQ(view->messageBoxes.size(), 1u);
    EXPECT_EQ(app::wide_to_utf8(view->messageBoxes[0].text),
              "Die Bildserie konnte nicht gestartet werden: Der Ordner \u201e" + folder.string() +
                  "\u201c antwortet nicht.");
    EXPECT_EQ(log.count(spdlog::level::err, "The folder '" + folder.string() + "' does not answer."), 2);

    // Answering again, the folder is made and the run starts.
    hung.releaseAndWait();
    app::raise_event(timer.startClicked, &timer);
    settleFolderWork();
    EXPECT_TRUE(instance->sequence.isRunning());
    EXPECT_TRUE(fs::is_directory(folder));
    EXPECT_EQ(timer.buttons, "011");
    app::raise_event(timer.stopClicked, &timer);
}

// The same with a folder that really stops answering (a FUSE mount whose
// process is stopped): the clicks, the dock's refresh and the close return.
TEST_F(DockControllerTest, TheTimerDockNeverWaitsOnAStoppedMount)
{
    const fs::path base = make_temp_dir("mount");
    StoppedMount mount(base / "backing", base / "share");
    if (!mount.mounted())
        GTEST_SKIP() << StoppedMount::kWhyNotMounted;
    ShortFolderLimits limits;
    makeDockController();
    openAndShow(kUsbName);
    const auto instance = showSequenceDocks(kUsbSerial);
    ASSERT_NE(instance, nullptr);
    FakeSequenceTimerDock& timer = *docks->sequenceTimer;
    const fs::path folder = base / "share";
    app::SequenceViewData data = docks->sequenceSettings->viewData;
    data.targetDirectory = app::path_to_wide(folder);
    docks->sequenceSettings->edit(data);
    settleFolderWork();

    mount.stop();
    {
        MountWatchdog watchdog(mount, std::chrono::seconds(60));
        app::raise_event(timer.startClicked, &timer);
        EXPECT_EQ(timer.buttons, "011");
        settleFolderWork();
        EXPECT_FALSE(instance->sequence.isRunning());
        ASSERT_EQ(view->messageBoxes.size(), 1u);
        EXPECT_EQ(app::wide_to_utf8(view->messageBoxes[0].text),
                  "The image sequence could not be started: The folder '" + folder.string() +
                      "' does not answer.");
        EXPECT_EQ(timer.shown.nextFileName, L"Image_0.bmp");
        app::raise_event(view->closing, view.get());
        EXPECT_FALSE(watchdog.fired()) << "the window waited on the stopped mount";
    }
    mount.goOn();
}

// The timer's Start and Stop belong to the selected camera's run: another
// camera's single capture ending leaves them alone, and a change of the
// selected camera shows that camera's state.
TEST_F(DockControllerTest, TheTimersButtonsFollowTheSelectedCamerasRun)
{
    makeDockController();
    openAndShow(kUsbName);
    openAndShow(kGigeName);
    const auto usb = model->find_device(camera_info(kUsbSerial));
    const auto gige = model->find_device(camera_info(kGigeSerial));
    ASSERT_TRUE(usb && gige);
    for (const auto& instance : {usb, gige}) {
        app::SequenceViewData data = instance->sequence.viewData();
        data.targetDirectory = app::path_to_wide(settings_folder() / "shots");
        instance->sequence.setViewData(data);
    }
    app::raise_event(view->sequenceTimerRequested, view.get());
    FakeSequenceTimerDock& timer = *docks->sequenceTimer;
    const auto select = [&](const char* serial) {
        app::raise_event(view->liveViewSelected, view->viewOf(serial).get());
        tick();
    };

    select(kUsbSerial);
    app::raise_event(timer.startClicked, &timer);
    settleFolderWork();
    tick();
    ASSERT_TRUE(usb->sequence.isRunning());
    EXPECT_EQ(timer.buttons, "011");

    uint8_t pixels[16] = {};
    const kyr_kelvane::image_descriptor frame{kyrgx::PixelFormat::MONO8, 4, 4, 4, false, pixels};
    gige->sequence.captureSingle();
    gige->sequence.onFrame(frame);
    tick();
    EXPECT_EQ(timer.buttons, "011") << "the run of the selected camera can still be stopped";

    select(kGigeSerial);
    EXPECT_EQ(timer.buttons, "101");
    select(kUsbSerial);
    EXPECT_EQ(timer.buttons, "011");
    app::raise_event(timer.stopClicked, &timer);
    tick();
    EXPECT_EQ(timer.buttons, "101");
    model->wait_for_saves();
}

TEST_F(DockControllerTest, TheFiltersEnabledBoxSwitchesTheSelectedFilterAndShowsItsParameters)
{
    makeDockController();
    // Without a camera the dock opens empty and is not wired.
    app::raise_event(view->filterRequested, view.get());
    ASSERT_NE(docks->filter, nullptr);
    EXPECT_TRUE(docks->filter->entries.empty());
    EXPECT_TRUE(docks->filter->enabledChanged.empty());

    openAndShow(kUsbName);
    app::raise_event(view->filterRequested, view.get());
    FakeFilterDock& dock = *docks->filter;
    const auto camera = model->current_controller();
    EXPECT_EQ(dock.entries, camera->filters().filterNames());
    ASSERT_GE(dock.entries.size(), 2u);
    EXPECT_FALSE(dock.entryEnabled);
    EXPECT_TRUE(dock.parameters.empty());

    const std::wstring chosen = dock.entries[1];
    dock.pick(chosen);
    dock.tick(true);
    for (const auto& filter : camera->filters().filters())
        EXPECT_EQ(filter->isEnabled(), filter->name() == chosen) << app::wide_to_utf8(filter->name());
    EXPECT_TRUE(dock.entryEnabled);
    EXPECT_FALSE(dock.parameters.empty());
    EXPECT_EQ(dock.parameters.size(), camera->filters().filters()[1]->parameters().size());

    dock.tick(false);
    EXPECT_FALSE(camera->filters().filters()[1]->isEnabled());
    EXPECT_TRUE(dock.parameters.empty());
}

TEST_F(DockControllerTest, DocksFollowTheSelectedCameraAndCloseWithTheLastOne)
{
    makeDockController();
    openAndShow(kUsbName);
    openAndShow(kGigeName);
    app::raise_event(view->devicePropertiesRequested, view.get(), std::wstring());
    app::raise_event(view->histogramRequested, view.get());
    app::raise_event(view->sequenceSettingsRequested, view.get());
    app::raise_event(view->sequenceTimerRequested, view.get());
    app::raise_event(view->filterRequested, view.get());
    for (const std::wstring& entry : {kGenICam, kLut, kEvents})
        dialogsEntry(entry)->choose();
    panels.take();
    docks->histogram->states.clear();

    // The user selects the other camera's live view.
    app::raise_event(view->liveViewSelected, view->viewOf(kUsbSerial).get());
    tick();
    const std::vector<std::string> followed = panels.take();
    for (const char* line : {"property setDevice 41000001", "tree show 41000001", "lut setDevice 41000001",
                             "events setDevice 41000001"})
        EXPECT_EQ(std::count(followed.begin(), followed.end(), line), 1) << line;
    EXPECT_EQ(docks->sequenceSettings->deviceName, app::utf8_to_wide(kUsbName));
    EXPECT_EQ(docks->histogram->states.size(), 1u);
    EXPECT_NE(docks->filter, nullptr);

    // Every panel controller runs at every tick.
    const int before = lutPanel.lock()->timeouts;
    tick();
    EXPECT_EQ(lutPanel.lock()->timeouts, before + 1);
    EXPECT_GT(eventsPanel.lock()->timeouts, 0);
    EXPECT_GT(propertyPanel.lock()->timeouts, 0);

    // Closing one of two cameras keeps every dock, showing the other camera.
    app::raise_event(view->closeDeviceRequested, view.get());
    after(40);
    EXPECT_EQ(openNames(), (std::vector<std::string>{kGigeName}));
    tick();
    EXPECT_NE(docks->histogram, nullptr);
    EXPECT_NE(docks->lut, nullptr);
    EXPECT_NE(docks->deviceEvents, nullptr);
    EXPECT_EQ(docks->sequenceSettings->deviceName, app::utf8_to_wide(kGigeName));
    panels.take();

    // Closing the last one closes them all.
    app::raise_event(view->closeDeviceRequested, view.get());
    after(40);
    tick();
    EXPECT_TRUE(openNames().empty());
    EXPECT_EQ(docks->histogram, nullptr);
    EXPECT_EQ(docks->sequenceSettings, nullptr);
    EXPECT_EQ(docks->sequenceTimer, nullptr);
    EXPECT_EQ(docks->filter, nullptr);
    EXPECT_EQ(docks->deviceProperties, nullptr);
    EXPECT_EQ(docks->lut, nullptr);
    EXPECT_EQ(docks->deviceEvents, nullptr);
    const std::vector<std::string> closed = panels.take();
    for (const char* line : {"tree close", "tree released", "property close", "property released",
                             "lut released", "events released"})
        EXPECT_EQ(std::count(closed.begin(), closed.end(), line), 1) << line;
    EXPECT_EQ(docks->listButton("Dialogs"), nullptr);
    EXPECT_EQ(docks->button("ROI"), nullptr);

    // Without a camera the camera docks do not open; the histogram opens empty.
    app::raise_event(view->devicePropertiesRequested, view.get(), std::wstring());
    app::raise_event(view->sequenceTimerRequested, view.get());
    controller->show_property_dialog();
    EXPECT_EQ(docks->deviceProperties, nullptr);
    EXPECT_EQ(docks->sequenceTimer, nullptr);
    app::raise_event(view->histogramRequested, view.get());
    ASSERT_NE(docks->histogram, nullptr);
    EXPECT_TRUE(docks->histogram->states.empty());
    EXPECT_TRUE(panels.take().empty());
}

TEST_F(DockControllerTest, HelpOpensTheBundledPageBesideTheProgram)
{
    auto context = std::make_shared<OpeningContext>();
    application::set_context(context);
    makeDockController();
    app::raise_event(view->helpRequested, view.get());
    application::set_context(nullptr);

    ASSERT_EQ(context->opened.size(), 1u);
    const fs::path page = app::path_from_wide(context->opened[0]);
    EXPECT_EQ(page, fs::read_symlink("/proc/self/exe").parent_path() / "doc" / "Quorel 4.0 Help.html");
    EXPECT_TRUE(fs::is_regular_file(page));
}
