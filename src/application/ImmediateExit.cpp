#include "application/ImmediateExit.h"

#include <unistd.h>

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/lsan_interface.h>
#endif

namespace application {

void exit_immediately(int status)
{
#if defined(__SANITIZE_ADDRESS__)
    // Reports every block that nothing reaches any more, with the
    // suppressions an ordinary exit would use; the threads that still run are
    // stopped while it looks, and their stacks count as reaching.
    if (__lsan_do_recoverable_leak_check() != 0)
        status = kLeakExitStatus;
#endif
    ::_exit(status);
}

} // namespace application
