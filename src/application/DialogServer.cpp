/*
 * Runs a file dialog or a replace question inside the dialog's own process and talks with the
 * program over its channel. The constructor opens an X11 link when the platform is xcb and watches
 * the channel. prepare builds the one file dialog ahead of time, reports "ready" with its window
 * id, then reads whatever has arrived. Messages queue in an inbox and are handled in order, so a
 * box's own loop can still handle keys that arrive while it runs. Keys typed into the program are
 * replayed into the dialog's window, and keys typed here are held until the program says the
 * earlier ones were sent, which keeps their order; once the channel closes, the process exits at
 * once.
 */
#include "application/DialogServer.h"

#include "app/FileIdentity.h"
#include "app/ReplaceQuestion.h"
#include "application/DialogChild.h"
#include "application/ImmediateExit.h"
#include "application/ScriptedKeys.h"
#include "application/X11Link.h"
#include "views/window/ReplaceQuestionBox.h"

#include <QApplication>
#include <QFileDialog>
#include <QFileInfo>
#include <QMessageBox>
#include <QSocketNotifier>
#include <QTimer>
#include <QWindow>
#include <cstdio>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <string>
#include <sys/syscall.h>
#include <unistd.h>
#include <xcb/xcb.h>

namespace application {

namespace {

// Never the native dialog; no folder's own icon is looked for.
constexpr QFileDialog::Options kDialogOptions =
    QFileDialog::DontUseNativeDialog | QFileDialog::DontUseCustomDirectoryIcons;

// How long keys typed into the dialog wait for the program's word that it has
// sent every key typed before them, should that word never come.
constexpr int kSyncLimitMs = 1000;

// A missing key gives an empty string, which the callers treat as not set.
QString text_of(const nlohmann::json& request, const char* key)
{
    return QString::fromStdString(request.value(key, std::string()));
}

// Gives two lowercase digits per byte, high nibble first: the byte 0xA7 becomes "a7", so N bytes
// give 2N characters.
std::string to_hex(const void* data, size_t size)
{
    static const char digits[] = "0123456789abcdef";
    std::string hex;
    for (size_t i = 0; i < size; ++i) {
        const auto byte = static_cast<const unsigned char*>(data)[i];
        hex += digits[byte >> 4];
        hex += digits[byte & 15];
    }
    return hex;
}

// These are the names DialogProcess maps to log levels: "critical" to error, "warning" to warn,
// any other to info.
const char* icon_name(QMessageBox::Icon icon)
{
    switch (icon) {
    case QMessageBox::Critical:
        return "critical";
    case QMessageBox::Warning:
        return "warning";
    case QMessageBox::Question:
        return "question";
    default:
        return "information";
    }
}

// A thread of this process that waits in a file system's call (as the kernel
// tells): the leak check would wait for it without end.
bool a_thread_is_held()
{
    // The calling thread is skipped, so only other threads are checked.
    const long self = ::syscall(SYS_gettid);
    DIR* tasks = ::opendir("/proc/self/task");
    if (!tasks)
        return false;
    bool held = false;
    while (const dirent* entry = ::readdir(tasks)) {
        // Skips "." and ".."; the other entries are thread ids.
        if (entry->d_name[0] == '.' || std::atol(entry->d_name) == self)
            continue;
        const std::string base = std::string("/proc/self/task/") + entry->d_name;
        char text[512] = {};
        int fd = ::open((base + "/wchan").c_str(), O_RDONLY | O_CLOEXEC);
        if (fd >= 0) {
            const ssize_t got = ::read(fd, text, sizeof text - 1);
            ::close(fd);
            // wchan names the kernel function the thread sleeps in, and a FUSE or NFS wait counts
            // as held.
            if (got > 0 && (std::strstr(text, "fuse") || std::strstr(text, "request_wait_answer") ||
                            std::strstr(text, "nfs") || std::strstr(text, "rpc_wait")))
                held = true;
        }
        fd = ::open((base + "/stat").c_str(), O_RDONLY | O_CLOEXEC);
        if (fd >= 0) {
            std::memset(text, 0, sizeof text);
            const ssize_t got = ::read(fd, text, sizeof text - 1);
            ::close(fd);
            // The state field follows the last ')', because the thread name in parentheses may
            // itself contain ')'. For "812 (a) b) D 1 ..." the last ')' is followed by " D", an
            // uninterruptible sleep, which also counts as held.
            const char* close = got > 0 ? std::strrchr(text, ')') : nullptr;
            if (close && close[1] == ' ' && close[2] == 'D')
                held = true;
        }
    }
    ::closedir(tasks);
    return held;
}

} // namespace

std::atomic<uint32_t>& DialogServer::client()
{
    // Shared by every thread of the process, and zero until prepare has made the dialog's window.
    static std::atomic<uint32_t> id{0};
    return id;
}

DialogServer::DialogServer(DialogChannel& channel, const nlohmann::json& start)
    : channel_(channel), start_(start)
{
    // Only on xcb. Without a connected link, keys are neither replayed nor held and no transient
    // parent is set.
    if (QGuiApplication::platformName() == QLatin1String("xcb")) {
        link_ = std::make_unique<X11Link>(start.value("display", std::string()));
        if (!link_->connected())
            link_.reset();
        else
            markType_ = link_->atom("_QUOREL_DIALOG_KEYS_MARK");
    }
    // The notifier is parented to the server, so it goes when the server goes.
    notifier_ = new QSocketNotifier(channel_.fd(), QSocketNotifier::Read, this);
    connect(notifier_, &QSocketNotifier::activated, this, [this] { readable(); });
    // Both filters are needed: Qt events give Show and Expose for windows, and native events give
    // the raw X11 key and mark events.
    qApp->installEventFilter(this);
    qApp->installNativeEventFilter(this);
}

DialogServer::~DialogServer()
{
    qApp->removeNativeEventFilter(this);
}

void DialogServer::prepare()
{
    // Made once and never destroyed: its end waits for its file model's thread.
    dialog_ = new QFileDialog(nullptr);
    dialog_->setOptions(kDialogOptions);
    // grab renders the dialog into a pixmap without showing it, so its widgets are made and laid
    // out before any request comes.
    dialog_->grab();
    // This window id is the client the program later takes windows away by.
    client() = static_cast<uint32_t>(dialog_->winId());
    channel_.send({{"is", "ready"}, {"client", client().load()}});
    // Messages that came while the dialog was built are handled now, not on the notifier's next
    // turn.
    readable(); // what came meanwhile
}

void DialogServer::readable()
{
    std::vector<nlohmann::json> messages;
    // receive returns false once the other end has closed, but the messages read before that are
    // still handled.
    const bool open = channel_.receive(messages);
    for (nlohmann::json& message : messages)
        inbox_.push_back(std::move(message));
    if (!open) {
        closed_ = true;
        notifier_->setEnabled(false);
    }
    drain();
}

void DialogServer::drain()
{
    // A box or dialog runs a loop of its own inside a message's handling: the
    // keys that come meanwhile are handled from that loop, in their order.
    while (!inbox_.empty()) {
        // The message is moved out and popped before it is handled, because handle may open a box
        // whose loop calls drain again, and that call must not see this message twice.
        const nlohmann::json message = std::move(inbox_.front());
        inbox_.pop_front();
        handle(message);
    }
    // end runs only after every queued message has been handled.
    if (closed_)
        end();
}

void DialogServer::handle(const nlohmann::json& message)
{
    const std::string what = message.value("do", std::string());
    if (what == "dialog") {
        showFileDialog(message);
    } else if (what == "replace") {
        askReplace(message);
    } else if (what == "key") {
        // Keys that come before any window has shown are kept, and shown replays them once one
        // does.
        if (shownWindows_.isEmpty())
            keysBeforeShown_.push_back(message);
        else
            replay(message);
    } else if (what == "synced") {
        releaseHeld();
    } else if (what == "ping") {
        channel_.send({{"is", "pong"}, {"n", message.value("n", 0)}});
    } else if (what == "focus") {
        // The previous user time is kept when the message has none.
        userTime_ = message.value("userTime", userTime_);
        if (link_)
            link_->giveKeyboard(keyTarget(), userTime_);
    }
}

void DialogServer::showFileDialog(const nlohmann::json& request)
{
    // A dialog request resets the parent and user time to 0 when they are missing, whereas
    // askReplace keeps the previous values.
    parentWindow_ = request.value("parentWindow", 0u);
    userTime_ = request.value("userTime", 0u);
    const std::string kind = request.value("kind", std::string());
    dialog_->setWindowTitle(text_of(request, "title"));
    const QString filter = text_of(request, "filter");
    if (!filter.isEmpty())
        dialog_->setNameFilter(filter);
    if (kind == "directory") {
        dialog_->setFileMode(QFileDialog::Directory);
        // setOptions replaces the whole set, so each kind adds kDialogOptions again.
        dialog_->setOptions(QFileDialog::ShowDirsOnly | kDialogOptions);
    } else if (kind == "save") {
        dialog_->setFileMode(QFileDialog::AnyFile);
        dialog_->setAcceptMode(QFileDialog::AcceptSave);
        // For save, extra option bits come from the request as an integer.
        dialog_->setOptions(QFileDialog::Options(request.value("options", 0)) | kDialogOptions);
    } else {
        dialog_->setFileMode(QFileDialog::ExistingFile);
        dialog_->setOptions(kDialogOptions);
    }
    dialog_->setDirectory(text_of(request, "directory"));
    dialog_->setHistory({}); // the folder it was laid out in is none of the user's
    const QString selected = text_of(request, "selectedFilter");
    if (!selected.isEmpty())
        dialog_->selectNameFilter(selected);
    // The reply is accepted only when the first selected file is non-empty; any other result sends
    // {"accepted": false}.
    connect(dialog_, &QDialog::finished, this, [this](int result) {
        nlohmann::json reply{{"accepted", false}};
        if (result == QDialog::Accepted) {
            const QStringList files = dialog_->selectedFiles();
            if (!files.isEmpty() && !files.front().isEmpty())
                reply = {{"accepted", true},
                         {"file", files.front().toStdString()},
                         {"filter", dialog_->selectedNameFilter().toStdString()}};
        }
        answer(reply);
    });
    if (const QString keys = text_of(request, "testKeys"); !keys.isEmpty())
        new ScriptedKeys(keys, this);
    // open() shows the dialog window-modal and returns at once, so the answer is sent later from
    // finished.
    dialog_->open();
}

void DialogServer::askReplace(const nlohmann::json& request)
{
    parentWindow_ = request.value("parentWindow", parentWindow_);
    userTime_ = request.value("userTime", userTime_);
    if (const QString keys = text_of(request, "testKeys"); !keys.isEmpty())
        new ScriptedKeys(keys, this);
    const std::string path = request.value("path", std::string());
    // When nothing is agreed, the reply says to replace without asking anyone. Otherwise the user
    // is asked, and the agreed file's identity goes back in hex.
    const app::ReplaceAgreement agreement = app::ReplaceAgreement::now(path);
    nlohmann::json reply{{"replace", true}};
    if (agreement.agreed) {
        const std::wstring name = QFileInfo(QString::fromStdString(path)).fileName().toStdWString();
        reply["replace"] =
            app::ask_replace(nullptr, QString::fromStdWString(app::replace_question_text(name)));
        reply["identity"] = to_hex(&agreement.agreed->file, sizeof agreement.agreed->file);
    }
    answer(reply);
}

void DialogServer::answer(const nlohmann::json& reply)
{
    nlohmann::json message = reply;
    message["is"] = "answer";
    channel_.send(message);
}

bool DialogServer::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() == QEvent::Show && watched->isWidgetType()) {
        // Every window of the process shows transient for the program's
        // window (on X11, where it has an id): the window system keeps it
        // above that window and places it there.
        auto* widget = static_cast<QWidget*>(watched);
        // Only top-level windows other than popups and tooltips are made transient, and only when
        // the program gave a parent id.
        if (widget->isWindow() && widget->windowType() != Qt::Popup && widget->windowType() != Qt::ToolTip &&
            parentWindow_ != 0 && link_) {
            // The foreign window is made again only when the program names a different parent.
            if (!foreignParent_ || foreignParent_->winId() != parentWindow_)
                foreignParent_ = QWindow::fromWinId(parentWindow_);
            QWindow* handle = widget->windowHandle();
            if (handle && foreignParent_ && handle->transientParent() != foreignParent_)
                handle->setTransientParent(foreignParent_);
        }
    } else if (event->type() == QEvent::Expose && watched->isWindowType()) {
        auto* window = static_cast<QWindow*>(watched);
        // Each top-level window is reported once, on its first exposure; the program's foreign
        // window is excluded.
        if (window->isExposed() && !window->parent() && window->type() != Qt::Popup &&
            window->type() != Qt::ToolTip && window != foreignParent_ && !shownWindows_.contains(window))
            shown(window);
    }
    return QObject::eventFilter(watched, event);
}

