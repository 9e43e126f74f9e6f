#include "app/OwnTemporaries.h"
#include "app/TextFile.h"
#include "app/Utf8.h"
#include "support/FileHelpers.h"
#include "support/HostileFiles.h"
#include "support/LogCapture.h"
#include "support/TempHome.h"

#include <chrono>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <set>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <utility>
#include <vector>

namespace fs = std::filesystem;
using quorel::test::make_temp_dir;
using quorel::test::names_in;
using quorel::test::read_bytes;
using quorel::test::write_bytes;

namespace {

std::wstring w(const fs::path& path)
{
    return app::path_to_wide(path);
}

} // namespace

TEST(Utf8, RoundTripsEveryEncodingLength)
{
    const struct {
        std::string utf8;
        std::wstring wide;
    } rows[] = {
        {"", L""},
        {"plain ascii", L"plain ascii"},
        {"Gr\xC3\xBC\xC3\x9F"
         "e",
         L"Gr\u00FC\u00DFe"},
        {"\xE6\x97\xA5\xE6\x9C\xAC", L"\u65E5\u672C"},
        {"\xF0\x9F\x93\xB7", L"\U0001F4F7"}, // outside the BMP: one wide character
    };
    for (const auto& row : rows) {
        EXPECT_EQ(app::utf8_to_wide(row.utf8), row.wide) << row.utf8;
        EXPECT_EQ(app::wide_to_utf8(row.wide), row.utf8) << row.utf8;
    }
}

// Malformed input throws; the lossy form, for showing such text (a parser's
// message quoting a Latin-1 file), puts U+FFFD for each byte that does not
// start a well-formed sequence and keeps the rest.
TEST(Utf8, MalformedInputThrowsRangeError)
{
    const struct {
        std::string bytes;
        std::wstring lossy;
    } bad[] = {
        {"\xC3", L"\uFFFD"},                                 // truncated
        {"\xC0\xAF", L"\uFFFD\uFFFD"},                       // overlong '/'
        {"\xED\xA0\x80", L"\uFFFD\uFFFD\uFFFD"},             // surrogate
        {"\xFF", L"\uFFFD"},                                 // invalid lead byte
        {"a\x80z", L"a\uFFFDz"},                             // lone continuation byte
        {"\xF4\x90\x80\x80", L"\uFFFD\uFFFD\uFFFD\uFFFD"},   // beyond U+10FFFF
        {"'Gr\xFC\xDF\xC3\xA9'", L"'Gr\uFFFD\uFFFD\u00E9'"}, // Latin-1 beside UTF-8
    };
    for (const auto& row : bad) {
        EXPECT_THROW(app::utf8_to_wide(row.bytes), std::range_error) << row.bytes;
        EXPECT_EQ(app::utf8_to_wide_lossy(row.bytes), row.lossy) << row.bytes;
    }
    EXPECT_EQ(app::utf8_to_wide_lossy("Gr\xC3\xBC\xC3\x9F \xF0\x9F\x93\xB7"), L"Gr\u00FC\u00DF \U0001F4F7");
    EXPECT_THROW(app::wide_to_utf8(std::wstring(1, static_cast<wchar_t>(0xD800))), std::range_error);
    EXPECT_THROW(app::wide_to_utf8(std::wstring(1, static_cast<wchar_t>(0x110000))), std::range_error);
}

TEST(TextFile, ReadTurnsCrLfIntoLf)
{
    const fs::path file = make_temp_dir("read") / "three.txt";
    write_bytes(file, "one\r\ntwo\r\nthree\r\n");
    const std::string text = app::read_text_file(w(file));
    EXPECT_EQ(text, "one\ntwo\nthree\n");
    EXPECT_EQ(text.size() + 3, fs::file_size(file));
}

TEST(TextFile, ReadingAMissingFileLogsAndGivesEmpty)
{
    quorel::test::LogCapture log;
    const fs::path file = make_temp_dir("missing") / "nope.txt";
    EXPECT_EQ(app::read_text_file(w(file)), "");
    EXPECT_EQ(log.count(spdlog::level::info, "Failed to load file '" + file.string() + "'"), 1);
}

TEST(TextFile, ReadsRegularFilesAndLinksAndRefusesEverythingElseAtOnce)
{
    const fs::path dir = make_temp_dir("kinds");
    const std::string valid = "{\"a\": 1}\r\n";
    write_bytes(dir / "target.json", valid);
    fs::create_symlink(dir / "target.json", dir / "link.json");
    for (const char* name : {"target.json", "link.json"})
        EXPECT_EQ(app::read_text_file(w(dir / name)), "{\"a\": 1}\n") << name;
    write_bytes(dir / "at-cap.json", std::string(4096, ' '));
    EXPECT_EQ(app::read_text_file(w(dir / "at-cap.json"), 4096).size(), 4096u) << "the cap itself is allowed";

    for (const auto& row : quorel::test::hostile_cases()) {
        SCOPED_TRACE(row.name);
        const fs::path file = dir / "hostile.json";
        quorel::test::make_hostile(file, row, valid, 4096);
        std::string error = "no exception";
        quorel::test::finishes_promptly(
            [&] {
                try {
                    app::read_text_file(w(file), 4096);
                } catch (const std::runtime_error& e) {
                    error = e.what();
                }
            },
            {file});
        EXPECT_EQ(error.substr(0, quorel::test::hostile_message(file, row).size()),
                  quorel::test::hostile_message(file, row));
    }
}

