// The main controller's capture commands: a snap that asks for the camera's
// next frame without waiting and saves it through the application context's
// save dialog with the view's orientation and the plug-ins' overlays, a camera
// that sends nothing, a paused one, clicks while a snap is pending, sequence
// captures by command and hot key, the overwrite question and the saved-frame
// message.

#include "DeviceTabFixture.h"
#include "SavedImages.h"
#include "app/AppFolders.h"
#include "application/FakeDesktopServices.h"
#include "application/qt_context.h"
#include "kyrgx/Graphics.h"
#include "model/ImageSequence.h"
#include "support/FileHelpers.h"
#include "support/HungFolder.h"
#include "support/LogCapture.h"
#include "support/TempHome.h"

#include <fstream>
#include <functional>
#include <thread>

using namespace quorel::test;
namespace fs = std::filesystem;

namespace {

// Keeps a copy of the last frame it was given and draws an opaque red
// rectangle two pixels wide at (1, 0) of every saved image.
class RectanglePlugin : public app::Plugin::PluginBase {
public:
    RectanglePlugin() : PluginBase(nullptr) {}
    void initialize() override {}
    void shutdown() override {}
    void onFrame(const vsx::DeviceInfo&, const kyr_kelvane::image_descriptor& frame) override
    {
        std::lock_guard lock(mutex);
        last.assign(frame.data, frame.data + frame.byte_size());
        lastView = frame;
    }
    void render(app::ILiveView* view, vsx::DeviceInfo device, kyrgx::Graphics& g) override
    {
        if (view)
            return; // the live views' overlay
        if (whileDrawing)
            whileDrawing();
        drawnFor = device;
        g.setColor(kyrgx::Color(255, 0, 0));
        g.fillRect(1, 0, 2, 1);
    }

    std::mutex mutex;
    std::vector<uint8_t> last;
    kyr_kelvane::image_descriptor lastView;
    vsx::DeviceInfo drawnFor;
    // Runs while a saved image is drawn on: after its name was chosen.
    std::function<void()> whileDrawing;
};

// Counts the save dialogs and runs a hook while one is open.
class SnapDesktop : public FakeDesktopServices {
public:
    QString getSaveFileName(QWidget* parent, const QString& caption, const QString& directory,
                            const QString& filter, QString* selectedFilter,
                            QFileDialog::Options options) override
    {
        ++saveDialogs;
        if (whileOpen)
            whileOpen();
        return FakeDesktopServices::getSaveFileName(parent, caption, directory, filter, selectedFilter,
                                                    options);
    }
    int saveDialogs = 0;
    std::function<void()> whileOpen;
};

class CaptureCommandsTest : public DeviceCommandsTest {
protected:
    void SetUp() override
    {
        DeviceCommandsTest::SetUp();
        context = std::make_shared<application::qt_context>();
        desktop = std::make_shared<SnapDesktop>();
        context->setDesktopServices(desktop);
        application::set_context(context);
    }
    void TearDown() override
    {
        DeviceCommandsTest::TearDown();
        application::set_context(nullptr);
    }

public:
    // Clicks Snap: it returns before the camera's next frame, which the test
    // then lets through; the ticks after it open the save dialog once its
    // folder was looked at, and the name chosen there is looked at, both off
    // the GUI thread, before the image is handed over.
    void snapWithFrame(const char* serial)
    {
        const int dialogs = desktop->saveDialogs;
        app::raise_event(view->saveImageRequested, view.get());
        ASSERT_TRUE(cameraOf(serial)->isSnapPending());
        ASSERT_EQ(desktop->saveDialogs, dialogs);
        deliver(serial, 1);
        ASSERT_EQ(desktop->saveDialogs, dialogs) << "the dialog opens on the GUI thread";
        settleFolderWork();
        ASSERT_EQ(desktop->saveDialogs, dialogs + 1);
    }
    // From now on only after() moves the controller's clock: a slow run
    // cannot let a snap's second pass behind the test's back.
    void holdClock()
    {
        const int64_t held = app::steady_ms();
        controller->setClock([this, held] { return held + clockOffset.load(); });
    }
    void expectOneSaveFailedBox()
    {
        ASSERT_EQ(view->messageBoxes.size(), 1u);
        EXPECT_EQ(view->messageBoxes[0].title, Localization::getString("Messages/ErrorMessageTitle"));
        EXPECT_EQ(view->messageBoxes[0].text, Localization::getString("Messages/FailedToSaveImage"));
    }
    // The one box says that the camera sent no image, naming it: nothing
    // was written, so it says nothing of saving having failed.
    void expectOneNoImageBox(const char* key, const char* serial)
    {
        ASSERT_EQ(view->messageBoxes.size(), 1u);
        EXPECT_EQ(view->messageBoxes[0].title, Localization::getString("Messages/ErrorMessageTitle"));
        std::wstring text = Localization::getString(key);
        const std::wstring name = app::utf8_to_wide(camera_info(serial).uniqueName());
        ASSERT_NE(text.find(L"{}"), std::wstring::npos);
        text.replace(text.find(L"{}"), 2, name);
        EXPECT_EQ(view->messageBoxes[0].text, text);
        EXPECT_NE(view->messageBoxes[0].text, Localization::getString("Messages/FailedToSaveImage"));
    }
    app::ImageSequence& sequenceOf(const char* serial)
    {
        return model->find_device(camera_info(serial))->sequence;
    }

    std::shared_ptr<application::qt_context> context;
    std::shared_ptr<SnapDesktop> desktop;
};

} // namespace

TEST_F(CaptureCommandsTest, TheFirstSnapStartsInPicturesAndSavesTheTurnedFrameWithTheOverlays)
{
    makeController();
    holdClock();
    auto plugin = std::make_shared<RectanglePlugin>();
    app::Plugin::register_plugin(plugin);
    openThroughDialog(camera_info(kMonoSerial).uniqueName());
    const auto camera = cameraOf(kMonoSerial);
    model->set_videoformat("Mono8", {320, 240});
    app::ViewTransform turned = model->view_transform();
    turned.rotation = 90.0f;
    model->set_view_transform(turned);
    ASSERT_TRUE(model->image_directory.empty());

    const fs::path folder = make_temp_dir("snaps");
    desktop->answer = QString::fromStdString((folder / "snap").string());
    desktop->answerFilter = QStringLiteral("PNG Files (*.png)");
    snapWithFrame(kMonoSerial);
    settleFolderWork();
    model->wait_for_saves();

    // The dialog started in the Pictures folder, which the model keeps; a
    // fresh home gets the folder instead of a dialog offering "Pictures" as
    // the file name.
    const std::wstring pictures = app::get_known_folder(app::kFolderPictures);
    EXPECT_EQ(desktop->lastDirectory.toStdWString(), pictures);
    EXPECT_TRUE(fs::is_directory(app::path_from_wide(pictures)));
    EXPECT_EQ(desktop->lastCaption.toStdWString(), Localization::getString("Messages/SaveImage"));
    EXPECT_EQ(model->image_directory, pictures);

    // The frame as the live view shows it, the overlay on top.
    const Decoded saved = decode(folder / "snap.png");
    ASSERT_TRUE(saved.ok());
    ASSERT_EQ(saved.image.width(), 240);
    ASSERT_EQ(saved.image.height(), 320);
    EXPECT_TRUE(plugin->drawnFor == camera->deviceInfo());
    {
        std::lock_guard lock(plugin->mutex);
        ASSERT_EQ(plugin->lastView.width, 320u);
        for (int y = 0; y < 320; y += 7)
            for (int x = 0; x < 240; x += 5) {
                if (y == 0 && (x == 1 || x == 2))
                    continue;
                const int v = plugin->last[static_cast<size_t>(239 - x) * plugin->lastView.pitch + y];
                ASSERT_EQ(saved.rgb(x, y), (Rgb{v, v, v})) << x << "," << y;
            }
    }
    EXPECT_EQ(saved.rgb(1, 0), (Rgb{255, 0, 0}));
    EXPECT_EQ(saved.rgb(2, 0), (Rgb{255, 0, 0}));

    // Later snaps start there too, whichever folder the user ended in;
    // cancelling saves nothing.
    const std::wstring elsewhere = app::path_to_wide(make_temp_dir("elsewhere"));
    model->image_directory = elsewhere;
    desktop->answer.clear();
    snapWithFrame(kMonoSerial);
    EXPECT_EQ(desktop->lastDirectory.toStdWString(), elsewhere);
    EXPECT_EQ(model->image_directory, elsewhere);
    EXPECT_TRUE(view->messageBoxes.empty());
}

