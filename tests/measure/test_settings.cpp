// The measurement settings and appearance settings: defaults, files, bad
// files and failed saves.

#include "app/AppFolders.h"
#include "app/TextFile.h"
#include "app/Utf8.h"
#include "measure/Appearance.h"
#include "measure/MeasureAppearanceSettings.h"
#include "measure/MeasureSettings.h"
#include "support/HostileFiles.h"
#include "support/LogCapture.h"

#include <csignal>
#include <filesystem>
#include <fstream>
#include <functional>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <sstream>
#include <sys/resource.h>
#include <variant>

namespace fs = std::filesystem;
using nlohmann::json;
using quorel::test::LogCapture;
using S = MeasureAppearanceSettings;

namespace {

// Turns the wide-string path that the appearance settings report into a filesystem path, so that
// the tests can write, read and remove the same file that S::load and S::save use.
fs::path appearance_file()
{
    return app::path_from_wide(S::filePath());
}

void write_file(const fs::path& path, const std::string& text)
{
    // Binary mode keeps the bytes exactly as given, with no newline translation, and it replaces
    // any earlier content; if the path is a folder the open fails and nothing is written.
    std::ofstream(path, std::ios::binary) << text;
}

std::string read_file(const fs::path& path)
{
    // Reads the whole file in binary, so the text can be compared byte for byte with what was
    // written or serialized.
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// A file in the store's own form with the given values.
std::string appearance_text(const json& values)
{
    // Builds the store's own layout, a top-level "paramaters" object that maps each name to
    // {"type": "INT", "value": v}; for example {"LineWidth", 50} becomes {"paramaters":
    // {"LineWidth": {"type": "INT", "value": 50}}}. Every value is marked INT whatever its JSON
    // type.
    json params = json::object();
    for (const auto& [name, value] : values.items())
        params[name] = {{"type", "INT"}, {"value", value}};
    return json{{"paramaters", params}}.dump(4);
}

// Puts the singletons back to a known state, because they outlive each test: every INT, BOOL and
// LIST parameter goes back to its default and the last directory to the Documents folder, while
// parameters of any other kind are left as they are.
void reset_all()
{
    for (const auto& p : S::instance().parameters()) {
        if (p->kind() == helper::ParameterKind::INT) {
            // The static_cast relies on the kind() check just above it to pick the matching
            // parameter type.
            auto& q = static_cast<helper::IntParameter&>(*p);
            q.setValue(q.defaultValue());
        } else if (p->kind() == helper::ParameterKind::BOOL) {
            auto& q = static_cast<helper::boolParameter&>(*p);
            q.setValue(q.defaultValue());
        } else if (p->kind() == helper::ParameterKind::LIST) {
            auto& q = static_cast<helper::listParameter&>(*p);
            q.setValue(q.defaultValue());
        }
    }
    MeasureSettings::instance().setString(MeasureSettings::LAST_DIRECTORY,
                                          app::get_known_folder(app::kFolderDocuments));
    // Deletes both files so that the next load starts from none; fs::remove returns false rather
    // than failing when a file is already absent.
    fs::remove(appearance_file());
    fs::remove(app::path_from_wide(MeasureSettings::filePath()));
}

class MeasureSettingsFiles : public ::testing::Test {
protected:
    // The reset runs both before and after each test, so a failed test cannot leave changed values
    // or files for the next one.
    void SetUp() override { reset_all(); }
    void TearDown() override { reset_all(); }
};

} // namespace

TEST_F(MeasureSettingsFiles, DefaultsWithoutFiles)
{
    using Value = std::variant<int64_t, bool, std::wstring>;
    struct Row {
        const wchar_t* name;
        Value value;
        // The minimum and maximum are checked only for INT rows; the colours span the whole int64
        // range, lo to hi, so they are never clamped.
        int64_t minimum = 0, maximum = 0;
    };
    const int64_t lo = std::numeric_limits<int64_t>::min();
    const int64_t hi = std::numeric_limits<int64_t>::max();
    const Row rows[] = {
        {L"LineWidth", int64_t{1}, 1, 10},
        {L"EdgeSize", int64_t{5}, 5, 10},
        {L"LineColor", int64_t{4294967295}, lo, hi},
        {L"EdgeColor", int64_t{4278221516}, lo, hi},
        {L"EdgeOverColor", int64_t{4294901760}, lo, hi},
        {L"AnnotationTextColor", int64_t{4294967295}, lo, hi},
        {L"AnnotationBackColor", int64_t{4281150768}, lo, hi},
        {L"AnnotationBorderColor", int64_t{4278221516}, lo, hi},
        {L"AnnotationBorderEnabled", true},
        {L"ShowOverlay", true},
        {L"ShowScaleBar", true},
        {L"ScaleBarAlignment", std::wstring(L"BottomLeft")},
        {L"Max-Scaling-Width", int64_t{400}, 200, 600},
        {L"FontSize", int64_t{13}, 12, 30},
        {L"ShowAreaMeasurand", true},
        {L"ShowArcAngle", true},
        {L"ShowRectMeasurand", true},
        {L"ShowPerimeterMeasurand", true},
        {L"ShowDiameterMeasurand", true},
        {L"ShowRadiusMeasurand", true},
        {L"ShowLengthMeasurand", true},
    };
    // The capture collects only the log lines written while it exists, which here means during the
    // two loads.
    LogCapture log;
    S::load();
    MeasureSettings::load();
    EXPECT_TRUE(log.lines().empty()) << "missing files are not worth a log line";

    const auto parameters = S::instance().parameters();
    // This is an ASSERT rather than an EXPECT because the loop below indexes rows by the parameter
    // count and must not run past its end.
    ASSERT_EQ(parameters.size(), std::size(rows));
    for (size_t i = 0; i < parameters.size(); ++i) {
        const Row& row = rows[i];
        SCOPED_TRACE(app::wide_to_utf8(row.name));
        // The rows are listed in the order in which parameters() returns them, and that order is
        // checked too.
        EXPECT_EQ(parameters[i]->name(), row.name) << "insertion order";
        if (const auto* v = std::get_if<int64_t>(&row.value)) {
            ASSERT_EQ(parameters[i]->kind(), helper::ParameterKind::INT);
            const auto& p = static_cast<const helper::IntParameter&>(*parameters[i]);
            EXPECT_EQ(p.value(), *v);
            EXPECT_EQ(p.minimum(), row.minimum);
            EXPECT_EQ(p.maximum(), row.maximum);
        } else if (const auto* b = std::get_if<bool>(&row.value)) {
            EXPECT_EQ(S::instance().getBool(row.name), *b);
        } else {
            EXPECT_EQ(S::instance().getList(row.name), std::get<std::wstring>(row.value));
        }
    }
    EXPECT_EQ(
        S::scaleBarAlignments(),
        (std::vector<std::wstring>{L"BottomLeft", L"BottomCenter", L"BottomRight", L"MiddleLeft",
                                   L"MiddleCenter", L"MiddleRight", L"TopLeft", L"TopCenter", L"TopRight"}));
    // The colours are read as ARGB: 4278221516 is 0xFF007ACC, which gives alpha FF and the colour
    // (0, 122, 204, 255), and 4294901760 is 0xFFFF0000, which gives opaque red.
    const auto a = Measure::appearance_from_settings();
    EXPECT_EQ(a.lineColor, (kyrgx::Color{255, 255, 255, 255}));
    EXPECT_EQ(a.edgeColor, (kyrgx::Color{0, 122, 204, 255}));
    EXPECT_EQ(a.edgeOverColor, (kyrgx::Color{255, 0, 0, 255}));
    EXPECT_EQ(a.edgeSize, 5);
    EXPECT_EQ(a.lineWidth, 1.0f);

    EXPECT_EQ(MeasureSettings::instance().getString(MeasureSettings::LAST_DIRECTORY),
              app::get_known_folder(app::kFolderDocuments));
    // This keeps the Documents check above from passing by comparing two empty strings.
    EXPECT_FALSE(app::get_known_folder(app::kFolderDocuments).empty());
    EXPECT_EQ(app::path_from_wide(MeasureSettings::filePath()).filename(), "measure-settings.json");
    EXPECT_EQ(appearance_file().filename(), "measure-appearance.json");
    EXPECT_EQ(appearance_file().parent_path(), app::path_from_wide(app::get_settings_directory()));
}

TEST_F(MeasureSettingsFiles, RoundTrip)
{
    // 0xFF102030 cast to int32 is -15720400; it is saved as that negative number and reloads as
    // red 0x10, green 0x20, blue 0x30 and alpha 0xFF.
    S::instance().setInt(S::LINE_COLOR, static_cast<int32_t>(0xFF102030u));
    S::instance().setInt64(S::FONT_SIZE, 20);
    S::instance().setBool(S::SHOW_RADIUS, false);
    S::instance().setList(S::SCALE_BAR_ALIGNMENT, L"TopRight");
    // The u-umlaut checks that a non-ASCII folder name survives the save and the load as UTF-8.
    MeasureSettings::instance().setString(MeasureSettings::LAST_DIRECTORY, L"/data/M\u00fcnchen");
    ASSERT_TRUE(S::save());
    ASSERT_TRUE(MeasureSettings::save());
    const json written = json::parse(read_file(appearance_file()));
    EXPECT_EQ(written["paramaters"]["LineColor"]["value"], static_cast<int32_t>(0xFF102030u))
        << "a colour set from a signed value is written negative";
    // A LIST parameter is saved with its nine allowed values beside its chosen value.
    EXPECT_EQ(written["paramaters"]["ScaleBarAlignment"]["values"].size(), 9u);

    // After the reset the saved JSON is written back, so that the load reads exactly what the save
    // produced.
    reset_all();
    write_file(appearance_file(), written.dump(4));
    // The settings file is written by hand, with the same name in UTF-8 bytes and the STRING type.
    write_file(app::path_from_wide(MeasureSettings::filePath()), "{\"paramaters\": {\"lastDirectory\": "
                                                                 "{\"type\": \"STRING\", \"value\": "
                                                                 "\"/data/M\xc3\xbcnchen\"}}}");
    S::load();
    MeasureSettings::load();
    EXPECT_EQ(Measure::appearance_from_settings().lineColor, (kyrgx::Color{0x10, 0x20, 0x30, 0xFF}));
    EXPECT_EQ(S::instance().getInt(S::FONT_SIZE), 20);
    EXPECT_FALSE(S::instance().getBool(S::SHOW_RADIUS));
    EXPECT_EQ(S::instance().getList(S::SCALE_BAR_ALIGNMENT), L"TopRight");
    EXPECT_EQ(MeasureSettings::instance().getString(MeasureSettings::LAST_DIRECTORY), L"/data/M\u00fcnchen");
}

TEST_F(MeasureSettingsFiles, FileValues)
{
    struct Case {
        const char* name;
        std::string text;
        std::function<void()> check;
    };
    // Converts the stored integer through colour_from_argb_value, so that -1 and 4294967295 can
    // both be checked to give opaque white.
    auto white = [](const wchar_t* name) {
        EXPECT_EQ(Measure::colour_from_argb_value(S::instance().getInt(name)),
                  (kyrgx::Color{255, 255, 255, 255}));
    };
    // LineWidth 50 becomes 10, its maximum. "Center" is not among the allowed values, so
    // BottomLeft stays. In the last case the string FontSize, the number for the bool ShowOverlay
    // and the fraction 7.5 for EdgeSize all keep their defaults, while the ShowArcAngle false is
    // still taken and the Unknown name is ignored.
    const Case cases[] = {
        {"-1 and 4294967295 are the same white",
         appearance_text({{"LineColor", -1}, {"EdgeColor", 4294967295u}}),
         [&] {
             white(S::LINE_COLOR);
             white(S::EDGE_COLOR);
             EXPECT_EQ(Measure::appearance_from_settings().edgeColor, (kyrgx::Color{255, 255, 255, 255}));
         }},
        {"a line width of 50 is clamped", appearance_text({{"LineWidth", 50}}),
         [] { EXPECT_EQ(S::instance().getInt(S::LINE_WIDTH), 10); }},
        {"an unknown alignment keeps BottomLeft",
         R"({"paramaters": {"ScaleBarAlignment": {"type": "LIST", "value": "Center"}}})",
         [] { EXPECT_EQ(S::instance().getList(S::SCALE_BAR_ALIGNMENT), L"BottomLeft"); }},
        {"mistyped values are left out and logged, the others taken",
         R"({"paramaters": {"FontSize": {"value": "big"}, "ShowOverlay": {"value": 0},
             "EdgeSize": {"value": 7.5}, "ShowArcAngle": {"value": false}, "Unknown": {"value": 1}}})",
         [] {
             EXPECT_EQ(S::instance().getInt(S::FONT_SIZE), 13);
             EXPECT_TRUE(S::instance().getBool(S::SHOW_OVERLAY));
             EXPECT_EQ(S::instance().getInt(S::EDGE_SIZE), 5);
             EXPECT_FALSE(S::instance().getBool(S::SHOW_ARC_ANGLE));
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        reset_all();
        write_file(appearance_file(), c.text);
        LogCapture log;
        S::load();
        c.check();
        // A file with values of the wrong type is named, to be kept aside at the next save.
        const bool mistyped = std::string(c.name).rfind("mistyped", 0) == 0;
        EXPECT_EQ(log.count(spdlog::level::err), mistyped ? 1 : 0);
        EXPECT_EQ(log.count(spdlog::level::err, "(file '" + appearance_file().string() + "')"),
                  mistyped ? 1 : 0);
    }
}

