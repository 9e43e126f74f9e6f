// The program as a user starts it: a copy of the executable with its own data
// folder and a temporary HOME, run off-screen as a child process.

#include "ProgramFixture.h"
#include "support/HeldProcess.h"
#include "support/HungFolder.h"

#include <fcntl.h>
#include <functional>
#include <gtest/gtest-spi.h>
#include <sstream>
#include <sys/file.h>
#include <unistd.h>
#include <vector>

// A dialog that comes after the test's last wait fails the test all the
// same, however late or early the waits looked: the fixture looks once more
// when a copy has ended and when the test ends. A stand-in for the program
// shows the dialog only once the test has stopped waiting; then it ends, or
// it stays until the test's end kills it.
TEST_F(Program, ADialogShownAfterTheLastWaitStillFailsTheTest)
{
    const fs::path home = root_ / "home";
    std::ofstream(root_ / "bin" / "quorel", std::ios::trunc)
        << "#!/bin/sh\n"
        << "echo 'Start-up done: the main window is shown'\n"
        << "while [ ! -e \"$HOME/go\" ]; do sleep 0.01; done\n"
        << "echo \"[info] Dialog shown: 'Nobody expects this'\"\n"
        << "touch \"$HOME/shown\"\n"
        << "if [ -e \"$HOME/stay\" ]; then exec sleep 1000; fi\n";
    const struct {
        const char* name;
        bool stays;
        std::function<void(pid_t)> end;
    } rows[] = {
        {"the copy ends and is waited for", false, [this](pid_t pid) { wait_exit(pid); }},
        {"the copy runs until the test ends", true, [this](pid_t) { TearDown(); }},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        for (const char* file : {"go", "shown", "stay"})
            fs::remove(home / file);
        fs::remove(root_ / "output.txt");
        if (row.stays)
            std::ofstream{home / "stay"};
        boxSeen_ = false;
        const pid_t pid = start();
        ASSERT_TRUE(wait_for_output("Start-up done"));
        const auto showAndEnd = [&] {
            std::ofstream{home / "go"};
            for (auto until = std::chrono::steady_clock::now() + kGenerousLimit;
                 !fs::exists(home / "shown") && std::chrono::steady_clock::now() < until;)
                std::this_thread::sleep_for(10ms);
            row.end(pid);
        };
        EXPECT_NONFATAL_FAILURE(showAndEnd(), "the program showed a box or dialog the test did not expect: "
                                              "Dialog shown: 'Nobody expects this'");
    }
}

TEST_F(Program, StartsLogsAndClosesOnTerminate)
{
    // No camera is configured: the program offers its device selection dialog.
    expectedDialogs_.push_back("Select Device");
    for (int run = 1; run <= 2; ++run) {
        const pid_t pid = start();
        // The second start first rotates the first start's log away.
        ASSERT_TRUE(run == 1 || wait_for_log("new session", "log.1.txt"));
        ASSERT_TRUE(wait_for_log("Start-up done: the main window is shown"));
        kill(pid, SIGTERM); // closes the window like the user would
        EXPECT_EQ(wait_exit(pid), 0);
    }
    const std::string log = read(settings() / "log.txt");
    EXPECT_NE(log.find("[Quorel] [info] ################## new session ####################"),
              std::string::npos);
    EXPECT_NE(log.find("[Quorel] [info] Version: Quorel 4.0.0.180"), std::string::npos);
    EXPECT_NE(read(settings() / "log.1.txt").find("new session"),
              std::string::npos); // the second start rotated
    EXPECT_NE(read(settings() / "window_settings.json").find("\"language\": \"en-US\""), std::string::npos);
}

TEST_F(Program, MalformedTranslationEndsWithMinusOne)
{
    std::ofstream(data() / "en-US.json") << "{ \"Messages\": ";
    const pid_t pid = start();
    EXPECT_EQ(wait_exit(pid), 255);
    EXPECT_NE(read(settings() / "log.txt").find("[error] Unhandled Exception: [json.exception.parse_error"),
              std::string::npos);
}