// A snap replaces the file that the save dialog asked about and the user
// agreed to give up, and no other: a file moved onto the name while the
// question was open, or put there after the name was chosen, stays, the snap
// goes to the next free name, and the user is told both names.
TEST_F(CaptureCommandsTest, ASnapReplacesOnlyTheFileTheUserAgreedTo)
{
    makeController();
    holdClock();
    auto plugin = std::make_shared<RectanglePlugin>();
    app::Plugin::register_plugin(plugin);
    openThroughDialog(camera_info(kMonoSerial).uniqueName());
    const fs::path folder = make_temp_dir("snaps");
    desktop->answer = QString::fromStdString((folder / "snap").string());
    desktop->answerFilter = QStringLiteral("PNG Files (*.png)");
    desktop->allowOverwrite = true;
    // Another program moves a whole file onto the name.
    const auto put_theirs = [&] {
        std::ofstream(folder / "incoming") << "theirs";
        fs::rename(folder / "incoming", folder / "snap.png");
    };
    const struct {
        const char* what;
        bool before;     // the dialog asks about it
        bool whileAsked; // moved onto the name while the question is open
        bool whileDrawn; // put there while the image is drawn, after the name was chosen
        std::string written;
    } rows[] = {
        {"there when the name was chosen", true, false, false, "snap.png"},
        {"moved onto the name while the question was open", true, true, false, "snap_1.png"},
        {"put there after the name was chosen", false, false, true, "snap_1.png"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        fs::remove_all(folder);
        fs::create_directories(folder);
        desktop->overwriteQuestions.clear();
        view->messageBoxes.clear();
        if (row.before)
            std::ofstream(folder / "snap.png") << "asked about";
        desktop->whileAskingOverwrite = row.whileAsked ? std::function<void()>(put_theirs) : nullptr;
        plugin->whileDrawing = row.whileDrawn ? std::function<void()>(put_theirs) : nullptr;
        snapWithFrame(kMonoSerial);
        settleFolderWork();
        model->wait_for_saves();
        tick();
        EXPECT_EQ(desktop->overwriteQuestions.size(), row.before ? 1u : 0u);
        EXPECT_TRUE(decode(folder / row.written).ok());
        if (row.written == "snap.png") {
            EXPECT_TRUE(view->messageBoxes.empty());
            continue;
        }
        EXPECT_EQ(read_bytes(folder / "snap.png"), "theirs");
        ASSERT_EQ(view->messageBoxes.size(), 1u);
        EXPECT_EQ(view->messageBoxes[0].title, Localization::getString("Messages/InfoMessageTitle"));
        EXPECT_EQ(app::wide_to_utf8(view->messageBoxes[0].text),
                  "The image was not saved as " + (folder / "snap.png").string() +
                      ": another file took that name after it was chosen, and that file is kept.\nThe image "
                      "was saved as " +
                      (folder / "snap_1.png").string() + ".");
    }
}

// The click does not wait for the camera. A camera that sends nothing (its
// stream stalled) is named in a box that says it sent no image, once a second
// has passed; no save dialog opens and nothing is written. A frame after that
// is not asked for any more, and once the camera delivers again a snap saves.
TEST_F(CaptureCommandsTest, ACameraThatSendsNoImageIsNamedAfterASecondAndNoDialogOpens)
{
    makeController();
    holdClock();
    openThroughDialog(camera_info(kMonoSerial).uniqueName());
    const auto camera = cameraOf(kMonoSerial);
    ASSERT_GT(
        vsxsim_inject_fault((std::string(R"({"serial": ")") + kMonoSerial + R"(", "stall": true})").c_str()),
        0);
    ASSERT_TRUE(vsxsim_step(kMonoSerial, 3)) << "frames the stalled camera holds back";
    LogCapture log;
    app::raise_event(view->saveImageRequested, view.get());
    EXPECT_TRUE(camera->isSnapPending());
    EXPECT_TRUE(view->messageBoxes.empty());
    after(999);
    EXPECT_TRUE(view->messageBoxes.empty());
    EXPECT_TRUE(camera->isSnapPending());

    after(1);
    expectOneNoImageBox("Messages/SnapNoImage", kMonoSerial);
    EXPECT_EQ(log.count(spdlog::level::warn, "No image saved: the camera " +
                                                 camera_info(kMonoSerial).uniqueName() +
                                                 " sent no image within 1000 ms"),
              1);
    EXPECT_EQ(log.count(spdlog::level::err), 0);
    EXPECT_FALSE(camera->isSnapPending());
    EXPECT_EQ(desktop->saveDialogs, 0);

    // The held-back frames come once the stall ends; none of them is saved.
    const int before = events->frames(kMonoSerial);
    vsxsim_clear_faults();
    ASSERT_TRUE(events->waitForFrames(kMonoSerial, before + 3));
    ASSERT_TRUE(vsxsim_flush(kDeliveryLimitMs));
    after(1000);
    EXPECT_EQ(desktop->saveDialogs, 0);
    EXPECT_EQ(view->messageBoxes.size(), 1u);

    const fs::path folder = make_temp_dir("after-stall");
    desktop->answer = QString::fromStdString((folder / "snap").string());
    desktop->answerFilter = QStringLiteral("PNG Files (*.png)");
    snapWithFrame(kMonoSerial);
    settleFolderWork();
    model->wait_for_saves();
    EXPECT_TRUE(decode(folder / "snap.png").ok());
    EXPECT_EQ(view->messageBoxes.size(), 1u);
}

// A paused camera serves the frame taken at the pause: the dialog opens once
// its folder was looked at, without waiting for a frame; a pause that kept no
// frame (the camera sent none since its start) says so at once.
TEST_F(CaptureCommandsTest, APausedCameraSnapsItsPausedFrameAtOnce)
{
    makeController();
    holdClock();
    openThroughDialog(camera_info(kMonoSerial).uniqueName());
    model->set_videoformat("Mono8", {320, 240});
    const auto camera = cameraOf(kMonoSerial);
    const fs::path folder = make_temp_dir("paused");
    const struct {
        const char* name;
        bool frameAtPause;
    } rows[] = {{"paused with a frame", true}, {"paused without one", false}};
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        view->messageBoxes.clear();
        if (!row.frameAtPause) {
            // A new start: the frame of the pause before is no frame of this stream.
            model->stop();
            model->start();
        }
        const fs::path file = folder / (std::string(row.name) + ".png");
        desktop->answer = QString::fromStdString(file.string());
        desktop->answerFilter = QStringLiteral("PNG Files (*.png)");
        const int dialogs = desktop->saveDialogs;
        {
            // No frame within the pause's second leaves the pause without one.
            std::thread step([&] {
                for (int i = 0; row.frameAtPause && i < 400 && !camera->isSnapPending(); ++i)
                    std::this_thread::sleep_for(std::chrono::milliseconds(5));
                if (row.frameAtPause)
                    vsxsim_step(kMonoSerial, 1);
            });
            controller->toggle_pause(nullptr);
            step.join();
        }
        ASSERT_TRUE(camera->isPaused());

        LogCapture log;
        app::raise_event(view->saveImageRequested, view.get());
        EXPECT_FALSE(camera->isSnapPending());
        settleFolderWork();
        if (row.frameAtPause) {
            EXPECT_EQ(desktop->saveDialogs, dialogs + 1);
            EXPECT_TRUE(view->messageBoxes.empty());
            settleFolderWork();
            model->wait_for_saves();
            const Decoded saved = decode(file);
            ASSERT_TRUE(saved.ok());
            EXPECT_EQ(saved.image.width(), 320);
        } else {
            EXPECT_EQ(desktop->saveDialogs, dialogs);
            expectOneNoImageBox("Messages/SnapPausedWithoutImage", kMonoSerial);
            EXPECT_EQ(log.count(spdlog::level::warn, "No image saved: the camera " +
                                                         camera_info(kMonoSerial).uniqueName() +
                                                         " was paused before it sent an image"),
                      1);
        }
        // The time-out finds the snap done, and the next click is served.
        after(1000);
        EXPECT_EQ(desktop->saveDialogs, dialogs + (row.frameAtPause ? 1 : 0));
        EXPECT_EQ(view->messageBoxes.size(), row.frameAtPause ? 0u : 1u);
        controller->toggle_pause(nullptr);
        ASSERT_FALSE(camera->isPaused());
    }
}

// Paused, the view shows the frame that Save Image saves and the colour pick
// reads: the frame the pause keeps is the last one the view is handed, and it
// shows at once. (The view kept the frame before it: its pool shows a frame
// only when the next one comes, and after the pause none comes.)
TEST_F(CaptureCommandsTest, ThePausedViewShowsTheFrameThatIsSavedAndPicked)
{
    makeController();
    holdClock();
    openThroughDialog(camera_info(kMonoSerial).uniqueName());
    model->set_videoformat("Mono8", {320, 240});
    tick();
    const auto camera = cameraOf(kMonoSerial);
    const auto live = liveOf(kMonoSerial);
    const auto liveView = view->viewOf(kMonoSerial);
    ASSERT_TRUE(camera && live && liveView);
    live->setBufferFactory(pixmap_factory()); // no OpenGL here
    // What the view shows: a texture filled in one paint is drawn in the next.
    const auto shown = [&] {
        liveView->paint();
        liveView->paint();
        const auto* image = dynamic_cast<const RecordingImage*>(live->displayedTexture().get());
        return image ? image->pixels : std::vector<uint8_t>{};
    };
    deliver(kMonoSerial, 3);
    const std::vector<uint8_t> streaming = shown();
    ASSERT_EQ(streaming.size(), 320u * 240u);
    {
        std::thread step([&] {
            for (int i = 0; i < 400 && !camera->isSnapPending(); ++i)
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
            vsxsim_step(kMonoSerial, 1);
        });
        controller->toggle_pause(nullptr);
        step.join();
    }
    ASSERT_TRUE(camera->isPaused());
    const std::vector<uint8_t> paused = shown();
    ASSERT_EQ(paused.size(), streaming.size());
    EXPECT_TRUE(paused != streaming) << "the scene moves from frame to frame";

    const fs::path file = make_temp_dir("paused") / "shown.png";
    desktop->answer = QString::fromStdString(file.string());
    desktop->answerFilter = QStringLiteral("PNG Files (*.png)");
    app::raise_event(view->saveImageRequested, view.get());
    settleFolderWork();
    model->wait_for_saves();
    const Decoded saved = decode(file);
    ASSERT_TRUE(saved.ok());
    ASSERT_EQ(saved.image.width(), 320);
    ASSERT_EQ(saved.image.height(), 240);
    int savedDiffers = 0;
    int pickDiffers = 0;
    for (int y = 0; y < 240; ++y)
        for (int x = 0; x < 320; ++x) {
            const int value = paused[static_cast<size_t>(y) * 320 + x];
            savedDiffers += qRed(saved.image.pixel(x, y)) != value;
            pickDiffers += camera->pixelColor(x, y)[0] != value;
        }
    EXPECT_EQ(savedDiffers, 0) << "pixels saved unlike the ones shown";
    EXPECT_EQ(pickDiffers, 0) << "pixels picked unlike the ones shown";
    controller->toggle_pause(nullptr);
    EXPECT_FALSE(camera->isPaused());
}

// A pause that no frame reaches within its second (sparse frames, trigger
// mode, a long exposure) keeps the last frame the camera delivered, and the
// view, a snap clicked before the pause, Save Image while paused and the
// colour pick all end on it. (Such a pause used to keep no frame: the snaps
// said that the camera had sent no image, the pick read zeros, and the view
// kept whatever its pool had shown.) A pause after a resume that no frame
// reaches keeps the frame of the pause before.
TEST_F(CaptureCommandsTest, APauseThatNoFrameReachesKeepsTheFrameTheViewShows)
{
    makeController();
    holdClock();
    auto recorder = std::make_shared<RectanglePlugin>(); // keeps the last frame delivered
    app::Plugin::register_plugin(recorder);
    std::vector<std::pair<kyrgx::Vec2<int>, kyrgx::Color>> picks;
    model->color_picked.push_back([&](app::IViewBase*, kyrgx::Vec2<int> point, const kyrgx::Color& color) {
        picks.emplace_back(point, color);
    });
    const fs::path folder = make_temp_dir("paused-late");

    const struct {
        const char* name;
        const char* serial;
        const char* format;
        int bytes; // per pixel: Mono8 or RGB32
        bool triggerMode;
        bool pausedBefore; // paused at a frame and resumed; no frame since
    } rows[] = {
        {"frames stream", kMonoSerial, "Mono8", 1, false, false},
        {"resumed after a pause", kMonoSerial, "Mono8", 1, false, true},
        {"trigger mode", kGigeSerial, "BGRa8", 4, true, false},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        view->messageBoxes.clear();
        if (!cameraOf(row.serial)) {
            openThroughDialog(camera_info(row.serial).uniqueName());
            model->stop(); // the camera's sizes are asked with its stream stopped
            const app::VideoFormat format = cameraOf(row.serial)->nearestVideoformat(row.format, 320, 240);
            model->set_videoformat(row.format,
                                   {static_cast<int>(format.width), static_cast<int>(format.height)});
            model->start();
            tick();
            liveOf(row.serial)->setBufferFactory(pixmap_factory()); // no OpenGL here
        }
        const auto camera = cameraOf(row.serial);
        const auto live = liveOf(row.serial);
        const auto liveView = view->viewOf(row.serial);
        ASSERT_TRUE(camera && live && liveView);
        ASSERT_EQ(model->current_controller(), camera);
        const int width = static_cast<int>(camera->videoformat().width);
        const int height = static_cast<int>(camera->videoformat().height);
        const auto rgb = [&](const std::vector<uint8_t>& pixels, int x, int y) {
            const uint8_t* p = pixels.data() + (static_cast<size_t>(y) * width + x) * row.bytes;
            return row.bytes == 1 ? Rgb{p[0], p[0], p[0]} : Rgb{p[2], p[1], p[0]};
        };
        if (row.triggerMode) {
            ASSERT_TRUE(vsxsim_camera_write(row.serial, "TriggerMode", "On"));
            ASSERT_TRUE(vsxsim_flush(kDeliveryLimitMs));
            ASSERT_TRUE(camera->isTriggerMode());
        }
        const int before = events->frames(row.serial);
        for (int i = 0; i < 3; ++i) {
            if (row.triggerMode) {
                ASSERT_TRUE(camera->grabber()->devicePropertyMap().executeCommand("TriggerSoftware"));
            } else {
                ASSERT_TRUE(vsxsim_step(row.serial, 1));
            }
            ASSERT_TRUE(events->waitForFrames(row.serial, before + i + 1));
        }
        ASSERT_TRUE(vsxsim_flush(kDeliveryLimitMs));
        if (row.pausedBefore) {
            std::thread step([&] {
                for (int i = 0; i < 400 && !camera->isSnapPending(); ++i)
                    std::this_thread::sleep_for(std::chrono::milliseconds(5));
                vsxsim_step(row.serial, 1);
            });
            controller->toggle_pause(nullptr);
            step.join();
            ASSERT_TRUE(camera->isPaused());
            controller->toggle_pause(nullptr);
            ASSERT_FALSE(camera->isPaused());
        }
        std::vector<uint8_t> last;
        {
            std::lock_guard lock(recorder->mutex);
            last = recorder->last;
        }
        ASSERT_EQ(last.size(), static_cast<size_t>(width) * height * row.bytes);

        // Snap, then Stop before the camera sends its next frame.
        const fs::path clicked = folder / (std::string(row.name) + " clicked before.png");
        desktop->answer = QString::fromStdString(clicked.string());
        desktop->answerFilter = QStringLiteral("PNG Files (*.png)");
        app::raise_event(view->saveImageRequested, view.get());
        ASSERT_TRUE(camera->isSnapPending());
        LogCapture log;
        controller->toggle_pause(nullptr);
        ASSERT_TRUE(camera->isPaused());
        EXPECT_EQ(
            log.count(spdlog::level::info, "The camera " + camera_info(row.serial).uniqueName() +
                                               " sent no image within 1000 ms of the pause: it is paused "
                                               "with the last image it sent"),
            1);
        tick(); // the snap was handed its frame: the dialog opens
        settleFolderWork();
        const fs::path whilePaused = folder / (std::string(row.name) + " while paused.png");
        desktop->answer = QString::fromStdString(whilePaused.string());
        app::raise_event(view->saveImageRequested, view.get());
        settleFolderWork();
        model->wait_for_saves();
        EXPECT_TRUE(view->messageBoxes.empty());

        liveView->paint(); // a texture filled in one paint is drawn in the next
        liveView->paint();
        const auto* image = dynamic_cast<const RecordingImage*>(live->displayedTexture().get());
        ASSERT_TRUE(image);
        const std::vector<uint8_t> shown = image->pixels;
        ASSERT_EQ(shown.size(), last.size());
        EXPECT_TRUE(shown == last) << "the view shows the last frame delivered";

        picks.clear();
        for (const kyrgx::Vec2<float> at : {kyrgx::Vec2<float>{0, 0},
                                            {width / 2 + 0.5f, height / 2 + 0.5f},
                                            {width - 1.0f, height - 1.0f},
                                            {37, 201}})
            model->pick_color(camera->deviceInfo(), at);
        ASSERT_EQ(picks.size(), 4u);
        for (const auto& [point, color] : picks)
            EXPECT_EQ((Rgb{color.r, color.g, color.b}), rgb(shown, point.x, point.y))
                << point.x << "," << point.y;
        for (const fs::path& file : {clicked, whilePaused}) {
            SCOPED_TRACE(file.filename().string());
            const Decoded saved = decode(file);
            ASSERT_TRUE(saved.ok());
            ASSERT_EQ(saved.image.width(), width);
            ASSERT_EQ(saved.image.height(), height);
            int differs = 0;
            for (int y = 0; y < height; ++y)
                for (int x = 0; x < width; ++x)
                    if (!(y == 0 && (x == 1 || x == 2))) // the plug-in's overlay
                        differs += saved.rgb(x, y) != rgb(shown, x, y);
            EXPECT_EQ(differs, 0) << "pixels saved unlike the ones shown";
        }
        controller->toggle_pause(nullptr);
        ASSERT_FALSE(camera->isPaused());
        if (row.triggerMode) {
            ASSERT_TRUE(vsxsim_camera_write(row.serial, "TriggerMode", "Off"));
        }
    }
}

// Clicks while a snap waits for its frame or its dialog is open are ignored:
// one dialog, one file. A snap whose camera is closed, or whose controller is
// gone, before the frame comes fails quietly or not at all, never crashes.
TEST_F(CaptureCommandsTest, OneSnapAtATimeAndNoneOutlivesItsCameraOrController)
{
    makeController();
    holdClock();
    openThroughDialog(camera_info(kMonoSerial).uniqueName());
    model->set_videoformat("Mono8", {320, 240});
    const fs::path folder = make_temp_dir("once");
    desktop->answer = QString::fromStdString((folder / "once").string());
    desktop->answerFilter = QStringLiteral("PNG Files (*.png)");
    desktop->whileOpen = [&] { app::raise_event(view->saveImageRequested, view.get()); };
    LogCapture log;
    app::raise_event(view->saveImageRequested, view.get());
    snapWithFrame(kMonoSerial); // the second click is ignored
    EXPECT_FALSE(cameraOf(kMonoSerial)->isSnapPending()) << "nor was the click during the dialog taken";
    deliver(kMonoSerial, 1);
    after(1000);
    EXPECT_EQ(desktop->saveDialogs, 1);
    EXPECT_TRUE(view->messageBoxes.empty());
    EXPECT_EQ(log.count(spdlog::level::info, "Snap ignored"), 2);
    settleFolderWork();
    model->wait_for_saves();
    EXPECT_TRUE(decode(folder / "once.png").ok());

    // Once done, the next click is served.
    desktop->whileOpen = nullptr;
    desktop->answer.clear();
    snapWithFrame(kMonoSerial);
    EXPECT_EQ(desktop->saveDialogs, 2);

    // The camera closed while its snap waits: the time-out says so.
    app::raise_event(view->saveImageRequested, view.get());
    app::raise_event(view->closeDeviceRequested, view.get());
    after(40);
    ASSERT_FALSE(model->has_selected_device());
    after(1000);
    expectOneNoImageBox("Messages/SnapCameraClosed", kMonoSerial);
    EXPECT_EQ(desktop->saveDialogs, 2);

    // The controller gone while its snap waits: the frame finds nobody.
    view->messageBoxes.clear();
    openThroughDialog(camera_info(kMonoSerial).uniqueName());
    const auto camera = cameraOf(kMonoSerial);
    app::raise_event(view->saveImageRequested, view.get());
    ASSERT_TRUE(camera->isSnapPending());
    controller.reset();
    deliver(kMonoSerial, 1);
    EXPECT_FALSE(camera->isSnapPending());
    EXPECT_EQ(desktop->saveDialogs, 2);
    EXPECT_TRUE(view->messageBoxes.empty());
}

TEST_F(CaptureCommandsTest, OnlyTheConfiguredHotKeyCapturesOneSequenceFrame)
{
    makeController();
    openThroughDialog(camera_info(kMonoSerial).uniqueName());
    app::ImageSequence& sequence = sequenceOf(kMonoSerial);
    struct Row {
        const wchar_t* hotkey; // as a hand-edited file may hold it
        kyrgx::Keys key;
        bool captures;
    };
    const Row rows[] = {
        {L"Enter", kyrgx::KEY_ENTER, true},   {L"Enter", kyrgx::KEY_SPACE, false},
        {L"Space", kyrgx::KEY_SPACE, true},   {L"Space", kyrgx::KEY_ENTER, false},
        {L"Space", kyrgx::KEY_A, false},      {L"enter", kyrgx::KEY_ENTER, false},
        {L"Space ", kyrgx::KEY_SPACE, false}, {L"F1", kyrgx::KEY_F1, false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(app::wide_to_utf8(row.hotkey) + " " + std::to_string(row.key));
        sequence.setString(L"hotkey", row.hotkey);
        app::raise_event(view->keyDown, view.get(), row.key);
        EXPECT_EQ(sequence.isRunning(), row.captures);
        sequence.stop();
    }

    // The command itself, and nothing at all without a selected camera.
    app::raise_event(view->saveToSequenceRequested, view.get());
    EXPECT_TRUE(sequence.isRunning());
    sequence.stop();
    app::raise_event(view->closeDeviceRequested, view.get());
    after(40);
    ASSERT_FALSE(model->has_selected_device());
    LogCapture log;
    for (auto* list : {&view->saveImageRequested, &view->saveToSequenceRequested})
        app::raise_event(*list, view.get());
    app::raise_event(view->keyDown, view.get(), kyrgx::KEY_SPACE);
    controller->toggle_pause(nullptr);
    controller->select_pixelformat(0);
    controller->select_binning(L"Binning 2x");
    controller->select_videonorm(L"PAL B");
    controller->select_menu_device(0);
    EXPECT_TRUE(view->messageBoxes.empty());
    EXPECT_EQ(log.count(spdlog::level::err), 0);
    EXPECT_TRUE(desktop->lastCaption.isEmpty());
}

TEST_F(CaptureCommandsTest, ASequenceAsksBeforeOverwritingAndNamesEachSavedFrameInItsView)
{
    makeController();
    openThroughDialog(camera_info(kMonoSerial).uniqueName());
    app::ImageSequence& sequence = sequenceOf(kMonoSerial);
    const fs::path folder = make_temp_dir("sequence");
    // Names chosen anew, as the settings dock hands its edit over.
    app::SequenceViewData data = sequence.viewData();
    data.targetDirectory = app::path_to_wide(folder);
    data.imageFiletype = L"PNG";
    sequence.setViewData(data);
    const fs::path next = sequence.nextFileName();
    std::ofstream(next) << "an older image";

    view->replaceChoice = app::ReplaceChoice::Cancel;
    sequence.start();
    ASSERT_EQ(view->questions.size(), 1u);
    // Asked as every replace question is, naming what Replace gives up and
    // where Keep Files starts.
    EXPECT_EQ(view->questions[0].title, L"Confirm replace");
    EXPECT_EQ(app::wide_to_utf8(view->questions[0].text),
              "The image sequence would save its first image as \"Image_0.png\" in the folder \"" +
                  folder.string() +
                  "\", where a file has that name.\nReplace overwrites that file. Keep Files starts the "
                  "sequence at \"Image_1.png\", the next free name, and replaces nothing.");
    EXPECT_FALSE(sequence.isRunning());
    std::ofstream(folder / "Image_3.png") << "a later image";
    sequence.start();
    ASSERT_EQ(view->questions.size(), 2u);
    EXPECT_EQ(
        app::wide_to_utf8(view->questions[1].text),
        "The image sequence would save its images from \"Image_0.png\" on in the folder \"" +
            folder.string() +
            "\", where 2 files have names it writes, up to \"Image_3.png\".\nReplace overwrites those "
            "files as the sequence reaches them. Keep Files starts the sequence at \"Image_1.png\", the "
            "next free name, and replaces nothing.");
    EXPECT_FALSE(sequence.isRunning());

    // One frame captured on command: saved, and named in the camera's view.
    // Replace was for that run: the capture keeps the older image.
    view->replaceChoice = app::ReplaceChoice::Replace;
    sequence.start();
    EXPECT_EQ(view->questions.size(), 3u);
    EXPECT_TRUE(sequence.isRunning());
    sequence.stop();
    const fs::path single = folder / "Image_1.png";
    EXPECT_EQ(sequence.nextFileName(), single);
    app::raise_event(view->saveToSequenceRequested, view.get());
    deliver(kMonoSerial, 1);
    settleFolderWork();
    model->wait_for_saves();
    EXPECT_TRUE(decode(single).ok());
    std::ifstream older(next, std::ios::binary);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(older), {}), "an older image");
    const auto messages = liveOf(kMonoSerial)->messages();
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0].text, L"Saved to sequence:\n" + app::path_to_wide(single.filename()));
}

