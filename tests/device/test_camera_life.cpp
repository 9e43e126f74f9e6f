// A camera's life through its device controller: open by name, stream, frames
// at onFrame, pause and resume, snaps, filters and colour picks, failures in
// callbacks, the stalled-stream watchdog and the camera's own trigger mode.

#include "CameraLife.h"
#include "support/FileHelpers.h"
#include "support/LogCapture.h"

#include <future>
#include <thread>

using namespace quorel::test;

TEST_F(CameraLife, OpenByModelOrUniqueName)
{
    // Several test cameras are QU3-M50M: the first in the library's list wins.
    EXPECT_TRUE(controller->openDevice(L"QU3-M50M"));
    EXPECT_EQ(controller->deviceInfo().serial(), kUsbMono);
    EXPECT_TRUE(controller->openDevice(L"QU3-M50M-41000095"));
    EXPECT_EQ(controller->deviceInfo().serial(), kHorizontalOnly);
    EXPECT_EQ(controller->uniqueName(), "QU3-M50M-41000095");
    EXPECT_TRUE(controller->openDevice(L"QAN-V1:63000005"));
    EXPECT_EQ(controller->deviceInfo().serial(), kAnalog);

    // No such camera: the one open before is closed and let go.
    const std::shared_ptr<vsx::Grabber> previous = controller->grabber();
    EXPECT_FALSE(controller->openDevice(L"qu3-m50m"));
    EXPECT_FALSE(previous->isDeviceOpen());
    EXPECT_EQ(controller->grabber(), nullptr);
}

TEST_F(CameraLife, WholeLife)
{
    LogCapture log;
    startRamp();
    ASSERT_TRUE(controller->isLive());
    EXPECT_EQ(log.count(spdlog::level::info, "Device Opened: QU3-M50M(41000002)"), 1);

    // Changes are refused while live, with each operation's text.
    const struct {
        std::function<void()> change;
        const char* text;
    } refused[] = {
        {[&] { controller->setVideoformat("Mono8", 320, 240); },
         "setVideoformat: Option is not available in live mode"},
        {[&] { controller->setFramerate(10); }, "setFramerate: Not available in live mode"},
        {[&] { controller->setBinningSkippingValue("Binning 2x"); },
         "setBinningSkippingValue: Option is not available in live mode"},
    };
    for (const auto& row : refused)
        EXPECT_EQ(error_text(row.change), row.text);

    // Frames reach onFrame with the camera's pixels, in order.
    deliver(kUsbMono, 3);
    for (uint32_t n = 1; n <= 3; ++n) {
        const FrameLog::Frame frame = frames.at(n - 1);
        EXPECT_EQ(frame.descriptor.format, kyrgx::PixelFormat::MONO8);
        EXPECT_EQ(frame.descriptor.width, 640u);
        EXPECT_EQ(frame.descriptor.height, 480u);
        EXPECT_EQ(frame.descriptor.pitch, 640);
        EXPECT_FALSE(frame.descriptor.bottom_up);
        EXPECT_TRUE(is_ramp(frame, n)) << "frame " << n;
    }
    EXPECT_EQ(controller->frameCount(), 3u);

    // A snap copies the next frame.
    kyr_kelvane::image_descriptor snap;
    {
        StepOnSnap step(*controller, kUsbMono);
        snap = controller->snapImage();
    }
    ASSERT_NE(snap.data, nullptr);
    EXPECT_TRUE(is_ramp(snap, 4));
    ASSERT_TRUE(frames.waitFor(4));
    EXPECT_NE(snap.data, frames.at(3).descriptor.data);

    // Pause takes a snap, then frames stop; snaps and colour picks serve it.
    {
        StepOnSnap step(*controller, kUsbMono);
        controller->pause();
    }
    EXPECT_TRUE(controller->isPaused());
    const kyr_kelvane::image_descriptor paused = controller->snapImage();
    EXPECT_TRUE(is_ramp(paused, 5));
    EXPECT_EQ(controller->pixelColor(10, 2), (std::array<uint8_t, 4>{32, 32, 32, 0}));
    EXPECT_EQ(controller->pixelColor(-5, -5), (std::array<uint8_t, 4>{20, 20, 20, 0}));
    ASSERT_TRUE(frames.waitFor(5));
    const size_t delivered = frames.count();

    controller->resume();
    EXPECT_FALSE(controller->isPaused());
    deliver(kUsbMono, 1);
    EXPECT_EQ(frames.count(), delivered + 1);

    controller->stopLive();
    EXPECT_FALSE(controller->isLive());
    EXPECT_FALSE(controller->grabber()->isStreaming());
    controller->closeDevice();
    EXPECT_FALSE(controller->isDeviceOpen());
    controller.reset();

    // Nothing of the camera library is left held.
    const nlohmann::json stats = sim_stats();
    for (const auto& [kind, count] : stats.at("liveReferences").items())
        EXPECT_EQ(count.get<int64_t>(), 0) << kind;
}

