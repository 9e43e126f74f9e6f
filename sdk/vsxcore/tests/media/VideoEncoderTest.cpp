// The video encoder's files: the container and codec asked for, every frame
// in order at its time, whatever the input format, the settings and the
// processors; what it refuses; and what a file holds, read back.

#include "ImageDecoders.h"
#include "VideoEncoderTestSupport.h"

#include "media/HeldFile.h"
#include "media/PixelFormats.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <sched.h>
#include <thread>

extern "C" {
#include <libavformat/avformat.h>
}

namespace vsxsim::media::test {
namespace {

namespace fs = std::filesystem;

const char* const kMp4Demuxer = "mov,mp4,m4a,3gp,3g2,mj2";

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

// A fixed bit rate sets how many bytes the coded pictures take; the constant
// quality ignores it. The coded pictures are compared, not the files: how a
// file is parted into clusters follows the wall time (the muxer's open
// cluster goes to the file half a second after its first frame came), so two
// files of the same pictures may differ by a few bytes.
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
        for (uint32_t i = 0; i < 25; ++i)
            EXPECT_TRUE(encoder.add(noise_frame(pixfmt::BGR8, 64, 48, i).view()).ok());
        EXPECT_TRUE(encoder.finish().ok());
        return coded_video(dir.file(name));
    };
    for (int codec : {kH264, kH265}) {
        SCOPED_TRACE(codec);
        const auto low = record("low.mkv", codec, false, 64).size();
        const auto high = record("high.mkv", codec, false, 4000).size();
        // One second of noise at 64 kbit/s is about 8 kB.
        EXPECT_LT(low, 24000u);
        EXPECT_GT(high, 3 * low);
        // The constant quality ignores the bit rate.
        const std::vector<uint8_t> automatic = record("auto.mkv", codec, true, 64);
        EXPECT_TRUE(record("auto.mkv", codec, true, 4000) == automatic);
        EXPECT_GT(automatic.size(), low * 3 / 2);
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
                const TestImage frame = noise_frame(pixfmt::BGRa8, 64, 48, i);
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
