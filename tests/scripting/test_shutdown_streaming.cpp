// The end of the program while four cameras stream on the fast clock, each
// with an overlay script, one of them recording, and a snapshot handed to the
// preparer: every camera closes, the plug-ins shut down, the video and the
// snapshot are finished. Meant for ThreadSanitizer (./test.sh --tsan), which
// watches the frame threads, the recording, the snapshot preparer and the
// image writer against the GUI thread's shut-down.

#include "PluginFixture.h"
#include "VideoProbe.h"
#include "support/WaitLimit.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

using namespace quorel::test;
namespace fs = std::filesystem;

namespace {

class ShutdownWhileStreaming : public PluginTest {
protected:
    void SetUp() override
    {
        init_model_cameras("fast");
        PluginTest::SetUp();
    }
    FakeButton* startButton() const { return pluginView->button("Recording/General/Start"); }
};

} // namespace

TEST_F(ShutdownWhileStreaming, EveryCameraClosesAndEveryFileIsFinished)
{
    useScripts({{"block.lua", kBlockScript}});
    makePluginController();
    const char* const names[] = {kUsbName, kGigeName, kAnalogName, kOddName};
    const char* const serials[] = {kUsbSerial, kGigeSerial, kAnalogSerial, kOddSerial};
    for (const char* name : names)
        openAndShow(name);
    tick();
    for (const char* serial : serials)
        overlay->workspaceForDevice(camera_info(serial))->scriptManager()->setEnabled("block", true);
    if (const auto usbView = view->viewOf(kUsbSerial))
        app::raise_event(view->liveViewSelected, usbView.get());
    ASSERT_EQ(selected(), kUsbName);
    ASSERT_NE(startButton(), nullptr);
    startButton()->click();
    // Start looks at the file's folder off the GUI thread; a tick takes it up.
    const auto started = std::chrono::steady_clock::now() + quorel::test::kWaitLimit;
    while (!avi->workspaceForDevice(usb())->state().recording) {
        ASSERT_LT(std::chrono::steady_clock::now(), started) << "the recording did not start";
        tick();
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }

    // Frames flow into every view and the recording for a while.
    keeper->keep = true;
    const auto deadline = std::chrono::steady_clock::now() + quorel::test::kWaitLimit;
    for (;;) {
        {
            std::lock_guard lock(keeper->mutex);
            if (keeper->frames.size() >= 24)
                break;
        }
        ASSERT_LT(std::chrono::steady_clock::now(), deadline) << "the cameras deliver no frames";
        tick();
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    keeper->keep = false;

    // A snapshot of the last frame kept is handed over as the window closes.
    std::shared_ptr<kyrgx::Pixmap> last;
    {
        std::lock_guard lock(keeper->mutex);
        last = keeper->frames.back();
    }
    const kyr_kelvane::image_descriptor frame{last->format(), last->width(),
                                              last->height(), static_cast<int32_t>(last->stride()),
                                              false,          last->data()};
    std::atomic<int> written{0};
    const fs::path snapshot = documents() / "snapshot.png";
    model->save_snapshot(app::MainModel::SnapshotFrame::copy_of(frame), app::ViewTransform{}, usb(),
                         app::path_to_wide(snapshot), 100, [&](app::SaveOutcome outcome, const std::string&) {
                             if (outcome == app::SaveOutcome::Written)
                                 ++written;
                         });
    app::raise_event(view->closing, view.get());

    EXPECT_TRUE(model->devices().empty());
    EXPECT_TRUE(app::Plugin::plugins()->empty());
    EXPECT_TRUE(model->finish_saving());
    EXPECT_EQ(written.load(), 1);
    EXPECT_TRUE(fs::exists(snapshot));
    const auto video = vsxsim::media::test::probe_video((documents() / "video.avi").string());
    EXPECT_EQ(video.codec, "h264");
    EXPECT_GT(video.frames.size(), 0u);
}
