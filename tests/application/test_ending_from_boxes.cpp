// A termination signal while a plug-in's dialog or box is open, in the whole
// program run in this process: the dialog ends as its Cancel would, the code
// that opened it goes on and returns, and only then does the window close as
// the user's close does (plug-ins shut down, cameras closed). Closed from
// within the dialog's loop, the window would destroy the plug-in, its
// workspaces and the cameras beneath that code. In the sanitizer builds a use
// of what is gone is reported and fails the test too.

#include "InProcessRun.h"
#include "app/AppFolders.h"
#include "app/Localization.h"
#include "app/Utf8.h"
#include "model/WindowSettings.h"
#include "support/LogCapture.h"
#include "support/TempHome.h"
#include "support/WaitLimit.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDialog>
#include <QMessageBox>
#include <QPointer>
#include <QThread>
#include <QTimer>
#include <chrono>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <functional>
#include <gtest/gtest.h>
#include <string>
#include <unistd.h>
#include <vector>

namespace fs = std::filesystem;

namespace {

// The visible dialog or box with the title (a box: whose text holds `text`).
QDialog* open_window(const QString& title, const QString& text = {})
{
    for (QWidget* widget : QApplication::topLevelWidgets()) {
        auto* dialog = qobject_cast<QDialog*>(widget);
        if (!dialog || !dialog->isVisible() || dialog->windowTitle() != title)
            continue;
        if (auto* box = qobject_cast<QMessageBox*>(dialog); box && !box->text().contains(text))
            continue;
        return dialog;
    }
    return nullptr;
}

bool any_modal_window_open()
{
    for (QWidget* widget : QApplication::topLevelWidgets())
        if (qobject_cast<QDialog*>(widget) && widget->isVisible())
            return true;
    return false;
}

// One step of the user's path: what it waits for, and what it does then.
struct Step {
    std::function<QWidget*()> ready;
    std::function<void(QWidget*)> act;
};

// Clicks the button of the ribbon's tab (from the event loop: the click runs
// the dialogs it opens, and the test goes on beside them).
Step click(const char* tabKey, const char* key)
{
    return {[tabKey, key] { return ribbon_button(tabKey, key); },
            [](QWidget* button) {
                QTimer::singleShot(0, button, [b = QPointer<QWidget>(button)] {
                    if (b)
                        static_cast<QAbstractButton*>(b.data())->click();
                });
            }};
}

// Chooses the file in the open file dialog with the title.
Step choose(std::function<QString()> title, quorel::test::FakeDesktopServices& desktop, const fs::path& file)
{
    return {[title] { return open_window(title()); },
            [&desktop, file](QWidget* dialog) {
                desktop.answer = QString::fromStdString(file.string());
                static_cast<QDialog*>(dialog)->accept();
            }};
}

constexpr const char* kMeasure = "Measure/Measure";
constexpr const char* kRecording = "AviCapture/AviCapture";

} // namespace

