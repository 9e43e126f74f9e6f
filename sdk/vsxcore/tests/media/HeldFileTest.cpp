// A video file is held by its writer from its begin until it is finished: no
// other writer, of this process or another, opens it meanwhile, and a begin
// replaces only the file its caller agreed to replace.

#include "PlantedFiles.h"
#include "StampedFrames.h"
#include "TempDir.h"

#include "media/HeldFile.h"
#include "media/PixelFormats.h"
#include "media/VideoEncoder.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstdio>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <functional>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace vsxsim::media::test {
namespace {

namespace fs = std::filesystem;

const Stamp kStamp{64, 48, 8};

Status add_frames(VideoEncoder& encoder, uint32_t first, uint32_t count)
{
    for (uint32_t i = first; i < first + count; ++i)
        if (Status status = encoder.add(stamped_frame(pixfmt::BGRa8, kStamp, i).view()); !status.ok())
            return status;
    return {};
}

Status begin(VideoEncoder& encoder, const std::string& path, const FileAgreement& agreement = {})
{
    return encoder.begin(path, pixfmt::BGRa8, kStamp.width, kStamp.height, 25.0, {}, agreement);
}

std::string text_of(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

void put_text(const std::string& path, const std::string& text)
{
    std::ofstream(path, std::ios::binary) << text;
}

// What the name holds now, as a caller notes it when it asks the user.
FileAgreement agreement_for(const std::string& path)
{
    FileIdentity file;
    if (!identify_file(path, file))
        return FileAgreement::free_name();
    return FileAgreement::of(file);
}

// What stands under the name: a file and its text, a folder, or a link and
// the text of the file it leads to.
std::string what_is_at(const std::string& path)
{
    const fs::file_status status = fs::symlink_status(path);
    if (fs::is_symlink(status))
        return "link to " + text_of(path);
    if (fs::is_directory(status))
        return "folder";
    if (fs::is_regular_file(status))
        return "file " + text_of(path);
    return "nothing";
}

// RecordUntilKilled in a process of its own, recording into a file until the
// test kills it.
class OtherProcess {
public:
    explicit OtherProcess(const std::string& path)
    {
        int fds[2];
        if (::pipe2(fds, O_CLOEXEC) != 0)
            return;
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, fds[1], STDOUT_FILENO);
        std::string program = VSXCORE_RECORDER, file = path, codec = "0", fps = "12";
        char* argv[] = {program.data(), file.data(), codec.data(), fps.data(), nullptr};
        if (posix_spawn(&pid_, program.c_str(), &actions, nullptr, argv, environ) != 0)
            pid_ = -1;
        posix_spawn_file_actions_destroy(&actions);
        ::close(fds[1]);
        out_ = ::fdopen(fds[0], "r");
    }
    ~OtherProcess() { kill(); }

    // Waits until it has handed `frames` frames to its encoder.
    bool waitAdded(int frames)
    {
        char line[64];
        while (out_ && added_ < frames && std::fgets(line, sizeof line, out_))
            std::sscanf(line, "added %d", &added_);
        return added_ >= frames;
    }
    void kill()
    {
        if (pid_ > 0) {
            ::kill(pid_, SIGKILL);
            ::waitpid(pid_, nullptr, 0);
        }
        pid_ = -1;
        if (out_)
            std::fclose(out_);
        out_ = nullptr;
    }

private:
    pid_t pid_ = -1;
    std::FILE* out_ = nullptr;
    int added_ = 0;
};

// Two writers on one file used to write it both: one mixed file with two
// index chunks that no player reads whole. The second is refused now, the
// first file goes on and keeps every frame, whether the second is of the
// same process or of another one, and whatever the second was agreed to
// replace.
TEST(HeldVideoFile, AFileAWriterHoldsIsNeitherOpenedNorChangedByAnother)
{
    TempDir dir;
    const std::string path = dir.file("clip.mp4");
    EXPECT_FALSE(file_in_use(path));
    VideoEncoder first;
    ASSERT_TRUE(begin(first, path).ok());
    ASSERT_TRUE(add_frames(first, 0, 5).ok());
    EXPECT_TRUE(file_in_use(path));
    for (const FileAgreement& agreement : {FileAgreement{}, agreement_for(path)}) {
        VideoEncoder second;
        const Status refused = begin(second, path, agreement);
        EXPECT_EQ(refused.code, kFileInUse) << refused.message;
        EXPECT_EQ(refused.message, "'" + path + "' is being written by another writer");
        EXPECT_FALSE(second.is_open());
    }
    ASSERT_TRUE(add_frames(first, 5, 5).ok());
    ASSERT_TRUE(first.finish().ok());
    EXPECT_EQ(stamps_of(probe_video(path), kStamp), count_up(10));
    EXPECT_FALSE(file_in_use(path)) << "a finished file is free";

    // Another process records into a file: it is held until that process
    // ends, and what it wrote stays whole.
    const std::string other = dir.file("other.mkv");
    OtherProcess recorder(other);
    ASSERT_TRUE(recorder.waitAdded(24));
    EXPECT_TRUE(file_in_use(other));
    VideoEncoder third;
    EXPECT_EQ(begin(third, other).code, kFileInUse);
    recorder.kill();
    EXPECT_FALSE(file_in_use(other)) << "the lock ends with its holder";
    const std::vector<int> stamps = stamps_of(probe_video(other), kRecorderStamp);
    ASSERT_GE(stamps.size(), 12u) << "the other process's file was emptied";
    EXPECT_EQ(std::vector<int>(stamps.begin(), stamps.begin() + 12), count_up(12));
    ASSERT_TRUE(begin(third, other).ok());
    ASSERT_TRUE(third.finish().ok());
}

// A begin that the user agreed to replace a file for replaces that file only
// (or makes a new one where the name was free): whatever took the name
// meanwhile, moved, linked or written there, a folder, a file written anew
// under the agreed file's reused inode number, or the agreed file itself
// written over in place, at another size or at its own, stays as it is and
// the begin is refused. The begin used to open the name with truncation,
// emptying whatever it held, and later took a file written anew under a
// reused inode number for the agreed one.
TEST(HeldVideoFile, ABeginReplacesOnlyTheFileItWasAgreedFor)
{
    const struct {
        const char* what;
        const char* before; // what the name holds when the user is asked; null: nothing
        bool anyFile;       // the caller replaces whatever the name holds
        // What happens while the question is open (the folder, the name).
        std::function<void(const TempDir&, const std::string&)> meanwhile;
        int code;             // 0: the begin goes on
        const char* newcomer; // what the name holds after a refusal (what_is_at)
        // The name holds a file of another generation under the agreed
        // file's inode number, written within one tick of the clock: all but
        // the file system's handle alike. No file system makes one on
        // demand, so the agreed handle is changed instead.
        bool otherGeneration = false;
    } rows[] = {
        {"a free name", nullptr, false, nullptr, 0, nullptr},
        {"the agreed file", "old video", false, nullptr, 0, nullptr},
        {"the agreed file was removed", "old video", false,
         [](const TempDir&, const std::string& name) { fs::remove(name); }, 0, nullptr},
        {"a file took the free name", nullptr, false,
         [](const TempDir&, const std::string& name) { put_text(name, "newcomer"); }, kFileChanged,
         "file newcomer"},
        {"another file was moved onto the name", "old video", false,
         [](const TempDir& dir, const std::string& name) {
             put_text(dir.file("moved"), "newcomer");
             fs::rename(dir.file("moved"), name);
         },
         kFileChanged, "file newcomer"},
        // As long as the agreed file; ext4 gives it the freed inode number.
        {"the agreed file was removed and another written anew", "old video", false,
         [](const TempDir&, const std::string& name) {
             fs::remove(name);
             put_text(name, "newcomers");
         },
         kFileChanged, "file newcomers"},
        {"the name became a link to another file", "old video", false,
         [](const TempDir& dir, const std::string& name) {
             put_text(dir.file("target"), "newcomer");
             fs::rename(name, dir.file("aside"));
             fs::create_symlink(dir.file("target"), name);
         },
         kFileChanged, "link to newcomer"},
        {"a folder took the name", "old video", false,
         [](const TempDir&, const std::string& name) {
             fs::remove(name);
             fs::create_directory(name);
         },
         kFileChanged, "folder"},
        {"the agreed file was written over in place", "old video", false,
         [](const TempDir&, const std::string& name) { put_text(name, "newcomer"); }, kFileChanged,
         "file newcomer"},
        {"the agreed file was written over in place at its size", "old video", false,
         [](const TempDir&, const std::string& name) { ASSERT_TRUE(rewrite_in_place(name, "new video")); },
         kFileChanged, "file new video"},
        {"a file of another generation has the agreed one's number and times", "old video", false, nullptr,
         kFileChanged, "file old video", true},
        {"any file, as the caller wants", "old video", true,
         [](const TempDir&, const std::string& name) { put_text(name, "newcomer"); }, 0, nullptr},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        TempDir dir;
        const std::string name = dir.file("clip.mp4");
        if (row.before)
            put_text(name, row.before);
        FileAgreement agreement = row.anyFile ? FileAgreement{} : agreement_for(name);
        if (row.meanwhile)
            row.meanwhile(dir, name);
        if (row.otherGeneration) {
            const unsigned length = handle_length(name);
            ASSERT_GT(length, 0u) << "the file system gives no handles";
            agreement.file.handle[length - 1] ^= 0xff;
        }
        VideoEncoder encoder;
        const Status status = begin(encoder, name, agreement);
        EXPECT_EQ(status.code, row.code) << status.message;
        if (row.code != 0) {
            EXPECT_EQ(status.message, "'" + name + "' no longer holds the file agreed to be replaced");
            EXPECT_FALSE(encoder.is_open());
            EXPECT_EQ(what_is_at(name), row.newcomer);
            continue;
        }
        ASSERT_TRUE(add_frames(encoder, 0, 3).ok());
        ASSERT_TRUE(encoder.finish().ok());
        EXPECT_EQ(stamps_of(probe_video(name), kStamp), count_up(3));
    }
}

// A file that got no frame is removed when the next file is begun, but only
// while its name still leads to it: a file moved onto the name meanwhile
// stays. It used to be removed by name.
TEST(HeldVideoFile, AnEmptyFileIsRemovedOnlyWhileTheNameLeadsToIt)
{
    TempDir dir;
    VideoEncoder encoder;
    ASSERT_TRUE(begin(encoder, dir.file("empty.mp4")).ok());
    ASSERT_TRUE(begin(encoder, dir.file("second.mp4")).ok());
    EXPECT_FALSE(fs::exists(dir.file("empty.mp4")));

    put_text(dir.file("moved"), "newcomer");
    fs::rename(dir.file("moved"), dir.file("second.mp4"));
    ASSERT_TRUE(begin(encoder, dir.file("third.mp4")).ok());
    EXPECT_EQ(text_of(dir.file("second.mp4")), "newcomer");
    ASSERT_TRUE(encoder.finish().ok());
}

} // namespace
} // namespace vsxsim::media::test
