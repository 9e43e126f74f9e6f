#include "application/DialogProcess.h"

#include "app/Localization.h"
#include "app/ProgramEnd.h"
#include "application/DialogChild.h"
#include "application/DialogChildren.h"
#include "application/DialogWaitNotice.h"
#include "application/EndingInput.h"
#include "application/ModalLoopGuard.h"
#include "application/ProgramKeys.h"
#include "application/X11Link.h"

#include <QApplication>
#include <QDialog>
#include <QElapsedTimer>
#include <QEvent>
#include <QEventLoop>
#include <QKeyEvent>
#include <QMessageBox>
#include <QPointer>
#include <QSocketNotifier>
#include <QTimer>
#include <QWidget>
#include <QWindow>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <spdlog/spdlog.h>
#include <sys/wait.h>

namespace application {

namespace {

QString tr(const char* key)
{
    return QString::fromStdWString(Localization::getString(key));
}

// Keeps the user's input from the program's windows while the dialog's
// process has the dialog; a box or dialog that opens meanwhile is answered as
// usual, and so is the notice that the dialog does not answer (Escape gives
// the dialog up while it shows). A click into the window hands the keyboard
// back to the dialog. The window's close (the window system's, or the title
// bar's close button) ends the wait instead; the window closes once the wait
// has returned.
class RefusedInput : public QObject {
public:
    RefusedInput(QDialog* waiting, QWidget* window, ProgramKeys* keys, std::function<void()> giveUp,
                 std::function<void()> clicked)
        : waiting_(waiting), window_(window), keys_(keys), giveUp_(std::move(giveUp)),
          clicked_(std::move(clicked))
    {
        qApp->installEventFilter(this);
    }
    ~RefusedInput() override { qApp->removeEventFilter(this); }