// A sequence into a folder that refuses every image: it ends after the third
// failure, one box says so with the reason, and no image is named as saved.
TEST_F(CaptureCommandsTest, ASequenceWhoseImagesCannotBeWrittenEndsWithOneBoxAndNamesNoFile)
{
    makeController();
    const std::string camera = camera_info(kMonoSerial).uniqueName();
    openThroughDialog(camera);
    app::ImageSequence& sequence = sequenceOf(kMonoSerial);
    const fs::path folder = make_temp_dir("refusing");
    sequence.setString(L"targetDirectory", app::path_to_wide(folder));
    sequence.setInt(L"intervallSeconds", 0);
    sequence.start();
    // A file takes the folder's place: every write fails.
    fs::remove_all(folder);
    std::ofstream(folder) << "not a folder";
    for (int i = 0; i < 5; ++i) {
        deliver(kMonoSerial, 1);
        settleFolderWork();
        model->wait_for_saves();
    }
    EXPECT_FALSE(sequence.isRunning());
    EXPECT_FALSE(fs::is_directory(folder));

    tick();
    tick();
    ASSERT_EQ(view->messageBoxes.size(), 1u);
    EXPECT_EQ(view->messageBoxes[0].title, Localization::getString("Messages/ErrorMessageTitle"));
    const std::string text = app::wide_to_utf8(view->messageBoxes[0].text);
    const std::string expected = "The image sequence of " + camera +
                                 " was stopped because three images in a row could not be saved:\n";
    EXPECT_EQ(text.substr(0, expected.size()), expected);
    EXPECT_NE(text.find((folder / "Image_2.bmp").string()), std::string::npos) << text;
    for (const auto& message : liveOf(kMonoSerial)->messages())
        EXPECT_EQ(message.text.rfind(L"Saved", 0), std::wstring::npos) << "no image is named as saved";
}

