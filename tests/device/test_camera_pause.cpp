// Pausing a camera whose next frame does not come within the pause's second
// (sparse frames, trigger mode, a long exposure), and one whose frame thread
// is still inside a delivery when that second has passed. The pause's second
// passes on a clock the tests move.

#include "CameraLife.h"
#include "ManualWaitClock.h"
#include "support/LogCapture.h"

#include <future>
#include <thread>

using namespace quorel::test;

namespace {

// Holds the frame thread inside onFrame, once armed, until it is opened
// (or the wait limit has passed). Opens when it goes.
class DeliveryGate {
public:
    ~DeliveryGate() { open(); }

    void arm()
    {
        std::lock_guard lock(mutex_);
        armed_ = true;
    }
    // Frame thread.
    void pass()
    {
        std::unique_lock lock(mutex_);
        if (!armed_)
            return;
        armed_ = false;
        held_ = true;
        changed_.notify_all();
        changed_.wait_for(lock, kWaitLimit, [this] { return opened_; });
        opened_ = false;
        held_ = false;
    }
    bool waitUntilHeld()
    {
        std::unique_lock lock(mutex_);
        return changed_.wait_for(lock, kWaitLimit, [this] { return held_; });
    }
    void open()
    {
        std::lock_guard lock(mutex_);
        if (held_)
            opened_ = true;
        changed_.notify_all();
    }

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    bool armed_ = false;
    bool held_ = false;
    bool opened_ = false;
};

std::vector<uint8_t> pixels_of(const kyr_kelvane::image_descriptor& frame)
{
    return frame.data ? std::vector<uint8_t>(frame.data, frame.data + frame.byte_size())
                      : std::vector<uint8_t>{};
}

int64_t buffers(const char* state)
{
    return sim_stats(kUsbMono).at(state).get<int64_t>();
}

// Whether a pause running in the background returns without the clock moved
// any further: false as soon as it waits on the clock for a later deadline.
bool returns(std::future<void>& pausing, const ManualWaitClock& clock)
{
    const auto limit = std::chrono::steady_clock::now() + kWaitLimit;
    while (std::chrono::steady_clock::now() < limit) {
        if (pausing.wait_for(std::chrono::milliseconds(1)) == std::future_status::ready)
            return true;
        if (clock.waiting())
            return false;
    }
    return false;
}

class CameraPause : public CameraLife {
protected:
    void SetUp() override
    {
        CameraLife::SetUp();
        controller->setWaitClock(clock);
    }

    // Pauses while no frame comes: the clock is moved to the pause's deadline
    // once the pause waits.
    void pauseWithoutAFrame()
    {
        std::future<void> pausing = std::async(std::launch::async, [this] { controller->pause(); });
        ASSERT_TRUE(clock->nextWait()) << "the pause waits for nothing";
        clock->advance(app::VideoDeviceController::kSnapTimeout);
        ASSERT_TRUE(returns(pausing, *clock)) << "the pause waits past its deadline";
        pausing.get();
    }

    std::shared_ptr<ManualWaitClock> clock = std::make_shared<ManualWaitClock>();
};

} // namespace

