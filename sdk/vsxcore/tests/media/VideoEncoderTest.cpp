#include "ImageDecoders.h"
#include "StampedFrames.h"
#include "TempDir.h"
#include "TestImages.h"
#include "VideoProbe.h"

#include "media/HeldFile.h"
#include "media/PixelFormats.h"
#include "media/VideoEncoder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <csignal>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <functional>
#include <future>
#include <limits>
#include <mutex>
#include <sched.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

extern "C" {
#include <libavutil/log.h>
}

namespace vsxsim::media::test {
namespace {

namespace fs = std::filesystem;

// How long a test waits for what it waits for, on a machine as busy as it gets.
constexpr std::chrono::seconds kPatience{60};

constexpr int kH264 = 0;
constexpr int kH265 = 1;
const char* const kMp4Demuxer = "mov,mp4,m4a,3gp,3g2,mj2";

// The encoders' chatter would bury the test output.
const bool g_quiet = (av_log_set_level(AV_LOG_ERROR), true);

Status add_stamped(VideoEncoder& encoder, uint32_t format, const Stamp& stamp, uint32_t first, uint32_t count)
{
    for (uint32_t i = first; i < first + count; ++i) {
        const Status status = encoder.add(stamped_frame(format, stamp, i).view());
        if (!status.ok())
            return status;
    }
    return {};
}

// Frames first .. first + count - 1, frame i taken at taken_ns(i).
Status add_timed(VideoEncoder& encoder, uint32_t format, const Stamp& stamp, uint32_t first, uint32_t count,
                 const std::function<int64_t(uint32_t)>& taken_ns)
{
    for (uint32_t i = first; i < first + count; ++i) {
        const Status status = encoder.add(stamped_frame(format, stamp, i).view(), taken_ns(i));
        if (!status.ok())
            return status;
    }
    return {};
}

// Where each decoded frame shows, in frame periods of the rate since the first.
std::vector<long> periods_of(const ProbedVideo& video, double fps)
{
    std::vector<long> periods;
    for (const DecodedFrame& frame : video.frames)
        periods.push_back(std::lround((frame.time - video.frames.front().time) * fps));
    return periods;
}

VideoSettings with_codec(int codec)
{
    VideoSettings settings;
    settings.codec = codec;
    return settings;
}

uint32_t fourcc(const char* text)
{
    return MKTAG(text[0], text[1], text[2], text[3]);
}

// Where two MP4 files part: the first differing byte and the boxes around it
// in `a` ("moof/traf/trun at 877"), so that a failure names the field.
std::string first_difference(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b)
{
    const auto mismatch = std::mismatch(a.begin(), a.end(), b.begin(), b.end());
    const size_t at = static_cast<size_t>(mismatch.first - a.begin());
    std::string text = std::to_string(a.size()) + " and " + std::to_string(b.size()) +
                       " bytes, first difference at byte " + std::to_string(at);
    std::string path;
    size_t box = 0, end = a.size();
    for (size_t pos = 0; pos + 8 <= end;) {
        const size_t size =
            size_t{a[pos]} << 24 | size_t{a[pos + 1]} << 16 | size_t{a[pos + 2]} << 8 | a[pos + 3];
        if (size < 8 || pos + size > end)
            break;
        if (at < pos || at >= pos + size) {
            pos += size;
            continue;
        }
        const std::string type(a.begin() + static_cast<ptrdiff_t>(pos) + 4,
                               a.begin() + static_cast<ptrdiff_t>(pos) + 8);
        path += (path.empty() ? "" : "/") + type;
        box = pos;
        static const char* const containers[] = {"moov", "trak", "mdia", "minf", "stbl",
                                                 "mvex", "moof", "traf", "mfra"};
        if (std::find_if(std::begin(containers), std::end(containers),
                         [&](const char* c) { return type == c; }) == std::end(containers))
            break;
        end = pos + size;
        pos += 8;
    }
    if (!path.empty())
        text += ", in " + path + " at " + std::to_string(box);
    return text;
}

TEST(VideoEncoder, WritesTheContainerOfTheExtensionWithEitherCodec)
{
    const struct {
        const char* name;
        int codec;
        const char* demuxer;
        const char* decoder;
        const char* tag; // "" when the container stores none
    } cases[] = {
        {"clip.mp4", kH264, kMp4Demuxer, "h264", "avc1"},
        {"clip.mp4", kH265, kMp4Demuxer, "hevc", "hvc1"},
        {"clip.MOV", kH265, kMp4Demuxer, "hevc", "hvc1"},
        {"clip.m4v", kH264, kMp4Demuxer, "h264", "avc1"},
        {"clip.mkv", kH264, "matroska,webm", "h264", ""},
        {"clip.Mkv", kH265, "matroska,webm", "hevc", ""},
        {"clip.avi", kH264, "avi", "h264", "H264"},
        {"clip.webm", kH264, kMp4Demuxer, "h264", "avc1"}, // other extensions: MP4
        {"clip", kH264, kMp4Demuxer, "h264", "avc1"},
    };
    const Stamp stamp{64, 48, 8};
    TempDir dir;
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.name) + (c.codec == kH265 ? " H.265" : " H.264"));
        const std::string path = dir.file(c.name);
        VideoEncoder encoder;
        ASSERT_TRUE(encoder.begin(path, pixfmt::BGRa8, 64, 48, 25.0, with_codec(c.codec)).ok());
        EXPECT_TRUE(encoder.is_open());
        ASSERT_TRUE(add_stamped(encoder, pixfmt::BGRa8, stamp, 0, 12).ok());
        ASSERT_TRUE(encoder.finish().ok());
        EXPECT_FALSE(encoder.is_open());