TEST_F(Program, BrokenSettingsAndMissingStyleSheetStillStart)
{
    // No camera is configured: the program offers its device selection dialog.
    expectedDialogs_.push_back("Select Device");
    fs::create_directories(settings());
    std::ofstream(settings() / "window_settings.json") << "[ not, json";
    fs::remove(data() / "dark-theme.txt");
    const pid_t pid = start();
    ASSERT_TRUE(wait_for_log("Failed to load file. what(): "));
    ASSERT_TRUE(wait_for_log("Start-up done: the main window is shown"));
    kill(pid, SIGTERM);
    EXPECT_EQ(wait_exit(pid), 0);
    // The start reads the file once (the language and the window's rectangle
    // from one read): the refusal is logged once.
    const std::string log = read(settings() / "log.txt");
    size_t refusals = 0;
    for (size_t at = log.find("Failed to load file. what(): "); at != std::string::npos;
         at = log.find("Failed to load file. what(): ", at + 1))
        ++refusals;
    EXPECT_EQ(refusals, 1u) << log;
    // Written again from the defaults (the rectangle as the screen took it).
    const std::string saved = read(settings() / "window_settings.json");
    EXPECT_NE(saved.find("\"language\": \"en-US\""), std::string::npos) << saved;
    EXPECT_NE(saved.find("\"position-size\""), std::string::npos) << saved;
}

TEST_F(Program, ATerminationSignalDuringStartUpEndsItAtOnce)
{
    // The camera library's log going to a FIFO nobody reads holds the
    // start-up in its open, where no event loop looks.
    const fs::path fifo = root_ / "camera-log";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0644), 0);
    extraEnv_ = {"VSXSIM_LOG=" + fifo.string()};
    for (const int signal : {SIGTERM, SIGINT}) {
        SCOPED_TRACE(signal);
        const pid_t pid = start();
        ASSERT_TRUE(wait_for_log("new session"));
        kill(pid, signal);
        EXPECT_EQ(wait_exit_or_kill(pid), 128 + signal);
        fs::remove(settings() / "log.txt");
        EXPECT_NE(output().find(signal == SIGTERM ? "Quorel: SIGTERM during start-up; exiting."
                                                  : "Quorel: SIGINT during start-up; exiting."),
                  std::string::npos)
            << output();
    }
}

// Settings files replaced by a FIFO, a link to /dev/zero or a folder hold
// nothing up: each is named in the log with the reason, the window comes up
// with the defaults, and a termination signal closes it as usual.
TEST_F(Program, SettingsFilesThatAreNoRegularFilesDoNotHoldTheStartUp)
{
    // No camera is configured: the program offers its device selection dialog.
    expectedDialogs_.push_back("Select Device");
    fs::create_directories(settings());
    ASSERT_EQ(mkfifo((settings() / "window_settings.json").c_str(), 0644), 0);
    fs::create_symlink("/dev/zero", settings() / "configuration.json");
    fs::create_directories(settings() / "measure-settings.json");
    const pid_t pid = start();
    ASSERT_TRUE(wait_for_log("Start-up done: the main window is shown"));
    ASSERT_TRUE(wait_for_log("The device selection dialog is shown"));
    kill(pid, SIGTERM);
    EXPECT_EQ(wait_exit_or_kill(pid), 0);
    const std::string log = read(settings() / "log.txt");
    for (const std::string& line :
         {"'" + (settings() / "window_settings.json").string() + "' is not a regular file",
          "'" + (settings() / "configuration.json").string() + "' is not a regular file",
          "'" + (settings() / "measure-settings.json").string() + "' is a folder"})
        EXPECT_NE(log.find(line), std::string::npos) << line;
}

