// How a video file ends other than by a plain finish: a write that fails, a
// file cut off before it was finished, a finish cut short (the program's end
// asked for again), also while a write to the file does not return, and a
// recording killed mid-way or while it is finished.

#include "ImageDecoders.h"
#include "VideoEncoderTestSupport.h"

#include "media/HeldFile.h"
#include "media/PixelFormats.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <csignal>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

extern "C" {
#include <libavutil/error.h>
}

namespace vsxsim::media::test {
namespace {

// Limits the size of the files this process writes (RLIMIT_FSIZE, from any
// thread) until it goes: a write past the limit fails with EFBIG, the signal
// it would raise being ignored meanwhile.
class FileSizeLimit {
public:
    FileSizeLimit()
    {
        getrlimit(RLIMIT_FSIZE, &saved_);
        old_handler_ = std::signal(SIGXFSZ, SIG_IGN);
    }
    ~FileSizeLimit()
    {
        lift();
        std::signal(SIGXFSZ, old_handler_);
    }
    FileSizeLimit(const FileSizeLimit&) = delete;
    FileSizeLimit& operator=(const FileSizeLimit&) = delete;

    bool set(uintmax_t bytes)
    {
        rlimit limited = saved_;
        limited.rlim_cur = static_cast<rlim_t>(bytes);
        return setrlimit(RLIMIT_FSIZE, &limited) == 0;
    }
    void lift() { setrlimit(RLIMIT_FSIZE, &saved_); }

private:
    rlimit saved_{};
    void (*old_handler_)(int) = SIG_DFL;
};

// A write that fails on the worker (here: the file-size limit) is reported by
// a following add() and by finish().
TEST(VideoEncoder, ReportsAFailedWriteOnTheNextAddAndAtFinish)
{
    TempDir dir;
    const std::string path = dir.file("clip.mkv");
    FileSizeLimit limit;
    ASSERT_TRUE(limit.set(20000));

    VideoEncoder encoder;
    Status status = encoder.begin(path, pixfmt::BGR8, 64, 48, 25.0, {});
    ASSERT_TRUE(status.ok()) << status.message;
    for (uint32_t i = 0; i < 400 && status.ok(); ++i) {
        const TestImage frame = noise_frame(pixfmt::BGR8, 64, 48, i);
        status = encoder.add(frame.view());
    }
    const std::string expected = "Cannot write '" + path + "': File too large";
    EXPECT_EQ(status.code, kFileIO);
    EXPECT_EQ(status.message, expected);
    const Status finished = encoder.finish();
    EXPECT_EQ(finished.code, kFileIO);
    EXPECT_EQ(finished.message, expected);
    EXPECT_FALSE(encoder.is_open());
}

// A write that fails (a full disk; here the file-size limit) leaves the file
// ending at its last whole fragment (MP4, MOV), cluster (Matroska) or frame
// (AVI): every packet a reader finds lies in the file, the whole file decodes
// without an error, what is read back (the frames and the time the end of a
// recording tells) is what a player of the file gets, and no fragment that
// went to the file whole is lost: the frames lost are those of the fragment
// whose write failed and of the one still open, half a second each at most.
// A write of the fragment index at the finish that fails keeps every frame.
// The file used to end with the part of a fragment that its write got out:
// the demuxer listed frames past the file's end, counted them into its
// duration, and ffmpeg reported a partial file and invalid data.
TEST(VideoEncoder, AFailedWriteLeavesTheFileEndingAtItsLastWholeFragment)
{
    enum class Fails { WhileRecording, AtTheFragmentIndex };
    const struct {
        const char* name;
        int codec;
        Fails when;
    } rows[] = {
        {"full.mp4", kH264, Fails::WhileRecording},      {"full.mp4", kH265, Fails::WhileRecording},
        {"full.mov", kH264, Fails::WhileRecording},      {"full.mkv", kH265, Fails::WhileRecording},
        {"full.avi", kH264, Fails::WhileRecording},      {"index.mp4", kH264, Fails::AtTheFragmentIndex},
        {"index.mp4", kH265, Fails::AtTheFragmentIndex},
    };
    constexpr double kFps = 12;
    // At most the fragment or cluster whose write failed (half a second of
    // frames, a cluster a frame more) and the frame that began the next.
    constexpr int64_t kMostLost = static_cast<int64_t>(kFps / 2) + 2;
    // Room after the file's header for some ten fragments of small frames,
    // fewer than the stamps tell apart.
    constexpr uintmax_t kRoom = 5000;
    constexpr uint32_t kIndexFrames = 30;
    const Stamp stamp{160, 128, 8};
    TempDir dir;
    for (const auto& row : rows) {
        const std::string path = dir.file(row.name);
        SCOPED_TRACE(std::string(row.name) + (row.codec == kH265 ? ", H.265" : ", H.264"));
        const std::string extension = std::filesystem::path(path).extension().string();
        const bool fragments = extension == ".mp4" || extension == ".mov";
        FileSizeLimit limit;
        VideoSettings settings = with_codec(row.codec);
        // The finish's writes once the encoder has returned the last frame:
        // the last fragment and then the fragment index, each in one write
        // (the frames are small), and the disk fills up after the first.
        std::atomic<bool> last_frame_encoded{false};
        std::atomic<int> finish_writes{0};
        if (row.when == Fails::AtTheFragmentIndex) {
            settings.frame_encoded = [&](int64_t frames) -> Status {
                if (frames == kIndexFrames)
                    last_frame_encoded = true;
                return {};
            };
            settings.before_write = [&] {
                std::error_code ignored;
                if (last_frame_encoded && ++finish_writes == 2)
                    limit.set(std::filesystem::file_size(path, ignored) + 8);
            };
        }
        VideoEncoder encoder;
        ASSERT_TRUE(encoder.begin(path, pixfmt::Mono8, stamp.width, stamp.height, kFps, settings).ok());
        if (row.when == Fails::WhileRecording) {
            ASSERT_TRUE(limit.set(std::filesystem::file_size(path) + kRoom));
        }
        Status added;
        for (uint32_t i = 0;
             added.ok() && i < (row.when == Fails::WhileRecording ? stamp.cells() : kIndexFrames); ++i)
            added = encoder.add(stamped_frame(pixfmt::Mono8, stamp, i).view());
        const Status finished = encoder.finish();
        const int64_t encoded = encoder.progress()->encoded;
        limit.lift();
        const std::string expected = "Cannot write '" + path + "': File too large";
        if (row.when == Fails::WhileRecording) {
            EXPECT_EQ(added.message, expected) << "the writes did not fail while recording";
        } else {
            EXPECT_TRUE(added.ok()) << added.message;
            EXPECT_EQ(finish_writes, 2) << "the finish wrote the fragment index with the last fragment";
        }
        EXPECT_EQ(finished.code, kFileIO);
        EXPECT_EQ(finished.message, expected);

        if (fragments) {
            // The movie header and then fragments, each header (moof) with its
            // frames (mdat), the last one ending at the file's end.
            const std::vector<uint8_t> bytes = read_file(path);
            const std::vector<Mp4Box> boxes = top_level_boxes(bytes);
            ASSERT_GE(boxes.size(), 4u);
            EXPECT_EQ(boxes[0].type, "ftyp");
            EXPECT_EQ(boxes[1].type, "moov");
            std::string out_of_place;
            for (size_t i = 2; i < boxes.size(); ++i)
                if (boxes[i].type != (i % 2 == 0 ? "moof" : "mdat"))
                    out_of_place += " " + boxes[i].type + " at " + std::to_string(boxes[i].at);
            EXPECT_EQ(out_of_place, "");
            EXPECT_EQ(boxes.back().type, "mdat");
            EXPECT_EQ(boxes.back().at + boxes.back().size, bytes.size()) << "the last fragment is cut off";
        }
        if (extension == ".avi") {
            // The headers and then the frames' chunks, each whole with its
            // pad byte, the last one ending at the file's end.
            const std::vector<uint8_t> bytes = read_file(path);
            const std::vector<RiffChunk> chunks = riff_leaf_chunks(bytes);
            ASSERT_GE(bytes.size(), 12u);
            EXPECT_EQ(std::string(bytes.begin(), bytes.begin() + 4), "RIFF");
            EXPECT_EQ(std::string(bytes.begin() + 8, bytes.begin() + 12), "AVI ");
            ASSERT_FALSE(chunks.empty());
            EXPECT_TRUE(chunks.back().whole)
                << chunks.back().id << " at " << chunks.back().at << " runs past "
                << "the file's end at " << bytes.size();
            EXPECT_EQ(chunks.back().id, "00dc");
            EXPECT_EQ(chunks.back().end, bytes.size());
        }
        const PacketReading packets = read_packets(path);
        EXPECT_EQ(packets.not_whole, 0) << "of " << packets.packets << " packets";
        EXPECT_EQ(packets.end, AVERROR_EOF) << "reading ended at a fault";
        EXPECT_EQ(ffmpeg_decode_errors(path), "");

        // What a player gets: every frame the file's packets hold, in order,
        // and the duration the container states (where it states one).
        const ProbedVideo video = probe_video(path);
        const VideoFileContents contents = read_video_contents(path);
        EXPECT_EQ(contents.frames, packets.packets);
        EXPECT_EQ(contents.frames, static_cast<int64_t>(video.frames.size()));
        EXPECT_EQ(contents.frames, ffprobe_frame_count(path));
        // The frames from the first on, in order; a frame coded ahead of
        // B-frames that were in the fragment lost may follow after a gap.
        const std::vector<int> stamps = stamps_of(video, stamp);
        ASSERT_FALSE(stamps.empty());
        EXPECT_EQ(stamps.front(), 0);
        EXPECT_TRUE(std::adjacent_find(stamps.begin(), stamps.end(), std::greater_equal<int>()) ==
                    stamps.end());
        if (fragments) {
            ASSERT_GT(video.duration, 0);
            EXPECT_NEAR(contents.seconds, video.duration, 1e-5);
        }
        if (row.when == Fails::WhileRecording) {
            EXPECT_LE(encoded - contents.frames, kMostLost) << "of " << encoded << " frames encoded";
        } else {
            EXPECT_EQ(stamps, count_up(static_cast<int>(kIndexFrames)));
            EXPECT_NEAR(contents.seconds, kIndexFrames / kFps, 1e-5);
        }
        std::filesystem::remove(path);
    }
}

// MP4 is written in fragments: a recording cut off before it was finished
// (a crash, a power cut) still plays up to its last complete fragment.
TEST(VideoEncoder, AnInterruptedMp4StaysPlayable)
{
    TempDir dir;
    const Stamp stamp{64, 48, 8};
    VideoSettings settings;
    settings.keyframe_interval = 5;
    VideoEncoder encoder;
    ASSERT_TRUE(encoder.begin(dir.file("clip.mp4"), pixfmt::BGRa8, 64, 48, 25.0, settings).ok());
    ASSERT_TRUE(add_stamped(encoder, pixfmt::BGRa8, stamp, 0, 30).ok());
    ASSERT_TRUE(encoder.finish().ok());

    // The top-level boxes: the movie header comes first, then the fragments.
    const std::vector<uint8_t> bytes = read_file(dir.file("clip.mp4"));
    std::vector<std::string> boxes;
    std::vector<size_t> fragment_starts;
    for (const Mp4Box& box : top_level_boxes(bytes)) {
        if (box.type == "moof")
            fragment_starts.push_back(box.at);
        if (boxes.empty() || boxes.back() != box.type)
            boxes.push_back(box.type);
        ASSERT_GE(box.size, 8u);
    }
    ASSERT_GE(boxes.size(), 3u);
    EXPECT_EQ(boxes[0], "ftyp");
    EXPECT_EQ(boxes[1], "moov");
    ASSERT_GE(fragment_starts.size(), 3u);

    // Cut before the last fragment: what came before still decodes, in order.
    std::ofstream(dir.file("cut.mp4"), std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()),
               static_cast<std::streamsize>(fragment_starts.back()));
    const ProbedVideo cut = probe_video(dir.file("cut.mp4"));
    ASSERT_GE(cut.frames.size(), 10u);
    ASSERT_LT(cut.frames.size(), 30u);
    EXPECT_EQ(stamps_of(cut, stamp), count_up(static_cast<int>(cut.frames.size())));
}

// Holds an encoder after its frame `at` until released: an encoder that has
// returned that many frames and then takes its time over the next.
struct EncoderGate {
    explicit EncoderGate(int64_t at) : at(at) {}
    const int64_t at;
    std::mutex mutex;
    std::condition_variable changed;
    bool reached = false;
    bool open = false;

