#include "application/DialogChild.h"

#include "app/AppFolders.h"
#include "app/FileIdentity.h"
#include "app/Localization.h"
#include "app/ReplaceQuestion.h"
#include "app/Utf8.h"
#include "application/ImmediateExit.h"
#include "application/ThemePalette.h"
#include "kyrgx/qt/PixmapCache.h"
#include "views/window/ReplaceQuestionBox.h"

#include <QApplication>
#include <QFileDialog>
#include <QFileInfo>
#include <QKeyEvent>
#include <QPointer>
#include <QSettings>
#include <QTimer>
#include <QWindow>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <nlohmann/json.hpp>
#include <string>
#include <thread>
#include <unistd.h>

namespace application {

namespace {

std::string read_all(int fd)
{
    std::string text;
    char buffer[4096];
    for (;;) {
        const ssize_t got = ::read(fd, buffer, sizeof buffer);
        if (got > 0)
            text.append(buffer, static_cast<size_t>(got));
        else if (got == 0 || errno != EINTR)
            return text;
    }
}

[[noreturn]] void answer_and_end(const nlohmann::json& answer)
{
    const std::string text = answer.dump();
    size_t written = 0;
    while (written < text.size()) {
        const ssize_t put = ::write(kDialogAnswerDescriptor, text.data() + written, text.size() - written);
        if (put < 0 && errno == EINTR)
            continue;
        if (put <= 0)
            break;
        written += static_cast<size_t>(put);
    }
    ::close(kDialogAnswerDescriptor);
    // The dialog's file model may wait for a folder that does not answer: its
    // end would wait with it.
    std::fflush(nullptr);
    exit_immediately(0);
}

QString text_of(const nlohmann::json& request, const char* key)
{
    return QString::fromStdString(request.value(key, std::string()));
}

// Every window of the process shows transient for the program's main window
// (on X11, where it has an id): the window system keeps it above that window
// and places it there. The id goes to the window before it is mapped.
class TransientWindows : public QObject {
public:
    TransientWindows(WId parent, QObject* owner) : QObject(owner), parent_(parent) {}

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() != QEvent::Show || !watched->isWidgetType())
            return false;
        auto* widget = static_cast<QWidget*>(watched);
        if (!widget->isWindow() || widget->windowType() == Qt::Popup || widget->windowType() == Qt::ToolTip)
            return false;
        QWindow* handle = widget->windowHandle();
        if (!handle || handle->transientParent())
            return false;
        if (!foreign_)
            foreign_ = QWindow::fromWinId(parent_);
        if (foreign_)
            handle->setTransientParent(foreign_);
        return false;
    }

private:
    WId parent_;
    QWindow* foreign_ = nullptr;
};

// Tests only: the key steps of kDialogTestKeysVariable, sent one at a time to
// the widget that has the focus, as typing does.
class ScriptedKeys : public QObject {
public:
    ScriptedKeys(const QString& script, QObject* owner) : QObject(owner)
    {
        for (const QString& line : script.split(QLatin1Char('\n'), Qt::SkipEmptyParts)) {
            if (line.startsWith(QLatin1String("type:"))) {
                for (const QChar c : line.mid(5))
                    steps_.push_back({0, QString(c), {}});
            } else if (line.startsWith(QLatin1String("wait-for:"))) {
                steps_.push_back({0, {}, line.mid(9)});
            } else if (line.startsWith(QLatin1String("key:"))) {
                const QString name = line.mid(4);
                const int key = name == QLatin1String("Return")      ? Qt::Key_Return
                                : name == QLatin1String("Escape")    ? Qt::Key_Escape
                                : name == QLatin1String("Tab")       ? Qt::Key_Tab
                                : name == QLatin1String("Backspace") ? Qt::Key_Backspace
                                : name == QLatin1String("Down")      ? Qt::Key_Down
                                : name == QLatin1String("Up")        ? Qt::Key_Up
                                                                     : 0;
                if (key != 0)
                    steps_.push_back({key, {}, {}});
            }
        }
        QTimer::singleShot(kStepMs, this, [this] { next(); });
    }

private:
    static constexpr int kStepMs = 30;
    struct Step {
        int key;      // 0: a character, or a wait
        QString text; // the character
        QString file; // waits until it exists (the test's sign to go on)
    };

