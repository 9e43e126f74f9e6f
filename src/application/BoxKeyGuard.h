#pragma once

#include <QObject>
#include <chrono>
#include <functional>

namespace application {

// Keeps keys meant for the window from answering a box as it opens. A box
// can open by itself (a folder that stopped answering, a camera that sends no
// image) while the user types on the window, Space to capture, say: a press
// that lands in the box as it opens, or a key held down since before (its
// auto-repeats), would answer it before anyone saw it. Installed on the
// application, this keeps from every message box (and every widget in it)
// each key press, key release and shortcut for the first half second after
// the box was shown, and every auto-repeated press or release at any time
// (a press with the time stamp of the release before it is one too).
// Everything else reaches the box at once, a click among them. GUI thread.
class BoxKeyGuard : public QObject {
public:
    using Clock = std::function<std::chrono::steady_clock::time_point()>;

    // How long a box takes no key after it was shown.
    static constexpr std::chrono::milliseconds kDeafTime{500};

    explicit BoxKeyGuard(QObject* parent = nullptr);

    // The clock every guard measures the time by (tests); empty: the steady clock.
    static void setClock(Clock clock);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    // The last key release that went to a box: a press of the same key with
    // the same time stamp is its auto-repeat, whether or not the platform
    // could tell (on a busy machine the release and the press of a repeat
    // reach Qt apart, and both then count as the user's).
    int releasedKey_ = 0;
    ulong releasedAt_ = 0;
};

} // namespace application