        const ProbedVideo video = probe_video(path);
        EXPECT_EQ(video.container, c.demuxer);
        EXPECT_EQ(video.codec, c.decoder);
        if (*c.tag) {
            EXPECT_EQ(video.codec_tag, fourcc(c.tag));
        }
        EXPECT_EQ(video.width, 64);
        EXPECT_EQ(video.height, 48);
        EXPECT_EQ(stamps_of(video, stamp), count_up(12));
    }
}

// The encoder's thread count (0: libavcodec chooses; a negative count counts
// as 0) changes the speed, never the frames or their order.
TEST(VideoEncoder, AnyThreadCountWritesEveryFrameInOrder)
{
    const Stamp stamp{96, 64, 8};
    TempDir dir;
    for (int codec : {kH264, kH265}) {
        for (int threads : {0, 1, 3, -2}) {
            SCOPED_TRACE((codec == kH265 ? "H.265, " : "H.264, ") + std::to_string(threads) + " threads");
            const std::string path = dir.file("threads.mp4");
            VideoSettings settings = with_codec(codec);
            settings.threads = threads;
            VideoEncoder encoder;
            ASSERT_TRUE(encoder.begin(path, pixfmt::BGRa8, 96, 64, 30.0, settings).ok());
            ASSERT_TRUE(add_stamped(encoder, pixfmt::BGRa8, stamp, 0, 20).ok());
            ASSERT_TRUE(encoder.finish().ok());
            EXPECT_EQ(stamps_of(probe_video(path), stamp), count_up(20));
        }
    }
}

// The processors a recording may use change its speed, never its video: the
// encoders' thread counts follow from the frame rate rather than from the
// processors (the encoders open their threads with the affinity of the thread
// that begins the file), and the timing of the encoders' threads does not
// reach the video either (libx265 holding a fixed bit rate over two frame
// threads let it in about once in a hundred files). A pair is made once: a
// difference that shows in one pair of many is a fault too. How the frames
// are parted into fragments follows the wall time (a slow encoder's frames
// reach the file half a second after they came), so the coded frames with
// their times are compared, not the container's bytes.
TEST(VideoEncoder, TheFileIsTheSameOnOneProcessorAsOnAll)
{
    cpu_set_t all;
    ASSERT_EQ(::sched_getaffinity(0, sizeof all, &all), 0);
    if (CPU_COUNT(&all) < 2)
        GTEST_SKIP() << "this process may use one processor only";
    cpu_set_t one;
    CPU_ZERO(&one);
    for (int cpu = 0; cpu < CPU_SETSIZE && CPU_COUNT(&one) == 0; ++cpu)
        if (CPU_ISSET(cpu, &all))
            CPU_SET(cpu, &one);
    struct RestoreAffinity {
        const cpu_set_t& mask;
        ~RestoreAffinity() { ::sched_setaffinity(0, sizeof mask, &mask); }
    } restore{all};

    const struct {
        int codec;
        double fps;
        int64_t kbps; // 0: constant quality
        bool timed;   // frames with times that leave gaps (a camera dropping frames)
    } cases[] = {
        {kH264, 12, 0, false}, {kH264, 30, 0, false},  {kH264, 30, 300, false},
        {kH265, 12, 0, false}, {kH265, 30, 0, false},  {kH265, 30, 300, false},
        {kH264, 12, 0, true},  {kH264, 12, 300, true}, {kH265, 30, 300, true},
    };
    const Stamp stamp{320, 240, 16};
    TempDir dir;
    for (const auto& c : cases) {
        SCOPED_TRACE((c.codec == kH265 ? "H.265, " : "H.264, ") + std::to_string(c.fps) + " fps, " +
                     (c.kbps ? std::to_string(c.kbps) + " kbit/s" : "constant quality") +
                     (c.timed ? ", timed" : ""));
        const auto taken = [&](uint32_t i) {
            return static_cast<int64_t>(1e9 * (i + i / 3) / c.fps) + 5000000 * (i % 2);
        };
        VideoSettings settings = with_codec(c.codec);
        settings.bitrate_auto = c.kbps == 0;
        settings.bitrate_kbps = c.kbps;
        std::vector<uint8_t> bytes[2];
        for (int run = 0; run < 2; ++run) {
            ASSERT_EQ(::sched_setaffinity(0, sizeof(cpu_set_t), run == 0 ? &one : &all), 0);
            const std::string path = dir.file("processors.mp4");
            VideoEncoder encoder;
            ASSERT_TRUE(encoder.begin(path, pixfmt::BGRa8, 320, 240, c.fps, settings).ok());
            ASSERT_TRUE((c.timed ? add_timed(encoder, pixfmt::BGRa8, stamp, 0, 40, taken)
                                 : add_stamped(encoder, pixfmt::BGRa8, stamp, 0, 40))
                            .ok());
            ASSERT_TRUE(encoder.finish().ok());
            bytes[run] = coded_video(path);
        }
        EXPECT_FALSE(bytes[0].empty());
        EXPECT_TRUE(bytes[0] == bytes[1])
            << "one processor and all: " << first_difference(bytes[0], bytes[1]);
    }
}

