// The file dialogs' own process as the program uses it: started ahead with
// the program's Qt options from the program's own image, asked the question
// about a name by the process that gave the name, told in the main window
// when it shows nothing or does not answer (and given up from there), and
// failing in the user's language. The dialogs are Qt's real ones, shown by
// the program built beside the tests.

#include "BoxWatch.h"
#include "app/AppFolders.h"
#include "app/Localization.h"
#include "app/ReplaceQuestion.h"
#include "app/Utf8.h"
#include "application/DialogChannel.h"
#include "application/DialogChild.h"
#include "application/DialogChildren.h"
#include "application/DialogProcess.h"
#include "application/DialogWaitNotice.h"
#include "application/QtDesktopServices.h"
#include "application/QtOptions.h"
#include "support/DialogLooking.h"
#include "support/HeldProcess.h"
#include "support/HungFolder.h"
#include "support/LogCapture.h"
#include "support/ScopedEnv.h"
#include "support/TempHome.h"
#include "support/WaitLimit.h"

#include <QApplication>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <functional>
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

extern char** environ;

namespace fs = std::filesystem;

namespace {

std::string file_text(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// The arguments a process was started with.
std::vector<std::string> arguments_of(int pid)
{
    std::vector<std::string> arguments;
    const std::string text = file_text("/proc/" + std::to_string(pid) + "/cmdline");
    for (size_t at = 0; at < text.size();) {
        const size_t end = text.find('\0', at);
        arguments.push_back(text.substr(at, end - at));
        at = end == std::string::npos ? text.size() : end + 1;
    }
    return arguments;
}

// Whether the dialog that stands in the program for the dialog's process is open.
bool stand_in_open()
{
    for (QWidget* widget : QApplication::topLevelWidgets())
        if (qobject_cast<QDialog*>(widget) && widget->isVisible() && widget->windowTitle() == "Save Image")
            return true;
    return false;
}

QString tr(const char* key)
{
    return QString::fromStdWString(Localization::getString(key));
}

// The program's dialogs, shown by the program built beside the tests, over a
// main window of the test's own.
class DialogProcessTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        const fs::path bin = app::path_from_wide(app::get_application_directory());
        program_ = bin / "quorel";
        app::set_application_folders(app::path_to_wide(bin / "data"), L"");
        Localization::loadLanguage(L"en-US");
        application::DialogProcess::setProgram(program_.string());
        folder_ = quorel::test::make_temp_dir("dialog");
        window_.resize(800, 500);
        window_.show();
        endings_ = application::DialogChildren::endings().size();
        boxes_ = std::make_unique<quorel::test::BoxWatch>([this](const QString&) { return boxesExpected_; },
                                                          QStringList{QStringLiteral("Own")});
        boxes_->watch();
    }
    void TearDown() override
    {
        boxes_.reset();
        application::DialogChildren::endAll();
        application::DialogProcess::setProgram({});
        application::set_program_qt_options({});
        Localization::loadLanguage(L"en-US");
    }

    QString save(const char* keys)
    {
        quorel::test::ScopedEnv script(application::kDialogTestKeysVariable, keys);
        QString filter;
        return services_.getSaveFileName(
            &window_, QStringLiteral("Save Image"), QString::fromStdString(folder_.string()),
            QStringLiteral("Images (*.png)"), &filter, QFileDialog::DontConfirmOverwrite);
    }

    // The notice the main window shows about the dialog; nullptr while none shows.
    application::DialogWaitNotice* notice()
    {
        for (auto* found : window_.findChildren<application::DialogWaitNotice*>())
            if (found->isVisible())
                return found;
        return nullptr;
    }

    fs::path program_;
    fs::path folder_;
    QWidget window_;
    // Every box fails the test, but for those a test expects.
    std::unique_ptr<quorel::test::BoxWatch> boxes_;
    bool boxesExpected_ = false;
    application::QtDesktopServices services_;
    size_t endings_ = 0;
};

} // namespace

