// The image writer: file kinds by extension, the bounded queue and its drop
// reports, failures that never stop the worker, and the last images written
// before it ends; with a writer held at a gate and with the camera library's
// own writers under injected faults.

#include "ModelCameras.h"
#include "SavedImages.h"
#include "app/AppFolders.h"
#include "app/Localization.h"
#include "app/ProgramEnd.h"
#include "app/Utf8.h"
#include "support/FileHelpers.h"
#include "support/HungFolder.h"
#include "support/LogCapture.h"
#include "support/TempHome.h"
#include "support/WaitLimit.h"

#include <atomic>
#include <condition_variable>
#include <fcntl.h>
#include <fmt/format.h>
#include <fstream>
#include <future>
#include <gtest/gtest.h>
#include <iterator>
#include <map>
#include <optional>
#include <set>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

using namespace quorel::test;
using app::ImageFileKind;
using app::save_image_thread;
namespace fs = std::filesystem;

namespace {

std::shared_ptr<ImageUtil::Image> small_image()
{
    return std::make_shared<ImageUtil::Image>(4, 3, kyrgx::PixelFormat::RGB32);
}

std::wstring wide(const fs::path& path)
{
    return app::path_to_wide(path);
}

std::string read_file(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

// Each test writes into a folder of its own.
class SaveImageThread : public ::testing::Test {
protected:
    std::wstring at(const std::wstring& name) const { return wide(dir / app::path_from_wide(name)); }

    const fs::path dir = make_temp_dir("writer");
};

} // namespace

TEST_F(SaveImageThread, TheFileKindComesFromTheExtensionInAnyLetterCase)
{
    const struct {
        const wchar_t* path;
        std::optional<ImageFileKind> kind;
    } cases[] = {
        {L"/p/x.bmp", ImageFileKind::Bmp},
        {L"/p/x.png", ImageFileKind::Png},
        {L"/p/x.jpg", ImageFileKind::Jpeg},
        {L"/p/x.jpeg", ImageFileKind::Jpeg},
        {L"/p/x.tiff", ImageFileKind::Tiff},
        {L"/p/x.JPG", ImageFileKind::Jpeg},
        {L"/p/x.Png", ImageFileKind::Png},
        {L"/p/x.tif", ImageFileKind::Tiff},
        {L"/p/x.TIF", ImageFileKind::Tiff},
        {L"/p/a:b.png", ImageFileKind::Png},
        {L"/p/x.png.gif", std::nullopt},
        {L"/p/x.gif", std::nullopt},
        {L"/p/x", std::nullopt},
        {L"/p.png/x", std::nullopt},
        {L"/p/.bmp", std::nullopt},
        {L"/p/x.", std::nullopt},
    };
    for (const auto& c : cases)
        EXPECT_EQ(app::image_file_kind(c.path), c.kind) << app::wide_to_utf8(c.path);
}

TEST_F(SaveImageThread, AFullQueueDropsReportingTheCountAtMostOnceASecond)
{
    GatedWriter gate(false, false);
    Reports reports;
    std::atomic<int64_t> now{5000};
    {
        save_image_thread writer(gate.writer(), [&] { return now.load(); });
        writer.onSaveFailed = [&](const std::wstring& text) { reports.add(text); };

        writer.push(small_image(), at(L"first.png"), 90);
        ASSERT_TRUE(gate.waitEntered(1));
        for (int i = 0; i < 11; ++i)
            writer.push(small_image(), at(std::to_wstring(i) + L".png"), 90);
        EXPECT_EQ(writer.waiting(), 11u);

        writer.push(small_image(), at(L"dropped-a.png"), 90); // reported at once
        writer.push(small_image(), at(L"dropped-b.png"), 90); // within the second: counted
        EXPECT_EQ(reports.texts(), (std::vector<std::string>{
                                       "failed to save image: the save queue is full, 1 image dropped"}));
        now += 1000;
        writer.push(small_image(), at(L"dropped-c.png"), 90);
        writer.push(small_image(), at(L"dropped-d.png"), 90);
        EXPECT_EQ(reports.texts().size(), 2u);
        EXPECT_EQ(reports.texts().back(), "failed to save image: the save queue is full, 2 images dropped");

        // Once the worker took one, the next is accepted again.
        gate.allow(1);
        ASSERT_TRUE(gate.waitEntered(2));
        EXPECT_EQ(writer.waiting(), 10u);
        writer.push(small_image(), at(L"accepted.png"), 90);
        EXPECT_EQ(writer.waiting(), 11u);

        gate.open();
        ASSERT_TRUE(gate.waitWritten(13));
    }
    std::vector<std::string> expected{"first.png"};
    for (int i = 0; i < 11; ++i)
        expected.push_back(std::to_string(i) + ".png");
    expected.push_back("accepted.png");
    EXPECT_EQ(written_in_order(dir), expected);
    // The drop that came after the last report is reported when the queue ran empty.
    ASSERT_EQ(reports.texts().size(), 3u);
    EXPECT_EQ(reports.texts().back(), "failed to save image: the save queue is full, 1 image dropped");
    EXPECT_EQ(reports.dropped(), 4);
}

TEST_F(SaveImageThread, EveryFailureIsReportedOnceAndTheNextImageIsWritten)
{
    GatedWriter gate;
    gate.failing = [](const std::wstring& path) { return path.find(L"full") != std::wstring::npos; };
    Reports reports;
    LogCapture log;
    {
        save_image_thread writer(gate.writer());
        bool thrown = false;
        writer.onSaveFailed = [&](const std::wstring& text) {
            reports.add(text);
            if (!std::exchange(thrown, true))
                throw std::runtime_error("the listener failed");
        };
        writer.push(small_image(), at(L"full.png"), 100);
        writer.push(small_image(), at(L"a.png"), 100);
        writer.push(small_image(), at(L"b.gif"), 100);
        writer.push(small_image(), at(L"c"), 100);
        writer.push(nullptr, at(L"d.png"), 100);
        writer.push(small_image(), at(L"e.tif"), 100);
    }
    EXPECT_EQ(written_in_order(dir), (std::vector<std::string>{"a.png", "e.tif"}));
    const std::string folder = dir.string();
    EXPECT_EQ(reports.texts(),
              (std::vector<std::string>{"failed to save image: the disk is full",
                                        "failed to save image: '" + folder +
                                            "/b.gif' does not end in .bmp, .png, .jpg, .jpeg, .tif or .tiff",
                                        "failed to save image: '" + folder +
                                            "/c' does not end in .bmp, .png, .jpg, .jpeg, .tif or .tiff",
                                        "failed to save image: there is no image to write"}));
    EXPECT_EQ(log.count(spdlog::level::err, "failed to save image: "), 4);
    EXPECT_EQ(log.count(spdlog::level::err, "error in save_image_thread: the listener failed"), 1);
}

TEST_F(SaveImageThread, JpegQualityReachesTheWriterClampedToOneToHundred)
{
    GatedWriter gate;
    {
        save_image_thread writer(gate.writer());
        for (int quality : {0, 1, 75, 100, 101, -5})
            writer.push(small_image(), at(L"q.jpg"), quality);
    }
    std::vector<int> qualities;
    for (const auto& call : gate.calls())
        qualities.push_back(call.quality);
    EXPECT_EQ(qualities, (std::vector<int>{1, 1, 75, 100, 100, 1}));
}

TEST_F(SaveImageThread, DestructionWritesEveryImageStillQueued)
{
    GatedWriter gate(false, false);
    auto writer = std::make_unique<save_image_thread>(gate.writer());
    writer->push(small_image(), at(L"0.png"), 1);
    ASSERT_TRUE(gate.waitEntered(1));
    for (int i = 1; i <= 3; ++i)
        writer->push(small_image(), at(std::to_wstring(i) + L".png"), 1);
    std::thread destroy([&] { writer.reset(); });
    gate.open();
    destroy.join();
    EXPECT_EQ(written_in_order(dir), (std::vector<std::string>{"0.png", "1.png", "2.png", "3.png"}));
}

// Each image's caller hears what became of it: written, failed with the
// writer's reason, or dropped at once (on the pushing thread) for a full queue.
TEST_F(SaveImageThread, EachImageIsToldWhetherItWasWritten)
{
    GatedWriter gate(false, false);
    gate.failing = [](const std::wstring& path) { return path.find(L"full") != std::wstring::npos; };
    std::mutex mutex;
    std::vector<std::string> outcomes;
    const auto note = [&](std::string name) {
        return [&, name](app::SaveOutcome outcome, const std::string& reason) {
            const char* what = outcome == app::SaveOutcome::Written  ? "written"
                               : outcome == app::SaveOutcome::Failed ? "failed"
                                                                     : "dropped";
            std::lock_guard lock(mutex);
            outcomes.push_back(name + " " + what + (reason.empty() ? "" : ": " + reason));
        };
    };
    {
        save_image_thread writer(gate.writer());
        writer.push(small_image(), at(L"first.png"), 90, note("first"));
        ASSERT_TRUE(gate.waitEntered(1));
        writer.push(small_image(), at(L"full.png"), 90, note("full"));
        for (int i = 0; i < 10; ++i)
            writer.push(small_image(), at(std::to_wstring(i) + L".png"), 90);
        writer.push(small_image(), at(L"over.png"), 90, note("over"));
        {
            std::lock_guard lock(mutex);
            EXPECT_EQ(outcomes, std::vector<std::string>{"over dropped: the save queue is full"});
        }
        gate.open();
        writer.waitUntilIdle();
    }
    EXPECT_EQ(outcomes, (std::vector<std::string>{"over dropped: the save queue is full", "first written",
                                                  "full failed: the disk is full"}));
}

// A write that hangs (a lost network share) keeps nobody waiting: finishing
// gives up after its limit, drops what waits, and the hung write, when it
// ends at last, calls nobody back.
TEST_F(SaveImageThread, AWriteThatHangsDoesNotHoldTheEnd)
{
    GatedWriter gate(false, false);
    Reports reports;
    std::atomic<int> outcomes{0};
    const auto token = std::make_shared<int>(0); // held by the items while they live
    const auto count = [&] {
        return [&outcomes, token](app::SaveOutcome, const std::string&) { ++outcomes; };
    };
    LogCapture log;
    auto writer = std::make_unique<save_image_thread>(gate.writer());
    writer->onSaveFailed = [&](const std::wstring& text) { reports.add(text); };
    writer->push(small_image(), at(L"hung.png"), 1, count());
    ASSERT_TRUE(gate.waitEntered(1));
    writer->push(small_image(), at(L"a.png"), 1, count());
    writer->push(small_image(), at(L"b.gif"), 1, count());

    EXPECT_FALSE(writer->finish(std::chrono::milliseconds(50)));
    EXPECT_EQ(log.count(spdlog::level::err,
                        fmt::format("The image writer did not finish within 50 ms: 3 images are not written: "
                                    "'{}', '{}', '{}'",
                                    (dir / "hung.png").string(), (dir / "a.png").string(),
                                    (dir / "b.gif").string())),
              1);
    EXPECT_FALSE(writer->finish(std::chrono::milliseconds(50))) << "a second call gives the first result";
    EXPECT_TRUE(app::ProgramEnd::leftRunning()) << "the program must not destroy what the write still uses";
    app::ProgramEnd::reset();
    writer.reset(); // at once
    EXPECT_EQ(token.use_count(), 2) << "only the hung write's item still lives";

    gate.open();
    ASSERT_TRUE(gate.waitWritten(1));
    // The worker lets its item go once it is done with it.
    for (auto until = std::chrono::steady_clock::now() + quorel::test::kWaitLimit;
         token.use_count() > 1 && std::chrono::steady_clock::now() < until;)
        std::this_thread::yield();
    EXPECT_EQ(token.use_count(), 1);
    EXPECT_EQ(outcomes.load(), 0);
    EXPECT_TRUE(reports.texts().empty());
    EXPECT_EQ(written_in_order(dir), std::vector<std::string>{"hung.png"});
}

// The camera library's writers: failures of wrapping and writing, a folder
// that cannot be written, and names beyond ASCII.
TEST_F(SaveImageThread, CameraLibraryFailuresAreReportedAndTheNextImageIsWritten)
{
    init_model_cameras("manual");
    vsxsim_clear_faults();
    const fs::path notAFolder = dir / "file";
    std::ofstream(notAFolder) << "x";
    ASSERT_GT(
        vsxsim_inject_fault(R"({"function": "vsx_imagebuffer_wrap_memory", "message": "out of memory"})"), 0);
    ASSERT_GT(vsxsim_inject_fault(R"({"function": "vsx_imagebuffer_save_as_pngW", "code": 16})"), 0);
    Reports reports;
    {
        save_image_thread writer;
        writer.onSaveFailed = [&](const std::wstring& text) { reports.add(text); };
        writer.push(small_image(), wide(dir / "wrap.png"), 100);
        writer.push(small_image(), wide(dir / "write.png"), 100);
        writer.push(small_image(), wide(dir / u8"Bild_äöü_日本.png"), 100);
        writer.push(small_image(), wide(dir / "a:b.JPG"), 100);
        // Another folder's images are written beside these: this one comes
        // once the faults above were met.
        writer.waitUntilIdle();
        writer.push(small_image(), wide(notAFolder / "x.bmp"), 100);
    }
    vsxsim_clear_faults();
    const std::vector<std::string> texts = reports.texts();
    ASSERT_EQ(texts.size(), 3u);
    EXPECT_NE(texts[0].find("out of memory"), std::string::npos) << texts[0];
    EXPECT_NE(texts[1].find("Injected fault in vsx_imagebuffer_save_as_pngW"), std::string::npos) << texts[1];
    // The reason names the image's file, not the temporary it was written as.
    EXPECT_NE(texts[2].find("failed to save image: Cannot open '" + (notAFolder / "x.bmp").string() + "': "),
              std::string::npos)
        << texts[2];
    EXPECT_EQ(decode(dir / u8"Bild_äöü_日本.png").format, "png");
    EXPECT_EQ(decode(dir / "a:b.JPG").format, "jpeg");
    std::set<std::string> names;
    for (const auto& entry : fs::directory_iterator(dir))
        names.insert(entry.path().filename().string());
    EXPECT_EQ(names, (std::set<std::string>{"file", u8"Bild_äöü_日本.png", "a:b.JPG"}));
}

// Something takes the image's name while the image is written (another
// program, a second copy of this one): it stays, and the image goes to the
// next free name, which the log gives and the placement is told. Only the
// very file the user agreed to replace is replaced; one moved onto its name
// since stays. Failures leave no temporary.
TEST_F(SaveImageThread, WhatTakesTheNameWhileTheImageIsWrittenStays)
{
    init_model_cameras("manual");
    vsxsim_clear_faults();
    const struct {
        const char* what;
        bool agreedFile;                // "shot.png" is there, and the user agreed to replace it
        std::vector<std::string> taken; // while the image is written; folders end in '/', links in '@'
        bool nameAfter;                 // the caller names the next name to try
        std::string written;            // empty: the image is not written
    } rows[] = {
        {"a file", false, {"shot.png"}, false, "shot_1.png"},
        {"and the next name too", false, {"shot.png", "shot_1.png"}, false, "shot_2.png"},
        {"a dangling link", false, {"shot.png@"}, false, "shot_1.png"},
        {"a folder", false, {"shot.png/"}, false, "shot_1.png"},
        {"the caller's next names", false, {"shot.png", "next-1.png"}, true, "next-2.png"},
        {"the caller has no next name", false, {"shot.png", "next-1.png", "next-2.png"}, true, ""},
        {"nothing", false, {}, false, "shot.png"},
        {"the file the user agreed to replace", true, {}, false, "shot.png"},
        {"another file moved onto the agreed one", true, {"shot.png"}, false, "shot_1.png"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        fs::remove_all(dir);
        fs::create_directories(dir);
        app::ImagePlacement placement;
        if (row.agreedFile) {
            std::ofstream(dir / "shot.png") << "agreed";
            placement.replaces = app::identify_file((dir / "shot.png").string());
        }
        // The other program writes while the image is being written, each
        // file whole under another name first, then moved onto its name.
        const auto writer = [&](const ImageUtil::Image& image, ImageFileKind kind, const std::wstring& path,
                                int quality) {
            app::write_image_file(image, kind, path, quality);
            for (const std::string& name : row.taken) {
                if (name.back() == '/') {
                    fs::create_directory(dir / name.substr(0, name.size() - 1));
                } else if (name.back() == '@') {
                    fs::create_symlink(dir / "nowhere", dir / name.substr(0, name.size() - 1));
                } else {
                    std::ofstream(dir / "incoming") << "theirs";
                    fs::rename(dir / "incoming", dir / name);
                }
            }
        };
        std::vector<std::string> asked;
        if (row.nameAfter)
            placement.nameAfter = [&](const std::wstring& taken) {
                asked.push_back(fs::path(app::path_from_wide(taken)).filename().string());
                if (asked.size() > 2)
                    throw std::runtime_error("no name is left");
                return at(L"next-" + std::to_wstring(asked.size()) + L".png");
            };
        std::vector<std::wstring> elsewhere;
        placement.writtenElsewhere = [&](const std::wstring& written) { elsewhere.push_back(written); };
        std::vector<app::SaveOutcome> outcomes;
        LogCapture log;
        {
            save_image_thread thread(writer);
            thread.push(
                small_image(), at(L"shot.png"), 100,
                [&](app::SaveOutcome outcome, const std::string&) { outcomes.push_back(outcome); },
                placement);
        }
        const bool written = !row.written.empty();
        EXPECT_EQ(outcomes, std::vector<app::SaveOutcome>{written ? app::SaveOutcome::Written
                                                                  : app::SaveOutcome::Failed});
        if (written) {
            EXPECT_EQ(decode(dir / row.written).format, "png");
        }
        const bool moved = written && row.written != "shot.png";
        EXPECT_EQ(elsewhere, moved ? std::vector<std::wstring>{at(app::utf8_to_wide(row.written))}
                                   : std::vector<std::wstring>{});
        std::set<std::string> names;
        for (const auto& entry : fs::directory_iterator(dir))
            names.insert(entry.path().filename().string());
        std::set<std::string> expected;
        if (written)
            expected.insert(row.written);
        for (const std::string& name : row.taken) {
            const std::string plain =
                name.back() == '/' || name.back() == '@' ? name.substr(0, name.size() - 1) : name;
            expected.insert(plain);
            if (plain != row.written && name.back() != '/' && name.back() != '@') {
                EXPECT_EQ(read_file(dir / plain), "theirs") << plain;
            }
        }
        EXPECT_EQ(names, expected) << "nothing else, no temporary, is left";
        EXPECT_EQ(log.count(spdlog::level::warn, "was taken while the image was written"), moved ? 1 : 0);
        EXPECT_EQ(
            log.count(spdlog::level::warn, "holds another file than the one the user agreed to replace"),
            row.agreedFile && moved ? 1 : 0);
        if (!written) {
            EXPECT_EQ(log.count(spdlog::level::err, "failed to save image: no name is left"), 1);
        }
    }
}

namespace {

void set_changed_at(const fs::path& path, std::time_t when)
{
    const timespec times[2] = {{when, 0}, {when, 0}};
    ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, AT_SYMLINK_NOFOLLOW), 0) << path;
}

// Holds the sweep of stale temporaries where it comes to a point (a folder, a
// file, its question about a temporary's writer) until the test lets it go:
// what a folder that stopped answering does to a look at it. Copies share
// one hold; the sweep keeps its copy, and so the hold's state, until it ends.
class SweepHold {
public:
    // The sweep's thread: the hold is reached; waits until it is let go.
    void here() const
    {
        State& state = *state_;
        std::unique_lock lock(state.mutex);
        state.held = true;
        state.changed.notify_all();
        state.changed.wait(lock, [&state] { return state.open; });
    }
    // Waits until the sweep came to the hold (a limit that only catches a hang).
    bool waitHeld() const
    {
        State& state = *state_;
        std::unique_lock lock(state.mutex);
        return state.changed.wait_for(lock, kWaitLimit, [&state] { return state.held; });
    }
    void letGo() const
    {
        std::lock_guard lock(state_->mutex);
        state_->open = true;
        state_->changed.notify_all();
    }
    // Waits until no other copy is left: the sweep that held one has ended.
    bool waitAlone() const
    {
        for (auto until = std::chrono::steady_clock::now() + kWaitLimit;
             state_.use_count() > 1 && std::chrono::steady_clock::now() < until;)
            std::this_thread::yield();
        return state_.use_count() == 1;
    }

private:
    struct State {
        std::mutex mutex;
        std::condition_variable changed;
        bool held = false;
        bool open = false;
    };
    std::shared_ptr<State> state_ = std::make_shared<State>();
};

} // namespace