// Each case first sets values that differ from the defaults, then loads a broken file; exactly one
// error is logged and both values survive. In the wrong-structure case even the well-formed
// LineWidth 4 is not applied, because FontSize is a bare number instead of an object.
TEST_F(MeasureSettingsFiles, BrokenFilesAreLoggedOnceAndChangeNothing)
{
    struct Case {
        const char* name;
        std::function<void()> load;
        fs::path file;
        std::string text;
    };
    const Case cases[] = {
        {"appearance, not JSON", [] { S::load(); }, appearance_file(), "{\"paramaters\": {\"LineWidth\": "},
        {"appearance, wrong structure", [] { S::load(); }, appearance_file(),
         R"({"paramaters": {"LineWidth": {"value": 4}, "FontSize": 12}})"},
        {"appearance, a folder", [] { S::load(); }, appearance_file(), ""},
        {"settings, not JSON", [] { MeasureSettings::load(); },
         app::path_from_wide(MeasureSettings::filePath()), "[1, 2"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        reset_all();
        S::instance().setInt64(S::LINE_WIDTH, 3);
        MeasureSettings::instance().setString(MeasureSettings::LAST_DIRECTORY, L"/kept");
        // An empty text means the path is made a folder instead of a file, so opening it as a file
        // fails.
        if (c.text.empty())
            fs::create_directories(c.file);
        else
            write_file(c.file, c.text);
        LogCapture log;
        c.load();
        EXPECT_EQ(log.count(spdlog::level::err), 1);
        EXPECT_EQ(S::instance().getInt(S::LINE_WIDTH), 3);
        EXPECT_EQ(MeasureSettings::instance().getString(MeasureSettings::LAST_DIRECTORY), L"/kept");
        // remove_all clears the path whether it ended up as a file or as a folder.
        fs::remove_all(c.file);
    }

    // An empty folder name in the file gives the Documents folder back.
    write_file(app::path_from_wide(MeasureSettings::filePath()),
               R"({"paramaters": {"lastDirectory": {"type": "STRING", "value": ""}}})");
    MeasureSettings::load();
    EXPECT_EQ(MeasureSettings::instance().getString(MeasureSettings::LAST_DIRECTORY),
              app::get_known_folder(app::kFolderDocuments));
}

// The appearance file as the user had it is kept beside the one the next
// save writes, when it was refused; one that was read is simply replaced.
TEST_F(MeasureSettingsFiles, ARefusedAppearanceFileIsKeptAsideAtTheNextSave)
{
    // concat appends rather than replacing the extension, so measure-appearance.json becomes
    // measure-appearance.json.bad.
    const fs::path kept = fs::path(appearance_file()).concat(".bad");
    const struct {
        const char* name;
        std::string text;
        bool refused;
    } cases[] = {
        {"not JSON", "{\"paramaters\": {\"LineWidth\": ", true},
        {"a value of the wrong type",
         R"({"paramaters": {"LineWidth": {"value": "4"}, "FontSize": {"value": 20}}})", true},
        {"read whole", R"({"paramaters": {"LineWidth": {"value": 4}}})", false},
    };
    // Each case loads and then saves. A file that was refused, whether for bad JSON or for a value
    // of the wrong type, is copied aside with its original bytes, and one read whole is not. In
    // every case the main file ends up holding exactly serialize().
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        reset_all();
        // Removing the aside copy left by the previous case lets the exists check reflect only
        // this case.
        fs::remove(kept);
        write_file(appearance_file(), c.text);
        S::load();
        ASSERT_TRUE(S::save());
        EXPECT_EQ(fs::exists(kept), c.refused);
        if (c.refused) {
            EXPECT_EQ(read_file(kept), c.text);
        }
        EXPECT_EQ(read_file(appearance_file()), S::instance().serialize());
    }
}

