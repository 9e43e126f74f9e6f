// Image saving off the frame and GUI threads: queuing an image while the
// writer is held (the frame thread's whole cost when the disk stalls),
// MainModel::save_image (turn into RGB32, a plug-in's overlay drawn through the
// offscreen painter, queue) of a 1080p RGB32 frame and a 5 MP Bayer frame, and
// the first image written into a folder that holds 2,000 temporaries killed
// writes of the camera library left, beside the same into an empty folder.
// x_memcpy is the time divided by memcpy of the saved image's bytes.

#include "BenchSupport.h"
#include "SimBenchSupport.h"
#include "app/Utf8.h"
#include "application/qt_context.h"
#include "device/LibraryLog.h"
#include "kyrgx/Graphics.h"
#include "model/MainModel.h"
#include "model/PluginHost.h"

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <filesystem>
#include <fmt/format.h>
#include <future>
#include <memory>
#include <mutex>
#include <spawn.h>
#include <spdlog/spdlog.h>
#include <stdexcept>
#include <sys/wait.h>
#include <unistd.h>
#include <vsxsim.h>

namespace {

using kyrgx::PixelFormat;
using quorel::bench::Frame;

// A writer that waits until it is let go.
struct HeldWriter {
    std::mutex mutex;
    std::condition_variable released;
    bool open = false;