// A snap that times out used to report the previous snap as the new one and
// leave the request set, so a later frame rewrote the caller's pixels.
TEST_F(CameraLife, SnapTimeOutIsAFailureAndLeavesTheLastSnapAlone)
{
    startRamp();
    kyr_kelvane::image_descriptor first;
    {
        StepOnSnap step(*controller, kUsbMono);
        first = controller->snapImage();
    }
    ASSERT_TRUE(is_ramp(first, 1));
    const std::vector<uint8_t> kept(first.data, first.data + first.byte_size());

    const kyr_kelvane::image_descriptor missed = controller->snapImage(std::chrono::milliseconds(20));
    EXPECT_EQ(missed.data, nullptr);
    EXPECT_EQ(missed.width, 0u);
    EXPECT_FALSE(controller->isSnapPending());
    deliver(kUsbMono, 2);
    EXPECT_TRUE(std::equal(kept.begin(), kept.end(), first.data));

    // Not live: no frame can come.
    controller->stopLive();
    EXPECT_EQ(controller->snapImage(std::chrono::milliseconds(20)).data, nullptr);
}

// What snap receivers were handed, and on which thread.
struct SnapReceipts {
    struct Receipt {
        FrameLog::Frame frame;
        std::thread::id thread;
    };
    app::SnapHandover::Receiver receiver(bool throws = false)
    {
        return [this, throws](const kyr_kelvane::image_descriptor& frame) {
            {
                std::lock_guard lock(mutex);
                got.push_back({{frame, std::vector<uint8_t>(frame.data, frame.data + frame.byte_size())},
                               std::this_thread::get_id()});
            }
            if (throws)
                throw std::runtime_error("the receiver broke");
        };
    }
    std::vector<Receipt> taken()
    {
        std::lock_guard lock(mutex);
        return std::exchange(got, {});
    }
    std::mutex mutex;
    std::vector<Receipt> got;
};

