// A camera's files through its device controller: state files, settings
// files, filter files named by the camera's file stem, and reset to the
// default user set.

#include "CameraLife.h"
#include "app/AppFolders.h"
#include "app/TextFile.h"
#include "app/Utf8.h"
#include "device/CameraFileStem.h"
#include "support/FileHelpers.h"
#include "support/LogCapture.h"
#include "support/TempHome.h"

#include <filesystem>
#include <fstream>

using namespace quorel::test;
namespace fs = std::filesystem;

TEST_F(CameraLife, StateFilesRoundTrip)
{
    const fs::path dir = make_temp_dir("state");
    const std::wstring statePath =
        app::path_to_wide(dir / (app::camera_file_stem("QAN-V1:63000005") + ".json"));
    open(kAnalog);
    controller->setVideoformat("Mono8", 640, 480);
    controller->setBinningSkippingValue("Binning Disabled");
    controller->save_device_state(statePath);
    EXPECT_TRUE(fs::exists(dir / "QAN-V1_63000005.json"));
    EXPECT_EQ(app::read_text_file(app::path_to_wide(dir / "QAN-V1_63000005_settings.json")),
              "{\n"
              "    \"binning\": \"Binning Disabled\",\n"
              "    \"height\": \"480\",\n"
              "    \"videoformat\": \"Mono8\",\n"
              "    \"width\": \"640\"\n"
              "}");

    controller->setVideoformat("YUV422_8", 320, 240);
    controller->load_device_state(statePath);
    EXPECT_EQ(controller->videoformat().text, "Mono8 (640x480)");
    EXPECT_EQ(device_value(*controller, "PixelFormat"), "Mono8");
    EXPECT_EQ(controller->pixelType(), kyrgx::PixelFormat::MONO8);
}

// A value that only its auto function makes available (the auto exposure's
// reference) comes back with the camera's state, as the other values do.
TEST_F(CameraLife, StateFilesKeepWhatAnAutoFunctionMakesAvailable)
{
    const fs::path dir = make_temp_dir("auto-state");
    const std::wstring statePath = app::path_to_wide(dir / "cam.json");
    open(kUsbColor);
    const vsx::PropertyMap map = controller->grabber()->devicePropertyMap();
    map.setValueString("ExposureAuto", "Continuous");
    map.setValueInt64("ExposureAutoReference", 200);
    controller->save_device_state(statePath);

    map.setValueInt64("ExposureAutoReference", 90);
    map.setValueString("ExposureAuto", "Off");
    controller->load_device_state(statePath);
    EXPECT_EQ(device_value(*controller, "ExposureAuto"), "Continuous");
    EXPECT_EQ(device_value(*controller, "ExposureAutoReference"), "200");
}

TEST_F(CameraLife, SettingsFileVariants)
{
    const fs::path dir = make_temp_dir("settings");
    const std::wstring statePath = app::path_to_wide(dir / "cam.json");
    const std::wstring settingsPath = app::path_to_wide(dir / "cam_settings.json");
    open(kUsbMono);
    controller->setVideoformat("Mono8", 640, 480);
    controller->save_device_state(statePath);

    // With the camera's state file unreadable, what the settings file alone does shows.
    ASSERT_GT(vsxsim_inject_fault(R"({"function": "vsx_propmap_deserialize_from_fileW", "count": -1,
                                      "code": 17, "message": "state unreadable"})"),
              0);
    struct Row {
        const char* settings;
        const char* error; // the start of the text thrown
        const char* format;
        const char* binning;
    };
    // Nesting deeper than any reader takes is refused as malformed text.
    const std::string deep = R"({"binning": )" + std::string(100000, '[') + std::string(100000, ']') + "}";
    const Row rows[] = {
        {R"({"binning": "Disabled", "videoformat": "Mono16", "width": "0x400", "height": "768"})",
         "loadDeviceState() failed: state unreadable", "Mono16 (1024x768)", "Disabled"},
        // Only the binning: the size follows the field of view, the format stays.
        {R"({"binning": "Binning 2x"})", "loadDeviceState() failed: ", "Mono16 (640x480)", "Binning 2x"},
        {R"({"videoformat": "Mono8"})", "[json.exception.type_error.302] type must be string, but is null",
         "Mono16 (640x480)", "Binning 2x"},
        // A width without digits reads as 0, which the camera refuses.
        {R"({"videoformat": "Mono8", "width": "abc", "height": "480"})",
         "set_videoformat: ", "Mono8 (640x480)", "Binning 2x"},
        {"not json", "[json.exception.parse_error.101]", "Mono8 (640x480)", "Binning 2x"},
        {deep.c_str(), "[json.exception.parse_error.101]", "Mono8 (640x480)", "Binning 2x"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(std::string(row.settings).substr(0, 80));
        app::write_text_file(settingsPath, row.settings);
        const std::string text = error_text([&] { controller->load_device_state(statePath); });
        EXPECT_EQ(text.rfind(row.error, 0), 0u) << text;
        EXPECT_EQ(controller->videoformat().text, row.format);
        EXPECT_EQ(controller->binningText(), row.binning);
    }
    vsxsim_clear_faults();

    // No settings file: the camera's state file is applied anyway, and the
    // controller takes the format and binning it restored.
    fs::remove(app::path_from_wide(settingsPath));
    LogCapture log;
    EXPECT_NO_THROW(controller->load_device_state(statePath));
    EXPECT_EQ(log.count(spdlog::level::warn, "does not exist"), 1);
    EXPECT_EQ(controller->videoformat().text, "Mono8 (640x480)");
    EXPECT_EQ(controller->binningText(), "Disabled");
    EXPECT_EQ(device_value(*controller, "BinningHorizontal"), "1");

    // An unwritable state file throws with the library's message.
    const std::string text =
        error_text([&] { controller->save_device_state(app::path_to_wide(dir / "missing" / "cam.json")); });
    EXPECT_EQ(text.rfind("saveDeviceState() failed: ", 0), 0u) << text;
}

