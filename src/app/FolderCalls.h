#pragma once

#include "app/FileIdentity.h"
#include "app/Localization.h"

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace app {

// A folder can stop answering: a share whose server went away, a FUSE mount
// whose process was stopped. Every file-system call on its way then waits in
// the kernel, beyond any signal, until the folder answers again, which may be
// never. A thread that must not wait so (the GUI thread, a camera's frame
// thread, a command's own thread that reports back) makes such calls through
// here.
//
// Each folder has a thread of its own that makes its calls one after the
// other; the caller waits for a call only up to a limit. A call that has not
// returned by then is left to its thread (what it gives is dropped), and while
// it has not returned, further calls of that folder give up at once instead of
// queueing behind it, whatever their limit; so does a call whose limit is
// shorter than the time the call running has taken. Calls a caller gave up
// before they began are skipped.
//
// Threads: any. A folder's thread ends once it has had nothing to do for a
// while; one that hangs never keeps the program from ending.
class FolderCalls {
public:
    // How long a command waits for the folder before it says the folder does
    // not answer.
    static constexpr std::chrono::milliseconds kLimit{5000};
    // How long a camera's frame thread waits for a look at a name.
    static constexpr std::chrono::milliseconds kLookLimit{2000};
    // The two limits in use: kLimit and kLookLimit unless tests set others.
    static std::chrono::milliseconds limit();
    static std::chrono::milliseconds lookLimit();
    static void setLimits(std::chrono::milliseconds command, std::chrono::milliseconds look);

    // Runs `call` on the folder's thread and gives its result, or nothing
    // when it did not return within `limit` (or an earlier call of the folder
    // still hangs). What the call throws is thrown here as a
    // std::runtime_error with its text.
    template <typename T>
    static std::optional<T> run(const std::filesystem::path& folder, std::function<T()> call,
                                std::chrono::milliseconds limit = FolderCalls::limit())
    {
        auto result = std::make_shared<std::optional<T>>();
        if (!runOnLane(
                folder, [result, call = std::move(call)] { *result = call(); }, limit))
            return std::nullopt;
        return std::move(*result);
    }

    // Whether a call of some folder has been left to hang.
    static bool anyHanging();

    // Tests: runs on a folder's thread before each of its calls, with the
    // folder and the thread that waits for the call; a test holds it there to
    // play a folder that does not answer. Empty: nothing runs.
    using Gate = std::function<void(const std::filesystem::path& folder, std::thread::id caller)>;
    static void setGate(Gate gate);
    // Tests: whether an entry counts as a mount point besides those the
    // system has (a folder a test holds plays a share). Empty: none.
    using MountPoints = std::function<bool(const std::filesystem::path& entry)>;
    static void setMountPoints(MountPoints points);

private:
    static bool runOnLane(const std::filesystem::path& folder, std::function<void()> call,
                          std::chrono::milliseconds limit);
};

// The folder did not answer in time.
class FolderNotAnswering : public ShownError {
public:
    explicit FolderNotAnswering(const std::filesystem::path& folder);
    const std::filesystem::path& folder() const { return folder_; }

private:
    std::filesystem::path folder_;
};

// The calls the capture commands make on a folder's way, each through
// FolderCalls; each throws FolderNotAnswering when the folder did not answer
// within the limit.
//
// The type of what has the name (not_found when nothing has it, or its folder
// is not there), unknown when it cannot be read.
std::filesystem::file_type entry_type_of(const std::filesystem::path& path,
                                         std::chrono::milliseconds limit = FolderCalls::limit());
// Makes the folder with its parents unless it is there; throws ShownError
// naming the folder and the reason when it cannot.
void make_folder(const std::filesystem::path& folder, std::chrono::milliseconds limit = FolderCalls::limit());
// The names in the folder, sorted; throws ShownError naming the folder and
// the reason when it cannot be listed.
std::vector<std::string> folder_names(const std::filesystem::path& folder,
                                      std::chrono::milliseconds limit = FolderCalls::limit());
// identify_file of the name (UTF-8).
std::optional<FileIdentity> identify_file_within(const std::string& path,
                                                 std::chrono::milliseconds limit = FolderCalls::limit());
// ReplaceAgreement::now of the name (UTF-8).
ReplaceAgreement replace_agreement_within(const std::string& path,
                                          std::chrono::milliseconds limit = FolderCalls::limit());

// Whether the path names a folder; nothing when it did not answer within
// the limit.
std::optional<bool> is_folder_within(const std::filesystem::path& path, std::chrono::milliseconds limit);

// Runs work on a thread of its own and returns at once: a command of the GUI
// thread whose work may wait on a folder; the work hands its result back to
// the GUI thread itself. Throws std::system_error when no thread can be made.
// The work must not throw (what it throws is dropped).
void run_detached(std::function<void()> work);

} // namespace app