    void next()
    {
        QWidget* target = QApplication::focusWidget();
        if (!target)
            if (QWidget* modal = QApplication::activeModalWidget())
                target = modal->focusWidget() ? modal->focusWidget() : modal;
        if (!target || !target->isVisible()) {
            QTimer::singleShot(kStepMs, this, [this] { next(); });
            return;
        }
        if (at_ >= steps_.size())
            return;
        if (!steps_[at_].file.isEmpty()) {
            if (QFileInfo::exists(steps_[at_].file))
                ++at_;
            QTimer::singleShot(kStepMs, this, [this] { next(); });
            return;
        }
        const Step step = steps_[at_++];
        // A printable character's key code is its upper-case code point.
        const int key = step.key ? step.key : step.text.at(0).toUpper().unicode();
        QPointer<QWidget> to(target);
        QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier, step.text);
        QApplication::sendEvent(to, &press);
        if (to) {
            QKeyEvent release(QEvent::KeyRelease, key, Qt::NoModifier, step.text);
            QApplication::sendEvent(to, &release);
        }
        QTimer::singleShot(kStepMs, this, [this] { next(); });
    }

    std::vector<Step> steps_;
    size_t at_ = 0;
};

// Qt's file dialog keeps places (the folder it was last in, the folders
// visited, the side bar's) in its "QtProject" settings and looks at each as
// it opens: a place on a share that stopped answering would hold it. The
// program's are kept in its settings folder, apart from other Qt programs',
// and forgotten: the dialog starts where it is told, with the side bar it
// has by default. (This process ends without destroying its dialog, which
// would store them again.)
void forget_dialog_places(const QString& settingsFolder)
{
    if (settingsFolder.isEmpty())
        return;
    QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, settingsFolder);
    QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, settingsFolder);
    QSettings settings(QSettings::UserScope, QStringLiteral("QtProject"));
    if (settings.childGroups().contains(QStringLiteral("FileDialog")))
        settings.remove(QStringLiteral("FileDialog"));
    if (settings.contains(QStringLiteral("Qt/filedialog")))
        settings.remove(QStringLiteral("Qt/filedialog"));
}

// Never the native dialog; no folder's own icon is looked for.
constexpr QFileDialog::Options kDialogOptions =
    QFileDialog::DontUseNativeDialog | QFileDialog::DontUseCustomDirectoryIcons;

[[noreturn]] void show_file_dialog(const std::string& kind, const nlohmann::json& request)
{
    // Made once and never destroyed: its end waits for its file model's thread.
    auto* dialog = new QFileDialog(nullptr, text_of(request, "title"), text_of(request, "directory"),
                                   text_of(request, "filter"));
    if (kind == "directory") {
        dialog->setFileMode(QFileDialog::Directory);
        dialog->setOptions(QFileDialog::ShowDirsOnly | kDialogOptions);
    } else if (kind == "save") {
        dialog->setFileMode(QFileDialog::AnyFile);
        dialog->setAcceptMode(QFileDialog::AcceptSave);
        dialog->setOptions(QFileDialog::Options(request.value("options", 0)) | kDialogOptions);
    } else {
        dialog->setFileMode(QFileDialog::ExistingFile);
        dialog->setOptions(kDialogOptions);
    }
    const QString selected = text_of(request, "selectedFilter");
    if (!selected.isEmpty())
        dialog->selectNameFilter(selected);
    nlohmann::json answer{{"accepted", false}};
    if (dialog->exec() == QDialog::Accepted) {
        const QStringList files = dialog->selectedFiles();
        if (!files.isEmpty() && !files.front().isEmpty())
            answer = {{"accepted", true},
                      {"file", files.front().toStdString()},
                      {"filter", dialog->selectedNameFilter().toStdString()}};
    }
    answer_and_end(answer);
}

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