// The settings file used to be written first and left in place when the
// camera's own state file then failed: the pair claimed a state never saved.
TEST_F(CameraLife, FailedStateFileLeavesTheSettingsFileAsItWas)
{
    const fs::path dir = make_temp_dir("state-pair");
    const auto bytes = [](const fs::path& file) {
        std::ifstream in(file, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    };
    const std::wstring statePath = app::path_to_wide(dir / "cam.json");
    open(kUsbMono);
    controller->setVideoformat("Mono8", 640, 480);
    controller->save_device_state(statePath);
    // Edited by hand since (CR LF line ends).
    const std::string edited = "{\r\n    \"binning\": \"Disabled\",\r\n    \"height\": \"480\",\r\n"
                               "    \"videoformat\": \"Mono8\",\r\n    \"width\": \"640\"\r\n}\r\n";
    std::ofstream(dir / "cam_settings.json", std::ios::binary) << edited;
    const std::string state = bytes(dir / "cam.json");

    LogCapture log;
    controller->setVideoformat("Mono16", 1024, 768);
    ASSERT_GT(vsxsim_inject_fault(R"({"function": "vsx_propmap_serialize_to_fileW", "count": -1,
                                      "code": 17, "message": "disk full"})"),
              0);
    EXPECT_EQ(error_text([&] { controller->save_device_state(statePath); }),
              "saveDeviceState() failed: disk full");
    EXPECT_EQ(bytes(dir / "cam_settings.json"), edited);
    EXPECT_EQ(bytes(dir / "cam.json"), state);
    EXPECT_EQ(log.count(spdlog::level::warn, "cam_settings.json is back as it was"), 1);

    // Without an earlier pair nothing is left behind.
    EXPECT_EQ(error_text([&] { controller->save_device_state(app::path_to_wide(dir / "fresh.json")); }),
              "saveDeviceState() failed: disk full");
    EXPECT_FALSE(fs::exists(dir / "fresh_settings.json"));
    EXPECT_FALSE(fs::exists(dir / "fresh.json"));
    vsxsim_clear_faults();

    // The pair on disk still loads as the state it was saved with.
    controller->load_device_state(statePath);
    EXPECT_EQ(controller->videoformat().text, "Mono8 (640x480)");
}

// Filter files used to be named by the raw unique name, which may hold '/' or ':'.
TEST_F(CameraLife, FilterFilesAreNamedByTheFileStem)
{
    open(kAnalog);
    controller->filters().filters().at(0)->enabledParameter()->setValue(true);
    controller->closeDevice();
    const fs::path settings = app::path_from_wide(app::get_settings_directory());
    for (const std::wstring& name : controller->filters().filterNames()) {
        const fs::path file = settings / ("QAN-V1_63000005_" + app::wide_to_utf8(name) + "_.json");
        EXPECT_TRUE(fs::exists(file)) << file;
    }
    const std::string invert =
        app::read_text_file(app::path_to_wide(settings / "QAN-V1_63000005_Invert_.json"));
    EXPECT_NE(invert.find("paramaters"), std::string::npos);
}

TEST_F(CameraLife, ResetLoadsTheDefaultUserSetAndKeepsTheFormat)
{
    startRamp();
    controller->stopLive();
    controller->setFramerate(20);
    controller->startLive();
    const vsx::PropertyMap map = controller->grabber()->devicePropertyMap();
    map.setValueString("Gain", "12");
    map.setValueString("UserSetSelector", "UserSet2");

    controller->resetDevice();
    EXPECT_TRUE(controller->isLive());
    EXPECT_EQ(device_value(*controller, "Gain"), "0");
    EXPECT_EQ(device_value(*controller, "UserSetSelector"), "Default");
    EXPECT_EQ(controller->videoformat().text, "Mono8 (640x480)");
    EXPECT_EQ(device_value(*controller, "Width"), "640");
    EXPECT_EQ(controller->framerate(), 20);
    controller->closeDevice();

    // A camera without user sets: logged, and the stream runs again as before.
    LogCapture log;
    open(kAnalog);
    controller->setVideoformat("Mono8", 640, 480);
    controller->startLive();
    EXPECT_EQ(error_text([&] { controller->set_videonorm("PAL B"); }),
              "set_videonorm: Option is not available in live mode");
    EXPECT_EQ(error_text([&] { controller->set_inputchannel("S-Video"); }),
              "set_inputchannel: Option is not available in live mode");
    controller->resetDevice();
    EXPECT_EQ(log.count(spdlog::level::err, "Failed to reset device: "), 1);
    EXPECT_TRUE(controller->isLive());
    EXPECT_EQ(controller->videoformat().text, "Mono8 (640x480)");
}