// A frame is written at the time it was taken: ten seconds of a 12 fps
// camera that sent only every second frame (its times a few milliseconds
// off the frame slots) play ten seconds, each frame at its time, in every
// container with either codec; the AVI file, which has one rate, repeats the
// frame before in each gap. Untimed frames are numbered at the frame rate.
TEST(VideoEncoder, FramesKeepTheTimeTheyWereTaken)
{
    const struct {
        const char* name;
        int codec;
    } cases[] = {
        {"taken.mp4", kH264}, {"taken.mov", kH264}, {"taken.mkv", kH264},
        {"taken.avi", kH264}, {"taken.mp4", kH265}, {"taken.mkv", kH265},
    };
    constexpr double kFps = 12;
    constexpr int64_t kPeriodNs = 83333333;
    const Stamp stamp{80, 64, 8};
    // A clock that did not start at zero; late by 0 to 30 ms.
    const auto taken = [](uint32_t i) {
        return int64_t{7000000000} + 2 * i * kPeriodNs + int64_t{10000000} * (i % 4);
    };
    std::vector<long> slots;
    for (long i = 0; i < 60; ++i)
        slots.push_back(2 * i);
    TempDir dir;
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.name) + (c.codec == kH265 ? " H.265" : " H.264"));
        const std::string path = dir.file(c.name);
        VideoEncoder encoder;
        ASSERT_TRUE(encoder.begin(path, pixfmt::Mono8, 80, 64, kFps, with_codec(c.codec)).ok());
        ASSERT_TRUE(add_timed(encoder, pixfmt::Mono8, stamp, 0, 60, taken).ok());
        ASSERT_TRUE(encoder.finish().ok());
        const ProbedVideo video = probe_video(path);
        EXPECT_EQ(stamps_of(video, stamp), count_up(60));
        EXPECT_EQ(periods_of(video, kFps), slots);
        EXPECT_NEAR(video.duration, 10.0, 0.5);
    }

    const std::string path = dir.file("counted.mkv");
    VideoEncoder encoder;
    ASSERT_TRUE(encoder.begin(path, pixfmt::Mono8, 80, 64, kFps, {}).ok());
    ASSERT_TRUE(add_stamped(encoder, pixfmt::Mono8, stamp, 0, 24).ok());
    ASSERT_TRUE(encoder.finish().ok());
    const ProbedVideo counted = probe_video(path);
    const std::vector<int> up = count_up(24);
    EXPECT_EQ(periods_of(counted, kFps), std::vector<long>(up.begin(), up.end()));
    EXPECT_NEAR(counted.duration, 2.0, 0.2);
}

// Times that repeat or go back (a camera's clock restarted with its
// acquisition), frames without a time and a gap longer than an AVI file can
// fill still give every frame, in order, each after the one before.
TEST(VideoEncoder, TimesThatRepeatOrGoBackKeepTheFramesInOrder)
{
    constexpr double kFps = 10;
    constexpr int64_t kPeriodNs = 100000000;
    const struct {
        const char* what;
        const char* name;
        std::vector<int64_t> taken; // in periods; -1: no time
        std::vector<long> periods;  // where the frames show
    } cases[] = {
        {"repeated, back, untimed", "order.mkv", {5, 6, 6, 8, 7, 8, -1, 15}, {0, 1, 2, 3, 4, 5, 6, 12}},
        {"untimed first", "order.mp4", {-1, -1, 40, 42, 41}, {0, 1, 2, 4, 5}},
        {"a gap past 60000 periods", "order.avi", {0, 70000, 70001}, {0, 60000, 60001}},
    };
    const Stamp stamp{64, 48, 8};
    TempDir dir;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string path = dir.file(c.name);
        VideoEncoder encoder;
        ASSERT_TRUE(encoder.begin(path, pixfmt::Mono8, 64, 48, kFps, {}).ok());
        for (uint32_t i = 0; i < c.taken.size(); ++i) {
            const TestImage frame = stamped_frame(pixfmt::Mono8, stamp, i);
            const Status status = c.taken[i] < 0 ? encoder.add(frame.view())
                                                 : encoder.add(frame.view(), c.taken[i] * kPeriodNs);
            ASSERT_TRUE(status.ok()) << status.message;
        }
        ASSERT_TRUE(encoder.finish().ok());
        const ProbedVideo video = probe_video(path);
        EXPECT_EQ(stamps_of(video, stamp), count_up(static_cast<int>(c.taken.size())));
        EXPECT_EQ(periods_of(video, kFps), c.periods);
    }
}

