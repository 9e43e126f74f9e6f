/*
 * Tests the program's folder lookups and its log. The folder tests set HOME and the XDG variables
 * through ScopedEnv for one scope and check the derived paths, the fallback to the user database,
 * the refusal of names that are not UTF-8, and how the settings folder is made or refused. The
 * logging tests give each case a fresh temporary folder and call shutdown_logging after each, so
 * the global spdlog logger set up by one case never writes into the next case's folder.
 */
#include "app/AppFolders.h"
#include "app/LogFileSink.h"
#include "app/Logging.h"
#include "app/StringUtil.h"
#include "app/TextFile.h"
#include "app/Utf8.h"
#include "support/HostileFiles.h"
#include "support/ScopedEnv.h"
#include "support/TempHome.h"

#include <cctype>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <gtest/gtest.h>
#include <optional>
#include <pwd.h>
#include <spdlog/spdlog.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace fs = std::filesystem;
using quorel::test::make_temp_dir;
using quorel::test::ScopedEnv;

namespace {

// Goes through the program's own wide-path conversion and text reader, so the contents compared
// are what the program itself would read back.
std::string read(const fs::path& path)
{
    return app::read_text_file(app::path_to_wide(path));
}

} // namespace

// Each ScopedEnv holds its variable only for this test, so the three values here fix every
// expected path in the table below.
TEST(Folders, KnownFoldersFollowXdg)
{
    const fs::path home = make_temp_dir("home");
    ScopedEnv h("HOME", home.string());
    ScopedEnv c("XDG_CONFIG_HOME", (home / "cfg").string());
    ScopedEnv d("XDG_DATA_HOME", (home / "share").string());

    // Codes 12 and 0 stand for no known folder and must give an empty string rather than a path.
    const struct {
        int code;
        std::wstring expected;
    } rows[] = {
        {app::kFolderRoamingAppData, app::path_to_wide(home / "cfg")},
        {app::kFolderLocalAppData, app::path_to_wide(home / "share")},
        {app::kFolderDocuments, app::path_to_wide(home / "Documents")},
        {app::kFolderPictures, app::path_to_wide(home / "Pictures")},
        {12, L""},
        {0, L""},
    };
    for (const auto& row : rows)
        EXPECT_EQ(app::get_known_folder(row.code), row.expected) << "code " << row.code;
    // Program data is only checked for being non-empty, since no variable set here decides where
    // it is.
    EXPECT_FALSE(app::get_known_folder(app::kFolderProgramData).empty());
}

// A relative XDG_CONFIG_HOME is passed over as if unset, so the config folder falls back to
// HOME/.config.
TEST(Folders, RelativeXdgConfigHomeIsIgnored)
{
    const fs::path home = make_temp_dir("home");
    ScopedEnv h("HOME", home.string());
    ScopedEnv c("XDG_CONFIG_HOME", "relative/cfg");
    EXPECT_EQ(app::get_known_folder(app::kFolderRoamingAppData), app::path_to_wide(home / ".config"));
}

// The message says, in words, what is wrong with the name and what to do; the
// bytes that are not UTF-8 are shown as \xHH, the rest of the name as it is.
TEST(Folders, AHomeOrXdgFolderThatIsNotUtf8IsNamedInTheError)
{
    const fs::path home = make_temp_dir("home");
    const std::string bad = home.string() + "/caf\xE9"; // Latin-1, not UTF-8
    // Shared middle of every expected message; each row adds the folder and variable before it and
    // the advice after it.
    const std::string what =
        "cannot be used: its name holds bytes that are not UTF-8 text (shown as \\xHH). ";
    const std::string setHome = "Start the program with HOME set to a folder whose name is UTF-8 text.";
    const struct {
        const char* variable;
        std::string value;
        int code;
        std::string message;
    } rows[] = {
        {"HOME", bad, app::kFolderLocalAppData,
         "The folder '" + home.string() + "/caf\\xE9/.local/share' (HOME) " + what + setHome},
        {"HOME", bad, app::kFolderPictures,
         "The folder '" + home.string() + "/caf\\xE9/Pictures' (HOME) " + what + setHome},
        {"HOME", home.string() + "/Gr\u00FC\u00DFe-\xFF\x01", app::kFolderLocalAppData,
         "The folder '" + home.string() + "/Gr\u00FC\u00DFe-\\xFF\\x01/.local/share' (HOME) " + what +
             setHome},
        {"XDG_CONFIG_HOME", bad, app::kFolderRoamingAppData,
         "The folder '" + home.string() + "/caf\\xE9' (XDG_CONFIG_HOME) " + what +
             "Start the program with XDG_CONFIG_HOME set to a folder whose name is UTF-8 text, or not set."},
    };
    // In the third row the expected name keeps ü and ß as they are and shows only \xFF and \x01
    // escaped.
    for (const auto& row : rows) {
        SCOPED_TRACE(row.message);
        // Only one variable carries the bad name; the other gets a usable or empty value so the
        // error can only come from the variable under test.
        const bool viaHome = std::string(row.variable) == "HOME";
        ScopedEnv h("HOME", viaHome ? row.value : home.string());
        ScopedEnv c("XDG_CONFIG_HOME", viaHome ? "" : row.value);
        // Left empty, XDG_DATA_HOME is passed over, which is why the first row's folder is
        // HOME/.local/share.
        ScopedEnv d("XDG_DATA_HOME", "");
        try {
            app::get_known_folder(row.code);
            // FAIL ends the test, so the later rows are not tried once one row gives no error.
            FAIL() << "no exception";
        } catch (const std::runtime_error& e) {
            EXPECT_EQ(e.what(), row.message);
        }
    }
}