// The settings folder cannot be used: a box names it with the reason in words
// a user understands, the program ends with its own status, 73, and its output
// gives the reason once: the box's own record, as an error (here the box is
// closed by a termination signal, as its OK would).
TEST_F(Program, AnUnusableSettingsFolderIsToldOnceAndEndsWithItsOwnStatus)
{
    expectedBoxes_.push_back("'Error': The program cannot start: ");
    const fs::path home = root_ / "home";
    const struct {
        const char* name;
        std::function<void()> arrange;
        std::function<std::string()> reason;
        const char* usersFile; // in the home folder, left as it was
    } rows[] = {
        {"a file in its place",
         [&] {
             fs::create_directories(home / ".config");
             std::ofstream(home / ".config" / "Quorel 4") << "a file of the user's";
         },
         [&] {
             return "The settings folder '" + settings().string() +
                    "' cannot be used: it is a file, not a folder";
         },
         ".config/Quorel 4"},
        {"a file among its parents", [&] { std::ofstream(home / ".config") << "a file of the user's"; },
         [&] {
             return "The settings folder '" + settings().string() + "' cannot be used: it cannot be made: ";
         },
         ".config"},
        {"a home folder that is not UTF-8",
         [&] {
             home_ = (root_ / "caf\xE9").string();
             fs::create_directories(home_);
         },
         [&] {
             return "The folder '" + root_.string() +
                    "/caf\\xE9/.config' (HOME) cannot be used: its name holds bytes that are not UTF-8 text "
                    "(shown as \\xHH). Start the program with HOME set to a folder whose name is UTF-8 text.";
         },
         nullptr},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        fs::remove_all(home);
        fs::create_directories(home);
        home_ = home.string();
        fs::remove(root_ / "output.txt");
        row.arrange();
        const std::string reason = row.reason();
        const pid_t pid = start();
        ASSERT_TRUE(wait_for_output("Dialog shown: 'Error': The program cannot start: ")) << output();
        kill(pid, SIGTERM);
        EXPECT_EQ(wait_exit_or_kill(pid), 73);
        const std::string out = output();
        EXPECT_EQ(out.find("Unhandled Exception"), std::string::npos) << out;
        EXPECT_EQ(out.find("utf8_to_wide"), std::string::npos) << out;
        std::vector<std::string> lines;
        std::istringstream in(out);
        for (std::string line; std::getline(in, line);)
            if (line.find(reason) != std::string::npos)
                lines.push_back(line);
        ASSERT_EQ(lines.size(), 1u) << out;
        EXPECT_NE(lines[0].find("[error] Dialog shown: 'Error': The program cannot start: " + reason),
                  std::string::npos)
            << lines[0];
        if (row.usersFile) {
            EXPECT_EQ(read(home / row.usersFile), "a file of the user's");
        }
    }
}

// A log file that cannot be used stops nothing: the window comes up, and the
// log goes to standard error, whose first line says why.
TEST_F(Program, ALogFileThatCannotBeOpenedStopsNothing)
{
    // No camera is configured: the program offers its device selection dialog.
    expectedDialogs_.push_back("Select Device");
    for (const bool fifo : {true, false}) {
        SCOPED_TRACE(fifo ? "FIFO" : "folder");
        fs::remove_all(settings());
        fs::remove(root_ / "output.txt");
        fs::create_directories(settings());
        const fs::path log = settings() / "log.txt";
        if (fifo)
            ASSERT_EQ(mkfifo(log.c_str(), 0644), 0);
        else
            fs::create_directories(log);
        const pid_t pid = start();
        const bool shown = wait_for_output("Start-up done: the main window is shown");
        kill(pid, SIGTERM);
        EXPECT_EQ(wait_exit_or_kill(pid), 0);
        ASSERT_TRUE(shown) << output();
        const std::string out = output();
        EXPECT_NE(out.substr(0, out.find('\n'))
                      .find("The log file cannot be used, so the log goes to standard error only: '" +
                            log.string() + "' is not a regular file"),
                  std::string::npos)
            << out;
        EXPECT_EQ(fs::is_fifo(log), fifo);
        EXPECT_TRUE(fs::exists(settings() / "window_settings.json")) << "the close wrote the settings";
    }
}

// Nothing to reopen: the device selection dialog waits for the user, and a
// termination signal still ends the program as the user's close does.
TEST_F(Program, OffersTheDeviceDialogAndEndsOnTerminateWhileItIsOpen)
{
    // No camera is configured: the program offers its device selection dialog.
    expectedDialogs_.push_back("Select Device");
    const pid_t pid = start();
    ASSERT_TRUE(wait_for_log("The device selection dialog is shown"));
    kill(pid, SIGTERM);
    EXPECT_EQ(wait_exit_or_kill(pid), 0);
    EXPECT_NE(read(settings() / "window_settings.json").find("\"language\""), std::string::npos);
}