// Every accepted input format, at an odd size and with row padding, arrives
// in order and coded one pixel larger each way.
TEST(VideoEncoder, EncodesEveryInputFormatAtOddSizes)
{
    const uint32_t formats[] = {
        pixfmt::Mono8,     pixfmt::Mono16,    pixfmt::BGR8,      pixfmt::BGRa8,    pixfmt::BGRa16,
        pixfmt::BayerRG8,  pixfmt::BayerGR8,  pixfmt::BayerGB8,  pixfmt::BayerBG8, pixfmt::BayerRG16,
        pixfmt::BayerGR16, pixfmt::BayerGB16, pixfmt::BayerBG16, pixfmt::YUV422_8, pixfmt::YCbCr422_8,
    };
    const Stamp stamp{35, 21, 4};
    TempDir dir;
    for (uint32_t format : formats) {
        SCOPED_TRACE(pixfmt::name(format));
        const std::string path = dir.file(std::string(pixfmt::name(format)) + ".mkv");
        VideoEncoder encoder;
        ASSERT_TRUE(encoder.begin(path, format, 35, 21, 25.0, {}).ok());
        for (uint32_t i = 0; i < 6; ++i) {
            const TestImage frame = stamped_frame(format, stamp, i, 6);
            ASSERT_TRUE(encoder.add(frame.view()).ok());
        }
        ASSERT_TRUE(encoder.finish().ok());
        const ProbedVideo video = probe_video(path);
        EXPECT_EQ(video.width, 36);
        EXPECT_EQ(video.height, 22);
        EXPECT_EQ(stamps_of(video, stamp), count_up(6));
    }
}

TEST(VideoEncoder, TakesTheFrameRateAndKeyFrameInterval)
{
    const struct {
        double fps;
        int64_t keyframe_interval;
        int num, den;          // the stored rate
        std::vector<int> keys; // frames that are key frames, of 12
    } cases[] = {
        {-1.0, 0, 25, 1, {0}}, // no rate from the camera
        {0.0, 0, 25, 1, {0}},
        {std::numeric_limits<double>::quiet_NaN(), 0, 25, 1, {0}},
        {std::numeric_limits<double>::infinity(), 0, 25, 1, {0}},
        {30000.0 / 1001.0, 0, 30000, 1001, {0}},
        {2.5, 0, 5, 2, {0, 5, 10}}, // two seconds' worth
        {25.0, 4, 25, 1, {0, 4, 8}},
    };
    const Stamp stamp{64, 48, 8};
    TempDir dir;
    for (const auto& c : cases) {
        SCOPED_TRACE("fps " + std::to_string(c.fps) + " interval " + std::to_string(c.keyframe_interval));
        const std::string path = dir.file("rate.mp4");
        VideoSettings settings;
        settings.keyframe_interval = c.keyframe_interval;
        VideoEncoder encoder;
        ASSERT_TRUE(encoder.begin(path, pixfmt::Mono8, 64, 48, c.fps, settings).ok());
        ASSERT_TRUE(add_stamped(encoder, pixfmt::Mono8, stamp, 0, 12).ok());
        ASSERT_TRUE(encoder.finish().ok());
        const ProbedVideo video = probe_video(path);
        EXPECT_EQ(video.rate_num * c.den, video.rate_den * c.num) << video.rate_num << "/" << video.rate_den;
        std::vector<int> keys;
        for (size_t i = 0; i < video.frames.size(); ++i)
            if (video.frames[i].key)
                keys.push_back(static_cast<int>(i));
        EXPECT_EQ(keys, c.keys);
    }
}

TEST(VideoEncoder, AFixedBitRateReplacesTheConstantQuality)
{
    TempDir dir;
    const auto record = [&](const std::string& name, int codec, bool automatic, int64_t kbps) {
        VideoSettings settings;
        settings.codec = codec;
        settings.bitrate_auto = automatic;
        settings.bitrate_kbps = kbps;
        VideoEncoder encoder;
        EXPECT_TRUE(encoder.begin(dir.file(name), pixfmt::BGR8, 64, 48, 25.0, settings).ok());
        for (uint32_t i = 0; i < 25; ++i) {
            const TestImage frame = make_image(pixfmt::BGR8, 64, 48, 0, [i](uint32_t x, uint32_t y) {
                const uint32_t h = (x * 73856093u) ^ (y * 19349663u) ^ (i * 83492791u);
                return Rgb16{static_cast<uint16_t>(h * 2654435761u), static_cast<uint16_t>(h * 40503u),
                             static_cast<uint16_t>(h * 97u)};
            });
            EXPECT_TRUE(encoder.add(frame.view()).ok());
        }
        EXPECT_TRUE(encoder.finish().ok());
        return fs::file_size(dir.file(name));
    };
    for (int codec : {kH264, kH265}) {
        SCOPED_TRACE(codec);
        const auto low = record("low.mkv", codec, false, 64);
        const auto high = record("high.mkv", codec, false, 4000);
        // One second of noise at 64 kbit/s is about 8 kB.
        EXPECT_LT(low, 24000u);
        EXPECT_GT(high, 3 * low);
        // The constant quality ignores the bit rate.
        const auto automatic = record("auto.mkv", codec, true, 64);
        EXPECT_EQ(record("auto.mkv", codec, true, 4000), automatic);
        EXPECT_GT(automatic, low * 3 / 2);
    }
}

