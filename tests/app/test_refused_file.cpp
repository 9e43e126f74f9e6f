// A settings file the program refused is kept beside it before the program
// first writes over it; one that cannot be kept is not written over at all.

#include "app/RefusedFile.h"
#include "app/TextFile.h"
#include "app/Utf8.h"
#include "support/FileHelpers.h"
#include "support/LogCapture.h"
#include "support/TempHome.h"

#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <sstream>

namespace fs = std::filesystem;
using quorel::test::make_temp_dir;
using quorel::test::read_bytes;
using quorel::test::write_bytes;

namespace {

std::wstring wide(const fs::path& path)
{
    return app::path_to_wide(path);
}

} // namespace

// Each refusal of a run keeps its own copy: ".bad", then ".bad-2" past an
// earlier one, and so on; the copies are never replaced.
TEST(RefusedFile, IsKeptBesideUnderAFreeNameAndTheLogSaysWhere)
{
    const fs::path dir = make_temp_dir("refused");
    const fs::path file = dir / "configuration.json";
    const struct {
        const char* taken;    // kept copies already there
        const char* keptName; // where this refusal goes
    } rows[] = {
        {"", "configuration.json.bad"},
        {"configuration.json.bad", "configuration.json.bad-2"},
        {"configuration.json.bad configuration.json.bad-2 configuration.json.bad-3",
         "configuration.json.bad-4"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.keptName);
        for (const auto& entry : fs::directory_iterator(dir))
            fs::remove(entry.path());
        std::istringstream taken(row.taken);
        for (std::string name; taken >> name;)
            write_bytes(dir / name, "earlier copy");
        write_bytes(file, "{ what the user had");
        app::note_refused_file(wide(file));

        quorel::test::LogCapture log;
        app::write_text_file(wide(file), "{}");

        EXPECT_EQ(read_bytes(file), "{}");
        EXPECT_EQ(read_bytes(dir / row.keptName), "{ what the user had");
        std::istringstream again(row.taken);
        for (std::string name; again >> name;)
            EXPECT_EQ(read_bytes(dir / name), "earlier copy") << name;
        EXPECT_EQ(log.count(spdlog::level::warn, "The refused file '" + file.string() + "' is kept as '" +
                                                     (dir / row.keptName).string() +
                                                     "'; a new one takes its place."),
                  1);

        // Kept once: the next write of the run replaces the program's own file.
        app::write_text_file(wide(file), "{\"again\": 1}");
        EXPECT_EQ(read_bytes(file), "{\"again\": 1}");
        EXPECT_EQ(read_bytes(dir / row.keptName), "{ what the user had");
    }
}

// A file that was read, or was refused but read later, is replaced as before;
// one gone meanwhile leaves nothing to keep.
TEST(RefusedFile, FilesThatWereReadOrAreGoneAreReplacedAsBefore)
{
    const fs::path dir = make_temp_dir("readable");
    const fs::path read = dir / "window_settings.json";
    const fs::path readLater = dir / "configuration.json";
    const fs::path gone = dir / "measure-config.json";
    write_bytes(read, "old");
    write_bytes(readLater, "old");
    app::note_refused_file(wide(readLater));
    app::forget_refused_file(wide(readLater));
    app::note_refused_file(wide(gone));

    for (const fs::path& file : {read, readLater, gone})
        app::write_text_file(wide(file), "new");

    for (const fs::path& file : {read, readLater, gone})
        EXPECT_EQ(read_bytes(file), "new") << file;
    size_t files = 0;
    for ([[maybe_unused]] const auto& entry : fs::directory_iterator(dir))
        ++files;
    EXPECT_EQ(files, 3u) << "no .bad copy";
}

TEST(RefusedFile, OneThatCannotBeMovedIsNotToBeWrittenOver)
{
    const fs::path dir = make_temp_dir("stuck");
    const fs::path file = dir / "window_settings.json";
    write_bytes(file, "{ refused");
    write_bytes(dir / "window_settings.json.bad", "kept 1");
    for (int n = 2; n <= 9; ++n)
        write_bytes(dir / ("window_settings.json.bad-" + std::to_string(n)), "kept " + std::to_string(n));
    app::note_refused_file(wide(file));

    quorel::test::LogCapture log;
    EXPECT_THROW(app::write_text_file(wide(file), "{}"), std::runtime_error);
    EXPECT_EQ(log.count(spdlog::level::err, "cannot be moved aside"), 1);

    // Not later in the run either, even with a name free again.
    fs::remove(dir / "window_settings.json.bad-9");
    EXPECT_THROW(app::write_text_file(wide(file), "{}"), std::runtime_error);
    EXPECT_EQ(read_bytes(file), "{ refused");
    EXPECT_EQ(read_bytes(dir / "window_settings.json.bad"), "kept 1");
    EXPECT_EQ(read_bytes(dir / "window_settings.json.bad-8"), "kept 8");
    EXPECT_FALSE(fs::exists(dir / "window_settings.json.bad-9"));
}
