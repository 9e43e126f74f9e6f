// Per-camera files: the file stem, what closing a camera writes, and how the
// histogram and sequence settings files are read back, broken ones included.

#include "ModelCameras.h"
#include "app/TextFile.h"
#include "model/Histogram.h"
#include "support/HostileFiles.h"
#include "support/LogCapture.h"
#include "support/WaitLimit.h"

#include <fstream>
#include <nlohmann/json.hpp>

using namespace quorel::test;
namespace fs = std::filesystem;

namespace {

// Writes the text in binary mode, so the bytes land exactly as given. The temporary stream closes
// at the end of the statement, so the file is complete before the next line opens a camera. Empty
// text leaves an empty file.
void put(const fs::path& path, const std::string& text)
{
    std::ofstream(path, std::ios::binary) << text;
}

// Reads through the program's own text-file reader, with the path converted to wide form, so the
// test sees a file the way the program would.
std::string read(const fs::path& path)
{
    return app::read_text_file(app::path_to_wide(path));
}

} // namespace

TEST_F(ModelTest, FileStemsReplaceTheCharactersFilesCannotHold)
{
    // Each row pairs a camera name with its expected stem; the stem worked out from the controller
    // and the model's selected stem must both match it.
    const struct {
        const char* name;
        const wchar_t* stem;
    } rows[] = {{kAnalogName, L"QAN-V1_63000005"}, {kOddName, L"A_B_C_"}, {kUsbName, L"QU3-C13B-41000001"}};
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        open(row.name);
        EXPECT_EQ(app::device_file_stem(model->current_controller()), row.stem);
        EXPECT_EQ(model->selected_file_stem(), row.stem);
        // Closing before the next row keeps only one camera open, so the next open becomes the
        // selected one.
        model->close_device();
    }
}

TEST_F(ModelTest, ClosingWritesTheCameraFilesAndALostCameraNoStateFile)
{
    // The state file is named by the stem alone and the other files by the stem plus an underscore
    // suffix, hence the double underscore in "A_B_C__settings.json".
    open(kOddName);
    model->close_device();
    // The state file, the controller's settings beside it, the histogram and
    // the sequence (and the controller's filter files).
    for (const char* name :
         {"A_B_C_.json", "A_B_C__settings.json", "A_B_C__histogram.json", "A_B_C__sequence.json"})
        EXPECT_TRUE(fs::is_regular_file(settings_folder() / name)) << name;
    // rfind(prefix, 0) == 0 is a starts-with test: every file in the folder must carry this
    // camera's stem.
    for (const auto& entry : fs::directory_iterator(settings_folder()))
        EXPECT_EQ(entry.path().filename().string().rfind("A_B_C_", 0), 0u) << entry.path();
    const nlohmann::json sequence = nlohmann::json::parse(read(settings_folder() / "A_B_C__sequence.json"));
    // The sequence file keeps its settings under the key "paramaters", spelled as the rows further
    // down also write it.
    EXPECT_TRUE(sequence.contains("paramaters"));

    // Emptying the folder means every file checked below can only come from the lost camera's
    // close.
    fs::remove_all(settings_folder());
    open(kOddName);
    // Unplugs the simulated camera, then waits up to the delivery limit so that the removal
    // reaches the model before the tick.
    ASSERT_TRUE(vsxsim_plug(kOddSerial, false));
    ASSERT_TRUE(vsxsim_flush(quorel::test::kDeliveryLimitMs));
    model->tick(); // reports and closes the lost camera
    ASSERT_TRUE(vsxsim_plug(kOddSerial, true));
    EXPECT_FALSE(model->has_selected_device());
    // A camera closed as lost writes no state file, but it still writes its histogram and sequence
    // files.
    EXPECT_FALSE(fs::exists(settings_folder() / "A_B_C_.json"));
    EXPECT_TRUE(fs::exists(settings_folder() / "A_B_C__histogram.json"));
    EXPECT_TRUE(fs::exists(settings_folder() / "A_B_C__sequence.json"));
}

