#include "application/qt_context.h"

#include "app/AppFolders.h"
#include "app/EndStep.h"
#include "app/FolderCalls.h"
#include "app/GlDrivers.h"
#include "app/Localization.h"
#include "app/ProductInfo.h"
#include "app/ProgramEnd.h"
#include "app/RefusedFile.h"
#include "app/SettingsFolderLock.h"
#include "app/TextFile.h"
#include "app/Utf8.h"
#include "application/BoxKeyGuard.h"
#include "application/ControllerWiring.h"
#include "application/DisplayLoss.h"
#include "application/EditorWheelGuard.h"
#include "application/EndingInput.h"
#include "application/FileDialogFilters.h"
#include "application/ModalLoopGuard.h"
#include "application/OffscreenDrawingLock.h"
#include "application/QtDesktopServices.h"
#include "application/QtOptions.h"
#include "application/TerminationSignals.h"
#include "application/ThemePalette.h"
#include "device/VideoDeviceController.h"
#include "kyrgx/FontCache.h"
#include "kyrgx/Graphics.h"
#include "kyrgx/ImageDescriptor.h"
#include "kyrgx/opengl/Pixelbuffer.h"
#include "kyrgx/qt/PixmapCache.h"
#include "kyrgx/qt/QtGraphicsContext.h"
#include "kyrgx/qt/QtGraphicsDriver.h"
#include "model/MainModel.h"
#include "model/MainViewController.h"
#include "model/WindowSettings.h"
#include "panels/PropertyItemBuilder.h"
#include "views/QtMainView.h"

#include <QApplication>
#include <QFileInfo>
#include <QThread>
#include <QTimer>
#include <QUrl>
#include <algorithm>
#include <clocale>
#include <filesystem>
#include <optional>
#include <spdlog/spdlog.h>
#include <utility>
#include <vector>

namespace fs = std::filesystem;

namespace application {

namespace {

QString q(const std::wstring& s)
{
    return QString::fromStdWString(s);
}
std::wstring w(const QString& s)
{
    return s.toStdWString();
}

// Whether the path lies in the folder (at any depth).
bool lies_in(const std::wstring& path, const fs::path& folder)
{
    try {
        const fs::path file = app::path_from_wide(path).lexically_normal();
        const auto mismatch = std::mismatch(folder.begin(), folder.end(), file.begin(), file.end());
        return mismatch.first == folder.end() && mismatch.second != file.end();
    } catch (const std::exception&) {
        return false;
    }
}

// How often the close after a termination signal looks whether the dialogs
// it ended have returned.
constexpr int kUnwindPollMs = 10;

// The user's folders that a save dialog makes where they are missing.
std::vector<std::wstring> user_folders()
{
    std::vector<std::wstring> folders;
    for (const int code : {app::kFolderPictures, app::kFolderDocuments}) {
        try {
            folders.push_back(app::get_known_folder(code));
        } catch (const std::exception& e) {
            spdlog::warn("qt_context::user_folders() failed: {}", e.what());
        }
    }
    return folders;
}

} // namespace

qt_context::qt_context()
    : desktop_(std::make_shared<QtDesktopServices>()), offscreenFonts_(std::make_shared<kyrgx::FontCache>())
{
}

qt_context::~qt_context() = default;

void qt_context::setTitle(const std::string& title)
{
    title_ = title;
}

kyrgx::Vec2<float> qt_context::dpi()
{
    return dpi_;
}

bool qt_context::highDpi()
{
    return highDpi_;
}

std::shared_ptr<kyrgx::OpenGL::Pixelbuffer> qt_context::makePixelBuffer(int32_t width, int32_t height,
                                                                        int32_t stride, int32_t format)
{
    if (width < 0 || height < 0 || stride < 0)
        throw std::invalid_argument("makePixelBuffer: negative size");
    return std::make_shared<kyrgx::OpenGL::Pixelbuffer>(
        static_cast<uint32_t>(width), static_cast<uint32_t>(height), static_cast<uint32_t>(stride),
        static_cast<kyrgx::PixelFormat>(format), 0u);
}

namespace {

// The surface of one offscreen Graphics: the caller's pixels painted with the
// context's one painter. It holds the offscreen drawing lock while an image is
// begun: from its making (or a later beginImage) until endImage, so a Graphics
// kept from one image to the next (a recording's frames) blocks nobody between
// them. Members go in reverse order: the surface (which ends painting), then
// the lock.
class LockedImageSurface : public kyrgx::graphics_context {
public:
    LockedImageSurface(QPainter* painter, const kyr_kelvane::image_descriptor& image, bool alpha)
        : token_(OffscreenDrawingLock::instance().acquire()),
          surface_(std::make_unique<app::QtView::QtGraphicsContext>(
              painter, image.data, static_cast<int>(image.width), static_cast<int>(image.height), image.pitch,
              image.format, alpha))
    {
    }

