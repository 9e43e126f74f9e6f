// Snaps prepared off the GUI thread: the image is the one the GUI thread's
// own preparation gives, the call returns before the overlays are drawn, the
// images reach the writer in the order they were asked for, and at shut-down
// each one is written or reported.

#include "ModelCameras.h"
#include "SavedImages.h"
#include "app/EndStep.h"
#include "application/qt_context.h"
#include "kyrgx/Graphics.h"
#include "kyrgx/Resources.h"
#include "model/PluginHost.h"
#include "support/LogCapture.h"
#include "support/TempHome.h"
#include "support/WaitLimit.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <fstream>
#include <gtest/gtest.h>
#include <thread>

using namespace quorel::test;
namespace fs = std::filesystem;
namespace Plugin = app::Plugin;

namespace {

// Draws measurement-like objects: lines, a filled box and text, so the fonts
// and their glyph pages take part. Its drawing can be held at a gate.
class ObjectsPlugin : public Plugin::PluginBase {
public:
    ObjectsPlugin() : PluginBase(nullptr) {}
    void initialize() override {}
    void shutdown() override {}
    void render(app::ILiveView*, vsx::DeviceInfo, kyrgx::Graphics& g) override
    {
        {
            std::unique_lock lock(mutex);
            ++entered;
            changed.notify_all();
            // Bounded, so a failing test ends instead of hanging.
            changed.wait_for(lock, quorel::test::kWaitLimit, [this] { return open; });
        }
        g.setColor(kyrgx::Color(255, 255, 0));
        g.setLineWidth(2.0f);
        g.drawLine(3.0f, 4.0f, 90.0f, 50.0f);
        g.drawCircle(40.0f, 30.0f, 17.5f);
        g.setColor(kyrgx::Color(0, 128, 255, 160));
        g.fillRectF(60.5f, 8.25f, 20.0f, 11.0f);
        g.setColor(kyrgx::Color(255, 255, 255));
        g.setFont(g.getFont("OpenSans-Regular.ttf", 14));
        g.drawText(L"L = 12.5 mm", 5.0f, 40.0f);
    }
    void setOpen(bool value)
    {
        std::lock_guard lock(mutex);
        open = value;
        changed.notify_all();
    }
    bool waitEntered(int count)
    {
        std::unique_lock lock(mutex);
        return changed.wait_for(lock, quorel::test::kWaitLimit, [&] { return entered >= count; });
    }

    std::mutex mutex;
    std::condition_variable changed;
    bool open = true;
    int entered = 0;
};

// What reached the writer, in order; the file it wrote holds its ordinal
// (see written_in_order).
struct Written {
    uint32_t width = 0;
    uint32_t height = 0;
    std::vector<uint8_t> pixels;
};

class Snapshots : public ::testing::Test {
protected:
    void SetUp() override
    {
        init_model_cameras("manual");
        kyrgx::set_resource_directory(
            app::path_to_wide(fs::read_symlink("/proc/self/exe").parent_path() / "data"));
        application::set_context(std::make_shared<application::qt_context>());
        plugin = std::make_shared<ObjectsPlugin>();
        Plugin::register_plugin(plugin);
        model = std::make_shared<app::MainModel>(recordingWriter());
        model->save_failed.push_back([this](app::IViewBase*, std::wstring& text) { reports.add(text); });
        device = vsx::DeviceEnum::enumDevices().front();
        folder = app::path_to_wide(dir) + L"/";
    }
    // Records each image and writes its ordinal into the file.
    app::save_image_thread::ImageWriter recordingWriter()
    {
        return [this](const ImageUtil::Image& image, app::ImageFileKind, const std::wstring& path, int) {
            Written w{image.width(), image.height(), {}};
            const uint8_t* data = static_cast<const uint8_t*>(image.data());
            for (uint32_t y = 0; y < image.height(); ++y)
                w.pixels.insert(w.pixels.end(), data + static_cast<size_t>(y) * image.stride(),
                                data + static_cast<size_t>(y) * image.stride() + image.width() * 4);
            std::lock_guard lock(writtenMutex);
            std::ofstream(app::path_from_wide(path)) << ordinals++;
            written.push_back(std::move(w));
        };
    }
    void TearDown() override
    {
        plugin->setOpen(true);
        model.reset();
        Plugin::clear_plugins();
        application::set_context(nullptr);
    }

