// The program on an X display, as a user runs it: the live view of a camera
// drawn with OpenGL (Mesa's software renderer under Xvfb, set up as for the
// test itself), then closed, or its display taken away. In a sanitizer build
// the program carries the sanitizer too, and a report (of a leak, a race or
// undefined behaviour) changes its exit code and fills its output: the
// expected exit code with a clean output means our code reported nothing.

#include "ProgramFixture.h"
#include "support/HeldProcess.h"
#include "support/RendererThreads.h"

#include <cerrno>
#include <cstring>
#include <functional>
#include <gmock/gmock.h>
#include <map>
#include <poll.h>
#include <string>
#include <utility>
#include <vector>
#include <xcb/xcb.h>

namespace {

// The program on the test's X display with one camera in its list.
class OnDisplay : public Program {
protected:
    pid_t start_with_one_camera()
    {
        platform_ = "xcb";
        fs::create_directories(settings());
        std::ofstream(settings() / "configuration.json")
            << R"({"application-settings": {"devices": [{"name": "QU3-C13B-41000001", "scrollZoom": )"
            << R"({"horizontal_flip": false, "rotation": 0.0, "vertical_flip": false, "zoom": 1.0}}],)"
            << R"( "image_directory": ""}})";
        return start();
    }
};

} // namespace

TEST_F(OnDisplay, ShowsALiveViewOnTheDisplayAndEndsCleanly)
{
    ASSERT_NE(std::getenv("DISPLAY"), nullptr) << "run under xvfb-run";
    const pid_t pid = start_with_one_camera();
    const bool opened = wait_for_log("Device Opened: ");
    const bool drawn = wait_for_log("GL_RENDERER: ");
    // Drawing with the test's renderer settings: no thread pool, no shader
    // cache writers that the program's end would wait for.
    EXPECT_THAT(quorel::test::renderer_threads(pid), ::testing::IsEmpty());
    kill(pid, SIGTERM);
    EXPECT_EQ(wait_exit_or_kill(pid), 0) << output();
    ASSERT_TRUE(opened) << read(settings() / "log.txt");
    EXPECT_TRUE(drawn) << read(settings() / "log.txt");
    for (const char* report : {"Sanitizer", "runtime error"})
        EXPECT_EQ(output().find(report), std::string::npos) << output();
    EXPECT_EQ(read(settings() / "log.txt").find("[error]"), std::string::npos)
        << read(settings() / "log.txt");
}

namespace {

// Whether a top-level window of the display was made by the process (Qt
// names its process in each window's _NET_WM_PID).
bool has_window(const std::string& display, pid_t pid)
{
    xcb_connection_t* connection = xcb_connect(display.empty() ? nullptr : display.c_str(), nullptr);
    bool found = false;
    if (!xcb_connection_has_error(connection)) {
        const char name[] = "_NET_WM_PID";
        xcb_intern_atom_reply_t* atom =
            xcb_intern_atom_reply(connection, xcb_intern_atom(connection, 1, sizeof name - 1, name), nullptr);
        const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(connection)).data->root;
        xcb_query_tree_reply_t* tree =
            xcb_query_tree_reply(connection, xcb_query_tree(connection, root), nullptr);
        if (atom && atom->atom != XCB_NONE && tree) {
            const xcb_window_t* windows = xcb_query_tree_children(tree);
            for (int i = 0; i < xcb_query_tree_children_length(tree) && !found; ++i) {
                xcb_get_property_reply_t* property = xcb_get_property_reply(
                    connection,
                    xcb_get_property(connection, 0, windows[i], atom->atom, XCB_ATOM_CARDINAL, 0, 1),
                    nullptr);
                found = property && xcb_get_property_value_length(property) == 4 &&
                        *static_cast<const uint32_t*>(xcb_get_property_value(property)) ==
                            static_cast<uint32_t>(pid);
                free(property);
            }
        }
        free(tree);
        free(atom);
    }
    xcb_disconnect(connection);
    return found;
}

} // namespace

