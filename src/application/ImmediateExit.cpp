#include "application/ImmediateExit.h"

#include "app/DialogStart.h"
#include "app/FolderCalls.h"
#include "app/ProgramEnd.h"

#include <exception>
#include <unistd.h>

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/asan_interface.h>
#include <sanitizer/lsan_interface.h>

// The leak check counts the thread-local blocks that the dynamic linker
// allocates with malloc for libraries loaded later (LLVM, which Mesa's
// driver loads, has one) as reachable, and scans them. AddressSanitizer's
// runtime also records each such block when a thread first reaches it, to
// scan it as a root of its own, and finds its extent by a rule meant for an
// older C library: a block that starts 16 bytes past a page boundary is
// taken to follow that library's header, so the allocator's own chunk
// header in front of it is read as one. The recorded range then starts at
// the block's allocation context (thread and stack number, such as 0x4e68
// on the main thread), and the check's tracer, scanning it while the other
// threads are stopped, dies of SIGSEGV ("Tracer caught signal 11"): nothing
// is reported and the process ends with the runtime's error. Where a block
// lands follows the order in which threads allocate, so this comes now and
// then, more often on a busy machine. The record adds nothing that the
// linker's allocations do not give, so the program runs without it.
extern "C" const char* __asan_default_options()
{
    return "intercept_tls_get_addr=0";
}
#endif

namespace application {

namespace {

// What exit() would have removed; whether it was all done (false: a thread
// is left to a folder that did not answer).
bool remove_what_exit_removes() noexcept
{
    try {
        return app::remove_made_start_folders(app::FolderCalls::lookLimit());
    } catch (const std::exception&) { // the process ends all the same
        return true;
    }
}

[[noreturn]] void leave_without_leak_check(int status, const char* held)
{
#if defined(__SANITIZE_ADDRESS__)
    const char prefix[] = "The leak check is left out: ";
    const char suffix[] = " is held in a system call.\n";
    size_t length = 0;
    while (held && held[length] != '\0')
        ++length;
    [[maybe_unused]] ssize_t put = ::write(STDERR_FILENO, prefix, sizeof prefix - 1);
    if (length > 0)
        put = ::write(STDERR_FILENO, held, length);
    put = ::write(STDERR_FILENO, suffix, sizeof suffix - 1);
#else
    static_cast<void>(held);
#endif
    ::_exit(status);
}

} // namespace

void exit_immediately(int status)
{
    if (!remove_what_exit_removes())
        leave_without_leak_check(status, "a thread removing a folder made for file dialogs");
#if defined(__SANITIZE_ADDRESS__)
    // Reports every block that nothing reaches any more, with the
    // suppressions an ordinary exit would use; the threads that still run are
    // stopped while it looks, and their stacks count as reaching.
    if (__lsan_do_recoverable_leak_check() != 0)
        status = kLeakExitStatus;
#endif
    ::_exit(status);
}

void exit_leaving_held_thread(int status, const char* held)
{
    remove_what_exit_removes();
    leave_without_leak_check(status, held);
}

const char* thread_left_held()
{
    if (app::ProgramEnd::leftRunning())
        return "work the end left running";
    if (app::FolderCalls::anyHanging())
        return "a call into a folder that does not answer";
    return nullptr;
}

} // namespace application
