// The application context's whole run, in this process: Qt application, style
// sheet, window settings, translation, model, window, controller, event loop
// and the restart after a language change.

#include "InProcessRun.h"
#include "app/AppFolders.h"
#include "app/Localization.h"
#include "app/SettingsFolderLock.h"
#include "app/Utf8.h"
#include "application/BoxKeyGuard.h"
#include "application/qt_context.h"
#include "device/VideoDeviceController.h"
#include "model/WindowSettings.h"
#include "support/LogCapture.h"
#include "support/WaitLimit.h"
#include "views/QtMainView.h"
#include "views/dialogs/QtVideoformatFramerateDialog.h"
#include "views/liveview/QTabedLiveViewContainer.h"
#include "views/window/Ribbon.h"
#include "views/window/WindowPlacement.h"

#include <QAbstractScrollArea>
#include <QApplication>
#include <QHeaderView>
#include <QMessageBox>
#include <QPushButton>
#include <QTabBar>
#include <QTimer>
#include <QToolButton>
#include <QTreeView>
#include <QTreeWidget>
#include <QtTest/QTest>
#include <algorithm>
#include <chrono>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <functional>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <optional>
#include <sys/resource.h>
#include <thread>
#include <unistd.h>
#include <utility>
#include <vsxsim.h>

namespace fs = std::filesystem;

namespace {

// The program's folders as main sets them, on the offscreen platform; the
// settings folder.
fs::path use_program_folders()
{
    setenv("QT_QPA_PLATFORM", "offscreen", 1);
    const fs::path data = app::path_from_wide(app::get_application_directory()) / "data";
    app::set_application_folders(app::path_to_wide(data), L"");
    return app::path_from_wide(app::get_settings_directory());
}

constexpr const char* kCamera = "QU3-C13B-41000001";

// A configuration.json that reopens the colour camera, its view unturned.
std::string one_camera_configuration()
{
    return std::string(R"({"application-settings": {"devices": [{"name": ")") + kCamera +
           R"(", "scrollZoom": {"horizontal_flip": false, "rotation": 0.0, )"
           R"("vertical_flip": false, "zoom": 1.0}}], "image_directory": ""}})";
}

} // namespace

TEST(ContextRun, LanguageChangeRestartsInTheChosenLanguage)
{
    WatchBoxes watchBoxes(no_image_box);
    use_program_folders();
    fs::remove(app::path_from_wide(app::window_settings_path()));
    app::write_window_settings(L"en-US", {100, 120}, {800, 500});

    QRect geometry, fitted;
    QString title;
    bool styled = false;
    g_whenQtStarts = [&] {
        QTimer::singleShot(0, [&] {
            app::QtMainView* view = main_window();
            ASSERT_NE(view, nullptr);
            geometry = view->geometry();
            // The stored rectangle as the screen takes it.
            fitted = app::QtView::fit_window_rect_to_screens(QRect(100, 120, 800, 500));
            title = view->windowTitle();
            styled = qApp->styleSheet().contains("#2d2d30");
            view->selectLanguage(L"Japanese");
        });
    };
    qAddPreRoutine(when_qt_starts);

    auto desktop = std::make_shared<quorel::test::FakeDesktopServices>();
    // The new copy finds the settings folder free: it is the same user's.
    bool restartedAlone = false;
    desktop->whenStarting = [&restartedAlone] {
        restartedAlone = !app::SettingsFolderLock(app::get_settings_directory()).othersRunning();
    };
    auto context = std::make_shared<application::qt_context>();
    context->setDesktopServices(desktop);
    context->setTitle("Quorel 4.0.0.180");
    char a0[] = "quorel", a1[] = "--camera=usb-color", a2[] = "more";
    char* argv[] = {a0, a1, a2, nullptr};
    context->run(3, argv);
    g_whenQtStarts = nullptr;

    EXPECT_EQ(geometry, fitted);
    EXPECT_EQ(title, "Quorel 4.0");
    EXPECT_TRUE(styled);
    ASSERT_EQ(desktop->started.size(), 1u);
    EXPECT_EQ(desktop->started[0].second, QStringList{"--camera=usb-color"});
    EXPECT_TRUE(restartedAlone);
    EXPECT_EQ(Localization::getLanguage(), L"ja-JP");
    EXPECT_EQ(app::load_window_settings().language, L"ja-JP");
    EXPECT_EQ(context->mainView(), nullptr); // the window went with the Qt application
    context->deleteController();
}

