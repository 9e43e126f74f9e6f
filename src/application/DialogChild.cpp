#include "application/DialogChild.h"

#include "app/AppFolders.h"
#include "app/Localization.h"
#include "app/Utf8.h"
#include "application/DialogChannel.h"
#include "application/DialogServer.h"
#include "application/ThemePalette.h"
#include "application/X11Link.h"
#include "kyrgx/qt/PixmapCache.h"

#include <QApplication>
#include <QSettings>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <nlohmann/json.hpp>
#include <string>
#include <thread>
#include <unistd.h>

namespace application {

namespace {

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

[[noreturn]] void leave(int status, const char* why)
{
    std::fprintf(stderr, "The file dialog ends: %s\n", why);
    std::fflush(nullptr);
    ::_exit(status);
}

// The program's end ends this process, however the program ends (killed
// too), and whatever this process's own threads wait for (the death signal
// of prctl would follow the program's thread that started this process, not
// the program). Its windows go first: the display drops its connection,
// should a thread of this process be held where no signal ends it.
void watch_the_program(pid_t program, std::string display)
{
    std::thread([program, display = std::move(display)] {
        while (::getppid() == program)
            std::this_thread::sleep_for(std::chrono::milliseconds(200));
        if (const uint32_t client = DialogServer::client().load()) {
            X11Link link(display);
            link.dropClient(client);
        }
        // Nobody is left to tell: the program's own end comes here too.
        std::fflush(nullptr);
        ::_exit(3);
    }).detach();
}

} // namespace

bool is_dialog_child(int argc, char** argv)
{
    return argc > 1 && argv[1] && std::strcmp(argv[1], kDialogChildArgument) == 0;
}

void run_dialog_child(int argc, char** argv)
{
    ::close(kDialogImageDescriptor);
    DialogChannel channel(kDialogChannelDescriptor);
    nlohmann::json start;
    if (!channel.wait(start, -1) || start.value("do", std::string()) != "start")
        leave(2, "it was not told what to show");
    const pid_t program = start.value("program", 0);
    if (::getppid() != program)
        leave(3, "the program that asked for it has gone");
    watch_the_program(program, start.value("display", std::string()));
    try {
        app::set_application_folders(
            app::utf8_to_wide_lossy(start.value("dataFolder", std::string())),
            app::utf8_to_wide_lossy(start.value("installationFolder", std::string())));
        QCoreApplication::setAttribute(Qt::AA_EnableHighDpiScaling);
        QGuiApplication::setHighDpiScaleFactorRoundingPolicy(
            Qt::HighDpiScaleFactorRoundingPolicy::PassThrough);
        // The program's Qt options follow this process's own argument.
        std::vector<char*> arguments{argv[0]};
        for (int i = 2; i < argc; ++i)
            arguments.push_back(argv[i]);
        arguments.push_back(nullptr);
        int count = static_cast<int>(arguments.size()) - 1;
        QApplication application(count, arguments.data());
        // The dialog's end is no end of the process: the question about the
        // name may follow.
        QApplication::setQuitOnLastWindowClosed(false);
        QApplication::setWindowIcon(app::cached_pixmap(L"main_icon.png"));
        load_dark_theme();
        try {
            Localization::loadLanguage(
                app::utf8_to_wide_lossy(start.value("language", std::string("en-US"))));
        } catch (const std::exception& e) {
            std::fprintf(stderr, "The file dialog's language cannot be loaded: %s\n", e.what());
        }
        forget_dialog_places(QString::fromStdString(start.value("settingsFolder", std::string())));
        DialogServer server(channel, start);
        server.prepare();
        QApplication::exec();
    } catch (const std::exception& e) {
        std::fprintf(stderr, "The file dialog failed: %s\n", e.what());
    }
    leave(4, "it failed");
}

} // namespace application
