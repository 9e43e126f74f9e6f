// What the program costs while nothing happens: the real program (quorel
// beside this benchmark) on a virtual display of its own with no camera. The
// device selection dialog it offers at start is closed as a user closes it
// (the window's close request, as a window manager sends it); a few seconds
// later the process's processor time (/proc/<pid>/stat, user and system, all
// threads) and what it draws into its window (DAMAGE events of the X server)
// are taken over 10 s.
//
// Counters: cpu_percent, the share of one core the process used; redraws,
// the X drawing requests that reached the window; screens, the drawn area in
// whole windows. An idle window costs well under 0.5 % of a core and draws
// nothing.

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/Xdamage.h>

#include <benchmark/benchmark.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <poll.h>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// Far above a normal start: the machine may be busy with other builds.
constexpr auto kGenerousLimit = 120s;
constexpr auto kSettle = 3s;
constexpr auto kMeasured = 10s;

fs::path own_folder()
{
    return fs::read_symlink("/proc/self/exe").parent_path();
}

// A child process with the given arguments and environment; standard output
// and error go to the file when one is named.
pid_t spawn(const std::vector<std::string>& args, const std::vector<std::string>& env,
            const std::string& output = {})
{
    std::vector<char*> argv;
    for (const std::string& a : args)
        argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    std::vector<char*> envp;
    for (const std::string& e : env)
        envp.push_back(const_cast<char*>(e.c_str()));
    envp.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    if (!output.empty()) {
        posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, output.c_str(),
                                         O_WRONLY | O_CREAT | O_APPEND, 0644);
        posix_spawn_file_actions_adddup2(&actions, STDOUT_FILENO, STDERR_FILENO);
    }
    pid_t pid = 0;
    const int result = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    return result == 0 ? pid : -1;
}

void end_process(pid_t pid, std::chrono::seconds grace)
{
    if (pid <= 0)
        return;
    kill(pid, SIGTERM);
    for (const auto until = Clock::now() + grace; Clock::now() < until; std::this_thread::sleep_for(20ms)) {
        if (waitpid(pid, nullptr, WNOHANG) == pid)
            return;
    }
    kill(pid, SIGKILL);
    waitpid(pid, nullptr, 0);
}

// User and system time of the whole process, in clock ticks.
std::optional<long long> cpu_ticks(pid_t pid)
{
    std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
    std::string stat((std::istreambuf_iterator<char>(in)), {});
    const size_t close = stat.rfind(')');
    if (close == std::string::npos)
        return std::nullopt;
    // Fields after the command name: state is field 3, utime 14, stime 15.
    std::vector<std::string> fields;
    size_t at = close + 2;
    while (at < stat.size()) {
        const size_t end = stat.find(' ', at);
        fields.push_back(stat.substr(at, end - at));
        if (end == std::string::npos)
            break;
        at = end + 1;
    }
    if (fields.size() < 13)
        return std::nullopt;
    return std::stoll(fields[11]) + std::stoll(fields[12]);
}

bool wait_until(const std::function<bool()>& done, std::chrono::seconds limit = kGenerousLimit)
{
    for (const auto until = Clock::now() + limit; Clock::now() < until; std::this_thread::sleep_for(50ms)) {
        if (done())
            return true;
    }
    return done();
}

// A virtual X display of its own: the display number comes through a pipe.
class VirtualDisplay {
public:
    VirtualDisplay()
    {
        int fds[2];
        if (pipe(fds) != 0)
            return;
        pid_ = spawn({"Xvfb", "-displayfd", std::to_string(fds[1]), "-screen", "0", "1600x1000x24",
                      "-nolisten", "tcp"},
                     {"PATH=/usr/bin:/bin"}); // the pipe's end is inherited: no close-on-exec
        close(fds[1]);
        std::string number;
        pollfd readable{fds[0], POLLIN, 0};
        char c = 0;
        while (pid_ > 0 && poll(&readable, 1, 30000) > 0 && read(fds[0], &c, 1) == 1 && c != '\n')
            number.push_back(c);
        close(fds[0]);
        if (!number.empty())
            name_ = ":" + number;
    }
    ~VirtualDisplay() { end_process(pid_, 10s); }
    VirtualDisplay(const VirtualDisplay&) = delete;
    VirtualDisplay& operator=(const VirtualDisplay&) = delete;

    const std::string& name() const { return name_; }

private:
    pid_t pid_ = -1;
    std::string name_;
};

// The top-level windows the X server shows, as the program's windows are
// (no window manager reparents them here).
std::vector<Window> shown_windows(Display* display)
{
    Window root = 0, parent = 0;
    Window* children = nullptr;
    unsigned int count = 0;
    std::vector<Window> shown;
    if (!XQueryTree(display, DefaultRootWindow(display), &root, &parent, &children, &count))
        return shown;
    for (unsigned int i = 0; i < count; ++i) {
        XWindowAttributes attributes;
        if (XGetWindowAttributes(display, children[i], &attributes) && attributes.map_state == IsViewable)
            shown.push_back(children[i]);
    }
    if (children)
        XFree(children);
    return shown;
}

std::string window_name(Display* display, Window window)
{
    char* name = nullptr;
    std::string text;
    if (XFetchName(display, window, &name) && name)
        text = name;
    if (name)
        XFree(name);
    return text;
}

std::optional<Window> shown_window_named(Display* display, const std::string& wanted)
{
    for (Window w : shown_windows(display))
        if (window_name(display, w) == wanted)
            return w;
    return std::nullopt;
}

