// Frames of a simulated camera saved as images and recorded as videos through
// the C interface, then read back with the image and video libraries.

#include "ImageDecoders.h"
#include "SimFixture.h"
#include "VideoProbe.h"

#include <cstdlib>

using namespace simtest;
namespace mt = vsxsim::media::test;

namespace {

// A small colour camera with a moving colour ramp and the frame-number stamp.
const char* kSmallCamera = R"({"cameras": [{"id": "small", "template": "gige-color", "serial": "52000077",
    "sensor": [320, 240], "pattern": "ColorRampMoving", "frameIdStamp": true}]})";

// Shared fixture for the file: capture() fills grabber_, listener_, type_, pitch_ and frames_, and
// the tests wrap the copied frames in image buffers for the image and video writers.
class EndToEndFiles : public SimTest {
protected:
    // Streams BGRa8 frames and keeps the first count of them.
    void capture(size_t count)
    {
        // The fast clock streams the single 320x240 camera of kSmallCamera, so serial 52000077 is
        // the only one to open.
        start("", "fast", kSmallCamera);
        grabber_ = open("52000077");
        Map map = device_map(grabber_.get());
        // The pixel format is set before stream setup, and the listener only takes BGRA8, so every
        // kept frame has 4 bytes per pixel.
        set_text(map.get(), "PixelFormat", "BGRa8");
        listener_ = std::make_unique<Listener>(std::vector<uint32_t>{VSX_PIXELFORMAT_BGRA8});
        ASSERT_TRUE(vsx_grabber_stream_setup(grabber_.get(), listener_->sink(), nullptr, true));
        ASSERT_TRUE(listener_->wait_frames(count));
        ASSERT_TRUE(vsx_grabber_stream_stop(grabber_.get()));
        // type_ and pitch_ are read once the stream has stopped; wrap() and the pixel comparisons
        // depend on them matching every frame in frames_.
        type_ = listener_->type();
        pitch_ = listener_->pitch();
        // frames_ holds byte vectors of its own, so the buffers wrap() makes stay valid after the
        // listener or grabber is released.
        for (size_t i = 0; i < count; ++i)
            frames_.push_back(listener_->frame(i));
    }

    // The buffer points into the frame's own storage using pitch_ and type_, so the frame must
    // outlive the Buffer and must not be resized while it is held.
    Buffer wrap(std::vector<uint8_t>& frame)
    {
        vsx_imagebuffer* b = nullptr;
        EXPECT_TRUE(
            vsx_imagebuffer_wrap_memory(&b, frame.data(), frame.size(), pitch_, &type_, nullptr, nullptr));
        return Buffer(b);
    }

    void TearDown() override
    {
        // Listener and grabber are given back before SimTest::TearDown ends the library session
        // they belong to.
        listener_.reset();
        grabber_.reset();
        SimTest::TearDown();
    }

    Grabber grabber_;
    std::unique_ptr<Listener> listener_;
    vsx_image_type type_{};
    size_t pitch_ = 0;
    std::vector<std::vector<uint8_t>> frames_;
};

// The frame number of the stamp: 16 cells along the top-left, cell k bright
// when bit 15 - k is set; read from the middle of each cell.
int stamp_of(const mt::DecodedFrame& frame)
{
    // For the 320-pixel-wide camera, 320 / 64 = 5, so the cells are 5 pixels wide and are sampled
    // at x = 5k + 2, y = 2; the minimum of 4 keeps very small frames readable.
    const int cell = std::max(4, frame.width / 64);
    int n = 0;
    // Bits are shifted in from cell 0, so cell 0 is bit 15; a luma above 128 counts as bright.
    for (int k = 0; k < 16; ++k)
        n = (n << 1) | (frame.luma(k * cell + cell / 2, cell / 2) > 128 ? 1 : 0);
    return n;
}

} // namespace

