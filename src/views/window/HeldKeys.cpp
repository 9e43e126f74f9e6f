#include "views/window/HeldKeys.h"

#include "kyrgx/qt/QtKeyTable.h"

#include <QApplication>
#include <QDockWidget>
#include <QKeyEvent>
#include <QWidget>
#include <QWindow>

#include <utility>

namespace app::QtView {

namespace {

// The physical key of a press raised without one (a modifier found down when
// the keyboard came back, or a platform without scan codes).
constexpr quint32 kUnknownKey = 0;

kyrgx::Keys code_of(int qtKey)
{
    return static_cast<kyrgx::Keys>(qt_key_to_keys(qtKey));
}

// The modifiers pressed again when the keyboard comes back, by the key a press
// of theirs carries.
constexpr std::pair<Qt::KeyboardModifier, Qt::Key> kModifierKeys[] = {
    {Qt::ShiftModifier, Qt::Key_Shift},       {Qt::ControlModifier, Qt::Key_Control},
    {Qt::AltModifier, Qt::Key_Alt},           {Qt::MetaModifier, Qt::Key_Meta},
    {Qt::GroupSwitchModifier, Qt::Key_AltGr},
};

} // namespace

HeldKeys::HeldKeys(Raise down, Raise up, QWidget* window)
    : QObject(window), down_(std::move(down)), up_(std::move(up)), window_(window),
      queryModifiers_(&HeldKeys::platform_modifiers)
{
    if (QCoreApplication* application = QCoreApplication::instance())
        application->installEventFilter(this);
    if (qGuiApp)
        connect(qGuiApp, &QGuiApplication::focusWindowChanged, this, [this](QWindow* focus) {
            releaseAll();
            keyboardBack();
            if (focus && focus->isVisible())
                modalEnded_ = false;
        });
}

HeldKeys::~HeldKeys()
{
    if (QCoreApplication* application = QCoreApplication::instance())
        application->removeEventFilter(this);
}

std::optional<Qt::KeyboardModifiers> HeldKeys::platform_modifiers()
{
    if (!qGuiApp)
        return std::nullopt;
    if (QGuiApplication::platformName() == QLatin1String("xcb"))
        return QGuiApplication::queryKeyboardModifiers();
    return std::nullopt;
}

bool HeldKeys::press(const QKeyEvent& event)
{
    if (event.isAutoRepeat())
        return false;
    const kyrgx::Keys code = code_of(event.key());
    const quint32 key = event.nativeScanCode();
    std::set<quint32>& keys = held_[code];
    const bool raise = keys.empty();
    // A modifier raised without its physical key: this is the key holding it.
    if (key != kUnknownKey)
        keys.erase(kUnknownKey);
    keys.insert(key);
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
    // Without a scan code, or its physical key not held: a key raised
    // without its physical key, known by the release's own code.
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

void HeldKeys::keyboardBack()
{
    // Where no window manager hands the focus on, the closed box's window
    // keeps it, hidden, or no window has it.
    const QWindow* focus = QGuiApplication::focusWindow();
    const bool nobodys = !focus || !focus->isVisible();
    if (!queryModifiers_ || QApplication::activePopupWidget() ||
        !(isWindowOf(focus) || (nobodys && modalEnded_)))
        return;
    const std::optional<Qt::KeyboardModifiers> down = queryModifiers_();
    if (!down)
        return;
    std::set<kyrgx::Keys> pressed;
    for (const auto& [modifier, qtKey] : kModifierKeys) {
        const kyrgx::Keys code = code_of(qtKey);
        if (down->testFlag(modifier) && code != kyrgx::KEY_UNKNOWN && held_.count(code) == 0)
            pressed.insert(code);
    }
    for (const kyrgx::Keys code : pressed)
        held_[code].insert(kUnknownKey);
    for (const kyrgx::Keys code : pressed)
        down_(code);
}

bool HeldKeys::isWindowOf(const QWindow* window) const
{
    if (!window || !window_)
        return false;
    for (QWidget* top : QApplication::topLevelWidgets()) {
        if (top->windowHandle() != window)
            continue;
        if (top == window_)
            return true;
        // A floating dock of the window; a dialog raises no keys of the window.
        if (!qobject_cast<QDockWidget*>(top))
            return false;
        for (QWidget* parent = top->parentWidget(); parent; parent = parent->parentWidget())
            if (parent == window_)
                return true;
        return false;
    }
    return false;
}

void HeldKeys::notHeld(Qt::KeyboardModifiers down)
{
    std::set<kyrgx::Keys> up;
    for (const auto& [modifier, qtKey] : kModifierKeys) {
        const kyrgx::Keys code = code_of(qtKey);
        const auto held = held_.find(code);
        if (!down.testFlag(modifier) && held != held_.end() && held->second.count(kUnknownKey) != 0)
            up.insert(code);
    }
    for (const kyrgx::Keys code : up)
        held_.erase(code);
    for (const kyrgx::Keys code : up)
        up_(code);
}

bool HeldKeys::isTheWindow(const QObject* object) const
{
    return window_ && (object == window_.data() || object == window_->windowHandle());
}

bool HeldKeys::eventFilter(QObject* watched, QEvent* event)
{
    switch (event->type()) {
    case QEvent::WindowBlocked:
        if (isTheWindow(watched))
            modalEnded_ = false;
        break;
    case QEvent::WindowUnblocked:
        // The last box or dialog over the window closed. Its focus goes back
        // to the window, or to no window at all: either way the keyboard is
        // the window's again (while the box still has the focus, this waits
        // for the focus to change).
        if (isTheWindow(watched)) {
            modalEnded_ = true;
            keyboardBack();
        }
        break;
    case QEvent::KeyRelease:
        // Seen at every widget of its way, at the first one it is raised.
        release(*static_cast<QKeyEvent*>(event));
        break;
    case QEvent::MouseMove:
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonRelease:
    case QEvent::Wheel:
        // The pointer's events tell which modifiers are down: one pressed
        // again without its physical key whose release went elsewhere (the
        // pointer was over no window of the program) goes up here.
        if (!held_.empty())
            notHeld(static_cast<QInputEvent*>(event)->modifiers());
        break;
    case QEvent::Show:
        // A popup takes the keyboard while the window keeps the focus: what
        // is released there goes to the popup, and Escape closes it.
        if (watched->isWidgetType() && static_cast<QWidget*>(watched)->windowType() == Qt::Popup)
            releaseAll();
        break;
    case QEvent::Hide:
        // The popup is off the popup stack by now: with the last one gone,
        // the keyboard is the focus window's again.
        if (watched->isWidgetType() && static_cast<QWidget*>(watched)->windowType() == Qt::Popup)
            keyboardBack();
        break;
    default:
        break;
    }
    return QObject::eventFilter(watched, event);
}

} // namespace app::QtView
