// How soon a file dialog shows: the program's (its own process, started
// ahead, asked through the program's dialog services) beside Qt's own file
// dialog made and shown in the asking process, on a virtual X display of the
// benchmark's own. Each sample is the time from the call to the dialog's
// window being shown (exposed); the program's is told by its process, so it
// also counts the message that says so.
//
// "first": a fresh process each round, which shows its first dialog once its
// main window shows (the program's process started ahead has done its
// start, as it has by the time a user clicks). "again": the second dialog of
// a process. The two kinds run interleaved, round by round; the counters
// give the mean of each and their ratio (the program's over Qt's own).

#include "app/AppFolders.h"
#include "app/Localization.h"
#include "app/Utf8.h"
#include "application/DialogChild.h"
#include "application/DialogChildren.h"
#include "application/DialogProcess.h"
#include "application/QtDesktopServices.h"
#include "support/VirtualDisplay.h"

#include <QApplication>
#include <QDialog>
#include <QEvent>
#include <QFileDialog>
#include <QTimer>
#include <QWidget>
#include <QWindow>
#include <benchmark/benchmark.h>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <optional>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

constexpr const char* kTitle = "Save Image";
constexpr const char* kFilter = "Bitmap (*.bmp);; PNG Files (*.png);; JPEG Files (*.jpg);; All Files (*)";

fs::path own_folder()
{
    return fs::read_symlink("/proc/self/exe").parent_path();
}

// ---- The measuring processes (a mode of this program) ---------------------

// A main window that has shown, as the program's has when a user clicks.
void show_main_window(QWidget& window)
{
    window.setWindowTitle(QStringLiteral("Main"));
    window.setGeometry(40, 40, 1000, 700);
    window.show();
    const auto until = Clock::now() + 60s;
    while (!(window.windowHandle() && window.windowHandle()->isExposed()) && Clock::now() < until)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
}

// Qt's own dialog, made and shown in this process as the program's process
// makes it; the time until its window is exposed.
double in_process_once(QWidget& window, const QString& folder)
{
    const auto start = Clock::now();
    QFileDialog dialog(&window, QString::fromLatin1(kTitle), folder, QString::fromLatin1(kFilter));
    dialog.setFileMode(QFileDialog::AnyFile);
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    dialog.setOptions(QFileDialog::DontUseNativeDialog | QFileDialog::DontUseCustomDirectoryIcons |
                      QFileDialog::DontConfirmOverwrite);
    dialog.open();
    const auto until = Clock::now() + 60s;
    while (!(dialog.windowHandle() && dialog.windowHandle()->isExposed()) && Clock::now() < until)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    dialog.reject();
    return seconds;
}

// The program's dialog through its dialog services; the time until its
// process says the dialog's window is exposed.
double program_once(QWidget& window, const QString& folder)
{
    application::DialogChildren::waitForSpare(60s);
    std::optional<Clock::time_point> shown;
    application::DialogProcess::setShownHook([&shown](uint32_t) {
        if (shown)
            return;
        shown = Clock::now();
        // Seen: the dialog is given up as the program's end would.
        QTimer::singleShot(0, [] {
            for (QWidget* widget : QApplication::topLevelWidgets())
                if (auto* standIn = qobject_cast<QDialog*>(widget); standIn && standIn->isVisible())
                    standIn->reject();
        });
    });
    application::QtDesktopServices services;
    QString selected;
    const auto start = Clock::now();
    services.getSaveFileName(&window, QString::fromLatin1(kTitle), folder, QString::fromLatin1(kFilter),
                             &selected, QFileDialog::DontConfirmOverwrite);
    application::DialogProcess::setShownHook({});
    return shown ? std::chrono::duration<double>(*shown - start).count() : -1;
}