// The temporaries that killed writes of the program left (the process gone)
// go when the writer next writes into their folder, and again after a minute
// for those that were too fresh to judge; a claim whose move was not finished
// gets its image. The writer's temporaries of a process that may be at work,
// the camera library's, links, folders and the user's files stay.
TEST_F(SaveImageThread, WhatKilledWritesLeftGoesWhenTheFolderIsWrittenAgain)
{
    constexpr pid_t kEnded = 4'000'001;
    constexpr pid_t kAtWork = 4'000'002;
    std::atomic<std::time_t> wall{2'000'000'000};
    std::atomic<int64_t> steady{1'000'000};
    app::StaleTemporaries stale;
    stale.now = [&] { return wall.load(); };
    stale.writer = [](pid_t pid, std::time_t) {
        return pid == kEnded ? app::TemporaryWriter::Gone : app::TemporaryWriter::MayBeAtWork;
    };
    const auto temporary = [](const char* name, pid_t pid) {
        return fmt::format(".{}.quorel-{}-0badcafe.tmp", name, pid);
    };
    const std::string old = temporary("old.bmp", kEnded);
    const std::string fresh = temporary("fresh.bmp", kEnded);
    const std::string unnamed = temporary("shot.bmp", kEnded);
    const std::string busy = temporary("busy.bmp", kAtWork);          // its process may still write it
    const std::string library = ".lib.bmp.4000001-0badcafe.tmp";      // the camera library's own
    const std::string shown = "open.bmp.quorel-4000001-0badcafe.tmp"; // not hidden: no name of the writer
    const std::string folder = temporary("folder.bmp", kEnded);
    const std::string link = temporary("link.bmp", kEnded);
    const std::set<std::string> kept = {busy, library, shown, folder, link, "notes.txt"};
    for (const std::string& name : {old, fresh, unnamed, busy, library, shown, std::string("notes.txt")})
        std::ofstream(dir / name) << "image";
    fs::create_directory(dir / folder);
    fs::create_symlink("notes.txt", dir / link);
    // A move between the claim of the name and the rename, cut short.
    fs::create_symlink(unnamed, dir / "shot.bmp");
    for (const auto& entry : fs::directory_iterator(dir))
        set_changed_at(entry.path(), wall - 120);
    set_changed_at(dir / fresh, wall - 10);

    std::vector<std::string> temporaries;
    const auto writer = [&](const ImageUtil::Image&, ImageFileKind, const std::wstring& path, int) {
        temporaries.push_back(app::wide_to_utf8(path));
        std::ofstream(app::path_from_wide(path)) << "new";
    };
    LogCapture log;
    save_image_thread thread(
        writer, [&] { return steady.load(); }, stale);
    const auto write = [&](const wchar_t* name) {
        thread.push(small_image(), at(name), 100);
        thread.waitUntilIdle();
        thread.waitUntilSwept();
    };

    write(L"a.png");
    std::set<std::string> expected = kept;
    expected.insert({fresh, "shot.bmp", "a.png"});
    EXPECT_EQ(names_in(dir), expected);
    EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(dir / "shot.bmp")));
    EXPECT_EQ(read_file(dir / "shot.bmp"), "image");
    EXPECT_EQ(log.count(spdlog::level::info, "Removed '" + (dir / old).string() +
                                                 "', a temporary file that a write of this program left "
                                                 "unfinished: its writer, process 4000001, has ended"),
              1);
    EXPECT_EQ(log.count(spdlog::level::info, "'" + (dir / "shot.bmp").string() + "' gets its file"), 1);

    // The writer's own temporaries carry its pattern and its process.
    ASSERT_EQ(temporaries.size(), 1u);
    const fs::path own(temporaries.front());
    EXPECT_EQ(own.parent_path(), dir);
    EXPECT_EQ(app::temporary_writer(own.filename().string()), std::optional<pid_t>(::getpid()));

    // The fresh one grows old; the folder is looked at again after a minute.
    wall += 100;
    steady += 1000;
    write(L"b.png");
    EXPECT_TRUE(fs::exists(dir / fresh));
    steady += save_image_thread::kSweepEveryMs;
    write(L"c.png");
    EXPECT_FALSE(fs::exists(dir / fresh));
    for (const std::string& name : kept)
        EXPECT_TRUE(fs::exists(fs::symlink_status(dir / name))) << name;
}