    static std::shared_ptr<app::MainModel::SnapshotFrame> snapshot_of(const OwnedFrame& frame)
    {
        auto owned = std::make_shared<app::MainModel::SnapshotFrame>();
        owned->pixels = frame.bytes;
        owned->view = frame.view;
        owned->view.data = owned->pixels.data();
        return owned;
    }
    // Until the preparer let go of the snapshot: a job left behind has ended.
    static void wait_until_released(const std::weak_ptr<const app::MainModel::SnapshotFrame>& frame)
    {
        const auto deadline = std::chrono::steady_clock::now() + quorel::test::kWaitLimit;
        while (!frame.expired() && std::chrono::steady_clock::now() < deadline)
            std::this_thread::yield();
        ASSERT_TRUE(frame.expired()) << "the drawing never ended";
    }
    // A file name in the test's own folder.
    std::wstring file(const wchar_t* name) const { return folder + name; }
    std::vector<Written> takeWritten()
    {
        std::lock_guard lock(writtenMutex);
        return std::exchange(written, {});
    }
    app::save_image_thread::Done outcomeInto(std::vector<app::SaveOutcome>& outcomes)
    {
        return [this, &outcomes](app::SaveOutcome outcome, const std::string&) {
            std::lock_guard lock(writtenMutex);
            outcomes.push_back(outcome);
        };
    }

    std::shared_ptr<ObjectsPlugin> plugin;
    std::shared_ptr<app::MainModel> model;
    vsx::DeviceInfo device;
    const fs::path dir = quorel::test::make_temp_dir("snapshots");
    std::wstring folder;
    std::mutex writtenMutex;
    std::vector<Written> written;
    size_t ordinals = 0;
    Reports reports;
};

} // namespace

TEST_F(Snapshots, ASnapshotIsTheImageTheGuiThreadPreparationGives)
{
    const OwnedFrame frame = pattern_frame(97, 61);
    const OwnedFrame blank = pattern_frame(97, 61);
    struct Case {
        float rotation;
        bool flipV;
        bool flipH;
    };
    for (const Case c : {Case{0.0f, false, false}, Case{90.0f, false, true}, Case{270.0f, true, false}}) {
        SCOPED_TRACE(c.rotation);
        fs::remove_all(dir);
        fs::create_directories(dir);
        const app::ViewTransform transform{1.0f, c.rotation, c.flipV, c.flipH};
        model->save_image(frame.view, transform, device, file(L"direct.png"), 100);
        model->wait_for_saves();
        model->save_snapshot(snapshot_of(frame), transform, device, file(L"snapshot.png"), 100);
        model->wait_for_saves();
        const std::vector<Written> both = takeWritten();
        ASSERT_EQ(both.size(), 2u);
        EXPECT_EQ(written_in_order(dir), (std::vector<std::string>{"direct.png", "snapshot.png"}));
        EXPECT_EQ(both[1].width, both[0].width);
        EXPECT_EQ(both[1].height, both[0].height);
        EXPECT_TRUE(both[1].pixels == both[0].pixels);
        // The objects are in it.
        size_t changed = 0;
        Plugin::clear_plugins();
        model->save_image(blank.view, transform, device, file(L"blank.png"), 100);
        model->wait_for_saves();
        Plugin::register_plugin(plugin);
        const std::vector<Written> plain = takeWritten();
        ASSERT_EQ(plain.size(), 1u);
        for (size_t i = 0; i < plain[0].pixels.size(); ++i)
            changed += plain[0].pixels[i] != both[1].pixels[i] ? 1 : 0;
        EXPECT_GT(changed, 400u);
    }
    EXPECT_TRUE(reports.texts().empty());
}

