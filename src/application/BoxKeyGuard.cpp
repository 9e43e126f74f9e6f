/*
 * Keeps key events from answering a message box right as it opens. A Show event stamps the box
 * with the current time, held in a property. Later key presses, releases and shortcuts on any
 * widget whose window carries that stamp are swallowed while the box is under kDeafTime old, or
 * when they are repeats. All guards share one static clock function.
 */
#include "application/BoxKeyGuard.h"

#include <QKeyEvent>
#include <QMessageBox>
#include <QVariant>

namespace application {

namespace {

// The box's property that holds when it was last shown (the clock's
// nanoseconds).
constexpr const char* kShownAt = "quorelShownAt";

BoxKeyGuard::Clock& guard_clock()
{
    static BoxKeyGuard::Clock clock;
    return clock;
}

qint64 now_ns()
{
    // An empty clock falls back to the steady clock; the time is kept as qint64 nanoseconds so it
    // fits the box's QVariant property.
    const auto now = guard_clock() ? guard_clock()() : std::chrono::steady_clock::now();
    return std::chrono::duration_cast<std::chrono::nanoseconds>(now.time_since_epoch()).count();
}

} // namespace

BoxKeyGuard::BoxKeyGuard(QObject* parent) : QObject(parent) {}

void BoxKeyGuard::setClock(Clock clock)
{
    guard_clock() = std::move(clock);
}

bool BoxKeyGuard::eventFilter(QObject* watched, QEvent* event)
{
    const QEvent::Type type = event->type();
    if (type == QEvent::Show) {
        if (auto* box = qobject_cast<QMessageBox*>(watched))
            box->setProperty(kShownAt, now_ns());
        return QObject::eventFilter(watched, event);
    }
    if (type != QEvent::KeyPress && type != QEvent::KeyRelease && type != QEvent::Shortcut)
        return QObject::eventFilter(watched, event);
    auto* widget = qobject_cast<QWidget*>(watched);
    auto* box = widget ? qobject_cast<QMessageBox*>(widget->window()) : nullptr;
    const QVariant shownAt = box ? box->property(kShownAt) : QVariant();
    // A box shown before the guard was installed has no stamp, so its keys pass untouched.
    if (!shownAt.isValid())
        return QObject::eventFilter(watched, event);
    // A key held down: whatever it was meant for, it is no answer.
    if (type != QEvent::Shortcut) {
        const auto* key = static_cast<QKeyEvent*>(event);
        // A release records its key and time stamp, and a later press of the same key with the
        // same nonzero stamp counts as a repeat: a Space release at 1000 followed by a Space press
        // at 1000 is swallowed.
        const bool repeat =
            key->isAutoRepeat() || (type == QEvent::KeyPress && key->timestamp() != 0 &&
                                    key->key() == releasedKey_ && key->timestamp() == releasedAt_);
        if (type == QEvent::KeyRelease) {
            releasedKey_ = key->key();
            releasedAt_ = key->timestamp();
        }
        if (repeat)
            return true;
    }
    // A box shown at 1,000,000,000 ns that gets a key at 1,300,000,000 ns has been open 300 ms,
    // under 500, so the key is swallowed.
    const std::chrono::nanoseconds shown(now_ns() - shownAt.toLongLong());
    if (shown < kDeafTime)
        return true;
    return QObject::eventFilter(watched, event);
}

} // namespace application