TEST(Folders, WithoutHomeTheUserDatabaseGivesTheHomeFolder)
{
    const passwd* user = getpwuid(getuid());
    ASSERT_NE(user, nullptr);
    const std::string home = user->pw_dir;
    // ScopedEnv is made first so HOME is put back at the end; unsetenv then removes it, because an
    // empty HOME is not the same as an absent one.
    ScopedEnv h("HOME", "");
    unsetenv("HOME");
    ScopedEnv c("XDG_CONFIG_HOME", "");
    ScopedEnv d("XDG_DATA_HOME", "");
    // With HOME absent and both XDG variables empty, all four folders come from pw_dir in the user
    // database.
    EXPECT_EQ(app::get_known_folder(app::kFolderRoamingAppData),
              app::path_to_wide(fs::path(home) / ".config"));
    EXPECT_EQ(app::get_known_folder(app::kFolderLocalAppData),
              app::path_to_wide(fs::path(home) / ".local/share"));
    EXPECT_EQ(app::get_known_folder(app::kFolderDocuments), app::path_to_wide(fs::path(home) / "Documents"));
    EXPECT_EQ(app::get_known_folder(app::kFolderPictures), app::path_to_wide(fs::path(home) / "Pictures"));
}

TEST(Folders, SettingsFolderIsCreatedWithMissingParents)
{
    // A bare user account may not even have ~/.config yet.
    const fs::path home = make_temp_dir("bare");
    ScopedEnv h("HOME", home.string());
    // None of these three folders exist, so get_settings_directory must make the whole chain and
    // not just the last level.
    ScopedEnv c("XDG_CONFIG_HOME", (home / "no" / "such" / "config").string());

    const std::wstring dir = app::get_settings_directory();
    EXPECT_EQ(dir, app::path_to_wide(home / "no" / "such" / "config" / "Quorel 4"));
    EXPECT_TRUE(fs::is_directory(app::path_from_wide(dir)));
    EXPECT_EQ(app::get_settings_directory(), dir); // the same folder on every call
}

// The folder is named with the reason, and what stands in its way is left as it is.
TEST(Folders, ASettingsFolderThatCannotBeUsedIsNamedWithTheReason)
{
    const fs::path home = make_temp_dir("occupied");
    std::ofstream(home / "Quorel 4") << "not a folder";
    std::ofstream(home / "plain file") << "x";
    // This folder keeps only read and search rights, so it exists but nothing can be created
    // inside it.
    fs::create_directories(home / "locked" / "Quorel 4");
    fs::permissions(home / "locked" / "Quorel 4", fs::perms::owner_read | fs::perms::owner_exec);
    const struct {
        const char* what;
        fs::path configHome;
        std::string reason;
        // Such a folder already exists, so get_settings_directory does not fail on it; only
        // usable_settings_directory, which also tries writing, reports it.
        bool onlyWriting; // only the check for writing finds it
    } rows[] = {
        {"a file in its place", home, "it is a file, not a folder", false},
        {"cannot be made", home / "plain file" / "below", "it cannot be made: Not a directory", false},
        {"nothing can be written in it", home / "locked", "nothing can be written in it: Permission denied",
         true},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        // Root ignores the missing write right, so the row would not fail there.
        if (row.onlyWriting && geteuid() == 0)
            continue; // root writes into any folder
        ScopedEnv c("XDG_CONFIG_HOME", row.configHome.string());
        const std::string expected = "The settings folder '" + (row.configHome / "Quorel 4").string() +
                                     "' cannot be used: " + row.reason;
        try {
            app::usable_settings_directory();
            ADD_FAILURE() << "no error";
        } catch (const std::runtime_error& e) {
            // Found with find rather than compared whole, so the message may go on after the
            // reason.
            EXPECT_NE(std::string(e.what()).find(expected), std::string::npos) << e.what();
        }
        if (!row.onlyWriting) {
            EXPECT_THROW(app::get_settings_directory(), std::runtime_error);
        }
    }
    // The file that stood where the folder should be, and the plain file, still hold what they
    // held before.
    EXPECT_EQ(read(home / "Quorel 4"), "not a folder");
    EXPECT_EQ(read(home / "plain file"), "x");
}