// A snap asked without waiting: the request returns before any frame comes,
// the next frame reaches its receiver on the frame thread, one receiver waits
// at a time, a withdrawn one hears nothing, one that throws is logged; while
// paused, the paused frame is handed over at once.
TEST_F(CameraLife, ASnapRequestReturnsAtOnceAndHandsTheNextFrameToItsReceiver)
{
    startRamp();
    SnapReceipts first;
    SnapReceipts refused;
    ASSERT_TRUE(controller->requestSnap(first.receiver()));
    EXPECT_TRUE(controller->isSnapPending());
    EXPECT_FALSE(controller->requestSnap(refused.receiver()));
    EXPECT_TRUE(first.taken().empty()) << "no frame came yet";

    deliver(kUsbMono, 2);
    std::vector<SnapReceipts::Receipt> got = first.taken();
    ASSERT_EQ(got.size(), 1u) << "the next frame only";
    EXPECT_TRUE(is_ramp(got[0].frame, 1));
    EXPECT_NE(got[0].thread, std::this_thread::get_id());
    EXPECT_FALSE(controller->isSnapPending());
    EXPECT_TRUE(refused.taken().empty());

    // Withdrawn before a frame: never called.
    SnapReceipts withdrawn;
    ASSERT_TRUE(controller->requestSnap(withdrawn.receiver()));
    EXPECT_TRUE(controller->cancelSnap());
    EXPECT_FALSE(controller->isSnapPending());
    deliver(kUsbMono, 1);
    EXPECT_TRUE(withdrawn.taken().empty());
    EXPECT_FALSE(controller->cancelSnap());

    // A receiver that throws is logged; frames go on.
    {
        LogCapture log;
        SnapReceipts throwing;
        ASSERT_TRUE(controller->requestSnap(throwing.receiver(true)));
        deliver(kUsbMono, 2);
        EXPECT_EQ(throwing.taken().size(), 1u);
        EXPECT_EQ(
            log.count(spdlog::level::err, "VideoDeviceController::requestSnap() failed: the receiver broke"),
            1);
    }

    // Paused: the frame taken at the pause, before the request returns.
    {
        StepOnSnap step(*controller, kUsbMono);
        controller->pause();
    }
    ASSERT_TRUE(controller->isPaused());
    SnapReceipts paused;
    ASSERT_TRUE(controller->requestSnap(paused.receiver()));
    got = paused.taken();
    ASSERT_EQ(got.size(), 1u);
    EXPECT_TRUE(is_ramp(got[0].frame, 6));
    EXPECT_EQ(got[0].thread, std::this_thread::get_id());
    EXPECT_FALSE(controller->isSnapPending());
}

// Stopping leaves the pause as it is; the next start ends it (a start that
// kept it used to drop every frame until a resume that nothing offered).
TEST_F(CameraLife, PauseEndsWithTheStream)
{
    startRamp();
    {
        StepOnSnap step(*controller, kUsbMono);
        controller->pause();
    }
    ASSERT_TRUE(controller->isPaused());
    controller->stopLive();
    EXPECT_TRUE(controller->isPaused());
    EXPECT_TRUE(is_ramp(controller->snapImage(), 1)) << "the paused frame is still served";

    // A format change with the stream stopped, then a new start: frames flow.
    controller->setVideoformat("Mono8", 320, 240);
    controller->startLive();
    EXPECT_FALSE(controller->isPaused());
    const size_t before = frames.count();
    deliver(kUsbMono, 1);
    ASSERT_EQ(frames.count(), before + 1);
    EXPECT_EQ(frames.at(before).descriptor.width, 320u);
    EXPECT_NO_THROW(controller->resume()); // nothing to resume
}

TEST_F(CameraLife, PauseWithoutAStreamOrWithoutAFrame)
{
    open(kUsbMono);
    frames.attach(*controller);
    // Not live: there is nothing to pause.
    controller->pause();
    EXPECT_FALSE(controller->isPaused());

    // Live, but no frame within the snap's second: paused, with no frame kept.
    controller->startLive();
    controller->pause();
    EXPECT_TRUE(controller->isPaused());
    EXPECT_FALSE(controller->isSnapPending());
    EXPECT_EQ(controller->snapImage().data, nullptr);
    EXPECT_EQ(controller->pixelColor(0, 0), (std::array<uint8_t, 4>{0, 0, 0, 0}));

    controller->resume();
    deliver(kUsbMono, 1);
    EXPECT_EQ(frames.count(), 1u);
}

TEST_F(CameraLife, FramesWhileNotLiveOnlyCount)
{
    open(kUsbMono);
    frames.attach(*controller);
    uint8_t pixels[16] = {};
    kyr_kelvane::image_descriptor frame{kyrgx::PixelFormat::MONO8, 4, 4, 4, false, pixels};
    controller->imageready_handler(frame);
    EXPECT_EQ(frames.count(), 0u);
    EXPECT_EQ(controller->frameCount(), 0u);

    // The measured rate is what came, never the configured rate: 0 while
    // the started stream delivers nothing, then ten frames in 900 ms, one
    // every 100 ms.
    controller->setFramerate(25);
    controller->startLive();
    EXPECT_EQ(controller->measuredFramerate(), 0.0f);
    now = 900;
    EXPECT_EQ(controller->measuredFramerate(), 0.0f);
    for (int i = 0; i < 10; ++i) {
        now = 1000 + 100 * i;
        controller->imageready_handler(frame);
    }
    EXPECT_FLOAT_EQ(controller->measuredFramerate(), 10.0f);
    now = 2000;
    EXPECT_FLOAT_EQ(controller->measuredFramerate(), 10.0f);
    EXPECT_EQ(frames.count(), 10u);
    // No frame for more than a second: nothing is delivered, and it reads so.
    now = 3000;
    EXPECT_EQ(controller->measuredFramerate(), 0.0f);
}

