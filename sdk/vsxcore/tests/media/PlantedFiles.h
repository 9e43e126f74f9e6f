#pragma once

// What the tests of the temporary-file sweep plant beside the files they
// write: processes that run, hold files open or have ended, and files of
// another user or changed long ago.

#include <chrono>
#include <string>
#include <sys/types.h>
#include <vector>

namespace vsxsim::media::test {

// A `sleep 600` that holds each file of `held` open for reading, as
// "sleep 600 3<file &" does; killed and reaped with the object.
class SleepingProcess {
public:
    explicit SleepingProcess(const std::vector<std::string>& held = {});
    ~SleepingProcess();
    SleepingProcess(const SleepingProcess&) = delete;
    SleepingProcess& operator=(const SleepingProcess&) = delete;

    pid_t pid() const { return pid_; }

private:
    pid_t pid_ = -1;
};

// A process that has ended and been reaped: no process has its id.
pid_t ended_process();

// A child that has ended and is not reaped yet; reaped with the object.
class ZombieProcess {
public:
    ZombieProcess();
    ~ZombieProcess();
    ZombieProcess(const ZombieProcess&) = delete;
    ZombieProcess& operator=(const ZombieProcess&) = delete;

    pid_t pid() const { return pid_; }

private:
    pid_t pid_ = -1;
};

// Writes text into path (created or emptied).
void plant(const std::string& path, const std::string& text = "half an image");

// Sets the time path (not a link it names) last changed, that long ago.
void set_changed_ago(const std::string& path, std::chrono::seconds ago);

// Hands path (not a link it names) to user and group "nobody"; false when this
// process may not (only root may).
bool give_to_another_user(const std::string& path);

} // namespace vsxsim::media::test