    bool beginImage(void* data, int width, int height, int stride, kyrgx::PixelFormat format,
                    bool alpha) override
    {
        endImage();
        token_ = OffscreenDrawingLock::instance().acquire();
        bool begun = false;
        try {
            begun = surface_->beginImage(data, width, height, stride, format, alpha);
        } catch (...) {
            endImage();
            throw;
        }
        if (!begun)
            endImage();
        return begun;
    }
    void endImage() override
    {
        surface_->endImage();
        token_.reset();
    }

    bool isKeyDown(int key) const override { return surface_->isKeyDown(key); }
    int pressCount(int key) const override { return surface_->pressCount(key); }
    void endFrame() override { surface_->endFrame(); }
    bool isActive() const override { return surface_->isActive(); }
    kyrgx::MouseState mouseState() const override { return surface_->mouseState(); }
    int width() const override { return surface_->width(); }
    int height() const override { return surface_->height(); }

private:
    OffscreenDrawingLock::Token token_;
    std::unique_ptr<app::QtView::QtGraphicsContext> surface_;
};

// One offscreen drawing job. Members go in reverse order: the Graphics, the
// driver, then the surface (which ends painting and frees the lock).
struct OffscreenJob {
    std::shared_ptr<LockedImageSurface> surface;
    std::shared_ptr<app::QtView::QtGraphicsDriver> driver;
    std::shared_ptr<kyrgx::Graphics> graphics;
};

} // namespace

std::shared_ptr<kyrgx::Graphics> qt_context::makeGraphics(const kyr_kelvane::image_descriptor& image,
                                                          bool alpha)
{
    auto job = std::make_shared<OffscreenJob>();
    job->surface = std::make_shared<LockedImageSurface>(&painter_, image, alpha);
    const QRect target(0, 0, static_cast<int>(image.width), static_cast<int>(image.height));
    job->driver = std::make_shared<app::QtView::QtGraphicsDriver>(&painter_, target);
    job->graphics = std::make_shared<kyrgx::Graphics>(job->driver, job->surface);
    job->graphics->setFontCache(offscreenFonts_);
    return std::shared_ptr<kyrgx::Graphics>(job, job->graphics.get());
}

void qt_context::setDesktopServices(std::shared_ptr<IDesktopServices> services)
{
    desktop_ = std::move(services);
}

void qt_context::setSettingsFolderLock(std::shared_ptr<app::SettingsFolderLock> lock)
{
    folderLock_ = std::move(lock);
}

void qt_context::run(int argc, char** argv)
{
    // The live view draws with OpenGL through GLX: prefer X11 unless the user chose.
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "xcb");

    QApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    if (highDpi_) {
        QApplication::setAttribute(Qt::AA_EnableHighDpiScaling);
        QApplication::setHighDpiScaleFactorRoundingPolicy(Qt::HighDpiScaleFactorRoundingPolicy::PassThrough);
    }

    argc_ = argc;
    app::ProgramEnd::reset();
    // The end's last step, the Qt application's, is timed once the window went.
    std::optional<app::EndStep> applicationEnd;
    const std::vector<std::string> arguments(argv, argv + argc);
    auto application = std::make_unique<QApplication>(argc_, argv);
    // The options Qt took out of the arguments: the dialogs' process gets them too.
    set_program_qt_options(qt_options_taken(arguments, std::vector<std::string>(argv, argv + argc_)));
    // From here until the Qt application is gone a lost display ends the
    // program as a termination signal does, without the display: Qt would end
    // the process at its next look at it, in any box or loop of the run.
    const DisplayLoss displayLoss([this] { endWithoutDisplay(); });
    // Widgets must not outlive the QApplication, also when start-up throws: the
    // controller and the window go before it; the model (with its save thread)
    // stays with the context.
    struct ReleaseWidgets {
        qt_context* self;
        std::optional<app::EndStep>& next;
        ~ReleaseWidgets()
        {
            const app::EndStep step("closing the window");
            self->controller_.reset();
            self->view_.reset();
            self->modalLoops_ = nullptr; // goes with the Qt application
            app::clear_pixmap_cache();
#if defined(__SANITIZE_ADDRESS__)
            // The leak check at exit names the driver's process-lifetime
            // caches only while the driver is loaded.
            app::keep_gl_drivers_loaded();
#endif
            next.emplace("the Qt application's end");
        }
    } releaseWidgets{this, applicationEnd};
    std::setlocale(LC_NUMERIC, "C"); // numbers in files and logs never follow the locale
    // Scrolling a dock or dialog changes no editor the user has not clicked.
    application->installEventFilter(new EditorWheelGuard(application.get()));
    // A key meant for the window does not answer a box as it opens.
    application->installEventFilter(new BoxKeyGuard(application.get()));
    modalLoops_ = new ModalLoopGuard(application.get());
    application->installEventFilter(modalLoops_);