// Looks at what the name holds and, when a file has it, asks whether it may
// be replaced.
[[noreturn]] void ask_replace_question(const nlohmann::json& request)
{
    const std::string path = request.value("path", std::string());
    const app::ReplaceAgreement agreement = app::ReplaceAgreement::now(path);
    nlohmann::json answer{{"replace", true}};
    if (agreement.agreed) {
        const std::wstring name = QFileInfo(QString::fromStdString(path)).fileName().toStdWString();
        answer["replace"] =
            app::ask_replace(nullptr, QString::fromStdWString(app::replace_question_text(name)));
        answer["identity"] = to_hex(&agreement.agreed->file, sizeof agreement.agreed->file);
    }
    answer_and_end(answer);
}

} // namespace

bool is_dialog_child(int argc, char** argv)
{
    return argc > 1 && argv[1] && std::strcmp(argv[1], kDialogChildArgument) == 0;
}

void run_dialog_child(int argc, char** argv)
{
    nlohmann::json request;
    try {
        request = nlohmann::json::parse(read_all(STDIN_FILENO));
    } catch (const std::exception& e) {
        std::fprintf(stderr, "The file dialog's request cannot be read: %s\n", e.what());
        exit_immediately(2);
    }
    // The program's end ends this process, however the program ends (killed
    // too), and whatever this process's own threads wait for. (The death
    // signal of prctl would follow the program's thread that started this
    // process, not the program.)
    const pid_t program = request.value("program", 0);
    if (::getppid() != program)
        exit_immediately(3);
    std::thread([program] {
        while (::getppid() == program)
            std::this_thread::sleep_for(std::chrono::milliseconds(200));
        exit_immediately(3);
    }).detach();
    try {
        app::set_application_folders(
            app::utf8_to_wide_lossy(request.value("dataFolder", std::string())),
            app::utf8_to_wide_lossy(request.value("installationFolder", std::string())));
        QCoreApplication::setAttribute(Qt::AA_EnableHighDpiScaling);
        QGuiApplication::setHighDpiScaleFactorRoundingPolicy(
            Qt::HighDpiScaleFactorRoundingPolicy::PassThrough);
        // Qt's own options pass on to the dialog's application; this one not.
        std::vector<char*> arguments{argv[0]};
        for (int i = 2; i < argc; ++i)
            arguments.push_back(argv[i]);
        arguments.push_back(nullptr);
        int count = static_cast<int>(arguments.size()) - 1;
        QApplication application(count, arguments.data());
        QApplication::setWindowIcon(app::cached_pixmap(L"main_icon.png"));
        load_dark_theme();
        try {
            Localization::loadLanguage(
                app::utf8_to_wide_lossy(request.value("language", std::string("en-US"))));
        } catch (const std::exception& e) {
            std::fprintf(stderr, "The file dialog's language cannot be loaded: %s\n", e.what());
        }
        forget_dialog_places(text_of(request, "settingsFolder"));
        const auto parent = static_cast<WId>(request.value("parentWindow", std::uint64_t{0}));
        if (parent != 0 && QGuiApplication::platformName() == QLatin1String("xcb"))
            application.installEventFilter(new TransientWindows(parent, &application));
        if (const char* keys = std::getenv(kDialogTestKeysVariable); keys && *keys)
            new ScriptedKeys(QString::fromUtf8(keys), &application);
        const std::string kind = request.value("kind", std::string());
        if (kind == "replace")
            ask_replace_question(request);
        show_file_dialog(kind, request);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "The file dialog failed: %s\n", e.what());
        std::fflush(nullptr);
        exit_immediately(4);
    }
}

} // namespace application