// A single capture into a folder that is not there yet: the command arms it
// at once, without a call on the folder (which may not answer), and the
// image's writer makes the folder, by either way of asking for it. A folder
// that cannot be made is told with the file and the reason (below).
TEST_F(CaptureCommandsTest, ASingleCaptureIntoAMissingFolderMakesItAndWrites)
{
    makeController();
    openThroughDialog(camera_info(kMonoSerial).uniqueName());
    app::ImageSequence& sequence = sequenceOf(kMonoSerial);
    const fs::path base = make_temp_dir("single-capture");
    const struct {
        const char* what;
        std::function<void()> ask;
    } ways[] = {
        {"Save to Sequence", [&] { app::raise_event(view->saveToSequenceRequested, view.get()); }},
        {"the Space key", [&] { app::raise_event(view->keyDown, view.get(), kyrgx::KEY_SPACE); }},
    };
    for (const auto& way : ways) {
        SCOPED_TRACE(way.what);
        const fs::path folder = base / way.what / "Pictures";
        sequence.setString(L"targetDirectory", app::path_to_wide(folder));
        way.ask();
        ASSERT_TRUE(sequence.isRunning());
        EXPECT_FALSE(fs::exists(folder)) << "made by the writer, not by the command";
        const fs::path next = sequence.nextFileName();
        deliver(kMonoSerial, 1);
        settleFolderWork();
        model->wait_for_saves();
        tick();
        EXPECT_TRUE(decode(next).ok()) << next;
        EXPECT_TRUE(view->messageBoxes.empty());
    }
}