TEST(TextFile, CapsAreNamedInTheirUnit)
{
    const fs::path file = make_temp_dir("units") / "big.json";
    write_bytes(file, std::string(5000, ' '));
    for (const auto& [limit, text] :
         std::vector<std::pair<size_t, std::string>>{{size_t{1} << 10, "1 KiB"}, {4000, "4000 bytes"}}) {
        try {
            app::read_text_file(w(file), limit);
            ADD_FAILURE() << "no exception";
        } catch (const std::runtime_error& e) {
            EXPECT_EQ(std::string(e.what()), "'" + file.string() + "' is larger than " + text);
        }
    }
    write_bytes(file, std::string((size_t{4} << 20) + 1, ' '));
    try {
        app::read_text_file(w(file));
        ADD_FAILURE() << "no exception";
    } catch (const std::runtime_error& e) {
        EXPECT_EQ(std::string(e.what()), "'" + file.string() + "' is larger than 4 MiB");
    }
}

TEST(TextFile, WriteReplacesAndKeepsNonAsciiPaths)
{
    const fs::path dir = make_temp_dir("write") / "Pr\xC3\xBC"
                                                  "fung";
    fs::create_directories(dir);
    const fs::path file = dir / "\xE6\x97\xA5\xE6\x9C\xAC.json";
    app::write_text_file(w(file), "first");
    app::write_text_file(w(file), "second\nline\n");
    EXPECT_EQ(read_bytes(file), "second\nline\n");
    EXPECT_EQ(app::read_text_file(w(file)), "second\nline\n");
    // Nothing but the file is left behind.
    EXPECT_EQ(std::distance(fs::directory_iterator(dir), fs::directory_iterator()), 1);
}

TEST(TextFile, WriteIntoAMissingFolderThrows)
{
    const fs::path file = make_temp_dir("nofolder") / "absent" / "x.txt";
    try {
        app::write_text_file(w(file), "x");
        FAIL() << "no exception";
    } catch (const std::runtime_error& e) {
        EXPECT_EQ(std::string(e.what()),
                  "Failed to open for write : " + file.string() + ": No such file or directory");
    }
}

// A write that fails part-way leaves the previous file as it was and says
// why, to the caller and to the write notice, which also hears of the next
// write that succeeds.
TEST(TextFile, FailedWriteLeavesThePreviousFileUntouchedAndIsTold)
{
    const fs::path dir = make_temp_dir("short");
    const fs::path file = dir / "settings.json";
    write_bytes(file, "previous content");
    std::vector<std::pair<std::wstring, std::string>> told;
    app::set_write_notice(
        [&told](const std::wstring& path, const std::string& failure) { told.emplace_back(path, failure); });

    // Make the write itself fail part-way: a file-size limit (root ignores permissions).
    std::signal(SIGXFSZ, SIG_IGN);
    rlimit old{};
    getrlimit(RLIMIT_FSIZE, &old);
    rlimit limit = old;
    limit.rlim_cur = 64;
    setrlimit(RLIMIT_FSIZE, &limit);
    std::string error;
    try {
        app::write_text_file(w(file), std::string(100000, 'n'));
    } catch (const std::runtime_error& e) {
        error = e.what();
    }
    setrlimit(RLIMIT_FSIZE, &old);

    EXPECT_EQ(error, "Failed to write to : " + file.string() + ": File too large");
    EXPECT_EQ(read_bytes(file), "previous content");
    EXPECT_EQ(std::distance(fs::directory_iterator(dir), fs::directory_iterator()), 1)
        << "temporary file left";

    app::write_text_file(w(file), "new content");
    app::set_write_notice({});
    app::write_text_file(w(file), "not told");
    const std::vector<std::pair<std::wstring, std::string>> expected = {{w(file), "File too large"},
                                                                        {w(file), ""}};
    EXPECT_EQ(told, expected);
}