// The file dialogs' process draws without OpenGL: once it has made its
// dialog's window it has loaded no GL driver (slow to load and large, and
// seen to crash in the GL library when the display went away while the
// window was made), while the program beside it draws its live view with
// one.
TEST_F(OnDisplay, TheFileDialogsProcessLoadsNoOpenGLDriver)
{
    ASSERT_NE(std::getenv("DISPLAY"), nullptr) << "run under xvfb-run";
    const pid_t pid = start_with_one_camera();
    EXPECT_TRUE(wait_for_log("Device Opened: ")) << read(settings() / "log.txt");
    pid_t dialogs = 0;
    for (const auto until = std::chrono::steady_clock::now() + kGenerousLimit;
         std::chrono::steady_clock::now() < until;
         std::this_thread::sleep_for(std::chrono::milliseconds(20))) {
        const std::vector<pid_t> started = quorel::test::children_with_argument(pid, "--quorel-file-dialog");
        dialogs = started.empty() ? 0 : started.front();
        if (dialogs != 0 && has_window(display_.empty() ? std::getenv("DISPLAY") : display_, dialogs))
            break;
        dialogs = 0;
    }
    ASSERT_NE(dialogs, 0) << "no dialog process made its window";
    const std::string maps = read(fs::path("/proc") / std::to_string(dialogs) / "maps");
    for (const char* library : {"glx-integration", "egl-integration", "_dri.so", "libgallium"})
        EXPECT_EQ(maps.find(library), std::string::npos) << library << " is loaded";
    kill(pid, SIGTERM);
    EXPECT_EQ(wait_exit_or_kill(pid), 0) << output();
}

namespace {

// An X server of the test's own, to be taken away under the program as when a
// remote session ends. Xvfb picks a free display number itself and tells it
// once it accepts connections.
class XServer {
public:
    explicit XServer(const fs::path& log)
    {
        int ready[2];
        if (::pipe(ready) != 0) {
            ADD_FAILURE() << "pipe: " << std::strerror(errno);
            return;
        }
        const std::string fd = std::to_string(ready[1]);
        const char* argv[] = {"Xvfb",         "-displayfd", fd.c_str(), "-screen", "0",
                              "1280x1024x24", "-nolisten",  "tcp",      nullptr};
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addclose(&actions, ready[0]);
        posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, log.c_str(), O_WRONLY | O_CREAT | O_APPEND,
                                         0644);
        posix_spawn_file_actions_adddup2(&actions, STDOUT_FILENO, STDERR_FILENO);
        const int spawned = posix_spawnp(&pid_, "Xvfb", &actions, nullptr, const_cast<char**>(argv), environ);
        posix_spawn_file_actions_destroy(&actions);
        ::close(ready[1]);
        if (spawned != 0) {
            pid_ = 0;
            ::close(ready[0]);
            ADD_FAILURE() << "Xvfb cannot be started: " << std::strerror(spawned);
            return;
        }
        // The number and a newline (nothing when the server ends first).
        std::string number;
        pollfd in{ready[0], POLLIN, 0};
        for (auto until = std::chrono::steady_clock::now() + kGenerousLimit;
             number.find('\n') == std::string::npos && std::chrono::steady_clock::now() < until;) {
            char c = 0;
            if (::poll(&in, 1, 100) > 0 && ::read(ready[0], &c, 1) != 1)
                break;
            if (c != 0)
                number += c;
        }
        ::close(ready[0]);
        if (number.find('\n') == std::string::npos)
            ADD_FAILURE() << "Xvfb did not start: " << read(log);
        else
            display_ = ":" + number.substr(0, number.find('\n'));
    }
    ~XServer() { end(); }
    XServer(const XServer&) = delete;
    XServer& operator=(const XServer&) = delete;

    const std::string& display() const { return display_; }

    // Takes the server away at once, as a crash or an ended session does.
    void end()
    {
        if (pid_ <= 0)
            return;
        ::kill(pid_, SIGKILL);
        ::waitpid(pid_, nullptr, 0);
        pid_ = 0;
    }

private:
    pid_t pid_ = 0;
    std::string display_;
};

// The settings folder's files by name with their contents; the log and the
// lock file, whose contents differ from run to run, by name only.
std::map<std::string, std::string> settings_files(const fs::path& folder)
{
    std::map<std::string, std::string> files;
    for (const auto& entry : fs::recursive_directory_iterator(folder)) {
        const std::string name = fs::relative(entry.path(), folder).string();
        const bool compared = entry.is_regular_file() && name != "log.txt" && name != "instance.lock";
        files[name] = compared ? read(entry.path()) : std::string();
    }
    return files;
}