    app::save_image_thread::ImageWriter writer()
    {
        return [this](const ImageUtil::Image&, app::ImageFileKind, const std::wstring&, int) {
            std::unique_lock lock(mutex);
            released.wait(lock, [this] { return open; });
        };
    }
    void release()
    {
        std::lock_guard lock(mutex);
        open = true;
        released.notify_all();
    }
};

// With the writer held, the queue fills after eleven images and every later
// push is a drop (counted for the next report): what a frame thread pays per
// captured frame while the disk stalls.
void BM_push_writer_held(benchmark::State& state)
{
    spdlog::set_level(spdlog::level::off); // the drop reports
    HeldWriter held;
    {
        app::save_image_thread writer(held.writer());
        const auto image = std::make_shared<ImageUtil::Image>(1920, 1080, PixelFormat::RGB32);
        const std::wstring path = L"/tmp/never-written.png";
        for (auto _ : state)
            writer.push(image, path, 100);
        held.release();
    }
    spdlog::set_level(spdlog::level::info);
}
BENCHMARK(BM_push_writer_held)->Unit(benchmark::kMicrosecond);

// Draws what a measurement overlay draws on a saved image: a few shapes.
class OverlayPlugin : public app::Plugin::PluginBase {
public:
    OverlayPlugin() : PluginBase(nullptr) {}
    void initialize() override {}
    void shutdown() override {}
    void render(app::ILiveView*, vsx::DeviceInfo, kyrgx::Graphics& g) override
    {
        g.setColor(kyrgx::Color(255, 0, 0));
        g.setLineWidth(2.0f);
        g.drawLine(10, 10, 400, 300);
        g.fillRect(20, 20, 200, 100);
    }
};

void BM_save_image(benchmark::State& state)
{
    const auto format = static_cast<PixelFormat>(state.range(0));
    const auto width = static_cast<uint32_t>(state.range(1));
    const auto height = static_cast<uint32_t>(state.range(2));
    Frame frame(format, width, height);

    application::set_context(std::make_shared<application::qt_context>());
    app::Plugin::register_plugin(std::make_shared<OverlayPlugin>());
    // The writer does nothing: the disk is not what is measured here. Its
    // image is then missing when it is to be given its name, and the
    // failure's log line is left out.
    spdlog::set_level(spdlog::level::off);
    {
        app::MainModel model([](const ImageUtil::Image&, app::ImageFileKind, const std::wstring&, int) {});
        const app::ViewTransform turned{1.0f, 90.0f, false, true};
        quorel::bench::run_timed(
            state,
            [&] {
                model.save_image(frame.view(), turned, vsx::DeviceInfo(), L"/tmp/bench.png", 100);
                model.wait_for_saves();
            },
            static_cast<size_t>(width) * height * 4);
    }
    spdlog::set_level(spdlog::level::info);
    app::Plugin::clear_plugins();
    application::set_context(nullptr);
}
BENCHMARK(BM_save_image)
    ->Args({static_cast<int>(PixelFormat::RGB32), 1920, 1080})
    ->Args({static_cast<int>(PixelFormat::RGGB8), 2592, 1944})
    ->Unit(benchmark::kMillisecond);

namespace fs = std::filesystem;

// The id of a process that has ended and been reaped.
pid_t ended_process()
{
    char program[] = "true";
    char* const argv[] = {program, nullptr};
    pid_t pid = -1;
    if (::posix_spawnp(&pid, program, nullptr, nullptr, argv, environ) != 0)
        throw std::runtime_error("cannot start true");
    int status = 0;
    ::waitpid(pid, &status, 0);
    return pid;
}

size_t entries_in(const fs::path& folder)
{
    size_t count = 0;
    for ([[maybe_unused]] const auto& entry : fs::directory_iterator(folder))
        ++count;
    return count;
}

// The first image of the program's writer into a folder (a 1080p BMP
// through the camera library, as a sequence writes it), from the push until
// it is written: into an empty folder, and into one holding the given number
// of temporaries that writes of the camera library left when their process
// was killed. Both sweeps (the library's and the program's) run off the
// image's way; left_at_first_image is how many leftovers were still there
// when the image was written (0 would mean it waited for the whole sweep),
// swept_ms the time from the push until both sweeps had ended.
void BM_first_image_into_folder(benchmark::State& state)
{
    const auto leftovers = static_cast<size_t>(state.range(0));
    quorel::bench::start_simulated_library("manual");
    // The library's lines of what it removes go to the (silenced) program log.
    spdlog::set_level(spdlog::level::off);
    const vsx::LibraryLogRoute route;
    const pid_t ended = ended_process();
    const auto image = std::make_shared<ImageUtil::Image>(1920, 1080, PixelFormat::RGB32);
    size_t left = 0;
    double swept = 0;
    for (auto _ : state) {
        state.PauseTiming();
        std::string pattern = (fs::temp_directory_path() / "bench-leftovers-XXXXXX").string();
        if (!::mkdtemp(pattern.data()))
            throw std::runtime_error("cannot create a folder");
        const fs::path folder(pattern);
        for (size_t i = 0; i < leftovers; ++i) {
            const fs::path name = folder / fmt::format(".Image_{}.bmp.vsxcore-{}-{:08x}.tmp", i, ended, i);
            if (std::FILE* file = std::fopen(name.c_str(), "wb")) {
                std::fputs("half an image", file);
                std::fclose(file);
            }
        }
        auto writer = std::make_unique<app::save_image_thread>();
        std::promise<app::SaveOutcome> written;
        const std::wstring path = app::path_to_wide(folder / "Image_0.bmp");
        state.ResumeTiming();

        const auto pushed = std::chrono::steady_clock::now();
        writer->push(image, path, 100,
                     [&](app::SaveOutcome outcome, const std::string&) { written.set_value(outcome); });
        const app::SaveOutcome outcome = written.get_future().get();

        state.PauseTiming();
        if (outcome != app::SaveOutcome::Written)
            state.SkipWithError("the image was not written");
        left += entries_in(folder) - 1;
        // The sweeps end before the next round: they would slow its write.
        writer->waitUntilSwept();
        vsxsim_flush(600'000);
        swept += std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - pushed).count();
        writer.reset();
        fs::remove_all(folder);
        state.ResumeTiming();
    }
    state.counters["left_at_first_image"] =
        benchmark::Counter(static_cast<double>(left), benchmark::Counter::kAvgIterations);
    state.counters["swept_ms"] = benchmark::Counter(swept, benchmark::Counter::kAvgIterations);
    spdlog::set_level(spdlog::level::info);
}
BENCHMARK(BM_first_image_into_folder)->Arg(0)->Arg(2000)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

BENCHMARK_MAIN();