// A capture folder that stops answering holds no command of the window:
// Space and Save to Sequence arm a capture at once, and the frame's capture
// looks at its name only up to the look's limit; a snap's dialog starts
// elsewhere and the file chosen in that folder is told as not saved, with the
// reason, once the look gave up. No call on the folder runs on the GUI thread.
TEST_F(CaptureCommandsTest, AFolderThatDoesNotAnswerHoldsNoCommandOfTheWindow)
{
    makeController();
    openThroughDialog(camera_info(kMonoSerial).uniqueName());
    app::ImageSequence& sequence = sequenceOf(kMonoSerial);
    // The sequence and the snaps in two folders of the share, so that the
    // snap's first look is held too, not given up behind the capture's.
    const fs::path share = make_temp_dir("share");
    const fs::path folder = share / "sequence";
    const fs::path snaps = share / "snaps";
    fs::create_directories(folder);
    fs::create_directories(snaps);
    sequence.setString(L"targetDirectory", app::path_to_wide(folder));
    model->image_directory = app::path_to_wide(snaps);
    HungFolder hung(share);

    const struct {
        const char* what;
        std::function<void()> ask;
    } ways[] = {
        {"the Space key", [&] { app::raise_event(view->keyDown, view.get(), kyrgx::KEY_SPACE); }},
        {"Save to Sequence", [&] { app::raise_event(view->saveToSequenceRequested, view.get()); }},
    };
    for (const auto& way : ways) {
        SCOPED_TRACE(way.what);
        way.ask();
        EXPECT_TRUE(sequence.isRunning()) << "armed at once";
        deliver(kMonoSerial, 1);
        EXPECT_FALSE(sequence.isRunning()) << "the frame was captured";
    }
    EXPECT_EQ(hung.held(), 1) << "the first capture's look; the second gave up at once";

    LogCapture log;
    const fs::path file = snaps / "snap.png";
    desktop->answer = QString::fromStdString(file.string());
    desktop->answerFilter = QStringLiteral("PNG Files (*.png)");
    snapWithFrame(kMonoSerial);
    EXPECT_NE(desktop->lastDirectory, QString::fromStdString(snaps.string()))
        << "the dialog starts elsewhere";
    EXPECT_EQ(log.count(spdlog::level::warn, "The image folder '" + snaps.string() + "' does not answer"), 1);
    tick();
    ASSERT_EQ(view->messageBoxes.size(), 1u);
    EXPECT_EQ(app::wide_to_utf8(view->messageBoxes[0].text), "The image " + file.string() +
                                                                 " could not be saved:\nThe folder '" +
                                                                 snaps.string() + "' does not answer.");
    EXPECT_FALSE(hung.waitedOnBy(std::this_thread::get_id())) << "the GUI thread waited on the folder";
    hung.releaseAndWait();
    model->wait_for_saves();
    EXPECT_FALSE(fs::exists(file));
}