TEST(VideoEncoder, RefusesWhatItCannotWrite)
{
    TempDir dir;
    const struct {
        const char* what;
        std::string path;
        uint32_t format;
        uint32_t width, height;
        VideoSettings settings;
        int code;
        std::string message; // "" when only the code matters
    } cases[] = {
        {"H.265 in AVI", dir.file("clip.avi"), pixfmt::BGRa8, 64, 48, with_codec(kH265), kEncoder,
         "H.265 cannot be stored in an AVI file; use .mp4 or .mkv"},
        {"H.265 in AVI, upper case", dir.file("clip.AVI"), pixfmt::BGRa8, 64, 48, with_codec(kH265), kEncoder,
         ""},
        {"missing folder",
         dir.file("none/clip.mp4"),
         pixfmt::BGRa8,
         64,
         48,
         {},
         kFileIO,
         "Cannot open '" + dir.file("none/clip.mp4") + "': No such file or directory"},
        {"a folder",
         dir.path().string(),
         pixfmt::BGRa8,
         64,
         48,
         {},
         kFileIO,
         "Cannot open '" + dir.path().string() + "': Is a directory"},
        {"packed format",
         dir.file("clip.mp4"),
         0x010C0026 /* BayerGR10Packed */,
         64,
         48,
         {},
         kNotSupported,
         ""},
        {"RGB8", dir.file("clip.mp4"), 0x02180014, 64, 48, {}, kNotSupported, ""},
        {"no width", dir.file("clip.mp4"), pixfmt::BGRa8, 0, 48, {}, kInvalidParameter, ""},
        {"Bayer one row", dir.file("clip.mp4"), pixfmt::BayerRG8, 64, 1, {}, kInvalidParameter, ""},
        {"codec 2", dir.file("clip.mp4"), pixfmt::BGRa8, 64, 48, with_codec(2), kInvalidParameter, ""},
        {"bit rate 0", dir.file("clip.mp4"), pixfmt::BGRa8, 64, 48, VideoSettings{0, false, 0, 0},
         kInvalidParameter, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        VideoEncoder encoder;
        const Status status = encoder.begin(c.path, c.format, c.width, c.height, 25.0, c.settings);
        EXPECT_EQ(status.code, c.code) << status.message;
        if (!c.message.empty()) {
            EXPECT_EQ(status.message, c.message);
        }
        EXPECT_FALSE(encoder.is_open());
        EXPECT_EQ(encoder.add(stamped_frame(pixfmt::BGRa8, {64, 48, 8}, 0).view()).code, kInvalidState);
    }
    // No file was left behind by a refused begin.
    EXPECT_EQ(std::distance(fs::directory_iterator(dir.path()), {}), 0);
}

TEST(VideoEncoder, AddAndFinishOutsideAFile)
{
    VideoEncoder encoder;
    const Status added = encoder.add(stamped_frame(pixfmt::BGRa8, {64, 48, 8}, 0).view());
    EXPECT_EQ(added.code, kInvalidState);
    EXPECT_EQ(added.message, "No file begun");
    EXPECT_TRUE(encoder.finish().ok()); // started and stopped without a frame
    EXPECT_TRUE(encoder.finish().ok());
}

// A frame of another type (a rotation mid-recording changes the size) is
// refused; the file goes on with the frames that fit.
TEST(VideoEncoder, RefusesFramesOfAnotherTypeAndKeepsRecording)
{
    TempDir dir;
    const Stamp stamp{64, 48, 8};
    VideoEncoder encoder;
    ASSERT_TRUE(encoder.begin(dir.file("clip.mp4"), pixfmt::BGRa8, 64, 48, 25.0, {}).ok());
    ASSERT_TRUE(add_stamped(encoder, pixfmt::BGRa8, stamp, 0, 2).ok());
    const TestImage rotated = make_image(pixfmt::BGRa8, 48, 64, 0, gradient);
    const TestImage grey = make_image(pixfmt::Mono8, 64, 48, 0, gradient);
    const TestImage cramped = make_image(pixfmt::BGRa8, 64, 48, 0, gradient);
    const ImageView short_pitch{pixfmt::BGRa8, 64, 48, 64 * 4 - 1, cramped.bytes.data()};
    const ImageView no_data{pixfmt::BGRa8, 64, 48, 64 * 4, nullptr};
    for (const ImageView& view : {rotated.view(), grey.view(), short_pitch, no_data}) {
        const Status status = encoder.add(view);
        EXPECT_EQ(status.code, kInvalidParameter) << status.message;
    }
    EXPECT_EQ(encoder.add(rotated.view()).message,
              "A frame of 0x02200017 (BGRa8) 48x64 does not fit a video of 0x02200017 (BGRa8) 64x48");
    ASSERT_TRUE(add_stamped(encoder, pixfmt::BGRa8, stamp, 2, 2).ok());
    ASSERT_TRUE(encoder.finish().ok());
    EXPECT_EQ(stamps_of(probe_video(dir.file("clip.mp4")), stamp), count_up(4));
}

TEST(VideoEncoder, BeginWhileOpenFinishesTheOpenFileOrRemovesItWhenEmpty)
{
    TempDir dir;
    const Stamp stamp{64, 48, 8};
    VideoEncoder encoder;
    ASSERT_TRUE(encoder.begin(dir.file("first.mp4"), pixfmt::Mono8, 64, 48, 25.0, {}).ok());
    ASSERT_TRUE(add_stamped(encoder, pixfmt::Mono8, stamp, 0, 3).ok());
    ASSERT_TRUE(encoder.begin(dir.file("second.mkv"), pixfmt::BGR8, 64, 48, 25.0, with_codec(kH265)).ok());
    EXPECT_EQ(stamps_of(probe_video(dir.file("first.mp4")), stamp), count_up(3));

    // The caller begins again after a failed first frame: the empty file goes.
    ASSERT_TRUE(encoder.begin(dir.file("third.mkv"), pixfmt::BGR8, 64, 48, 25.0, {}).ok());
    EXPECT_FALSE(fs::exists(dir.file("second.mkv")));
    // Again on the same name: the new file stays.
    ASSERT_TRUE(encoder.begin(dir.file("third.mkv"), pixfmt::BGR8, 64, 48, 25.0, {}).ok());
    ASSERT_TRUE(add_stamped(encoder, pixfmt::BGR8, stamp, 0, 2).ok());
    ASSERT_TRUE(encoder.finish().ok());
    EXPECT_EQ(stamps_of(probe_video(dir.file("third.mkv")), stamp), count_up(2));
}

TEST(VideoEncoder, DestroyingTheEncoderFinishesTheFile)
{
    TempDir dir;
    const Stamp stamp{64, 48, 8};
    {
        VideoEncoder encoder;
        ASSERT_TRUE(encoder.begin(dir.file("clip.mp4"), pixfmt::BayerRG8, 64, 48, 25.0, {}).ok());
        ASSERT_TRUE(add_stamped(encoder, pixfmt::BayerRG8, stamp, 0, 20).ok());
    }
    EXPECT_EQ(stamps_of(probe_video(dir.file("clip.mp4")), stamp), count_up(20));
}

// The frame is copied inside add(): the caller may reuse its memory at once.
TEST(VideoEncoder, DoesNotReadTheCallersMemoryAfterAdd)
{
    TempDir dir;
    const Stamp stamp{64, 48, 8};
    VideoEncoder encoder;
    ASSERT_TRUE(encoder.begin(dir.file("clip.mkv"), pixfmt::BGRa16, 64, 48, 25.0, {}).ok());
    TestImage buffer = stamped_frame(pixfmt::BGRa16, stamp, 0);
    for (uint32_t i = 0; i < 30; ++i) {
        buffer = stamped_frame(pixfmt::BGRa16, stamp, i);
        ASSERT_TRUE(encoder.add(buffer.view()).ok());
        std::fill(buffer.bytes.begin(), buffer.bytes.end(), 0xFF); // scribbled over right away
    }
    ASSERT_TRUE(encoder.finish().ok());
    EXPECT_EQ(stamps_of(probe_video(dir.file("clip.mkv")), stamp), count_up(30));
}

// Calls from several threads are taken one at a time.
TEST(VideoEncoder, AcceptsFramesFromSeveralThreads)
{
    TempDir dir;
    const Stamp stamp{64, 48, 8};
    VideoEncoder encoder;
    ASSERT_TRUE(encoder.begin(dir.file("clip.mp4"), pixfmt::Mono8, 64, 48, 25.0, {}).ok());
    const TestImage frame = stamped_frame(pixfmt::Mono8, stamp, 5);
    std::vector<std::thread> threads;
    std::atomic<int> failures{0};
    for (int t = 0; t < 3; ++t) {
        threads.emplace_back([&] {
            for (int i = 0; i < 15; ++i)
                if (!encoder.add(frame.view()).ok())
                    ++failures;
        });
    }
    for (std::thread& thread : threads)
        thread.join();
    EXPECT_EQ(failures, 0);
    ASSERT_TRUE(encoder.finish().ok());
    EXPECT_EQ(probe_video(dir.file("clip.mp4")).frames.size(), 45u);
}

// A write that fails on the worker (here: the file-size limit) is reported by
// a following add() and by finish().
TEST(VideoEncoder, ReportsAFailedWriteOnTheNextAddAndAtFinish)
{
    TempDir dir;
    const std::string path = dir.file("clip.mkv");
    rlimit saved{};
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &saved), 0);
    const auto old_handler = std::signal(SIGXFSZ, SIG_IGN);
    rlimit limited = saved;
    limited.rlim_cur = 20000;
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &limited), 0);

    VideoEncoder encoder;
    Status status = encoder.begin(path, pixfmt::BGR8, 64, 48, 25.0, {});
    ASSERT_TRUE(status.ok()) << status.message;
    for (uint32_t i = 0; i < 400 && status.ok(); ++i) {
        const TestImage frame = make_image(pixfmt::BGR8, 64, 48, 0, [i](uint32_t x, uint32_t y) {
            const uint32_t h = (x * 73856093u) ^ (y * 19349663u) ^ (i * 83492791u);
            return Rgb16{static_cast<uint16_t>(h * 2654435761u), static_cast<uint16_t>(h * 40503u),
                         static_cast<uint16_t>(h * 97u)};
        });
        status = encoder.add(frame.view());
    }
    const std::string expected = "Cannot write '" + path + "': File too large";
    EXPECT_EQ(status.code, kFileIO);
    EXPECT_EQ(status.message, expected);
    const Status finished = encoder.finish();
    EXPECT_EQ(finished.code, kFileIO);
    EXPECT_EQ(finished.message, expected);
    EXPECT_FALSE(encoder.is_open());

    setrlimit(RLIMIT_FSIZE, &saved);
    std::signal(SIGXFSZ, old_handler);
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
    for (size_t at = 0; at + 8 <= bytes.size();) {
        const size_t size = size_t{bytes[at]} << 24 | size_t{bytes[at + 1]} << 16 |
                            size_t{bytes[at + 2]} << 8 | bytes[at + 3];
        const std::string type(bytes.begin() + static_cast<ptrdiff_t>(at) + 4,
                               bytes.begin() + static_cast<ptrdiff_t>(at) + 8);
        if (type == "moof")
            fragment_starts.push_back(at);
        if (boxes.empty() || boxes.back() != type)
            boxes.push_back(type);
        ASSERT_GE(size, 8u);
        at += size;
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

// Frames that ffprobe decodes from the file's video stream.
int ffprobe_frame_count(const std::string& path)
{
    const std::string command = "ffprobe -v error -count_frames -select_streams v:0 -show_entries "
                                "stream=nb_read_frames -of csv=p=0 '" +
                                path + "' 2>/dev/null";
    std::FILE* pipe = ::popen(command.c_str(), "r");
    if (!pipe)
        return -1;
    int frames = -1;
    if (std::fscanf(pipe, "%d", &frames) != 1)
        frames = -1;
    ::pclose(pipe);
    return frames;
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
// its reports until one is `ready` and kills it with SIGKILL `after` that.
void run_and_kill(std::vector<std::string> arguments, const std::function<bool(const char* line)>& ready,
                  std::chrono::milliseconds after = {})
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
    std::this_thread::sleep_for(after);
    ::kill(pid, SIGKILL);
    int status = 0;
    ::waitpid(pid, &status, 0);
    std::fclose(out);
    ASSERT_TRUE(seen) << "the recorder ended early";
    ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL);
}