void DialogServer::shown(QWindow* window)
{
    shownWindows_.insert(window);
    nlohmann::json message{{"is", "shown"},
                           {"window", static_cast<uint32_t>(window->winId())},
                           {"title", window->title().toStdString()}};
    for (QWidget* widget : QApplication::topLevelWidgets()) {
        if (widget->windowHandle() != window)
            continue;
        // A message box's text and icon travel with the "shown" message, so the program can log
        // it.
        if (auto* box = qobject_cast<QMessageBox*>(widget)) {
            message["text"] = box->text().toStdString();
            message["icon"] = icon_name(box->icon());
        }
    }
    channel_.send(message);
    if (link_) {
        // The keyboard moves to the new window before the keys typed earlier are replayed into it.
        link_->giveKeyboard(static_cast<uint32_t>(window->winId()), userTime_);
        // What the user typed into the program's window before this one showed.
        for (const nlohmann::json& key : std::exchange(keysBeforeShown_, {}))
            replay(key);
    }
}

uint32_t DialogServer::keyTarget() const
{
    // The target is the focused window, then the active modal widget, then the file dialog if it
    // is visible, and 0 when there is none.
    QWindow* window = QGuiApplication::focusWindow();
    if (!window)
        if (QWidget* modal = QApplication::activeModalWidget())
            window = modal->windowHandle();
    if (!window && dialog_ && dialog_->isVisible())
        window = dialog_->windowHandle();
    return window ? static_cast<uint32_t>(window->winId()) : 0;
}

