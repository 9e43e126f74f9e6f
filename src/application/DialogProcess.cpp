#include "application/DialogProcess.h"

#include "app/AppFolders.h"
#include "app/Localization.h"
#include "app/Utf8.h"
#include "application/DialogChild.h"
#include "application/EndingInput.h"
#include "application/ModalLoopGuard.h"

#include <QApplication>
#include <QCoreApplication>
#include <QDialog>
#include <QEvent>
#include <QEventLoop>
#include <QMessageBox>
#include <QPointer>
#include <QSocketNotifier>
#include <QTimer>
#include <QWidget>
#include <QWindow>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <spawn.h>
#include <spdlog/spdlog.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace application {

namespace {

std::string& program_override()
{
    static std::string path;
    return path;
}

// The settings folder, looked up once (the program made it at its start).
QString settings_folder()
{
    static const QString folder = [] {
        try {
            return QString::fromStdWString(app::get_settings_directory());
        } catch (const std::exception& e) {
            spdlog::warn("DialogProcess: the file dialog keeps its places: {}", e.what());
            return QString();
        }
    }();
    return folder;
}

// Keeps the user's input from the program's windows while the dialog's
// process has the dialog; a box or dialog that opens meanwhile is answered as
// usual. The window's close (the window system's, or the title bar's close
// button) ends the wait instead; the window closes once the wait has returned.
class RefusedInput : public QObject {
public:
    RefusedInput(QDialog* waiting, QWidget* window) : waiting_(waiting), window_(window)
    {
        qApp->installEventFilter(this);
    }
    ~RefusedInput() override { qApp->removeEventFilter(this); }

    bool closeAsked() const { return closeAsked_; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        const QEvent::Type type = event->type();
        if (type == QEvent::Close) {
            if (!window_ || !event->spontaneous() ||
                (watched != window_->windowHandle() && watched != window_.data()))
                return false;
            askClose();
            event->ignore();
            return true;
        }
        if (!is_user_input(type) || !watched->isWidgetType())
            return false;
        QWidget* window = static_cast<QWidget*>(watched)->window();
        if (window != waiting_ && ModalLoopGuard::isModalWindow(window))
            return false;
        if (type == QEvent::MouseButtonRelease && watched->objectName() == QLatin1String("QTitleBarClose"))
            askClose();
        return true;
    }

private:
    void askClose()
    {
        closeAsked_ = true;
        if (waiting_)
            waiting_->reject();
    }

