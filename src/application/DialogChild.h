#pragma once

namespace application {

// The file dialogs (and the question before a file is replaced) are shown by
// a process of their own: the program started again with this argument as
// its first. Qt's file dialog, its file model and its completer look at the
// file system on the GUI thread for every folder visited and every path
// typed, and the dialog's end waits for its model's thread: on a share that
// stopped answering those looks wait, and they hold only that process.
inline constexpr const char* kDialogChildArgument = "--quorel-file-dialog";

// The descriptor on which the dialog's process writes its answer.
inline constexpr int kDialogAnswerDescriptor = 3;

// Tests only: key steps the dialog's process sends to the focused widget of
// its dialog, one a line: "type:<text>" types the text a key at a time,
// "key:<name>" presses a key (Return, Escape, Tab, Backspace, Down, Up),
// "wait-for:<path>" waits until the file exists (the test's sign to go on).
inline constexpr const char* kDialogTestKeysVariable = "QUOREL_DIALOG_TEST_KEYS";

// Whether the program was started as a dialog's process.
bool is_dialog_child(int argc, char** argv);

// The dialog's process: reads the request (JSON) on standard input, shows
// what it asks for transient for the program's main window, writes the
// answer (JSON) on kDialogAnswerDescriptor and ends at once, without waiting
// for anything the dialog started. Ends with the program, however it ends.
// No camera, no log file, no settings written.
[[noreturn]] void run_dialog_child(int argc, char** argv);

} // namespace application