// Settings, camera states, measurements and scripts live in the settings
// folder: one that cannot be used is named with the reason in a box, and the
// start-up ends there, before any window, leaving what is in its way alone.
TEST(ContextRun, AnUnusableSettingsFolderIsToldInABoxAndEndsTheStartUp)
{
    WatchBoxes watchBoxes;
    use_program_folders();
    const fs::path configHome =
        app::path_from_wide(app::get_known_folder(app::kFolderRoamingAppData)).parent_path() /
        "occupied-config";
    fs::create_directories(configHome);
    std::ofstream(configHome / "Quorel 4") << "a file of the user's";
    const char* old = std::getenv("XDG_CONFIG_HOME");
    const std::string previous = old ? old : "";
    setenv("XDG_CONFIG_HOME", configHome.c_str(), 1);

    // Should the start-up go on, the window is closed again at once.
    g_whenQtStarts = [] { QTimer::singleShot(0, [] { QApplication::exit(0); }); };
    qAddPreRoutine(when_qt_starts);
    auto desktop = std::make_shared<quorel::test::FakeDesktopServices>();
    auto context = std::make_shared<application::qt_context>();
    context->setDesktopServices(desktop);
    char a0[] = "quorel";
    char* argv[] = {a0, nullptr};
    const std::string reason = "The settings folder '" + (configHome / "Quorel 4").string() +
                               "' cannot be used: it is a file, not a folder";
    try {
        context->run(1, argv);
        ADD_FAILURE() << "the start-up went on";
    } catch (const std::runtime_error& e) {
        EXPECT_NE(std::string(e.what()).find(reason), std::string::npos) << e.what();
    }
    g_whenQtStarts = nullptr;
    if (old)
        setenv("XDG_CONFIG_HOME", previous.c_str(), 1);
    else
        unsetenv("XDG_CONFIG_HOME");

    ASSERT_EQ(desktop->errors.size(), 1u);
    EXPECT_EQ(desktop->errors[0].first, "Error");
    EXPECT_TRUE(
        desktop->errors[0].second.startsWith(QString::fromStdString("The program cannot start: " + reason)))
        << desktop->errors[0].second.toStdString();
    EXPECT_EQ(context->mainView(), nullptr);
    std::ifstream in(configHome / "Quorel 4");
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "a file of the user's");
    context->deleteController();
}

// The running program's camera controllers build the simple panel's feature list.
TEST(ContextRun, CameraControllersBuildTheFeatureItemList)
{
    WatchBoxes watchBoxes;
    use_program_folders();
    app::write_window_settings(L"en-US", {100, 120}, {800, 500});

    size_t items = 0;
    bool scheduled = false; // the start routine may be registered more than once
    g_whenQtStarts = [&] {
        if (std::exchange(scheduled, true))
            return;
        QTimer::singleShot(0, [&] {
            auto controller = std::make_shared<app::VideoDeviceController>();
            if (controller->openDevice(L"QU3-C13B"))
                items = controller->getPropertyItems().size();
            controller->closeDevice();
            if (app::QtMainView* view = main_window())
                view->close();
        });
    };
    qAddPreRoutine(when_qt_starts);

    auto context = std::make_shared<application::qt_context>();
    context->setDesktopServices(std::make_shared<quorel::test::FakeDesktopServices>());
    char a0[] = "quorel";
    char* argv[] = {a0, nullptr};
    context->run(1, argv);
    g_whenQtStarts = nullptr;
    context->deleteController();
    EXPECT_GT(items, 0u);
}

