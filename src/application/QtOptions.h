#pragma once

#include <string>
#include <vector>

namespace application {

// The options of Qt's own that the program was started with (-display,
// -platform, -style …). Qt takes them out of the arguments as the
// application is made; the dialogs' process is started with them, so that
// it shows where the program shows and looks as it looks.

// What Qt took: the arguments before the application was made that are no
// longer there after (the ones left are a part of those before, in order).
std::vector<std::string> qt_options_taken(const std::vector<std::string>& before,
                                          const std::vector<std::string>& after);
// Of those, what a dialog's process is started with: all but the ones that
// belong to the main window alone (its geometry and title) and the session's.
std::vector<std::string> qt_options_for_dialogs(const std::vector<std::string>& taken);
// The display named by -display among the options; empty when none is.
std::string display_option(const std::vector<std::string>& options);

// The program's own, set once its Qt application is made (GUI thread).
void set_program_qt_options(std::vector<std::string> taken);
const std::vector<std::string>& program_qt_options_for_dialogs();
// The display the program shows on: -display's, else $DISPLAY (empty: none).
std::string program_display();

} // namespace application