// The settings folder lies on a share that stops answering while the program
// runs (a home folder on a network): the end that a termination signal asks
// for waits on it for good, its window's thread held in the kernel by the
// first write there (the log, a settings file). The program ends all the
// same, once that thread has not run for the watch's limit, and standard
// error says so. Nothing on the share is looked at while it is stopped.
TEST_F(Program, ATerminationSignalEndsTheProgramWhileItsWindowsThreadIsHeldOnAStoppedShare)
{
    quorel::test::StoppedMount mount(root_ / "home-share", root_ / "home");
    if (!mount.mounted())
        GTEST_SKIP() << quorel::test::StoppedMount::kWhyNotMounted;
    expectedDialogs_.push_back("Select Device");
    const pid_t pid = start();
    ASSERT_TRUE(wait_for_log("The device selection dialog is shown"));
    mount.stop();
    kill(pid, SIGTERM);
    int status = -1;
    bool ended = false;
    {
        // Lets the share go on when the program does not end: the test then
        // fails instead of hanging with it.
        quorel::test::MountWatchdog watchdog(
            mount, std::chrono::duration_cast<std::chrono::seconds>(kGenerousLimit));
        // A call into the share that its daemon read just before it stopped
        // holds the window's thread past SIGKILL: the program has ended all
        // it can once its exit left only that thread, and is reaped once the
        // share answers.
        for (auto until = std::chrono::steady_clock::now() + kGenerousLimit;
             !ended && std::chrono::steady_clock::now() < until; std::this_thread::sleep_for(poll_interval()))
            ended = waitpid(pid, &status, WNOHANG) == pid || quorel::test::ended_but_for_a_held_call(pid);
        EXPECT_FALSE(watchdog.fired()) << "the program waited for the share";
    }
    mount.goOn();
    if (!ended) {
        kill(pid, SIGKILL);
        wait_exit(pid);
        FAIL() << "the program did not end";
    }
    if (status == -1)
        status = wait_status(pid);
    started_.erase(std::remove(started_.begin(), started_.end(), pid), started_.end());
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 128 + SIGTERM) << status;
    EXPECT_NE(output().find("Quorel: The window's thread did not answer the request to end for "),
              std::string::npos)
        << output();
}

