// "configuration.json": the exact text written at exit, the cameras reopened
// in order with their view transforms at start, every kind of broken file
// refused without a half-opened camera, and the main controller's wiring.

#include "ModelCameras.h"
#include "app/Localization.h"
#include "app/TextFile.h"
#include "model/MainViewController.h"
#include "support/FakeMainView.h"
#include "support/HostileFiles.h"
#include "support/LogCapture.h"

#include <algorithm>
#include <fstream>
#include <gtest/gtest.h>
#include <iterator>
#include <unistd.h>

using namespace quorel::test;
namespace fs = std::filesystem;

namespace {

// Fixture over ModelTest with helpers for the one settings file and for the open and close events
// of cameras.
class Configuration : public ModelTest {
protected:
    // Every test reads and writes this single path, so each check sees exactly what
    // load_application_settings and the exit save touched.
    fs::path file() const { return settings_folder() / "configuration.json"; }
    std::string read() const
    {
        // Reads the whole file byte for byte; when the file does not exist the stream fails and
        // the result is an empty string.
        std::ifstream in(file(), std::ios::binary);
        return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    }
    void write(const std::string& text) const
    {
        // The settings folder may not exist yet, so it is created before the file is written;
        // binary mode keeps the given text unchanged.
        fs::create_directories(settings_folder());
        std::ofstream(file(), std::ios::binary) << text;
    }
    std::shared_ptr<app::VideoDeviceController> controllerOf(const char* name) const
    {
        // Searches only the devices open in the model; a name that is not open yields nullptr.
        for (const auto& entry : model->devices())
            if (entry.second->controller()->uniqueName() == name)
                return entry.second->controller();
        return nullptr;
    }
    std::vector<std::string> opened()
    {
        std::vector<std::string> out;
        // Keeps only the lines of events->take() that start with "opened " or "closed " (rfind at
        // position 0 is a prefix test); the other events are dropped.
        for (const std::string& line : events->take())
            if (line.rfind("opened ", 0) == 0 || line.rfind("closed ", 0) == 0)
                out.push_back(line);
        return out;
    }
};

// One "devices" entry with the transform given as JSON text.
std::string entry(const std::string& name, const std::string& scroll)
{
    // For example, entry("A", kPlain) gives {"name": "A", "scrollZoom": {...}}; the name is pasted
    // in as it is, without escaping.
    return R"({"name": ")" + name + R"(", "scrollZoom": )" + scroll + "}";
}

// The identity transform with all four fields present and of the right JSON type, so an entry
// using it is valid.
const std::string kPlain =
    R"({"zoom": 1.0, "rotation": 0.0, "horizontal_flip": false, "vertical_flip": false})";

std::string file_with(const std::string& devices)
{
    // Wraps the entries in the settings object with image_directory "/bilder"; file_with("") gives
    // an empty devices list.
    return R"({"application-settings": {"devices": [)" + devices + R"(], "image_directory": "/bilder"}})";
}

} // namespace

// Pins the exact text: four-space indent, keys sorted within each object, devices in live-view
// order rather than open order, and zoom 1.2f widened to the double 1.2000000476837158.
TEST_F(Configuration, WritesTheCamerasInLiveViewOrderWithTheirTransforms)
{
    open(kUsbName);
    open(kGigeName);
    controllerOf(kUsbName)->setViewTransform({1.2f, 90.0f, true, false});
    controllerOf(kGigeName)->setViewTransform({1.0f, 0.0f, false, true});
    model->set_live_view_order({controllerOf(kGigeName)->deviceInfo(), controllerOf(kUsbName)->deviceInfo()});
    model->image_directory = L"/data/Bilder \u00fc";
    // close_all_devices is the exit path that writes the file, and afterwards no device stays
    // open.
    model->close_all_devices();

    EXPECT_EQ(read(), u8R"({
    "application-settings": {
        "devices": [
            {
                "name": "QGE-C16X-52000003",
                "scrollZoom": {
                    "horizontal_flip": true,
                    "rotation": 0.0,
                    "vertical_flip": false,
                    "zoom": 1.0
                }
            },
            {
                "name": "QU3-C13B-41000001",
                "scrollZoom": {
                    "horizontal_flip": false,
                    "rotation": 90.0,
                    "vertical_flip": true,
                    "zoom": 1.2000000476837158
                }
            }
        ],
        "image_directory": "/data/Bilder ü"
    }
})");
    EXPECT_TRUE(model->devices().empty());
}