// No frame within the second: the pause keeps the last frame delivered (as
// onFrame saw it, filtered or not), serves it to snaps, colour picks and a
// snap that waited, and gives the camera its buffer back. A pause after a
// resume that no frame reaches keeps it still; after a new start there is
// nothing to keep. (Such a pause used to keep no frame at all.)
TEST_F(CameraPause, APauseNoFrameReachesKeepsTheLastFrameDelivered)
{
    startRamp();
    const std::string name = controller->uniqueName();
    for (const bool filtered : {false, true}) {
        SCOPED_TRACE(filtered ? "invert filter on" : "no filter");
        controller->filters().filters().at(0)->enabledParameter()->setValue(filtered);
        deliver(kUsbMono, 3);
        const FrameLog::Frame last = frames.at(frames.count() - 1);
        ASSERT_EQ(last.pixels[0], static_cast<uint8_t>(filtered ? last.pixels[1] + 1 : last.pixels[1] - 1))
            << "the ramp " << (filtered ? "inverted" : "as it came");
        // The last frame keeps the camera's buffer (a filtered one is in the
        // controller's own); the camera has as many free as before all the same.
        EXPECT_EQ(buffers("buffersHeld"), filtered ? 0 : 1);
        EXPECT_GE(buffers("buffersFree"), 3);

        std::vector<kyr_kelvane::image_descriptor> handed;
        std::vector<uint8_t> handedPixels;
        ASSERT_TRUE(controller->requestSnap([&](const kyr_kelvane::image_descriptor& frame) {
            handed.push_back(frame);
            handedPixels = pixels_of(frame);
        }));
        {
            LogCapture log;
            ASSERT_NO_FATAL_FAILURE(pauseWithoutAFrame());
            EXPECT_EQ(log.count(spdlog::level::info,
                                "The camera " + name +
                                    " sent no image within 1000 ms of the pause: it is paused with the last "
                                    "image it sent"),
                      1);
        }
        ASSERT_TRUE(controller->isPaused());
        EXPECT_FALSE(controller->isSnapPending());
        EXPECT_TRUE(pixels_of(controller->snapImage()) == last.pixels) << "snaps serve another frame";
        EXPECT_TRUE(pixels_of(controller->pausedFrame()) == last.pixels) << "another frame kept";
        EXPECT_EQ(controller->pixelColor(10, 2)[0], last.pixels[2 * 640 + 10]);
        EXPECT_EQ(controller->pixelColor(639, 479)[0], last.pixels[479 * 640 + 639]);
        ASSERT_EQ(handed.size(), 1u) << "the snap that waited is handed the kept frame";
        EXPECT_TRUE(handedPixels == last.pixels) << "the snap is handed another frame";
        EXPECT_EQ(buffers("buffersHeld"), 0) << "the kept frame is a copy";

        // Resumed and paused again before a frame came: still that frame.
        controller->resume();
        ASSERT_NO_FATAL_FAILURE(pauseWithoutAFrame());
        ASSERT_TRUE(controller->isPaused());
        EXPECT_TRUE(pixels_of(controller->snapImage()) == last.pixels) << "snaps serve another frame";
        controller->resume();
    }

    // A new start: the frames of the stream before are not this stream's.
    controller->stopLive();
    controller->startLive();
    LogCapture log;
    ASSERT_NO_FATAL_FAILURE(pauseWithoutAFrame());
    ASSERT_TRUE(controller->isPaused());
    EXPECT_EQ(controller->snapImage().data, nullptr);
    EXPECT_EQ(controller->pixelColor(10, 2), (std::array<uint8_t, 4>{0, 0, 0, 0}));
    EXPECT_EQ(log.count(spdlog::level::info,
                        "The camera " + name +
                            " sent no image within 1000 ms of the pause: it is paused without one"),
              1);
}