// Unfiltered frames reach onFrame as they came; a filter writes into the
// controller's own buffer; a chain that cannot be built delivers unfiltered.
TEST_F(CameraLife, FilterPathAndPixelIdentity)
{
    LogCapture log;
    startRamp();
    std::vector<uint8_t> pixels(64 * 48, 100);
    const kyr_kelvane::image_descriptor frame{kyrgx::PixelFormat::MONO8, 64, 48, 64, false, pixels.data()};

    controller->imageready_handler(frame);
    ASSERT_EQ(frames.count(), 1u);
    EXPECT_EQ(frames.at(0).descriptor.data, pixels.data());

    const std::shared_ptr<filter::FilterBase> invert = controller->filters().filters().at(0);
    ASSERT_EQ(invert->name(), L"Invert");
    invert->enabledParameter()->setValue(true);
    controller->imageready_handler(frame);
    const FrameLog::Frame filtered = frames.at(1);
    EXPECT_NE(filtered.descriptor.data, pixels.data());
    EXPECT_EQ(filtered.descriptor.width, 64u);
    EXPECT_EQ(filtered.descriptor.pitch, 64);
    EXPECT_EQ(filtered.pixels[0], 155);
    EXPECT_EQ(pixels[0], 100); // the camera's frame is left as it is

    // Off and on again: the output buffer is sized afresh.
    invert->enabledParameter()->setValue(false);
    controller->imageready_handler(frame);
    EXPECT_EQ(frames.at(2).descriptor.data, pixels.data());
    invert->enabledParameter()->setValue(true);
    controller->imageready_handler(frame);
    EXPECT_EQ(frames.at(3).pixels[64 * 48 - 1], 155);

    // A frame the filters cannot take is delivered unfiltered, logged each time.
    std::vector<uint8_t> yuv(64 * 2 * 48, 128);
    const kyr_kelvane::image_descriptor yuvFrame{kyrgx::PixelFormat::YUV422, 64, 48, 128, false, yuv.data()};
    controller->filters().setFormatsSupported(true);
    controller->imageready_handler(yuvFrame);
    controller->imageready_handler(yuvFrame);
    EXPECT_EQ(frames.at(5).descriptor.data, yuv.data());
    EXPECT_EQ(log.count(spdlog::level::err, "No suitable converter"), 2);
    invert->enabledParameter()->setValue(false);

    // Live frames of the camera come unfiltered and straight from its buffers.
    deliver(kUsbMono, 2);
    EXPECT_TRUE(is_ramp(frames.at(6), 1));
    EXPECT_NE(frames.at(6).descriptor.data, pixels.data());
}