// No image waits for a sweep: the first image into a folder is written while
// the sweep it asked for is held (here where it asks the process table about
// a temporary), and the sweep ends once let go.
TEST_F(SaveImageThread, AnImageDoesNotWaitForTheSweepOfItsFolder)
{
    constexpr pid_t kEnded = 4'000'001;
    const std::string left = fmt::format(".old.bmp.quorel-{}-0badcafe.tmp", kEnded);
    std::ofstream(dir / left) << "image";
    set_changed_at(dir / left, std::time(nullptr) - 600);

    const SweepHold hold;
    app::StaleTemporaries stale;
    stale.writer = [hold](pid_t, std::time_t) {
        hold.here();
        return app::TemporaryWriter::Gone;
    };
    std::promise<app::SaveOutcome> written;
    const auto writer = [](const ImageUtil::Image&, ImageFileKind, const std::wstring& path, int) {
        std::ofstream(app::path_from_wide(path)) << "new";
    };
    save_image_thread thread(writer, {}, stale);
    thread.push(small_image(), at(L"first.png"), 100,
                [&](app::SaveOutcome outcome, const std::string&) { written.set_value(outcome); });
    EXPECT_TRUE(hold.waitHeld());
    std::future<app::SaveOutcome> outcome = written.get_future();
    const bool done = outcome.wait_for(kWaitLimit) == std::future_status::ready;
    EXPECT_TRUE(done) << "the image waited for the sweep";
    hold.letGo();
    EXPECT_EQ(outcome.get(), app::SaveOutcome::Written);
    thread.waitUntilSwept();
    EXPECT_EQ(names_in(dir), std::set<std::string>{"first.png"});
}