TEST_F(ModelTest, SettingsFilesComeBackWithTheCamera)
{
    open(kUsbName);
    auto instance = model->find_device(camera_info(kUsbSerial));
    instance->histogram().setChannels(L"B");
    instance->sequence.setString(L"filenamePrefix", L"Probe");
    instance->sequence.setInt(L"jpgQuality", 80);
    // Drops the test's reference before the close, so the test does not hold the instance while
    // the model closes it.
    instance.reset();
    model->close_device();

    open(kUsbName);
    instance = model->find_device(camera_info(kUsbSerial));
    EXPECT_EQ(instance->histogram().channels(), L"B");
    EXPECT_EQ(instance->sequence.getString(L"filenamePrefix"), L"Probe");
    EXPECT_EQ(instance->sequence.getInt(L"jpgQuality"), 80);
    // The reopened instance is the same camera, named by its unique name.
    EXPECT_EQ(instance->uniqueName(), L"QU3-C13B-41000001");
}

// A section of the sensor is written with the stream stopped around it and
// comes back with the camera: its state file keeps the offsets, the settings
// file the size. Also on a camera whose offsets limit its size, which takes
// the full size of the settings file only with its offsets back at 0.
TEST_F(ModelTest, ASectionOfTheSensorComesBackWithTheCamera)
{
    // The default simulated cameras plus one USB colour camera, with its own serial, whose offsets
    // limit its size.
    const char* cameras = R"({
      "extends": "default",
      "cameras": [
        {"id": "offset-limited", "template": "usb-color", "serial": "41000099",
         "uniqueName": "QU3-C13B-41000099", "offsetLimitsSize": true}
      ]
    })";
    ASSERT_TRUE(vsxsim_configure(cameras));
    for (const char* name : {kUsbName, "QU3-C13B-41000099"}) {
        SCOPED_TRACE(name);
        open(name);
        model->start();
        // The offsets come first, then width and height. The section fits the 320 by 224 sensor:
        // 96 + 104 = 200 and 80 + 80 = 160.
        model->set_region({96, 80, 104, 80});
        const auto camera = model->current_controller();
        EXPECT_TRUE(camera->isLive());
        EXPECT_EQ(camera->region(), (app::SensorRegion{96, 80, 104, 80}));
        model->close_device();

        // The camera as it powers on, at its full sensor.
        ASSERT_TRUE(vsxsim_configure(cameras));
        open(name);
        const auto reopened = model->current_controller();
        EXPECT_EQ(reopened->region(), (app::SensorRegion{96, 80, 104, 80}));
        // The video format takes the section's size, 104 by 80, not the full sensor's.
        EXPECT_EQ(reopened->videoformat().width, 104);
        EXPECT_EQ(reopened->videoformat().height, 80);

        model->reset_region();
        // Resetting gives back offsets 0 and the full sensor of 320 by 224.
        EXPECT_EQ(reopened->region(), (app::SensorRegion{0, 0, 320, 224}));
        model->close_device();
    }
}