    bool closeAsked() const { return closeAsked_; }
    void setNotice(DialogWaitNotice* notice) { notice_ = notice; }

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
        if (notice_ && notice_->isVisible() && notice_->holds(watched))
            return false;
        QWidget* window = static_cast<QWidget*>(watched)->window();
        if (window != waiting_ && ModalLoopGuard::isModalWindow(window))
            return false;
        if (type == QEvent::MouseButtonRelease && watched->objectName() == QLatin1String("QTitleBarClose"))
            askClose();
        else if (type == QEvent::KeyPress && notice_ && notice_->isVisible() &&
                 static_cast<QKeyEvent*>(event)->key() == Qt::Key_Escape)
            giveUp_();
        else if (type == QEvent::MouseButtonPress && clicked_)
            clicked_();
        else if ((type == QEvent::KeyPress || type == QEvent::KeyRelease) && keys_)
            keys_->forward(*static_cast<QKeyEvent*>(event));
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
    QPointer<DialogWaitNotice> notice_;
    ProgramKeys* keys_;
    std::function<void()> giveUp_;
    std::function<void()> clicked_;
    bool closeAsked_ = false;
};

// The reason a process could not be started, in the user's language.
QString start_failure(int error)
{
    switch (error) {
    case ENOENT:
    case ENOTDIR:
        return tr("Messages/ProgramFileMissing");
    case EACCES:
    case EPERM:
        return tr("Messages/ProgramNotAllowed");
    case ENOEXEC:
        return tr("Messages/ProgramNotAProgram");
    case ENOMEM:
    case EAGAIN:
        return tr("Messages/ProgramNoRoom");
    default:
        return tr("Messages/SystemError").replace(QStringLiteral("{}"), QString::number(error));
    }
}

void tell_failure(QWidget* parent, const std::string& logged, const QString& shown)
{
    spdlog::error("The file dialog could not be shown: {}", logged);
    QMessageBox::critical(parent, tr("Messages/ErrorMessageTitle"),
                          tr("Messages/FileDialogFailed").replace(QStringLiteral("{}"), shown));
}

// How a process that closed its end without an answer ended, told once it
// is known (its thread reaps it at once).
std::string how_it_ended(pid_t pid, int* signal, int* status)
{
    for (int i = 0; i < 50; ++i) {
        for (const DialogChildren::Ending& ending : DialogChildren::endings()) {
            if (ending.pid != pid)
                continue;
            if (WIFSIGNALED(ending.status)) {
                *signal = WTERMSIG(ending.status);
                return "killed by signal " + std::to_string(*signal);
            }
            *status = WEXITSTATUS(ending.status);
            return "exit status " + std::to_string(*status);
        }
        DialogChildren::waitForEndings(DialogChildren::endings().size() + 1, std::chrono::milliseconds(4));
    }
    return {};
}

spdlog::level::level_enum level_of(const std::string& icon)
{
    if (icon == "critical")
        return spdlog::level::err;
    if (icon == "warning")
        return spdlog::level::warn;
    return spdlog::level::info;
}

int g_lastProcess = 0;
std::weak_ptr<DialogChildren::Child> g_current;
std::function<void(uint32_t)> g_shownHook;

} // namespace

int DialogProcess::lastProcess()
{
    return g_lastProcess;
}

int DialogProcess::currentProcess()
{
    const std::shared_ptr<DialogChildren::Child> child = g_current.lock();
    return child ? child->pid() : 0;
}

void DialogProcess::setShownHook(std::function<void(uint32_t)> hook)
{
    g_shownHook = std::move(hook);
}

void DialogProcess::setProgram(const std::string& path)
{
    DialogChildren::setProgram(path);
}

std::optional<nlohmann::json> DialogProcess::run(QWidget* parent, const QString& title,
                                                 nlohmann::json request)
{
    QWidget* window = parent ? parent->window() : nullptr;
    if (!window)
        if (QWidget* active = QApplication::activeWindow())
            window = active;
    const bool question = request.value("kind", std::string()) == "replace";
    // The question about a name asks the process that gave the name.
    std::shared_ptr<DialogChildren::Child> child = question ? DialogChildren::takeKept() : nullptr;
    if (!child)
        child = DialogChildren::take();
    if (!child) {
        tell_failure(window, "no socket for its process", tr("Messages/FileDialogNoChannel"));
        return std::nullopt;
    }
    g_current = child;
    for (const std::string& note : child->takeNotes())
        spdlog::warn("The file dialog: {}", note);
    ProgramKeys* keys = ProgramKeys::instance();

    request["do"] = question ? "replace" : "dialog";
    request["title"] = title.toStdString();
    // The transient parent is the main window's X11 window (the other
    // platforms have no id another process can use).
    std::uint64_t parentId = 0;
    if (window && QGuiApplication::platformName() == QLatin1String("xcb"))
        parentId = static_cast<std::uint64_t>(window->winId());
    request["parentWindow"] = parentId;
    request["userTime"] = keys ? keys->lastUserTime() : 0u;
    if (const char* script = std::getenv(kDialogTestKeysVariable))
        request["testKeys"] = script;
    child->channel().send(request);

    // Stands in the program for the dialog of the other process.
    QDialog waiting;
    waiting.setWindowTitle(title);
    waiting.setAttribute(Qt::WA_DontShowOnScreen);
    waiting.setAttribute(Qt::WA_ShowWithoutActivating);
    // The question before a file is replaced shows (and is logged, as the
    // process tells it) only when a file has the name.
    if (question)
        waiting.setProperty(ModalLoopGuard::kNotLogged, true);
    QEventLoop loop;
    QObject::connect(&waiting, &QDialog::finished, &loop, [&] { loop.quit(); });

    bool shown = false;
    bool gaveUp = false;
    bool answered = false;
    bool closed = false; // the process closed its end
    nlohmann::json answer;
    std::string failure;
    QString failureShown;
    QElapsedTimer sinceAsked;
    sinceAsked.start();
    qint64 lastAnswer = 0; // when the process last answered a ping
    int pings = 0;

    const auto giveUp = [&] {
        if (std::exchange(gaveUp, true))
            return;
        spdlog::warn("The file dialog '{}' is given up: it {}", title.toStdString(),
                     shown ? "does not answer" : "showed no window");
        waiting.reject();
    };
    const auto clicked = [&] {
        child->channel().send({{"do", "focus"}, {"userTime", keys ? keys->lastUserTime() : 0u}});
    };
    RefusedInput refused(&waiting, window, keys, giveUp, clicked);
    QPointer<DialogWaitNotice> notice;
    if (window) {
        notice = new DialogWaitNotice(window, giveUp);
        refused.setNotice(notice);
    }

    const auto finish = [&] {
        if (waiting.isVisible())
            waiting.done(QDialog::Accepted);
        else
            loop.quit();
    };
    const auto handle = [&](const nlohmann::json& message) {
        const std::string what = message.value("is", std::string());
        if (what == "ready") {
            child->ready = true;
            child->client = message.value("client", 0u);
            lastAnswer = sinceAsked.elapsed();
        } else if (what == "shown") {
            shown = true;
            if (g_shownHook)
                g_shownHook(message.value("window", 0u));
            lastAnswer = sinceAsked.elapsed();
            // A box the process shows is logged as the program's own are.
            if (message.contains("text"))
                spdlog::log(level_of(message.value("icon", std::string())), "Dialog shown: '{}': {}",
                            message.value("title", std::string()), message.value("text", std::string()));
        } else if (what == "pong") {
            lastAnswer = sinceAsked.elapsed();
        } else if (what == "sync") {
            if (keys)
                keys->sync();
        } else if (what == "answer") {
            answered = true;
            answer = message;
            finish();
        } else if (what == "failed") {
            const int error = message.value("error", 0);
            const std::string program = message.value("program", std::string());
            failure = "'" + program + "' cannot be started: " + std::strerror(error);
            failureShown = tr("Messages/FileDialogCannotStart")
                               .replace(QStringLiteral("{0}"), QString::fromStdString(program))
                               .replace(QStringLiteral("{1}"), start_failure(error));
        }
    };
    QSocketNotifier notifier(child->channel().fd(), QSocketNotifier::Read);
    QObject::connect(&notifier, &QSocketNotifier::activated, &loop, [&] {
        std::vector<nlohmann::json> messages;
        const bool open = child->channel().receive(messages);
        for (const nlohmann::json& message : messages)
            if (!answered)
                handle(message);
        if (!open && !answered) {
            notifier.setEnabled(false);
            closed = true;
            finish();
        }
    });
    // Whether the dialog shows and answers; told in the window when it does not.
    QTimer tick;
    tick.setInterval(250);
    QObject::connect(&tick, &QTimer::timeout, &loop, [&] {
        const qint64 now = sinceAsked.elapsed();
        if (child->ready && now - pings * 500 >= 500) {
            ++pings;
            child->channel().send({{"do", "ping"}, {"n", pings}});
        }
        const bool late = !shown && now >= kNoticeAfterMs;
        const bool silent = child->ready && now - lastAnswer >= kNoticeAfterMs;
        if (!notice)
            return;
        if (!late && !silent) {
            if (notice->isVisible()) {
                notice->hide();
                if (keys)
                    keys->setPaused(false);
                // The dialog answers again: the keyboard is its.
                child->channel().send({{"do", "focus"}, {"userTime", keys ? keys->lastUserTime() : 0u}});
            }
            return;
        }
        const QString name = title;
        QString text = child->heldByAFolder() ? tr("Messages/DialogWaitsForFolder")
                       : !child->ready        ? tr("Messages/DialogStarting")
                                              : tr("Messages/DialogNotAnswering");
        const bool told = notice->isVisible();
        if (keys)
            keys->setPaused(true);
        // Escape in the window gives the dialog up: the window takes the
        // keyboard from a dialog that does not answer (a window manager
        // would keep it with a dialog over its window), before the notice
        // that says so shows.
        if (!told && window)
            if (X11Link* link = X11Link::program())
                link->takeKeyboard(static_cast<uint32_t>(window->winId()));
        notice->tell(text.replace(QStringLiteral("{}"), name));
    });
    if (keys)
        keys->forwardTo(&child->channel(), window, &waiting);
    // What the process said before it was asked (its start).
    for (const nlohmann::json& message : std::exchange(child->pending, {}))
        handle(message);
    waiting.show();
    tick.start();
    if (waiting.isVisible() && !answered && !closed)
        loop.exec();
    g_lastProcess = child->pid();
    tick.stop();
    notifier.setEnabled(false);
    if (keys)
        keys->forwardTo(nullptr, nullptr, nullptr);
    delete notice.data();

    if (answered) {
        if (question)
            child->end();
        else
            DialogChildren::keepForQuestion(child);
    } else if (closed) {
        child->end();
    } else {
        child->kill();
    }
    // The next dialog's process starts now, unless the program ends.
    if (app::ProgramEnd::requests() == 0)
        QTimer::singleShot(0, [] { DialogChildren::prepare(); });

    if (refused.closeAsked()) {
        spdlog::info("The window's close ends the file dialog '{}'", title.toStdString());
        QTimer::singleShot(0, window, [w = QPointer<QWidget>(window)] {
            if (w)
                w->close();
        });
        return std::nullopt;
    }
    if (answered)
        return answer;
    if (!closed)
        return std::nullopt; // ended by the program, or given up by the user
    if (failure.empty()) {
        int signal = 0;
        int status = 0;
        const std::string ended = how_it_ended(child->pid(), &signal, &status);
        failure =
            "its process ended without an answer" + (ended.empty() ? std::string() : " (" + ended + ")");
        failureShown =
            signal ? tr("Messages/FileDialogKilled").replace(QStringLiteral("{}"), QString::number(signal))
            : !ended.empty()
                ? tr("Messages/FileDialogExited").replace(QStringLiteral("{}"), QString::number(status))
                : tr("Messages/FileDialogNoAnswer");
    }
    tell_failure(window, failure, failureShown);
    return std::nullopt;
}

} // namespace application