    // The hook for VideoSettings::frame_encoded; `alive` goes with the file.
    std::function<Status(int64_t)> hook(const std::shared_ptr<int>& alive)
    {
        return [this, alive](int64_t frames) -> Status {
            if (frames != at)
                return {};
            std::unique_lock<std::mutex> lock(mutex);
            reached = true;
            changed.notify_all();
            changed.wait(lock, [this] { return open; });
            return {};
        };
    }
    bool wait_reached()
    {
        std::unique_lock<std::mutex> lock(mutex);
        return changed.wait_for(lock, kPatience, [this] { return reached; });
    }
    void release()
    {
        std::lock_guard<std::mutex> lock(mutex);
        open = true;
        changed.notify_all();
    }
};

// Waits until the file's last owner (a thread of the encoder) has let it go.
bool released(const std::weak_ptr<int>& alive)
{
    const auto give_up = std::chrono::steady_clock::now() + kPatience;
    while (!alive.expired() && std::chrono::steady_clock::now() < give_up)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    return alive.expired();
}

// A finish cut short from another thread (the program's end asked for again)
// while the encoder holds frames and takes its time over the next: it ends at
// once with the frames the encoder has returned, a playable file, and leaves
// out the frames it holds and those waiting for it (an add waiting for room
// fails); the encoder's thread, still busy, lets the file go when it is done.
TEST(VideoEncoder, ACutFinishKeepsWhatWasEncodedAndEndsAtOnce)
{
    const struct {
        const char* name;
        int codec;
    } rows[] = {{"cut.mp4", kH264}, {"cut.mkv", kH265}, {"cut.avi", kH264}};
    constexpr int64_t kEncoded = 6;
    const Stamp stamp{64, 48, 8};
    TempDir dir;
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        const std::string path = dir.file(row.name);
        EncoderGate gate(kEncoded);
        auto alive = std::make_shared<int>();
        const std::weak_ptr<int> watch = alive;
        VideoSettings settings = with_codec(row.codec);
        settings.frame_encoded = gate.hook(alive);
        alive.reset();
        VideoEncoder encoder;
        ASSERT_TRUE(encoder.begin(path, pixfmt::Mono8, 64, 48, 12, settings).ok());
        settings.frame_encoded = nullptr; // the file's own copy is left
        // Frames go on coming while the encoder is held, until one waits for room.
        auto adding =
            std::async(std::launch::async, [&] { return add_stamped(encoder, pixfmt::Mono8, stamp, 0, 40); });
        ASSERT_TRUE(gate.wait_reached());
        auto finishing = std::async(std::launch::async, [&] { return encoder.finish(); });
        EXPECT_EQ(finishing.wait_for(std::chrono::milliseconds(200)), std::future_status::timeout)
            << "the finish waits for the encoder";
        encoder.cut();
        const bool ended = finishing.wait_for(kPatience) == std::future_status::ready &&
                           adding.wait_for(kPatience) == std::future_status::ready;
        const int64_t left_out = encoder.progress()->pending();
        gate.release();
        ASSERT_TRUE(ended) << "the cut did not end the finish";
        const Status finished = finishing.get();
        EXPECT_TRUE(finished.ok()) << finished.message;
        EXPECT_EQ(adding.get().code, kInvalidState) << "an add after the cut";
        EXPECT_GT(left_out, 0);
        const ProbedVideo video = probe_video(path);
        EXPECT_EQ(video.frames.size(), static_cast<size_t>(kEncoded));
        EXPECT_EQ(ffprobe_frame_count(path), kEncoded);
        EXPECT_TRUE(released(watch)) << "the encoder's thread kept the file";
    }
}