TEST_F(MeasureSettingsFiles, WhatIsNoRegularFileIsRefusedAtOnceAndChangesNothing)
{
    const struct {
        const char* name;
        std::function<void()> load;
        fs::path file;
        std::string valid;
    } files[] = {
        {"appearance", [] { S::load(); }, appearance_file(),
         R"({"paramaters": {"LineWidth": {"value": 7}}})"},
        {"settings", [] { MeasureSettings::load(); }, app::path_from_wide(MeasureSettings::filePath()),
         R"({"paramaters": {"lastDirectory": {"type": "STRING", "value": "/other"}}})"},
    };
    // Every hostile form is tried on both files. Each load runs under finishes_promptly, must log
    // the single message that hostile_message gives for that form and path, and must leave both
    // changed values as they were.
    for (const auto& row : quorel::test::hostile_cases()) {
        for (const auto& file : files) {
            SCOPED_TRACE(std::string(row.name) + " as the " + file.name + " file");
            reset_all();
            S::instance().setInt64(S::LINE_WIDTH, 3);
            MeasureSettings::instance().setString(MeasureSettings::LAST_DIRECTORY, L"/kept");
            quorel::test::make_hostile(file.file, row, file.valid, app::kSettingsFileLimit);
            LogCapture log;
            quorel::test::finishes_promptly(file.load, {file.file});
            EXPECT_EQ(log.count(spdlog::level::err, quorel::test::hostile_message(file.file, row)), 1);
            EXPECT_EQ(S::instance().getInt(S::LINE_WIDTH), 3);
            EXPECT_EQ(MeasureSettings::instance().getString(MeasureSettings::LAST_DIRECTORY), L"/kept");
            fs::remove_all(file.file);
        }
    }
}