// The GUI thread hands the snapshot over and goes on painting; the images
// are drawn and queued one after the other, in the order of the snaps.
TEST_F(Snapshots, TheCallReturnsBeforeTheDrawingAndTheOrderIsKept)
{
    plugin->setOpen(false);
    const OwnedFrame frame = pattern_frame(64, 48);
    std::vector<app::SaveOutcome> outcomes;
    const std::wstring names[] = {file(L"a.png"), file(L"b.bmp"), file(L"c.jpg"), file(L"d.png")};
    for (const std::wstring& name : names)
        model->save_snapshot(snapshot_of(frame), app::ViewTransform{}, device, name, 90,
                             outcomeInto(outcomes));
    ASSERT_TRUE(plugin->waitEntered(1));
    {
        std::lock_guard lock(plugin->mutex);
        EXPECT_EQ(plugin->entered, 1) << "one at a time";
    }
    EXPECT_TRUE(takeWritten().empty());

    plugin->setOpen(true);
    model->wait_for_saves();
    const std::vector<Written> all = takeWritten();
    ASSERT_EQ(all.size(), 4u);
    EXPECT_EQ(written_in_order(dir), (std::vector<std::string>{"a.png", "b.bmp", "c.jpg", "d.png"}));
    EXPECT_EQ(outcomes, std::vector<app::SaveOutcome>(4, app::SaveOutcome::Written));
}

// Ending the program while snapshots wait: the one being drawn gets the
// limit to finish; past it, it is left to its drawing and reported with those
// not begun, never dropped unseen, and what it makes when it returns is
// thrown away; a model destroyed with snapshots waiting writes them all.
TEST_F(Snapshots, AtShutDownEverySnapshotIsWrittenOrReported)
{
    plugin->setOpen(false);
    const OwnedFrame frame = pattern_frame(32, 16);
    std::vector<app::SaveOutcome> outcomes;
    std::weak_ptr<const app::MainModel::SnapshotFrame> drawn;
    for (const wchar_t* name : {L"first.png", L"second.png", L"third.png"}) {
        const auto snapshot = snapshot_of(frame);
        if (drawn.expired())
            drawn = snapshot;
        model->save_snapshot(snapshot, app::ViewTransform{}, device, file(name), 100, outcomeInto(outcomes));
    }
    ASSERT_TRUE(plugin->waitEntered(1));
    LogCapture log;
    EXPECT_FALSE(model->finish_saving(std::chrono::milliseconds(20)));
    {
        std::lock_guard lock(writtenMutex);
        EXPECT_EQ(outcomes, std::vector<app::SaveOutcome>(3, app::SaveOutcome::Failed));
    }
    EXPECT_TRUE(reports.texts().empty()) << "a snapshot's failure is told to its caller alone";
    EXPECT_EQ(log.count(spdlog::level::err, "failed to save image: the program ended before the snapshot"),
              3);
    EXPECT_EQ(log.count(spdlog::level::err, "the snapshot being prepared is left behind"), 1);

    // The drawing ends later and hands nothing over.
    plugin->setOpen(true);
    wait_until_released(drawn);
    EXPECT_TRUE(takeWritten().empty());
    EXPECT_TRUE(reports.texts().empty());
    // A snapshot asked for after that is reported at once.
    model->save_snapshot(snapshot_of(frame), app::ViewTransform{}, device, file(L"late.png"), 100,
                         outcomeInto(outcomes));
    {
        std::lock_guard lock(writtenMutex);
        EXPECT_EQ(outcomes.size(), 4u);
    }

    auto other = std::make_shared<app::MainModel>(recordingWriter());
    for (const wchar_t* name : {L"x.png", L"y.png"})
        other->save_snapshot(snapshot_of(frame), app::ViewTransform{}, device, file(name), 100);
    other.reset();
    EXPECT_EQ(takeWritten().size(), 2u);
    EXPECT_EQ(written_in_order(dir), (std::vector<std::string>{"x.png", "y.png"}));
}