std::vector<std::string> names(const std::map<std::string, std::string>& files)
{
    std::vector<std::string> list;
    for (const auto& file : files)
        list.push_back(file.first);
    return list;
}

} // namespace

// The X display going away under the program (a remote session ends, the X
// server restarts) ends it as a termination signal does: the settings folder
// holds the same files with the same contents, and a file that could not be
// written is named in the log as the close by a signal names it. Qt and Xlib
// end the process from its event processing or its painting, each after a
// warning of its own, whichever notices first; the program ends with exit
// status 1, with no crash and (in a sanitizer build) no report.
TEST_F(Program, LosingTheDisplayEndsTheProgramAsATerminationSignalDoes)
{
    platform_ = "xcb";
    extraEnv_ = {"VSXSIM_DETERMINISTIC=1"};
    const struct {
        const char* name;
        std::vector<std::pair<std::string, std::string>> cameras; // unique name, what the log calls it
        std::string unwritable; // a file written, never read, with a folder in its place
    } rows[] = {
        {"one camera, a file that cannot be written",
         {{"QU3-C13B-41000001", "QU3-C13B(41000001)"}},
         "QU3-C13B-41000001_Invert_.json"},
        {"two cameras of other kinds",
         {{"QGE-C16X-52000003", "QGE-C16X(52000003)"}, {"QAN-V1:63000005", "QAN-V1(63000005)"}},
         ""},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        std::string devices;
        for (const auto& camera : row.cameras)
            devices +=
                std::string(devices.empty() ? "" : ", ") + R"({"name": ")" + camera.first +
                R"(", "scrollZoom": {"horizontal_flip": false, "rotation": 0.0, "vertical_flip": false,)"
                R"( "zoom": 1.0}})";
        // One run on a settings folder of the cameras only, on an X server of
        // its own, streaming every camera into its live view until `end`.
        const auto run = [&](const std::function<void(pid_t, XServer&)>& end) {
            fs::remove_all(settings());
            fs::create_directories(settings());
            std::ofstream(settings() / "configuration.json")
                << R"({"application-settings": {"devices": [)" << devices << R"(], "image_directory": ""}})";
            if (!row.unwritable.empty())
                fs::create_directory(settings() / row.unwritable);
            fs::remove(root_ / "output.txt");
            XServer x(root_ / "xvfb.txt");
            display_ = x.display();
            const pid_t pid = start();
            bool streaming = wait_for_log("GL_RENDERER: ");
            for (const auto& camera : row.cameras)
                streaming = streaming && wait_for_log("Device Opened: " + camera.second);
            EXPECT_TRUE(streaming) << read(settings() / "log.txt");
            end(pid, x);
            const std::optional<int> status = wait_exit_or_kill(pid);
            for (const char* report : {"Sanitizer", "runtime error"})
                EXPECT_EQ(output().find(report), std::string::npos) << output();
            return std::make_pair(status, settings_files(settings()));
        };

        const auto [terminated, byTermination] = run([](pid_t pid, XServer&) { kill(pid, SIGTERM); });
        EXPECT_EQ(terminated, 0) << output();
        const std::string terminationLog = read(settings() / "log.txt");

        const auto [ended, byLoss] = run([](pid_t, XServer& x) { x.end(); });
        EXPECT_EQ(ended, 1) << output();
        const std::string log = read(settings() / "log.txt");
        EXPECT_NE(log.find("[warning] The connection to the display was lost (The X11 connection broke"),
                  std::string::npos)
            << log;
        EXPECT_NE(log.find("[info] The program ends: its display is gone."), std::string::npos) << log;

        ASSERT_EQ(names(byLoss), names(byTermination));
        for (const auto& [name, text] : byTermination)
            EXPECT_EQ(byLoss.at(name), text) << name;
        if (!row.unwritable.empty()) {
            const std::string notSaved =
                "[error] Not saved: '" + (settings() / row.unwritable).string() + "': it is a folder";
            EXPECT_NE(terminationLog.find(notSaved), std::string::npos) << terminationLog;
            EXPECT_NE(log.find(notSaved), std::string::npos) << log;
        }
    }
}

