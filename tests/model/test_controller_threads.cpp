// The main controller under load (fast clock): two cameras stream into their
// live views, the histogram and a plug-in that asks the context about them on
// every frame, while the GUI thread opens and closes cameras, switches one,
// selects, zooms and turns views, minimises the window and runs the ticks.
// Meant for ThreadSanitizer (./test.sh --tsan).

#include "ControllerFixture.h"
#include "SavedImages.h"
#include "app/AppFolders.h"
#include "model/Histogram.h"
#include "model/ImageSequence.h"
#include "support/WaitLimit.h"

#include <chrono>
#include <filesystem>
#include <thread>

using namespace quorel::test;

namespace {

// Does on every frame what plug-ins do there: asks the context about the
// camera and its live view, and posts work for the GUI tick.
class BusyPlugin : public app::Plugin::PluginBase {
public:
    using PluginBase::PluginBase;
    void initialize() override {}
    void shutdown() override {}
    void onFrame(const vsx::DeviceInfo& device, const kyr_kelvane::image_descriptor&) override
    {
        if (app::Histogram* histogram = context->histogramForDevice(device))
            histogram->takeRequest();
        context->liveViewForDevice(device);
        context->currentInstance();
        addOnce([this] { ++ran; });
        ++frames;
    }

    std::atomic<int> frames{0};
    std::atomic<int> ran{0};
};

class ControllerThreadsTest : public MainControllerTest {
protected:
    void SetUp() override
    {
        init_model_cameras("fast");
        MainControllerTest::SetUp();
    }
};

} // namespace

TEST_F(ControllerThreadsTest, TwoCamerasStreamWhileViewsComeAndGo)
{
    std::shared_ptr<BusyPlugin> busy;
    app::ControllerServices services;
    services.plugins.push_back([&](app::Plugin::PluginContext* context) {
        busy = std::make_shared<BusyPlugin>(context);
        return busy;
    });
    controller = std::make_unique<MainViewController>(view, model, services);
    controller->setClock([this] { return app::steady_ms() + clockOffset.load(); });

    openAndShow(kUsbName);
    openAndShow(kGigeName);
    const auto deadline = std::chrono::steady_clock::now() + quorel::test::kWaitLimit;
    for (int i = 0; i < 48 || busy->frames < 300; ++i) {
        ASSERT_LT(std::chrono::steady_clock::now(), deadline) << busy->frames.load() << " frames";
        switch (i % 8) {
        case 0:
            openAndShow(kAnalogName);
            break;
        case 1:
            controller->update_device(app::utf8_to_wide(kOddName)); // the analog camera's view shows it
            break;
        case 2:
            if (const auto v = view->viewOf(kUsbSerial))
                app::raise_event(view->liveViewSelected, v.get());
            app::raise_event(view->zoomInRequested, view.get());
            app::raise_event(view->rotateRightRequested, view.get());
            break;
        case 3:
            model->close_device_by_info(camera_info(kOddSerial), true, true);
            break;
        case 4:
            view->minimized = true;
            if (app::Histogram* histogram = model->histogram_of(camera_info(kGigeSerial)))
                histogram->grayChannel();
            break;
        case 5:
            view->minimized = false;
            app::raise_event(view->zoomFit, view.get());
            break;
        case 6:
            if (const auto v = view->viewOf(kGigeSerial))
                app::raise_event(view->liveViewSelected, v.get());
            app::raise_event(view->flipHorizontalRequested, view.get());
            break;
        default:
            // The selected camera closes and comes back.
            app::raise_event(view->closeDeviceRequested, view.get());
            after(40);
            openAndShow(kGigeName);
            break;
        }
        tick();
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }

    app::raise_event(view->closing, view.get()); // every camera closes, then the plug-ins shut down
    EXPECT_TRUE(model->devices().empty());
    EXPECT_TRUE(view->views.empty());
    EXPECT_TRUE(app::Plugin::plugins()->empty());
    EXPECT_GT(busy->ran.load(), 0);
}

// A sequence saves every frame of the selected camera while the user turns and
// mirrors its view and moves the pointer over it (every move reports the view
// again): each frame thread's capture turns its image by the view of one
// moment, never by the angle of one and the mirrors of another.
TEST_F(ControllerThreadsTest, SequenceImagesAreTurnedByOneViewWhileTheUserTurnsIt)
{
    // No plug-ins: nothing to draw on the saved images.
    controller = std::make_unique<MainViewController>(view, model, app::ControllerServices{});
    controller->setClock([this] { return app::steady_ms() + clockOffset.load(); });
    std::atomic<int> written{0};
    model->image_saved.push_back(
        [&written](app::IViewBase*, app::VideoDeviceController&, std::filesystem::path) { ++written; });
    openAndShow(kUsbName);
    const auto shown = view->viewOf(kUsbSerial);
    ASSERT_TRUE(shown);
    app::raise_event(view->liveViewSelected, shown.get());

    const std::filesystem::path dir = app::path_from_wide(app::get_known_folder(app::kFolderPictures));
    app::ImageSequence& sequence = model->find_device(camera_info(kUsbSerial))->sequence;
    app::SequenceViewData data = sequence.viewData();
    data.targetDirectory = app::path_to_wide(dir);
    data.intervallMinutes = 0;
    data.intervallSeconds = 0;
    data.endAfterFramesEnabled = true;
    data.endFrames = 40;
    data.imageFiletype = L"PNG";
    sequence.setViewData(data);
    sequence.start();

    const auto deadline = std::chrono::steady_clock::now() + quorel::test::kWaitLimit;
    for (int i = 0; sequence.isRunning(); ++i) {
        ASSERT_LT(std::chrono::steady_clock::now(), deadline);
        if (i % 2 == 0)
            app::raise_event(view->rotateRightRequested, view.get());
        else
            app::raise_event(view->flipHorizontalRequested, view.get());
        kyrgx::MouseState pointer;
        pointer.x = static_cast<float>(20 + i % 50);
        pointer.y = 30.0f;
        app::raise_event(shown->mouseMove, shown.get(), pointer);
        tick();
    }
    model->wait_for_saves();

    const app::VideoFormat format = model->current_controller()->videoformat();
    int saved = 0;
    for (const auto& entry : std::filesystem::directory_iterator(dir)) {
        const quorel::test::Decoded image = quorel::test::decode(entry.path());
        ASSERT_TRUE(image.ok()) << entry.path();
        const bool upright = image.image.width() == format.width && image.image.height() == format.height;
        const bool turned = image.image.width() == format.height && image.image.height() == format.width;
        EXPECT_TRUE(upright || turned) << entry.path();
        ++saved;
    }
    EXPECT_GT(saved, 0);
    EXPECT_EQ(saved, written.load());
    app::raise_event(view->closing, view.get());
}
