// A write the user agreed to checks at its last moment that the name still
// holds the file the user was asked about.

#include "app/FileIdentity.h"
#include "support/FileHelpers.h"
#include "support/TempHome.h"

#include <filesystem>
#include <functional>
#include <gtest/gtest.h>

namespace fs = std::filesystem;
using quorel::test::make_temp_dir;
using quorel::test::write_bytes;

TEST(ReplaceAgreement, HoldsWhileTheNameHasTheAgreedFileOrNothing)
{
    const struct {
        const char* what;
        bool fileWhenAsked;
        std::function<void(const fs::path& name, const fs::path& folder)> meanwhile;
        bool agreed;
    } cases[] = {
        {"free, still free", false, {}, true},
        {"free, then a file took the name", false,
         [](const fs::path& p, const fs::path&) { write_bytes(p, "x"); }, false},
        {"a file, unchanged", true, {}, true},
        {"a file, written over in place", true,
         [](const fs::path& p, const fs::path&) { write_bytes(p, "rewritten in place"); }, true},
        {"a file, removed", true, [](const fs::path& p, const fs::path&) { fs::remove(p); }, true},
        {"a file, another moved onto its name", true,
         [](const fs::path& p, const fs::path& folder) {
             write_bytes(folder / "newcomer", "theirs");
             fs::rename(folder / "newcomer", p);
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
        const app::ReplaceAgreement agreement = app::ReplaceAgreement::now(name.string());
        EXPECT_EQ(agreement.agreed.has_value(), c.fileWhenAsked);
        if (c.meanwhile)
            c.meanwhile(name, folder);
        EXPECT_EQ(agreement.stillAgreed(), c.agreed);
    }
}