TEST(QtOptions, WhatQtTookGoesToTheDialogsButTheMainWindowsOwn)
{
    using Arguments = std::vector<std::string>;
    const struct {
        const char* name;
        Arguments before;
        Arguments after;
        Arguments dialogs;
        std::string display;
    } cases[] = {
        {"none", {"quorel"}, {"quorel"}, {}, ""},
        {"the display and the platform",
         {"quorel", "-display", ":7", "-platform", "xcb"},
         {"quorel"},
         {"-display", ":7", "-platform", "xcb"},
         ":7"},
        {"a double dash, and an argument of the program's own left in its place",
         {"quorel", "--style", "fusion", "de-DE", "-reverse"},
         {"quorel", "de-DE"},
         {"--style", "fusion", "-reverse"},
         ""},
        {"the window's geometry and title and the session are the main window's",
         {"quorel", "-qwindowgeometry", "10x10", "-display", ":3", "-qwindowtitle", "T", "-session", "s1"},
         {"quorel"},
         {"-display", ":3"},
         ":3"},
        {"a value that looks like an option",
         {"quorel", "-qwindowtitle", "-display", "-style", "x"},
         {"quorel"},
         {"-style", "x"},
         ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const Arguments dialogs =
            application::qt_options_for_dialogs(application::qt_options_taken(c.before, c.after));
        EXPECT_EQ(dialogs, c.dialogs);
        EXPECT_EQ(application::display_option(dialogs), c.display);
    }
}

TEST_F(DialogProcessTest, TheProcessStartedAheadHasTheProgramsQtOptionsAndImage)
{
    application::set_program_qt_options({"-platform", "offscreen", "-qwindowtitle", "Main", "-reverse"});
    ASSERT_TRUE(application::DialogChildren::waitForSpare(quorel::test::kWaitLimit));
    const std::shared_ptr<application::DialogChildren::Child> child = application::DialogChildren::take();
    ASSERT_NE(child->pid(), 0);
    const std::vector<std::string> expected{program_.string(), application::kDialogChildArgument, "-platform",
                                            "offscreen", "-reverse"};
    EXPECT_EQ(arguments_of(child->pid()), expected);
    // Its image is the program's, not whatever lies at that path.
    EXPECT_EQ(fs::read_symlink("/proc/" + std::to_string(child->pid()) + "/exe"), fs::canonical(program_));
    child->end();
}

// A copy of the program moved away (or replaced) while it runs: the dialogs
// come from the image it runs, not from what lies at its path.
TEST_F(DialogProcessTest, TheDialogsComeFromTheImageWhereverItLiesNow)
{
    const fs::path copy = quorel::test::make_temp_dir("image") / "quorel";
    fs::copy_file(program_, copy);
    application::DialogProcess::setProgram(copy.string());
    fs::remove(copy);
    for (const char* name : {"first.png", "second.png"}) {
        SCOPED_TRACE(name);
        EXPECT_EQ(save((std::string("type:") + name + "\nkey:Return").c_str()),
                  QString::fromStdString((folder_ / name).string()));
    }
}

TEST_F(DialogProcessTest, TheQuestionAboutANameIsAskedByTheProcessThatGaveIt)
{
    const fs::path there = folder_ / "there.png";
    std::ofstream(there) << "kept";
    quorel::test::LogCapture log;
    const QString chosen = save("type:there.png\nkey:Return");
    ASSERT_EQ(chosen, QString::fromStdString(there.string()));
    const int dialog = application::DialogProcess::lastProcess();
    quorel::test::ScopedEnv keys(application::kDialogTestKeysVariable, "key:Escape");
    app::ReplaceAgreement agreement;
    EXPECT_FALSE(services_.mayReplace(&window_, chosen, agreement));
    EXPECT_EQ(application::DialogProcess::lastProcess(), dialog);
    // The box the process showed is in the program's log, as its own are.
    EXPECT_EQ(log.count(spdlog::level::info,
                        "Dialog shown: '" + app::wide_to_utf8(app::replace_question_title()) +
                            "': " + app::wide_to_utf8(app::replace_question_text(L"there.png"))),
              1);
}

// A program started with standard descriptors closed (a launcher may start
// it so) shows its dialogs all the same: the channel's socket pair takes the
// lowest free descriptors, and the dialog's process, whose channel and image
// are put on 3 and 4 one after the other, must not lose one to the other.
TEST_F(DialogProcessTest, DialogsShowForAProgramStartedWithStandardDescriptorsClosed)
{
    application::DialogChildren::endAll();
    std::fflush(nullptr);
    // Input and output closed, and 3 and 4 free but for the program's image
    // the program keeps open, until the dialog answered.
    struct Put {
        int fd;
        int saved = -1;
        int flags = 0;
    };
    std::vector<Put> put;
    for (const int fd : {STDIN_FILENO, STDOUT_FILENO, 3, 4}) {
        std::error_code error;
        if (fs::read_symlink("/proc/self/fd/" + std::to_string(fd), error) != fs::canonical(program_))
            put.push_back({fd});
    }
    for (Put& p : put) {
        p.flags = ::fcntl(p.fd, F_GETFD);
        if (p.flags >= 0) {
            p.saved = ::fcntl(p.fd, F_DUPFD_CLOEXEC, 100);
            ::close(p.fd);
        }
    }
    const QString chosen = save("type:closed.png\nkey:Return");
    for (const Put& p : put) {
        if (p.saved >= 0) {
            ::dup2(p.saved, p.fd);
            ::fcntl(p.fd, F_SETFD, p.flags);
            ::close(p.saved);
        }
    }
    EXPECT_EQ(chosen, QString::fromStdString((folder_ / "closed.png").string()));
}

// The processes that ended after a dialog answered ended by themselves, with
// their leak check (in an AddressSanitizer build a leak ends them with its
// own status).
TEST_F(DialogProcessTest, AProcessThatAnsweredEndsByItselfAndCleanly)
{
    EXPECT_EQ(save("type:a.png\nkey:Return"), QString::fromStdString((folder_ / "a.png").string()));
    EXPECT_EQ(save("key:Escape"), QString());
    application::DialogChildren::endAll();
    ASSERT_TRUE(application::DialogChildren::waitForEndings(endings_ + 3, quorel::test::kWaitLimit));
    const auto endings = application::DialogChildren::endings();
    for (size_t i = endings_; i < endings.size(); ++i) {
        SCOPED_TRACE(endings[i].pid);
        EXPECT_FALSE(endings[i].killed);
        EXPECT_TRUE(WIFEXITED(endings[i].status));
        EXPECT_EQ(WEXITSTATUS(endings[i].status), 0);
    }
}

// While the dialog is open the main window takes no click and no key; a box
// of the program's own that opens meanwhile is answered as usual.
TEST_F(DialogProcessTest, TheMainWindowRefusesInputWhileTheDialogIsOpen)
{
    auto* button = new QPushButton(QStringLiteral("Snap"), &window_);
    button->show();
    int clicks = 0;
    QObject::connect(button, &QPushButton::clicked, [&] { ++clicks; });
    const fs::path go = folder_ / "go";
    int phase = 0; // 0: the dialog not asked for yet; 1: the window was clicked; 2: done
    bool boxAnswered = false;
    const quorel::test::DialogLooking looking([&] {
        if (phase == 0 && stand_in_open()) {
            QTest::mouseClick(button, Qt::LeftButton);
            QTest::keyClick(button, Qt::Key_Space);
            phase = 1;
            QTimer::singleShot(0, [&] {
                boxAnswered = QMessageBox::question(&window_, QStringLiteral("Own"),
                                                    QStringLiteral("Box?")) == QMessageBox::Yes;
            });
        } else if (phase == 1) {
            if (QWidget* box = QApplication::activeModalWidget(); box && box->windowTitle() == "Own")
                QTest::keyClick(box, Qt::Key_Return);
            if (boxAnswered) {
                std::ofstream{go};
                phase = 2;
            }
        }
        return phase == 2;
    });
    EXPECT_EQ(save(("wait-for:" + go.string() + "\nkey:Escape").c_str()), QString());
    EXPECT_EQ(phase, 2);
    EXPECT_EQ(clicks, 0);
    EXPECT_TRUE(boxAnswered);
    // Once the dialog is over, the window takes its clicks again.
    QTest::mouseClick(button, Qt::LeftButton);
    EXPECT_EQ(clicks, 1);
}

// The box that says a dialog could not be shown is in the user's language,
// its reason too.
TEST_F(DialogProcessTest, AFailedDialogIsToldInTheUsersLanguage)
{
    Localization::loadLanguage(L"de-DE");
    boxesExpected_ = true;
    const fs::path notAProgram = quorel::test::make_temp_dir("plain") / "quorel";
    std::ofstream(notAProgram) << "text";
    ::chmod(notAProgram.c_str(), 0644);
    const auto box = [](const QString& reason) {
        return tr("Messages/ErrorMessageTitle") + ": " +
               tr("Messages/FileDialogFailed").replace(QStringLiteral("{}"), reason);
    };
    const struct {
        const char* name;
        std::function<void()> arrange;
        std::function<bool()> whileOpen; // while the dialog's process has the dialog: whether it did
        QString told;
    } cases[] = {
        {"its program cannot be started",
         [&] { application::DialogProcess::setProgram(notAProgram.string()); },
         {},
         box(tr("Messages/FileDialogCannotStart")
                 .replace(QStringLiteral("{0}"), QString::fromStdString(notAProgram.string()))
                 .replace(QStringLiteral("{1}"), tr("Messages/ProgramNotAllowed")))},
        {"its process is killed", [&] { application::DialogProcess::setProgram(program_.string()); },
         // Once the process serving the dialog is known: its start may come
         // after the stand-in shows (one ended before may still be on its
         // way out).
         [] {
             const int serving = application::DialogProcess::currentProcess();
             return serving != 0 && ::kill(serving, SIGKILL) == 0;
         },
         box(tr("Messages/FileDialogKilled").replace(QStringLiteral("{}"), QStringLiteral("9")))},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        application::DialogChildren::endAll();
        c.arrange();
        const int seen = boxes_->seen().size();
        bool done = !c.whileOpen;
        const quorel::test::DialogLooking looking([&] {
            if (!done && stand_in_open())
                done = c.whileOpen();
            return done;
        });
        EXPECT_EQ(save("wait-for:/nowhere/never"), QString());
        ASSERT_EQ(boxes_->seen().size(), seen + 1);
        EXPECT_EQ(boxes_->seen().back(), c.told);
    }
}

// A dialog whose process shows nothing, or stops answering, is told in the
// main window after about a second; Escape in the window, or the notice's
// Cancel, gives it up: its process is killed, nothing is chosen, no box
// says more, and the next dialog shows.
TEST_F(DialogProcessTest, ADialogThatDoesNotAnswerIsToldAndCanBeGivenUp)
{
    const fs::path root = quorel::test::make_temp_dir("silent");
    // A process that never starts the dialog (it reads what it is told until
    // the program closes the channel, or ends).
    const fs::path sleeper = root / "sleeper";
    std::ofstream(sleeper) << "#!/bin/sh\nexec cat <&3 >/dev/null\n";
    ::chmod(sleeper.c_str(), 0755);
    quorel::test::StoppedMount mount(root / "backing", root / "share");
    enum class Way { Escape, Cancel };
    const auto dialog = [this] { return save(""); };
    // The look at a name in the share holds the process's own thread.
    const auto question = [this, &root] {
        app::ReplaceAgreement agreement;
        return services_.mayReplace(&window_, QString::fromStdString((root / "share" / "x.png").string()),
                                    agreement)
                   ? QStringLiteral("may replace")
                   : QString();
    };
    const struct {
        const char* name;
        fs::path program;
        std::function<QString()> ask;
        const char* told;
        QString title;
        Way way;
        bool needsShare;
    } cases[] = {
        {"never shows, Escape", sleeper, dialog, "Messages/DialogStarting", "Save Image", Way::Escape, false},
        {"never shows, Cancel", sleeper, dialog, "Messages/DialogStarting", "Save Image", Way::Cancel, false},
        {"stops answering, Escape", program_, question, "Messages/DialogWaitsForFolder",
         QString::fromStdWString(app::replace_question_title()), Way::Escape, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.needsShare && !mount.mounted()) {
            std::fprintf(stderr, "Skipped: %s\n", quorel::test::StoppedMount::kWhyNotMounted);
            continue;
        }
        application::DialogChildren::endAll();
        application::DialogProcess::setProgram(c.program.string());
        if (c.needsShare) {
            ASSERT_TRUE(application::DialogChildren::waitForSpare(quorel::test::kWaitLimit));
            mount.stop();
        }
        const QString told = tr(c.told).replace(QStringLiteral("{}"), c.title);
        int serving = 0;
        bool givenUp = false;
        const quorel::test::DialogLooking looking([&] {
            application::DialogWaitNotice* shown = notice();
            if (!shown || !shown->findChild<QLabel*>() ||
                !shown->findChild<QLabel*>()->text().startsWith(told))
                return false;
            // The process given up is the one serving this dialog (one
            // ended before may still be on its way out).
            serving = application::DialogProcess::currentProcess();
            if (serving == 0)
                return false;
            if (c.way == Way::Escape)
                QTest::keyClick(&window_, Qt::Key_Escape);
            else
                QTest::mouseClick(shown->findChild<QPushButton*>(), Qt::LeftButton);
            givenUp = true;
            return true;
        });
        const int seen = boxes_->seen().size();
        EXPECT_EQ(c.ask(), QString());
        EXPECT_TRUE(givenUp);
        EXPECT_EQ(boxes_->seen().size(), seen);
        EXPECT_EQ(notice(), nullptr);
        // Killed at once: its end has begun (a held one ends once its call returns).
        EXPECT_TRUE(quorel::test::ending(serving)) << "process " << serving << " still runs";
        if (c.needsShare)
            mount.goOn();
        application::DialogProcess::setProgram(program_.string());
        EXPECT_EQ(save("type:next.png\nkey:Return"), QString::fromStdString((folder_ / "next.png").string()));
    }
}

// The dialog's process ends when the program that asked for it has gone,
// whatever its own threads wait for (here: its channel stays open).
TEST(DialogChild, AnOrphanedDialogProcessEnds)
{
    const fs::path bin = app::path_from_wide(app::get_application_directory());
    // Its orphans come to this process, which can then wait for them.
    ASSERT_EQ(::prctl(PR_SET_CHILD_SUBREAPER, 1), 0);
    int channel[2];
    ASSERT_TRUE(application::make_channel_pair(channel));
    int told[2];
    ASSERT_EQ(::pipe(told), 0);
    // A shell plays the program: it starts the dialog's process, says its
    // process id and waits.
    const std::string script = "\"$0\" " + std::string(application::kDialogChildArgument) +
                               " -platform offscreen & echo $!; exec sleep 100000";
    const std::string program = (bin / "quorel").string();
    const char* argv[] = {"/bin/sh", "-c", script.c_str(), program.c_str(), nullptr};
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, channel[1], application::kDialogChannelDescriptor);
    posix_spawn_file_actions_adddup2(&actions, told[1], STDOUT_FILENO);
    pid_t shell = 0;
    ASSERT_EQ(::posix_spawn(&shell, "/bin/sh", &actions, nullptr, const_cast<char* const*>(argv), environ),
              0);
    posix_spawn_file_actions_destroy(&actions);
    ::close(channel[1]);
    ::close(told[1]);
    char line[32] = {};
    ASSERT_GT(::read(told[0], line, sizeof line - 1), 0);
    ::close(told[0]);
    const pid_t dialog = std::atoi(line);
    application::DialogChannel ours(channel[0]);
    ours.send({{"do", "start"}, {"program", shell}, {"language", "en-US"}});
    nlohmann::json ready;
    ASSERT_TRUE(ours.wait(ready, static_cast<int>(quorel::test::kWaitLimitMs)));
    EXPECT_EQ(ready.value("is", std::string()), "ready");
    ::kill(shell, SIGKILL);
    ::waitpid(shell, nullptr, 0);
    int status = 0;
    pid_t ended = 0;
    for (const auto until = std::chrono::steady_clock::now() + quorel::test::kWaitLimit;
         (ended = ::waitpid(dialog, &status, WNOHANG)) == 0 && std::chrono::steady_clock::now() < until;)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    if (ended != dialog) {
        ::kill(dialog, SIGKILL);
        ::waitpid(dialog, nullptr, 0);
        FAIL() << "the orphaned dialog process still ran";
    }
    EXPECT_TRUE(WIFEXITED(status));
    ::prctl(PR_SET_CHILD_SUBREAPER, 0);
}