    QApplication::setWindowIcon(get_pixmap(L"main_icon.png"));
    QApplication::setOrganizationName(QStringLiteral("Kelvane Europe GmbH"));
    QApplication::setOrganizationDomain(QStringLiteral("kelvane.example"));
    QApplication::setApplicationName(QString::fromUtf8(title_.c_str()));
    QApplication::setApplicationVersion(QString::fromStdString(app::get_version()));

    loadStyleSheet();
    checkSettingsFolder();

    const std::wstring settingsFolder = app::get_settings_directory();
    // Settings files refused at reading and kept aside before they were
    // written over, and those of the settings folder that could not be
    // written (a full disk): told in one box once the window has closed. A
    // later write that succeeds takes a file off the list.
    auto files = std::make_shared<SettingsFiles>();
    files->folder = settingsFolder;
    files_ = files;
    app::set_refused_file_notice([files](const std::wstring&, const std::wstring& copy) {
        std::lock_guard lock(files->mutex);
        files->kept.push_back(copy);
    });
    app::set_write_notice([files, folder = app::path_from_wide(settingsFolder).lexically_normal()](
                              const std::wstring& path, const std::string& failure) {
        if (!lies_in(path, folder))
            return;
        std::lock_guard lock(files->mutex);
        if (failure.empty())
            files->unsaved.erase(path);
        else
            files->unsaved[path] = failure;
    });
    struct ForgetNotices {
        ~ForgetNotices()
        {
            app::set_refused_file_notice({});
            app::set_write_notice({});
        }
    } forgetNotices;

    const app::WindowSettings settings = app::load_window_settings();
    Localization::loadLanguage(settings.language);

    // Held until the run ends (main's until the log ends): a copy started
    // meanwhile sees this one.
    const std::shared_ptr<app::SettingsFolderLock> folderLock =
        folderLock_ ? folderLock_ : std::make_shared<app::SettingsFolderLock>(settingsFolder);
    if (folderLock->othersRunning() && !goOnBesideAnotherCopy(settingsFolder)) {
        spdlog::info("The program ends: another copy uses the settings folder.");
        return;
    }

    // The camera controllers build the panels' feature lists with it.
    app::VideoDeviceController::setPropertyItemsBuilder(VSXUtil::init_properties);
    model_ = std::make_shared<app::MainModel>();
    const kyrgx::Vec2<int> size = settings.bottomRight - settings.topLeft;
    view_ =
        std::make_shared<app::QtMainView>(settings.topLeft.x, settings.topLeft.y, size.x, size.y, nullptr);
    app::ControllerServices services = controller_services([this] { return !ending(); });
    services.windowSettings = settings; // the file is read once: a refusal is logged once
    controller_ = std::make_unique<MainViewController>(std::shared_ptr<app::IMainView>(view_, view_.get()),
                                                       model_, std::move(services));

    // The end waits for long work (videos being finished) with the window
    // painting and the requests to end coming in: a second close or signal
    // cuts that work short. The user's other input goes nowhere then.
    application->installEventFilter(new EndingInput(view_.get(), application.get()));
    app::ProgramEnd::setEventStep([] {
        QCoreApplication::processEvents(app::ProgramEnd::requests() > 0 ? QEventLoop::AllEvents
                                                                        : QEventLoop::ExcludeUserInputEvents);
    });
    struct ForgetEventStep {
        ~ForgetEventStep() { app::ProgramEnd::setEventStep({}); }
    } forgetEventStep;

