#pragma once

#include <cstdint>
#include <map>
#include <string>

struct xcb_connection_t;

namespace application {

// A connection of its own to the X display, for what the program and a
// dialog's process do to each other's windows that Qt offers no call for:
// taking a process's windows away when the process itself cannot end yet,
// handing the keyboard to a window, and key events sent on to a window.
// Every call is a request that returns at once, but for the first use of an
// atom and the look whether a window manager runs (each one round trip to
// the display, never to a folder). Without a display (another platform, no
// X server) nothing happens. GUI thread only.
class X11Link {
public:
    // The display's name as Xlib takes it; empty: $DISPLAY.
    explicit X11Link(const std::string& display);
    ~X11Link();
    X11Link(const X11Link&) = delete;
    X11Link& operator=(const X11Link&) = delete;

    bool connected() const { return connection_ != nullptr; }

    // The program's own link to its display (made on first use); nullptr
    // when the program does not show on X11.
    static X11Link* program();

    uint32_t atom(const char* name);
    // The major opcode of an extension (its generic events carry it); 0
    // when the display has none.
    uint8_t extension(const char* name);
    // The display drops the client that made the resource (a window of it):
    // its windows go, whatever its process is doing. Returns once the display
    // has done so (a round trip to the display).
    void dropClient(uint32_t resource);
    // The keyboard goes to the window: through the window manager when one
    // runs (as the user's own request, `userTime` being the time of the input
    // that asked for the window), else straight away.
    void giveKeyboard(uint32_t window, uint32_t userTime);
    // The keyboard goes to the window now, whatever the window manager
    // would say (a dialog that holds it does not answer). Returns once the
    // display has moved it: a key typed from then on goes to the window.
    void takeKeyboard(uint32_t window);
    // A property of the window changes: its owner gets a PropertyNotify after
    // every event the display made before.
    void touchProperty(uint32_t window, uint32_t property, uint32_t value);
    // A key event as the display would send it to the window's maker; `tag`
    // goes in the event's child field (a window id no window has).
    void sendKey(uint32_t window, bool press, uint8_t code, uint16_t state, uint32_t time, uint32_t tag);
    // A client message to the window's maker, after what was sent before.
    void sendMark(uint32_t window, uint32_t type, uint32_t value);
    void flush();

private:
    bool windowManagerRuns();
    // Waits for the display to have handled every request sent before.
    void roundTrip();

    xcb_connection_t* connection_ = nullptr;
    uint32_t root_ = 0;
    int managerKnown_ = -1; // -1: not looked at yet
    std::map<std::string, uint32_t> atoms_;
};

} // namespace application
