#pragma once

namespace application {

// The exit status of a process whose leak check reports a leak on its way
// out: the leak checker's own, as an ordinary exit() gives it.
inline constexpr int kLeakExitStatus = 23;

// Ends the process at once with the status (_exit): no atexit handler and no
// static destructor runs, so nothing is destroyed beneath threads that still
// run. What an ordinary exit() would remove goes first: the empty folders made
// for file dialogs (app::remove_made_start_folders, within the look limit of
// app::FolderCalls, never waiting on a folder that does not answer). In an
// AddressSanitizer build the leak check that an ordinary exit() runs comes
// next, since _exit() skips it: a leak it reports ends the process with
// kLeakExitStatus instead; when a removal was left to a folder that did not
// answer, the check is left out as by exit_leaving_held_thread.
[[noreturn]] void exit_immediately(int status);

// As exit_immediately, for an end that leaves a thread held in a system call
// (a write or a look into a folder that does not answer, the window's thread
// held there): the leak check stops every thread and waits for each, and a
// held thread never stops, so it is left out. An AddressSanitizer build says
// so on standard error, naming `held`.
[[noreturn]] void exit_leaving_held_thread(int status, const char* held);

// What holds a thread of the process in a system call once the end is over,
// as far as the program knows: work the end gave up on
// (app::ProgramEnd::leftRunning: a write to a disk that does not answer), or
// a call into a folder that has not returned (app::FolderCalls::anyHanging).
// Null when nothing does.
const char* thread_left_held();

} // namespace application