TEST_F(Configuration, WithoutCamerasItHoldsAnEmptyListAndThePicturesFolder)
{
    // With no camera open, devices is written as [] and image_directory falls back to the known
    // Pictures folder.
    model->close_all_devices();
    const std::string pictures = app::wide_to_utf8(app::get_known_folder(app::kFolderPictures));
    // The expected text embeds this folder, so it must resolve to a non-empty path.
    ASSERT_FALSE(pictures.empty());
    EXPECT_EQ(
        read(),
        "{\n    \"application-settings\": {\n        \"devices\": [],\n        \"image_directory\": \"" +
            pictures + "\"\n    }\n}");
    EXPECT_EQ(app::wide_to_utf8(model->image_directory), pictures);
}

// A camera open without a place in the live-view order (its view not placed
// yet) is still written, after the ordered ones.
TEST_F(Configuration, CamerasMissingFromTheOrderFollowInNameOrder)
{
    open(kUsbName);
    open(kAnalogName);
    open(kGigeName);
    // Only the USB camera is placed in the order; the two unplaced cameras are expected after it
    // in name order.
    model->set_live_view_order({controllerOf(kUsbName)->deviceInfo()});
    model->close_all_devices();
    const nlohmann::json written = nlohmann::json::parse(read());
    std::vector<std::string> names;
    for (const auto& device : written["application-settings"]["devices"])
        names.push_back(device["name"]);
    EXPECT_EQ(names, (std::vector<std::string>{kUsbName, kAnalogName, kGigeName}));
}

TEST_F(Configuration, ReopensTheCamerasInOrderWithTheirTransformsAndStartsThem)
{
    // Four entries: GigE, a lowercase USB serial, a name that is not connected, and the USB
    // serial. image_directory is a number, which must be ignored.
    write(
        R"({"application-settings": {"image_directory": 17, "devices": [)" +
        entry(kGigeName, R"({"zoom": 2, "rotation": 270, "horizontal_flip": true, "vertical_flip": false})") +
        ", " + entry("qu3-c13b-41000001", kPlain) + ", " + entry("NOT-CONNECTED", kPlain) + ", " +
        entry(kUsbName,
              R"({"zoom": 0.5, "rotation": 90.5, "horizontal_flip": false, "vertical_flip": true})") +
        "]}}");
    model->image_directory = L"/kept";
    LogCapture log;
    model->load_application_settings();

    // Only two cameras open from four entries, and the unconnected entry must not cause a warning
    // (checked below).
    EXPECT_EQ(opened(), (std::vector<std::string>{"opened QGE-C16X-52000003", "opened QU3-C13B-41000001"}));
    EXPECT_EQ(openNames(), (std::vector<std::string>{kGigeName, kUsbName}));
    // The selection ends on the USB camera, the second one opened.
    EXPECT_EQ(selected(), kUsbName);
    EXPECT_EQ(model->image_directory, L"/kept"); // not a string: ignored
    const app::ViewTransform gige = controllerOf(kGigeName)->viewTransform();
    // Integer JSON values are accepted for float fields: zoom 2 becomes 2.0f and rotation 270
    // becomes 270.0f.
    EXPECT_EQ(gige.zoom, 2.0f);
    EXPECT_EQ(gige.rotation, 270.0f);
    EXPECT_TRUE(gige.flipHorizontal);
    EXPECT_FALSE(gige.flipVertical);
    const app::ViewTransform usb = controllerOf(kUsbName)->viewTransform();
    EXPECT_EQ(usb.zoom, 0.5f);
    EXPECT_EQ(usb.rotation, 90.5f);
    EXPECT_TRUE(usb.flipVertical);
    EXPECT_TRUE(controllerOf(kGigeName)->isLive());
    EXPECT_TRUE(controllerOf(kUsbName)->isLive());
    EXPECT_EQ(log.count(spdlog::level::warn), 0);

    // What is read is what the next exit writes.
    model->set_live_view_order({controllerOf(kGigeName)->deviceInfo(), controllerOf(kUsbName)->deviceInfo()});
    // Writing again turns the rotation that was read as 270 into 270.0 in the file.
    model->close_all_devices();
    const nlohmann::json written = nlohmann::json::parse(read());
    EXPECT_EQ(written["application-settings"]["devices"][0]["scrollZoom"]["rotation"], 270.0);
    EXPECT_EQ(written["application-settings"]["devices"][1]["name"], kUsbName);
}

