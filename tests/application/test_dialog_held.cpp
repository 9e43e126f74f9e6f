// Save Image while a share has stopped answering (a FUSE mount whose process
// is stopped), in the whole program run in this process with its real
// desktop services: the dialog is shown by the program's dialog process,
// driven by keys the test scripts for it. Whatever that dialog waits for,
// the window goes on (the test's own look runs on its event loop), a file
// chosen in a folder that answers is written at once, and the end (a
// termination signal, the title bar's close) comes while the dialog is held,
// and ends its process. The share stays stopped until each run has ended.

#include "InProcessRun.h"
#include "app/AppFolders.h"
#include "app/Localization.h"
#include "app/Utf8.h"
#include "application/DialogChild.h"
#include "application/DialogProcess.h"
#include "application/QtDesktopServices.h"
#include "model/WindowSettings.h"
#include "support/HeldProcess.h"
#include "support/HungFolder.h"
#include "support/LogCapture.h"
#include "support/ScopedEnv.h"
#include "support/TempHome.h"
#include "support/WaitLimit.h"

#include <QApplication>
#include <QDialog>
#include <QTest>
#include <QTimer>
#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <functional>
#include <gtest/gtest.h>
#include <sstream>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

namespace fs = std::filesystem;

namespace {

// A file's text; what could be read of it when the process it tells of ends
// while it is read.
std::string file_text(const fs::path& path)
{
    std::string text;
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return text;
    char buffer[4096];
    for (ssize_t got; (got = ::read(fd, buffer, sizeof buffer)) > 0;)
        text.append(buffer, static_cast<size_t>(got));
    ::close(fd);
    return text;
}

// The state letter and the parent of a process ('\0' when it is gone).
std::pair<char, pid_t> state_of(pid_t pid)
{
    const std::string stat = file_text("/proc/" + std::to_string(pid) + "/stat");
    const size_t close = stat.rfind(')');
    if (close == std::string::npos)
        return {'\0', 0};
    std::istringstream rest(stat.substr(close + 2));
    char state = '\0';
    pid_t parent = 0;
    rest >> state >> parent;
    return {state, parent};
}

// The dialog processes this process started that still run.
std::vector<pid_t> dialog_processes()
{
    return quorel::test::children_with_argument(::getpid(), application::kDialogChildArgument);
}

// Whether a thread of the process waits for the stopped mount: for its answer,
// or (in the kernel, uninterruptibly) for a look at the same name that
// another thread or process made first.
bool held_by_the_share(pid_t pid)
{
    std::error_code error;
    for (const auto& task : fs::directory_iterator("/proc/" + std::to_string(pid) + "/task", error)) {
        if (file_text(task.path() / "wchan") == "request_wait_answer")
            return true;
        const std::string stat = file_text(task.path() / "stat");
        const size_t close = stat.rfind(')');
        if (close != std::string::npos && close + 2 < stat.size() && stat[close + 2] == 'D')
            return true;
    }
    return false;
}

bool gone(pid_t pid)
{
    const char state = state_of(pid).first;
    return state == '\0' || state == 'Z';
}

bool stand_in_open()
{
    for (QWidget* widget : QApplication::topLevelWidgets())
        if (qobject_cast<QDialog*>(widget) && widget->isVisible())
            return true;
    return false;
}

std::string replaced(std::string text, const std::string& mark, const std::string& by)
{
    for (size_t at = text.find(mark); at != std::string::npos; at = text.find(mark, at + by.size()))
        text.replace(at, mark.size(), by);
    return text;
}

} // namespace