// Holds every write to a file once armed, until released: a disk that does
// not answer.
struct WriteGate {
    std::mutex mutex;
    std::condition_variable changed;
    bool armed = false;
    bool waiting = false; // a write waits
    bool open = false;

    void pass()
    {
        std::unique_lock<std::mutex> lock(mutex);
        if (!armed)
            return;
        waiting = true;
        changed.notify_all();
        changed.wait(lock, [this] { return open; });
    }
    void arm()
    {
        std::lock_guard<std::mutex> lock(mutex);
        armed = true;
    }
    bool wait_waiting()
    {
        std::unique_lock<std::mutex> lock(mutex);
        return changed.wait_for(lock, kPatience, [this] { return waiting; });
    }
    void release()
    {
        std::lock_guard<std::mutex> lock(mutex);
        open = true;
        changed.notify_all();
    }
};

// A finish whose write does not return (a disk that does not answer) ends
// when it is cut short, saying so, and leaves the write to its thread, which
// lets the file go once the write returns.
TEST(VideoEncoder, ACutFinishGivesUpAWriteThatDoesNotReturn)
{
    TempDir dir;
    const std::string path = dir.file("stuck.mkv");
    auto gate = std::make_shared<WriteGate>();
    auto alive = std::make_shared<int>();
    const std::weak_ptr<int> watch = alive;
    VideoSettings settings;
    settings.before_write = [gate, alive] { gate->pass(); };
    alive.reset();
    VideoEncoder encoder;
    ASSERT_TRUE(encoder.begin(path, pixfmt::BGRa8, 320, 240, 12, settings).ok());
    settings.before_write = nullptr;
    gate->arm();
    auto adding = std::async(std::launch::async, [&] {
        Status status;
        for (uint32_t i = 0; status.ok() && i < 400; ++i)
            status = encoder.add(make_image(pixfmt::BGRa8, 320, 240, 0, [i](uint32_t x, uint32_t y) {
                                     const uint32_t n =
                                         (x * 7919u + y * 104729u + i * 15485863u) * 2654435761u;
                                     return Rgb16{static_cast<uint16_t>(n), static_cast<uint16_t>(n >> 8),
                                                  static_cast<uint16_t>(n >> 16)};
                                 }).view());
        return status;
    });
    EXPECT_TRUE(gate->wait_waiting()) << "no write to the file came";
    auto finishing = std::async(std::launch::async, [&] { return encoder.finish(); });
    encoder.cut();
    const bool ended = finishing.wait_for(kPatience) == std::future_status::ready &&
                       adding.wait_for(kPatience) == std::future_status::ready;
    const bool heldMeanwhile = file_in_use(path);
    // The disk answers again: the write returns, and the file's last writer
    // lets it go.
    gate->release();
    EXPECT_TRUE(ended) << "the cut did not end the finish";
    const Status finished = finishing.get();
    EXPECT_EQ(finished.code, kFileIO);
    EXPECT_NE(finished.message.find("a write to it does not return"), std::string::npos) << finished.message;
    EXPECT_TRUE(heldMeanwhile) << "the file was let go while a write to it waited";
    EXPECT_TRUE(released(watch)) << "the encoder's threads kept the file";
    EXPECT_FALSE(file_in_use(path)) << "the file was never closed";
}

