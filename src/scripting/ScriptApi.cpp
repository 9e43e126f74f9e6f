/*
 * Installs the script API into a Lua state and holds the helpers that every api function shares.
 * register_script_api writes each key constant and each entry of kFunctions into the global table.
 * Each api function starts with begin, which fetches the state's control block and raises a Lua
 * error when no manager is attached. It then reads its arguments through number_arg, finite_arg,
 * integer_arg or text_arg, and checks the phase with in_render or require_render. Errors are
 * stored as text in the control block and raised from there, and to_window turns data points into
 * window points in relative mode.
 */
#include "scripting/ScriptApi.h"

#include "kyrgx/Keys.h"
#include "scripting/IAppInterface.h"
#include "scripting/LuaScript.h"
#include "scripting/ScriptApiSupport.h"
#include "scripting/ScriptManager.h"

#include <lua.hpp>

#include <cmath>
#include <limits>
#include <utility>

namespace LuaContext {

namespace {

// One global name and the C function it binds to. kFunctions is walked both for registration and
// for script_function_names, so the two always list the same names in the same order.
struct Function {
    const char* name;
    lua_CFunction function;
};

// In registration order.
const Function kFunctions[] = {
    {"setOverlayEnabled", api::setOverlayEnabled},
    {"graphicsWidth", api::graphicsWidth},
    {"graphicsHeight", api::graphicsHeight},
    {"translate", api::translate},
    {"scale", api::scale},
    {"rotate", api::rotate},
    {"pushMatrix", api::pushMatrix},
    {"popMatrix", api::popMatrix},
    {"setAlpha", api::setAlpha},
    {"setColor", api::setColor},
    {"setFont", api::setFont},
    {"setLineWidth", api::setLineWidth},
    {"lineWidth", api::lineWidth},
    {"getString", api::getString},
    {"drawString", api::drawString},
    {"drawRect", api::drawRect},
    {"drawFilledRect", api::drawFilledRect},
    {"drawCircle", api::drawCircle},
    {"drawLine", api::drawLine},
    {"textSize", api::textSize},
    {"windowPointFromDataPoint", api::windowPointFromDataPoint},
    {"dataPointFromWindowPoint", api::dataPointFromWindowPoint},
    {"EnabledRelativeCoordinates", api::enableRelativeCoordinates},
    {"DisableRelativeCoordinates", api::disableRelativeCoordinates},
    {"mousePosition", api::mousePosition},
    {"mouseDown", api::mouseDown},
    {"KeyDown", api::keyDown},
    {"deviceName", api::deviceName},
    {"deviceSerial", api::deviceSerial},
    {"deviceVideoformat", api::deviceVideoformat},
    {"deviceVideoformatSize", api::deviceVideoformatSize},
    {"liveViewZoomFactor", api::liveViewZoomFactor},
    {"liveViewAngle", api::liveViewAngle},
    {"liveViewVFlip", api::liveViewVFlip},
    {"liveViewHFlip", api::liveViewHFlip},
    {"addIntParameter", api::addIntParameter},
    {"addColorParameter", api::addColorParameter},
    {"addFloatParameter", api::addFloatParameter},
    {"addListParamater", api::addListParamater},
    {"addBoolParameter", api::addBoolParameter},
    {"getIntParameter", api::getIntParameter},
    {"getFloatParameter", api::getFloatParameter},
    {"getListParameter", api::getListParameter},
    {"getBoolParameter", api::getBoolParameter},
    {"getColorParameter", api::getColorParameter},
    {"getHistogramChannelRed", api::getHistogramChannelRed},
    {"getHistogramChannelGreen", api::getHistogramChannelGreen},
    {"getHistogramChannelBlue", api::getHistogramChannelBlue},
    {"getHistogramChannelGray", api::getHistogramChannelGray},
};

} // namespace

// The macro stringizes each identifier, so the Lua global name equals the C++ name: KEY_ESC
// becomes the global "KEY_ESC" holding the value of kyrgx::KEY_ESC. The static vector is built
// once, on the first call, and the returned reference stays valid for the rest of the program.
const std::vector<std::pair<const char*, int>>& script_key_constants()
{
    using namespace kyrgx;
    // clang-format off
#define QUOREL_KEY(name) {#name, name}
    // clang-format on
    static const std::vector<std::pair<const char*, int>> keys = {
        QUOREL_KEY(KEY_RESERVED),   QUOREL_KEY(KEY_ESC),        QUOREL_KEY(KEY_NUM_1),
        QUOREL_KEY(KEY_NUM_2),      QUOREL_KEY(KEY_NUM_3),      QUOREL_KEY(KEY_NUM_4),
        QUOREL_KEY(KEY_NUM_5),      QUOREL_KEY(KEY_NUM_6),      QUOREL_KEY(KEY_NUM_7),
        QUOREL_KEY(KEY_NUM_8),      QUOREL_KEY(KEY_NUM_9),      QUOREL_KEY(KEY_NUM_0),
        QUOREL_KEY(KEY_MINUS),      QUOREL_KEY(KEY_EQUAL),      QUOREL_KEY(KEY_BACKSPACE),
        QUOREL_KEY(KEY_TAB),        QUOREL_KEY(KEY_Q),          QUOREL_KEY(KEY_W),
        QUOREL_KEY(KEY_E),          QUOREL_KEY(KEY_R),          QUOREL_KEY(KEY_T),
        QUOREL_KEY(KEY_Y),          QUOREL_KEY(KEY_U),          QUOREL_KEY(KEY_I),
        QUOREL_KEY(KEY_O),          QUOREL_KEY(KEY_P),          QUOREL_KEY(KEY_LEFTBRACE),
        QUOREL_KEY(KEY_RIGHTBRACE), QUOREL_KEY(KEY_ENTER),      QUOREL_KEY(KEY_LEFTCTRL),
        QUOREL_KEY(KEY_A),          QUOREL_KEY(KEY_S),          QUOREL_KEY(KEY_D),
        QUOREL_KEY(KEY_F),          QUOREL_KEY(KEY_G),          QUOREL_KEY(KEY_H),
        QUOREL_KEY(KEY_J),          QUOREL_KEY(KEY_K),          QUOREL_KEY(KEY_L),
        QUOREL_KEY(KEY_SEMICOLON),  QUOREL_KEY(KEY_APOSTROPHE), QUOREL_KEY(KEY_GRAVE),
        QUOREL_KEY(KEY_LEFTSHIFT),  QUOREL_KEY(KEY_BACKSLASH),  QUOREL_KEY(KEY_Z),
        QUOREL_KEY(KEY_X),          QUOREL_KEY(KEY_C),          QUOREL_KEY(KEY_V),
        QUOREL_KEY(KEY_B),          QUOREL_KEY(KEY_N),          QUOREL_KEY(KEY_M),
        QUOREL_KEY(KEY_COMMA),      QUOREL_KEY(KEY_DOT),        QUOREL_KEY(KEY_SLASH),
        QUOREL_KEY(KEY_RIGHTSHIFT), QUOREL_KEY(KEY_KPASTERISK), QUOREL_KEY(KEY_LEFTALT),
        QUOREL_KEY(KEY_SPACE),      QUOREL_KEY(KEY_CAPSLOCK),   QUOREL_KEY(KEY_F1),
        QUOREL_KEY(KEY_F2),         QUOREL_KEY(KEY_F3),         QUOREL_KEY(KEY_F4),
        QUOREL_KEY(KEY_F5),         QUOREL_KEY(KEY_F6),         QUOREL_KEY(KEY_F7),
        QUOREL_KEY(KEY_F8),         QUOREL_KEY(KEY_F9),         QUOREL_KEY(KEY_F10),
        QUOREL_KEY(KEY_NUMLOCK),    QUOREL_KEY(KEY_SCROLLLOCK), QUOREL_KEY(KEY_F11),
        QUOREL_KEY(KEY_F12),        QUOREL_KEY(KEY_SYSRQ),      QUOREL_KEY(KEY_RIGHTALT),
        QUOREL_KEY(KEY_HOME),       QUOREL_KEY(KEY_UP),         QUOREL_KEY(KEY_PAGEUP),
        QUOREL_KEY(KEY_LEFT),       QUOREL_KEY(KEY_RIGHT),      QUOREL_KEY(KEY_END),
        QUOREL_KEY(KEY_DOWN),       QUOREL_KEY(KEY_PAGEDOWN),   QUOREL_KEY(KEY_INSERT),
        QUOREL_KEY(KEY_DELETE_),    QUOREL_KEY(KEY_PAUSE),      QUOREL_KEY(KEY_F13),
        QUOREL_KEY(KEY_F14),        QUOREL_KEY(KEY_F15),        QUOREL_KEY(KEY_F16),
        QUOREL_KEY(KEY_F17),        QUOREL_KEY(KEY_F18),        QUOREL_KEY(KEY_F19),
        QUOREL_KEY(KEY_F20),        QUOREL_KEY(KEY_F21),        QUOREL_KEY(KEY_F22),
        QUOREL_KEY(KEY_F23),        QUOREL_KEY(KEY_F24),
    };
#undef QUOREL_KEY
    return keys;
}

// Copies the names out of kFunctions in registration order; the function pointers are left out.
std::vector<std::string> script_function_names()
{
    std::vector<std::string> names;
    for (const Function& f : kFunctions)
        names.emplace_back(f.name);
    return names;
}

// Writes the key constants first and the functions second, so a function sharing a name with a key
// would replace that key. lua_rawset bypasses any __newindex on the global table.
int register_script_api(lua_State* L)
{
    lua_pushglobaltable(L);
    // An absolute index is needed because the relative index -1 moves as each key and value is
    // pushed.
    const int globals = lua_gettop(L);
    for (const auto& [name, code] : script_key_constants()) {
        lua_pushstring(L, name);
        lua_pushinteger(L, code);
        lua_rawset(L, globals);
    }
    for (const Function& f : kFunctions) {
        lua_pushstring(L, f.name);
        lua_pushcfunction(L, f.function);
        lua_rawset(L, globals);
    }
    return 0;
}

namespace api {

// luaL_error does not return, so the return below only runs when a manager is attached. The Call
// bundles the state, its control block and its manager for the helpers that follow.
Call begin(lua_State* L)
{
    StateControl* control = control_of(L);
    if (!control->manager)
        luaL_error(L, "script functions run only inside the script's callbacks");
    return {L, control, control->manager};
}

// Records the text in the control block first, so that raise_pending raises the same stored
// message.
int raise_exception(lua_State* L, StateControl& control, const char* text)
{
    control.setException(text);
    return raise_pending(L, control);
}

// lua_error never returns; the int result lets callers write "return raise_pending(...)" from a
// lua_CFunction.
int raise_pending(lua_State* L, StateControl& control)
{
    lua_pushstring(L, control.exceptionText.data());
    return lua_error(L);
}

// Both conditions are needed: the drawing functions dereference graphics() right after
// require_render, so being in the Render phase alone is not enough.
bool in_render(const Call& call)
{
    return call.manager->phase() == ScriptPhase::Render && call.manager->graphics();
}

// When it passes, the caller may rely on a non-null graphics() for the rest of the call.
void require_render(const Call& call)
{
    if (!in_render(call))
        raise_exception(call.L, *call.control, "Drawing is only available in 'onRender'.");
}

// A missing or non-numeric argument reads as 0, and a numeric string is converted. Narrowing to
// float turns magnitudes past the float range into infinity, so 1e39 becomes inf.
float number_arg(lua_State* L, int index)
{
    return static_cast<float>(lua_tonumber(L, index));
}

// The check runs after narrowing. 1e39 therefore fails here even though Lua holds it as a finite
// double, while a missing argument passes as 0.
float finite_arg(lua_State* L, int index)
{
    const float value = number_arg(L, index);
    if (!std::isfinite(value))
        luaL_argerror(L, index, "finite number expected");
    return value;
}

// No narrowing happens, so 1e39 is accepted here, but NaN and ±inf are still refused.
double finite_double_arg(lua_State* L, int index)
{
    const double value = lua_tonumber(L, index);
    if (!std::isfinite(value))
        luaL_argerror(L, index, "finite number expected");
    return value;
}

// Lua integers, and floats with an exact integer value such as 3.0, take the first path. Other
// numbers are truncated toward zero, so 2.7 gives 2 and -2.7 gives -2, while NaN, anything past
// ±9.2e18 and any non-number give 0.
int64_t integer_arg(lua_State* L, int index)
{
    int isInteger = 0;
    const lua_Integer integer = lua_tointegerx(L, index, &isInteger);
    if (isInteger)
        return integer;
    const lua_Number number = lua_tonumber(L, index);
    constexpr lua_Number limit = 9.2e18;      // inside the 64-bit range
    if (!(number > -limit && number < limit)) // NaN too
        return 0;
    return static_cast<int64_t>(number);
}

// Only strings and numbers are accepted; any other type returns null with length 0. lua_tolstring
// turns a number argument into a string on the stack. Embedded zero bytes are possible, so callers
// must use length rather than strlen, and more than kMaxTextBytes raises an argument error.
const char* text_arg(lua_State* L, int index, std::size_t& length)
{
    length = 0;
    const int type = lua_type(L, index);
    if (type != LUA_TSTRING && type != LUA_TNUMBER)
        return nullptr;
    const char* text = lua_tolstring(L, index, &length);
    if (length > kMaxTextBytes)
        luaL_argerror(L, index, "text too long");
    return text;
}

// Raises a Lua error rather than returning null, so callers can use the reference directly.
app::LuaScript& current_script(const Call& call)
{
    if (!call.manager->currentScript())
        luaL_error(call.L, "no script is running");
    return *call.manager->currentScript();
}

// Returns the point unchanged unless relative mode is on, an app interface exists and the manager
// reports onScreen.
kyrgx::Vec2<float> to_window(const ScriptManager& manager, kyrgx::Vec2<float> point)
{
    LuaContext::IAppInterface* app = manager.appInterface();
    if (!manager.relativeCoordinates() || !app || !manager.onScreen())
        return point;
    return app->windowPointFromDataPoint(point);
}

// Any angle other than 0 or 180 swaps the sides: a 1920x1080 format turned by 90 is reported as
// 1080x1920.
kyrgx::Vec2<int> shown_size(LuaContext::IAppInterface& app)
{
    kyrgx::Vec2<int> size = app.videoFormatSize();
    const int angle = app.angle();
    if (angle != 0 && angle != 180)
        std::swap(size.x, size.y);
    return size;
}

// Pushes with an explicit length, so embedded zero bytes survive.
void push_text(lua_State* L, const std::string& text)
{
    lua_pushlstring(L, text.data(), text.size());
}

} // namespace api

} // namespace LuaContext