// Once the end has begun no image is taken: one pushed then (by a camera's
// frame thread still saving a sequence, say) would be written while the end
// waits for the writer, with no limit on that wait, or never once the
// worker has left. It is dropped at once and said so: to its done, or in
// the log and to onSaveFailed when it has none.
TEST_F(SaveImageThread, AnImagePushedOnceTheEndBeganIsDroppedAndToldAtOnce)
{
    GatedWriter gate;
    Reports reports;
    LogCapture log;
    save_image_thread writer(gate.writer());
    writer.onSaveFailed = [&](const std::wstring& text) { reports.add(text); };
    writer.push(small_image(), at(L"before.png"), 90);
    ASSERT_TRUE(writer.finish());

    std::vector<std::string> outcomes;
    writer.push(small_image(), at(L"told.png"), 90, [&](app::SaveOutcome outcome, const std::string& reason) {
        outcomes.push_back((outcome == app::SaveOutcome::Dropped ? "dropped: " : "not dropped: ") + reason);
    });
    writer.push(small_image(), at(L"untold.png"), 90);
    const std::string reason = "the program is ending and its image writer has stopped";
    EXPECT_EQ(outcomes, std::vector<std::string>{"dropped: " + reason});
    const std::string untold =
        "failed to save image: " + reason + "; '" + (dir / "untold.png").string() + "' is not written";
    EXPECT_EQ(reports.texts(), std::vector<std::string>{untold});
    EXPECT_EQ(log.texts(spdlog::level::err),
              (std::vector<std::string>{"failed to save image: " + reason + "; '" +
                                            (dir / "told.png").string() + "' is not written",
                                        untold}));
    EXPECT_EQ(written_in_order(dir), std::vector<std::string>{"before.png"});
}

// The end gives up on a sweep that its folder holds (here where it removes
// a stale temporary, as an unlink on a share that stopped answering holds
// it) and the program then shuts its log down. When the folder answers at
// last, the removal goes ahead, but the sweep logs nothing more: its line
// would reach a log that is gone.
TEST_F(SaveImageThread, ASweepGivenUpAtTheEndLogsNothingAfterwards)
{
    const fs::path left = dir / ".old.bmp.quorel-4000001-0badcafe.tmp";
    std::ofstream(left) << "image";
    set_changed_at(left, std::time(nullptr) - 600);

    // The sweep left to run keeps its copy of the hold while it runs.
    const SweepHold hold;
    app::StaleTemporaries stale;
    stale.writer = [](pid_t, std::time_t) { return app::TemporaryWriter::Gone; };
    stale.reached = [hold, path = left.string()](const std::string& at) {
        if (at == path)
            hold.here();
    };
    const auto writer = [](const ImageUtil::Image&, ImageFileKind, const std::wstring& path, int) {
        std::ofstream(app::path_from_wide(path)) << "new";
    };
    LogCapture log;
    auto thread =
        std::make_unique<save_image_thread>(writer, save_image_thread::SteadyClock{}, std::move(stale));
    thread->push(small_image(), at(L"first.png"), 100);
    if (!hold.waitHeld()) {
        hold.letGo();
        FAIL() << "the sweep never came to the stale temporary";
    }
    EXPECT_FALSE(thread->finish(std::chrono::milliseconds(50)));
    EXPECT_TRUE(app::ProgramEnd::leftRunning());
    app::ProgramEnd::reset();
    thread.reset();
    const std::vector<LogLine> atTheEnd = log.lines();
    EXPECT_EQ(log.count(spdlog::level::warn, "The sweep of stale temporary files in '" + dir.string() +
                                                 "' did not end within 50 ms; it is left to end on its own"),
              1);

    hold.letGo();
    // The sweep's state, its copy of the hold with it, goes when the sweep ends.
    ASSERT_TRUE(hold.waitAlone()) << "the sweep left to run never ended";
    EXPECT_FALSE(fs::exists(left)) << "the removal the folder held went ahead";
    std::vector<std::string> after;
    for (const LogLine& line : log.lines())
        after.push_back(line.text);
    after.erase(after.begin(), after.begin() + static_cast<std::ptrdiff_t>(atTheEnd.size()));
    EXPECT_TRUE(after.empty()) << ::testing::PrintToString(after);
}

namespace {

// The folder however its path is spelt ("/s/./a", "/s/a/", "/s//a").
fs::path normal_folder(const fs::path& folder)
{
    fs::path normal = folder.lexically_normal();
    return normal.has_filename() || normal == normal.root_path() ? normal : normal.parent_path();
}

// Holds every write into a held folder until the folder is let go: what a
// share whose server went away, or a stopped FUSE mount, does to a write.
class FolderGate {
public:
    save_image_thread::ImageWriter writer()
    {
        return [state = state_](const ImageUtil::Image&, ImageFileKind, const std::wstring& path, int) {
            const fs::path file = app::path_from_wide(path);
            const fs::path folder = normal_folder(file.parent_path());
            {
                std::unique_lock lock(state->mutex);
                ++state->entered[folder];
                state->changed.notify_all();
                state->changed.wait(lock, [&] { return state->held.count(folder) == 0; });
            }
            std::ofstream(file) << "image";
            if (state->afterWrite)
                state->afterWrite(file);
        };
    }
    void hold(const fs::path& folder)
    {
        std::lock_guard lock(state_->mutex);
        state_->held.insert(folder);
    }
    void letGo(const fs::path& folder)
    {
        std::lock_guard lock(state_->mutex);
        state_->held.erase(folder);
        state_->changed.notify_all();
    }
    // Waits until n writes into the folder have begun.
    bool waitEntered(const fs::path& folder, int n)
    {
        std::unique_lock lock(state_->mutex);
        return state_->changed.wait_for(lock, kWaitLimit, [&] { return state_->entered[folder] >= n; });
    }
    // Runs after each write, once the temporary is written (the writer's thread).
    void setAfterWrite(std::function<void(const fs::path& temporary)> after)
    {
        std::lock_guard lock(state_->mutex);
        state_->afterWrite = std::move(after);
    }

private:
    struct State {
        std::mutex mutex;
        std::condition_variable changed;
        std::set<fs::path> held;
        std::map<fs::path, int> entered;
        std::function<void(const fs::path&)> afterWrite;
    };
    std::shared_ptr<State> state_ = std::make_shared<State>();
};

// The outages told through onFolderNotAnswering, in order: the folder and
// the images lost so far.
class Outages {
public:
    std::function<void(const std::wstring&, uint32_t)> callback()
    {
        return [this](const std::wstring& folder, uint32_t lost) {
            std::lock_guard lock(mutex_);
            told_.emplace_back(app::wide_to_utf8(folder), lost);
            changed_.notify_all();
        };
    }
    // Waits until n outages were told (a limit that only catches a hang).
    bool waitFor(size_t n)
    {
        std::unique_lock lock(mutex_);
        return changed_.wait_for(lock, kWaitLimit, [&] { return told_.size() >= n; });
    }
    std::vector<std::pair<std::string, uint32_t>> told() const
    {
        std::lock_guard lock(mutex_);
        return told_;
    }

private:
    mutable std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<std::pair<std::string, uint32_t>> told_;
};

// What became of each image, by file name, as its done said.
class Outcomes {
public:
    save_image_thread::Done of(const std::string& name)
    {
        return [this, name](app::SaveOutcome outcome, const app::SaveReason& reason) {
            std::lock_guard lock(mutex_);
            told_[name] = {outcome, reason.text};
            shown_[name] = app::wide_to_utf8(reason.shown);
            changed_.notify_all();
        };
    }
    // The reason as the user reads it, once told.
    std::string shown(const std::string& name) const
    {
        std::lock_guard lock(mutex_);
        const auto at = shown_.find(name);
        return at == shown_.end() ? std::string() : at->second;
    }
    // The outcome once told; nothing when it was not told within the limit.
    std::optional<std::pair<app::SaveOutcome, std::string>> waitFor(const std::string& name)
    {
        std::unique_lock lock(mutex_);
        if (!changed_.wait_for(lock, kWaitLimit, [&] { return told_.count(name) > 0; }))
            return std::nullopt;
        return told_[name];
    }
    bool told(const std::string& name) const
    {
        std::lock_guard lock(mutex_);
        return told_.count(name) > 0;
    }

private:
    mutable std::mutex mutex_;
    std::condition_variable changed_;
    std::map<std::string, std::pair<app::SaveOutcome, std::string>> told_;
    std::map<std::string, std::string> shown_;
};

// Where the writer's watch stands: it counts the watch's passes at each
// point, and stops the watch at a point when asked, until the test lets it
// go on (the watch stands there with the lanes' lock let go).
class WatchStops {
public:
    using Point = save_image_thread::WatchPoint;