// Runs RecordUntilKilled with the arguments after the program's name, reads
// its reports until one is `ready`, runs `before_kill` and kills it with
// SIGKILL; `after_kill` then reads the reports it wrote before it died.
void run_and_kill(std::vector<std::string> arguments, const std::function<bool(const char* line)>& ready,
                  const std::function<void()>& before_kill = {},
                  const std::function<void(const char* line)>& after_kill = {})
{
    int pipe_fds[2];
    ASSERT_EQ(::pipe2(pipe_fds, O_CLOEXEC), 0);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, pipe_fds[1], STDOUT_FILENO);
    arguments.insert(arguments.begin(), VSXCORE_RECORDER);
    std::vector<char*> argv;
    for (std::string& argument : arguments)
        argv.push_back(argument.data());
    argv.push_back(nullptr);
    pid_t pid = -1;
    const int spawned = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    ::close(pipe_fds[1]);
    ASSERT_EQ(spawned, 0) << argv[0];
    std::FILE* out = ::fdopen(pipe_fds[0], "r");
    bool seen = false;
    char line[64];
    while (!seen && std::fgets(line, sizeof line, out))
        seen = ready(line);
    if (seen && before_kill)
        before_kill();
    ::kill(pid, SIGKILL);
    int status = 0;
    ::waitpid(pid, &status, 0);
    while (after_kill && std::fgets(line, sizeof line, out))
        after_kill(line);
    std::fclose(out);
    ASSERT_TRUE(seen) << "the recorder ended early";
    ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL);
}

