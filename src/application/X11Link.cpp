/*
 * Keeps its own xcb connection, apart from Qt's, to the display the program shows on. It looks up
 * atoms and extensions, asks whether a window manager runs, moves the keyboard focus, sets a
 * window property, kills a client, and sends synthetic key and client-message events. program()
 * makes the one shared instance, only under Qt's xcb platform, and hands it out only while
 * connected. Most request methods return at once when there is no connection or no window; some
 * flush, and others wait on a round trip.
 */
#include "application/X11Link.h"

#include "application/QtOptions.h"

#include <QGuiApplication>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <xcb/xcb.h>

namespace application {

X11Link::X11Link(const std::string& display)
{
    int screenNumber = 0;
    // An empty display string lets xcb use DISPLAY; screenNumber receives the screen that the
    // display name picks.
    xcb_connection_t* connection = xcb_connect(display.empty() ? nullptr : display.c_str(), &screenNumber);
    if (!connection || xcb_connection_has_error(connection)) {
        if (connection)
            xcb_disconnect(connection);
        return;
    }
    xcb_screen_iterator_t screens = xcb_setup_roots_iterator(xcb_get_setup(connection));
    // Walks to that screen's root; a display naming a screen that does not exist leaves the link
    // unconnected.
    for (int i = 0; i < screenNumber && screens.rem > 0; ++i)
        xcb_screen_next(&screens);
    if (screens.rem == 0) {
        xcb_disconnect(connection);
        return;
    }
    root_ = screens.data->root;
    connection_ = connection;
}

X11Link* X11Link::program()
{
    // Kept for the whole process (never destroyed beneath a late caller).
    static X11Link* link = nullptr;
    // Created on the first call made under an xcb application and then kept, so a failed
    // connection keeps returning nullptr without a new attempt.
    if (!link && qApp && QGuiApplication::platformName() == QLatin1String("xcb"))
        link = new X11Link(program_display());
    return link && link->connected() ? link : nullptr;
}

X11Link::~X11Link()
{
    if (connection_)
        xcb_disconnect(connection_);
}

uint32_t X11Link::atom(const char* name)
{
    if (!connection_)
        return 0;
    // Names are cached with their result, a failed lookup's 0 included, so each name costs at most
    // one round trip.
    const auto known = atoms_.find(name);
    if (known != atoms_.end())
        return known->second;
    xcb_intern_atom_reply_t* reply = xcb_intern_atom_reply(
        connection_, xcb_intern_atom(connection_, 0, static_cast<uint16_t>(std::strlen(name)), name),
        nullptr);
    const uint32_t value = reply ? reply->atom : 0;
    std::free(reply);
    atoms_[name] = value;
    return value;
}

uint8_t X11Link::extension(const char* name)
{
    if (!connection_)
        return 0;
    xcb_query_extension_reply_t* reply = xcb_query_extension_reply(
        connection_, xcb_query_extension(connection_, static_cast<uint16_t>(std::strlen(name)), name),
        nullptr);
    // 0 when the extension is absent or the query fails; not cached, so each call asks the server.
    const uint8_t opcode = reply && reply->present ? reply->major_opcode : 0;
    std::free(reply);
    return opcode;
}

bool X11Link::windowManagerRuns()
{
    // A negative managerKnown_ means the question was not asked yet; it is set to 0 first, so a
    // failed property read is remembered as no manager.
    if (managerKnown_ >= 0)
        return managerKnown_ == 1;
    managerKnown_ = 0;
    const uint32_t check = atom("_NET_SUPPORTING_WM_CHECK");
    xcb_get_property_reply_t* reply = xcb_get_property_reply(
        connection_, xcb_get_property(connection_, 0, root_, check, XCB_ATOM_WINDOW, 0, 1), nullptr);
    if (reply && reply->type == XCB_ATOM_WINDOW && xcb_get_property_value_length(reply) >= 4)
        managerKnown_ = *static_cast<const uint32_t*>(xcb_get_property_value(reply)) != 0 ? 1 : 0;
    std::free(reply);
    return managerKnown_ == 1;
}

void X11Link::dropClient(uint32_t resource)
{
    if (!connection_ || resource == 0)
        return;
    xcb_kill_client(connection_, resource);
    // Waits for the server so the client is gone before this returns.
    roundTrip();
}

void X11Link::giveKeyboard(uint32_t window, uint32_t userTime)
{
    if (!connection_ || window == 0)
        return;
    // With a window manager, the focus is requested through _NET_ACTIVE_WINDOW sent to the root,
    // where the manager can weigh the user time; without one, the focus is set directly.
    if (windowManagerRuns()) {
        xcb_client_message_event_t event{};
        event.response_type = XCB_CLIENT_MESSAGE;
        event.format = 32;
        event.window = window;
        event.type = atom("_NET_ACTIVE_WINDOW");
        event.data.data32[0] = 1; // asked for by the application, on the user's input at userTime
        event.data.data32[1] = userTime;
        event.data.data32[2] = 0;
        xcb_send_event(connection_, 0, root_,
                       XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY,
                       reinterpret_cast<const char*>(&event));
    } else {
        // Back to the pointer's window when this one goes, as before.
        xcb_set_input_focus(connection_, XCB_INPUT_FOCUS_POINTER_ROOT, window, XCB_CURRENT_TIME);
    }
    flush();
}

void X11Link::takeKeyboard(uint32_t window)
{
    if (!connection_ || window == 0)
        return;
    xcb_set_input_focus(connection_, XCB_INPUT_FOCUS_POINTER_ROOT, window, XCB_CURRENT_TIME);
    // The round trip makes the focus change take effect before the caller goes on.
    roundTrip();
}

void X11Link::touchProperty(uint32_t window, uint32_t property, uint32_t value)
{
    if (!connection_ || window == 0)
        return;
    xcb_change_property(connection_, XCB_PROP_MODE_REPLACE, window, property, XCB_ATOM_CARDINAL, 32, 1,
                        &value);
    flush();
}

void X11Link::sendKey(uint32_t window, bool press, uint8_t code, uint16_t state, uint32_t time, uint32_t tag)
{
    if (!connection_ || window == 0)
        return;
    xcb_key_press_event_t event{};
    event.response_type = press ? XCB_KEY_PRESS : XCB_KEY_RELEASE;
    event.detail = code;
    event.time = time;
    event.root = root_;
    event.event = window;
    // The child field carries the caller's tag rather than a real child window.
    event.child = tag;
    event.state = state;
    event.same_screen = 1;
    // An empty mask sends it to the client that made the window.
    xcb_send_event(connection_, 0, window, XCB_EVENT_MASK_NO_EVENT, reinterpret_cast<const char*>(&event));
}

void X11Link::sendMark(uint32_t window, uint32_t type, uint32_t value)
{
    if (!connection_ || window == 0)
        return;
    xcb_client_message_event_t event{};
    event.response_type = XCB_CLIENT_MESSAGE;
    event.format = 32;
    event.window = window;
    event.type = type;
    event.data.data32[0] = value;
    xcb_send_event(connection_, 0, window, XCB_EVENT_MASK_NO_EVENT, reinterpret_cast<const char*>(&event));
}

void X11Link::roundTrip()
{
    // A reply comes only after all earlier requests are handled, so asking for the input focus and
    // discarding the answer waits for them.
    std::free(xcb_get_input_focus_reply(connection_, xcb_get_input_focus(connection_), nullptr));
}

void X11Link::flush()
{
    if (connection_)
        xcb_flush(connection_);
}

} // namespace application