// Settings files the program refused at the start are kept aside when it
// writes new ones, and a camera's measure configuration as soon as the camera
// opens; once the window has closed, one box names every kept copy.
TEST(ContextRun, RefusedSettingsFilesAreToldInOneBoxWhereTheyAreKept)
{
    WatchBoxes watchBoxes(no_image_box);
    const fs::path settings = use_program_folders();
    const std::string camera = kCamera;
    const struct {
        std::string name;
        const char* text;
    } refused[] = {
        {"window_settings.json", "[ not, json"},
        {"measure-appearance.json", "{\"paramaters\": "},
        {"avi-settings.json", R"({"paramaters": {"quality": {"value": "best"}}})"},
        {"measure-config-" + camera + ".json", R"({"microscopes": [{"name": "M"}]})"},
    };
    for (const auto& file : refused) {
        fs::remove(settings / (file.name + ".bad"));
        std::ofstream(settings / file.name, std::ios::binary) << file.text;
    }
    std::ofstream(settings / "configuration.json") << one_camera_configuration();

    // The window closes once the camera's measure configuration is read.
    const fs::path keptConfig = settings / (refused[3].name + ".bad");
    const auto runOnce = [&keptConfig] {
        auto desktop = std::make_shared<quorel::test::FakeDesktopServices>();
        run_until(desktop, [&keptConfig] { return fs::exists(keptConfig); });
        return desktop->errors;
    };

    const auto boxes = runOnce();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].first, "Error");
    EXPECT_TRUE(boxes[0].second.startsWith("Some settings files could not be read."))
        << boxes[0].second.toStdString();
    for (const auto& file : refused) {
        const fs::path kept = settings / (file.name + ".bad");
        EXPECT_TRUE(boxes[0].second.contains(QString::fromStdString(kept.string()))) << kept;
        std::ifstream in(kept, std::ios::binary);
        EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), file.text) << kept;
    }

    // The files written in their place are read at the next start: no box.
    EXPECT_TRUE(runOnce().empty());
    for (const auto& file : refused)
        EXPECT_FALSE(fs::exists(settings / (file.name + ".bad-2"))) << file.name;
}

// The disk fills up while the program runs: the settings written at the
// close cannot be saved. The previous files stay as they were, and once the
// window has closed one box names each file that was not saved with the
// reason.
TEST(ContextRun, SettingsThatCannotBeSavedAreToldInOneBoxWithTheReason)
{
    WatchBoxes watchBoxes(no_image_box);
    const fs::path settings = use_program_folders();
    const std::string configuration = one_camera_configuration();
    std::ofstream(settings / "configuration.json") << configuration;

    // From the moment the camera is open, no file of more than a few bytes
    // can be written (a file-size limit fails the writes as a full disk does).
    std::signal(SIGXFSZ, SIG_IGN);
    rlimit unlimited{};
    getrlimit(RLIMIT_FSIZE, &unlimited);
    auto desktop = std::make_shared<quorel::test::FakeDesktopServices>();
    {
        quorel::test::LogCapture log;
        run_until(desktop, [&] {
            if (log.count(spdlog::level::info, "Device Opened: ") == 0)
                return false;
            rlimit full = unlimited;
            full.rlim_cur = 16;
            setrlimit(RLIMIT_FSIZE, &full);
            return true;
        });
    }
    setrlimit(RLIMIT_FSIZE, &unlimited);

    ASSERT_EQ(desktop->errors.size(), 1u);
    const QString& text = desktop->errors[0].second;
    EXPECT_EQ(desktop->errors[0].first, "Error");
    EXPECT_TRUE(text.startsWith(QString::fromStdString("Some settings in the folder \"" + settings.string() +
                                                       "\" could not be saved")))
        << text.toStdString();
    for (const char* name : {"configuration.json", "window_settings.json", "measure-settings.json"}) {
        const QString line = QString::fromStdString(std::string("\n") + name + ": File too large\n");
        EXPECT_EQ((text + "\n").count(line), 1) << name << "\n" << text.toStdString();
    }
    std::ifstream in(settings / "configuration.json", std::ios::binary);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), configuration);
}

