// A file's identity is the library's: a C program that defines nothing before
// the header fills and compares identities through it, and the header brings
// in no system header of its own.
#include <vsxcore.h>

// Read before any other header is included (this file is compiled on its own).
#if defined(major) || defined(minor) || defined(makedev)
constexpr bool kHeaderDefinesDeviceMacros = true;
#else
constexpr bool kHeaderDefinesDeviceMacros = false;
#endif
#if defined(AT_FDCWD) || defined(O_RDONLY) || defined(S_IFMT)
constexpr bool kHeaderBringsFileHeaders = true;
#else
constexpr bool kHeaderBringsFileHeaders = false;
#endif

#include "FileIdentityPlainC.h"
#include "PlantedFiles.h"
#include "SimFixture.h"

#include <algorithm>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <functional>
#include <sys/stat.h>
#include <unistd.h>

using namespace simtest;
namespace planted = vsxsim::media::test;

namespace {

// What the name holds, read here with the system's own calls: the oracle the
// library's identity is compared with, field by field.
vsx_file_identity read_directly(const std::string& path)
{
    vsx_file_identity expected{};
    struct stat st {};
    EXPECT_EQ(::lstat(path.c_str(), &st), 0) << path;
    expected.device = st.st_dev;
    expected.inode = st.st_ino;
    expected.size = static_cast<uint64_t>(st.st_size);
    expected.change_sec = st.st_ctim.tv_sec;
    expected.change_nsec = static_cast<uint32_t>(st.st_ctim.tv_nsec);
    struct statx status {};
    if (::statx(AT_FDCWD, path.c_str(), AT_SYMLINK_NOFOLLOW, STATX_BTIME, &status) == 0 &&
        (status.stx_mask & STATX_BTIME)) {
        expected.birth_sec = status.stx_btime.tv_sec;
        expected.birth_nsec = status.stx_btime.tv_nsec;
    }
    union {
        unsigned char bytes[sizeof(struct file_handle) + VSX_FILE_HANDLE_BYTES];
        unsigned int align;
    } storage;
    auto* handle = reinterpret_cast<struct file_handle*>(storage.bytes);
    handle->handle_bytes = VSX_FILE_HANDLE_BYTES;
    int mount = 0;
    if (::name_to_handle_at(AT_FDCWD, path.c_str(), handle, &mount, 0) == 0) {
        expected.handle_type = handle->handle_type;
        expected.handle_bytes = handle->handle_bytes;
        std::memcpy(expected.handle, handle->f_handle, handle->handle_bytes);
    }
    return expected;
}

void expect_same_fields(const vsx_file_identity& filled, const vsx_file_identity& expected)
{
    EXPECT_EQ(filled.device, expected.device);
    EXPECT_EQ(filled.inode, expected.inode);
    EXPECT_EQ(filled.size, expected.size);
    EXPECT_EQ(filled.change_sec, expected.change_sec);
    EXPECT_EQ(filled.change_nsec, expected.change_nsec);
    EXPECT_EQ(filled.birth_sec, expected.birth_sec);
    EXPECT_EQ(filled.birth_nsec, expected.birth_nsec);
    EXPECT_EQ(filled.handle_type, expected.handle_type);
    ASSERT_EQ(filled.handle_bytes, expected.handle_bytes);
    EXPECT_EQ(std::memcmp(filled.handle, expected.handle, expected.handle_bytes), 0);
}

bool all_zero(const vsx_file_identity& identity)
{
    const auto* bytes = reinterpret_cast<const unsigned char*>(&identity);
    return std::all_of(bytes, bytes + sizeof identity, [](unsigned char b) { return b == 0; });
}

} // namespace

TEST(FileIdentity, TheHeaderBringsNoSystemHeaderOfItsOwn)
{
    EXPECT_FALSE(kHeaderDefinesDeviceMacros) << "vsxcore.h defines major, minor or makedev";
    EXPECT_FALSE(kHeaderBringsFileHeaders) << "vsxcore.h includes <fcntl.h> or <sys/stat.h>";
}

// Filled from C by the library: what the name itself holds (a link is not
// followed), field by field as the system tells it; a name that holds
// nothing is refused with an identity all zero.
TEST(FileIdentity, APlainCProgramFillsWhatTheNameHolds)
{
    const std::string dir = temp_dir();
    planted::plant(dir + "/file", "ten bytes!");
    std::filesystem::create_directory(dir + "/folder");
    std::filesystem::create_symlink(dir + "/file", dir + "/link");
    std::filesystem::create_symlink(dir + "/nowhere", dir + "/dangling");
    const struct {
        const char* name;
        bool held;
    } rows[] = {
        {"file", true},           {"folder", true},   {"link", true},
        {"dangling", true},       {"nothing", false}, {"file/under a file", false},
        {"nothing/below", false},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        const std::string path = dir + "/" + row.name;
        vsx_file_identity filled;
        std::memset(&filled, 0xA5, sizeof filled);
        const bool held = plain_c_identity_of(path.c_str(), &filled);
        ASSERT_EQ(held, row.held);
        if (held) {
            EXPECT_EQ(last_error().code, VSX_ERROR_NONE);
            expect_same_fields(filled, read_directly(path));
        } else {
            EXPECT_EQ(last_error().code, VSX_ERROR_NOT_FOUND);
            EXPECT_NE(last_error().message.find(path), std::string::npos) << last_error().message;
            EXPECT_TRUE(all_zero(filled));
        }
    }
    vsx_file_identity filled{};
    EXPECT_FALSE(plain_c_identity_of(nullptr, &filled));
    EXPECT_EQ(last_error().code, VSX_ERROR_INVALID_PARAMETER);
    EXPECT_FALSE(plain_c_identity_of((dir + "/file").c_str(), nullptr));
    EXPECT_EQ(last_error().code, VSX_ERROR_INVALID_PARAMETER);
}

// Compared from C by the library: a file is itself while unchanged, and no
// longer once written over in place, even at its own size; an identity whose
// handle is longer than the field, or none at all, is like no other.
TEST(FileIdentity, APlainCProgramComparesThroughTheLibrary)
{
    const std::string path = temp_dir() + "/file";
    planted::plant(path, "ten bytes!");
    vsx_file_identity agreed{};
    vsx_file_identity again{};
    ASSERT_TRUE(plain_c_identity_of(path.c_str(), &agreed));
    ASSERT_TRUE(plain_c_identity_of(path.c_str(), &again));
    EXPECT_TRUE(plain_c_identity_equal(&agreed, &again));

    ASSERT_TRUE(planted::rewrite_in_place(path, "TEN BYTES!"));
    vsx_file_identity rewritten{};
    ASSERT_TRUE(plain_c_identity_of(path.c_str(), &rewritten));
    EXPECT_EQ(rewritten.size, agreed.size);
    EXPECT_FALSE(plain_c_identity_equal(&agreed, &rewritten));

    vsx_file_identity overlong = agreed;
    overlong.handle_bytes = VSX_FILE_HANDLE_BYTES + 1;
    EXPECT_FALSE(plain_c_identity_equal(&overlong, &overlong));
    EXPECT_FALSE(plain_c_identity_equal(&agreed, nullptr));
    EXPECT_FALSE(plain_c_identity_equal(nullptr, &agreed));
}