// What RecordUntilKilled reported before it was killed: the frames it had
// handed to its encoder, those the encoder had handed on to the muxer, and
// the largest number of frames added but not yet handed on that any "added"
// report found (each comes after the reports of the frames the encoder
// returned for all frames but the last two added: the worker encodes the one
// before while the last waits for it).
struct RecorderReports {
    int added = 0;
    int encoded = 0;
    int most_held = 0;

    void read(const char* line)
    {
        int count = 0;
        if (std::sscanf(line, "encoded %d", &count) == 1)
            encoded = std::max(encoded, count);
        if (std::sscanf(line, "added %d", &count) == 1) {
            added = std::max(added, count);
            most_held = std::max(most_held, count - encoded);
        }
    }
};

// Runs RecordUntilKilled on `path` at `fps` until its encoder has handed
// `frames` frames on to the muxer, then kills it with SIGKILL. The recorder
// goes on handing frames over until the kill, so the writer is as full as it
// gets. Every report it wrote before it died is read.
RecorderReports record_and_kill(const std::string& path, int codec, double fps, int frames)
{
    RecorderReports reports;
    run_and_kill(
        {path, std::to_string(codec), std::to_string(fps)},
        [&](const char* line) {
            reports.read(line);
            return reports.encoded >= frames;
        },
        {}, [&](const char* line) { reports.read(line); });
    return reports;
}

