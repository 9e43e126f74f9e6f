#pragma once

namespace application {

// The file dialogs (and the question before a file is replaced) are shown by
// a process of their own: the program started again with this argument as
// its first, then Qt's options the program was started with. Qt's file
// dialog, its file model and its completer look at the file system on the
// GUI thread for every folder visited and every path typed, and the dialog's
// end waits for its model's thread: on a share that stopped answering those
// looks wait, and they hold only that process.
//
// The program and the process talk on one socket (kDialogChannelDescriptor),
// a JSON object a line (DialogChannel). The program says:
// - {"do": "start", "program": its pid, "language", "dataFolder",
//   "installationFolder", "settingsFolder"}: first, once; the process then
//   makes its Qt application, loads the theme and the language, lays a file
//   dialog out, and says {"is": "ready", "client": a window of its own};
// - {"do": "dialog", "kind": "open" | "save" | "directory", "title",
//   "directory", "filter", "selectedFilter", "options", "parentWindow",
//   "userTime", "testKeys"}: shows the file dialog, transient for the
//   program's window; answered {"is": "answer", "accepted", "file",
//   "filter"};
// - {"do": "replace", "path", …}: looks at what the name holds and, when a
//   file has it, asks whether it may be replaced; answered {"is": "answer",
//   "replace", "identity" (hex) when a file had the name};
// - {"do": "key", "press", "code", "state", "time"}: a key the user typed
//   into the program's window while the dialog is open (X11): it goes to the
//   dialog as if typed there;
// - {"do": "synced"}: every key the program had before the process asked
//   {"is": "sync"} has been sent;
// - {"do": "ping", "n"}: answered {"is": "pong", "n"} (the program tells
//   the user when no answer comes);
// - {"do": "focus", "userTime"}: the dialog takes the keyboard again.
// Each window the process shows is told as {"is": "shown", "window", "title",
// and for a box its "text" and "icon"}. The process ends when the program
// closes its end of the socket, and when the program has gone.
inline constexpr const char* kDialogChildArgument = "--quorel-file-dialog";

// The descriptor of the socket in the dialog's process.
inline constexpr int kDialogChannelDescriptor = 3;
// The descriptor of the image the process was started from (closed at once).
inline constexpr int kDialogImageDescriptor = 4;

// Tests only: key steps the dialog's process sends to the focused widget of
// its dialog, one a line: "type:<text>" types the text a key at a time,
// "key:<name>" presses a key (Return, Escape, Tab, Backspace, Down, Up),
// "wait-for:<path>" waits until the file exists (the test's sign to go on).
// The program reads it as it asks for a dialog and sends it with the request.
inline constexpr const char* kDialogTestKeysVariable = "QUOREL_DIALOG_TEST_KEYS";

// The tag of the key events the dialog's process sends itself (their child
// window, an id no window has).
inline constexpr unsigned kReplayedKeyTag = 0x51000001u;

// Whether the program was started as a dialog's process.
bool is_dialog_child(int argc, char** argv);

// The dialog's process: see above. No camera, no log file, no settings
// written. Never returns.
[[noreturn]] void run_dialog_child(int argc, char** argv);

} // namespace application