// A delivery still running at the pause's deadline, a second after the
// request (a plug-in's frame hook stuck, say), does not hold the GUI thread:
// the pause keeps that frame then, whether it claimed the pause or was being
// delivered since before the request, and the live view is told to show it
// at once. The claim and the delivery share the one second: a frame that
// claims the pause late leaves its delivery only the rest. The delivery ends
// later without touching the pause: a resume in between stands, and the next
// pause takes the next frame. (The pause used to wait for the frame that
// claimed it without a limit, and then a second for each.)
TEST_F(CameraPause, ADeliveryThatOutlastsThePauseIsKeptAndEndsWithoutChangingIt)
{
    using std::chrono::milliseconds;
    startRamp();
    const std::string name = controller->uniqueName();
    DeliveryGate gate;
    std::mutex mutex;
    std::vector<bool> pausingAfterGate; // whether the frame just let through is to be shown at once
    const auto record = controller->onFrame;
    controller->onFrame = [&, record](app::VideoDeviceController* c,
                                      const kyr_kelvane::image_descriptor& frame) {
        record(c, frame);
        gate.pass();
        std::lock_guard lock(mutex);
        pausingAfterGate.push_back(c->isPausing());
    };
    const struct {
        const char* name;
        bool claims;          // the frame comes after the pause request
        milliseconds claimAt; // after the request
    } rows[] = {{"the frame that claims the pause at once", true, milliseconds(0)},
                {"the frame that claims the pause late", true, milliseconds(900)},
                {"a frame delivered since before the request", false, milliseconds(0)}};
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        deliver(kUsbMono, 2);
        const size_t before = frames.count();
        const size_t waitsBefore = clock->deadlines().size();
        gate.arm();
        LogCapture log;
        std::future<void> pausing;
        // Lets the delivery go however this row ends, before the pause is waited for.
        struct OpenAtEnd {
            DeliveryGate& gate;
            ~OpenAtEnd() { gate.open(); }
        } openAtEnd{gate};
        const ManualWaitClock::time_point asked = clock->now();
        if (row.claims) {
            pausing = std::async(std::launch::async, [&] { controller->pause(); });
            ASSERT_TRUE(clock->nextWait()) << "the pause waits for nothing";
            clock->advance(row.claimAt);
            ASSERT_TRUE(vsxsim_step(kUsbMono, 1));
            ASSERT_TRUE(gate.waitUntilHeld());
            EXPECT_TRUE(clock->waiting()) << "the pause gave up before its deadline";
            clock->advance(app::VideoDeviceController::kSnapTimeout - row.claimAt);
        } else {
            ASSERT_TRUE(vsxsim_step(kUsbMono, 1));
            ASSERT_TRUE(gate.waitUntilHeld());
            pausing = std::async(std::launch::async, [&] { controller->pause(); });
            ASSERT_TRUE(clock->nextWait()) << "the pause waits for nothing";
            clock->advance(app::VideoDeviceController::kSnapTimeout);
        }
        // The second since the request has passed: the pause is over.
        ASSERT_TRUE(returns(pausing, *clock)) << "the pause waits past the second since its request";
        pausing.get();
        const std::vector<ManualWaitClock::time_point> waits = clock->deadlines();
        ASSERT_GT(waits.size(), waitsBefore);
        for (size_t i = waitsBefore; i < waits.size(); ++i)
            EXPECT_EQ(waits[i] - asked, app::VideoDeviceController::kSnapTimeout)
                << "a wait of the pause ends elsewhere than a second after the request";
        ASSERT_TRUE(controller->isPaused());
        EXPECT_EQ(
            log.count(spdlog::level::warn, "The camera " + name +
                                               " was still delivering an image 1000 ms after the pause: it "
                                               "is paused with that image"),
            1);
        ASSERT_EQ(frames.count(), before + 1);
        const FrameLog::Frame held = frames.at(before);
        EXPECT_TRUE(pixels_of(controller->snapImage()) == held.pixels) << "another frame kept";
        EXPECT_EQ(controller->pixelColor(3, 4)[0], held.pixels[4 * 640 + 3]);

        // Resumed while the delivery still runs; then it ends.
        controller->resume();
        gate.open();
        ASSERT_TRUE(vsxsim_flush(kDeliveryLimitMs));
        ASSERT_FALSE(controller->isPaused()) << "the late end of the delivery paused the camera again";
        {
            std::lock_guard lock(mutex);
            ASSERT_FALSE(pausingAfterGate.empty());
            EXPECT_TRUE(pausingAfterGate.back()) << "the kept frame is shown at once";
        }

        deliver(kUsbMono, 1);
        {
            StepOnSnap step(*controller, kUsbMono);
            controller->pause();
        }
        ASSERT_TRUE(controller->isPaused());
        ASSERT_TRUE(frames.waitFor(before + 3));
        EXPECT_TRUE(pixels_of(controller->snapImage()) == frames.at(before + 2).pixels)
            << "another frame kept";
        controller->resume();
    }
}