// argv: <mode> <folder> <count>; prints one time a line.
int measure(int argc, char** argv)
{
    const std::string mode = argv[1];
    const QString folder = QString::fromLocal8Bit(argv[2]);
    const int count = std::atoi(argv[3]);
    QApplication application(argc, argv);
    QWidget window;
    show_main_window(window);
    if (mode == "--program") {
        const fs::path bin = own_folder();
        app::set_application_folders(app::path_to_wide(bin / "data"), L"");
        Localization::loadLanguage(L"en-US");
        application::DialogProcess::setProgram((bin / "quorel").string());
    }
    for (int i = 0; i < count; ++i) {
        const double seconds =
            mode == "--program" ? program_once(window, folder) : in_process_once(window, folder);
        std::printf("%.6f\n", seconds);
        std::fflush(stdout);
    }
    application::DialogChildren::endAll();
    return 0;
}

// ---- The benchmark ---------------------------------------------------------

// Runs this program in a measuring mode and returns the times it printed.
std::vector<double> run_measuring(const std::string& mode, const fs::path& home, const std::string& display,
                                  int count)
{
    const std::string self = fs::read_symlink("/proc/self/exe").string();
    const std::string folder = (home / "Pictures").string();
    const std::string times = (home / "times.txt").string();
    fs::remove(times);
    std::vector<std::string> env{"HOME=" + home.string(),
                                 "XDG_CONFIG_HOME=" + (home / ".config").string(),
                                 "XDG_RUNTIME_DIR=" + (home / "run").string(),
                                 "DISPLAY=" + display,
                                 "QT_QPA_PLATFORM=xcb",
                                 "PATH=/usr/bin:/bin"};
    std::vector<char*> envp;
    for (std::string& e : env)
        envp.push_back(e.data());
    envp.push_back(nullptr);
    const std::string n = std::to_string(count);
    const char* argv[] = {self.c_str(), mode.c_str(), folder.c_str(), n.c_str(), nullptr};
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, times.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                     0644);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    pid_t pid = 0;
    std::vector<double> found;
    if (::posix_spawn(&pid, self.c_str(), &actions, nullptr, const_cast<char* const*>(argv), envp.data()) ==
        0)
        ::waitpid(pid, nullptr, 0);
    posix_spawn_file_actions_destroy(&actions);
    std::ifstream in(times);
    for (double value; in >> value;)
        found.push_back(value);
    return found;
}

void BM_FileDialogShows(benchmark::State& state)
{
    const bool again = state.range(0) == 1;
    quorel::test::VirtualDisplay display;
    if (display.name().empty()) {
        state.SkipWithError("no virtual display (Xvfb)");
        return;
    }
    char pattern[] = "/tmp/quorel-bench-dialog-XXXXXX";
    const fs::path home = ::mkdtemp(pattern);
    for (const char* folder : {"Pictures", "Documents", "run", ".config"})
        fs::create_directories(home / folder);
    fs::permissions(home / "run", fs::perms::owner_all);
    for (int i = 0; i < 20; ++i)
        std::ofstream(home / "Pictures" / ("image-" + std::to_string(i) + ".bmp")) << "bmp";
    const int count = again ? 2 : 1;
    double own = 0;
    double program = 0;
    int rounds = 0;
    for (auto _ : state) {
        const std::vector<double> qt = run_measuring("--in-process", home, display.name(), count);
        const std::vector<double> ours = run_measuring("--program", home, display.name(), count);
        if (qt.size() != static_cast<size_t>(count) || ours.size() != static_cast<size_t>(count) ||
            ours.back() < 0) {
            state.SkipWithError("a measuring process gave no time");
            break;
        }
        own += qt.back();
        program += ours.back();
        ++rounds;
        state.SetIterationTime(ours.back());
    }
    if (rounds > 0) {
        state.counters["qt_own_ms"] = 1000 * own / rounds;
        state.counters["program_ms"] = 1000 * program / rounds;
        state.counters["ratio"] = program / own;
    }
    std::error_code error;
    fs::remove_all(home, error);
}
BENCHMARK(BM_FileDialogShows)
    ->ArgName("again")
    ->Arg(0)
    ->Arg(1)
    ->Iterations(5)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv)
{
    // A measuring mode runs one side of a round, in a process of its own.
    if (argc == 4 && (std::strcmp(argv[1], "--in-process") == 0 || std::strcmp(argv[1], "--program") == 0))
        return measure(argc, argv);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
