// The program's end while a video is being finished, in the whole program run
// in this process: the window stays, its status bar counting the frames left,
// and a second request to end (a second termination signal, a second close)
// cuts the finish short instead of waiting for the encoder, the file keeping
// the frames encoded so far. A writer that does not return even then (a disk
// that does not answer) is given up: the program ends without it.

#include "InProcessRun.h"
#include "app/AppFolders.h"
#include "app/Localization.h"
#include "app/ProgramEnd.h"
#include "app/Utf8.h"
#include "device/VideoRecorder.h"
#include "model/WindowSettings.h"
#include "support/LogCapture.h"
#include "support/TempHome.h"
#include "support/WaitLimit.h"

#include <QAbstractButton>
#include <QApplication>
#include <QLabel>
#include <QMouseEvent>
#include <QRegularExpression>
#include <QTabWidget>
#include <QTimer>
#include <QToolButton>
#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <gtest/gtest.h>
#include <regex>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>
#include <vsxsim.h>

namespace fs = std::filesystem;

namespace {

QString text_of(const char* key)
{
    return QString::fromStdWString(Localization::getString(key));
}

// The enabled button of the recording tab with the caption.
QAbstractButton* recording_button(const char* key)
{
    app::QtMainView* view = main_window();
    auto* ribbon = view ? view->findChild<QTabWidget*>(QStringLiteral("Ribbon")) : nullptr;
    if (!ribbon)
        return nullptr;
    for (int i = 0; i < ribbon->count(); ++i) {
        if (ribbon->tabText(i) != text_of("AviCapture/AviCapture"))
            continue;
        for (QToolButton* button : ribbon->widget(i)->findChildren<QToolButton*>())
            if (button->objectName() == text_of(key) && button->isEnabled())
                return button;
    }
    return nullptr;
}

QString status_note()
{
    app::QtMainView* view = main_window();
    auto* label = view ? view->findChild<QLabel*>(QStringLiteral("statusNote")) : nullptr;
    return label && label->isVisible() ? label->text() : QString();
}

// A click on the title bar's close button, as the user makes it.
void click_close_button()
{
    app::QtMainView* view = main_window();
    auto* button = view ? view->findChild<QWidget*>(QStringLiteral("QTitleBarClose")) : nullptr;
    ASSERT_NE(button, nullptr);
    const QPoint at = button->rect().center();
    for (const QEvent::Type type : {QEvent::MouseButtonPress, QEvent::MouseButtonRelease}) {
        QMouseEvent event(type, at, button->mapToGlobal(at), Qt::LeftButton,
                          type == QEvent::MouseButtonPress ? Qt::LeftButton : Qt::NoButton, Qt::NoModifier);
        QApplication::sendEvent(button, &event);
    }
}

// Frames that a player decodes from the file's video stream.
int frames_in(const fs::path& file)
{
    const std::string command = "ffprobe -v error -count_frames -select_streams v:0 -show_entries "
                                "stream=nb_read_frames -of csv=p=0 '" +
                                file.string() + "' 2>/dev/null";
    std::FILE* pipe = ::popen(command.c_str(), "r");
    if (!pipe)
        return -1;
    int frames = -1;
    if (std::fscanf(pipe, "%d", &frames) != 1)
        frames = -1;
    ::pclose(pipe);
    return frames;
}

uintmax_t size_of(const fs::path& file)
{
    std::error_code error;
    const uintmax_t size = fs::file_size(file, error);
    return error ? 0 : size;
}

} // namespace