    save_image_thread::WatchHold hold()
    {
        return [state = state_](Point point) {
            std::unique_lock lock(state->mutex);
            ++state->passed[index(point)];
            state->changed.notify_all();
            if (state->stopAt != point)
                return;
            state->stopAt.reset();
            state->stopped = true;
            state->changed.notify_all();
            state->changed.wait(lock, [&] { return !state->stopped; });
        };
    }
    // The watch stops the next time it comes to the point.
    void arm(Point point)
    {
        std::lock_guard lock(state_->mutex);
        state_->stopAt = point;
    }
    // Waits until the watch stands where it was to stop (a limit that only
    // catches a hang); it stops there no more when it did not come.
    bool waitStopped()
    {
        std::unique_lock lock(state_->mutex);
        if (state_->changed.wait_for(lock, kWaitLimit, [&] { return state_->stopped; }))
            return true;
        state_->stopAt.reset();
        return false;
    }
    void goOn()
    {
        std::lock_guard lock(state_->mutex);
        state_->stopped = false;
        state_->changed.notify_all();
    }
    // How often the watch came to the point so far.
    size_t passed(Point point) const
    {
        std::lock_guard lock(state_->mutex);
        return state_->passed[index(point)];
    }

private:
    static size_t index(Point point) { return point == Point::Waits ? 0 : 1; }
    struct State {
        std::mutex mutex;
        std::condition_variable changed;
        std::optional<Point> stopAt;
        bool stopped = false;
        size_t passed[2] = {0, 0};
    };
    std::shared_ptr<State> state_ = std::make_shared<State>();
};

// Waits until the condition holds (a limit that only catches a hang);
// whether it does.
bool wait_until(const std::function<bool()>& condition)
{
    for (const auto until = std::chrono::steady_clock::now() + kWaitLimit; !condition();) {
        if (std::chrono::steady_clock::now() > until)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

} // namespace

// A folder that stops answering holds its own images only: an image for
// another folder is written meanwhile. Once the held write has not returned
// for the limit, what waits for that folder is given up and every further
// image for it is refused at once, the folder named; the outage is told once,
// with the count, and closed by a line with the full count when the folder
// answers again. The bound on images held counts over every folder.
TEST_F(SaveImageThread, AFolderThatHangsHoldsOnlyItsOwnImagesAndItsOutageIsToldOnce)
{
    const fs::path hung = dir / "share";
    const fs::path answers = dir / "documents";
    fs::create_directories(hung);
    fs::create_directories(answers);
    FolderGate gate;
    gate.hold(hung);
    Outcomes outcomes;
    Reports reports;
    Outages outages;
    std::atomic<int64_t> now{10'000};
    LogCapture log;
    {
        save_image_thread writer(gate.writer(), [&] { return now.load(); });
        writer.onSaveFailed = [&](const std::wstring& text) { reports.add(text); };
        writer.onFolderNotAnswering = outages.callback();
        const auto push = [&](const fs::path& folder, const std::string& name) {
            writer.push(small_image(), wide(folder / name), 90, outcomes.of(name));
        };

        push(hung, "held.png");
        ASSERT_TRUE(gate.waitEntered(hung, 1));
        for (int i = 0; i < 4; ++i)
            push(hung, fmt::format("waits-{}.png", i));
        push(answers, "snap.png");
        const auto snap = outcomes.waitFor("snap.png");
        ASSERT_TRUE(snap) << "an image for a folder that answers waits behind one that does not";
        EXPECT_EQ(snap->first, app::SaveOutcome::Written) << snap->second;
        EXPECT_TRUE(fs::exists(answers / "snap.png"));

        // The bound holds over all folders: ten waiting at most, then drops.
        for (int i = 4; i < 14; ++i)
            push(hung, fmt::format("waits-{}.png", i));
        EXPECT_EQ(writer.waiting(), 11u);
        push(answers, "full.png");
        ASSERT_TRUE(outcomes.told("full.png"));
        EXPECT_EQ(outcomes.waitFor("full.png")->second, "the save queue is full");
        EXPECT_EQ(reports.dropped(), 1);

        // The write has not returned for the limit: the folder does not
        // answer, which is told without waiting for another image.
        now += save_image_thread::kNoAnswerMs;
        ASSERT_TRUE(outages.waitFor(1));
        push(hung, "refused-0.png");
        const std::string reason = "The folder '" + hung.string() + "' does not answer.";
        ASSERT_TRUE(outcomes.told("refused-0.png")) << "an image for it is refused at once";
        for (const std::string name : {"waits-0.png", "waits-10.png", "refused-0.png"}) {
            const auto told = outcomes.waitFor(name);
            ASSERT_TRUE(told) << name;
            EXPECT_EQ(*told, std::make_pair(app::SaveOutcome::Dropped, reason)) << name;
        }
        EXPECT_EQ(writer.waiting(), 0u) << "the images for a folder that does not answer are let go";
        push(hung, "refused-1.png");
        push(hung, "refused-2.png");
        EXPECT_EQ(outcomes.waitFor("refused-2.png")->second, reason);
        EXPECT_EQ(outages.told(), (std::vector<std::pair<std::string, uint32_t>>{{hung.string(), 11u}}));
        EXPECT_EQ(log.count(spdlog::level::err, "'" + hung.string() + "' does not answer"), 1);
        EXPECT_EQ(log.count(spdlog::level::err, "11 images for it not saved so far"), 1);
        EXPECT_EQ(reports.dropped(), 1) << "refused images are no drops of a full queue";

        // The memory they held serves the folder that answers.
        for (int i = 0; i < 3; ++i)
            push(answers, fmt::format("after-{}.png", i));
        for (int i = 0; i < 3; ++i) {
            const auto after = outcomes.waitFor(fmt::format("after-{}.png", i));
            ASSERT_TRUE(after);
            EXPECT_EQ(after->first, app::SaveOutcome::Written) << after->second;
        }

        // The folder answers again: the held write ends, and the outage is closed.
        gate.letGo(hung);
        const auto held = outcomes.waitFor("held.png");
        ASSERT_TRUE(held);
        EXPECT_EQ(held->first, app::SaveOutcome::Written) << held->second;
        push(hung, "back.png");
        ASSERT_TRUE(outcomes.waitFor("back.png"));
        writer.waitUntilIdle();
        EXPECT_EQ(log.count(spdlog::level::warn,
                            "The folder '" + hung.string() + "' answers again: 14 images for it not saved"),
                  1);

        // A second outage is told again, once.
        gate.hold(hung);
        push(hung, "held-again.png");
        ASSERT_TRUE(gate.waitEntered(hung, 2 + 1));
        push(hung, "waits-again.png");
        now += save_image_thread::kNoAnswerMs;
        ASSERT_TRUE(outages.waitFor(2));
        push(hung, "refused-3.png");
        EXPECT_EQ(outages.told().size(), 2u);
        EXPECT_EQ(outages.told().back(), std::make_pair(hung.string(), 1u));
        gate.letGo(hung);
        ASSERT_TRUE(outcomes.waitFor("held-again.png"));
        writer.waitUntilIdle();
        EXPECT_EQ(log.count(spdlog::level::warn, "answers again: 2 images for it not saved"), 1);
    }
    EXPECT_EQ(log.count(spdlog::level::err, "does not answer"), 2) << "once per outage, not once per image";
    EXPECT_TRUE(fs::exists(hung / "held.png"));
    EXPECT_TRUE(fs::exists(hung / "back.png"));
    EXPECT_FALSE(fs::exists(hung / "waits-0.png"));
}

// Every outage is told once its write has not returned for the limit,
// without another image for that or any folder: the first, and each after the
// folder answered again. What waits for the folder is given up with it. The
// watch's first turn that begins once the clock has passed the limit sees the
// outage and tells it before it waits again: the test judges then.
TEST_F(SaveImageThread, EveryOutageIsToldWithoutWaitingForAnotherImage)
{
    using Point = save_image_thread::WatchPoint;
    const fs::path hung = dir / "share";
    fs::create_directories(hung);
    FolderGate gate;
    WatchStops watch;
    Outcomes outcomes;
    Outages outages;
    std::atomic<int64_t> now{10'000};
    LogCapture log;
    save_image_thread writer(
        gate.writer(), [&] { return now.load(); }, {}, watch.hold());
    writer.onFolderNotAnswering = outages.callback();
    const std::string reason = "The folder '" + hung.string() + "' does not answer.";
    for (size_t round = 1; round <= 3; ++round) {
        SCOPED_TRACE(fmt::format("outage {}", round));
        const auto name = [round](const char* what) { return fmt::format("{}-{}.png", what, round); };
        gate.hold(hung);
        for (const char* what : {"held", "waits-a", "waits-b"}) {
            writer.push(small_image(), wide(hung / name(what)), 90, outcomes.of(name(what)));
            // A refusal or a drop is told on the pushing thread: one not told
            // now was taken.
            ASSERT_FALSE(outcomes.told(name(what)))
                << what << " was not taken: " << outcomes.waitFor(name(what))->second;
            if (std::string(what) == "held") {
                ASSERT_TRUE(gate.waitEntered(hung, static_cast<int>(round)));
            }
        }

        // The watch passes Waits, then Woke, turn by turn: the first Woke
        // after the clock moved is followed by a look at the lanes with the
        // clock past the limit, and then by the next Waits.
        const size_t woken = watch.passed(Point::Woke);
        now += save_image_thread::kNoAnswerMs;
        ASSERT_TRUE(wait_until([&] {
            return outages.told().size() >= round || watch.passed(Point::Waits) >= woken + 2;
        })) << "the watch never looked again";
        ASSERT_EQ(outages.told().size(), round) << "the watch looked and did not tell the outage";
        EXPECT_EQ(outages.told().back(), std::make_pair(hung.string(), 2u));
        for (const char* what : {"waits-a", "waits-b"}) {
            const auto told = outcomes.waitFor(name(what));
            ASSERT_TRUE(told) << what;
            EXPECT_EQ(*told, std::make_pair(app::SaveOutcome::Dropped, reason)) << what;
        }
        EXPECT_EQ(log.count(spdlog::level::err, "'" + hung.string() + "' does not answer"),
                  static_cast<int>(round));

        gate.letGo(hung);
        const auto held = outcomes.waitFor(name("held"));
        ASSERT_TRUE(held);
        EXPECT_EQ(held->first, app::SaveOutcome::Written) << held->second;
        writer.waitUntilIdle();
        EXPECT_EQ(log.count(spdlog::level::warn, "answers again: 2 images for it not saved"),
                  static_cast<int>(round));
    }
    EXPECT_EQ(outages.told().size(), 3u) << "each outage once";
}

// A write known not to answer leaves the bound on images held (it keeps a cap
// of its own): with any number of folders hung below that cap, an image for a
// folder that answers is written; at the cap, no image is taken, and why
// names the hung writes and their folders (not a full queue): in the log, to
// onSaveFailed, and to the user in the user's language.
TEST_F(SaveImageThread, FoldersThatHangLeaveTheBoundToTheFoldersThatAnswer)
{
    struct Case {
        size_t hung;
        app::SaveOutcome snap;
    };
    constexpr size_t kCap = save_image_thread::kMaxHungWrites;
    const Case cases[] = {
        {1, app::SaveOutcome::Written},
        {6, app::SaveOutcome::Written},
        {save_image_thread::kMaxHeld - 1, app::SaveOutcome::Written},
        {save_image_thread::kMaxHeld, app::SaveOutcome::Written},
        {save_image_thread::kMaxHeld + 1, app::SaveOutcome::Written},
        {kCap - 1, app::SaveOutcome::Written},
        {kCap, app::SaveOutcome::Dropped},
    };
    const fs::path answers = dir / "documents";
    fs::create_directories(answers);
    // What the user reads comes from the shipped language files.
    app::set_application_folders(
        app::path_to_wide(app::path_from_wide(app::get_application_directory()) / "data"), L"");
    Localization::loadLanguage(L"de-DE");
    for (const Case& c : cases) {
        SCOPED_TRACE(fmt::format("{} folders hung", c.hung));
        FolderGate gate;
        Outcomes outcomes;
        Outages outages;
        Reports reports;
        LogCapture log;
        std::atomic<int64_t> now{10'000};
        std::vector<fs::path> shares;
        for (size_t i = 0; i < c.hung; ++i) {
            shares.push_back(dir / fmt::format("share-{:02}-of-{}", i, c.hung));
            fs::create_directories(shares.back());
            gate.hold(shares.back());
        }
        save_image_thread writer(gate.writer(), [&] { return now.load(); });
        writer.onFolderNotAnswering = outages.callback();
        writer.onSaveFailed = [&](const std::wstring& text) { reports.add(text); };
        // The shares stop answering one after another, each known before
        // the next is written.
        for (size_t i = 0; i < shares.size(); ++i) {
            const std::string held = fmt::format("held-{}.png", i);
            writer.push(small_image(), wide(shares[i] / held), 90, outcomes.of(held));
            // A drop is told on the pushing thread: one not told now was taken.
            ASSERT_FALSE(outcomes.told(held))
                << shares[i] << " was not written into: " << outcomes.waitFor(held)->second;
            ASSERT_TRUE(gate.waitEntered(shares[i], 1));
            now += save_image_thread::kNoAnswerMs;
            ASSERT_TRUE(outages.waitFor(i + 1));
        }

        const std::string snap = fmt::format("snap-{}.png", c.hung);
        writer.push(small_image(), wide(answers / snap), 90, outcomes.of(snap));
        const auto told = outcomes.waitFor(snap);
        ASSERT_TRUE(told);
        EXPECT_EQ(told->first, c.snap) << told->second;
        EXPECT_EQ(fs::exists(answers / snap), c.snap == app::SaveOutcome::Written);
        if (c.snap == app::SaveOutcome::Dropped) {
            std::string folders;
            for (const fs::path& share : shares)
                folders += (folders.empty() ? "'" : ", '") + share.string() + "'";
            const std::string why = fmt::format("{} writes into folders that do not answer have not "
                                                "returned ({}), and no image is taken until one of them does",
                                                kCap, folders);
            EXPECT_EQ(told->second, why);
            EXPECT_EQ(
                outcomes.shown(snap),
                fmt::format("{} Schreibvorgänge in nicht antwortende Ordner sind nicht abgeschlossen ({}). "
                            "Bis einer davon abgeschlossen ist, wird kein Bild mehr angenommen.",
                            kCap, folders));
            const std::string report = "failed to save image: " + why + ", 1 image dropped";
            EXPECT_EQ(reports.texts(), std::vector<std::string>{report});
            EXPECT_EQ(log.count(spdlog::level::err, report), 1);
            EXPECT_EQ(log.count(spdlog::level::err, "the save queue is full"), 0);
        } else {
            EXPECT_TRUE(reports.texts().empty()) << ::testing::PrintToString(reports.texts());
        }

        for (const fs::path& share : shares)
            gate.letGo(share);
        writer.waitUntilIdle();
    }
    Localization::loadFromText("{}", L"en-US");
}

// A folder is one lane however its path is spelt, as long as the spelling
// cannot name another folder: once it does not answer, an image for it is
// refused at once under every such spelling, none waits on a lane of its own.
// (A ".." after a folder can: see the next test.)
TEST_F(SaveImageThread, AFolderIsOneFolderHoweverItsPathIsSpelt)
{
    const fs::path hung = dir / "share";
    fs::create_directories(hung / "sub");
    FolderGate gate;
    gate.hold(hung);
    Outcomes outcomes;
    Outages outages;
    std::atomic<int64_t> now{10'000};
    save_image_thread writer(gate.writer(), [&] { return now.load(); });
    writer.onFolderNotAnswering = outages.callback();
    writer.push(small_image(), wide(hung / "held.png"), 90, outcomes.of("held.png"));
    ASSERT_TRUE(gate.waitEntered(hung, 1));
    now += save_image_thread::kNoAnswerMs;
    ASSERT_TRUE(outages.waitFor(1));

    const std::string reason = "The folder '" + hung.string() + "' does not answer.";
    const std::string spellings[] = {
        dir.string() + "/./share/", dir.string() + "/share//", dir.string() + "//share/.",
        "/.." + dir.string() + "/share/", // the root's parent is the root
    };
    for (const std::string& folder : spellings) {
        const std::string name = folder + "image.png";
        writer.push(small_image(), app::utf8_to_wide(name), 90, outcomes.of(name));
        ASSERT_TRUE(outcomes.told(name)) << name << " waits on a lane of its own";
        EXPECT_EQ(*outcomes.waitFor(name), std::make_pair(app::SaveOutcome::Dropped, reason)) << name;
    }
    EXPECT_EQ(outages.told().size(), 1u);
    gate.letGo(hung);
    ASSERT_TRUE(outcomes.waitFor("held.png"));
    writer.waitUntilIdle();
}

// Two spellings share a lane only when they name one folder: after a link,
// ".." leads to the folder that holds the link's target. With "share" a
// stopped mount known not to answer and "link" a link to "elsewhere/deep",
// an image for "link/../share" lies in "elsewhere/share", which answers: it
// is written there, not refused for "share", and the lane of "share" holds
// only its own write.
TEST_F(SaveImageThread, APathThroughALinkIsWrittenWhereTheLinkLeads)
{
    const fs::path base = make_temp_dir("mount");
    StoppedMount mount(base / "backing", base / "share");
    if (!mount.mounted())
        GTEST_SKIP() << StoppedMount::kWhyNotMounted;
    fs::create_directories(base / "elsewhere" / "deep");
    fs::create_directories(base / "elsewhere" / "share");
    fs::create_directory_symlink(base / "elsewhere" / "deep", base / "link");
    FolderGate entered; // holds nothing: it tells when a write began
    Outcomes outcomes;
    Outages outages;
    std::atomic<int64_t> now{10'000};
    save_image_thread writer(entered.writer(), [&] { return now.load(); });
    writer.onFolderNotAnswering = outages.callback();
    const fs::path hung = base / "share";
    const std::string throughLink = (base / "link" / ".." / "share" / "image.png").string();
    mount.stop();
    {
        MountWatchdog watchdog(mount, std::chrono::seconds(60));
        writer.push(small_image(), wide(hung / "held.png"), 90, outcomes.of("held.png"));
        ASSERT_TRUE(entered.waitEntered(hung, 1));
        now += save_image_thread::kNoAnswerMs;
        ASSERT_TRUE(outages.waitFor(1));
        ASSERT_EQ(outages.told().front().first, hung.string());

        writer.push(small_image(), app::utf8_to_wide(throughLink), 90, outcomes.of(throughLink));
        const auto told = outcomes.waitFor(throughLink);
        ASSERT_TRUE(told);
        EXPECT_EQ(told->first, app::SaveOutcome::Written) << told->second;
        EXPECT_TRUE(fs::exists(base / "elsewhere" / "share" / "image.png"));
        EXPECT_FALSE(outcomes.told("held.png"));
        EXPECT_FALSE(watchdog.fired()) << "the image through the link waited on the stopped mount";
    }
    mount.goOn();
    const auto held = outcomes.waitFor("held.png");
    ASSERT_TRUE(held);
    EXPECT_EQ(held->first, app::SaveOutcome::Written) << held->second;
    writer.waitUntilIdle();
    EXPECT_TRUE(fs::exists(base / "backing" / "held.png"));
}

// A lane begins a write, and so changes what the watch reads of it, while
// the watch stands where it just woke, and again where it is about to look
// at the lanes and wait (the watch stands there with the lock let go).
// Whatever changed meanwhile, the watch tells each folder's outage. The test
// learns that the write began through a relaxed flag, which orders nothing:
// a read of the lanes in the span where the watch stands, without taking the
// lock again, is a race that ThreadSanitizer reports every time
// (./test.sh --tsan).
TEST_F(SaveImageThread, TheWatchReadsTheLanesUnderTheirLockWhileTheyChange)
{
    using Point = save_image_thread::WatchPoint;
    struct Writes {
        std::atomic<int> begun{0}; // relaxed: no order with the test's thread
        std::mutex mutex;
        std::condition_variable changed;
        bool open = false;
    };
    const auto writes = std::make_shared<Writes>();
    // Every write hangs until the test lets the folders go.
    const auto writer = [writes](const ImageUtil::Image&, ImageFileKind, const std::wstring& path, int) {
        writes->begun.fetch_add(1, std::memory_order_relaxed);
        {
            std::unique_lock lock(writes->mutex);
            writes->changed.wait(lock, [&] { return writes->open; });
        }
        std::ofstream(app::path_from_wide(path)) << "image";
    };
    WatchStops watch;
    // The watch's first stop is where it comes first, before its first look
    // at the lanes.
    watch.arm(Point::Waits);
    Outages outages;
    std::atomic<int64_t> now{10'000};
    save_image_thread thread(
        writer, [&] { return now.load(); }, {}, watch.hold());
    thread.onFolderNotAnswering = outages.callback();
    // A lane's state changes: its write begins. Each lane begun while the
    // watch stands sorts before those begun earlier, so that a look at the
    // lanes that ends at the first one writing reads it too.
    const auto beginWrite = [&](const char* folder) {
        const int before = writes->begun.load(std::memory_order_relaxed);
        fs::create_directories(dir / folder);
        thread.push(small_image(), wide(dir / folder / "held.png"), 90);
        for (const auto until = std::chrono::steady_clock::now() + kWaitLimit;
             writes->begun.load(std::memory_order_relaxed) == before;) {
            if (std::chrono::steady_clock::now() > until)
                return false;
            std::this_thread::yield();
        }
        return true;
    };

    // A lane changes while the watch stands where it was to stop; then the
    // watch goes on, to stop next at the point given.
    const auto changeWhileStopped = [&](const char* folder, std::optional<Point> next) {
        if (!watch.waitStopped())
            return false;
        const bool begun = beginWrite(folder);
        if (next)
            watch.arm(*next);
        watch.goOn();
        return begun;
    };
    // Once a write is out, the watch wakes now and then whatever it is told.
    ASSERT_TRUE(changeWhileStopped("c-first", Point::Woke));
    ASSERT_TRUE(changeWhileStopped("b-while-woken", Point::Waits));
    ASSERT_TRUE(changeWhileStopped("a-while-waiting", std::nullopt));

    now += save_image_thread::kNoAnswerMs;
    ASSERT_TRUE(outages.waitFor(3));
    std::set<std::string> told;
    for (const auto& [folder, lost] : outages.told())
        told.insert(folder);
    EXPECT_EQ(told, (std::set<std::string>{(dir / "c-first").string(), (dir / "b-while-woken").string(),
                                           (dir / "a-while-waiting").string()}));
    {
        std::lock_guard lock(writes->mutex);
        writes->open = true;
        writes->changed.notify_all();
    }
    thread.waitUntilIdle();
}

// The same where the watch cannot be stopped: it looks at the lanes with the
// lock held from where it woke (or passed its stop) to its wait, so a lane
// changes only between those, and a look there with the lock let go meets a
// lane's change only when the change falls into the moment the lock is let
// go. Here lanes of several folders change all the time while the watch
// turns with each write begun, so those moments come by the thousand and
// some of them meet a change, which ThreadSanitizer reports. Every image is
// written meanwhile.
TEST_F(SaveImageThread, TheWatchReadsTheLanesUnderTheirLockWhileManyChangeAtOnce)
{
    const auto writer = [](const ImageUtil::Image&, ImageFileKind, const std::wstring& path, int) {
        std::ofstream(app::path_from_wide(path)) << "image";
    };
    save_image_thread thread(writer);
    constexpr int kFolders = 8;
    constexpr int kRounds = 150;
    std::vector<fs::path> folders;
    for (int f = 0; f < kFolders; ++f) {
        folders.push_back(dir / std::to_string(f));
        fs::create_directories(folders.back());
    }
    std::atomic<int> written{0};
    std::atomic<int> failed{0};
    for (int round = 0; round < kRounds; ++round) {
        // One image a folder at a time, well within the bound on images held.
        for (const fs::path& folder : folders)
            thread.push(small_image(), wide(folder / (std::to_string(round) + ".png")), 90,
                        [&](app::SaveOutcome outcome, const app::SaveReason&) {
                            (outcome == app::SaveOutcome::Written ? written : failed).fetch_add(1);
                        });
        thread.waitUntilIdle();
    }
    EXPECT_EQ(written.load(), kFolders * kRounds);
    EXPECT_EQ(failed.load(), 0);
}

// The end neither sweeps nor waits for a folder known not to answer: with
// images pending on it and its sweep of stale temporaries held there too (the
// first look at the folder), the end keeps its deadline only for what
// answers, and says what it left. A sweep that has not come back from its
// folder for the limit counts as such a folder, whatever its writes did.
TEST_F(SaveImageThread, TheEndDoesNotWaitForTheSweepOfAFolderThatDoesNotAnswer)
{
    struct Case {
        const char* name;
        bool writeHangs; // the outage is known from a write; else from the sweep alone
    };
    const Case cases[] = {{"its write hangs", true}, {"its sweep hangs", false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path hung = dir / fmt::format("share-{}", c.writeHangs);
        fs::create_directories(hung);
        const SweepHold hold;
        app::StaleTemporaries stale;
        stale.reached = [hold, folder = hung.string()](const std::string& at) {
            if (at == folder)
                hold.here();
        };
        FolderGate gate;
        if (c.writeHangs)
            gate.hold(hung);
        Outcomes outcomes;
        Outages outages;
        std::atomic<int64_t> now{10'000};
        LogCapture log;
        app::ProgramEnd::reset();
        auto writer = std::make_unique<save_image_thread>(
            gate.writer(), [&] { return now.load(); }, std::move(stale));
        writer->onFolderNotAnswering = outages.callback();
        writer->push(small_image(), wide(hung / "first.png"), 90, outcomes.of("first.png"));
        ASSERT_TRUE(hold.waitHeld()) << "the sweep never came to the folder";
        if (c.writeHangs) {
            ASSERT_TRUE(gate.waitEntered(hung, 1));
            writer->push(small_image(), wide(hung / "pending.png"), 90, outcomes.of("pending.png"));
        } else {
            ASSERT_TRUE(outcomes.waitFor("first.png"));
        }
        now += save_image_thread::kNoAnswerMs;
        if (c.writeHangs) {
            ASSERT_TRUE(outages.waitFor(1));
        }

        // A deadline far beyond the wait below: waiting for it is the fault.
        auto ending = std::async(std::launch::async, [&writer] { return writer->finish(4 * kWaitLimit); });
        const bool ended = ending.wait_for(kWaitLimit) == std::future_status::ready;
        hold.letGo();
        if (c.writeHangs)
            gate.letGo(hung);
        ASSERT_TRUE(ended) << "the end waited for a folder known not to answer";
        EXPECT_FALSE(ending.get());
        EXPECT_TRUE(app::ProgramEnd::leftRunning());
        app::ProgramEnd::reset();
        EXPECT_EQ(log.count(spdlog::level::warn, "The sweep of stale temporary files in '" + hung.string() +
                                                     "' is not waited for: the folder does not answer"),
                  1);
        EXPECT_EQ(log.count(spdlog::level::warn, "did not end within"), 0);
        EXPECT_EQ(log.count(spdlog::level::info, "The image writer's end took"), 1);
        if (c.writeHangs) {
            EXPECT_EQ(log.count(spdlog::level::err, "stopped waiting after"), 1)
                << ::testing::PrintToString(log.texts(spdlog::level::err));
        }
        writer.reset();
        // The sweep left to run keeps its copy of the hold until it ends.
        EXPECT_TRUE(hold.waitAlone()) << "the sweep left to run never ended";
    }
}

// The end gives up on a writer whose folder does not answer: it names the
// images that are not written, leaves the program running (its static
// objects stay while the write goes on) and, when the write returns at last,
// logs nothing and calls nobody: the log is shut down by then. Here the
// image's name was taken meanwhile, which the writer would otherwise log.
TEST_F(SaveImageThread, AWriterGivenUpAtTheEndLeavesTheProgramRunningAndSaysNothingMore)
{
    const fs::path hung = dir / "share";
    fs::create_directories(hung);
    FolderGate gate;
    gate.hold(hung);
    gate.setAfterWrite([hung](const fs::path&) { std::ofstream(hung / "held.png") << "another program's"; });
    std::atomic<int64_t> now{0};
    Reports reports;
    std::atomic<int> told{0};
    const auto token = std::make_shared<int>(0); // held by the items while they live
    LogCapture log;
    app::ProgramEnd::reset();
    auto writer = std::make_unique<save_image_thread>(gate.writer(), [&] { return now.load(); });
    writer->onSaveFailed = [&](const std::wstring& text) { reports.add(text); };
    const auto done = [&told, &token] {
        return [&told, token](app::SaveOutcome, const std::string&) { ++told; };
    };
    Outcomes outcomes;
    writer->push(small_image(), wide(hung / "held.png"), 90, done());
    ASSERT_TRUE(gate.waitEntered(hung, 1));
    writer->push(small_image(), wide(hung / "waits.png"), 90, done());
    writer->push(small_image(), wide(dir / "elsewhere.png"), 90, outcomes.of("elsewhere.png"));
    ASSERT_TRUE(outcomes.waitFor("elsewhere.png"));

    EXPECT_FALSE(writer->finish(std::chrono::milliseconds(50)));
    EXPECT_TRUE(app::ProgramEnd::leftRunning());
    app::ProgramEnd::reset();
    EXPECT_EQ(log.count(spdlog::level::err,
                        fmt::format("The image writer did not finish within 50 ms: 2 images are not written: "
                                    "'{}', '{}'",
                                    (hung / "held.png").string(), (hung / "waits.png").string())),
              1)
        << ::testing::PrintToString(log.texts(spdlog::level::err));
    writer.reset();
    const size_t atTheEnd = log.lines().size();

    gate.letGo(hung);
    // The lane lets its item go once its write has returned.
    for (auto until = std::chrono::steady_clock::now() + kWaitLimit;
         token.use_count() > 1 && std::chrono::steady_clock::now() < until;)
        std::this_thread::yield();
    ASSERT_EQ(token.use_count(), 1) << "the write left to its folder never returned";
    EXPECT_TRUE(fs::exists(hung / "held_1.png")) << "the write went on under the next free name";
    std::vector<std::string> after;
    for (const LogLine& line : log.lines())
        after.push_back(line.text);
    after.erase(after.begin(), after.begin() + static_cast<std::ptrdiff_t>(atTheEnd));
    EXPECT_TRUE(after.empty()) << ::testing::PrintToString(after);
    EXPECT_EQ(told.load(), 0);
    EXPECT_TRUE(reports.texts().empty());
}

// Why an image was not written reads in the user's language where the
// program says it, and in English in the log; what the system says (the
// reason a folder cannot be made) stays as the system gives it.
TEST_F(SaveImageThread, WhyAnImageIsNotWrittenReadsInTheUsersLanguage)
{
    Localization::loadFromText(
        R"({"Messages": {"ImageKindUnknown": "\u201e{0}\u201c endet nicht auf .bmp",
                         "ImageFolderNotMade": "\u201e{0}\u201c: Ordner \u201e{1}\u201c fehlt: {2}"}})",
        L"de-DE");
    std::ofstream(dir / "blocker") << "a file where a folder is wanted";
    const std::string raw = (dir / "shot.raw").string();
    const std::string blocked = (dir / "blocker" / "shot.png").string();
    const struct {
        std::string path;
        bool makeFolder;
        std::string logged;
        std::string shown;
    } rows[] = {
        {raw, false, "'" + raw + "' does not end in .bmp, .png, .jpg, .jpeg, .tif or .tiff",
         "\u201e" + raw + "\u201c endet nicht auf .bmp"},
        {blocked, true,
         "Cannot write '" + blocked + "': its folder '" + (dir / "blocker").string() +
             "' cannot be made: Not a directory",
         "\u201e" + blocked + "\u201c: Ordner \u201e" + (dir / "blocker").string() +
             "\u201c fehlt: Not a directory"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.path);
        std::promise<app::SaveReason> told;
        LogCapture log;
        {
            save_image_thread writer([](const ImageUtil::Image&, ImageFileKind, const std::wstring& path,
                                        int) { std::ofstream(app::path_from_wide(path)) << "image"; });
            app::ImagePlacement placement;
            placement.makeFolder = row.makeFolder;
            writer.push(
                small_image(), app::utf8_to_wide(row.path), 90,
                [&told](app::SaveOutcome, const app::SaveReason& reason) { told.set_value(reason); },
                placement);
            writer.waitUntilIdle();
        }
        const app::SaveReason reason = told.get_future().get();
        EXPECT_EQ(reason.text, row.logged);
        EXPECT_EQ(app::wide_to_utf8(reason.shown), row.shown);
        EXPECT_EQ(log.count(spdlog::level::err, "failed to save image: " + row.logged), 1);
    }
    Localization::loadFromText("{}", L"en-US");
}