TEST(HeldDialog, SaveImageNeverHoldsTheWindowOrTheEndWhileAShareHangs)
{
    setenv("QT_QPA_PLATFORM", "offscreen", 1);
    const fs::path bin = app::path_from_wide(app::get_application_directory());
    app::set_application_folders(app::path_to_wide(bin / "data"), L"");
    app::write_window_settings(L"en-US", {100, 120}, {800, 500});
    Localization::loadLanguage(L"en-US");
    const fs::path settings = app::path_from_wide(app::get_settings_directory());
    const fs::path home = std::getenv("HOME");
    const fs::path root = quorel::test::make_temp_dir("held-dialog");
    // The share lies in the home folder, beside the folders that answer.
    quorel::test::StoppedMount mount(root / "backing", home / "share");
    if (!mount.mounted())
        GTEST_SKIP() << quorel::test::StoppedMount::kWhyNotMounted;
    fs::create_directories(root / "backing" / "sub");
    for (const char* folder : {"Documents", "Pictures"})
        fs::create_directories(home / folder);
    application::DialogProcess::setProgram((bin / "quorel").string());

    enum class End { Signal, CloseButton, AfterOutcome };
    const struct Case {
        const char* name;
        // <home> is the home folder, <go> the file that tells the dialog the
        // share holds it.
        const char* keys;
        End end;
        const char* written; // in the home folder, while the share is stopped
    } cases[] = {
        {"the share's path typed, then a termination signal", "type:<home>/share/sub/x", End::Signal,
         nullptr},
        {"the share's path typed, then the title bar's close", "type:<home>/share/sub/x", End::CloseButton,
         nullptr},
        {"through the folder that holds the share into one that answers, then Return",
         "type:<home>\nkey:Return\nwait-for:<go>\ntype:/Documents\nkey:Return\ntype:/snap\nkey:Return",
         End::AfterOutcome, "Documents/snap.bmp"},
        {"Escape in the folder that holds the share", "type:<home>\nkey:Return\nwait-for:<go>\nkey:Escape",
         End::AfterOutcome, nullptr},
    };
    int run = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path go = root / ("go-" + std::to_string(++run));
        std::ofstream(settings / "configuration.json")
            << R"({"application-settings": {"devices": [{"name": "QU3-C13B-41000001", "scrollZoom": )"
               R"({"horizontal_flip": false, "rotation": 0.0, "vertical_flip": false, "zoom": 1.0}}], )"
               R"("image_directory": ")"
            << (home / "Pictures").string() << R"("}})";
        fs::remove(home / "Documents" / "snap.bmp");
        quorel::test::ScopedEnv keys(
            application::kDialogTestKeysVariable,
            replaced(replaced(c.keys, "<home>", home.string()), "<go>", go.string()));
        // On a busy machine the camera's next frame can take longer than the
        // snap waits for it: the snap is told to have failed, and is made again.
        const QString snapNoImage = tr("Messages/SnapNoImage");
        const QString snapNoImageStart = snapNoImage.left(snapNoImage.indexOf(QStringLiteral("{}")));
        WatchBoxes watchBoxes(
            [&](const QString& text) { return no_image_box(text) || text.startsWith(snapNoImageStart); },
            {tr("Messages/SaveImage")});
        quorel::test::LogCapture log;
        mount.stop();
        quorel::test::MountWatchdog watchdog(mount, quorel::test::kWaitLimit);

        int phase = 0; // 0: Save Image not clicked; 1: the dialog not held; 2: held; 3: the outcome came
        pid_t child = 0;
        int snapsFailed = 0;
        // A dialog process of an earlier run that the kernel has not let go yet is not this run's.
        const std::vector<pid_t> earlier = dialog_processes();
        const auto giveUp = std::chrono::steady_clock::now() + quorel::test::kWaitLimit;
        std::function<void()> look = [&] {
            app::QtMainView* view = main_window();
            if (phase == 0 && view && log.count(spdlog::level::info, "Device Opened: ") > 0) {
                if (QAbstractButton* button = ribbon_button("Menu/Tab/Capture", "Menu/Items/SaveImage")) {
                    QTimer::singleShot(0, button, [button] { button->click(); });
                    phase = 1;
                }
            } else if (phase == 1 &&
                       log.count(spdlog::level::warn, "No image saved: the camera") > snapsFailed) {
                snapsFailed = log.count(spdlog::level::warn, "No image saved: the camera");
                phase = 0;
            } else if (phase == 1) {
                for (const pid_t pid : dialog_processes())
                    if (std::find(earlier.begin(), earlier.end(), pid) == earlier.end() &&
                        held_by_the_share(pid))
                        child = pid;
                if (child != 0) {
                    // This runs on the window's event loop while the dialog is held.
                    phase = 2;
                    std::ofstream{go};
                    // Then the program ends, or the look gives up below.
                    if (c.end == End::Signal)
                        ::kill(::getpid(), SIGTERM);
                    if (c.end == End::CloseButton) {
                        QWidget* close = view->findChild<QWidget*>(QStringLiteral("QTitleBarClose"));
                        ASSERT_NE(close, nullptr);
                        QTest::mouseClick(close, Qt::LeftButton);
                    }
                }
            } else if (phase == 2 && c.end == End::AfterOutcome) {
                // The process started ahead for the next dialog is not this one.
                const bool outcome =
                    c.written ? fs::exists(home / c.written) : gone(child) && !stand_in_open();
                if (outcome) {
                    phase = 3;
                    view->close();
                    return;
                }
            }
            if (std::chrono::steady_clock::now() > giveUp) {
                // What was open and running then, for a run that never got on.
                std::string open;
                for (QWidget* widget : QApplication::topLevelWidgets())
                    if (widget->isVisible())
                        open += std::string(" ") + widget->metaObject()->className() + " '" +
                                widget->windowTitle().toStdString() + "'";
                std::string processes;
                for (const pid_t pid : dialog_processes())
                    processes += " " + std::to_string(pid) + (held_by_the_share(pid) ? " (held)" : "");
                ADD_FAILURE() << "gave up in phase " << phase << "; windows shown:" << open
                              << "; dialog processes:" << processes;
                for (const pid_t pid : dialog_processes())
                    ::kill(pid, SIGKILL);
                if (view)
                    view->close();
                return;
            }
            QTimer::singleShot(10, look);
        };
        run_program(look, std::make_shared<application::QtDesktopServices>());

        std::string logged;
        for (const auto& line : log.lines())
            logged += line.text + "\n";
        EXPECT_FALSE(watchdog.fired()) << "the program waited for the share\n" << logged;
        EXPECT_EQ(phase, c.end == End::AfterOutcome ? 3 : 2) << logged;
        ASSERT_NE(child, 0);
        if (c.end == End::AfterOutcome) {
            // The process that answered ends by itself.
            for (const auto until = std::chrono::steady_clock::now() + quorel::test::kWaitLimit;
                 !gone(child) && std::chrono::steady_clock::now() < until;)
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
            EXPECT_TRUE(gone(child));
        } else {
            // Ended with the program, at once: its end has begun (held, the kill is all that is left of it).
            EXPECT_TRUE(quorel::test::ending(child)) << "the dialog's process " << child << " still runs";
        }
        if (c.written) {
            EXPECT_GT(fs::file_size(home / c.written), 0u);
        }
        EXPECT_TRUE(fs::is_empty(home / "Pictures"));
        mount.goOn();
    }
}
