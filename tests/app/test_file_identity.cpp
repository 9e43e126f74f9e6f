// A write the user agreed to checks at its last moment that the name still
// holds the file the user was asked about, and puts its file there only then.

#include "app/FileIdentity.h"
#include "support/FileHelpers.h"
#include "support/TempHome.h"

#include <PlantedFiles.h>

#include <cerrno>
#include <filesystem>
#include <functional>
#include <gtest/gtest.h>

namespace fs = std::filesystem;
using quorel::test::make_temp_dir;
using quorel::test::read_bytes;
using quorel::test::write_bytes;

namespace planted = vsxsim::media::test;

// Whatever takes the name after the user agreed (a file moved there, one
// written anew where the agreed one was removed, a folder, a link) and the
// agreed file written over in place, at another size or at its own, are not
// what the user agreed to replace. A file written anew used to pass for the
// agreed one: ext4 gives it the freed inode number at once, and the identity
// was device and inode only.
TEST(ReplaceAgreement, HoldsAndPutsTheFileInPlaceWhileTheNameHasTheAgreedFileOrNothing)
{
    const struct {
        const char* what;
        bool fileWhenAsked;
        std::function<void(const fs::path& name, const fs::path& folder)> meanwhile;
        bool agreed;
        // The name holds a file of another generation under the agreed
        // file's inode number, written within one tick of the clock: all but
        // the file system's handle alike. No file system makes one on
        // demand, so the agreed handle is changed instead.
        bool otherGeneration = false;
    } cases[] = {
        {"free, still free", false, {}, true},
        {"free, then a file took the name", false,
         [](const fs::path& p, const fs::path&) { write_bytes(p, "x"); }, false},
        {"a file, unchanged", true, {}, true},
        {"a file, read", true, [](const fs::path& p, const fs::path&) { (void)read_bytes(p); }, true},
        {"a file, removed", true, [](const fs::path& p, const fs::path&) { fs::remove(p); }, true},
        {"a file, written over in place", true,
         [](const fs::path& p, const fs::path&) { write_bytes(p, "rewritten in place"); }, false},
        {"a file, written over in place at its size", true,
         [](const fs::path& p, const fs::path&) { ASSERT_TRUE(planted::rewrite_in_place(p, "THE USER'S")); },
         false},
        {"a file of another generation under its number, with its times", true, {}, false, true},
        {"a file, another moved onto its name", true,
         [](const fs::path& p, const fs::path& folder) {
             write_bytes(folder / "newcomer", "theirs");
             fs::rename(folder / "newcomer", p);
         },
         false},
        // As long as the agreed file (ten bytes), under its inode number on ext4.
        {"a file, removed and another written anew", true,
         [](const fs::path& p, const fs::path&) {
             fs::remove(p);
             write_bytes(p, "a newcomer");
         },
         false},
        {"a file, a folder put in its place", true,
         [](const fs::path& p, const fs::path&) {
             fs::remove(p);
             fs::create_directory(p);
         },
         false},
        {"a file, a link to it put in its place", true,
         [](const fs::path& p, const fs::path& folder) {
             fs::rename(p, folder / "moved");
             fs::create_symlink(folder / "moved", p);
         },
         false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const fs::path folder = make_temp_dir("agree");
        const fs::path name = folder / "obj.qrmo";
        if (c.fileWhenAsked)
            write_bytes(name, "the user's");
        app::ReplaceAgreement agreement = app::ReplaceAgreement::now(name.string());
        EXPECT_EQ(agreement.agreed.has_value(), c.fileWhenAsked);
        if (c.meanwhile)
            c.meanwhile(name, folder);
        if (c.otherGeneration) {
            const unsigned length = planted::handle_length(name);
            ASSERT_GT(length, 0u) << "the file system gives no handles";
            ASSERT_TRUE(agreement.agreed);
            agreement.agreed->file.handle[length - 1] ^= 0xff;
        }
        EXPECT_EQ(agreement.stillAgreed(), c.agreed);

        // What the name holds now stays whole unless it is what was agreed.
        const fs::file_status before = fs::symlink_status(name);
        const std::string held = fs::is_regular_file(before) ? read_bytes(name) : std::string();
        const fs::path written = folder / ".obj.qrmo.new";
        write_bytes(written, "written");
        const int result = agreement.putInPlace(written.string());
        if (c.agreed) {
            EXPECT_EQ(result, 0);
            EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(name)));
            EXPECT_EQ(read_bytes(name), "written");
            EXPECT_FALSE(fs::exists(written));
        } else {
            EXPECT_EQ(result, EEXIST);
            EXPECT_EQ(fs::symlink_status(name).type(), before.type());
            if (fs::is_regular_file(before)) {
                EXPECT_EQ(read_bytes(name), held);
            }
            EXPECT_EQ(read_bytes(written), "written") << "the file that was not put in place stays";
        }
    }
}