TEST_F(EndToEndFiles, SavedImagesDecodeToTheFramesPixels)
{
    capture(1);
    std::vector<uint8_t>& frame = frames_[0];
    Buffer buffer = wrap(frame);
    const std::string dir = temp_dir();

    struct Row {
        const char* name;
        bool (*save)(vsx_imagebuffer*, const std::wstring&);
        mt::DecodedImage (*read)(const std::string&);
        double meanTolerance; // mean absolute difference; lossless files must match exactly
    };
    const Row rows[] = {
        {"a.bmp",
         [](vsx_imagebuffer* b, const std::wstring& p) {
             return vsx_imagebuffer_save_as_bmpW(b, p.c_str(), nullptr);
         },
         mt::read_bmp, 0.0},
        {"a.png",
         [](vsx_imagebuffer* b, const std::wstring& p) {
             return vsx_imagebuffer_save_as_pngW(b, p.c_str(), nullptr);
         },
         mt::read_png, 0.0},
        {"a.tiff",
         [](vsx_imagebuffer* b, const std::wstring& p) {
             return vsx_imagebuffer_save_as_tiffW(b, p.c_str(), nullptr);
         },
         mt::read_tiff, 0.0},
        {"a.jpg",
         [](vsx_imagebuffer* b, const std::wstring& p) {
             const vsx_save_jpeg_options options{95, 0};
             return vsx_imagebuffer_save_as_jpegW(b, p.c_str(), &options);
         },
         mt::read_jpeg, 4.0},
    };
    for (const Row& row : rows) {
        const std::string path = dir + "/" + row.name;
        ASSERT_TRUE(row.save(buffer.get(), wide(path))) << row.name << ": " << last_error().message;
        const mt::DecodedImage image = row.read(path);
        ASSERT_EQ(image.width, type_.width) << row.name;
        ASSERT_EQ(image.height, type_.height) << row.name;
        // worst is used for lossless formats and sum for JPEG; each of the three colour channels
        // counts once per pixel.
        int worst = 0;
        double sum = 0;
        for (uint32_t y = 0; y < type_.height; ++y)
            for (uint32_t x = 0; x < type_.width; ++x) {
                const uint8_t* bgra = frame.data() + y * pitch_ + 4 * x;
                for (int c = 0; c < 3; ++c) {
                    // The decoded channel c is compared with byte 2 - c of the BGRa pixel, so c =
                    // 0 meets byte 2 of the pixel; the alpha byte is never compared.
                    const int d = std::abs(int(image.at(x, y, c)) - int(bgra[2 - c]));
                    worst = std::max(worst, d);
                    sum += d;
                }
            }
        // Lossless formats must match every byte exactly; JPEG passes when the mean difference
        // over 3 × width × height samples is at most 4.
        if (row.meanTolerance == 0)
            EXPECT_EQ(worst, 0) << row.name;
        else
            EXPECT_LE(sum / (3.0 * type_.width * type_.height), row.meanTolerance) << row.name;
    }
}

TEST_F(EndToEndFiles, RecordedVideosHoldEveryFrameInOrder)
{
    constexpr int kFrames = 12;
    capture(kFrames);
    const std::string dir = temp_dir();
    const struct {
        int codec;
        const char* name;
        const char* probed;
    } rows[] = {{0, "v.mp4", "h264"}, {1, "v.mkv", "hevc"}, {0, "v.avi", "h264"}, {1, "v.mp4", "hevc"}};
    for (const auto& row : rows) {
        // The codec number is prefixed to the file name, so the two mp4 rows write 0v.mp4 and
        // 1v.mp4 and do not overwrite each other.
        const std::string path = dir + "/" + std::to_string(row.codec) + row.name;
        vsx_videowriter* w = nullptr;
        ASSERT_TRUE(vsx_videowriter_create(row.codec, &w));
        Writer writer(w);
        ASSERT_TRUE(vsx_videowriter_begin_fileW(w, wide(path).c_str(), &type_, 15.0)) << last_error().message;
        for (auto& frame : frames_) {
            Buffer buffer = wrap(frame);
            ASSERT_TRUE(vsx_videowriter_add_frame(w, buffer.get())) << last_error().message;
        }
        ASSERT_TRUE(vsx_videowriter_finish_file(w)) << last_error().message;

        const mt::ProbedVideo video = mt::probe_video(path);
        EXPECT_EQ(video.codec, row.probed) << path;
        EXPECT_EQ(video.width, static_cast<int>(type_.width));
        EXPECT_EQ(video.height, static_cast<int>(type_.height));
        ASSERT_EQ(video.frames.size(), static_cast<size_t>(kFrames)) << path;
        // The first stamp must be at least 1, and each later frame must be exactly one higher, so
        // a lost, repeated or reordered frame fails the check.
        const int first = stamp_of(video.frames.front());
        EXPECT_GE(first, 1);
        for (int i = 0; i < kFrames; ++i)
            EXPECT_EQ(stamp_of(video.frames[i]), first + i) << path << " frame " << i;
    }
}

