// The program started from a folder it cannot use: it says why.

#include "ProgramFixture.h"

// A copy in a folder whose name is not UTF-8 text (a file system that keeps
// names as bytes allows it) cannot use its folder: it ends at once and says
// why on standard error, as the log does not exist yet.
TEST_F(Program, AProgramFolderWhoseNameIsNoTextIsToldOnStandardError)
{
    const fs::path folder = root_ / "caf\xE9" / "bin";
    fs::create_directories(folder);
    fs::copy_file(root_ / "bin" / "quorel", folder / "quorel");
    fs::copy(root_ / "bin" / "data", folder / "data", fs::copy_options::recursive);
    fs::remove(root_ / "bin" / "quorel");
    fs::create_symlink(folder / "quorel", root_ / "bin" / "quorel");
    const pid_t pid = start();
    const std::optional<int> status = wait_exit_or_kill(pid);
    ASSERT_TRUE(status.has_value()) << "the program did not end";
    EXPECT_EQ(*status, 255);
    EXPECT_NE(output().find("caf\\xE9/bin' (the program's folder) cannot be used"), std::string::npos)
        << output();
    EXPECT_FALSE(fs::exists(settings() / "log.txt"));
}