// A recording killed mid-way keeps what the muxer had completed before the
// kill, however far the writer had fallen behind the camera: it is judged
// against what the recorder reported having handed on, not against the time.
// Lost are the frame waiting for the encoder, the frame being encoded and
// the frames the encoder holds back (a little under half a second's worth),
// and of what the encoder had handed on to the muxer the open fragment (MP4,
// MOV: under half a second of video) or cluster (Matroska: half a second and
// a frame by presentation time, with the B-frames coded after its first
// frame), and the frames coded ahead of B-frames lost with it. The kill comes
// just before a key frame, where a fragment or cluster cut at key frames
// alone would hold two seconds.
// (A suite of its own: the runs at narrower kernel levels would only repeat it.)
TEST(KilledRecording, KeepsAllButTheOpenFragmentOfWhatWasHandedOn)
{
    const struct {
        const char* name;
        int codec;
        double fps;
    } rows[] = {
        {"killed.mp4", kH264, 12}, {"killed.mp4", kH265, 12}, {"killed.mov", kH264, 12},
        {"killed.mkv", kH264, 12}, {"killed.mkv", kH265, 12}, {"killed.avi", kH264, 12},
        {"killed.mp4", kH264, 30}, {"killed.mkv", kH265, 30},
    };
    // The most B-frames either encoder puts between two other frames.
    constexpr int kMostBFrames = 4;
    TempDir dir;
    for (const auto& row : rows) {
        SCOPED_TRACE(std::string(row.name) + (row.codec == kH265 ? ", H.265, " : ", H.264, ") +
                     std::to_string(row.fps) + " fps");
        const std::string path = dir.file(row.name);
        const int halfASecond = static_cast<int>(row.fps / 2);
        // Key frames come two seconds apart: killed two frames before the third.
        const RecorderReports reports =
            record_and_kill(path, row.codec, row.fps, static_cast<int>(2 * 2 * row.fps) - 2);
        EXPECT_LE(reports.most_held, 2 + halfASecond)
            << "frames added that the encoder had not handed on, of " << reports.added;
        // The frames from the first on, in order; frames coded ahead of
        // B-frames that never reached the file may follow after a gap.
        const ProbedVideo video = probe_video(path);
        const std::vector<int> stamps = stamps_of(video, kRecorderStamp);
        int kept = 0;
        while (kept < static_cast<int>(stamps.size()) && stamps[static_cast<size_t>(kept)] == kept)
            ++kept;
        EXPECT_GE(kept, reports.encoded - (halfASecond + 1 + 2 * kMostBFrames))
            << "handed on " << reports.encoded << " of " << reports.added << " added, kept " << kept
            << " of the " << stamps.size() << " in the file";
        EXPECT_TRUE(std::adjacent_find(stamps.begin(), stamps.end(), std::greater_equal<int>()) ==
                    stamps.end());
        EXPECT_EQ(ffprobe_frame_count(path), static_cast<int>(stamps.size())) << "as a player reads it";
        std::filesystem::remove(path);
    }
}

