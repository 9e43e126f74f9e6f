#pragma once

#include <QAbstractNativeEventFilter>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <cstdint>
#include <memory>
#include <vector>

class QKeyEvent;
class QWidget;

namespace application {

class DialogChannel;

// The program's side of the keys typed while a file dialog's process shows
// its dialog (X11): a key the user types into the program's window goes on to
// the dialog, as if typed there (before the dialog's window shows, or while
// another window has the keyboard); the dialog's process holds keys typed
// into it until the program says it has sent every key typed before them.
// Also keeps the time of the user's last key or click, which the window
// manager asks of a window that takes the keyboard. GUI thread only.
class ProgramKeys : public QObject, public QAbstractNativeEventFilter {
public:
    // Installed once (with an X display).
    static ProgramKeys* instance();

    // A dialog is coming: until it shows, the keys typed into the program's
    // window are kept for it (not for the program's own boxes). Kept while
    // the token lives; dropped when no dialog came by then.
    std::shared_ptr<void> hold();

    // From now on the keys go to the channel, but for those of the program's
    // own boxes and dialogs other than `standIn`; nullptr: none is sent on.
    void forwardTo(DialogChannel* channel, QWidget* window, QWidget* standIn);
    // While the dialog does not answer the keys stay with the program.
    void setPaused(bool paused) { paused_ = paused; }
    // The dialog's process asks: it is told "synced" once every key the
    // display gave the program before now has been sent.
    void sync();

    uint32_t lastUserTime() const { return lastUserTime_; }

    // A key event Qt had already made of what the display gave it before the
    // keys went on (the click that asked for the dialog and the keys typed
    // right after it came together): it goes on too. Whether it did.
    bool forward(const QKeyEvent& event);

    bool nativeEventFilter(const QByteArray& eventType, void* message, long* result) override;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    ProgramKeys() = default;
    bool send(bool press, uint8_t code, uint16_t state, uint32_t time);
    bool takes(uint32_t window) const;
    struct Key {
        bool press;
        uint8_t code;
        uint16_t state;
        uint32_t time;
    };
    int holds_ = 0;
    std::vector<Key> kept_;

    DialogChannel* channel_ = nullptr;
    QPointer<QWidget> window_;
    QPointer<QWidget> standIn_;
    bool paused_ = false;
    QSet<uint8_t> pressed_;
    uint32_t lastUserTime_ = 0;
    struct Sent {
        bool press = false;
        quint32 code = 0;
        uint32_t time = 0;
        bool operator==(const Sent& other) const
        {
            return press == other.press && code == other.code && time == other.time;
        }
    };
    Sent lastSent_;
    uint32_t syncAtom_ = 0;
    uint8_t input_ = 0; // the input extension's opcode: its events carry the clicks
    uint32_t syncs_ = 0;
    uint32_t syncWindow_ = 0;
};

} // namespace application