// The save dialog lists the folder it starts in and looks at every entry,
// links followed: a look that waits on a share that does not answer holds the
// dialog, and its end waits for it. The snap's dialog starts in the image
// folder only where it answers whole, else in the pictures folder, else the
// documents folder (it started where the program was started from, which may
// hold the share, and in a pictures folder holding a link to it). The folders
// are looked at off the GUI thread.
TEST_F(CaptureCommandsTest, ASnapsDialogStartsWhereNoEntryWaitsOnAShare)
{
    makeController();
    openThroughDialog(camera_info(kMonoSerial).uniqueName());
    const fs::path pictures = app::path_from_wide(app::get_known_folder(app::kFolderPictures));
    const fs::path documents = app::path_from_wide(app::get_known_folder(app::kFolderDocuments));
    const struct {
        const char* where;
        bool linkInPictures; // the image folder is the pictures folder, which holds a link to the share
        fs::path start;
    } cases[] = {
        {"a share elsewhere", false, pictures},
        {"a link to the share in the pictures folder", true, documents},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.where);
        const fs::path share = make_temp_dir("share") / "images";
        fs::create_directories(share);
        fs::create_directories(pictures);
        fs::create_directories(documents);
        if (c.linkInPictures)
            fs::create_directory_symlink(share, pictures / "share");
        const fs::path images = c.linkInPictures ? pictures : share;
        model->image_directory = app::path_to_wide(images);
        HungFolder hung(share);
        LogCapture log;
        desktop->answer = QString(); // the user cancels the dialog
        snapWithFrame(kMonoSerial);
        EXPECT_EQ(desktop->lastDirectory.toStdString(), c.start.string());
        EXPECT_FALSE(hung.waitedOnBy(std::this_thread::get_id())) << "the GUI thread waited on the folder";
        EXPECT_EQ(
            log.count(spdlog::level::warn, "The image folder '" + images.string() + "' does not answer"), 1);
        hung.releaseAndWait();
        fs::remove(pictures / "share");
    }
}