// Another running copy uses the settings folder: before any camera opens, the
// user is asked whether this copy goes on. Quit ends the start-up there and
// leaves the settings files as they were; Go On starts as usual and reopens
// the cameras of the list. A copy alone is asked nothing.
TEST(ContextRun, AnotherCopyOnTheSettingsFolderIsAskedAboutBeforeAnyCameraOpens)
{
    WatchBoxes watchBoxes(no_image_box);
    const fs::path settings = use_program_folders();
    app::write_window_settings(L"en-US", {100, 120}, {800, 500});
    const std::string camera = kCamera;
    const std::string configuration = one_camera_configuration();
    const auto read = [](const fs::path& path) {
        std::ifstream in(path, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    };

    const struct {
        const char* name;
        bool otherCopy, goOn;
        bool asked, windowShown;
    } rows[] = {
        {"Quit", true, false, true, false},
        {"Go On", true, true, true, true},
        {"alone", false, false, false, true},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        std::ofstream(settings / "configuration.json", std::ios::binary) << configuration;
        const std::string windowSettings = read(settings / "window_settings.json");
        std::optional<app::SettingsFolderLock> otherCopy;
        if (row.otherCopy)
            otherCopy.emplace(app::path_to_wide(settings));
        quorel::test::LogCapture log;
        const auto opened = [&log] { return log.count(spdlog::level::info, "Device Opened: "); };

        // The window closes once the camera of the list is open.
        auto desktop = std::make_shared<quorel::test::FakeDesktopServices>();
        desktop->goOn = row.goOn;
        const bool shown = run_until(desktop, [&opened] { return opened() > 0; });

        if (row.asked) {
            ASSERT_EQ(desktop->questions.size(), 1u);
            EXPECT_EQ(desktop->questions[0].first, "Settings in use");
            EXPECT_TRUE(desktop->questions[0].second.startsWith(QString::fromStdString(
                "Another copy of the program uses the settings in \"" + settings.string() + "\".")))
                << desktop->questions[0].second.toStdString();
        } else {
            EXPECT_TRUE(desktop->questions.empty());
        }
        EXPECT_EQ(shown, row.windowShown);
        EXPECT_EQ(opened(), row.windowShown ? 1 : 0) << "the camera of the list";
        if (row.windowShown) {
            EXPECT_NE(read(settings / "configuration.json").find("\"name\": \"" + camera + "\""),
                      std::string::npos);
        } else {
            EXPECT_EQ(read(settings / "configuration.json"), configuration)
                << "left as the other copy has it";
            EXPECT_EQ(read(settings / "window_settings.json"), windowSettings);
        }
    }
}

// A box of the program opens by itself while the user presses Space on the
// window (to capture): the Space that lands in it as it opens does not answer
// it, one half a second later does.
TEST(ContextRun, ASpacePressedAsABoxOfTheProgramOpensDoesNotAnswerIt)
{
    const QString title = QStringLiteral("The folder does not answer");
    WatchBoxes watchBoxes(no_image_box, {title});
    const fs::path settings = use_program_folders();
    app::write_window_settings(L"en-US", {100, 120}, {800, 500});
    std::ofstream(settings / "configuration.json", std::ios::binary) << one_camera_configuration();
    std::chrono::steady_clock::time_point now{};
    application::BoxKeyGuard::setClock([&now] { return now; });

    bool shown = false, stayed = false, answered = false;
    const auto giveUp = std::chrono::steady_clock::now() + quorel::test::kWaitLimit;
    std::function<void()> look; // until the box is open and has the keyboard
    look = [&] {
        QMessageBox* box = nullptr;
        for (QWidget* widget : QApplication::topLevelWidgets())
            if (auto* candidate = qobject_cast<QMessageBox*>(widget);
                candidate && candidate->isVisible() && candidate->windowTitle() == title)
                box = candidate;
        if (!box || !box->isActiveWindow() || !box->focusWidget()) {
            if (std::chrono::steady_clock::now() < giveUp)
                QTimer::singleShot(20, look);
            else if (box)
                box->reject();
            return;
        }
        shown = true;
        QTest::keyClick(box->focusWidget(), Qt::Key_Space);
        stayed = box->isVisible() && !box->focusWidget()->property("down").toBool();
        now += application::BoxKeyGuard::kDeafTime;
        QTest::keyClick(box->focusWidget(), Qt::Key_Space);
    };
    run_program([&] {
        app::QtMainView* view = main_window();
        ASSERT_NE(view, nullptr);
        QTimer::singleShot(0, look);
        view->showMessageBox(title.toStdWString(), L"Images wait for it.", nullptr,
                             [&answered] { answered = true; });
        view->close();
    });
    application::BoxKeyGuard::setClock({});
    EXPECT_TRUE(shown);
    EXPECT_TRUE(stayed) << "the first Space answered the box";
    EXPECT_TRUE(answered);
}

// A termination signal while the video format dialog is open (a camera of
// the configuration whose stream would not start, its box answered): the
// dialog ends because the program ends, not by the user's Cancel, so its
// camera stays open until the close has written it into the configuration.
// The close here is slowed as on a busy machine (the window settings written
// to a slow disk): a camera closed by the dialog's end would be gone first.
TEST(ContextRun, ATerminationSignalWithTheFormatDialogOpenKeepsItsCameraConfigured)
{
    const auto startFailed = [] {
        return QString::fromStdWString(Localization::getString("Messages/StartLiveFailed"));
    };
    WatchBoxes watchBoxes([&](const QString& text) { return text == startFailed() || no_image_box(text); });
    const fs::path configuration = use_program_folders() / "configuration.json";
    app::write_window_settings(L"en-US", {100, 120}, {800, 500});
    const std::string camera = kCamera;
    std::ofstream(configuration) << one_camera_configuration();
    ASSERT_GT(vsxsim_inject_fault(
                  R"({"function": "vsx_grabber_stream_setup", "count": 1, "code": 7, "message": "busy"})"),
              0);

    bool signalled = false;
    const auto giveUp = std::chrono::steady_clock::now() + quorel::test::kWaitLimit;
    std::function<void()> look = [&] {
        QWidget* dialog = nullptr;
        for (QWidget* widget : QApplication::topLevelWidgets())
            if (dynamic_cast<app::QtView::QtVideoformatFramerateDialog*>(widget) && widget->isVisible())
                dialog = widget;
        app::QtMainView* view = main_window();
        if (!dialog || !view) {
            if (std::chrono::steady_clock::now() < giveUp)
                QTimer::singleShot(5, look);
            else if (view)
                view->close(); // the test fails below: no dialog came
            return;
        }
        view->closing.insert(view->closing.begin(), [](app::IViewBase*) {
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        });
        signalled = ::kill(::getpid(), SIGTERM) == 0;
    };
    const auto context = run_program(look);
    vsxsim_clear_faults();

    ASSERT_TRUE(signalled) << "the format dialog never opened";
    EXPECT_TRUE(context->ending());
    const QStringList& seen = watchBoxes.watch.seen();
    EXPECT_TRUE(std::any_of(seen.begin(), seen.end(), [&](const QString& box) {
        return box.endsWith(": " + startFailed());
    })) << seen.join('\n').toStdString();
    std::ifstream in(configuration, std::ios::binary);
    const std::string written{std::istreambuf_iterator<char>(in), {}};
    EXPECT_NE(written.find("\"name\": \"" + camera + "\""), std::string::npos) << written;
}

namespace {

// What of a caption a widget of this width cuts off: the button or header
// section is narrower than it needs for its whole text, or it reaches past
// the area that shows it.
struct Cut {
    QString language, where, text;
    int width, needed;
};

void PrintTo(const Cut& cut, std::ostream* os)
{
    *os << cut.language.toStdString() << " " << cut.where.toStdString() << " \"" << cut.text.toStdString()
        << "\": " << cut.width << " of " << cut.needed;
}

// The ribbon's buttons and tab captions, every tab in turn.
void collect_ribbon_cuts(const QString& language, QTabWidget* ribbon, std::vector<Cut>& cuts)
{
    for (int tab = 0; tab < ribbon->count(); ++tab) {
        const QRect tabRect = ribbon->tabBar()->tabRect(tab);
        const int tabNeeded = ribbon->tabBar()->fontMetrics().horizontalAdvance(ribbon->tabText(tab));
        if (tabRect.width() < tabNeeded || tabRect.right() > ribbon->tabBar()->width())
            cuts.push_back({language, "tab", ribbon->tabText(tab), tabRect.width(), tabNeeded});
        ribbon->setCurrentIndex(tab);
        for (int turn = 0; turn < 3; ++turn) {
            QApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
            QApplication::processEvents();
        }
        QWidget* page = ribbon->widget(tab);
        auto* area = page->findChild<QAbstractScrollArea*>();
        for (QToolButton* button : page->findChildren<QToolButton*>()) {
            if (!button->isVisibleTo(page) || button->text().isEmpty())
                continue;
            const int right = button->mapTo(area->viewport(), QPoint(button->width(), 0)).x();
            const QString where = ribbon->tabText(tab) + " button";
            if (button->width() < button->sizeHint().width())
                cuts.push_back(
                    {language, where, button->text(), button->width(), button->sizeHint().width()});
            else if (right > area->viewport()->width())
                cuts.push_back({language, where + " past the ribbon's edge", button->text(),
                                area->viewport()->width(), right});
        }
    }
}

void collect_header_cuts(const QString& language, QTreeView* tree, std::vector<Cut>& cuts)
{
    QHeaderView* header = tree->header();
    for (int column = 0; column < header->count(); ++column) {
        const int needed = header->sectionSizeHint(column);
        const int right = header->sectionViewportPosition(column) + header->sectionSize(column);
        const QString text = tree->model()->headerData(column, Qt::Horizontal).toString();
        if (header->sectionSize(column) < needed)
            cuts.push_back({language, "device list header", text, header->sectionSize(column), needed});
        else if (right > header->viewport()->width())
            cuts.push_back({language, "device list header past the list's edge", text,
                            header->viewport()->width(), right});
    }
}

} // namespace

// At the window's default size every caption of the ribbon (with a camera
// open) and of the device selection dialog (shown at start when no camera
// opens) reads whole, in every language; at its minimum size the window
// still shows the live view. One language a test: each starts the whole
// program, which on a busy machine takes a good part of a test's time.
class CaptionsInEveryLanguage : public ::testing::TestWithParam<const wchar_t*> {};

TEST_P(CaptionsInEveryLanguage, ReadWholeAtTheDefaultSize)
{
    WatchBoxes watchBoxes(no_image_box, {"Select Device"});
    use_program_folders();
    const app::WindowSettings defaults;

    std::vector<Cut> cuts;
    const wchar_t* code = GetParam();
    const QString language = QString::fromWCharArray(code);
    app::write_window_settings(code, defaults.topLeft, defaults.bottomRight - defaults.topLeft);
    // No camera to reopen: every language starts with the device selection dialog.
    fs::remove(app::path_from_wide(app::get_settings_directory()) / "configuration.json");
    QSize shown, minimum, liveViewAtMinimum;
    QSize leastShown;
    QRect started;
    bool liveViewInside = false;
    bool checked = false;
    bool cameraChosen = false;
    // Waits for the dialog and the camera without counting turns of the
    // loop: on a loaded machine the camera takes many more of them.
    const auto giveUp = std::chrono::steady_clock::now() + quorel::test::kWaitLimit;
    // Runs a turn of the event loop at a time: once the device selection
    // dialog is up (it comes with the window's first "loaded" event) it
    // looks at the dialog and opens the first camera with it; once the
    // camera's buttons are in the ribbon it looks at the window.
    std::function<void()> look = [&] {
        app::QtMainView* view = main_window();
        QWidget* dialog = nullptr;
        for (QWidget* widget : QApplication::topLevelWidgets())
            if (widget->isVisible() && widget->windowTitle() == "Select Device")
                dialog = widget;
        const bool cameraOpen = view && view->ribbon()->findChild<QToolButton*>("Dialogs");
        if (std::chrono::steady_clock::now() < giveUp &&
            (!view || (!cameraChosen && !dialog) || (cameraChosen && !cameraOpen))) {
            QTimer::singleShot(5, look);
            return;
        }
        if (dialog && !cameraChosen) {
            auto* tree = dialog->findChild<QTreeWidget*>();
            collect_header_cuts(language, tree, cuts);
            tree->setCurrentItem(tree->topLevelItem(0)->child(0));
            cameraChosen = true;
            emit dialog->findChild<QPushButton*>("okButton")->pressed();
            QTimer::singleShot(0, look);
            return;
        }
        checked = cameraOpen;
        shown = view->size();
        leastShown = view->minimumSizeHint();
        started = app::QtView::fit_window_rect_to_screens(QRect(
            QPoint(defaults.topLeft.x, defaults.topLeft.y),
            QSize(defaults.bottomRight.x - defaults.topLeft.x, defaults.bottomRight.y - defaults.topLeft.y)));
        // The captions at the default size, also where the test's screen
        // is smaller and the window started fitted into it.
        view->resize(defaults.bottomRight.x - defaults.topLeft.x,
                     defaults.bottomRight.y - defaults.topLeft.y);
        QApplication::processEvents();
        collect_ribbon_cuts(language, view->ribbon(), cuts);
        // Resized below its minimum the window stops at it, live view shown.
        view->setAnimated(false);
        view->resize(1, 1);
        QApplication::processEvents();
        minimum = view->size();
        liveViewAtMinimum = view->liveViewContainer()->size();
        liveViewInside = view->rect().contains(
            QRect(view->liveViewContainer()->mapTo(view, QPoint(0, 0)), liveViewAtMinimum));
        view->close();
    };
    run_program(look);
    EXPECT_TRUE(checked) << "no camera was opened through the device selection dialog";
    // Started fitted into the screen, as far as the window's minimum
    // allows (the test's screen is 768 wide; German needs about 790).
    EXPECT_LE(shown.width(), std::max(started.width(), leastShown.width()));
    EXPECT_LE(shown.height(), std::max(started.height(), leastShown.height()));
    EXPECT_GT(minimum.width(), 1);
    const QSize least = app::QtMainView::kMinimumLiveViewSize;
    EXPECT_TRUE(liveViewInside && liveViewAtMinimum.width() >= least.width() &&
                liveViewAtMinimum.height() >= least.height())
        << "live view " << liveViewAtMinimum.width() << "x" << liveViewAtMinimum.height()
        << (liveViewInside ? " inside" : " outside") << " a window of " << minimum.width() << "x"
        << minimum.height();
    EXPECT_THAT(cuts, ::testing::IsEmpty());
}

INSTANTIATE_TEST_SUITE_P(ContextRun, CaptionsInEveryLanguage,
                         ::testing::Values(L"en-US", L"de-DE", L"ja-JP", L"en-KR", L"en-TW"),
                         [](const ::testing::TestParamInfo<const wchar_t*>& info) {
                             std::string name;
                             for (const wchar_t* c = info.param; *c; ++c)
                                 if (*c != L'-')
                                     name.push_back(static_cast<char>(*c));
                             return name;
                         });
