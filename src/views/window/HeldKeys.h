#pragma once

#include "kyrgx/Keys.h"

#include <QObject>
#include <QPointer>
#include <functional>
#include <map>
#include <optional>
#include <set>

class QKeyEvent;
class QWidget;
class QWindow;

namespace app::QtView {

// The keys a window has raised as pressed and not yet as released, so that a
// key is down for the program only while it is held on that window's
// keyboard. The window raises a press where the key's way through its
// widgets ends (press); the release is raised wherever it arrives in the
// application (another window of the program, a popup), or as soon as the
// keyboard goes elsewhere, whichever comes first: a popup opens (it takes the
// keyboard while the focus window stays), or the focus window changes
// (another window of the program, a dialog, another program, none). A key's
// release is raised once, and only for a press that was raised.
//
// A key is held by its physical key (the native scan code): its release
// raises the code its press raised, whatever symbol Shift or AltGr gave the
// release (the 1 key goes down as 1 and comes up as '!'). Where the platform
// gives no scan code, the release is known by its own code.
//
// When the keyboard comes back to the window (the last popup closes, the
// window or a floating dock of it gets the focus, or a box or dialog that
// held the window closes and leaves the focus to no shown window, as it does
// where no window manager hands it on), the modifiers that the
// platform says are down are raised as pressed again: Ctrl held while a popup
// was open is down again once it closed, and goes up with its release. Their
// physical key is not known: the release of any key of their code lets them
// go, a press of one of those keys takes their place, and a pointer event
// whose modifiers leave them out lets them go too (their release went to no
// window of the program).
//
// Both Ctrl keys (and both Shift keys) have one code: the code goes down
// with the first of them and up with the last. Watches the whole application
// while it lives; GUI thread only. The raise functions must not throw.
class HeldKeys : public QObject {
public:
    using Raise = std::function<void(kyrgx::Keys)>;
    // The modifiers down on the keyboard now, or nothing where the platform
    // cannot tell. Must not throw.
    using ModifierQuery = std::function<std::optional<Qt::KeyboardModifiers>()>;

    // The window's keys: the window (also the parent) and its floating docks.
    HeldKeys(Raise down, Raise up, QWidget* window);
    ~HeldKeys() override;
    HeldKeys(const HeldKeys&) = delete;
    HeldKeys& operator=(const HeldKeys&) = delete;

    // A press that ended its way at the window. Raises the key's code as down
    // unless it is down already (the other Ctrl key, a press seen twice);
    // auto-repeats are no presses. Returns whether it was raised.
    bool press(const QKeyEvent& event);
    // The keyboard went elsewhere: every held key is raised as released, in
    // code order.
    void releaseAll();
    bool isHeld(kyrgx::Keys code) const { return held_.count(code) != 0; }

    // Where the modifiers down come from (platform_modifiers by default).
    void setModifierQuery(ModifierQuery query) { queryModifiers_ = std::move(query); }
    // The X server's answer on X11 (xcb); nothing elsewhere (offscreen
    // answers with the last key event's modifiers, held or not any more).
    static std::optional<Qt::KeyboardModifiers> platform_modifiers();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void release(const QKeyEvent& event);
    // The keyboard is the window's again: the modifiers down are pressed.
    void keyboardBack();
    // The modifiers pressed again without their physical key that are not
    // among those down are released.
    void notHeld(Qt::KeyboardModifiers down);
    bool isWindowOf(const QWindow* window) const;
    bool isTheWindow(const QObject* object) const;

    Raise down_;
    Raise up_;
    QPointer<QWidget> window_;
    ModifierQuery queryModifiers_;
    // A box or dialog that held the window closed, and no shown window had
    // the focus since: the keys typed go to the window (the X server gives
    // them to the window under the pointer).
    bool modalEnded_ = false;
    // Per raised code, the physical keys (native scan codes) holding it: the
    // one key 0, whose physical key is not known, or keys known by their
    // scan codes, never both (the release met again further along its way
    // then finds nothing to let go).
    std::map<kyrgx::Keys, std::set<quint32>> held_;
};

} // namespace app::QtView