TEST_F(CameraLife, ColourPickPerFormat)
{
    startRamp();
    struct Row {
        kyrgx::PixelFormat format;
        std::vector<uint8_t> pixel; // the bytes of pixel (1, 0)
        std::array<uint8_t, 4> rgb;
    };
    const Row rows[] = {
        {kyrgx::PixelFormat::RGB32, {10, 20, 30, 40}, {30, 20, 10, 40}},
        {kyrgx::PixelFormat::RGB24, {10, 20, 30}, {30, 20, 10, 0}},
        {kyrgx::PixelFormat::MONO16, {0x34, 0x12}, {0x12, 0x12, 0x12, 0}},
        {kyrgx::PixelFormat::RGB64, {1, 10, 2, 20, 3, 30, 4, 40}, {30, 20, 10, 0}},
        {kyrgx::PixelFormat::MONO8, {77}, {77, 77, 77, 0}},
        {kyrgx::PixelFormat::RGGB8, {66}, {66, 66, 66, 0}},
        {kyrgx::PixelFormat::NONE, {1, 2, 3, 4}, {0, 0, 0, 0}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(static_cast<int>(row.format));
        const int bytes = static_cast<int>(row.pixel.size());
        // A 3 x 2 frame: pixel (1, 0) as given, everything else zero.
        std::vector<uint8_t> pixels(static_cast<size_t>(bytes) * 3 * 2, 0);
        std::copy(row.pixel.begin(), row.pixel.end(), pixels.begin() + bytes);
        const kyr_kelvane::image_descriptor frame{row.format, 3, 2, bytes * 3, false, pixels.data()};
        std::array<uint8_t, 4> picked{};
        controller->onFrame = [&](app::VideoDeviceController* c, const kyr_kelvane::image_descriptor&) {
            picked = c->pixelColor(1, -3); // clamped into the first row
        };
        controller->imageready_handler(frame);
        EXPECT_EQ(picked, row.rgb);
    }

    // Bottom-up frames count rows from the end; clamping reaches the last pixel.
    uint8_t mono[6] = {1, 2, 3, 4, 5, 6};
    const kyr_kelvane::image_descriptor upward{kyrgx::PixelFormat::MONO8, 3, 2, 3, true, mono};
    std::array<uint8_t, 4> topLeft{}, bottomRight{};
    controller->onFrame = [&](app::VideoDeviceController* c, const kyr_kelvane::image_descriptor&) {
        topLeft = c->pixelColor(0, 0);
        bottomRight = c->pixelColor(13, 12);
    };
    controller->imageready_handler(upward);
    EXPECT_EQ(topLeft[0], 4);
    EXPECT_EQ(bottomRight[0], 3);

    // YUV: luma of the pixel with the pair's chroma.
    uint8_t yuv[8] = {16, 128, 235, 128, 0, 0, 0, 0};
    const kyr_kelvane::image_descriptor yuvFrame{kyrgx::PixelFormat::YUV422, 2, 2, 4, false, yuv};
    controller->onFrame = [&](app::VideoDeviceController* c, const kyr_kelvane::image_descriptor&) {
        topLeft = c->pixelColor(0, 0);
        bottomRight = c->pixelColor(1, 0);
    };
    controller->imageready_handler(yuvFrame);
    EXPECT_EQ(topLeft, (std::array<uint8_t, 4>{16, 16, 16, 255}));
    EXPECT_EQ(bottomRight, (std::array<uint8_t, 4>{235, 235, 235, 255}));

    // Outside a delivery (and not paused) there is no frame to read.
    EXPECT_EQ(controller->pixelColor(0, 0), (std::array<uint8_t, 4>{0, 0, 0, 0}));
}

TEST_F(CameraLife, FailuresInsideCallbacksStayThere)
{
    LogCapture log;
    startRamp();
    const auto record = controller->onFrame;
    controller->onFrame = [&, record](app::VideoDeviceController* c,
                                      const kyr_kelvane::image_descriptor& frame) {
        record(c, frame);
        if (frames.count() == 1)
            throw std::runtime_error("histogram broke");
    };
    deliver(kUsbMono, 2);
    ASSERT_TRUE(vsxsim_flush(quorel::test::kDeliveryLimitMs));
    EXPECT_EQ(controller->frameCount(), 2u); // the stream went on
    EXPECT_EQ(
        log.count(spdlog::level::err, "VideoDeviceController::imageready_handler() failed: histogram broke"),
        1);
    controller->stopLive();

    // Buffers the library cannot allocate refuse the stream instead of throwing into it.
    ASSERT_GT(vsxsim_inject_fault(R"({"function": "vsx_queuesink_alloc_and_queue_buffers", "count": 1,
                                      "code": 1, "message": "out of buffers"})"),
              0);
    const std::string text = error_text([&] { controller->startLive(); });
    EXPECT_EQ(text.rfind("live_prepare: failed to prepare graph - ", 0), 0u) << text;
    EXPECT_EQ(log.count(spdlog::level::err, "VideoDeviceController::sinkConnected: out of buffers"), 1);
    EXPECT_FALSE(controller->isLive());
    controller->startLive(); // the next start works
    EXPECT_TRUE(controller->isLive());
}