    view_->show();
    desktop_->prepareDialogs();
    // Until here a termination signal ends the process at once; from here on
    // it closes the window the way the user's close does.
    auto termination = std::make_unique<TerminationSignals>([this] { terminate(); });
    spdlog::info("Start-up done: the main window is shown");
    const int code = QApplication::exec();
    closed_ = true;
    desktop_->releaseDialogs();
    termination.reset();
    // The settings are written. The images still queued are written while the
    // log still records, but a write that hangs does not keep the program.
    model_->finish_saving();
    // A close by a termination signal ends the program without waiting on a
    // box: the log names the kept files and the failed writes.
    if (!ending()) {
        try {
            tellSettingsFiles(*files);
        } catch (const std::exception& e) {
            spdlog::error("qt_context::tellSettingsFiles() failed: {}", e.what());
        }
    } else {
        logUnsavedFiles(*files);
    }

    if (code == -1) {
        spdlog::info("Changed language; restart application: path = {}",
                     QCoreApplication::applicationFilePath().toStdString());
        folderLock->release(); // the new copy is the same user's, not another one
        restart(argc_, argv);
    }
}

void qt_context::logUnsavedFiles(SettingsFiles& files)
{
    std::lock_guard lock(files.mutex);
    for (const auto& [path, failure] : files.unsaved)
        spdlog::error("Not saved: '{}': {}", app::wide_to_utf8(path), failure);
}

void qt_context::endWithoutDisplay()
{
    // No box shows from now on, and a dialog below on the stack never returns.
    ending_ = true;
    // The end as a termination signal's; no further request can come (no
    // window, no event loop to deliver a signal), so the wait for videos
    // being finished is cut short after a limit instead.
    app::ProgramEnd::request();
    app::ProgramEnd::limitWait(finishWaitWithoutDisplay_);
    if (controller_) {
        controller_->on_ending();
        // The close that the window's close and the event loop's end run
        // (unless they ran already): the settings, the cameras, the plug-ins.
        if (!closed_)
            controller_->end_without_display();
    }
    if (model_)
        model_->finish_saving();
    if (const std::shared_ptr<SettingsFiles> files = files_.lock())
        logUnsavedFiles(*files);
}

void qt_context::loadStyleSheet()
{
    load_dark_theme();
}

void qt_context::checkSettingsFolder()
{
    std::string reason;
    try {
        app::usable_settings_directory();
        return;
    } catch (const std::exception& e) {
        reason = e.what();
    }
    try {
        Localization::loadLanguage(L"en-US"); // the language chosen is stored in that folder
    } catch (const std::exception& e) {
        spdlog::warn("qt_context::checkSettingsFolder() failed: {}", e.what());
    }
    {
        // From here a termination signal closes the box as its OK does. The
        // box's own record in the log gives the reason, once.
        TerminationSignals closeBox([this] { endDialogs(); });
        const QString text = q(Localization::getString("Messages/CannotStart"))
                                 .replace(QStringLiteral("{}"), q(app::utf8_to_wide_lossy(reason)));
        desktop_->showError(nullptr, q(Localization::getString("Messages/ErrorMessageTitle")), text);
    }
    throw SettingsFolderUnusable(reason);
}

bool qt_context::goOnBesideAnotherCopy(const std::wstring& folder)
{
    const auto text = [](const char* key) { return q(Localization::getString(key)); };
    const QString question = text("Messages/AnotherCopyRunning").replace(QStringLiteral("{}"), q(folder));
    // From here a termination signal closes the box as its Quit does.
    TerminationSignals closeBox([this] { endDialogs(); });
    const bool goOn = desktop_->ask(nullptr, text("Messages/SettingsInUseTitle"), question,
                                    text("Messages/GoOn"), text("Messages/Quit"));
    return goOn && !ending();
}