// The same with a folder that really stops answering: a FUSE mount whose
// process is stopped holds every call on its way, whoever makes it, also one
// made around the folder's own thread. Space, Save to Sequence and a snap into
// it return, and so does the window's close, whose wait for the image writer
// is cut at its limit.
TEST_F(CaptureCommandsTest, NoCommandNorTheCloseWaitsOnAStoppedMount)
{
    const fs::path base = make_temp_dir("mount");
    StoppedMount mount(base / "backing", base / "share");
    if (!mount.mounted())
        GTEST_SKIP() << StoppedMount::kWhyNotMounted;
    ShortFolderLimits limits;
    makeController();
    openThroughDialog(camera_info(kMonoSerial).uniqueName());
    app::ImageSequence& sequence = sequenceOf(kMonoSerial);
    const fs::path folder = base / "share";
    sequence.setString(L"targetDirectory", app::path_to_wide(folder));
    model->image_directory = app::path_to_wide(folder);
    app::raise_event(view->keyDown, view.get(), kyrgx::KEY_SPACE);
    deliver(kMonoSerial, 1);
    model->wait_for_saves();
    ASSERT_TRUE(fs::exists(base / "backing" / "Image_0.bmp")) << "written while the mount answers";

    mount.stop();
    {
        MountWatchdog watchdog(mount, std::chrono::seconds(60));
        // First the snap, the first to meet the stopped mount: its dialog
        // starts elsewhere, and the file chosen in the mount is not saved.
        LogCapture log;
        const fs::path file = folder / "snap.png";
        desktop->answer = QString::fromStdString(file.string());
        desktop->answerFilter = QStringLiteral("PNG Files (*.png)");
        snapWithFrame(kMonoSerial);
        EXPECT_NE(desktop->lastDirectory, QString::fromStdString(folder.string()));
        EXPECT_EQ(
            log.count(spdlog::level::warn, "The image folder '" + folder.string() + "' does not answer"), 1);
        tick();
        ASSERT_EQ(view->messageBoxes.size(), 1u);
        EXPECT_EQ(app::wide_to_utf8(view->messageBoxes[0].text), "The image " + file.string() +
                                                                     " could not be saved:\nThe folder '" +
                                                                     folder.string() + "' does not answer.");

        app::raise_event(view->keyDown, view.get(), kyrgx::KEY_SPACE);
        EXPECT_TRUE(sequence.isRunning());
        deliver(kMonoSerial, 1);
        app::raise_event(view->saveToSequenceRequested, view.get());
        EXPECT_TRUE(sequence.isRunning());
        deliver(kMonoSerial, 1);

        app::raise_event(view->closing, view.get());
        EXPECT_FALSE(model->finish_saving()) << "the writer waits on the mount: the close gives it up";
        EXPECT_FALSE(watchdog.fired()) << "the window waited on the stopped mount";
    }
    mount.goOn();
}

// An image the user asked for that cannot be written (a single capture, a
// snap) says which file and why: also when its folder cannot be made.
TEST_F(CaptureCommandsTest, AnImageThatCannotBeWrittenIsNamedWithTheReason)
{
    makeController();
    openThroughDialog(camera_info(kMonoSerial).uniqueName());
    app::ImageSequence& sequence = sequenceOf(kMonoSerial);
    const fs::path base = make_temp_dir("refusing-single");
    const struct {
        const char* what;
        std::function<fs::path(const fs::path& folder)> save; // the file it writes
    } ways[] = {
        {"a single capture",
         [&](const fs::path& folder) {
             sequence.setString(L"targetDirectory", app::path_to_wide(folder));
             app::raise_event(view->saveToSequenceRequested, view.get());
             const fs::path next = sequence.nextFileName();
             // A file takes the folder's place before the frame comes.
             fs::remove_all(folder);
             std::ofstream(folder) << "not a folder";
             deliver(kMonoSerial, 1);
             return next;
         }},
        {"a snap",
         [&](const fs::path& folder) {
             std::ofstream(folder) << "not a folder";
             desktop->answer = QString::fromStdString((folder / "snap.png").string());
             desktop->answerFilter = QStringLiteral("PNG Files (*.png)");
             snapWithFrame(kMonoSerial);
             return folder / "snap.png";
         }},
    };
    for (const auto& way : ways) {
        SCOPED_TRACE(way.what);
        view->messageBoxes.clear();
        const fs::path file = way.save(base / way.what);
        settleFolderWork();
        model->wait_for_saves();
        tick();
        ASSERT_EQ(view->messageBoxes.size(), 1u);
        EXPECT_EQ(view->messageBoxes[0].title, Localization::getString("Messages/ErrorMessageTitle"));
        const std::string text = app::wide_to_utf8(view->messageBoxes[0].text);
        const std::string expected = "The image " + file.string() + " could not be saved:\n";
        EXPECT_EQ(text.substr(0, expected.size()), expected);
        EXPECT_GT(text.size(), expected.size()) << "the reason follows";
    }
}