// A kill can cut off a save of any file: the temporary it leaves carries the
// program's own pattern and the writer's process. A later write into the same
// folder, whatever file it writes, clears it once it is a minute old, and
// leaves every other file, the program's older temporaries and another
// user's among them.
TEST(TextFile, WhatAWriteCutOffByAKillLeftGoesAtALaterWriteIntoTheFolder)
{
    const fs::path dir = make_temp_dir("cut_off");
    const fs::path target = dir / "settings.json";
    write_bytes(target, "the user's");
    // The writer is killed in the middle of its write (SIGXFSZ at 64 bytes).
    const pid_t writer = fork();
    if (writer == 0) {
        std::signal(SIGXFSZ, SIG_DFL);
        const rlimit limit{64, 64};
        setrlimit(RLIMIT_FSIZE, &limit);
        try {
            app::write_text_file(w(target), std::string(100000, 'n'));
        } catch (...) {
        }
        _exit(0);
    }
    int status = 0;
    ASSERT_EQ(waitpid(writer, &status, 0), writer);
    ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGXFSZ) << status;
    std::set<std::string> left = names_in(dir);
    left.erase("settings.json");
    ASSERT_EQ(left.size(), 1u);
    const std::string cutOff = *left.begin();
    EXPECT_EQ(app::temporary_writer(cutOff), std::optional<pid_t>(writer)) << cutOff;
    EXPECT_EQ(read_bytes(target), "the user's");

    // Beside it, what is not the program's to clear, all an hour old.
    const std::string older = ".settings.json.tmp-" + std::to_string(writer) + "-a1B2c3";
    const std::string otherProgram = ".data.csv.tmp-" + std::to_string(writer) + "-Zx9Yw8";
    const std::string otherUser = ".objects.qrmo.quorel-" + std::to_string(writer) + "-0badcafe.tmp";
    for (const std::string& name : {older, otherProgram, otherUser})
        write_bytes(dir / name, "partial");
    ASSERT_EQ(chown((dir / otherUser).c_str(), 65534, 65534), 0) << "the tests run as root";
    const auto hourAgo = fs::file_time_type::clock::now() - std::chrono::hours(1);
    for (const std::string& name : {older, otherProgram, otherUser})
        fs::last_write_time(dir / name, hourAgo);

    // Too fresh to judge: a copy elsewhere could still be writing it.
    app::write_text_file(w(dir / "other.json"), "first");
    EXPECT_TRUE(fs::exists(dir / cutOff));

    fs::last_write_time(dir / cutOff, hourAgo);
    quorel::test::LogCapture log;
    app::write_text_file(w(dir / "other.json"), "second");
    EXPECT_EQ(names_in(dir),
              (std::set<std::string>{"settings.json", "other.json", older, otherProgram, otherUser}));
    EXPECT_EQ(log.count(spdlog::level::info, "Removed '" + (dir / cutOff).string() + "'"), 1);
    EXPECT_EQ(log.count(spdlog::level::info, "Removed"), 1);
    EXPECT_EQ(read_bytes(target), "the user's");
}

// A file the user named is written only over the file the user agreed to
// replace: one that took the name meanwhile stays whole, the write fails in
// words that say so, and no temporary is left.
TEST(TextFile, AnAgreedWriteReplacesOnlyTheAgreedFile)
{
    const fs::path dir = make_temp_dir("agreed");
    const fs::path file = dir / "obj.qrmo";
    write_bytes(file, "the user's");
    std::vector<std::pair<std::wstring, std::string>> told;
    app::set_write_notice(
        [&told](const std::wstring& path, const std::string& failure) { told.emplace_back(path, failure); });

    const app::ReplaceAgreement agreement = app::ReplaceAgreement::now(file.string());
    write_bytes(dir / "newcomer", "theirs");
    fs::rename(dir / "newcomer", file);
    bool nameTaken = false;
    std::string reason;
    try {
        app::write_text_file(agreement, "ours");
    } catch (const app::WriteError& e) {
        nameTaken = e.nameTaken();
        reason = e.reason();
        EXPECT_EQ(e.path(), file.string());
    }
    EXPECT_TRUE(nameTaken);
    EXPECT_EQ(reason, "another file has taken its name, not the one agreed to be replaced");
    EXPECT_EQ(read_bytes(file), "theirs");
    EXPECT_EQ(names_in(dir), std::set<std::string>{"obj.qrmo"}) << "no temporary is left";

    // Agreed again, the newcomer is replaced, keeping its permissions.
    fs::permissions(file, fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
    app::write_text_file(app::ReplaceAgreement::now(file.string()), "ours");
    EXPECT_EQ(read_bytes(file), "ours");
    EXPECT_EQ(fs::status(file).permissions() & fs::perms::all,
              fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
    app::set_write_notice({});
    EXPECT_EQ(told, (std::vector<std::pair<std::wstring, std::string>>{{w(file), reason}, {w(file), ""}}));
}

TEST(TextFile, RemoveFile)
{
    const fs::path file = make_temp_dir("remove") / "gone.txt";
    write_bytes(file, "x");
    EXPECT_TRUE(app::remove_file(w(file)));
    EXPECT_FALSE(fs::exists(file));
    EXPECT_FALSE(app::remove_file(w(file)));
}