// Runs RecordUntilKilled on `path` at `fps` until it has handed `frames`
// frames to its encoder, then kills it with SIGKILL. The recorder goes on
// handing frames over until the kill, so the writer is as full as it gets.
void record_and_kill(const std::string& path, int codec, double fps, int frames)
{
    run_and_kill({path, std::to_string(codec), std::to_string(fps)}, [frames](const char* line) {
        int added = 0;
        return std::sscanf(line, "added %d", &added) == 1 && added >= frames;
    });
}

// A recording killed mid-way keeps what the muxer had completed before the
// kill. Lost are the frame waiting for the encoder, the frame being encoded,
// the frames the encoder holds back (a little under half a second's worth) and
// the open fragment (MP4, MOV) or cluster (Matroska), which holds half a second
// at most: a second of video at most, in every container and with either codec,
// at the key frames of a default recording. The recorder hands frames over as
// fast as the writer takes them, so this is the loss of a writer that has
// fallen behind the camera, counted in frames handed over whatever the load.
// (A suite of its own: the runs at narrower kernel levels would only repeat it.)
TEST(KilledRecording, LosesASecondAtMost)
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
    TempDir dir;
    for (const auto& row : rows) {
        SCOPED_TRACE(std::string(row.name) + (row.codec == kH265 ? ", H.265, " : ", H.264, ") +
                     std::to_string(row.fps) + " fps");
        const std::string path = dir.file(row.name);
        const int killedAt = static_cast<int>(3 * row.fps);
        const int mostLost = static_cast<int>(row.fps);
        record_and_kill(path, row.codec, row.fps, killedAt);
        // The frames from the first on, in order; frames coded ahead of
        // B-frames that never reached the file may follow after a gap.
        const ProbedVideo video = probe_video(path);
        const std::vector<int> stamps = stamps_of(video, kRecorderStamp);
        int kept = 0;
        while (kept < static_cast<int>(stamps.size()) && stamps[static_cast<size_t>(kept)] == kept)
            ++kept;
        EXPECT_GE(kept, killedAt - mostLost) << "handed over " << killedAt << ", kept " << kept;
        EXPECT_TRUE(std::adjacent_find(stamps.begin(), stamps.end(), std::greater_equal<int>()) ==
                    stamps.end());
        EXPECT_EQ(ffprobe_frame_count(path), static_cast<int>(stamps.size())) << "as a player reads it";
        std::filesystem::remove(path);
    }
}

