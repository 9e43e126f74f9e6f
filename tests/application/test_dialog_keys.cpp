// The file dialogs' own process on a real X display (an Xvfb of the tests'
// own, no window manager, no other program's windows to take the keyboard
// from the dialog): what the user types from the click on lands in the dialog, in
// the order typed, however the keyboard moves between the program's window
// and the dialog's; the dialog has the keyboard while it is open; and a
// dialog given up goes from the screen even while its process cannot end.
// Keys and clicks come from the display's test extension, as a user's do.

#include "app/AppFolders.h"
#include "app/Localization.h"
#include "app/Utf8.h"
#include "application/DialogChildren.h"
#include "application/DialogProcess.h"
#include "application/DialogWaitNotice.h"
#include "application/QtDesktopServices.h"
#include "support/DialogLooking.h"
#include "support/HungFolder.h"
#include "support/ScopedEnv.h"
#include "support/TempHome.h"
#include "support/VirtualDisplay.h"
#include "support/WaitLimit.h"

#include <QApplication>
#include <QDialog>
#include <QGuiApplication>
#include <QTest>
#include <QTimer>
#include <QWidget>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <gtest/gtest.h>
#include <memory>
#include <string>
#include <sys/syscall.h>
#include <thread>
#include <unistd.h>
#include <vector>
#include <xcb/xcb.h>
#include <xcb/xtest.h>

namespace fs = std::filesystem;

namespace {

// A user at the display: keys and clicks through the test extension, which
// the display hands to whatever window has the keyboard or the pointer.
class User {
public:
    User()
    {
        connection_ = xcb_connect(nullptr, nullptr);
        if (xcb_connection_has_error(connection_))
            return;
        const xcb_setup_t* setup = xcb_get_setup(connection_);
        root_ = xcb_setup_roots_iterator(setup).data->root;
        first_ = setup->min_keycode;
        const int count = setup->max_keycode - setup->min_keycode + 1;
        xcb_get_keyboard_mapping_reply_t* map = xcb_get_keyboard_mapping_reply(
            connection_, xcb_get_keyboard_mapping(connection_, first_, static_cast<uint8_t>(count)), nullptr);
        if (!map)
            return;
        perCode_ = map->keysyms_per_keycode;
        const xcb_keysym_t* symbols = xcb_get_keyboard_mapping_keysyms(map);
        symbols_.assign(symbols, symbols + xcb_get_keyboard_mapping_keysyms_length(map));
        free(map);
    }
    ~User() { xcb_disconnect(connection_); }
    User(const User&) = delete;
    User& operator=(const User&) = delete;

    bool ready() const { return !xcb_connection_has_error(connection_) && !symbols_.empty(); }

    // Types letters, digits, '.', '/', '-', '\n' (Return) and '\x1b'
    // (Escape), a key after the other.
    void type(const std::string& text, std::chrono::milliseconds between = std::chrono::milliseconds(0))
    {
        const uint8_t shift = codeOf(0xffe1); // Shift_L
        for (const char c : text) {
            const bool upper = c >= 'A' && c <= 'Z';
            const xcb_keysym_t symbol = c == '\n'     ? 0xff0d // Return
                                        : c == '\x1b' ? 0xff1b // Escape
                                        : upper       ? static_cast<xcb_keysym_t>(c - 'A' + 'a')
                                                      : static_cast<xcb_keysym_t>(c);
            const uint8_t code = codeOf(symbol);
            if (upper)
                xcb_test_fake_input(connection_, XCB_KEY_PRESS, shift, XCB_CURRENT_TIME, XCB_NONE, 0, 0, 0);
            xcb_test_fake_input(connection_, XCB_KEY_PRESS, code, XCB_CURRENT_TIME, XCB_NONE, 0, 0, 0);
            xcb_test_fake_input(connection_, XCB_KEY_RELEASE, code, XCB_CURRENT_TIME, XCB_NONE, 0, 0, 0);
            if (upper)
                xcb_test_fake_input(connection_, XCB_KEY_RELEASE, shift, XCB_CURRENT_TIME, XCB_NONE, 0, 0, 0);
            xcb_flush(connection_);
            if (between.count() > 0)
                std::this_thread::sleep_for(between);
        }
        sync();
    }