// Queue-sink buffers carry the time the camera took them, in its own clock:
// with the manual clock a frame slot per step, so a camera that drops every
// second frame leaves every second slot out. Wrapped memory has no time until
// it is given one, and the writer places a timed frame at its time: the
// recording of the camera that dropped frames plays as long as it ran.
TEST_F(EndToEndFiles, FramesCarryTheCamerasTimeIntoTheVideo)
{
    // With the manual clock, the camera makes frames only when vsxsim_step advances it.
    start("", "manual", kSmallCamera);
    grabber_ = open("52000077");
    Map map = device_map(grabber_.get());
    set_text(map.get(), "PixelFormat", "BGRa8");
    // 10 frames per second gives the 100 ms slot used as kPeriodNs below.
    set_text(map.get(), "AcquisitionFrameRate", "10");
    set_text(map.get(), "SimFrameDropEveryN", "2");
    listener_ = std::make_unique<Listener>(std::vector<uint32_t>{VSX_PIXELFORMAT_BGRA8});
    ASSERT_TRUE(vsx_grabber_stream_setup(grabber_.get(), listener_->sink(), nullptr, true));
    constexpr int kFrames = 10;
    // Because every second frame is dropped, 20 steps are needed to deliver 10 frames.
    ASSERT_TRUE(vsxsim_step("52000077", 2 * kFrames));
    ASSERT_TRUE(listener_->wait_frames(kFrames));
    ASSERT_TRUE(vsx_grabber_stream_stop(grabber_.get()));
    type_ = listener_->type();
    pitch_ = listener_->pitch();
    constexpr int64_t kPeriodNs = 100000000;
    for (int i = 0; i < kFrames; ++i) {
        frames_.push_back(listener_->frame(i));
        // Only every second slot survives: frame 0 is at 100 ms and frame 3 at (2·3+1)·100 ms =
        // 700 ms.
        EXPECT_EQ(listener_->timestamp(i), (2 * i + 1) * kPeriodNs) << "frame " << i;
    }

    Buffer unset = wrap(frames_[0]);
    int64_t time = 0;
    // A buffer made by wrap() has no time until one is set, and reading it fails with
    // VSX_ERROR_NO_DATA.
    EXPECT_FALSE(vsx_imagebuffer_get_timestamp(unset.get(), &time));
    EXPECT_EQ(last_error().code, VSX_ERROR_NO_DATA);

    const std::string path = temp_dir() + "/timed.mkv";
    vsx_videowriter* w = nullptr;
    ASSERT_TRUE(vsx_videowriter_create(0, &w));
    Writer writer(w);
    ASSERT_TRUE(vsx_videowriter_begin_fileW(w, wide(path).c_str(), &type_, 10.0)) << last_error().message;
    for (int i = 0; i < kFrames; ++i) {
        Buffer buffer = wrap(frames_[i]);
        // Each wrapped copy is given its frame's camera time, so the writer places frames by their
        // timestamps rather than the 10 fps passed to begin.
        ASSERT_TRUE(vsx_imagebuffer_set_timestamp(buffer.get(), listener_->timestamp(i)));
        ASSERT_TRUE(vsx_imagebuffer_get_timestamp(buffer.get(), &time));
        EXPECT_EQ(time, listener_->timestamp(i));
        ASSERT_TRUE(vsx_videowriter_add_frame(w, buffer.get())) << last_error().message;
    }
    ASSERT_TRUE(vsx_videowriter_finish_file(w)) << last_error().message;
    const mt::ProbedVideo video = mt::probe_video(path);
    ASSERT_EQ(video.frames.size(), static_cast<size_t>(kFrames));
    for (int i = 0; i < kFrames; ++i)
        EXPECT_NEAR(video.frames[i].time, 0.2 * i, 0.01) << "frame " << i;
    EXPECT_NEAR(video.duration, 2.0, 0.15);
}