TEST_F(MeasureSettingsFiles, AFailedSaveLeavesTheOldFile)
{
    struct Case {
        const char* name;
        std::function<bool()> save;
        fs::path file;
        const char* error;
    };
    const Case cases[] = {
        {"appearance", [] { return S::save(); }, appearance_file(), "Failed to save measure-appearance."},
        {"settings", [] { return MeasureSettings::save(); }, app::path_from_wide(MeasureSettings::filePath()),
         "Failed to save ParameterContainer to file: "},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A first save that succeeds leaves an old file on disk to compare against after the
        // failed save.
        ASSERT_TRUE(c.save());
        const std::string old = read_file(c.file);
        S::instance().setInt64(S::LINE_WIDTH, 9);
        // A 300-character folder name and a line width of 9 make the new content of either file
        // larger than 16 bytes.
        MeasureSettings::instance().setString(MeasureSettings::LAST_DIRECTORY, std::wstring(300, L'x'));

        // No file may grow beyond 16 bytes (even for root): every write fails.
        std::signal(SIGXFSZ, SIG_IGN);
        rlimit saved{};
        ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &saved), 0);
        rlimit tiny = saved;
        tiny.rlim_cur = 16;
        // Only the soft limit is lowered and the hard limit stays as it was, which is why setting
        // it back below is allowed.
        ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &tiny), 0);
        LogCapture log;
        const bool saved_ok = c.save();
        // The limit is restored straight after the save, so that the checks and any later writes
        // run without it.
        setrlimit(RLIMIT_FSIZE, &saved);

        EXPECT_FALSE(saved_ok);
        // The old bytes are still there, so a failed save does not truncate the file in place.
        EXPECT_EQ(read_file(c.file), old);
        ASSERT_EQ(log.count(spdlog::level::err), 1);
        // rfind(c.error, 0) == 0 means the single error line begins with the expected text.
        EXPECT_EQ(log.texts(spdlog::level::err)[0].rfind(c.error, 0), 0u) << log.texts(spdlog::level::err)[0];
        // The settings folder may hold at most the two settings files; a leftover temporary file
        // would make it three.
        size_t entries = 0;
        for ([[maybe_unused]] const auto& e : fs::directory_iterator(c.file.parent_path()))
            ++entries;
        EXPECT_LE(entries, 2u) << "no temporary file is left behind";
    }
}