    // A left click at the point of the screen.
    void click(int x, int y)
    {
        xcb_test_fake_input(connection_, XCB_MOTION_NOTIFY, 0, XCB_CURRENT_TIME, root_,
                            static_cast<int16_t>(x), static_cast<int16_t>(y), 0);
        xcb_test_fake_input(connection_, XCB_BUTTON_PRESS, 1, XCB_CURRENT_TIME, XCB_NONE, 0, 0, 0);
        xcb_test_fake_input(connection_, XCB_BUTTON_RELEASE, 1, XCB_CURRENT_TIME, XCB_NONE, 0, 0, 0);
        sync();
    }

    uint32_t focus()
    {
        xcb_get_input_focus_reply_t* reply =
            xcb_get_input_focus_reply(connection_, xcb_get_input_focus(connection_), nullptr);
        const uint32_t window = reply ? reply->focus : 0;
        free(reply);
        return window;
    }

    bool exists(uint32_t window)
    {
        xcb_generic_error_t* error = nullptr;
        xcb_get_window_attributes_reply_t* reply = xcb_get_window_attributes_reply(
            connection_, xcb_get_window_attributes(connection_, window), &error);
        free(error);
        const bool there = reply != nullptr;
        free(reply);
        return there;
    }

private:
    uint8_t codeOf(xcb_keysym_t symbol) const
    {
        for (size_t i = 0; i < symbols_.size(); ++i)
            if (symbols_[i] == symbol && i % perCode_ == 0)
                return static_cast<uint8_t>(first_ + i / perCode_);
        ADD_FAILURE() << "no key for " << symbol;
        return 0;
    }
    void sync() { free(xcb_get_input_focus_reply(connection_, xcb_get_input_focus(connection_), nullptr)); }

    xcb_connection_t* connection_ = nullptr;
    xcb_window_t root_ = 0;
    uint8_t first_ = 0;
    int perCode_ = 1;
    std::vector<xcb_keysym_t> symbols_;
};

class DialogKeys : public ::testing::Test {
protected:
    // The display and the application of the whole process: made by the
    // suite's first round and kept for the rounds after it (the program's
    // own link to the display and its key watcher are made once, for the
    // display and the application they first saw), ended at exit.
    static void SetUpTestSuite()
    {
        if (application_)
            return;
        display_ = std::make_unique<quorel::test::VirtualDisplay>();
        // Without one, each test fails at its start and says why.
        if (display_->name().empty()) {
            ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
        } else {
            ::setenv("DISPLAY", display_->name().c_str(), 1);
            ::setenv("QT_QPA_PLATFORM", "xcb", 1);
        }
        static int argc = 1;
        static char name[] = "quorel_dialog_keys_tests";
        static char* argv[] = {name, nullptr};
        application_ = std::make_unique<QApplication>(argc, argv);
        std::atexit([] {
            application_.reset();
            display_.reset();
        });
    }

    void SetUp() override
    {
        ASSERT_FALSE(display_->name().empty()) << "no virtual display (Xvfb)";
        ASSERT_EQ(QGuiApplication::platformName(), QStringLiteral("xcb")) << "runs on an X display";
        ASSERT_TRUE(user_.ready()) << "no display, or no test extension on it";
        const fs::path bin = app::path_from_wide(app::get_application_directory());
        app::set_application_folders(app::path_to_wide(bin / "data"), L"");
        Localization::loadLanguage(L"en-US");
        application::DialogProcess::setProgram((bin / "quorel").string());
        folder_ = quorel::test::make_temp_dir("keys");
        window_.setWindowTitle(QStringLiteral("Main"));
        window_.setGeometry(40, 40, 700, 500);
        window_.show();
        window_.activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(&window_, static_cast<int>(quorel::test::kWaitLimitMs)));
        // The user asks once the window shows, as a user would, not at once.
        ASSERT_TRUE(application::DialogChildren::waitForSpare(quorel::test::kWaitLimit));
        application::DialogProcess::setShownHook([this](uint32_t window) { shown_ = window; });
    }
    void TearDown() override
    {
        application::DialogProcess::setShownHook({});
        application::DialogChildren::endAll();
        application::DialogProcess::setProgram({});
    }