TEST(Folders, ApplicationFoldersAreRecorded)
{
    // Both folders are returned exactly as given; the application folder is not set here and is
    // only checked to exist.
    app::set_application_folders(L"/opt/quorel/bin/data", L"/opt/quorel/Quorel 4.0.0.180");
    EXPECT_EQ(app::get_data_directory(), L"/opt/quorel/bin/data");
    EXPECT_EQ(app::get_installation_directory(), L"/opt/quorel/Quorel 4.0.0.180");
    EXPECT_FALSE(app::get_application_directory().empty());
    EXPECT_TRUE(fs::exists(app::path_from_wide(app::get_application_directory())));
}

// TearDown shuts logging down even when a case fails, so no sink holds a file in a folder that the
// next case does not own.
class Logging : public ::testing::Test {
protected:
    void SetUp() override { dir_ = make_temp_dir("log"); }
    void TearDown() override { app::shutdown_logging(); }

    fs::path dir_;
};

TEST_F(Logging, FirstStartWritesTheBanner)
{
    app::setup_logging(app::path_to_wide(dir_));
    const std::string log = read(dir_ / "log.txt");
    // The banner opens a new session, names the version and closes with a line of hashes; the
    // checks below require that order.
    const size_t a = log.find("################## new session ####################");
    const size_t b = log.find("Version: Quorel 4.0.0.180");
    const size_t c = log.find("] ###################################################\n");
    ASSERT_NE(a, std::string::npos) << log;
    ASSERT_NE(b, std::string::npos) << log;
    ASSERT_NE(c, std::string::npos) << log;
    EXPECT_LT(a, b);
    EXPECT_LT(b, c);
    EXPECT_NE(log.find("[Quorel] [info]"), std::string::npos);
}

TEST_F(Logging, EveryStartRotatesAndKeepsThreeCopies)
{
    // Each start moves the earlier logs one step along: after the fifth, log.txt holds run 5,
    // log.1.txt run 4, log.3.txt run 2, and run 1 has been dropped, since no log.4.txt is kept.
    for (int run = 1; run <= 5; ++run) {
        app::setup_logging(app::path_to_wide(dir_));
        spdlog::info("run {}", run);
    }
    // Closes the log before the files are read.
    app::shutdown_logging();
    EXPECT_NE(read(dir_ / "log.txt").find("run 5"), std::string::npos);
    EXPECT_NE(read(dir_ / "log.1.txt").find("run 4"), std::string::npos);
    EXPECT_NE(read(dir_ / "log.3.txt").find("run 2"), std::string::npos);
    EXPECT_FALSE(fs::exists(dir_ / "log.4.txt"));
}

// A copy started beside a running one adds its lines to the log that copy
// writes, each marked with its process id, and moves no file: however many
// such copies start, the running copy goes on writing "log.txt".
TEST_F(Logging, CopiesBesideARunningOneAppendToItsLogAndMoveNothing)
{
    std::ofstream(dir_ / "log.txt") << "the last run\n";
    // This copy's sink is made with true as its last argument; the check that log.1.txt holds "the
    // last run" shows it moved the earlier log when opening.
    auto running = std::make_shared<spdlog::logger>(
        "running", std::make_shared<app::LogFileSink>((dir_ / "log.txt").string(), app::kLogFileMaxBytes,
                                                      app::kLogFileRotations, true));
    running->info("the running copy starts");
    // Four copies start in Append mode; since none of them rotates, log.2.txt must never appear.
    for (int copy = 1; copy <= 4; ++copy) {
        app::setup_logging(app::path_to_wide(dir_), app::LogStart::Append);
        spdlog::info("copy {} starts", copy);
    }
    running->info("the running copy goes on");
    app::shutdown_logging();
    running.reset();

    const std::string log = read(dir_ / "log.txt");
    // The running copy's lines carry only its logger name, while each appending copy's lines carry
    // the process id, and one line says so in words.
    for (const std::string& line : {std::string("[running] [info] the running copy starts"),
                                    "[Quorel " + std::to_string(::getpid()) + "] [info] copy 4 starts",
                                    "Another copy of the program writes to this log too: the lines of this "
                                    "copy carry its process id, " +
                                        std::to_string(::getpid()) + ".",
                                    std::string("[running] [info] the running copy goes on")})
        EXPECT_NE(log.find(line), std::string::npos) << line << "\n" << log;
    EXPECT_EQ(read(dir_ / "log.1.txt"), "the last run\n");
    EXPECT_FALSE(fs::exists(dir_ / "log.2.txt"));
}