// A folder whose write has not returned for the writer's limit is known not
// to answer, and the writer refuses its images at once. A snap refused so is
// named as one whose write failed: in a box with the reason, and in the log.
TEST_F(CaptureCommandsTest, ASnapRefusedWhileItsFolderIsKnownNotToAnswerIsNamed)
{
    // The writer outlives the test's body: its lane may still be inside it.
    const auto gate = std::make_shared<GatedWriter>(false, false);
    const struct OpenAtEnd {
        GatedWriter& gate;
        ~OpenAtEnd() { gate.open(); }
    } openAtEnd{*gate};
    std::atomic<int64_t> writerClock{1'000'000};
    events.reset();
    model = std::make_shared<app::MainModel>(
        [gate, write = gate->writer()](const ImageUtil::Image& image, app::ImageFileKind kind,
                                       const std::wstring& path,
                                       int quality) { write(image, kind, path, quality); },
        app::StaleTemporaries{}, [&writerClock] { return writerClock.load(); });
    events = std::make_unique<EventRecorder>(*model);
    makeController();
    openThroughDialog(camera_info(kMonoSerial).uniqueName());
    const fs::path folder = make_temp_dir("held-folder");
    model->image_directory = app::path_to_wide(folder);
    sequenceOf(kMonoSerial).setString(L"targetDirectory", app::path_to_wide(folder));
    desktop->answerFilter = QStringLiteral("PNG Files (*.png)");

    // A snap whose write hangs, then a single capture once the write has
    // not returned for the limit: the outage is seen and told.
    desktop->answer = QString::fromStdString((folder / "first.png").string());
    snapWithFrame(kMonoSerial);
    settleFolderWork();
    ASSERT_TRUE(gate->waitEntered(1));
    writerClock += app::save_image_thread::kNoAnswerMs;
    app::raise_event(view->keyDown, view.get(), kyrgx::KEY_SPACE);
    deliver(kMonoSerial, 1);
    tick();
    ASSERT_EQ(view->messageBoxes.size(), 1u);
    EXPECT_NE(view->messageBoxes[0].text.find(app::utf8_to_wide(folder.string())), std::wstring::npos);
    view->messageBoxes.clear();

    LogCapture log;
    const fs::path file = folder / "second.png";
    desktop->answer = QString::fromStdString(file.string());
    snapWithFrame(kMonoSerial);
    settleFolderWork();
    model->wait_for_snapshots();
    tick();
    const std::string reason = "The folder '" + folder.string() + "' does not answer.";
    ASSERT_EQ(view->messageBoxes.size(), 1u);
    EXPECT_EQ(app::wide_to_utf8(view->messageBoxes[0].text),
              "The image " + file.string() + " could not be saved:\n" + reason);
    EXPECT_EQ(log.count(spdlog::level::err,
                        "failed to save image: " + reason + "; '" + file.string() + "' is not written"),
              1);
    gate->open();
    model->wait_for_saves();
    EXPECT_TRUE(fs::exists(folder / "first.png"));
    EXPECT_FALSE(fs::exists(file));
}

// A run whose images fail while the window goes on ticking: no box for each
// image (each is told in the camera's view), one box when the run ends, and
// it says both.
TEST_F(CaptureCommandsTest, ARunWhoseImagesFailBetweenTicksEndsWithOneBox)
{
    makeController();
    const std::string camera = camera_info(kMonoSerial).uniqueName();
    openThroughDialog(camera);
    app::ImageSequence& sequence = sequenceOf(kMonoSerial);
    const fs::path folder = make_temp_dir("refusing-run");
    sequence.setString(L"targetDirectory", app::path_to_wide(folder));
    sequence.setInt(L"intervallSeconds", 0);
    sequence.start();
    fs::remove_all(folder);
    std::ofstream(folder) << "not a folder";
    for (int i = 0; i < 3; ++i) {
        deliver(kMonoSerial, 1);
        settleFolderWork();
        model->wait_for_saves();
        tick();
        tick();
        EXPECT_EQ(view->messageBoxes.size(), i < 2 ? 0u : 1u) << "after image " << i;
    }
    EXPECT_FALSE(sequence.isRunning());
    ASSERT_EQ(view->messageBoxes.size(), 1u);
    const std::string text = app::wide_to_utf8(view->messageBoxes[0].text);
    EXPECT_EQ(text.rfind("The image sequence of " + camera +
                             " was stopped because three images in a row could "
                             "not be saved:\n",
                         0),
              0u)
        << text;
    EXPECT_NE(text.find((folder / "Image_2.bmp").string()), std::string::npos) << text;
    std::vector<std::wstring> told;
    for (const auto& message : liveOf(kMonoSerial)->messages())
        told.push_back(message.text);
    EXPECT_EQ(told, (std::vector<std::wstring>{L"Not saved to sequence:\nImage_0.bmp",
                                               L"Not saved to sequence:\nImage_1.bmp"}));
}

// However many images fail before a tick, one box; those that fail while it
// is open are logged, not stacked; a sequence that ends meanwhile gets the
// next box, once the first is closed.
TEST_F(CaptureCommandsTest, SaveFailuresShowOneBoxAtATime)
{
    makeController();
    const std::string camera = camera_info(kMonoSerial).uniqueName();
    openThroughDialog(camera);
    std::wstring reason = L"the disk is full";
    for (int i = 0; i < 5; ++i)
        app::raise_event(model->save_failed, nullptr, reason);
    tick();
    tick();
    ASSERT_EQ(view->messageBoxes.size(), 1u);
    EXPECT_EQ(view->messageBoxes[0].text, Localization::getString("Messages/FailedToSaveImage"));

    view->messageBoxes.clear();
    LogCapture log;
    bool first = true;
    // The real window holds its tick while a box is open, but the close
    // sequence runs the controller's entries itself: a nested pass.
    view->whileBoxOpen = [&] {
        if (!std::exchange(first, false))
            return;
        for (int i = 0; i < 3; ++i)
            app::raise_event(model->save_failed, nullptr, reason);
        tick();
        app::raise_event(model->sequence_failed, nullptr, *cameraOf(kMonoSerial), reason);
        tick();
    };
    app::raise_event(model->save_failed, nullptr, reason);
    tick();
    view->whileBoxOpen = nullptr;
    ASSERT_EQ(view->messageBoxes.size(), 2u);
    EXPECT_EQ(view->messageBoxes[0].text, Localization::getString("Messages/FailedToSaveImage"));
    EXPECT_EQ(app::wide_to_utf8(view->messageBoxes[1].text),
              "The image sequence of " + camera +
                  " was stopped because three images in a row could not be saved:\nthe disk is full");
    EXPECT_EQ(log.count(spdlog::level::warn, "3 more images could not be saved while the message was shown"),
              1);
    tick();
    EXPECT_EQ(view->messageBoxes.size(), 2u);
}

// Once the window closes, a failed save is only logged: a box would hold the
// close sequence, and with it the end of the program.
// A snap whose frame arrives as the window closes (a termination signal
// right after the click) asks for no file name: the dialog would hold the
// close until someone answered it.
TEST_F(CaptureCommandsTest, ASnapWhoseFrameComesAsTheWindowClosesAsksNothing)
{
    makeController();
    openThroughDialog(camera_info(kMonoSerial).uniqueName());
    LogCapture log;
    app::raise_event(view->saveImageRequested, view.get());
    deliver(kMonoSerial, 1); // the dialog is posted to the next pass
    controller->on_close();  // which the close runs itself
    EXPECT_EQ(desktop->saveDialogs, 0);
    EXPECT_EQ(log.count(spdlog::level::warn, "The snap is not saved: the window closed"), 1);
    EXPECT_TRUE(view->messageBoxes.empty());
    EXPECT_FALSE(model->is_device_open(camera_info(kMonoSerial)));
}

TEST_F(CaptureCommandsTest, NoSaveFailureIsShownOnceTheWindowCloses)
{
    makeController();
    openThroughDialog(camera_info(kMonoSerial).uniqueName());
    LogCapture log;
    std::wstring reason = L"the disk is full";
    app::raise_event(model->save_failed, nullptr, reason);
    app::raise_event(model->sequence_failed, nullptr, *cameraOf(kMonoSerial), reason);
    controller->on_close(); // runs the posted entries itself
    app::raise_event(model->save_failed, nullptr, reason);
    tick();
    EXPECT_TRUE(view->messageBoxes.empty());
    EXPECT_GE(log.count(spdlog::level::warn, "Not shown while the window closes"), 1);
    EXPECT_FALSE(model->is_device_open(camera_info(kMonoSerial)));
}