// Each box and dialog the measure plug-in opens from its file buttons, and
// those of the recording plug-in's file name.
TEST(EndingFromBoxes, ATerminationSignalInAPlugInsBoxClosesTheWindowOnceTheBoxHasReturned)
{
    setenv("QT_QPA_PLATFORM", "offscreen", 1);
    const fs::path data = app::path_from_wide(app::get_application_directory()) / "data";
    app::set_application_folders(app::path_to_wide(data), L"");
    app::write_window_settings(L"en-US", {100, 120}, {800, 500});
    Localization::loadLanguage(L"en-US");
    const fs::path settings = app::path_from_wide(app::get_settings_directory());
    const std::string camera = "QU3-C13B-41000001";
    const fs::path files = quorel::test::make_temp_dir("measure-files");
    // A line of the objects file (on an image of 100 x 100 pixels, where one is said).
    const std::string line =
        R"({"type": 1, "points": [{"x": 10.0, "y": 20.0}, {"x": 30.0, "y": 20.0}], )"
        R"("relativePoints": [{"x": 0.1, "y": 0.2}, {"x": 0.3, "y": 0.2}], "appearance": )"
        R"({"edgeColor": -16745780, "edgeOverColor": -65536, "edgeSize": 5, )"
        R"("lineColor": -1, "lineWidth": 1}})";
    std::ofstream(files / "objects.qrmo") << R"({"objects": [)" << line << "]}";
    std::ofstream(files / "taken.qrmo") << R"({"objects": [)" << line << "]}";
    std::ofstream(files / "other-size.qrmo")
        << R"({"objects": [)" << line
        << R"(], "view": {"flipHorizontal": false, "flipVertical": false, "imageHeight": 100, )"
           R"("imageWidth": 100, "rotation": 0}})";
    std::ofstream(files / "malformed.qrmo") << R"({"objects": [ not json)";
    std::ofstream(files / "taken.mp4") << "a video of the user's";
    const fs::path missing = files / "missing";
    const fs::path tooLong = files / (std::string(300, 'n') + ".qrmo");

    const auto saveTitle = [] { return tr("Measure/SaveObjects") + "..."; };
    const auto exportTitle = [] { return tr("Measure/ExportCSV") + "..."; };
    const auto loadTitle = [] { return QStringLiteral("Load Objects"); };
    const auto errorTitle = [] { return tr("Measure/ErrorTitle"); };
    const auto videoTitle = [] { return tr("AviCapture/SaveTitle"); };
    const auto replaceTitle = [] { return tr("Messages/FileExistsTitle"); };

    const struct Case {
        const char* name;
        std::function<std::vector<Step>(quorel::test::FakeDesktopServices&)> steps;
        // The dialog or box open when the signal comes: its title and text.
        std::function<QString()> title;
        const char* textKey;
    } cases[] = {
        {"the load dialog", [&](auto&) { return std::vector<Step>{click(kMeasure, "Measure/Load")}; },
         loadTitle, nullptr},
        {"the box of a file that cannot be loaded",
         [&](auto& d) {
             return std::vector<Step>{click(kMeasure, "Measure/Load"),
                                      choose(loadTitle, d, files / "malformed.qrmo")};
         },
         errorTitle, "Measure/LoadObjectsFailed"},
        {"the note on objects fitted to another image size",
         [&](auto& d) {
             return std::vector<Step>{click(kMeasure, "Measure/Load"),
                                      choose(loadTitle, d, files / "other-size.qrmo")};
         },
         [] { return tr("Messages/InfoMessageTitle"); }, nullptr},
        {"the save dialog",
         [&](auto& d) {
             return std::vector<Step>{click(kMeasure, "Measure/Load"),
                                      choose(loadTitle, d, files / "objects.qrmo"),
                                      click(kMeasure, "Measure/Save")};
         },
         saveTitle, nullptr},
        {"the question before a file is replaced",
         [&](auto& d) {
             return std::vector<Step>{
                 click(kMeasure, "Measure/Load"), choose(loadTitle, d, files / "objects.qrmo"),
                 click(kMeasure, "Measure/Save"), choose(saveTitle, d, files / "taken.qrmo")};
         },
         [] { return QString::fromStdWString(Localization::getString("Messages/FileExistsTitle")); },
         nullptr},
        {"the box of objects that cannot be saved",
         [&](auto& d) {
             return std::vector<Step>{
                 click(kMeasure, "Measure/Load"), choose(loadTitle, d, files / "objects.qrmo"),
                 click(kMeasure, "Measure/Save"), choose(saveTitle, d, missing / "a.qrmo")};
         },
         errorTitle, "Measure/SaveObjectsFailed"},
        {"the box of a file whose existence cannot be told",
         [&](auto& d) {
             return std::vector<Step>{click(kMeasure, "Measure/Load"),
                                      choose(loadTitle, d, files / "objects.qrmo"),
                                      click(kMeasure, "Measure/Save"), choose(saveTitle, d, tooLong)};
         },
         errorTitle, "Measure/CheckFailed"},
        {"the export dialog",
         [&](auto& d) {
             return std::vector<Step>{click(kMeasure, "Measure/Load"),
                                      choose(loadTitle, d, files / "objects.qrmo"),
                                      click(kMeasure, "Measure/ExportCSV")};
         },
         exportTitle, nullptr},
        {"the box of a CSV file that cannot be written",
         [&](auto& d) {
             return std::vector<Step>{
                 click(kMeasure, "Measure/Load"), choose(loadTitle, d, files / "objects.qrmo"),
                 click(kMeasure, "Measure/ExportCSV"), choose(exportTitle, d, missing / "a.csv")};
         },
         errorTitle, "Measure/ExportFailed"},
        {"the recording's file name dialog",
         [&](auto&) { return std::vector<Step>{click(kRecording, "AviCapture/Filename")}; }, videoTitle,
         nullptr},
        {"the question before a recording replaces a file",
         [&](auto& d) {
             return std::vector<Step>{click(kRecording, "AviCapture/Filename"),
                                      choose(videoTitle, d, files / "taken.mp4"),
                                      click(kRecording, "AviCapture/Start")};
         },
         replaceTitle, nullptr},
    };

    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::ofstream(settings / "configuration.json")
            << R"({"application-settings": {"devices": [{"name": ")" << camera
            << R"(", "scrollZoom": {"horizontal_flip": false, "rotation": 0.0, "vertical_flip": false, )"
               R"("zoom": 1.0}}], "image_directory": ""}})";
        // The dialogs and boxes of the steps stay open for the test.
        const QStringList driven = {loadTitle(),
                                    saveTitle(),
                                    exportTitle(),
                                    errorTitle(),
                                    videoTitle(),
                                    replaceTitle(),
                                    tr("Messages/InfoMessageTitle")};
        WatchBoxes watchBoxes(no_image_box, driven);
        quorel::test::LogCapture log;
        auto desktop = std::make_shared<quorel::test::FakeDesktopServices>();
        desktop->modalFileDialogs = true;
        std::vector<Step> steps = c.steps(*desktop);
        // A box's text up to the file it names.
        steps.push_back({[&c] {
                             return open_window(c.title(),
                                                c.textKey ? tr(c.textKey).section("{}", 0, 0) : QString());
                         },
                         [](QWidget*) { ::kill(::getpid(), SIGTERM); }});

        size_t next = 0;
        bool hooked = false;
        int closedAtLevel = -1;
        bool closedWithAWindowOpen = true;
        const auto giveUp = std::chrono::steady_clock::now() + quorel::test::kWaitLimit;
        std::function<void()> look = [&] {
            app::QtMainView* view = main_window();
            if (view && !hooked) {
                hooked = true;
                view->closing.insert(view->closing.begin(), [&](app::IViewBase*) {
                    closedAtLevel = QThread::currentThread()->loopLevel();
                    closedWithAWindowOpen = any_modal_window_open();
                });
            }
            if (log.count(spdlog::level::info, "Device Opened: ") > 0 && next < steps.size())
                if (QWidget* window = steps[next].ready())
                    steps[next++].act(window);
            if (next == steps.size())
                return; // signalled: the program ends
            if (std::chrono::steady_clock::now() > giveUp) {
                // The test fails below: whatever is open ends, the window closes.
                for (QWidget* widget : QApplication::topLevelWidgets())
                    if (auto* dialog = qobject_cast<QDialog*>(widget); dialog && dialog->isVisible())
                        dialog->reject();
                if (view)
                    view->close();
                return;
            }
            QTimer::singleShot(10, look);
        };
        const auto context = run_program(look, desktop);

        std::string logged;
        for (const auto& l : log.lines())
            logged += l.text + "\n";
        ASSERT_EQ(next, steps.size()) << "the program never showed what the signal was to come in\n"
                                      << logged;
        EXPECT_TRUE(context->ending());
        EXPECT_EQ(closedAtLevel, 1) << "the window closed inside a dialog's loop";
        EXPECT_FALSE(closedWithAWindowOpen);
        std::ifstream in(settings / "configuration.json", std::ios::binary);
        const std::string written{std::istreambuf_iterator<char>(in), {}};
        EXPECT_NE(written.find("\"name\": \"" + camera + "\""), std::string::npos) << written;
    }
}