// An end that waits says in the log what it waited for and how long: here a
// snapshot whose overlay hangs, waited for until the end's limit.
TEST_F(Snapshots, TheEndLogsTheStepsThatTookItsTime)
{
    plugin->setOpen(false);
    const OwnedFrame frame = pattern_frame(32, 16);
    std::vector<app::SaveOutcome> outcomes;
    auto snapshot = snapshot_of(frame);
    const std::weak_ptr<const app::MainModel::SnapshotFrame> drawn = snapshot;
    model->save_snapshot(std::move(snapshot), app::ViewTransform{}, device, file(L"held.png"), 100,
                         outcomeInto(outcomes));
    ASSERT_TRUE(plugin->waitEntered(1));
    LogCapture log;
    // Past the limit a step must take to be logged, whatever the machine.
    const auto limit = app::EndStep::kNoticeable + std::chrono::milliseconds(100);
    EXPECT_FALSE(model->finish_saving(limit));
    for (const char* step : {"preparing the snaps handed over", "finishing the images and the sweeps"}) {
        SCOPED_TRACE(step);
        const std::vector<LogLine> lines = log.lines();
        const auto line = std::find_if(lines.begin(), lines.end(), [step](const LogLine& l) {
            return l.text.rfind(std::string("The end: ") + step, 0) == 0;
        });
        ASSERT_NE(line, lines.end());
        EXPECT_EQ(line->level, spdlog::level::info);
        const size_t took = line->text.find(" took ");
        ASSERT_NE(took, std::string::npos);
        // The step's own clock starts after the end's deadline was set: it may
        // count a little less than the limit, never less than what is logged.
        EXPECT_GE(std::stoll(line->text.substr(took + 6)), app::EndStep::kNoticeable.count()) << line->text;
    }
    plugin->setOpen(true);
    wait_until_released(drawn);
}

// An overlay that hangs in its drawing holds neither the closing of the
// cameras nor the end: both wait their limit, the snapshot is reported as not
// written, and the end does not wait for it a second time.
TEST_F(Snapshots, AnOverlayThatHangsHoldsNeitherTheCloseNorTheEnd)
{
    model->set_snapshot_wait_limit(std::chrono::milliseconds(20));
    plugin->setOpen(false);
    const OwnedFrame frame = pattern_frame(32, 16);
    std::vector<app::SaveOutcome> outcomes;
    auto snapshot = snapshot_of(frame);
    const std::weak_ptr<const app::MainModel::SnapshotFrame> drawn = snapshot;
    model->save_snapshot(std::move(snapshot), app::ViewTransform{}, device, file(L"hanging.png"), 100,
                         outcomeInto(outcomes));
    ASSERT_TRUE(plugin->waitEntered(1));

    LogCapture log;
    model->close_all_devices();
    EXPECT_EQ(log.count(spdlog::level::err, "A snapshot was not prepared within 20 ms"), 1);
    // A whole limit for the end: it does not begin again for the hanging one.
    EXPECT_FALSE(model->finish_saving(std::chrono::hours(1)));
    {
        std::lock_guard lock(writtenMutex);
        EXPECT_EQ(outcomes, std::vector<app::SaveOutcome>{app::SaveOutcome::Failed});
    }
    EXPECT_TRUE(reports.texts().empty()) << "told to its caller alone";
    EXPECT_EQ(log.count(spdlog::level::err, "failed to save image: the program ended before the snapshot"),
              1);
    {
        std::lock_guard lock(plugin->mutex);
        EXPECT_EQ(plugin->entered, 1);
        EXPECT_FALSE(plugin->open) << "the drawing still hangs";
    }

    plugin->setOpen(true);
    wait_until_released(drawn);
    EXPECT_TRUE(takeWritten().empty());
}