    QPointer<QDialog> waiting_;
    QPointer<QWidget> window_;
    bool closeAsked_ = false;
};

// The dialog's process once it is no longer waited for: it ends now, and is
// reaped where that cannot hold the window (a thread of its own waits for a
// process whose thread the kernel still holds in a file system's call).
void end_child(pid_t pid)
{
    ::kill(pid, SIGKILL);
    if (::waitpid(pid, nullptr, WNOHANG) == pid)
        return;
    std::thread([pid] {
        while (::waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {
        }
    }).detach();
}

void tell_failure(QWidget* parent, const std::string& why)
{
    spdlog::error("The file dialog could not be shown: {}", why);
    const QString text = QString::fromStdWString(Localization::getString("Messages/FileDialogFailed"))
                             .replace(QStringLiteral("{}"), QString::fromStdString(why));
    QMessageBox::critical(
        parent, QString::fromStdWString(Localization::getString("Messages/ErrorMessageTitle")), text);
}

} // namespace

void DialogProcess::setProgram(const std::string& path)
{
    program_override() = path;
}

std::optional<nlohmann::json> DialogProcess::run(QWidget* parent, const QString& title,
                                                 nlohmann::json request)
{
    QWidget* window = parent ? parent->window() : nullptr;
    if (!window)
        if (QWidget* active = QApplication::activeWindow())
            window = active;
    request["title"] = title.toStdString();
    request["program"] = static_cast<int>(::getpid());
    request["language"] = app::wide_to_utf8(Localization::getLanguage());
    request["dataFolder"] = app::wide_to_utf8(app::get_data_directory());
    request["installationFolder"] = app::wide_to_utf8(app::get_installation_directory());
    request["settingsFolder"] = settings_folder().toStdString();
    // The transient parent is the main window's X11 window (the other
    // platforms have no id another process can use).
    std::uint64_t parentId = 0;
    if (window && QGuiApplication::platformName() == QLatin1String("xcb"))
        parentId = static_cast<std::uint64_t>(window->winId());
    request["parentWindow"] = parentId;

    const std::string program = program_override().empty()
                                    ? QCoreApplication::applicationFilePath().toStdString()
                                    : program_override();
    int asking[2];  // the request: a socket, so that a process gone early raises no SIGPIPE here
    int answers[2]; // the answer
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, asking) != 0) {
        tell_failure(window, std::string("no socket: ") + std::strerror(errno));
        return std::nullopt;
    }
    if (::pipe2(answers, O_CLOEXEC) != 0) {
        tell_failure(window, std::string("no pipe: ") + std::strerror(errno));
        ::close(asking[0]);
        ::close(asking[1]);
        return std::nullopt;
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, asking[1], STDIN_FILENO);
    posix_spawn_file_actions_adddup2(&actions, answers[1], kDialogAnswerDescriptor);
    // Nothing else of the program's (its log, the settings folder's lock).
    posix_spawn_file_actions_addclosefrom_np(&actions, kDialogAnswerDescriptor + 1);
    std::string first = program;
    std::string mode = kDialogChildArgument;
    char* argv[] = {first.data(), mode.data(), nullptr};
    pid_t pid = 0;
    const int spawned = ::posix_spawn(&pid, program.c_str(), &actions, nullptr, argv, environ);
    posix_spawn_file_actions_destroy(&actions);
    ::close(asking[1]);
    ::close(answers[1]);
    if (spawned != 0) {
        ::close(asking[0]);
        ::close(answers[0]);
        tell_failure(window, "'" + program + "' cannot be started: " + std::strerror(spawned));
        return std::nullopt;
    }
    const std::string text = request.dump();
    for (size_t sent = 0; sent < text.size();) {
        const ssize_t put = ::send(asking[0], text.data() + sent, text.size() - sent, MSG_NOSIGNAL);
        if (put < 0 && errno == EINTR)
            continue;
        if (put <= 0)
            break; // the process has gone: told below
        sent += static_cast<size_t>(put);
    }
    ::close(asking[0]);
    ::fcntl(answers[0], F_SETFL, ::fcntl(answers[0], F_GETFL) | O_NONBLOCK);

    // Stands in the program for the dialog of the other process.
    QDialog waiting;
    waiting.setWindowTitle(title);
    waiting.setAttribute(Qt::WA_DontShowOnScreen);
    waiting.setAttribute(Qt::WA_ShowWithoutActivating);
    // The question before a file is replaced shows (and is logged) only when
    // a file has the name.
    if (request.value("kind", std::string()) == "replace")
        waiting.setProperty(ModalLoopGuard::kNotLogged, true);
    QEventLoop loop;
    bool finished = false;
    QObject::connect(&waiting, &QDialog::finished, &loop, [&] {
        finished = true;
        loop.quit();
    });
    std::string answerText;
    bool answerComplete = false;
    QSocketNotifier notifier(answers[0], QSocketNotifier::Read);
    QObject::connect(&notifier, &QSocketNotifier::activated, &loop, [&] {
        char buffer[4096];
        for (;;) {
            const ssize_t got = ::read(answers[0], buffer, sizeof buffer);
            if (got > 0) {
                answerText.append(buffer, static_cast<size_t>(got));
                continue;
            }
            if (got < 0 && errno == EINTR)
                continue;
            if (got < 0 && errno == EAGAIN)
                return;
            // The process closed its end: it has answered, or ended without.
            notifier.setEnabled(false);
            answerComplete = true;
            waiting.done(QDialog::Accepted);
            return;
        }
    });
    RefusedInput refused(&waiting, window);
    waiting.show();
    if (!finished)
        loop.exec();
    notifier.setEnabled(false);
    ::close(answers[0]);
    // How a process that closed its end without an answer ended, for the log.
    std::string ended;
    if (answerComplete && answerText.empty()) {
        int status = 0;
        for (int i = 0; i < 50 && ended.empty(); ++i) {
            if (::waitpid(pid, &status, WNOHANG) == pid)
                ended = WIFSIGNALED(status) ? "killed by signal " + std::to_string(WTERMSIG(status))
                                            : "exit status " + std::to_string(WEXITSTATUS(status));
            else
                std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
    }
    if (ended.empty())
        end_child(pid);
    if (refused.closeAsked()) {
        spdlog::info("The window's close ends the file dialog '{}'", title.toStdString());
        QTimer::singleShot(0, window, [w = QPointer<QWidget>(window)] {
            if (w)
                w->close();
        });
        return std::nullopt;
    }
    if (!answerComplete)
        return std::nullopt; // ended by the program
    try {
        nlohmann::json answer = nlohmann::json::parse(answerText);
        if (answer.is_object())
            return answer;
    } catch (const std::exception&) {
    }
    tell_failure(window, "its process ended without an answer" +
                             (ended.empty() ? std::string() : " (" + ended + ")"));
    return std::nullopt;
}

} // namespace application