// A recording killed while it is finished, its encoder slow (a busy machine):
// the encoder returns a frame now and then, each going to the muxer, whose
// fragment or cluster completes only when a frame past its half second of
// video comes, seconds of wall time later. Every frame the encoder returned
// more than a second before the kill is in the file, at its time (the file
// is cut into fragments by the wall time, between frames with gaps), and so
// is none it did not return. The file used to hold none of the last
// fragment's frames, and no frame at all (a header of 3,180 bytes) when the
// kill came before the first fragment was complete.
TEST(KilledRecording, KeepsEveryFrameTheEncoderReturnedASecondBeforeTheKill)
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
    TempDir dir;
    for (const auto& row : rows) {
        SCOPED_TRACE(std::string(row.name) + (row.codec == kH265 ? ", H.265" : ", H.264"));
        const std::string path = dir.file(row.name);
        run_and_kill(
            {path, std::to_string(row.codec), std::to_string(kFps), std::to_string(kStop),
             std::to_string(kEncoded)},
            [](const char* line) {
                int encoded = 0;
                return std::sscanf(line, "encoded %d", &encoded) == 1 && encoded >= kEncoded;
            },
            std::chrono::seconds(1));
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

// FFmpeg reads "name:rest" as a protocol; a relative file name with a colon
// (a camera's unique name) must still be a file.
TEST(VideoEncoder, NamesWithAColonAreFiles)
{
    TempDir dir;
    const fs::path previous = fs::current_path();
    fs::current_path(dir.path());
    VideoEncoder encoder;
    const Status status = encoder.begin("QAN-V1:63000005.mp4", pixfmt::Mono8, 64, 48, 25.0, {});
    ASSERT_TRUE(status.ok()) << status.message;
    ASSERT_TRUE(add_stamped(encoder, pixfmt::Mono8, {64, 48, 8}, 0, 2).ok());
    ASSERT_TRUE(encoder.finish().ok());
    fs::current_path(previous);
    EXPECT_EQ(probe_video(dir.file("QAN-V1:63000005.mp4")).frames.size(), 2u);
}

} // namespace
} // namespace vsxsim::media::test