void qt_context::tellSettingsFiles(SettingsFiles& files)
{
    std::vector<std::wstring> kept;
    std::map<std::wstring, std::string> unsaved;
    {
        std::lock_guard lock(files.mutex);
        kept.swap(files.kept);
        unsaved.swap(files.unsaved);
    }
    if (kept.empty() && unsaved.empty())
        return;
    QStringList parts;
    if (!kept.empty()) {
        QStringList lines;
        for (const std::wstring& copy : kept)
            lines << q(copy);
        parts << q(Localization::getString("Messages/RefusedFilesKept"))
                     .replace(QStringLiteral("{}"), lines.join('\n'));
    }
    if (!unsaved.empty()) {
        // Every file lies in the settings folder: the box names the folder
        // once and each file by its name in it.
        const fs::path folder = app::path_from_wide(files.folder).lexically_normal();
        QStringList lines;
        for (const auto& [path, failure] : unsaved) {
            const fs::path name = app::path_from_wide(path).lexically_normal().lexically_relative(folder);
            lines << q(app::path_to_wide(name)) + QStringLiteral(": ") + QString::fromUtf8(failure.c_str());
        }
        // The names go in whatever they hold: neither is read for the other's mark.
        QStringList around =
            q(Localization::getString("Messages/SettingsNotSaved")).split(QStringLiteral("{1}"));
        for (QString& side : around)
            side.replace(QStringLiteral("{0}"), q(files.folder));
        parts << around.join(lines.join('\n'));
    }
    // From here a termination signal closes the box as its OK does.
    TerminationSignals closeBox([this] { endDialogs(); });
    desktop_->showError(nullptr, q(Localization::getString("Messages/ErrorMessageTitle")),
                        parts.join(QStringLiteral("\n\n")));
}

bool qt_context::ending() const
{
    return ending_;
}

void qt_context::endDialogs()
{
    ending_ = true;
    // A dialog ended now is ended by the program, not by the user's Cancel.
    if (controller_)
        controller_->on_ending();
    // The dialogs, boxes and menus open (a box of the start-up, say) end as
    // their Cancel would, and none opens from now on.
    if (modalLoops_)
        modalLoops_->endAll();
}

void qt_context::terminate()
{
    // Each signal is a request to end, counted as it comes
    // (TerminationSignals): the first closes the window, a later one cuts
    // short what the end waits for.
    spdlog::info("Termination asked for: the program ends");
    // The code that waited in a dialog goes on and returns. The window then
    // closes as the user's close does (settings written, cameras closed), and
    // the event loop ends even when a dialog or a floating dock would have
    // kept it.
    endDialogs();
    if (!std::exchange(closeScheduled_, true))
        closeOnceUnwound();
}

void qt_context::closeOnceUnwound()
{
    // A signal comes in the event loop of whatever dialog or box is open. The
    // dialogs ended above leave their loops only after this call, and the
    // code that opened them (a plug-in's button, a camera's failure) goes on
    // from there with its plug-in, workspace and cameras: closing the window
    // now would shut the plug-ins down and close the cameras beneath it. The
    // close waits until only run's own loop is left.
    if (QThread::currentThread()->loopLevel() > 1) {
        QTimer::singleShot(kUnwindPollMs, qApp, [this] { closeOnceUnwound(); });
        return;
    }
    if (view_)
        view_->close();
    if (QThread::currentThread()->loopLevel() > 0)
        QCoreApplication::exit(0);
}

void qt_context::deleteController()
{
    controller_.reset();
}

QPixmap qt_context::get_pixmap(const std::wstring& name)
{
    return app::cached_pixmap(name);
}

QWidget* qt_context::dialogParent() const
{
    return view_.get();
}

bool qt_context::mayWrite(const std::wstring& path, app::ReplaceAgreement* agreement) const
{
    // What the name holds as the user is asked is the file the user agrees
    // to replace; a file that takes the name while the question is open is
    // not. The look happens where a folder that does not answer holds only
    // the question (the desktop services'); no question once the program ends.
    if (ending())
        return false;
    app::ReplaceAgreement asked{app::wide_to_utf8(path), std::nullopt};
    const bool may = desktop_->mayReplace(dialogParent(), q(path), asked);
    if (agreement)
        *agreement = asked;
    return may && !ending();
}

bool qt_context::openFile(const std::wstring& title, const std::wstring& allFilesLabel,
                          const FileFilters& filters, std::wstring& path, std::wstring& directory)
{
    if (ending())
        return false;
    const std::wstring start = dialog_folder(directory, {});
    if (withoutStart(start, directory))
        return false;
    QString selected = filters.empty() ? QString() : q(filter_entry(filters.front()));
    const QString chosen = desktop_->getOpenFileName(dialogParent(), q(title), q(start),
                                                     q(build_filter_text(allFilesLabel, filters)), &selected);
    if (chosen.isEmpty())
        return false;
    path = w(chosen);
    directory = parent_directory(path);
    return true;
}