TEST_F(ModelTest, BrokenSettingsFilesAreLoggedOnceAndChangeNothing)
{
    const fs::path histogram = settings_folder() / "QU3-C13B-41000001_histogram.json";
    const fs::path sequence = settings_folder() / "QU3-C13B-41000001_sequence.json";
    struct Row {
        const char* name;
        std::string histogramText;
        std::string sequenceText;
        int errors;
        const wchar_t* channels;
        const wchar_t* prefix;
        int64_t quality;
    };
    // Defaults are RGB, Image and 100. A malformed entry refuses its whole file, so "Shot" is lost
    // in row two. A value of the wrong type skips only itself, so "Shot" applies in row three. An
    // unknown channel and a quality of 500 log no error, and the quality still reads back 100.
    const Row rows[] = {
        {"not JSON", "{\"paramaters\": ", "[1, 2", 2, L"RGB", L"Image", 100},
        {"a broken entry among good ones",
         R"({"paramaters": {"channels": {"value": "R"}, "displayMode": 7, "showZeros": {"value": true}}})",
         R"({"paramaters": {"filenamePrefix": {"value": "Shot"}, "index": "many"}})", 2, L"RGB", L"Image",
         100},
        {"mistyped values are left out and logged, the rest applied",
         R"({"paramaters": {"channels": {"value": 3}, "showZeros": {"value": "yes"}}})",
         R"({"paramaters": {"filenamePrefix": {"value": "Shot"}, "jpgQuality": {"value": "high"}}})", 2,
         L"RGB", L"Shot", 100},
        {"an unknown list entry is ignored", R"({"paramaters": {"channels": {"value": "Purple"}}})",
         R"({"paramaters": {"jpgQuality": {"value": 500}}})", 0, L"RGB", L"Image", 100},
        {"empty files are skipped", "", "", 0, L"RGB", L"Image", 100},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        fs::create_directories(settings_folder());
        put(histogram, row.histogramText);
        put(sequence, row.sequenceText);
        // The capture starts just before the open, so it counts only the errors this open logs.
        LogCapture log;
        open(kUsbName);
        EXPECT_EQ(log.count(spdlog::level::err), row.errors)
            << ::testing::PrintToString(log.texts(spdlog::level::err));
        // Each broken file must be named exactly once, which gives the two errors these rows
        // expect.
        if (row.errors > 0) {
            for (const fs::path& file : {histogram, sequence})
                EXPECT_EQ(log.count(spdlog::level::err, "(file '" + file.string() + "')"), 1) << file;
        }
        auto instance = model->find_device(camera_info(kUsbSerial));
        EXPECT_EQ(instance->histogram().channels(), row.channels);
        // showZeros stays false in every row, even where a file says true.
        EXPECT_FALSE(instance->histogram().showZeros());
        EXPECT_EQ(instance->sequence.getString(L"filenamePrefix"), row.prefix);
        EXPECT_EQ(instance->sequence.getInt(L"jpgQuality"), row.quality);
        instance.reset();
        model->close_device_by_info(camera_info(kUsbSerial), true, false);
    }
}

// What the user had in a histogram or sequence file that was refused is kept
// byte for byte beside the file the camera's close writes.
TEST_F(ModelTest, ARefusedCameraFileIsKeptAsideWhenTheCameraCloses)
{
    const fs::path histogram = settings_folder() / "QU3-C13B-41000001_histogram.json";
    const fs::path sequence = settings_folder() / "QU3-C13B-41000001_sequence.json";
    // Stays valid JSON; it is padded for the cap row and used alone for the final replace check.
    const std::string goodSequence = R"({"paramaters": {"filenamePrefix": {"value": "Shot"}}})";
    const struct {
        const char* name;
        std::string histogramText;
        std::string sequenceText;
    } rows[] = {
        {"not JSON", "{\"paramaters\": ", "[1, 2"},
        {"mistyped values", R"({"paramaters": {"channels": {"value": 3}}})",
         R"({"paramaters": {"filenamePrefix": {"value": "Shot"}, "jpgQuality": {"value": "high"}}})"},
        {"past the cap",
         R"({"paramaters": {"channels": {"value": "B"}}})" + std::string(app::kSettingsFileLimit, ' '),
         goodSequence + std::string(app::kSettingsFileLimit, ' ')},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        fs::remove_all(settings_folder());
        fs::create_directories(settings_folder());
        put(histogram, row.histogramText);
        put(sequence, row.sequenceText);
        open(kUsbName);
        // The close writes fresh files; each refused original must by then sit beside its file
        // with ".bad" appended.
        model->close_device();
        for (const auto& [file, text] :
             {std::pair{histogram, row.histogramText}, {sequence, row.sequenceText}}) {
            // Builds a new path with ".bad" appended to the whole name, such as
            // "QU3-C13B-41000001_histogram.json.bad", and leaves file itself unchanged.
            const fs::path kept = fs::path(file).concat(".bad");
            // Reads at most text.size() bytes and compares them, so the kept copy must match the
            // user's bytes exactly.
            EXPECT_EQ(app::read_file_bytes(kept.string(), text.size()), text) << kept;
            EXPECT_NO_THROW(nlohmann::json::parse(read(file))) << file;
        }
    }
    // A file that was read whole is simply replaced.
    fs::remove_all(settings_folder());
    fs::create_directories(settings_folder());
    put(sequence, goodSequence);
    open(kUsbName);
    model->close_device();
    // A file that was accepted leaves no ".bad" copy behind.
    EXPECT_FALSE(fs::exists(fs::path(sequence).concat(".bad")));
}