namespace vsxsim::media::test {
namespace {

// What a file holds is read back as a player reads it: every frame and the
// time they span of a complete file, and of a file cut short (a disk that
// filled up) as many frames as a decoder shows, a last frame the file holds
// only part of too when the decoder shows it (an AVI file's last chunk). The
// cut AVI file used to count one frame less than ffprobe.
TEST(VideoEncoder, TheContentsReadBackAreWhatAPlayerReads)
{
    TempDir dir;
    for (const char* name : {"clip.mp4", "clip.mkv", "clip.avi"}) {
        SCOPED_TRACE(name);
        {
            // Frames of noise, so that the file's frames outweigh its headers.
            VideoEncoder encoder;
            ASSERT_TRUE(encoder.begin(dir.file(name), pixfmt::BGRa8, 64, 48, 25.0, {}).ok());
            for (uint32_t i = 0; i < 30; ++i) {
                const TestImage frame = make_image(pixfmt::BGRa8, 64, 48, 0, [i](uint32_t x, uint32_t y) {
                    const uint32_t h = (x * 73856093u) ^ (y * 19349663u) ^ (i * 83492791u);
                    return Rgb16{static_cast<uint16_t>(h * 2654435761u), static_cast<uint16_t>(h * 40503u),
                                 static_cast<uint16_t>(h * 97u)};
                });
                ASSERT_TRUE(encoder.add(frame.view()).ok());
            }
            ASSERT_TRUE(encoder.finish().ok());
        }
        const VideoFileContents whole = read_video_contents(dir.file(name));
        EXPECT_EQ(whole.frames, 30);
        EXPECT_NEAR(whole.seconds, 30 / 25.0, 1e-6);

        fs::resize_file(dir.file(name), fs::file_size(dir.file(name)) * 6 / 10);
        const VideoFileContents cut = read_video_contents(dir.file(name));
        EXPECT_LT(cut.frames, 30);
        EXPECT_EQ(static_cast<size_t>(cut.frames), probe_video(dir.file(name)).frames.size());
        EXPECT_EQ(cut.frames, ffprobe_frame_count(dir.file(name))) << "as ffprobe counts them";
        EXPECT_LT(cut.seconds, whole.seconds);
    }
    EXPECT_EQ(read_video_contents(dir.file("none.mp4")).frames, 0);
}

} // namespace
} // namespace vsxsim::media::test