// Beside another copy every line of a message of several lines (a message
// box's text, an exception's) carries the time, level and process id, the
// later ones indented after it; a line end at the end adds no line, CR LF
// leaves no CR. So does every line of the copy alone on the log.
TEST_F(Logging, EveryLineOfAMessageOfSeveralLinesCarriesThePrefix)
{
    auto running = std::make_shared<spdlog::logger>(
        "running", std::make_shared<app::LogFileSink>((dir_ / "log.txt").string(), app::kLogFileMaxBytes,
                                                      app::kLogFileRotations, true));
    // The second line starts with a space of its own, which ends up after the two spaces of
    // indentation.
    running->error("Exception in LuaScript::onLoad of clock.lua:\n Drawing is only available in 'onRender'.");
    app::setup_logging(app::path_to_wide(dir_), app::LogStart::Append);
    spdlog::warn("Dialog shown: 'Settings in use': Another copy of the program uses the settings.\nDo you "
                 "want to quit this copy or go on?");
    // CR LF, an empty line and a closing newline are all in this message: the expected lines show
    // one empty indented line for the blank and nothing for the closing newline.
    spdlog::error("failed: first\r\nsecond\n\nfourth\n");
    app::shutdown_logging();
    running.reset();

    const std::string mark = "[Quorel " + std::to_string(::getpid()) + "] ";
    // A continuation line gets two spaces after the usual one: "[error] failed" but "[error]
    // second", and " Drawing" becomes four spaces before "Drawing".
    const std::vector<std::string> expected = {
        "[running] [error] Exception in LuaScript::onLoad of clock.lua:",
        "[running] [error]    Drawing is only available in 'onRender'.",
        mark + "[warning] Dialog shown: 'Settings in use': Another copy of the program uses the settings.",
        mark + "[warning]   Do you want to quit this copy or go on?",
        mark + "[error] failed: first",
        mark + "[error]   second",
        mark + "[error]   ",
        mark + "[error]   fourth",
    };
    const std::string log = read(dir_ / "log.txt");
    std::vector<std::string> lines;
    // Every line starts with its time, "[2026-12-15 08:41:07.123] " (a 0 stands
    // for any digit).
    const std::string stamp = "[0000-00-00 00:00:00.000] ";
    // A 0 in the stamp accepts any digit; every other character of the stamp must match exactly.
    const auto stamped = [&stamp](const std::string& line) {
        if (line.size() < stamp.size())
            return false;
        for (std::size_t i = 0; i < stamp.size(); ++i)
            if (stamp[i] == '0' ? !std::isdigit(static_cast<unsigned char>(line[i])) : line[i] != stamp[i])
                return false;
        return true;
    };
    // The log's closing newline leaves one empty piece, which is skipped.
    for (const std::string& line : app::split_string(log, '\n')) {
        if (line.empty())
            continue;
        ASSERT_TRUE(stamped(line)) << line << "\n" << log;
        const std::string rest = line.substr(stamp.size());
        // Kept are all the running copy's lines and this copy's warnings and errors; anything
        // else, such as the banner, must be this copy's info lines.
        if (rest.find("[running] ") == 0 || rest.find(mark + "[warning] ") == 0 ||
            rest.find(mark + "[error] ") == 0)
            lines.push_back(rest);
        else
            EXPECT_EQ(rest.find(mark + "[info] "), 0u) << line;
    }
    EXPECT_EQ(lines, expected) << log;
    // No CR may be left from the CR LF in the message.
    EXPECT_EQ(log.find('\r'), std::string::npos);
}