// A listed camera that is not there at start, opened later in the session,
// gets the view the file keeps for it, and the next exit writes it again.
TEST_F(Configuration, ACameraOpenedLaterGetsItsListedTransform)
{
    write(file_with(entry(
        kGigeName, R"({"zoom": 2.5, "rotation": 90, "horizontal_flip": false, "vertical_flip": true})")));
    // The GigE camera is taken away before the load and put back after it, so the load cannot open
    // it but keeps its listed view for later.
    ASSERT_TRUE(vsxsim_plug(kGigeSerial, false));
    model->load_application_settings();
    ASSERT_TRUE(vsxsim_plug(kGigeSerial, true));
    // The load opened nothing, yet the listed transform is still held for the camera.
    EXPECT_TRUE(openNames().empty());

    open(kGigeName);
    const app::ViewTransform shown = controllerOf(kGigeName)->viewTransform();
    EXPECT_EQ(shown.zoom, 2.5f);
    EXPECT_EQ(shown.rotation, 90.0f);
    EXPECT_FALSE(shown.flipHorizontal);
    EXPECT_TRUE(shown.flipVertical);

    // Closed and opened again: as it was left.
    app::ViewTransform turned = controllerOf(kGigeName)->viewTransform();
    turned.rotation = 180.0f;
    controllerOf(kGigeName)->setViewTransform(turned);
    // After close and reopen the session's rotation of 180 wins over the file's 90, and the file's
    // zoom of 2.5 stays.
    model->close_device();
    open(kGigeName);
    EXPECT_EQ(controllerOf(kGigeName)->viewTransform().rotation, 180.0f);
    EXPECT_EQ(controllerOf(kGigeName)->viewTransform().zoom, 2.5f);
    model->close_all_devices();
    const nlohmann::json written = nlohmann::json::parse(read());
    EXPECT_EQ(written["application-settings"]["devices"][0]["scrollZoom"]["rotation"], 180.0);
    EXPECT_EQ(written["application-settings"]["devices"][0]["scrollZoom"]["zoom"], 2.5);
}

TEST_F(Configuration, ABrokenFileOrEntryOpensNothingOfIt)
{
    // Each case must load without throwing, log exactly one error warning and one warning naming
    // the file path, and open nothing.
    const struct {
        const char* what;
        std::string text;
    } cases[] = {
        {"malformed", "{\"application-settings\": {"},
        {"empty", ""},
        {"array root", "[1, 2]"},
        {"single value root", "42"},
        {"settings not an object", R"({"application-settings": [1]})"},
        {"devices a single value", R"({"application-settings": {"devices": 5}})"},
        {"entry not an object", file_with("7")},
        // Copying so deep an entry used to recurse until the stack ran out.
        {"an entry nested past any real file",
         file_with(std::string(1000000, '[') + std::string(1000000, ']'))},
        {"name not a string", file_with(R"({"name": 5, "scrollZoom": )" + kPlain + "}")},
        {"no name", file_with(R"({"scrollZoom": )" + kPlain + "}")},
        {"no scrollZoom", file_with(R"({"name": ")" + std::string(kUsbName) + R"("})")},
        {"flip written as 0",
         file_with(
             entry(kUsbName, R"({"zoom": 1, "rotation": 0, "horizontal_flip": 0, "vertical_flip": false})"))},
        {"zoom a string",
         file_with(entry(
             kUsbName, R"({"zoom": "2", "rotation": 0, "horizontal_flip": false, "vertical_flip": false})"))},
        {"rotation missing",
         file_with(entry(kUsbName, R"({"zoom": 1, "horizontal_flip": false, "vertical_flip": false})"))},
    };
    // All cases share one fixture, so each case must leave no camera open for the next one.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        write(c.text);
        LogCapture log;
        EXPECT_NO_THROW(model->load_application_settings());
        EXPECT_EQ(log.count(spdlog::level::warn, "load_application_settings error: "), 1);
        EXPECT_EQ(log.count(spdlog::level::warn, "(file '" + file().string() + "')"), 1);
        EXPECT_TRUE(openNames().empty());
        EXPECT_TRUE(opened().empty());
    }
}

// Entries before a broken one stay open and running; the broken one opens
// nothing, the ones after it are not read.
TEST_F(Configuration, ReadingStopsAtABrokenEntryKeepingTheCamerasBeforeIt)
{
    // The analog entry is valid, the USB entry has vertical_flip as the integer 1 rather than a
    // boolean, and the GigE entry is valid but comes after the broken one.
    write(file_with(
        entry(kAnalogName, kPlain) + ", " +
        entry(kUsbName, R"({"zoom": 1, "rotation": 0, "horizontal_flip": false, "vertical_flip": 1})") +
        ", " + entry(kGigeName, kPlain)));
    LogCapture log;
    model->load_application_settings();
    EXPECT_EQ(openNames(), (std::vector<std::string>{kAnalogName}));
    EXPECT_TRUE(controllerOf(kAnalogName)->isLive());
    EXPECT_EQ(log.count(spdlog::level::warn, "load_application_settings error: "), 1);
}