bool qt_context::saveFile(const std::wstring& title, const std::wstring& allFilesLabel,
                          const FileFilters& filters, std::wstring& path, std::wstring& directory,
                          ReplaceQuestion question, app::ReplaceAgreement* agreement)
{
    if (ending())
        return false;
    const std::wstring start = dialog_folder(directory, user_folders());
    if (withoutStart(start, directory))
        return false;
    QString selected = filters.empty() ? QString() : q(filter_entry(filters.front()));
    // The dialog would ask about the name as typed, before an extension is
    // added; the question comes from here or from the caller instead.
    const QString chosen = desktop_->getSaveFileName(dialogParent(), q(title), q(start),
                                                     q(build_filter_text(allFilesLabel, filters)), &selected,
                                                     QFileDialog::DontConfirmOverwrite);
    if (chosen.isEmpty())
        return false;
    std::wstring result = w(chosen);
    if (file_extension(result).empty()) {
        for (const auto& filter : filters) {
            if (q(filter_entry(filter)).trimmed() == selected.trimmed()) {
                result += filter.second;
                break;
            }
        }
    }
    if (question == ReplaceQuestion::Context && !mayWrite(result, agreement))
        return false;
    path = result;
    directory = parent_directory(result);
    return true;
}

bool qt_context::saveImage(const std::wstring& title, std::wstring& path, std::wstring& directory,
                           app::ReplaceAgreement* agreement)
{
    std::wstring result;
    std::wstring folder = dialog_folder(directory, user_folders());
    if (withoutStart(folder, directory))
        return false;
    if (!chooseImageFile(title, result, folder) || !mayWrite(result, agreement))
        return false;
    path = result;
    directory = folder;
    return true;
}

bool qt_context::chooseImageFile(const std::wstring& title, std::wstring& path, std::wstring& directory)
{
    if (ending())
        return false;
    // The start was chosen off the GUI thread: no look at it here. Without
    // one, the dialog would start in the working folder.
    const std::wstring start = directory.empty() ? dialog_folder(directory, user_folders()) : directory;
    if (withoutStart(start, directory))
        return false;
    QString selected;
    const QString chosen =
        desktop_->getSaveFileName(dialogParent(), q(title), q(start), q(image_filter_text()), &selected,
                                  QFileDialog::DontConfirmOverwrite);
    if (chosen.isEmpty())
        return false;
    const std::wstring typed = w(chosen);
    path = replace_extension(typed, image_extension_for(w(selected), typed));
    directory = parent_directory(path);
    return true;
}

bool qt_context::withoutStart(const std::wstring& start, const std::wstring& asked) const
{
    if (!start.empty())
        return false;
    std::wstring folder = asked;
    if (folder.empty()) {
        try {
            folder = app::get_known_folder(app::kFolderPictures);
        } catch (const std::exception&) { // no name for it: the message names none
        }
    }
    const app::FolderNotAnswering refusal(app::path_from_wide(folder));
    spdlog::warn("No file dialog opens: no folder to start it in answered, nor could an empty one be made "
                 "('{}' does not answer)",
                 app::wide_to_utf8(folder));
    desktop_->showError(dialogParent(), q(Localization::getString("Messages/ErrorMessageTitle")),
                        q(refusal.shown()));
    return true;
}

std::shared_ptr<void> qt_context::holdKeysForDialog()
{
    return desktop_->holdKeys();
}

bool qt_context::askReplaceFile(const std::wstring& path)
{
    if (ending())
        return false;
    return desktop_->confirmOverwrite(dialogParent(), q(path));
}

bool qt_context::chooseDirectory(const std::wstring& start, std::wstring& directory)
{
    if (ending()) {
        directory.clear();
        return false;
    }
    const std::wstring from = dialog_folder(start, {});
    if (withoutStart(from, start)) {
        directory.clear();
        return false;
    }
    directory = w(desktop_->getExistingDirectory(nullptr, QStringLiteral("Open Directory"), q(from)));
    return !directory.empty();
}

bool qt_context::getText(const std::wstring& title, const std::wstring& label, std::wstring& text)
{
    if (ending())
        return false;
    bool ok = false;
    const QString answer = desktop_->getText(nullptr, q(title), q(label), &ok);
    if (!ok || answer.isEmpty())
        return false;
    text = w(answer);
    return true;
}

void qt_context::openWithDesktop(const std::wstring& path)
{
    desktop_->openUrl(QUrl::fromLocalFile(q(path)));
}

void qt_context::exit(int code)
{
    QCoreApplication::exit(code);
}

void qt_context::restart(int argc, char** argv)
{
    QStringList arguments;
    if (argc > 1 && argv[1])
        arguments << QString::fromLocal8Bit(argv[1]);
    desktop_->startDetached(QCoreApplication::applicationFilePath(), arguments);
}

} // namespace application
