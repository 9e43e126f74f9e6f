/*
 * Builds one surface's control tree and theme, and turns each frame's pointer, key and wheel input
 * into messages for the controls. The constructor loads the cursor, the root control and the
 * default font, then the theme. In the theme, fonts and colours are read before the styles that
 * name them. update() replays the surface's queued pointer events one at a time through
 * routePointer, or routes the polled pointer state once when none are queued. It then routes keys
 * and the wheel, delivers posted messages and ticks the tree, rechecking rootControl_ between most
 * steps because a handler may call shutdown() mid-frame.
 */
#include "kyrgx/UiRoot.h"

#include "app/JsonText.h"
#include "kyrgx/Clock.h"
#include "kyrgx/Control.h"
#include "kyrgx/Graphics.h"
#include "kyrgx/ImageFont.h"
#include "kyrgx/Resources.h"
#include "kyrgx/Style.h"
#include "kyrgx/graphics_context.h"

#include <algorithm>
#include <cstdlib>
#include <nlohmann/json.hpp>
#include <spdlog/spdlog.h>

using nlohmann::json;

namespace kyrgx {

namespace {

// Used only to name the file in the log when the theme fails to load; loadTheme reads the resource
// through its own literal.
constexpr const char* THEME_FILE = "windows10.json";

// Insets beyond this many pixels are no look of any control; the bound keeps
// the frame arithmetic of Style::drawFrame inside the int range.
constexpr double MAX_INSET = 100000.0;

// Reads a quad: an array of at least four numbers, each clamped to
// [-MAX_INSET, MAX_INSET] and truncated toward zero.
bool read_quad(const json& value, Quad& quad)
{
    // A non-array, a shorter array or a non-number in the first four leaves the quad unchanged;
    // elements past the fourth are ignored.
    if (!value.is_array() || value.size() < 4)
        return false;
    int v[4] = {};
    for (size_t i = 0; i < 4; ++i) {
        if (!value[i].is_number())
            return false;
        // Example: 3.9 gives 3, -2.7 gives -2, and 1e9 is first clamped to 100000, which keeps the
        // double-to-int cast defined.
        v[i] = static_cast<int>(std::clamp(value[i].get<double>(), -MAX_INSET, MAX_INSET));
    }
    quad = {v[0], v[1], v[2], v[3]};
    return true;
}

// A theme's font size in pixels: truncated toward zero and kept within what a
// glyph page can hold (ImageFont::MAX_PIXEL_SIZE).
int font_size(double size)
{
    // Example: 0 or a negative size gives 1, 14.8 gives 14, and anything above the page limit
    // gives the limit.
    return static_cast<int>(std::clamp(size, 1.0, static_cast<double>(ImageFont::MAX_PIXEL_SIZE)));
}

// The text parsed as JSON, or a discarded value when it is malformed or nests
// deeper than app::kMaxJsonDepth levels.
json parse_or_discard(const std::string& text)
{
    // Any exception from parse_json becomes a discarded value, which is no object, so the callers'
    // is_object() checks reject it.
    try {
        return app::parse_json(text);
    } catch (const std::exception&) {
        return json(json::value_t::discarded);
    }
}

} // namespace

UiRoot::UiRoot(Graphics* graphics, Clock clock) : graphics_(graphics), clock_(std::move(clock))
{
    // An empty clock falls back to now_ms, so now() and the double-click timing can always call
    // clock_.
    if (!clock_)
        clock_ = [] { return now_ms(); };
    // Each resource has its own try, so a missing file leaves the others and the root control in
    // place; a failed cursor stays null.
    try {
        cursor_ = graphics_->loadImage(L"cursor.png");
    } catch (const std::exception& e) {
        spdlog::error("UiRoot::UiRoot() failed to load the cursor: {}", e.what());
    }
    // The root takes the surface's pixel size as it is at construction.
    rootControl_ = Control::create<Control>(this, 0, 0, graphics_->width(), graphics_->height(), L"Root");
    try {
        // A failed load leaves defaultFont_ null, and font() then returns that null for names it
        // cannot load.
        defaultFont_ = graphics_->getFont("arial.ttf", 18);
    } catch (const std::exception& e) {
        spdlog::error("UiRoot::UiRoot() failed to load the default font: {}", e.what());
    }
    loadTheme();
}

UiRoot::~UiRoot()
{
    shutdown();
}

int64_t UiRoot::now() const
{
    return clock_();
}

void UiRoot::shutdown()
{
    // Colours are kept, so color() still answers after shutdown.
    fonts_.clear();
    styles_.clear();
    defaultFont_ = nullptr;
    for (auto& p : pressed_)
        p.reset();
    owner_ = -1;
    ignored_ = {};
    hovered_.reset();
    focused_.reset();
    modalStack_.clear();
    if (rootControl_) {
        // The local copy keeps the root alive through dispose() even if something reached from it
        // resets rootControl_.
        auto root = rootControl_;
        root->dispose();
        rootControl_.reset();
    }
    themeLoaded_ = false;
}

void UiRoot::forget(const std::shared_ptr<Control>& control)
{
    // Once cleared, routing sends the control no hover leave, no keys and no up or click for a
    // press it held; the modal stack is left as it is.
    if (hovered_ == control)
        hovered_.reset();
    if (focused_ == control)
        focused_.reset();
    for (auto& p : pressed_)
        if (p == control)
            p.reset();
}

void UiRoot::post(Message message)
{
    // Pairs with the swap in update(): a message posted while update() delivers waits for the next
    // frame.
    std::lock_guard lock(queueMutex_);
    queue_.push_back(std::move(message));
}

void UiRoot::pushModal(std::shared_ptr<Control> control)
{
    // Only non-null controls are pushed, so pointerTarget can always hit-test from the stack's
    // top.
    if (control)
        modalStack_.push_back(std::move(control));
}

void UiRoot::popModal()
{
    if (!modalStack_.empty())
        modalStack_.pop_back();
}

std::shared_ptr<Style> UiRoot::style(const std::string& name)
{
    const auto it = styles_.find(name);
    if (it != styles_.end())
        return it->second;
    spdlog::error("Unknown style: {}", name);
    // The fresh style is not stored, so each request for an unknown name logs again and gets its
    // own instance.
    return std::make_shared<Style>();
}

Color UiRoot::color(const std::string& name)
{
    const auto it = colors_.find(name);
    if (it != colors_.end())
        return it->second;
    spdlog::error("Unknown color: {}", name);
    return Color(255, 255, 255, 255);
}

ImageFont* UiRoot::font(const std::string& name)
{
    const auto it = fonts_.find(name);
    if (it != fonts_.end())
        return it->second;
    try {
        // A name missing from the theme is taken as a font file and cached at 12 pixels; a failed
        // load is not cached, so it is retried on every call.
        ImageFont* f = graphics_->getFont(name, 12);
        fonts_[name] = f;
        return f;
    } catch (const std::exception&) {
        return defaultFont_;
    }
}

// Example: "ff8000" gives 255, 128, 0, while "ff80" is under six characters and gives white.
Color UiRoot::parseColor(const std::string& text) const
{
    const auto named = colors_.find(text);
    if (named != colors_.end())
        return named->second;
    const Color white(255, 255, 255, 255);
    if (text.size() < 6)
        return white;
    uint8_t channels[3] = {};
    for (size_t i = 0; i < 3; ++i) {
        const std::string pair = text.substr(i * 2, 2);
        char* end = nullptr;
        // For the pair "fz", strtol stops after "f" and the channel is 15; "zz" consumes nothing,
        // so the whole colour becomes white.
        const long value = std::strtol(pair.c_str(), &end, 16);
        // Accept what strtol reads, but only when it read a digit.
        bool digit = false;
        for (const char* p = pair.c_str(); p < end; ++p)
            digit = digit || std::isxdigit(static_cast<unsigned char>(*p));
        if (!digit)
            return white;
        channels[i] = static_cast<uint8_t>(value & 0xFF);
    }
    return Color(channels[0], channels[1], channels[2], 255);
}

namespace {

// Applies each known key to the style in turn. Unknown keys are skipped silently, and an
// unreadable value is logged without stopping the remaining keys.
void read_style(UiRoot& root, const json& object, Style& style)
{
    for (const auto& [key, value] : object.items()) {
        bool ok = true;
        // The key "textcolor" is matched in lower case and fills textColor.
        if (key == "backgroundColor" || key == "borderColor" || key == "skinColor" || key == "textcolor") {
            ok = value.is_string();
            if (ok) {
                const Color c = root.parseColor(value.get<std::string>());
                if (key == "backgroundColor")
                    style.backgroundColor = c;
                else if (key == "borderColor")
                    style.borderColor = c;
                else if (key == "skinColor")
                    style.skinColor = c;
                else
                    style.textColor = c;
            }
        } else if (key == "border") {
            ok = read_quad(value, style.border);
        } else if (key == "margin") {
            ok = read_quad(value, style.margin);
        } else if (key == "padding") {
            ok = read_quad(value, style.padding);
        } else if (key == "font") {
            ok = value.is_string();
            if (ok)
                style.font = root.font(value.get<std::string>());
        } else if (key == "states") {
            ok = value.is_object();
            if (ok)
                for (const auto& [stateName, stateObject] : value.items()) {
                    if (!stateObject.is_object()) {
                        spdlog::error("Theme: state '{}' of style '{}' is not an object", stateName,
                                      style.name);
                        continue;
                    }
                    // A state the style lacks starts as a copy of the style's look
                    // without the states read so far: each state object of the file
                    // then costs one style, however the states nest.
                    std::shared_ptr<Style>& state = style.states[stateName];
                    if (!state)
                        state = style.cloneWithoutStates();
                    // The recursion uses the same rules, so a state's own "states" go into that
                    // state's map.
                    read_style(root, stateObject, *state);
                }
        }
        if (!ok)
            spdlog::error("Theme: style '{}' has an unreadable \"{}\": {}", style.name, key, value.dump());
    }
}

} // namespace

bool UiRoot::parseStyle(const std::string& text, Style& style)
{
    const json object = parse_or_discard(text);
    if (!object.is_object()) {
        spdlog::error("Theme: a style is not a JSON object: {}", text);
        return false;
    }
    // The style is changed in place; keys absent from the text keep their current values.
    read_style(*this, object, style);
    return true;
}

void UiRoot::loadTheme()
{
    // Sections are read in a fixed order, with fonts and colours first, so style entries naming a
    // font or colour find the theme's ones.
    const std::string text = load_resource_text(L"windows10.json");
    const json theme = parse_or_discard(text);
    if (!theme.is_object()) {
        spdlog::error("Failed to load '{}' file", THEME_FILE);
        return;
    }
    if (const auto fonts = theme.find("fonts"); fonts != theme.end() && fonts->is_object()) {
        for (const auto& [name, entry] : fonts->items()) {
            const auto size = entry.find("size");
            const auto file = entry.find("file");
            // An entry lacking a numeric "size" or a string "file" is logged and skipped; the
            // other fonts still load.
            if (!entry.is_object() || size == entry.end() || !size->is_number() || file == entry.end() ||
                !file->is_string()) {
                spdlog::error("Theme: font '{}' needs a numeric \"size\" and a \"file\": {}", name,
                              entry.dump());
                continue;
            }
            try {
                // The size goes through font_size, so a size of 0 still loads at 1 pixel.
                fonts_[name] = graphics_->getFont(file->get<std::string>(), font_size(size->get<double>()));
            } catch (const std::exception& e) {
                spdlog::error("Theme: font '{}' cannot be loaded: {}", name, e.what());
            }
        }
    }
    if (const auto colors = theme.find("colors"); colors != theme.end() && colors->is_object()) {
        for (const auto& [name, value] : colors->items()) {
            if (!value.is_string()) {
                spdlog::error("Theme: colour '{}' is not a text: {}", name, value.dump());
                continue;
            }
            // A colour value may itself name a colour already stored; otherwise it is read as hex
            // pairs.
            colors_[name] = parseColor(value.get<std::string>());
        }
    }
    if (const auto styles = theme.find("styles"); styles != theme.end() && styles->is_object()) {
        for (const auto& [name, object] : styles->items()) {
            if (!object.is_object()) {
                spdlog::error("Theme: style '{}' is not an object", name);
                continue;
            }
            auto style = std::make_shared<Style>();
            style->name = name;
            read_style(*this, object, *style);
            styles_[name] = style;
        }
    }
    // Set even when sections are missing or entries failed; only a file that does not parse as an
    // object leaves it false.
    themeLoaded_ = true;
}

MouseState UiRoot::reported() const
{
    // In MouseState 0 is down and 1 is released, so a button held during another's drag is
    // reported as 1.
    MouseState m = mouse_;
    int32_t* const fields[3] = {&m.left, &m.right, &m.middle};
    for (size_t b = 0; b < 3; ++b)
        if (ignored_[b])
            *fields[b] = 1;
    return m;
}

void UiRoot::send(const std::shared_ptr<Control>& to, int type, int button)
{
    if (!to)
        return;
    Message m = Message::pointer(type, to, reported(), button);
    to->handleMessage(m);
}

void UiRoot::update(Graphics& g)
{
    if (!rootControl_)
        return;
    graphics_context* ctx = g.context();
    const MouseState polled = ctx->mouseState();
    const std::vector<PointerEvent> events = ctx->takePointerEvents();
    std::shared_ptr<Control> hit;
    // With no queued events the polled state is routed once, and this hit is also the wheel's
    // target.
    if (events.empty()) {
        mouse_ = polled;
        hit = pointerTarget();
        routePointer(hit);
    } else {
        // Each event with its own position and the buttons as it leaves them.
        for (const PointerEvent& e : events) {
            // A press or release somewhere new: the pointer got there first.
            if (e.kind != PointerEvent::Kind::Move && (e.x != lastPosition_.x || e.y != lastPosition_.y)) {
                // A handler of the previous event may have shut the root down.
                if (!rootControl_)
                    return;
                // Example: a press queued at (50,20) while the last routed position is (10,10)
                // first routes a move there, so leave and enter arrive before the down.
                applyPointerEvent({PointerEvent::Kind::Move, e.x, e.y, -1});
                routePointer(pointerTarget());
            }
            if (!rootControl_)
                return;
            applyPointerEvent(e);
            hit = pointerTarget();
            // Set only while this event routes, so routePointer treats the cancelled button's
            // release as one made elsewhere.
            cancelled_ = e.kind == PointerEvent::Kind::Cancel ? e.button : -1;
            routePointer(hit);
            cancelled_ = -1;
        }
        // applyPointerEvent zeroes the wheel for each event, so the polled wheel is restored once
        // after the replay.
        mouse_.wheel = polled.wheel;
    }
    if (!rootControl_)
        return;
    routeKeys(ctx);
    // With queued events, the wheel goes to the control under the last event's position.
    routeWheel(hit);

    std::vector<Message> taken;
    {
        std::lock_guard lock(queueMutex_);
        // Swapping under the lock holds it only briefly, and handlers that call post() during
        // delivery do not block on it.
        taken.swap(queue_);
    }
    for (Message& m : taken) {
        if (!rootControl_)
            break;
        // The root is offered each message first; the target gets it only when the root leaves it
        // unhandled.
        rootControl_->handleMessage(m);
        if (!m.handled && m.target)
            m.target->handleMessage(m);
    }
    if (rootControl_)
        rootControl_->tick();
}

std::shared_ptr<Control> UiRoot::pointerTarget() const
{
    // hitTest is called without a null check, so the callers in update() test rootControl_ before
    // each call.
    const auto& start = modalStack_.empty() ? rootControl_ : modalStack_.back();
    const Vec2<int> p = mouse_.pixel();
    return start->hitTest(p.x, p.y, 0, 0);
}

void UiRoot::applyPointerEvent(const PointerEvent& e)
{
    mouse_.x = e.x;
    mouse_.y = e.y;
    // Queued events carry no wheel, so each replayed state has none until update() restores the
    // polled value.
    mouse_.wheel = 0.0f;
    int32_t* const fields[3] = {&mouse_.left, &mouse_.right, &mouse_.middle};
    // Buttons start from buttonDown_, the state last routed, and only the event's own button
    // changes; a move carries button -1 and changes only the position.
    for (size_t b = 0; b < 3; ++b)
        *fields[b] = buttonDown_[b] ? 0 : 1;
    if (e.button >= 0 && e.button < 3) {
        const size_t b = static_cast<size_t>(e.button);
        if (e.kind == PointerEvent::Kind::Press)
            *fields[b] = 0;
        else if (e.kind == PointerEvent::Kind::Release || e.kind == PointerEvent::Kind::Cancel)
            *fields[b] = 1;
    }
}

void UiRoot::routePointer(const std::shared_ptr<Control>& hit)
{
    // Compared with the last routed position, so a synthetic move followed by its press counts as
    // a single move.
    const bool moved = mouse_.x != lastPosition_.x || mouse_.y != lastPosition_.y;
    for (int i = 0; i < 3; ++i) {
        const size_t b = static_cast<size_t>(i);
        const bool down = mouse_.buttonState(i) == 0;
        mouse_.button = i;
        if (down && !buttonDown_[b]) {
            buttonDown_[b] = true;
            if (owner_ >= 0) {
                // During another button's drag: no focus (no other camera),
                // no press, and its release cuts nothing.
                ignored_[b] = true;
            } else {
                // The first press with no owner takes the pointer even over empty space, where no
                // control is pressed and no focus or down is sent.
                owner_ = i;
                pressed_[b] = hit;
                if (hit) {
                    hit->setFocus(true);
                    send(hit, MSG_DOWN, -1);
                }
            }
        } else if (!down && buttonDown_[b]) {
            buttonDown_[b] = false;
            ignored_[b] = false; // a press that was nobody's (pressed_ empty) ends here
            if (owner_ == i)
                owner_ = -1;
            if (auto pressed = pressed_[b]) {
                // A cancelled release is never a click, even over its own control; it takes the
                // leave path instead.
                if (hit == pressed && i != cancelled_) {
                    send(hit, MSG_UP, i);
                    send(hit, MSG_CLICK, i);
                    const int64_t now = clock_();
                    // Example: clicks at 1000 and 1400 ms are 400 apart, within 500, so the second
                    // also sends a double click; a third at 1800 ms sends another.
                    if (clicked_[b] && now - lastClick_[b] <= DOUBLE_CLICK_MS)
                        send(hit, MSG_DOUBLE_CLICK, i);
                    lastClick_[b] = now;
                    clicked_[b] = true;
                } else {
                    send(pressed, MSG_LEAVE, i);
                    if (hit != pressed)
                        send(hit, MSG_ENTER, -1);
                }
                pressed_[b].reset();
            }
        } else if (down && buttonDown_[b]) {
            if (auto pressed = pressed_[b]) {
                // During a drag the pressed control gets every move together with the button,
                // wherever the pointer is.
                if (moved)
                    send(pressed, MSG_MOVE, i);
                if (hit != pressed && hit != hovered_) {
                    send(pressed, MSG_LEAVE, i);
                    send(hit, MSG_ENTER, -1);
                }
            }
        }
        buttonDown_[b] = down;
    }

    if (moved) {
        // The control under the pointer also gets a move without a button, and a hover change
        // sends leave then enter; send() skips a null hit or hovered_.
        send(hit, MSG_MOVE, -1);
        if (hit != hovered_) {
            send(hovered_, MSG_LEAVE, -1);
            send(hit, MSG_ENTER, -1);
        }
    }
    lastPosition_ = {mouse_.x, mouse_.y};
    // Updated on every pass, even without a move, so a control appearing under a still pointer
    // becomes hovered without an enter.
    hovered_ = hit;
}

void UiRoot::routeKeys(graphics_context* ctx)
{
    // Without a visible focused control keys_ is not updated, so edges are later judged against
    // the last state seen under focus.
    if (!focused_ || !focused_->isVisible())
        return;
    // The copy keeps one live target for all 512 keys, even if a handler moves the focus.
    const auto target = focused_;
    for (int k = 0; k < 512; ++k) {
        const bool d = ctx->isKeyDown(k);
        const size_t slot = static_cast<size_t>(k);
        if (d && !keys_[slot]) {
            Message m = Message::keyMessage(MSG_KEY_DOWN, target, k);
            target->handleMessage(m);
        } else if (!d && keys_[slot]) {
            Message m = Message::keyMessage(MSG_KEY_UP, target, k);
            target->handleMessage(m);
        }
        keys_[slot] = d ? 1 : 0;
        // Presses come after the key's edge, so a key whose down and press both show this frame
        // sends key down before key press.
        const int presses = ctx->pressCount(k);
        for (int n = 0; n < presses; ++n) {
            Message m = Message::keyMessage(MSG_KEY_PRESS, target, k);
            target->handleMessage(m);
        }
    }
}

void UiRoot::routeWheel(const std::shared_ptr<Control>& hit)
{
    // Truncated toward zero, so a delta of 0.5 sends nothing, and any larger delta sends one
    // forward or back message.
    const int w = static_cast<int>(mouse_.wheel);
    if (w == 0)
        return;
    Message m = Message::pointer(w > 0 ? MSG_WHEEL_FORWARD : MSG_WHEEL_BACK, hit, reported(), -1);
    if (hit)
        hit->handleMessage(m);
    // An unhandled wheel message falls back to the focused control, unless that control was the
    // one already asked.
    if (!m.handled && focused_ && focused_ != hit)
        focused_->handleMessage(m);
}

} // namespace kyrgx
