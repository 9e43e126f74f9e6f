#include "application/DialogChildren.h"

#include "app/AppFolders.h"
#include "app/DialogStart.h"
#include "app/FolderCalls.h"
#include "app/Localization.h"
#include "app/ProductInfo.h"
#include "app/Utf8.h"
#include "application/DialogChild.h"
#include "application/QtOptions.h"
#include "application/X11Link.h"

#include <QGuiApplication>
#include <QTimer>
#include <algorithm>
#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <mutex>
#include <spawn.h>
#include <spdlog/spdlog.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

extern char** environ;

namespace fs = std::filesystem;

namespace application {

struct DialogChildren::Child::State {
    std::atomic<pid_t> pid{0};
    std::atomic<bool> killAsked{false};
    std::atomic<bool> ended{false};
    std::mutex mutex;
    std::vector<std::string> notes;
};

namespace {

// What the processes' threads record, and the tests read. Never destroyed: a
// reaping thread may outlive main.
struct Registry {
    std::mutex mutex;
    std::condition_variable changed;
    std::vector<DialogChildren::Ending> endings;
    int started = 0;
};

Registry& registry()
{
    static Registry* instance = new Registry;
    return *instance;
}

// GUI thread only.
std::shared_ptr<DialogChildren::Child> g_spare;
std::shared_ptr<DialogChildren::Child> g_kept;

// A folder the dialog's process may look at as it starts: whether it answers
// a look now, within the limit (never on this thread itself).
bool answers(const std::string& folder, std::chrono::milliseconds limit)
{
    try {
        const std::optional<bool> found = app::FolderCalls::run<bool>(
            fs::path(folder),
            [folder] {
                struct stat status {};
                return ::stat(folder.c_str(), &status) == 0 || errno != EINTR;
            },
            limit);
        return found.has_value();
    } catch (const std::exception&) {
        return true; // it answered, with an error: the process's start hears the same at once
    }
}

// A name no folder can ever have: a look at it answers at once.
constexpr const char* kNoFolder = "/dev/null/none";

// The environment the dialog's process starts with: the program's, but for
// the folders its start looks at (Qt's runtime and temporary folders, the
// home folder, fontconfig's XDG folders) that do not answer now: each is
// replaced by a folder of the program's own that answers (the runtime and
// temporary folders, which must be this user's) or by a name that answers at
// once, and said so; and Qt's X11 windows are made without OpenGL.
std::vector<std::string> child_environment(std::vector<std::string> environment,
                                           std::vector<std::string>& notes)
{
    const auto limit = app::FolderCalls::lookLimit();
    const auto value_of = [&environment](const char* name) -> const char* {
        const std::string prefix = std::string(name) + "=";
        for (const std::string& line : environment)
            if (line.rfind(prefix, 0) == 0)
                return line.c_str() + prefix.size();
        return nullptr;
    };
    struct Variable {
        const char* name;
        bool ownFolder; // replaced by a folder of the program's own
    };
    static const Variable variables[] = {{"XDG_RUNTIME_DIR", true}, {"TMPDIR", true},
                                         {"HOME", false},           {"XDG_CONFIG_HOME", false},
                                         {"XDG_CACHE_HOME", false}, {"XDG_DATA_HOME", false}};
    std::string own;
    for (const Variable& variable : variables) {
        const char* found = value_of(variable.name);
        if (!found || *found != '/' || answers(found, limit))
            continue;
        const std::string value = found;
        std::string replacement = kNoFolder;
        if (variable.ownFolder) {
            if (own.empty())
                own = app::dialog_start_folder({}, limit).folder.string();
            if (!own.empty())
                replacement = own;
        }
        notes.push_back("the folder '" + value + "' (" + variable.name +
                        ") does not answer: the file dialog starts with '" + replacement + "' instead");
        const std::string prefix = std::string(variable.name) + "=";
        for (std::string& line : environment)
            if (line.rfind(prefix, 0) == 0)
                line = prefix + replacement;
    }
    // The dialog draws without OpenGL: its windows are made without the GL
    // library, which is slow to load and was seen to crash in the library
    // when the display went away while the first window was made.
    constexpr const char* kNoGl = "QT_XCB_GL_INTEGRATION=";
    environment.erase(std::remove_if(environment.begin(), environment.end(),
                                     [&](const std::string& line) { return line.rfind(kNoGl, 0) == 0; }),
                      environment.end());
    environment.push_back(std::string(kNoGl) + "none");
    return environment;
}

void record_ending(pid_t pid, int status, bool killed)
{
    Registry& r = registry();
    {
        std::lock_guard lock(r.mutex);
        r.endings.push_back({pid, status, killed});
    }
    r.changed.notify_all();
}

// Starts the process (on a thread of its own: the looks at the folders may
// take their limit) from the image the descriptor holds, and reaps it when it
// ends.
void start_and_reap(int theirs, std::shared_ptr<DialogChildren::Child::State> state, int image,
                    std::string name, std::vector<std::string> options, std::vector<std::string> inherited)
{
    std::vector<std::string> notes;
    std::vector<std::string> environment = child_environment(std::move(inherited), notes);
    std::vector<std::string> arguments{name, kDialogChildArgument};
    for (const std::string& option : options)
        arguments.push_back(option);
    std::vector<char*> argv;
    for (std::string& argument : arguments)
        argv.push_back(argument.data());
    argv.push_back(nullptr);
    std::vector<char*> envp;
    for (std::string& line : environment)
        envp.push_back(line.data());
    envp.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, theirs, kDialogChannelDescriptor);
    posix_spawn_file_actions_adddup2(&actions, image, kDialogImageDescriptor);
    // It never needs the working folder, which may not answer.
    posix_spawn_file_actions_addchdir_np(&actions, "/");
    // Nothing else of the program's (its log, the settings folder's lock).
    posix_spawn_file_actions_addclosefrom_np(&actions, kDialogImageDescriptor + 1);
    pid_t pid = 0;
    // The image itself, whatever lies at its path now (a copy moved away, an
    // upgrade installed while the program runs).
    const std::string path = "/proc/self/fd/" + std::to_string(kDialogImageDescriptor);
    const int spawned = ::posix_spawn(&pid, path.c_str(), &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    ::close(image);
    {
        std::lock_guard lock(state->mutex);
        state->notes = std::move(notes);
    }
    if (spawned != 0) {
        // The program hears of it on the channel.
        DialogChannel failure(theirs);
        failure.send({{"is", "failed"}, {"error", spawned}, {"program", name}});
        state->ended = true;
        return;
    }
    ::close(theirs);
    {
        std::lock_guard lock(registry().mutex);
        ++registry().started;
    }
    state->pid = pid;
    if (state->killAsked)
        ::kill(pid, SIGKILL);
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    state->ended = true;
    record_ending(pid, status, state->killAsked);
}

// The image the dialogs' processes are started from, and its name: the
// program's own (kept open from the first use), or the tests' program.
struct Image {
    int fd = -1;
    int error = 0;
    std::string name;
};

Image& image()
{
    static Image kept = [] {
        Image own;
        own.fd = ::open("/proc/self/exe", O_PATH | O_CLOEXEC);
        own.error = own.fd < 0 ? errno : 0;
        char path[4096];
        const ssize_t length = ::readlink("/proc/self/exe", path, sizeof path - 1);
        own.name = length > 0 ? std::string(path, static_cast<size_t>(length)) : "/proc/self/exe";
        return own;
    }();
    return kept;
}

} // namespace

DialogChildren::Child::Child(int fd, std::shared_ptr<State> state) : channel_(fd), state_(std::move(state)) {}

DialogChildren::Child::~Child()
{
    if (!ended_)
        kill();
}

pid_t DialogChildren::Child::pid() const
{
    return state_->pid.load();
}

std::vector<std::string> DialogChildren::Child::takeNotes()
{
    std::lock_guard lock(state_->mutex);
    return std::exchange(state_->notes, {});
}

bool DialogChildren::Child::heldByAFolder() const
{
    const pid_t process = pid();
    if (process == 0)
        return false;
    std::error_code error;
    for (const auto& task : fs::directory_iterator("/proc/" + std::to_string(process) + "/task", error)) {
        char text[256] = {};
        const int fd = ::open((task.path() / "wchan").c_str(), O_RDONLY | O_CLOEXEC);
        if (fd < 0)
            continue;
        const ssize_t got = ::read(fd, text, sizeof text - 1);
        ::close(fd);
        if (got > 0 && (std::strstr(text, "fuse") || std::strstr(text, "request_wait_answer") ||
                        std::strstr(text, "nfs") || std::strstr(text, "rpc_wait")))
            return true;
    }
    return false;
}

void DialogChildren::Child::end()
{
    if (std::exchange(ended_, true))
        return;
    channel_.close();
    std::thread([state = state_] {
        const auto until = std::chrono::steady_clock::now() + kEndLimit;
        while (!state->ended && std::chrono::steady_clock::now() < until)
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        if (!state->ended) {
            state->killAsked = true;
            if (const pid_t pid = state->pid.load())
                ::kill(pid, SIGKILL);
        }
    }).detach();
}

void DialogChildren::Child::kill()
{
    ended_ = true;
    channel_.close();
    state_->killAsked = true;
    if (const pid_t pid = state_->pid.load())
        ::kill(pid, SIGKILL);
    // A process held in the kernel by a folder's call ends only once that
    // call returns: its windows go now.
    if (X11Link* link = X11Link::program())
        link->dropClient(client);
}

namespace {

// The settings folder, by its name alone (the program made it at its start).
std::string settings_folder()
{
    try {
        return (app::path_from_wide(app::get_known_folder(app::kFolderRoamingAppData)) /
                app::get_settings_folder_name())
            .string();
    } catch (const std::exception& e) {
        spdlog::warn("The file dialog keeps its places: {}", e.what());
        return {};
    }
}

} // namespace

void DialogChildren::prepare()
{
    if (g_spare)
        return;
    int fds[2];
    if (!make_channel_pair(fds)) {
        spdlog::warn("No file dialog is started ahead: no socket ({})", std::strerror(errno));
        return;
    }
    auto state = std::make_shared<Child::State>();
    g_spare = std::make_shared<Child>(fds[0], state);
    // Waits in the socket until the process reads it.
    g_spare->channel().send({{"do", "start"},
                             {"program", static_cast<int>(::getpid())},
                             {"display", program_display()},
                             {"language", app::wide_to_utf8(Localization::getLanguage())},
                             {"dataFolder", app::wide_to_utf8(app::get_data_directory())},
                             {"installationFolder", app::wide_to_utf8(app::get_installation_directory())},
                             {"settingsFolder", settings_folder()}});
    const Image& from = image();
    // Above the descriptors the process gets its channel and image on.
    const int fd = from.fd >= 0 ? ::fcntl(from.fd, F_DUPFD_CLOEXEC, kDialogImageDescriptor + 1) : -1;
    if (fd < 0) {
        // Heard of as the process's start failing.
        DialogChannel failure(fds[1]);
        failure.send({{"is", "failed"}, {"error", from.fd < 0 ? from.error : errno}, {"program", from.name}});
        return;
    }
    try {
        // The environment as it is now (it changes only on this thread).
        std::vector<std::string> environment;
        for (char** entry = environ; *entry; ++entry)
            environment.emplace_back(*entry);
        std::thread(start_and_reap, fds[1], state, fd, from.name, program_qt_options_for_dialogs(),
                    std::move(environment))
            .detach();
    } catch (const std::exception& e) {
        ::close(fds[1]);
        ::close(fd);
        spdlog::warn("No file dialog is started ahead: {}", e.what());
    }
}

bool DialogChildren::waitForSpare(std::chrono::milliseconds limit)
{
    prepare();
    if (!g_spare)
        return false;
    const auto until = std::chrono::steady_clock::now() + limit;
    while (!g_spare->ready) {
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(until - std::chrono::steady_clock::now());
        nlohmann::json message;
        if (left.count() <= 0 || !g_spare->channel().wait(message, static_cast<int>(left.count())))
            return false;
        if (message.value("is", std::string()) == "ready") {
            g_spare->ready = true;
            g_spare->client = message.value("client", 0u);
        } else {
            g_spare->pending.push_back(std::move(message));
        }
    }
    return true;
}

std::shared_ptr<DialogChildren::Child> DialogChildren::take()
{
    prepare();
    return std::exchange(g_spare, nullptr);
}

void DialogChildren::keepForQuestion(std::shared_ptr<Child> child)
{
    if (g_kept)
        g_kept->end();
    g_kept = child;
    // Kept until the event loop turns: a question comes at once, from the
    // code the dialog returned to.
    QTimer::singleShot(0, [kept = std::weak_ptr<Child>(child)] {
        const std::shared_ptr<Child> child = kept.lock();
        if (child && g_kept == child) {
            g_kept.reset();
            child->end();
        }
    });
}

std::shared_ptr<DialogChildren::Child> DialogChildren::takeKept()
{
    return std::exchange(g_kept, nullptr);
}

void DialogChildren::endAll()
{
    if (const std::shared_ptr<Child> kept = takeKept())
        kept->end();
    if (g_spare) {
        g_spare->end();
        g_spare.reset();
    }
}

void DialogChildren::setProgram(const std::string& path)
{
    // A process started ahead from the image before is not the one asked for.
    if (g_spare) {
        g_spare->end();
        g_spare.reset();
    }
    Image& kept = image();
    if (kept.fd >= 0)
        ::close(kept.fd);
    const std::string name = path.empty() ? std::string("/proc/self/exe") : path;
    kept.fd = ::open(name.c_str(), O_PATH | O_CLOEXEC);
    kept.error = kept.fd < 0 ? errno : 0;
    kept.name = name;
}

std::vector<DialogChildren::Ending> DialogChildren::endings()
{
    std::lock_guard lock(registry().mutex);
    return registry().endings;
}

bool DialogChildren::waitForEndings(size_t count, std::chrono::milliseconds limit)
{
    Registry& r = registry();
    std::unique_lock lock(r.mutex);
    return r.changed.wait_for(lock, limit, [&] { return r.endings.size() >= count; });
}

int DialogChildren::started()
{
    std::lock_guard lock(registry().mutex);
    return registry().started;
}

} // namespace application