    QString save()
    {
        QString filter;
        return services_.getSaveFileName(
            &window_, QStringLiteral("Save Image"), QString::fromStdString(folder_.string()),
            QStringLiteral("Images (*.png)"), &filter, QFileDialog::DontConfirmOverwrite);
    }
    QString in_folder(const char* name) const { return QString::fromStdString((folder_ / name).string()); }
    QPoint window_point() const { return window_.mapToGlobal(QPoint(30, window_.height() - 30)); }

    User user_;
    QWidget window_;
    fs::path folder_;
    application::QtDesktopServices services_;
    std::atomic<uint32_t> shown_{0};
    static std::unique_ptr<quorel::test::VirtualDisplay> display_;
    static std::unique_ptr<QApplication> application_;
};

std::unique_ptr<quorel::test::VirtualDisplay> DialogKeys::display_;
std::unique_ptr<QApplication> DialogKeys::application_;

} // namespace

TEST_F(DialogKeys, WhatIsTypedFromTheClickOnLandsInTheDialogInItsOrder)
{
    const struct {
        const char* name;
        std::function<void()> before; // typed before the dialog is asked for (held for it)
        std::function<void()> during; // typed on another thread while the dialog shows
        bool busy;                    // the program's thread is busy as the dialog shows
        const char* chosen;
    } cases[] = {
        {"typed before the dialog shows", [this] { user_.type("quick.png\n"); }, {}, false, "quick.png"},
        {"typed while the dialog shows",
         {},
         [this] { user_.type("abcdefghij\n", std::chrono::milliseconds(25)); },
         false,
         "abcdefghij"},
        {"the first half before, the rest while it shows", [this] { user_.type("split"); },
         [this] { user_.type("name\n", std::chrono::milliseconds(40)); }, false, "splitname"},
        // What the program's thread had not taken yet when the keyboard went
        // to the dialog comes to the dialog later than what is typed into it.
        {"typed while the dialog shows and the program is busy",
         {},
         [this] { user_.type("busytypedinorder\n", std::chrono::milliseconds(30)); },
         true,
         "busytypedinorder"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(application::DialogChildren::waitForSpare(quorel::test::kWaitLimit));
        // The user clicks Save Image in the window, and the pointer stays
        // there: without a window manager the keyboard follows the pointer
        // once the last dialog's window went.
        const QPoint at = window_point();
        user_.click(at.x(), at.y());
        // What the click on Save Image does: the keys wait for the dialog.
        std::shared_ptr<void> held = services_.holdKeys();
        if (c.before)
            c.before();
        std::thread typing;
        if (c.during)
            typing = std::thread(c.during);
        bool busy = c.busy;
        const quorel::test::DialogLooking looking([&busy] {
            if (std::exchange(busy, false))
                std::this_thread::sleep_for(std::chrono::milliseconds(400));
            return true;
        });
        EXPECT_EQ(save().toStdString(), in_folder(c.chosen).toStdString());
        held.reset();
        if (typing.joinable())
            typing.join();
    }
}

// A click into the program's window while the dialog is open gives the
// keyboard back to the dialog; what is typed then lands in it.
TEST_F(DialogKeys, TheDialogKeepsTheKeyboardWhileItIsOpen)
{
    int phase = 0;      // 0: not shown; 1: the dialog had the keyboard; 2: the window was clicked; 3: typed
    std::thread typing; // joined before the user's connection goes
    const quorel::test::DialogLooking looking([&] {
        if (phase == 0 && shown_ != 0 && user_.focus() == shown_) {
            phase = 1;
            const QPoint at = window_point();
            user_.click(at.x(), at.y());
            phase = 2;
        } else if (phase == 2 && user_.focus() == shown_) {
            typing = std::thread([this] { user_.type("back.png\n"); });
            phase = 3;
        }
        return phase == 3;
    });
    EXPECT_EQ(save().toStdString(), in_folder("back.png").toStdString());
    EXPECT_EQ(phase, 3);
    if (typing.joinable())
        typing.join();
}

// Given up (here by the program's end, which ends every dialog), the
// dialog's window goes at once, even while its process cannot end: this
// test holds the process's connection to the display open, as a process
// held by a folder's call in the kernel would.
TEST_F(DialogKeys, ADialogGivenUpGoesFromTheScreenEvenWhileItsProcessCannotEnd)
{
    std::vector<int> held;
    bool ended = false;
    const quorel::test::DialogLooking looking([&] {
        if (shown_ == 0)
            return false;
        const int pid = application::DialogProcess::currentProcess();
        const int process = static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
        if (process < 0)
            return false;
        for (const auto& entry : fs::directory_iterator("/proc/" + std::to_string(pid) + "/fd")) {
            const int fd = std::stoi(entry.path().filename().string());
            std::error_code error;
            if (fd > 2 && fs::read_symlink(entry.path(), error).string().rfind("socket:", 0) == 0) {
                const int mine = static_cast<int>(::syscall(SYS_pidfd_getfd, process, fd, 0));
                if (mine >= 0)
                    held.push_back(mine);
            }
        }
        ::close(process);
        for (QWidget* widget : QApplication::topLevelWidgets())
            if (auto* standIn = qobject_cast<QDialog*>(widget); standIn && standIn->isVisible())
                standIn->reject();
        ended = true;
        return true;
    });
    EXPECT_EQ(save(), QString());
    ASSERT_TRUE(ended);
    if (held.empty())
        GTEST_SKIP() << "the dialog process's descriptors could not be taken (no ptrace rights)";
    EXPECT_FALSE(user_.exists(shown_)) << "the dialog's window stayed";
    for (const int fd : held)
        ::close(fd);
}

// A dialog that had the keyboard and then stops answering (a path typed into
// a share that stopped answering holds its thread): once the main window
// tells so, Escape typed there gives the dialog up, though the keyboard was
// the dialog's.
TEST_F(DialogKeys, EscapeInTheWindowGivesUpADialogThatHadTheKeyboardAndStoppedAnswering)
{
    const fs::path root = quorel::test::make_temp_dir("held");
    quorel::test::StoppedMount mount(root / "backing", root / "share");
    if (!mount.mounted())
        GTEST_SKIP() << quorel::test::StoppedMount::kWhyNotMounted;
    int phase = 0;      // 0: the dialog not shown; 1: the share's path typed; 2: Escape typed
    std::thread typing; // both joined before the user's connection goes
    std::thread escape;
    const quorel::test::DialogLooking looking([&] {
        if (phase == 0 && shown_ != 0 && user_.focus() == shown_) {
            mount.stop();
            typing = std::thread([this, &root] { user_.type((root / "share" / "x").string()); });
            phase = 1;
        } else if (phase == 1) {
            for (auto* notice : window_.findChildren<application::DialogWaitNotice*>()) {
                if (notice->isVisible() && !escape.joinable()) {
                    escape = std::thread([this] { user_.type("\x1b"); });
                    phase = 2;
                }
            }
        }
        return phase == 2;
    });
    EXPECT_EQ(save(), QString());
    EXPECT_EQ(phase, 2);
    for (std::thread* thread : {&typing, &escape})
        if (thread->joinable())
            thread->join();
    mount.goOn();
}