// The empty folders for file dialogs that ended runs left (killed, or their
// end did not reach the place) go at the next start, told in the log; one
// that another running copy holds locked stays.
TEST_F(Program, TheStartRemovesTheFoldersForDialogsThatEndedRunsLeft)
{
    expectedDialogs_.push_back("Select Device");
    const std::string prefix = "quorel-" + std::to_string(getuid()) + "-dialog-";
    const fs::path left = root_ / (prefix + "Ab3xYz"); // the runtime folder is root_
    const fs::path inUse = root_ / (prefix + "InUse1");
    for (const fs::path& folder : {left, inUse}) {
        fs::create_directory(folder);
        fs::permissions(folder, fs::perms::owner_all);
    }
    const int lock = open(inUse.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    ASSERT_GE(lock, 0);
    ASSERT_EQ(flock(lock, LOCK_EX | LOCK_NB), 0);
    const pid_t pid = start();
    const bool told = wait_for_log("Removed the empty folder '" + left.string() + "'");
    ASSERT_TRUE(wait_for_log("Start-up done: the main window is shown"));
    kill(pid, SIGTERM);
    EXPECT_EQ(wait_exit_or_kill(pid), 0);
    close(lock);
    EXPECT_TRUE(told) << read(settings() / "log.txt");
    EXPECT_FALSE(fs::exists(left));
    EXPECT_TRUE(fs::exists(inUse));
    EXPECT_EQ(read(settings() / "log.txt").find(inUse.string()), std::string::npos);
}

// The temporary folder, where the start looks for folders that ended runs
// left, lies on a share that stopped answering: the start goes on without
// the look, and a termination signal ends the program as ever, while a thread
// of it still waits on the share (an AddressSanitizer build of the program
// leaves out its leak check then, which would wait for that thread).
TEST_F(Program, ATemporaryFolderThatDoesNotAnswerHoldsNeitherTheStartNorTheEnd)
{
#if defined(__SANITIZE_THREAD__)
    GTEST_SKIP() << "the thread sanitizer's runtime makes a file in the temporary folder before the "
                    "program starts, and waits there for the share";
#endif
    const fs::path share = root_ / "temporary";
    quorel::test::StoppedMount mount(root_ / "temporary-share", share);
    if (!mount.mounted())
        GTEST_SKIP() << quorel::test::StoppedMount::kWhyNotMounted;
    expectedDialogs_.push_back("Select Device");
    extraEnv_ = {"TMPDIR=" + share.string()};
    // The runtime folder (root_) private, as a session has it: Qt would
    // make one of its own in the temporary folder otherwise, on the window's
    // thread.
    fs::permissions(root_, fs::perms::owner_all);
    mount.stop();
    const pid_t pid = start();
    int status = -1;
    bool ended = false;
    {
        // Lets the share go on when the program does not end: the test then
        // fails instead of hanging with it.
        quorel::test::MountWatchdog watchdog(
            mount, std::chrono::duration_cast<std::chrono::seconds>(kGenerousLimit));
        EXPECT_TRUE(wait_for_log("Start-up done: the main window is shown"));
        EXPECT_TRUE(wait_for_log("The folder '" + share.string() + "' does not answer"));
        kill(pid, SIGTERM);
        for (auto until = std::chrono::steady_clock::now() + kGenerousLimit;
             !ended && std::chrono::steady_clock::now() < until; std::this_thread::sleep_for(poll_interval()))
            ended = waitpid(pid, &status, WNOHANG) == pid;
        EXPECT_FALSE(watchdog.fired()) << "the program waited for the share";
    }
    mount.goOn();
    if (!ended) {
        kill(pid, SIGKILL);
        wait_exit(pid);
        FAIL() << "the program did not end";
    }
    started_.erase(std::remove(started_.begin(), started_.end(), pid), started_.end());
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status << "\n" << output();
}

// A camera of the configuration that cannot be opened is told in a box at
// start-up. A termination signal ends the program from that box as the
// user's close does: the start-up goes on without offering the device
// selection dialog, and the settings are written.
TEST_F(Program, ATerminationSignalEndsTheProgramFromTheStartUpsFailureBox)
{
    expectedBoxes_.push_back("'Error': ");
    fs::create_directories(settings());
    std::ofstream(settings() / "configuration.json")
        << R"({"application-settings": {"devices": [{"name": "QGE-M13-52000004", "scrollZoom": {"horizontal_flip":
              false, "rotation": 0.0, "vertical_flip": false, "zoom": 1.0}}], "image_directory": ""}})";
    const pid_t pid = start();
    ASSERT_TRUE(wait_for_log("Dialog shown: 'Error'")) << read(settings() / "log.txt");
    kill(pid, SIGTERM);
    EXPECT_EQ(wait_exit_or_kill(pid), 0);
    const std::string log = read(settings() / "log.txt");
    EXPECT_EQ(log.find("The device selection dialog is shown"), std::string::npos) << log;
    EXPECT_NE(read(settings() / "window_settings.json").find("\"language\""), std::string::npos);
}

TEST_F(Program, ReopensTheCamerasOfItsConfigurationAfterARestart)
{
    const std::string camera = "QU3-C13B-41000001";
    fs::create_directories(settings());
    std::ofstream(settings() / "configuration.json")
        << R"({"application-settings": {"devices": [{"name": ")" << camera
        << R"(", "scrollZoom": {"horizontal_flip": false, "rotation": 0.0, "vertical_flip": false, "zoom": 1.0}}],
              "image_directory": ""}})";
    for (int run = 1; run <= 2; ++run) {
        const pid_t pid = start();
        ASSERT_TRUE(run == 1 ||
                    wait_for_log("new session", "log.1.txt")); // the first start's log rotated away
        ASSERT_TRUE(wait_for_log("Device Opened: "));
        kill(pid, SIGTERM);
        EXPECT_EQ(wait_exit(pid), 0);
        EXPECT_NE(read(settings() / "configuration.json").find("\"name\": \"" + camera + "\""),
                  std::string::npos);
        EXPECT_EQ(read(settings() / "log.txt").find("[error]"), std::string::npos)
            << read(settings() / "log.txt");
        EXPECT_EQ(read(settings() / "log.txt").find("device selection dialog"), std::string::npos);
    }
}