TEST_F(CameraLife, StalledStreamIsReportedOnce)
{
    startRamp();
    // A frame a second until 4 s, then none. The GUI thread first looks at 8 s
    // (it was busy opening other cameras): judged from the last frame, not
    // from when it last looked.
    for (int64_t at : {1000, 2000, 3000, 4000}) {
        now = at;
        deliver(kUsbMono, 1);
    }
    struct Poll {
        int64_t at;
        bool stalled;
    };
    const Poll polls[] = {{8000, false}, {9000, false}, {9001, true}, {20000, false}};
    for (const Poll& poll : polls) {
        now = poll.at;
        EXPECT_EQ(controller->isStreamStalled(), poll.stalled) << poll.at;
    }
    // A new start arms it again.
    controller->stopLive();
    controller->startLive();
    now = 25001;
    EXPECT_TRUE(controller->isStreamStalled());

    // Never while paused or with the check off.
    controller->stopLive();
    controller->startLive();
    {
        StepOnSnap step(*controller, kUsbMono);
        controller->pause();
    }
    now = 40000;
    EXPECT_FALSE(controller->isStreamStalled());
    controller->resume();
    controller->setStallCheck(false);
    now = 50000;
    EXPECT_FALSE(controller->isStreamStalled());
}

TEST_F(CameraLife, AFrameBeingDeliveredIsNoStall)
{
    startRamp();
    // The frame thread waits inside a delivery (for a lock the GUI thread
    // held while it opened other cameras) far longer than the watchdog's time.
    std::promise<void> entered;
    std::promise<void> release;
    std::shared_future<void> released = release.get_future().share();
    const auto record = controller->onFrame;
    controller->onFrame = [&, record, released](app::VideoDeviceController* c,
                                                const kyr_kelvane::image_descriptor& frame) {
        record(c, frame);
        if (frames.count() == 1) {
            entered.set_value();
            released.wait();
        }
    };
    now = 4000;
    vsxsim_step(kUsbMono, 1);
    entered.get_future().wait();
    now = 9001;
    EXPECT_FALSE(controller->isStreamStalled()) << "a frame is being delivered";
    now = 12000;
    release.set_value();
    ASSERT_TRUE(vsxsim_flush(quorel::test::kDeliveryLimitMs));
    now = 17000;
    EXPECT_FALSE(controller->isStreamStalled()) << "five seconds from the end of that delivery";
    now = 17001;
    EXPECT_TRUE(controller->isStreamStalled());
}

TEST_F(CameraLife, TriggerModeChangedOnTheCamera)
{
    open(kGigeColor);
    controller->setVideoformat("BayerGR8", 640, 480);
    controller->startLive();
    EXPECT_FALSE(controller->isTriggerMode());

    ASSERT_TRUE(vsxsim_camera_write(kGigeColor, "TriggerMode", "On"));
    ASSERT_TRUE(vsxsim_flush(quorel::test::kDeliveryLimitMs));
    EXPECT_TRUE(controller->isTriggerMode());
    now = 60000;
    EXPECT_FALSE(controller->isStreamStalled()); // waiting for triggers is not a stall

    now = 70000;
    ASSERT_TRUE(vsxsim_camera_write(kGigeColor, "TriggerMode", "Off"));
    ASSERT_TRUE(vsxsim_flush(quorel::test::kDeliveryLimitMs));
    EXPECT_FALSE(controller->isTriggerMode());
    now = 75000;
    EXPECT_FALSE(controller->isStreamStalled()); // armed again from the change on
    now = 75001;
    EXPECT_TRUE(controller->isStreamStalled());
    controller->closeDevice();

    // Opened in trigger mode: known from the start.
    ASSERT_TRUE(vsxsim_camera_write(kGigeColor, "TriggerMode", "On"));
    open(kGigeColor);
    EXPECT_TRUE(controller->isTriggerMode());
    controller->closeDevice();
    open(kAnalog); // no "TriggerMode" at all
    EXPECT_FALSE(controller->isTriggerMode());
}
