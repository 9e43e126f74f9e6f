#pragma once

#include "kyrgx/Keys.h"

#include <QObject>
#include <functional>
#include <map>
#include <set>

class QKeyEvent;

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
// Both Ctrl keys (and both Shift keys) have one code: the code goes down
// with the first of them and up with the last. Watches the whole application
// while it lives; GUI thread only. The raise functions must not throw.
class HeldKeys : public QObject {
public:
    using Raise = std::function<void(kyrgx::Keys)>;
    HeldKeys(Raise down, Raise up, QObject* parent = nullptr);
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

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void release(const QKeyEvent& event);

    Raise down_;
    Raise up_;
    // Per raised code, the physical keys (native scan codes) holding it; 0 for
    // a key the platform gave no scan code.
    std::map<kyrgx::Keys, std::set<quint32>> held_;
};

} // namespace app::QtView