// Two copies on one settings folder: the second asks before it opens any
// camera, and a termination signal while its box is open ends it as the
// box's Quit does, leaving the first copy's camera list alone for the first to
// write. The copies that ask add their lines, marked with their process ids,
// to the log the first copy writes and move no log file: however many ask,
// the first copy's log stays log.txt. A copy that ended, even killed, leaves
// nothing that asks again.
TEST_F(Program, ASecondCopyOnTheSameSettingsAsksBeforeItOpensAnyCamera)
{
    const std::string camera = "QU3-C13B-41000001";
    fs::create_directories(settings());
    const std::string configuration =
        R"({"application-settings": {"devices": [{"name": ")" + camera +
        R"(", "scrollZoom": {"horizontal_flip": false, "rotation": 0.0, "vertical_flip": false, "zoom": 1.0}}],
            "image_directory": ""}})";
    std::ofstream(settings() / "configuration.json") << configuration;
    std::ofstream(settings() / "log.txt") << "the last run's log\n";
    const pid_t first = start();
    ASSERT_TRUE(wait_for_log("Device Opened: "));
    EXPECT_EQ(read(settings() / "log.1.txt"), "the last run's log\n") << "a copy alone rotates";

    const std::string question =
        "Dialog shown: 'Settings in use': Another copy of the program uses the settings in \"" +
        settings().string() + "\".";
    expectedBoxes_.push_back(question);
    for (int copy = 1; copy <= 4; ++copy) {
        SCOPED_TRACE(copy);
        const pid_t second = start();
        const std::string mark = "[Quorel " + std::to_string(second) + "] ";
        ASSERT_EQ(wait_for_any_log({mark + "[warning] " + question,
                                    mark + "[info] Device Opened: ", mark + "[info] Start-up done"}),
                  mark + "[warning] " + question)
            << output();
        kill(second, SIGTERM);
        EXPECT_EQ(wait_exit_or_kill(second), 0);
        const std::string log = read(settings() / "log.txt");
        EXPECT_NE(log.find(mark + "[warning] Another copy of the program uses the settings folder '" +
                           settings().string() + "'."),
                  std::string::npos)
            << log;
        EXPECT_NE(log.find(mark + "[info] The program ends: another copy uses the settings folder."),
                  std::string::npos)
            << log;
        EXPECT_NE(log.find(mark + "[warning]   Do you want to quit this copy or go on?\n"), std::string::npos)
            << "every line of the question carries the process id\n"
            << log;
        EXPECT_EQ(log.find(mark + "[info] Device Opened"), std::string::npos) << log;
        EXPECT_EQ(log.find(mark + "[info] Start-up done"), std::string::npos) << log;
        EXPECT_EQ(read(settings() / "log.1.txt"), "the last run's log\n");
        EXPECT_FALSE(fs::exists(settings() / "log.2.txt"));
        EXPECT_EQ(read(settings() / "configuration.json"), configuration);
    }

    kill(first, SIGTERM);
    EXPECT_EQ(wait_exit_or_kill(first), 0);
    EXPECT_NE(read(settings() / "configuration.json").find("\"name\": \"" + camera + "\""), std::string::npos)
        << "the first copy wrote its camera list";
    EXPECT_NE(read(settings() / "log.txt").find("[Quorel] [info] Termination asked for: the program ends"),
              std::string::npos)
        << "the first copy's log is log.txt to its end";

    // Each copy from here is alone: a box would fail the test.
    expectedBoxes_.pop_back();
    for (const int signal : {SIGKILL, SIGTERM}) {
        SCOPED_TRACE(signal);
        fs::remove(settings() / "log.txt"); // this copy's log and output only
        fs::remove(root_ / "output.txt");
        const pid_t alone = start();
        ASSERT_TRUE(wait_for_log("Device Opened: "));
        kill(alone, signal);
        EXPECT_EQ(wait_exit_or_kill(alone), signal == SIGKILL ? -SIGKILL : 0);
        EXPECT_EQ(read(settings() / "log.txt").find("Another copy"), std::string::npos);
    }
}
