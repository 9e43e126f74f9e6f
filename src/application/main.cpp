// Quorel: live images, capture and measurement for industrial and microscope cameras.

#include "app/AppFolders.h"
#include "app/DialogStart.h"
#include "app/IApplicationContext.h"
#include "app/Logging.h"
#include "app/ProductInfo.h"
#include "app/ProgramEnd.h"
#include "app/SettingsFolderLock.h"
#include "app/Utf8.h"
#include "application/DialogChild.h"
#include "application/EndWatch.h"
#include "application/ImmediateExit.h"
#include "application/TerminationSignals.h"
#include "application/qt_context.h"
#include "device/LibraryLog.h"
#include "kyrgx/Resources.h"

#include <cstdio>
#include <filesystem>
#include <spdlog/spdlog.h>
#include <sysexits.h>

namespace fs = std::filesystem;

namespace {

// The program's exit statuses (besides 0, and 128 + the signal for a
// termination signal during the start-up or one that the window's thread
// does not answer, EndWatch):
// - 73 (EX_CANTCREAT): the settings folder cannot be used (a file in its
//   place, it cannot be made, nothing can be written in it). The box and
//   standard error name the folder and the reason; nothing else is printed.
// - 255: an unexpected failure, logged as "Unhandled Exception: <what>".
constexpr int kExitSettingsFolder = EX_CANTCREAT;
constexpr int kExitFailure = 255;

} // namespace

int main(int argc, char** argv)
{
    // A file dialog's process: no camera, no log, no settings of its own.
    if (application::is_dialog_child(argc, argv))
        application::run_dialog_child(argc, argv);
    application::TerminationSignals::install();
    // From a termination signal on, a window's thread held in a system call
    // does not keep the program: the process leaves at the watch's limit.
    // Until main returns, when the end is over.
    application::EndWatch endWatch;
    auto context = std::make_shared<application::qt_context>();
    application::set_context_factory([context] { return context; });
    // The lines of the first steps wait for the log.
    app::hold_early_lines();

    // Held until the log is shut down: a copy started meanwhile sees this one.
    std::shared_ptr<app::SettingsFolderLock> folderLock;
    // The camera library's lines (the files it removes from a user's folder
    // among them) go into the program's log while there is one.
    std::unique_ptr<vsx::LibraryLogRoute> libraryLog;
    int status = 0;
    try {
        // An executable folder that cannot be used ends the program here with
        // a message that names it.
        const std::string title = app::get_title();
        const fs::path exeDir = app::path_from_wide(app::get_application_directory());
        app::set_application_folders(app::path_to_wide(exeDir / "data"),
                                     app::path_to_wide(exeDir.parent_path() / title));
        kyrgx::set_resource_directory(app::path_to_wide(exeDir / "data"));
        try {
            const std::wstring settingsFolder = app::usable_settings_directory();
            // Whether another copy runs on the folder decides how the log
            // starts: that copy writes log.txt, so this one leaves the files
            // where they are and adds its lines.
            folderLock = std::make_shared<app::SettingsFolderLock>(settingsFolder);
            app::setup_logging(settingsFolder,
                               folderLock->othersRunning() ? app::LogStart::Append : app::LogStart::Rotate);
            context->setSettingsFolderLock(folderLock);
        } catch (const std::exception&) {
            // The context names the folder with the reason, in a box and in
            // the log, and ends the start-up: said here too, it would be said twice.
            app::setup_stderr_logging("the settings folder cannot be used");
        }
        // The empty folders for file dialogs that ended runs left go, off this thread.
        app::sweep_left_start_folders();
        libraryLog = std::make_unique<vsx::LibraryLogRoute>();
        application::get_context()->run(argc, argv);
    } catch (const application::SettingsFolderUnusable&) {
        status = kExitSettingsFolder;
    } catch (const std::exception& e) {
        spdlog::error("Unhandled Exception: {}", e.what());
        status = kExitFailure;
    }
    // What the run made goes now, while the log still records, and not when
    // static objects are destroyed (beneath them): the controller with the
    // plug-ins (their last files), then the context with the model, whose
    // save thread ends.
    context->deleteController();
    application::set_context(nullptr);
    application::set_context_factory({});
    context.reset();
    libraryLog.reset();
    app::shutdown_logging();
    folderLock.reset();
    // Everything is saved and the log is closed. Work the end could not wait
    // for may still run on a thread of its own (a write to a disk that does
    // not answer, an encoder busy with a frame it throws away), or a call into
    // a folder that does not answer may still wait there: the static objects
    // that thread may use are not destroyed under it.
    if (const char* held = application::thread_left_held()) {
        std::fflush(nullptr);
        application::exit_leaving_held_thread(status, held);
    }
    return status;
}