// The display going away while two cameras stream into their OpenGL live
// views. The ending runs wherever the loss is noticed first, often inside a
// live view's buffer swap with the GL library's lock held, and closes the
// cameras from there, posting their live views' release to the window's list
// of posted calls. In a sanitizer build the program reports nothing: no race,
// no lock taken in an order that another path reverses. Where the loss is
// noticed varies from run to run, so the display is lost more than once.
TEST_F(Program, LosingTheDisplayWithTwoCamerasStreamingReportsNothing)
{
    platform_ = "xcb";
    extraEnv_ = {"VSXSIM_DETERMINISTIC=1", "VSXSIM_CAMERAS=usb-color,gige-color"};
    const std::vector<std::pair<std::string, std::string>> cameras = {
        {"QU3-C13B-41000001", "QU3-C13B(41000001)"}, {"QGE-C16X-52000003", "QGE-C16X(52000003)"}};
    std::string devices;
    for (const auto& camera : cameras)
        devices += std::string(devices.empty() ? "" : ", ") + R"({"name": ")" + camera.first +
                   R"(", "scrollZoom": {"horizontal_flip": false, "rotation": 0.0, "vertical_flip": false,)"
                   R"( "zoom": 1.0}})";
    for (int loss = 1; loss <= 3; ++loss) {
        SCOPED_TRACE("loss " + std::to_string(loss));
        fs::remove_all(settings());
        fs::create_directories(settings());
        std::ofstream(settings() / "configuration.json")
            << R"({"application-settings": {"devices": [)" << devices << R"(], "image_directory": ""}})";
        fs::remove(root_ / "output.txt");
        XServer x(root_ / "xvfb.txt");
        display_ = x.display();
        const pid_t pid = start();
        bool streaming = wait_for_log("GL_RENDERER: ");
        for (const auto& camera : cameras)
            streaming = streaming && wait_for_log("Device Opened: " + camera.second);
        EXPECT_TRUE(streaming) << read(settings() / "log.txt");
        x.end();
        EXPECT_EQ(wait_exit_or_kill(pid), 1) << output();
        const std::string log = read(settings() / "log.txt");
        EXPECT_NE(log.find("[info] The program ends: its display is gone."), std::string::npos) << log;
        for (const char* report : {"Sanitizer", "runtime error"})
            EXPECT_EQ(output().find(report), std::string::npos) << output();
    }
}

// The display going away while the start-up's box says that a camera of the
// list cannot be opened: the start-up never gets past the box to reopen the
// cameras after it, so the camera list is left as it was rather than written
// with the cameras reopened so far; the rest is saved as ever.
TEST_F(Program, LosingTheDisplayDuringTheStartUpKeepsTheCameraList)
{
    platform_ = "xcb";
    expectedBoxes_.push_back("'Error': Failed to open device QGE-M13-52000004");
    fs::create_directories(settings());
    const std::string configuration =
        R"({"application-settings": {"devices": [)"
        R"({"name": "QGE-M13-52000004", "scrollZoom": {"horizontal_flip": false, "rotation": 0.0,)"
        R"( "vertical_flip": false, "zoom": 1.0}},)"
        R"({"name": "QU3-C13B-41000001", "scrollZoom": {"horizontal_flip": false, "rotation": 90.0,)"
        R"( "vertical_flip": false, "zoom": 2.0}}], "image_directory": ""}})";
    std::ofstream(settings() / "configuration.json") << configuration;
    XServer x(root_ / "xvfb.txt");
    display_ = x.display();
    const pid_t pid = start();
    ASSERT_TRUE(wait_for_log("Dialog shown: 'Error'")) << read(settings() / "log.txt");
    x.end();
    EXPECT_EQ(wait_exit_or_kill(pid), 1) << output();
    const std::string log = read(settings() / "log.txt");
    EXPECT_NE(log.find("The program ends: its display is gone."), std::string::npos) << log;
    EXPECT_EQ(read(settings() / "configuration.json"), configuration);
    EXPECT_NE(read(settings() / "window_settings.json").find("\"language\""), std::string::npos);
}