std::optional<long> window_pid(Display* display, Window window)
{
    const Atom pidAtom = XInternAtom(display, "_NET_WM_PID", False);
    Atom type = 0;
    int format = 0;
    unsigned long items = 0, after = 0;
    unsigned char* data = nullptr;
    std::optional<long> pid;
    if (XGetWindowProperty(display, window, pidAtom, 0, 1, False, XA_CARDINAL, &type, &format, &items, &after,
                           &data) == Success &&
        data && items == 1 && format == 32)
        pid = *reinterpret_cast<long*>(data);
    if (data)
        XFree(data);
    return pid;
}

// What a window manager sends when the user clicks a window's close button.
void ask_to_close(Display* display, Window window)
{
    XEvent event{};
    event.xclient.type = ClientMessage;
    event.xclient.window = window;
    event.xclient.message_type = XInternAtom(display, "WM_PROTOCOLS", False);
    event.xclient.format = 32;
    event.xclient.data.l[0] = static_cast<long>(XInternAtom(display, "WM_DELETE_WINDOW", False));
    event.xclient.data.l[1] = CurrentTime;
    XSendEvent(display, window, False, NoEventMask, &event);
    XFlush(display);
}

int ignore_x_errors(Display*, XErrorEvent*)
{
    return 0; // a window that went between two requests
}

void BM_IdleWindowWithoutCamera(benchmark::State& state)
{
    const fs::path program = own_folder() / "quorel";
    if (!fs::exists(program)) {
        state.SkipWithError("quorel is not built beside the benchmark");
        return;
    }
    char pattern[] = "/tmp/quorel-bench-idle-XXXXXX";
    if (!mkdtemp(pattern)) {
        state.SkipWithError("no temporary folder");
        return;
    }
    const fs::path root = pattern;
    fs::create_directories(root / "home");
    XSetErrorHandler(ignore_x_errors);

    for (auto _ : state) {
        VirtualDisplay screen;
        if (screen.name().empty()) {
            state.SkipWithError("Xvfb did not start");
            break;
        }
        std::vector<std::string> env = {
            "DISPLAY=" + screen.name(),         "HOME=" + (root / "home").string(),
            "XDG_RUNTIME_DIR=" + root.string(), "QT_QPA_PLATFORM=xcb",
            "VSXSIM_CONFIG={\"cameras\": []}",  "PATH=/usr/bin:/bin"};
        // The software renderer as the caller chose it.
        for (char** variable = environ; *variable; ++variable) {
            const std::string entry = *variable;
            for (const char* prefix : {"LP_", "GALLIUM_", "GALLIVM_", "MESA_", "LIBGL_"})
                if (entry.rfind(prefix, 0) == 0)
                    env.push_back(entry);
        }
        const pid_t pid = spawn({program.string()}, env, (root / "output.txt").string());
        Display* display = nullptr;
        wait_until([&] { return (display = XOpenDisplay(screen.name().c_str())) != nullptr; });
        if (pid <= 0 || !display) {
            state.SkipWithError("the program or the display did not start");
            end_process(pid, 30s);
            break;
        }

        std::optional<Window> dialog;
        wait_until([&] { return (dialog = shown_window_named(display, "Select Device")).has_value(); });
        if (!dialog) {
            state.SkipWithError("the device selection dialog did not show");
        } else {
            ask_to_close(display, *dialog);
            if (!wait_until([&] { return !shown_window_named(display, "Select Device"); }))
                state.SkipWithError("the device selection dialog stayed open");
        }
        std::optional<Window> window;
        for (Window w : shown_windows(display))
            if (window_pid(display, w) == pid)
                window = w;
        int eventBase = 0, errorBase = 0;
        if (!window || !XDamageQueryExtension(display, &eventBase, &errorBase)) {
            state.SkipWithError("no main window, or the display cannot report drawing");
        } else {
            std::this_thread::sleep_for(kSettle);
            XWindowAttributes attributes;
            XGetWindowAttributes(display, *window, &attributes);
            const Damage damage = XDamageCreate(display, *window, XDamageReportRawRectangles);
            XSync(display, False);
            while (XPending(display)) { // what was drawn before the measurement began
                XEvent event;
                XNextEvent(display, &event);
            }
            uint64_t redraws = 0;
            double area = 0.0;
            const auto begin = Clock::now();
            const std::optional<long long> before = cpu_ticks(pid);
            while (Clock::now() - begin < kMeasured) {
                pollfd readable{ConnectionNumber(display), POLLIN, 0};
                poll(&readable, 1, 50);
                while (XPending(display)) {
                    XEvent event;
                    XNextEvent(display, &event);
                    if (event.type != eventBase + XDamageNotify)
                        continue;
                    const auto& notify = reinterpret_cast<const XDamageNotifyEvent&>(event);
                    area += static_cast<double>(notify.area.width) * notify.area.height;
                    if (!notify.more)
                        ++redraws;
                }
            }
            const std::optional<long long> after = cpu_ticks(pid);
            const double seconds = std::chrono::duration<double>(Clock::now() - begin).count();
            XDamageDestroy(display, damage);
            if (!before || !after) {
                state.SkipWithError("the program ended during the measurement");
            } else {
                const double ticks = static_cast<double>(*after - *before);
                state.counters["cpu_percent"] =
                    ticks / static_cast<double>(sysconf(_SC_CLK_TCK)) / seconds * 100.0;
                state.counters["redraws"] = static_cast<double>(redraws);
                state.counters["screens"] =
                    area / std::max(1.0, static_cast<double>(attributes.width) * attributes.height);
                state.counters["seconds"] = seconds;
            }
        }
        XCloseDisplay(display);
        end_process(pid, 60s);
    }
    std::error_code ignored;
    fs::remove_all(root, ignored);
}

} // namespace

BENCHMARK(BM_IdleWindowWithoutCamera)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

BENCHMARK_MAIN();
