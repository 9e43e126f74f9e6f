#pragma once

#include "app/IApplicationContext.h"
#include "application/IDesktopServices.h"

#include <QPainter>
#include <QPixmap>
#include <chrono>
#include <map>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <vector>

class MainViewController;

namespace kyrgx {
class FontCache;
}

namespace app {
class MainModel;
class QtMainView;
class SettingsFolderLock;
} // namespace app

namespace application {

// How run ends the start-up when the settings folder cannot be used (a file in
// its place, it cannot be made, nothing can be written in it): the user was
// told in a box, and the log named the folder with the reason.
class SettingsFolderUnusable : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The application context of the program: owns the Qt application, builds the
// model, the main window and the main controller, runs the event loop and
// restarts the program after a language change.
class ModalLoopGuard;

class qt_context : public IApplicationContext {
public:
    qt_context();
    ~qt_context() override;

    void setTitle(const std::string& title) override;
    void run(int argc, char** argv) override;
    void deleteController() override;
    kyrgx::Vec2<float> dpi() override;
    bool highDpi() override;
    // Throws std::invalid_argument for a negative size or stride.
    std::shared_ptr<kyrgx::OpenGL::Pixelbuffer> makePixelBuffer(int32_t width, int32_t height, int32_t stride,
                                                                int32_t format) override;
    // Paints with the context's one painter under the offscreen drawing lock,
    // held while an image is begun: until the Graphics is released or its
    // context's endImage, and again from a later beginImage. Throws
    // std::runtime_error for a pixel format the painter cannot draw into; the
    // lock is then free again. Every offscreen Graphics shares the context's
    // fonts, so their glyph pages are rendered once, not per drawing.
    std::shared_ptr<kyrgx::Graphics> makeGraphics(const kyr_kelvane::image_descriptor& image,
                                                  bool alpha) override;
    bool openFile(const std::wstring& title, const std::wstring& allFilesLabel, const FileFilters& filters,
                  std::wstring& path, std::wstring& directory) override;
    using IApplicationContext::saveFile;
    using IApplicationContext::saveImage;
    bool saveFile(const std::wstring& title, const std::wstring& allFilesLabel, const FileFilters& filters,
                  std::wstring& path, std::wstring& directory, ReplaceQuestion question,
                  app::ReplaceAgreement* agreement) override;
    bool saveImage(const std::wstring& title, std::wstring& path, std::wstring& directory,
                   app::ReplaceAgreement* agreement) override;
    bool chooseImageFile(const std::wstring& title, std::wstring& path, std::wstring& directory) override;
    bool askReplaceFile(const std::wstring& path) override;
    std::shared_ptr<void> holdKeysForDialog() override;
    bool chooseDirectory(const std::wstring& start, std::wstring& directory) override;
    bool getText(const std::wstring& title, const std::wstring& label, std::wstring& text) override;
    void openWithDesktop(const std::wstring& path) override;
    void exit(int code) override;
    void restart(int argc, char** argv) override;

    // The pixmap of a file in the data folder, loaded once; a missing file
    // gives a null pixmap, and so does every later request for it. The cache
    // itself (app::cached_pixmap) sits below the views, which use it too.
    QPixmap get_pixmap(const std::wstring& name);

    // Installs the style sheet of the data folder's "dark-theme.txt" on the
    // application ("_DATA_PATH_" stands for the data folder) with the dark
    // palette that goes with it; a missing file leaves Qt's default style.
    void loadStyleSheet();

    // The settings folder must be usable: the program keeps its settings,
    // camera states, measurements and scripts there, and a session whose every
    // change is lost at exit would be worse than none. One that is not is named
    // with the reason in a message box ("Messages/CannotStart"), after which
    // std::runtime_error with the reason ends the start-up.
    void checkSettingsFolder();

    // Another running copy of the program uses the settings folder: both
    // would open the cameras of its camera list, and the one that closes last
    // writes the list. Asks the user ("Messages/AnotherCopyRunning") before
    // any camera opens; true to go on as usual, false to quit (the Quit
    // button, Escape, or a termination signal while the box is open).
    bool goOnBesideAnotherCopy(const std::wstring& folder);