// Two copies on one log: when one rotates it, the other's next line goes to
// the new "log.txt" rather than into the copy that later rotations remove,
// and neither copy moves the files again for the other.
TEST_F(Logging, ACopyFollowsTheRotationsOfAnother)
{
    constexpr std::size_t kMax = 2000;
    const std::string path = (dir_ / "log.txt").string();
    // Both sinks write one path; only the first has true as its last argument, and the second is
    // the one that rotates the file in each round.
    spdlog::logger first("first", std::make_shared<app::LogFileSink>(path, kMax, 3, true));
    spdlog::logger second("second", std::make_shared<app::LogFileSink>(path, kMax, 3, false));
    const std::string filler(100, 'x');
    for (int round = 1; round <= 6; ++round) {
        // The second copy writes until it rotates the file.
        bool rotated = false;
        // Each line is over 100 bytes, so 2000 bytes are passed within twenty lines; the cap of
        // 1000 only keeps a sink that never rotates from looping for ever.
        for (int line = 0; line < 1000 && !rotated; ++line) {
            const auto before = fs::file_size(dir_ / "log.txt");
            second.info("{} {}", round, filler);
            // Rotation shows as log.txt getting smaller, since the written line moved on to a
            // fresh file.
            rotated = fs::file_size(dir_ / "log.txt") < before;
        }
        ASSERT_TRUE(rotated);
        // The first copy did not rotate; its line must still reach the new log.txt rather than the
        // moved file.
        first.info("first copy, round {}", round);
        const std::string current = read(dir_ / "log.txt");
        EXPECT_NE(current.find("first copy, round " + std::to_string(round)), std::string::npos)
            << "round " << round << ":\n"
            << current;
        for (const char* name : {"log.txt", "log.1.txt", "log.2.txt", "log.3.txt"}) {
            if (fs::exists(dir_ / name)) {
                EXPECT_LE(fs::file_size(dir_ / name), kMax) << name;
            }
        }
    }
    // Six rounds of rotation still leave at most three old copies.
    EXPECT_FALSE(fs::exists(dir_ / "log.4.txt"));
}

TEST_F(Logging, ALargeLogRotatesWhileRunning)
{
    app::setup_logging(app::path_to_wide(dir_));
    const std::string line(1000, 'x');
    // 2200 lines of over 1000 bytes each make more than 2.2 million bytes, which the test expects
    // to pass kLogFileMaxBytes at least once.
    for (int i = 0; i < 2200; ++i)
        spdlog::info("{} {}", i, line);
    EXPECT_TRUE(fs::exists(dir_ / "log.1.txt"));
    EXPECT_LE(fs::file_size(dir_ / "log.txt"), app::kLogFileMaxBytes);
}

// A FIFO would hold the start-up until something reads it; a folder cannot be
// written. Either way the log goes to standard error, saying why first, and
// the program goes on.
TEST_F(Logging, ALogFileThatCannotBeUsedSendsTheLogToStandardErrorSayingWhy)
{
    const struct {
        const char* what;
        std::function<void(const fs::path&)> make;
    } rows[] = {
        {"FIFO", [](const fs::path& p) { ASSERT_EQ(mkfifo(p.c_str(), 0644), 0); }},
        {"folder", [](const fs::path& p) { fs::create_directory(p); }},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        const fs::path dir = make_temp_dir("unusable-log");
        const fs::path log = dir / "log.txt";
        // The log's name is taken by a FIFO or a folder before logging starts.
        row.make(log);
        testing::internal::CaptureStderr();
        // Opening a FIFO for writing can block until a reader opens it, so the start-up runs
        // inside finishes_promptly and is handed the log path.
        quorel::test::finishes_promptly(
            [&] {
                app::setup_logging(app::path_to_wide(dir));
                spdlog::info("the program goes on");
            },
            {log});
        app::shutdown_logging();
        const std::string err = testing::internal::GetCapturedStderr();
        // The reason must come on the very first line, before the banner that follows it.
        const std::string firstLine = err.substr(0, err.find('\n'));
        EXPECT_NE(firstLine.find("The log file cannot be used, so the log goes to standard error only: '" +
                                 log.string() + "' is not a regular file"),
                  std::string::npos)
            << err;
        EXPECT_NE(err.find("Version: Quorel 4.0.0.180"), std::string::npos) << err;
        EXPECT_NE(err.find("the program goes on"), std::string::npos) << err;
        // What stood at the log's name stays as it was: the FIFO is still a FIFO and the folder is
        // not replaced.
        EXPECT_EQ(fs::is_fifo(log), std::string(row.what) == "FIFO");
        EXPECT_FALSE(fs::exists(dir / "log.1.txt")) << "nothing rotated";
    }
}

TEST_F(Logging, LinesAfterShutdownAreDropped)
{
    app::setup_logging(app::path_to_wide(dir_));
    app::shutdown_logging();
    // After shutdown the line must go nowhere: the program does not crash and the file does not
    // gain it.
    spdlog::info("logged by an object destroyed at exit"); // must not crash
    EXPECT_EQ(read(dir_ / "log.txt").find("destroyed at exit"), std::string::npos);
}
