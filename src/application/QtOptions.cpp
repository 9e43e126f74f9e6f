/*
 * Works out which of Qt's own command-line options the program was started with, and which of them
 * a dialog's process should get. qt_options_taken compares the arguments before and after Qt
 * consumed its own. qt_options_for_dialogs then drops the main window's options, using takes_value
 * to keep each option paired with its value. set_program_qt_options stores the result in
 * g_options, which program_qt_options_for_dialogs and program_display read.
 */
#include "application/QtOptions.h"

#include <cstdlib>
#include <cstring>

namespace application {

namespace {

std::vector<std::string> g_options;

// "--style" is Qt's "-style" too.
std::string option_name(const std::string& argument)
{
    // Only a leading "--" loses one dash: "--style" gives "-style", while "-style" and "style"
    // come back unchanged.
    if (argument.rfind("--", 0) == 0)
        return argument.substr(1);
    return argument;
}

// Qt's options that take the next argument as their value.
bool takes_value(const std::string& name)
{
    static const char* const withValue[] = {"-platform",
                                            "-platformpluginpath",
                                            "-platformtheme",
                                            "-plugin",
                                            "-qwindowgeometry",
                                            "-geometry",
                                            "-qwindowtitle",
                                            "-title",
                                            "-qwindowicon",
                                            "-icon",
                                            "-session",
                                            "-style",
                                            "-stylesheet",
                                            "-display",
                                            "-name",
                                            "-visual",
                                            "-ncols",
                                            "-cmap",
                                            "-im",
                                            "-inputstyle",
                                            "-fn",
                                            "-font",
                                            "-bg",
                                            "-background",
                                            "-fg",
                                            "-foreground",
                                            "-btn",
                                            "-button"};
    for (const char* option : withValue)
        if (name == option)
            return true;
    return false;
}

bool main_window_only(const std::string& name)
{
    return name == "-qwindowgeometry" || name == "-geometry" || name == "-qwindowtitle" || name == "-title" ||
           name == "-session";
}

} // namespace

std::vector<std::string> qt_options_taken(const std::vector<std::string>& before,
                                          const std::vector<std::string>& after)
{
    std::vector<std::string> taken;
    // One pass over before, matching greedily against after in order: before {prog, -style,
    // fusion, file} and after {prog, file} give {-style, fusion}. An argument equal to the next
    // one left in after counts as kept.
    size_t kept = 0;
    for (size_t i = 0; i < before.size(); ++i) {
        if (kept < after.size() && before[i] == after[kept]) {
            ++kept;
            continue;
        }
        taken.push_back(before[i]);
    }
    return taken;
}

std::vector<std::string> qt_options_for_dialogs(const std::vector<std::string>& taken)
{
    std::vector<std::string> options;
    for (size_t i = 0; i < taken.size(); ++i) {
        const std::string name = option_name(taken[i]);
        // A valued option that is the last argument has no value to take and is handled as a flag.
        const bool valued = takes_value(name) && i + 1 < taken.size();
        if (!main_window_only(name)) {
            options.push_back(taken[i]);
            if (valued)
                options.push_back(taken[i + 1]);
        }
        // The value is skipped whether or not its option was kept, so "-geometry 800x600" drops
        // both words and the value is never read as an option itself.
        if (valued)
            ++i;
    }
    return options;
}

std::string display_option(const std::vector<std::string>& options)
{
    // Stops one short of the end because the name needs a value after it; the first -display found
    // wins.
    for (size_t i = 0; i + 1 < options.size(); ++i)
        if (option_name(options[i]) == "-display")
            return options[i + 1];
    return {};
}

void set_program_qt_options(std::vector<std::string> taken)
{
    g_options = qt_options_for_dialogs(taken);
}

const std::vector<std::string>& program_qt_options_for_dialogs()
{
    return g_options;
}

std::string program_display()
{
    // A -display option among the dialogs' options overrides the environment's DISPLAY.
    std::string display = display_option(g_options);
    if (display.empty())
        if (const char* variable = std::getenv("DISPLAY"))
            display = variable;
    return display;
}

} // namespace application