    // What a termination signal does once the window is shown: counts a
    // request to end the program (app::ProgramEnd), ends every dialog, box
    // and menu that is open, keeps any further one from opening, closes the
    // window as the user's close does and ends the event loop (when one
    // runs). Called again while the end waits for videos being finished, it
    // cuts their finishes short.
    void terminate();

    // True once the program is ending (a termination signal): the dialog
    // operations then answer as cancelled without showing anything.
    bool ending() const;

    // How long the end after a lost display waits for videos being finished
    // before it cuts them short, keeping the frames encoded so far: no one
    // can ask for the end again then. A minute by default.
    void setFinishWaitWithoutDisplay(std::chrono::milliseconds limit) { finishWaitWithoutDisplay_ = limit; }

    // Replaces the dialogs and process services (tests).
    void setDesktopServices(std::shared_ptr<IDesktopServices> services);

    // The lock on the settings folder that main took before it started the
    // log; run asks the question of a second copy from it, and gives it back
    // before a restart. Without one, run takes its own for the run.
    void setSettingsFolderLock(std::shared_ptr<app::SettingsFolderLock> lock);

    // The fonts of every offscreen Graphics.
    const std::shared_ptr<kyrgx::FontCache>& offscreenFonts() const { return offscreenFonts_; }

    // The main window, while the context holds one.
    std::shared_ptr<app::QtMainView> mainView() const { return view_; }

private:
    // Marks the program as ending and ends every open dialog, box and menu;
    // none opens afterwards.
    void endDialogs();

    // What became of the settings files during the run, as the writing
    // threads report it: the copies of refused files kept aside, and the
    // files of the settings folder whose last write failed, with the reason.
    struct SettingsFiles {
        std::wstring folder; // the settings folder
        std::mutex mutex;
        std::vector<std::wstring> kept;
        std::map<std::wstring, std::string> unsaved;
    };
    // Tells the user in one box where the refused settings files of the run
    // were kept ("Messages/RefusedFilesKept") and which settings could not be
    // saved, and why ("Messages/SettingsNotSaved": the folder, then each file
    // by its name in it with the reason); nothing when neither happened.
    void tellSettingsFiles(SettingsFiles& files);

    // Logs each file of the settings folder whose last write failed
    // ("Not saved: '<path>': <reason>"), in place of the box.
    void logUnsavedFiles(SettingsFiles& files);

    // The end when the display is gone (DisplayLoss): what the close by a
    // termination signal saves, without the display: no event processed, no
    // window touched, no box (the unsaved files are logged).
    void endWithoutDisplay();

    // Closes the window and ends the event loop once every dialog and box
    // that is open has ended and the code that opened it has returned to
    // run's event loop: that code (a plug-in's, say) must not find its plug-in
    // and the cameras gone beneath it.
    void closeOnceUnwound();

    QWidget* dialogParent() const;
    // True when the path may be written: it does not exist, or the user
    // said it may be replaced. agreement (when given) receives what the name
    // held as the user was asked, or that it was free.
    bool mayWrite(const std::wstring& path, app::ReplaceAgreement* agreement) const;
    // True when a dialog has no folder to start in (no candidate answered and
    // no empty one could be made): the user is told that the folder asked
    // for does not answer, and no dialog opens. Without a start, Qt's dialog
    // would start in the working folder.
    bool withoutStart(const std::wstring& start, const std::wstring& asked) const;

    std::shared_ptr<app::MainModel> model_;
    std::shared_ptr<app::QtMainView> view_;
    std::unique_ptr<MainViewController> controller_;
    std::string title_;
    kyrgx::Vec2<float> dpi_{96.0f, 96.0f};
    bool highDpi_ = true;
    std::shared_ptr<IDesktopServices> desktop_;
    int argc_ = 0;
    QPainter painter_; // every offscreen Graphics paints with it, one at a time
    std::shared_ptr<kyrgx::FontCache> offscreenFonts_;
    ModalLoopGuard* modalLoops_ = nullptr; // owned by the Qt application while run runs
    std::shared_ptr<app::SettingsFolderLock> folderLock_;
    bool ending_ = false;
    bool closeScheduled_ = false;
    bool closed_ = false;                // the run's event loop has ended: the window closed
    std::weak_ptr<SettingsFiles> files_; // the run's
    std::chrono::milliseconds finishWaitWithoutDisplay_ = std::chrono::minutes(1);
};

} // namespace application
