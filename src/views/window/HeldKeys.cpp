#include "views/window/HeldKeys.h"

#include "kyrgx/qt/QtKeyTable.h"

#include <QCoreApplication>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QWidget>
#include <QWindow>

#include <utility>

namespace app::QtView {

namespace {

// The physical key of a press the platform gave no scan code.
constexpr quint32 kUnknownKey = 0;

kyrgx::Keys code_of(int qtKey)
{
    return static_cast<kyrgx::Keys>(qt_key_to_keys(qtKey));
}

} // namespace

HeldKeys::HeldKeys(Raise down, Raise up, QObject* parent)
    : QObject(parent), down_(std::move(down)), up_(std::move(up))
{
    if (QCoreApplication* application = QCoreApplication::instance())
        application->installEventFilter(this);
    if (qGuiApp)
        connect(qGuiApp, &QGuiApplication::focusWindowChanged, this, [this](QWindow*) { releaseAll(); });
}

HeldKeys::~HeldKeys()
{
    if (QCoreApplication* application = QCoreApplication::instance())
        application->removeEventFilter(this);
}

bool HeldKeys::press(const QKeyEvent& event)
{
    if (event.isAutoRepeat())
        return false;
    const kyrgx::Keys code = code_of(event.key());
    std::set<quint32>& keys = held_[code];
    const bool raise = keys.empty();
    keys.insert(event.nativeScanCode());
    if (raise)
        down_(code);
    return raise;
}

void HeldKeys::release(const QKeyEvent& event)
{
    if (event.isAutoRepeat())
        return;
    // The release is seen at every widget of its way: at the first one its
    // key is let go, at the others it finds that key gone.
    std::set<kyrgx::Keys> up;
    bool found = false;
    const quint32 key = event.nativeScanCode();
    if (key != kUnknownKey) {
        for (auto& [code, keys] : held_) {
            if (keys.erase(key) == 0)
                continue;
            found = true;
            if (keys.empty())
                up.insert(code);
        }
    }
    // Its physical key not held: a key pressed without a scan code, known
    // by the release's own code.
    if (!found) {
        const kyrgx::Keys code = code_of(event.key());
        const auto held = held_.find(code);
        if (held != held_.end() && held->second.erase(kUnknownKey) != 0 && held->second.empty())
            up.insert(code);
    }
    for (const kyrgx::Keys code : up)
        held_.erase(code);
    for (const kyrgx::Keys code : up)
        up_(code);
}

void HeldKeys::releaseAll()
{
    // Taken first: a subscriber that opens a box changes the focus window,
    // which comes back here.
    const std::map<kyrgx::Keys, std::set<quint32>> held = std::exchange(held_, {});
    for (const auto& entry : held)
        up_(entry.first);
}

bool HeldKeys::eventFilter(QObject* watched, QEvent* event)
{
    switch (event->type()) {
    case QEvent::KeyRelease:
        // Seen at every widget of its way, at the first one it is raised.
        release(*static_cast<QKeyEvent*>(event));
        break;
    case QEvent::Show:
        // A popup takes the keyboard while the window keeps the focus: what
        // is released there goes to the popup, and Escape closes it.
        if (watched->isWidgetType() && static_cast<QWidget*>(watched)->windowType() == Qt::Popup)
            releaseAll();
        break;
    default:
        break;
    }
    return QObject::eventFilter(watched, event);
}

} // namespace app::QtView
