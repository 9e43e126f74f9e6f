#include "application/ProgramKeys.h"

#include "application/DialogChannel.h"
#include "application/ModalLoopGuard.h"
#include "application/X11Link.h"

#include <QCoreApplication>
#include <QKeyEvent>
#include <QPointer>
#include <QWidget>
#include <cstring>
#include <spdlog/spdlog.h>
#include <xcb/xcb.h>

namespace application {

ProgramKeys* ProgramKeys::instance()
{
    // One for the process, installed on each Qt application it makes.
    static ProgramKeys* keys = nullptr;
    static QPointer<QCoreApplication> installedOn; // null once that application is gone
    X11Link* link = X11Link::program();
    if (!link)
        return nullptr;
    if (!keys) {
        keys = new ProgramKeys;
        keys->syncAtom_ = link->atom("_QUOREL_DIALOG_KEYS_SYNC");
        keys->input_ = link->extension("XInputExtension");
    }
    if (installedOn != QCoreApplication::instance()) {
        installedOn = QCoreApplication::instance();
        installedOn->installNativeEventFilter(keys);
        installedOn->installEventFilter(keys);
    }
    return keys;
}

std::shared_ptr<void> ProgramKeys::hold()
{
    ++holds_;
    return std::shared_ptr<void>(nullptr, [this](void*) {
        if (--holds_ > 0 || channel_)
            return;
        if (!kept_.empty())
            spdlog::info("{} key events typed for a file dialog that did not come are dropped", kept_.size());
        kept_.clear();
        pressed_.clear();
    });
}

void ProgramKeys::forwardTo(DialogChannel* channel, QWidget* window, QWidget* standIn)
{
    channel_ = channel;
    window_ = window;
    standIn_ = standIn;
    paused_ = false;
    if (!channel_) {
        pressed_.clear();
        kept_.clear();
        return;
    }
    // What was typed since the user asked comes first.
    for (const Key& key : std::exchange(kept_, {}))
        channel_->send({{"do", "key"},
                        {"press", key.press},
                        {"code", key.code},
                        {"state", key.state},
                        {"time", key.time}});
}

void ProgramKeys::sync()
{
    X11Link* link = X11Link::program();
    if (!link || !window_ || !channel_)
        return;
    syncWindow_ = static_cast<uint32_t>(window_->winId());
    link->touchProperty(syncWindow_, syncAtom_, ++syncs_);
}

bool ProgramKeys::takes(uint32_t window) const
{
    // A box of the program's own that opens meanwhile is answered as usual.
    if (const QWidget* widget = QWidget::find(window)) {
        const QWidget* top = widget->window();
        if (top != standIn_ && ModalLoopGuard::isModalWindow(top))
            return false;
    }
    return true;
}

bool ProgramKeys::nativeEventFilter(const QByteArray& eventType, void* message, long*)
{
    if (eventType != "xcb_generic_event_t")
        return false;
    const auto* event = static_cast<const xcb_generic_event_t*>(message);
    const uint8_t type = event->response_type & 0x7f;
    if (type == XCB_BUTTON_PRESS)
        lastUserTime_ = static_cast<const xcb_button_press_event_t*>(message)->time;
    if (type == XCB_GE_GENERIC && input_ != 0) {
        // The input extension's button press: its type at byte 8, its time at 12.
        const auto* bytes = static_cast<const uint8_t*>(message);
        constexpr uint16_t kButtonPress = 4;
        uint16_t kind = 0;
        std::memcpy(&kind, bytes + 8, sizeof kind);
        if (bytes[1] == input_ && kind == kButtonPress)
            std::memcpy(&lastUserTime_, bytes + 12, sizeof lastUserTime_);
        return false;
    }
    if (type == XCB_PROPERTY_NOTIFY) {
        const auto* change = static_cast<const xcb_property_notify_event_t*>(message);
        if (syncAtom_ == 0 || change->atom != syncAtom_ || change->window != syncWindow_)
            return false;
        // Every key the display gave the program before the change has come
        // through here (and was sent on).
        if (channel_)
            channel_->send({{"do", "synced"}});
        return true;
    }
    if (type != XCB_KEY_PRESS && type != XCB_KEY_RELEASE)
        return false;
    const auto* key = static_cast<const xcb_key_press_event_t*>(message);
    const bool press = type == XCB_KEY_PRESS;
    if (press)
        lastUserTime_ = key->time;
    if (paused_ || (!channel_ && holds_ == 0) || !takes(key->event))
        return false;
    return send(press, key->detail, key->state, key->time);
}

bool ProgramKeys::eventFilter(QObject* watched, QEvent* event)
{
    // Keys Qt made of what came before the hold began, delivered after it.
    const QEvent::Type type = event->type();
    if ((type != QEvent::KeyPress && type != QEvent::KeyRelease) || channel_ || holds_ == 0 ||
        !watched->isWidgetType())
        return false;
    const QWidget* window = static_cast<QWidget*>(watched)->window();
    if (ModalLoopGuard::isModalWindow(window))
        return false;
    return forward(*static_cast<QKeyEvent*>(event));
}

bool ProgramKeys::forward(const QKeyEvent& event)
{
    if ((!channel_ && holds_ == 0) || paused_ || event.nativeScanCode() == 0 || event.nativeScanCode() > 255)
        return false;
    // A key goes through every widget up to its window that ignores it: sent on once.
    const Sent sent{event.type() == QEvent::KeyPress, event.nativeScanCode(),
                    static_cast<uint32_t>(event.timestamp())};
    if (sent == lastSent_)
        return true;
    lastSent_ = sent;
    return send(event.type() == QEvent::KeyPress, static_cast<uint8_t>(event.nativeScanCode()),
                static_cast<uint16_t>(event.nativeModifiers()), static_cast<uint32_t>(event.timestamp()));
}

bool ProgramKeys::send(bool press, uint8_t code, uint16_t state, uint32_t time)
{
    // The release of a key pressed before is the program's.
    if (!press && !pressed_.contains(code))
        return false;
    if (press)
        pressed_.insert(code);
    else
        pressed_.remove(code);
    if (!channel_) {
        kept_.push_back({press, code, state, time});
        return true;
    }
    channel_->send({{"do", "key"}, {"press", press}, {"code", code}, {"state", state}, {"time", time}});
    return true;
}

} // namespace application