void DialogServer::replay(const nlohmann::json& key)
{
    if (!link_)
        return;
    // Tagged with kReplayedKeyTag, so nativeEventFilter lets it through instead of holding it.
    link_->sendKey(keyTarget(), key.value("press", true), key.value("code", uint8_t{0}),
                   key.value("state", uint16_t{0}), key.value("time", 0u), kReplayedKeyTag);
    link_->flush();
    // The keyboard was with the program again: keys typed here wait for its word.
    synced_ = false;
}

void DialogServer::releaseHeld()
{
    // Called on the program's "synced", or by the timer once the sync limit has passed.
    synced_ = true;
    syncAsked_ = false;
    if (!link_)
        return;
    const uint32_t target = keyTarget();
    for (const HeldKey& key : std::exchange(held_, {}))
        link_->sendKey(target, key.press, key.code, key.state, key.time, kReplayedKeyTag);
    // Keys typed meanwhile are held until these have come back.
    link_->sendMark(target, markType_, ++marks_);
    // The flush sends the held keys and the mark together, before the event loop turns.
    link_->flush();
}

bool DialogServer::nativeEventFilter(const QByteArray& eventType, void* message, long*)
{
    if (!link_ || eventType != "xcb_generic_event_t")
        return false;
    const auto* event = static_cast<const xcb_generic_event_t*>(message);
    // The top bit only marks events sent by another client, so replayed keys, which are sent
    // events, still count as key events.
    const uint8_t type = event->response_type & 0x7f;
    if (type == XCB_KEY_PRESS || type == XCB_KEY_RELEASE) {
        const auto* key = static_cast<const xcb_key_press_event_t*>(message);
        if (key->child == kReplayedKeyTag)
            return false;
        // Otherwise the key joins held_, so it lands after the keys from the program that are
        // still on their way.
        if (!holding_ && synced_)
            return false; // typed here, after every key the program had
        held_.push_back({type == XCB_KEY_PRESS, key->detail, key->state, key->time});
        holding_ = true;
        // Sync is asked for once until it is answered. The timer releases the keys only if no mark
        // was sent since it was set: marks_ is 3 when asked and still 3 after 1000 ms.
        if (!synced_ && !syncAsked_) {
            syncAsked_ = true;
            channel_.send({{"is", "sync"}});
            const uint32_t asked = marks_;
            QTimer::singleShot(kSyncLimitMs, this, [this, asked] {
                if (syncAsked_ && marks_ == asked)
                    releaseHeld();
            });
        }
        return true;
    }
    if (type == XCB_CLIENT_MESSAGE) {
        const auto* mark = static_cast<const xcb_client_message_event_t*>(message);
        if (mark->type != markType_ || markType_ == 0)
            return false;
        // Only the latest mark counts, and when it comes back every key sent before it has
        // arrived. Keys held in the meantime are then released behind a new mark; if none were
        // held, holding stops.
        if (mark->data.data32[0] == marks_) {
            if (held_.empty())
                holding_ = false;
            else if (synced_)
                releaseHeld();
        }
        // Mark messages are swallowed whether or not they match.
        return true;
    }
    return false;
}

void DialogServer::end()
{
    // stdio is flushed here because the exits below skip the usual teardown.
    std::fflush(nullptr);
    // The dialog's file model may still wait for a folder that does not
    // answer: the leak check would wait with it.
    if (a_thread_is_held())
        exit_leaving_held_thread(0, "a thread of the file dialog's process");
    exit_immediately(0);
}

} // namespace application