// A camera's files replaced by a FIFO, a link to /dev/zero, a folder or a file
// past its cap: the camera opens at once, the refused file is named in the log
// with the reason, and what it would have set keeps its default.
TEST_F(ModelTest, CameraFilesThatAreNoRegularFilesAreRefusedAtOnce)
{
    open(kUsbName);
    auto instance = model->find_device(camera_info(kUsbSerial));
    // Non-default values (B instead of RGB, Probe instead of Image) show which file's settings
    // survive a refusal.
    instance->histogram().setChannels(L"B");
    instance->sequence.setString(L"filenamePrefix", L"Probe");
    instance.reset();
    model->close_device();

    const struct {
        const char* suffix;
        size_t limit;
        const wchar_t* channels;
        const wchar_t* prefix;
    } files[] = {
        {"_histogram.json", app::kSettingsFileLimit, L"RGB", L"Probe"},
        {"_sequence.json", app::kSettingsFileLimit, L"B", L"Image"},
        {"_settings.json", app::kSettingsFileLimit, L"B", L"Probe"},
        {".json", size_t{8} << 20, L"B", L"Probe"}, // the camera's own state: its own reader and cap
    };
    for (const auto& row : hostile_cases()) {
        for (const auto& file : files) {
            SCOPED_TRACE(std::string(row.name) + " as " + file.suffix);
            const fs::path path = settings_folder() / (std::string("QU3-C13B-41000001") + file.suffix);
            // The good content saved by the close is both the material make_hostile works from and
            // what is put back after each case.
            const std::string valid = read(path);
            ASSERT_FALSE(valid.empty());
            make_hostile(path, row, valid, file.limit);
            LogCapture log;
            // The open runs under finishes_promptly with the hostile path handed over.
            finishes_promptly([&] { open(kUsbName); }, {path});
            instance = model->find_device(camera_info(kUsbSerial));
            ASSERT_TRUE(instance);
            EXPECT_EQ(instance->histogram().channels(), file.channels);
            EXPECT_EQ(instance->sequence.getString(L"filenamePrefix"), file.prefix);
            // Each refused file must be named exactly once in the error log, whatever the case.
            EXPECT_EQ(log.count(spdlog::level::err, "'" + path.string() + "'"), 1)
                << ::testing::PrintToString(log.texts(spdlog::level::err));
            // The state file has its own reader, so only its path is checked for, not the hostile
            // message.
            if (std::string(file.suffix) != ".json") {
                EXPECT_EQ(log.count(spdlog::level::err, hostile_message(path, row)), 1);
            }
            instance.reset();
            model->close_device_by_info(camera_info(kUsbSerial), true, false);
            // remove_all copes with a folder, a FIFO or a link alike. Rewriting the valid text
            // lets every case start from the saved files.
            fs::remove_all(path);
            put(path, valid);
        }
    }
}

TEST_F(ModelTest, AnUnwritableSettingsFolderIsLoggedAndTheCameraStillCloses)
{
    open(kUsbName);
    // Folders where the histogram and sequence files should be.
    fs::create_directories(settings_folder() / "QU3-C13B-41000001_histogram.json");
    fs::create_directories(settings_folder() / "QU3-C13B-41000001_sequence.json");
    const auto controller = model->current_controller();
    LogCapture log;
    model->close_device();
    // Each failed save logs its own message once, two errors in all.
    EXPECT_EQ(log.count(spdlog::level::err, "Failed to save file. what(): "), 1);
    EXPECT_EQ(log.count(spdlog::level::err, "Failed DeviceInstance::saveSequence(). what(): "), 1);
    // Despite the failed saves the controller is closed and the model keeps no device.
    EXPECT_FALSE(controller->isDeviceOpen());
    EXPECT_TRUE(model->devices().empty());
}
