// The library's end when the program exits: it does not wait for a sweep of
// leftover temporaries that a folder holds up.

#include "PlantedFiles.h"
#include "SimFixture.h"

#include <chrono>
#include <csignal>
#include <cstdio>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <future>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

extern char** environ;

using namespace simtest;

namespace {

// The program of ExitWhileSweeping.cpp, started with the library's log going
// to a file and a fault rule that holds the sweep of the folder it writes
// into; its standard output is read line by line.
class ExitingProgram {
public:
    ExitingProgram(const std::string& folder, const std::string& log, bool logged = false)
    {
        std::vector<std::string> environment;
        for (char** variable = environ; *variable; ++variable) {
            const std::string text = *variable;
            if (text.rfind("VSXSIM_", 0) != 0)
                environment.push_back(text);
        }
        environment.push_back(R"(VSXSIM_FAULTS={"function": "vsx_temporaries_sweep", "hold": true})");
        environment.push_back("VSXSIM_LOG=" + log);
        environment.push_back("VSXSIM_LOG_LEVEL=1");
        environment.push_back("VSXSIM_CAMERAS=usb-color");
        std::vector<char*> envp;
        for (std::string& text : environment)
            envp.push_back(text.data());
        envp.push_back(nullptr);

        int fds[2];
        if (::pipe2(fds, O_CLOEXEC) != 0)
            return;
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, fds[1], STDOUT_FILENO);
        std::string program = VSXCORE_EXIT_WHILE_SWEEPING, argument = folder, mode = "logged";
        char* argv[] = {program.data(), argument.data(), logged ? mode.data() : nullptr, nullptr};
        if (::posix_spawn(&pid_, program.c_str(), &actions, nullptr, argv, envp.data()) != 0)
            pid_ = -1;
        posix_spawn_file_actions_destroy(&actions);
        ::close(fds[1]);
        out_ = ::fdopen(fds[0], "r");
    }
    ~ExitingProgram()
    {
        if (pid_ > 0) {
            ::kill(pid_, SIGKILL);
            ::waitpid(pid_, nullptr, 0);
        }
        if (out_)
            std::fclose(out_);
    }
    ExitingProgram(const ExitingProgram&) = delete;
    ExitingProgram& operator=(const ExitingProgram&) = delete;

    // The next line it prints, within the limit; empty when none came.
    std::string line(std::chrono::milliseconds limit)
    {
        auto reading = std::async(std::launch::async, [this] {
            char text[256];
            return out_ && std::fgets(text, sizeof text, out_) ? std::string(text) : std::string();
        });
        if (reading.wait_for(limit) != std::future_status::ready) {
            ::kill(pid_, SIGKILL); // its output ends, and the read with it
            reading.get();
            return {};
        }
        return reading.get();
    }

    // Its exit status once it has ended within the limit; -1 when it has not
    // (it is then ended).
    int status(std::chrono::milliseconds limit)
    {
        const pid_t pid = pid_;
        auto waiting = std::async(std::launch::async, [pid] {
            int status = 0;
            return ::waitpid(pid, &status, 0) == pid && WIFEXITED(status) ? WEXITSTATUS(status) : 256;
        });
        if (waiting.wait_for(limit) != std::future_status::ready) {
            ::kill(pid_, SIGKILL);
            waiting.get();
            pid_ = -1;
            return -1;
        }
        pid_ = -1;
        return waiting.get();
    }

private:
    pid_t pid_ = -1;
    std::FILE* out_ = nullptr;
};

} // namespace

// A program that exits while the sweep its image asked for is held up in the
// folder (a share that stopped answering, here a holding fault rule) ends:
// the library's exit gives up on the sweep after five seconds, as the
// program gives up on its own, and says so in its log. The image was
// written, and the leftover the sweep did not come to stays. The exit used
// to join the sweep without a limit and never ended.
TEST(LibraryExit, AnExitGivesUpOnASweepHeldUpInAFolder)
{
    namespace planted = vsxsim::media::test;
    const std::string dir = temp_dir();
    const std::string log = dir + ".log";
    const std::string leftover =
        dir + "/.Image_0.bmp.vsxcore-" + std::to_string(planted::ended_process()) + "-0badcafe.tmp";
    planted::plant(leftover);

    ExitingProgram program(dir, log);
    const std::chrono::milliseconds limit(kDeliveryLimitMs);
    ASSERT_EQ(program.line(limit), "held\n") << "the sweep was never held";
    EXPECT_EQ(program.status(limit), 0) << "the exit waited for the held sweep";

    std::ifstream file(log);
    std::vector<std::string> warnings;
    for (std::string line; std::getline(file, line);)
        if (line.rfind("[vsxsim] [warn]", 0) == 0 || line.rfind("[vsxsim] [error]", 0) == 0)
            warnings.push_back(line);
    EXPECT_EQ(warnings, std::vector<std::string>{"[vsxsim] [warn] The sweep of temporary files in '" + dir +
                                                 "/' did not end within 5000 ms; the library stops without "
                                                 "it, and it is left to end on its own"});
    EXPECT_TRUE(std::filesystem::exists(dir + "/Image_1.bmp"));
    EXPECT_TRUE(std::filesystem::exists(leftover));
    std::filesystem::remove(log);
}

// The program takes its log back at its end, before the library's exit: the
// held sweep is given up on then, and the give-up is told through the
// program's log, not after it is closed.
TEST(LibraryExit, AProgramTakingItsLogBackIsToldOfTheSweepGivenUp)
{
    const std::string dir = temp_dir();
    const std::string log = dir + ".log";
    ExitingProgram program(dir, log, true);
    const std::chrono::milliseconds limit(kDeliveryLimitMs);
    ASSERT_EQ(program.line(limit), "held\n") << "the sweep was never held";
    std::vector<std::string> lines;
    for (std::string line = program.line(limit); !line.empty() && line != "detached\n";
         line = program.line(limit))
        lines.push_back(line);
    EXPECT_EQ(lines, std::vector<std::string>{"log: The sweep of temporary files in '" + dir +
                                              "/' did not end within 5000 ms; the library stops without it, "
                                              "and it is left to end on its own\n"});
    EXPECT_EQ(program.status(limit), 0);
    std::filesystem::remove(log);
}