TEST_F(Configuration, ACameraWhoseAnnouncementFailsIsClosedAgain)
{
    write(file_with(entry(kUsbName, kPlain) + ", " + entry(kGigeName, kPlain)));
    // The device_opened hook throws for the USB camera. The load closes it again, stops before
    // GigE, and puts the exception text into its warning.
    model->device_opened.push_back([](app::IViewBase*, std::shared_ptr<app::VideoDeviceController> c) {
        if (c->uniqueName() == kUsbName)
            throw std::runtime_error("no live view for it");
    });
    LogCapture log;
    model->load_application_settings();
    EXPECT_TRUE(openNames().empty());
    // With no camera left open, nothing is selected.
    EXPECT_EQ(selected(), "none");
    EXPECT_EQ(opened(), (std::vector<std::string>{"opened QU3-C13B-41000001", "closed QU3-C13B-41000001"}));
    EXPECT_EQ(log.count(spdlog::level::warn, "load_application_settings error: no live view for it"), 1);
}

TEST_F(Configuration, AbsurdZoomAndRotationAreReplacedAndLogged)
{
    // zoom -3 and rotation 1e300 (far past the float range) are each replaced by the identity
    // values 1 and 0. Each replacement logs one "is taken as" warning, and the camera still opens.
    write(file_with(entry(
        kUsbName, R"({"zoom": -3, "rotation": 1e300, "horizontal_flip": false, "vertical_flip": false})")));
    LogCapture log;
    model->load_application_settings();
    ASSERT_EQ(openNames(), (std::vector<std::string>{kUsbName}));
    EXPECT_EQ(controllerOf(kUsbName)->viewTransform().zoom, 1.0f);
    EXPECT_EQ(controllerOf(kUsbName)->viewTransform().rotation, 0.0f);
    EXPECT_EQ(log.count(spdlog::level::warn, "is taken as"), 2);
}

TEST_F(Configuration, WhatIsNoRegularFileIsRefusedAtOnceOpeningNothing)
{
    fs::create_directories(settings_folder());
    // Lists the settings folder sorted, so the state before and after each hostile case can be
    // compared.
    const auto names = [&] {
        std::vector<std::string> out;
        for (const auto& e : fs::directory_iterator(settings_folder()))
            out.push_back(e.path().filename().string());
        std::sort(out.begin(), out.end());
        return out;
    };
    // For every case, refusing the file must open nothing and leave the folder listing unchanged,
    // with no copy kept aside.
    for (const auto& row : hostile_cases()) {
        SCOPED_TRACE(row.name);
        make_hostile(file(), row, file_with(entry(kUsbName, kPlain)), app::kSettingsFileLimit);
        const std::vector<std::string> before = names();
        LogCapture log;
        finishes_promptly([&] { model->load_application_settings(); }, {file()});
        EXPECT_EQ(log.count(spdlog::level::warn,
                            "load_application_settings error: " + hostile_message(file(), row)),
                  1);
        EXPECT_TRUE(openNames().empty());
        EXPECT_TRUE(opened().empty());
        EXPECT_EQ(names(), before);
        // remove_all clears whatever form file() took in this row before the next row builds its
        // own.
        fs::remove_all(file());
    }
}

