// Giving a finished file its name never replaces what has the name, by each
// way a file system may offer and by the chain that picks one.

#include "app/RenameNoReplace.h"
#include "support/FileHelpers.h"
#include "support/TempHome.h"

#include <cerrno>
#include <filesystem>
#include <functional>
#include <gtest/gtest.h>
#include <optional>

namespace fs = std::filesystem;
using quorel::test::make_temp_dir;
using quorel::test::read_bytes;
using quorel::test::write_bytes;

TEST(RenameNoReplace, WhatHasTheNameStaysAndSoDoesTheFile)
{
    const struct {
        const char* what;
        std::function<void(const fs::path&)> put; // on the new name
        int error;
    } holders[] = {
        {"nothing", {}, 0},
        {"a file", [](const fs::path& p) { write_bytes(p, "theirs"); }, EEXIST},
        {"a dangling link", [](const fs::path& p) { fs::create_symlink(p.parent_path() / "nowhere", p); },
         EEXIST},
        {"a folder", [](const fs::path& p) { fs::create_directory(p); }, EEXIST},
    };
    const struct {
        const char* what;
        std::optional<app::NoReplaceWay> way; // none: the chain
    } ways[] = {
        {"chain", std::nullopt},
        {"rename", app::NoReplaceWay::Rename},
        {"link", app::NoReplaceWay::Link},
        {"symbolic link", app::NoReplaceWay::SymbolicLink},
    };
    for (const auto& way : ways) {
        for (const auto& holder : holders) {
            SCOPED_TRACE(std::string(way.what) + ", " + holder.what);
            const fs::path dir = make_temp_dir("rename");
            const fs::path from = dir / ".shot.png.tmp";
            const fs::path to = dir / "shot.png";
            write_bytes(from, "ours");
            if (holder.put)
                holder.put(to);
            const int error = way.way ? app::rename_no_replace(from.string(), to.string(), *way.way)
                                      : app::rename_no_replace(from.string(), to.string());
            EXPECT_EQ(error, holder.error);
            if (error == 0) {
                EXPECT_EQ(read_bytes(to), "ours");
                EXPECT_FALSE(fs::exists(from));
            } else {
                EXPECT_EQ(read_bytes(from), "ours");
                if (fs::is_regular_file(to)) {
                    EXPECT_EQ(read_bytes(to), "theirs");
                }
            }

            // A file that is gone leaves nothing behind on the name either.
            const fs::path other = dir / "other.png";
            const int gone = way.way
                                 ? app::rename_no_replace((dir / "gone").string(), other.string(), *way.way)
                                 : app::rename_no_replace((dir / "gone").string(), other.string());
            EXPECT_EQ(gone, ENOENT);
            EXPECT_FALSE(fs::exists(fs::symlink_status(other)));
        }
    }
}

namespace {

// The program "dies" where the way lets go of nothing yet.
struct Died {};

} // namespace

// Without the no-replace rename and hard links, a symbolic link claims the
// name: while it stands the name leads to the whole file, so a program that
// dies there leaves no empty file, and finish_claim completes the move later.
// A file that takes the name from the link stays, and so does ours.
TEST(RenameNoReplace, TheSymbolicLinkClaimKeepsWhatTakesTheNameAndNeverShowsAnEmptyFile)
{
    const struct {
        const char* what;
        std::function<void(const fs::path&)> meanwhile; // on the new name, after the claim
        int error;
    } rows[] = {
        {"nothing", {}, 0},
        {"their file in place of the claim",
         [](const fs::path& p) {
             fs::remove(p);
             write_bytes(p, "theirs");
         },
         EEXIST},
        {"their folder in place of the claim",
         [](const fs::path& p) {
             fs::remove(p);
             fs::create_directory(p);
         },
         EEXIST},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        const fs::path dir = make_temp_dir("claim");
        const fs::path from = dir / ".shot.png.tmp";
        const fs::path to = dir / "shot.png";
        write_bytes(from, "ours");
        std::string seen;
        const int error =
            app::rename_no_replace(from.string(), to.string(), app::NoReplaceWay::SymbolicLink, [&] {
                seen = read_bytes(to); // what a program dying here leaves under the name
                if (row.meanwhile)
                    row.meanwhile(to);
            });
        EXPECT_EQ(seen, "ours");
        EXPECT_EQ(error, row.error);
        if (error == 0) {
            EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(to)));
            EXPECT_EQ(read_bytes(to), "ours");
            EXPECT_FALSE(fs::exists(fs::symlink_status(from)));
        } else {
            EXPECT_EQ(read_bytes(from), "ours");
            if (fs::is_regular_file(fs::symlink_status(to))) {
                EXPECT_EQ(read_bytes(to), "theirs");
            }
        }
    }

    // Died between the claim and the move: the move is finished later, unless
    // something else took the name from the link meanwhile.
    for (const bool taken : {false, true}) {
        SCOPED_TRACE(taken ? "taken from the link" : "the link still stands");
        const fs::path dir = make_temp_dir("claim");
        const fs::path from = dir / ".shot.png.tmp";
        const fs::path to = dir / "shot.png";
        write_bytes(from, "ours");
        EXPECT_THROW(app::rename_no_replace(from.string(), to.string(), app::NoReplaceWay::SymbolicLink,
                                            [] { throw Died{}; }),
                     Died);
        EXPECT_TRUE(fs::is_symlink(to));
        if (taken) {
            fs::remove(to);
            write_bytes(to, "theirs");
        }
        EXPECT_EQ(app::finish_claim(from.string(), to.string()), taken ? EEXIST : 0);
        EXPECT_EQ(read_bytes(to), taken ? "theirs" : "ours");
        EXPECT_EQ(fs::exists(from), taken);
    }
}
