#pragma once

#include "application/DialogChannel.h"

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <sys/types.h>
#include <vector>

namespace application {

// The processes that show the program's file dialogs and the questions about
// the names chosen in them (DialogChild): the program's own image, started
// with its Qt options and an environment whose folders answer.
//
// One is started ahead (prepare: once the main window shows, and again after
// each dialog) and has done its whole start (libraries, the Qt application,
// theme, language, a file dialog laid out) by the time the user asks, so that
// its dialog shows as fast as one of the program's own would. A process
// serves one file dialog, and then the question about the name given in it
// (kept until the event loop turns), then ends. GUI thread only, but for the
// threads of their own that start and reap the processes.
class DialogChildren {
public:
    class Child;

    // A process is started for the next dialog, unless one is there.
    static void prepare();
    // The process for a dialog: the one started ahead, or one started now.
    // prepare() starts the next one once the dialog is over.
    static std::shared_ptr<Child> take();
    // The process that answered a file dialog stays for the question about
    // the name it gave, until the event loop turns.
    static void keepForQuestion(std::shared_ptr<Child> child);
    // That process, when it is still kept.
    static std::shared_ptr<Child> takeKept();
    // The program ends: the processes end too.
    static void endAll();
    // Waits until the process started ahead has done its start (tests and
    // benchmarks, which ask for a dialog as a user would: not at once).
    static bool waitForSpare(std::chrono::milliseconds limit);

    // The executable that shows the dialogs: the program's own image, or
    // this (tests, whose own executable is not the program).
    static void setProgram(const std::string& path);

    // How the processes that ended ended (tests).
    struct Ending {
        pid_t pid = 0;
        int status = 0;      // as waitpid gives it
        bool killed = false; // the program killed it
    };
    static std::vector<Ending> endings();
    // Waits until `count` processes have ended in all (tests); false at the limit.
    static bool waitForEndings(size_t count, std::chrono::milliseconds limit);
    // How many processes were started (tests).
    static int started();

    // How long a process that was told to end may take before it is killed.
    static constexpr std::chrono::milliseconds kEndLimit{10000};
};

class DialogChildren::Child {
public:
    struct State;
    explicit Child(int fd, std::shared_ptr<State> state);
    ~Child();
    Child(const Child&) = delete;
    Child& operator=(const Child&) = delete;

    DialogChannel& channel() { return channel_; }
    // Zero until the process runs.
    pid_t pid() const;
    // Whether its threads wait on a folder that does not answer (as the
    // kernel tells).
    bool heldByAFolder() const;

    // The resource of its own that the process names when it is ready (a
    // window of its): the display takes its windows away by it.
    uint32_t client = 0;
    bool ready = false;
    // What was said about its start (a folder replaced), logged once.
    std::vector<std::string> takeNotes();
    // Messages read before a dialog was asked for (waitForSpare).
    std::vector<nlohmann::json> pending;

    // Its channel closes: it ends by itself, and is killed when it has not
    // ended within kEndLimit.
    void end();
    // Killed now, its windows taken away.
    void kill();

private:
    DialogChannel channel_;
    std::shared_ptr<State> state_;
    bool ended_ = false;
};

} // namespace application