// What the user had is kept byte for byte beside the new file when the file
// was refused; a file that was read is simply replaced.
TEST_F(Configuration, ARefusedFileIsKeptAsideBeforeTheExitWritesANewOne)
{
    // The listed camera is not connected, so a load opens nothing and the following save always
    // writes an empty devices list.
    const std::string listing = file_with(entry("QU3-C13B-49999999", kPlain)); // not connected
    // Padding with spaces keeps the JSON valid but makes the file kSettingsFileLimit + 1 bytes,
    // one byte past the cap.
    std::string oversized = listing + std::string(app::kSettingsFileLimit + 1 - listing.size(), ' ');
    const struct {
        const char* what;
        std::string text;
        fs::perms perms;
        bool refused;
    } rows[] = {
        {"valid but past the settings cap", oversized, fs::perms::owner_read | fs::perms::owner_write, true},
        {"malformed", "{\"application-settings\": {\"devices\": [", fs::perms::owner_all, true},
        // Root reads it anyway; then it is a file that was read.
        {"without read permission", listing, fs::perms::owner_write, geteuid() != 0},
        {"readable", file_with(""), fs::perms::owner_read | fs::perms::owner_write, false},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        // Clearing the folder also removes any .bad file left by the previous row, so
        // fs::exists(kept) reflects this row alone.
        fs::remove_all(settings_folder());
        write(row.text);
        // owner_write alone makes the file unreadable for a user who is not root.
        fs::permissions(file(), row.perms);
        model->load_application_settings();
        // The log is captured only around the save, which is where the warning about keeping the
        // old file is issued.
        LogCapture log;
        model->save_application_settings();

        // Read permission is restored so the test can read the newly written file.
        fs::permissions(file(), fs::perms::owner_read | fs::perms::owner_write);
        EXPECT_NE(read().find("\"devices\": []"), std::string::npos) << read();
        const fs::path kept = settings_folder() / "configuration.json.bad";
        EXPECT_EQ(fs::exists(kept), row.refused);
        if (row.refused) {
            fs::permissions(kept, fs::perms::owner_read | fs::perms::owner_write);
            std::ifstream in(kept, std::ios::binary);
            // The .bad file must hold the original bytes exactly, including the trailing spaces of
            // the oversized row.
            EXPECT_TRUE(std::string(std::istreambuf_iterator<char>(in), {}) == row.text);
            EXPECT_EQ(log.count(spdlog::level::warn, "is kept as '" + kept.string() + "'"), 1);
        }
    }
}

TEST_F(Configuration, AMissingFileIsSilent)
{
    LogCapture log;
    // A missing file is the normal first start: it produces no log line at all, not even a
    // warning.
    model->load_application_settings();
    EXPECT_TRUE(log.lines().empty());
    EXPECT_TRUE(openNames().empty());
}

// The main controller reads the file on the window's first load only and
// writes it when the window closes.
TEST_F(Configuration, TheMainWindowsFirstLoadReadsItAndItsCloseWritesIt)
{
    // Points the application folders at the data folder beside the executable and loads en-US
    // before the controller is built.
    const auto data = app::path_from_wide(app::get_application_directory()) / "data";
    app::set_application_folders(app::path_to_wide(data), L"");
    Localization::loadLanguage(L"en-US");
    write(file_with(entry(
        kUsbName, R"({"zoom": 3, "rotation": 180, "horizontal_flip": false, "vertical_flip": false})")));
    auto view = std::make_shared<FakeMainView>();
    MainViewController controller(view, model);
    // loaded is raised twice but only one "opened" event follows, so the second load does not read
    // the file again.
    app::raise_event(view->loaded, view.get());
    app::raise_event(view->loaded, view.get());
    EXPECT_EQ(opened(), (std::vector<std::string>{"opened QU3-C13B-41000001"}));

    // The file is removed first, so its presence after closing proves the close wrote it.
    // "/bilder" can only have come from the file that was read.
    fs::remove(file());
    app::raise_event(view->closing, view.get());
    const nlohmann::json written = nlohmann::json::parse(read());
    EXPECT_EQ(written["application-settings"]["devices"][0]["name"], kUsbName);
    EXPECT_EQ(written["application-settings"]["devices"][0]["scrollZoom"]["zoom"], 3.0);
    EXPECT_EQ(written["application-settings"]["image_directory"], "/bilder");
    EXPECT_TRUE(model->devices().empty());
}

// A window closed before its first load (a termination signal right after the
// start, say) leaves the file it never read as it is: writing it would drop
// every camera it lists. Once read, it is written as usual, and a file that is
// not there is written at once.
TEST_F(Configuration, AFileNotReadInThisSessionIsLeftAsItIs)
{
    // The analog camera is opened without the file ever being read, so closing leaves the file's
    // text byte for byte as it was.
    const std::string listed = file_with(entry(kUsbName, kPlain) + ", " + entry(kGigeName, kPlain));
    write(listed);
    open(kAnalogName);
    model->close_all_devices();
    EXPECT_EQ(read(), listed);

    // After a load, the next close writes the file: the text changes and still lists the GigE
    // camera.
    model->load_application_settings();
    EXPECT_EQ(openNames().size(), 2u);
    model->close_all_devices();
    EXPECT_NE(read(), listed);
    EXPECT_NE(read().find(kGigeName), std::string::npos);

    fs::remove(file());
    // With no file present, a new model that never loaded still writes the file when it closes.
    auto fresh = std::make_shared<app::MainModel>();
    fresh->close_all_devices();
    EXPECT_TRUE(fs::exists(file()));
}