// Waits until the file at path holds `frames` frames as a player reads it
// from the disk (what the writer has written, not what it keeps in memory);
// the number it holds at the end.
int64_t wait_until_file_holds(const std::string& path, int64_t frames, std::chrono::seconds limit)
{
    const auto give_up = std::chrono::steady_clock::now() + limit;
    int64_t held = read_video_contents(path).frames;
    while (held < frames && std::chrono::steady_clock::now() < give_up) {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        held = read_video_contents(path).frames;
    }
    return held;
}

// A recording killed while it is finished, its encoder slow (a busy machine):
// the encoder returns a frame now and then, each going to the muxer, whose
// fragment or cluster completes only when a frame past its half second of
// video comes, seconds of wall time later. Once the encoder has returned its
// last frame and returns no more, every frame it returned reaches the file
// on the disk by itself, at its time (the file is cut into fragments by the
// wall time, between frames with gaps), and a kill then keeps them all and
// none it did not return. The file used to hold none of the last fragment's
// frames, and no frame at all (a header of 3,180 bytes) when the kill came
// before the first fragment was complete.
TEST(KilledRecording, KeepsEveryFrameTheEncoderReturnedBeforeTheKill)
{
    const struct {
        const char* name;
        int codec;
    } rows[] = {
        {"finishing.mp4", kH264}, {"finishing.mov", kH264}, {"finishing.mkv", kH264},
        {"finishing.avi", kH264}, {"finishing.mp4", kH265}, {"finishing.mkv", kH265},
    };
    constexpr double kFps = 12;
    constexpr int kStop = 26;    // frames handed over before the stop
    constexpr int kEncoded = 20; // frames the encoder returns
    // The writer puts what the encoder returned into the file within half a
    // second of wall time; this is forty times that.
    constexpr std::chrono::seconds kWritten{20};
    TempDir dir;
    for (const auto& row : rows) {
        SCOPED_TRACE(std::string(row.name) + (row.codec == kH265 ? ", H.265" : ", H.264"));
        const std::string path = dir.file(row.name);
        int64_t heldBeforeKill = 0;
        run_and_kill(
            {path, std::to_string(row.codec), std::to_string(kFps), std::to_string(kStop),
             std::to_string(kEncoded)},
            [](const char* line) {
                int encoded = 0;
                return std::sscanf(line, "encoded %d", &encoded) == 1 && encoded >= kEncoded;
            },
            [&] { heldBeforeKill = wait_until_file_holds(path, kEncoded, kWritten); });
        ASSERT_EQ(heldBeforeKill, kEncoded)
            << "the file held " << heldBeforeKill << " of the " << kEncoded
            << " frames the encoder returned, " << kWritten.count() << " s after the last";
        const ProbedVideo video = probe_video(path);
        EXPECT_EQ(video.frames.size(), static_cast<size_t>(kEncoded));
        EXPECT_EQ(ffprobe_frame_count(path), kEncoded) << "as a player reads it";
        // Frame i was taken at frame period i + i / 2.
        const std::vector<int> stamps = stamps_of(video, kRecorderStamp);
        ASSERT_FALSE(stamps.empty());
        std::vector<long> expected;
        for (const int stamp : stamps)
            expected.push_back(stamp + stamp / 2 - (stamps.front() + stamps.front() / 2));
        EXPECT_EQ(periods_of(video, kFps), expected);
        EXPECT_TRUE(std::adjacent_find(stamps.begin(), stamps.end(), std::greater_equal<int>()) ==
                    stamps.end());
        std::filesystem::remove(path);
    }
}

} // namespace
} // namespace vsxsim::media::test