TEST(EndingWithARecording, ASecondRequestToEndCutsTheFinishShort)
{
    setenv("QT_QPA_PLATFORM", "offscreen", 1);
    const fs::path data = app::path_from_wide(app::get_application_directory()) / "data";
    app::set_application_folders(app::path_to_wide(data), L"");
    app::write_window_settings(L"en-US", {100, 120}, {800, 500});
    Localization::loadLanguage(L"en-US");
    const fs::path settings = app::path_from_wide(app::get_settings_directory());
    const fs::path files = quorel::test::make_temp_dir("ending-recording");

    const auto signal_self = [] { ::kill(::getpid(), SIGTERM); };
    const auto close_window = [] {
        if (app::QtMainView* view = main_window())
            view->close();
    };
    const struct Case {
        const char* name;
        std::function<void()> first, second;
        // The fault that makes the finish take its time.
        const char* fault;
        // Whether the file's writer returns once the finish is cut.
        bool writerReturns;
    } cases[] = {
        {"two termination signals, the encoder slow", signal_self, signal_self,
         R"({"function": "vsx_videowriter_encoder", "hold": true, "skip": 3})", true},
        {"the window closed twice, the encoder slow", close_window, click_close_button,
         R"({"function": "vsx_videowriter_encoder", "hold": true, "skip": 3})", true},
        {"two termination signals, the writer's finish stuck", signal_self, signal_self,
         R"({"function": "vsx_videowriter_finish_file", "hold": true})", false},
    };

    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path video = files / "video.mp4";
        fs::remove(video);
        std::ofstream(settings / "configuration.json")
            << R"({"application-settings": {"devices": [{"name": "QU3-C13B-41000001", )"
               R"("scrollZoom": {"horizontal_flip": false, "rotation": 0.0, "vertical_flip": false, )"
               R"("zoom": 1.0}}], "image_directory": ""}})";
        WatchBoxes watchBoxes(no_image_box);
        quorel::test::LogCapture log;
        auto desktop = std::make_shared<quorel::test::FakeDesktopServices>();
        desktop->answer = QString::fromStdString(video.string());
        ASSERT_GT(vsxsim_inject_fault(c.fault), 0);

        enum class Stage { Opening, Named, Recording, Stopped, Ending, AskedAgain } stage = Stage::Opening;
        std::vector<QString> notes;
        const auto giveUp = std::chrono::steady_clock::now() + quorel::test::kWaitLimit;
        bool gaveUp = false;
        std::function<void()> look = [&] {
            app::QtMainView* view = main_window();
            if (!view || gaveUp)
                return;
            // Looks again also while the end waits (the window's close runs
            // the wait and lets the timers run).
            QTimer::singleShot(10, look);
            const QString note = status_note();
            if (!note.isEmpty() && (notes.empty() || notes.back() != note))
                notes.push_back(note);
            if (std::chrono::steady_clock::now() > giveUp) {
                // The test fails below: the encoder or the disk goes on, so
                // that the end is not kept waiting by the test's own fault.
                gaveUp = true;
                vsxsim_clear_faults();
                close_window();
                return;
            }
            switch (stage) {
            case Stage::Opening:
                if (log.count(spdlog::level::info, "Device Opened: ") > 0)
                    if (QAbstractButton* name = recording_button("AviCapture/Filename")) {
                        name->click();
                        stage = Stage::Named;
                    }
                break;
            case Stage::Named:
                if (QAbstractButton* start = recording_button("AviCapture/Start")) {
                    start->click();
                    stage = Stage::Recording;
                }
                break;
            case Stage::Recording:
                // Frames reached the file (a fragment is written half a second
                // after its frames came), and more wait for the writer.
                if (size_of(video) > 8192)
                    if (QAbstractButton* stop = recording_button("AviCapture/Stop")) {
                        stop->click();
                        stage = Stage::Stopped;
                    }
                break;
            case Stage::Stopped:
                if (note.contains(QStringLiteral("Finishing the video video.mp4"))) {
                    stage = Stage::Ending;
                    c.first();
                }
                break;
            case Stage::Ending:
                if (note.contains(QStringLiteral("Close it again to end now"))) {
                    stage = Stage::AskedAgain;
                    c.second();
                }
                break;
            case Stage::AskedAgain:
                break;
            }
        };
        run_program(look, desktop);
        const bool endedInTime = !gaveUp;
        const bool leftRunning = app::ProgramEnd::leftRunning();
        const int abandoned = app::VideoRecorder::abandonedRunning();
        vsxsim_clear_faults(); // the encoder or the disk goes on

        std::string logged;
        for (const auto& line : log.lines())
            logged += line.text + "\n";
        ASSERT_EQ(stage, Stage::AskedAgain) << logged;
        EXPECT_TRUE(endedInTime) << "the end waited for the file\n" << logged;
        EXPECT_TRUE(leftRunning) << "the program would destroy its statics under the writer's thread";
        EXPECT_EQ(log.count(spdlog::level::warn, "the end of the program was asked for again"), 1) << logged;
        std::string shown;
        for (const QString& note : notes)
            shown += note.toStdString() + "\n";
        if (c.writerReturns) {
            EXPECT_EQ(abandoned, 0);
            EXPECT_TRUE(std::any_of(notes.begin(), notes.end(), [](const QString& note) {
                return QRegularExpression(QStringLiteral("^Finishing the video video\\.mp4: "
                                                         "[0-9]+ frames? left… The program closes"))
                    .match(note)
                    .hasMatch();
            })) << shown;
            // The log says what the file holds, a player finds just that,
            // and each frame missing has one cause, the cut among them.
            std::smatch held;
            ASSERT_TRUE(std::regex_search(
                logged, held,
                std::regex("was cut short: it holds ([0-9]+) of the ([0-9]+) frames the camera delivered, "
                           "[0-9.]+ s; of the ([0-9]+) missing, ([^\n]*)")))
                << logged;
            const int holds = std::stoi(held[1]);
            EXPECT_GT(holds, 0);
            EXPECT_EQ(std::stoi(held[2]) - holds, std::stoi(held[3]));
            const std::string causes = held[4];
            std::smatch cut;
            ASSERT_TRUE(std::regex_search(
                causes, cut,
                std::regex(
                    "([0-9]+) (was|were) left out by the cut \\(waiting for the writer or being encoded\\)")))
                << causes;
            EXPECT_GT(std::stoi(cut[1]), 0) << "nothing was left out: the finish was not cut";
            int counted = 0;
            const std::regex part("([0-9]+) (was|were) ");
            for (auto it = std::sregex_iterator(causes.begin(), causes.end(), part);
                 it != std::sregex_iterator(); ++it)
                counted += std::stoi((*it)[1]);
            EXPECT_EQ(counted, std::stoi(held[3])) << causes;
            EXPECT_EQ(causes.find("lost when the file could not be written"), std::string::npos) << causes;
            // A loss is placed only by a gap the file shows.
            EXPECT_EQ(causes.find("left out 0)"), std::string::npos) << causes;
            EXPECT_EQ(frames_in(video), holds) << logged;
        } else {
            EXPECT_EQ(abandoned, 1);
            EXPECT_EQ(log.count(spdlog::level::err, "could not be completed: its writer does not return"), 1)
                << logged;
        }
        // Whatever was left running ends by itself now.
        const auto patience = std::chrono::steady_clock::now() + quorel::test::kWaitLimit;
        while (app::VideoRecorder::abandonedRunning() > 0 && std::chrono::steady_clock::now() < patience)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        EXPECT_TRUE(app::VideoRecorder::waitForFinishes(quorel::test::kWaitLimit));
        EXPECT_EQ(app::VideoRecorder::abandonedRunning(), 0);
    }
}
