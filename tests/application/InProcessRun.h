#pragma once

// The whole program run in the test's own process: the application context's
// run with its QApplication, window, camera controllers and plug-ins, the
// dialogs answered by fake desktop services, and every box watched.

#include "BoxWatch.h"
#include "FakeDesktopServices.h"
#include "app/Localization.h"
#include "application/qt_context.h"
#include "support/WaitLimit.h"
#include "views/QtMainView.h"

#include <QAbstractButton>
#include <QApplication>
#include <QTabWidget>
#include <QTimer>
#include <QToolButton>
#include <chrono>
#include <functional>
#include <memory>
#include <utility>

namespace {

std::function<void()> g_whenQtStarts;
quorel::test::BoxWatch* g_boxes = nullptr;

// Runs for every QApplication the context creates.
inline void when_qt_starts()
{
    if (g_boxes)
        g_boxes->watch();
    if (g_whenQtStarts)
        g_whenQtStarts();
}

// While it lives, every box and modal window of the runs is ended as it
// shows, but for the dialogs the test answers itself; one the test does not
// allow fails it.
struct WatchBoxes {
    explicit WatchBoxes(quorel::test::BoxWatch::Allowed allowed = {}, QStringList driven = {})
        : watch(std::move(allowed), std::move(driven))
    {
        g_boxes = &watch;
    }
    ~WatchBoxes() { g_boxes = nullptr; }
    WatchBoxes(const WatchBoxes&) = delete;
    WatchBoxes& operator=(const WatchBoxes&) = delete;
    quorel::test::BoxWatch watch;
};

// A streaming camera's frames may stay away for seconds on a busy machine:
// its box is not what a test of the window is about.
inline bool no_image_box(const QString& text)
{
    const QString message = QString::fromStdWString(Localization::getString("Messages/NoImagesInLiveMode"));
    return text.startsWith(message.left(message.indexOf(QStringLiteral("{}"))));
}

inline app::QtMainView* main_window()
{
    for (QWidget* widget : QApplication::topLevelWidgets())
        if (auto* view = dynamic_cast<app::QtMainView*>(widget))
            return view;
    return nullptr;
}

inline QString tr(const char* key)
{
    return QString::fromStdWString(Localization::getString(key));
}

// The enabled button of the ribbon's tab with the caption.
inline QAbstractButton* ribbon_button(const char* tabKey, const char* key)
{
    app::QtMainView* view = main_window();
    auto* ribbon = view ? view->findChild<QTabWidget*>(QStringLiteral("Ribbon")) : nullptr;
    if (!ribbon)
        return nullptr;
    for (int i = 0; i < ribbon->count(); ++i) {
        if (ribbon->tabText(i) != tr(tabKey))
            continue;
        for (QToolButton* button : ribbon->widget(i)->findChildren<QToolButton*>())
            if (button->objectName() == tr(key) && button->isEnabled())
                return button;
    }
    return nullptr;
}

// Runs the program in this process with the desktop services given; `first`
// runs on the first turn of its event loop (the start routine may be
// registered more than once). The context is the program's context for the
// run, as main makes it. Returns the context, its controller deleted.
inline std::shared_ptr<application::qt_context>
run_program(const std::function<void()>& first, std::shared_ptr<application::IDesktopServices> desktop =
                                                    std::make_shared<quorel::test::FakeDesktopServices>())
{
    bool scheduled = false;
    g_whenQtStarts = [&] {
        if (!std::exchange(scheduled, true))
            QTimer::singleShot(0, first);
    };
    qAddPreRoutine(when_qt_starts);
    auto context = std::make_shared<application::qt_context>();
    context->setDesktopServices(std::move(desktop));
    application::set_context(context);
    char a0[] = "quorel";
    char* argv[] = {a0, nullptr};
    context->run(1, argv);
    application::set_context(nullptr);
    g_whenQtStarts = nullptr;
    context->deleteController();
    return context;
}

// Runs the program in this process with the desktop services given and closes
// its window, if one is shown, once `ready` holds (or the wait gives up).
// Returns whether a window was shown.
inline bool run_until(const std::shared_ptr<quorel::test::FakeDesktopServices>& desktop,
                      const std::function<bool()>& ready)
{
    bool shown = false;
    const auto giveUp = std::chrono::steady_clock::now() + quorel::test::kWaitLimit;
    std::function<void()> look = [&] {
        app::QtMainView* view = main_window();
        shown = shown || view;
        if (view && (ready() || std::chrono::steady_clock::now() > giveUp))
            view->close();
        else
            QTimer::singleShot(20, look);
    };
    run_program(look, desktop);
    return shown;
}

} // namespace
