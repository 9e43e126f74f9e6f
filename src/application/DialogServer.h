#pragma once

#include "application/DialogChannel.h"

#include <QAbstractNativeEventFilter>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <atomic>
#include <deque>
#include <memory>
#include <nlohmann/json.hpp>
#include <vector>

class QFileDialog;
class QSocketNotifier;
class QWindow;

namespace application {

class X11Link;

// The dialog's process once its Qt application runs (DialogChild.h says what
// it is told and what it answers): it lays a file dialog out ahead, shows it
// when asked, tells each window it shows, and takes the keys the program
// sends on to it in the order they were typed. Ends the process when the
// program closes its end of the channel.
class DialogServer : public QObject, public QAbstractNativeEventFilter {
public:
    DialogServer(DialogChannel& channel, const nlohmann::json& start);
    ~DialogServer() override;

    // A file dialog made, laid out and painted once, off the screen: what
    // makes a first dialog slow (fonts, icons, the style, the file model) is
    // done before the user asks. Then {"is": "ready"}.
    void prepare();

    // The window the display takes away when the program gives the process up.
    static std::atomic<uint32_t>& client();

    bool nativeEventFilter(const QByteArray& eventType, void* message, long* result) override;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void readable();
    void drain();
    void handle(const nlohmann::json& message);
    void showFileDialog(const nlohmann::json& request);
    void askReplace(const nlohmann::json& request);
    void answer(const nlohmann::json& answer);
    void shown(QWindow* window);
    [[noreturn]] void end();

    // Keys (X11).
    uint32_t keyTarget() const;
    void replay(const nlohmann::json& key);
    void releaseHeld();

    DialogChannel& channel_;
    nlohmann::json start_;
    QSocketNotifier* notifier_ = nullptr;
    std::deque<nlohmann::json> inbox_;
    bool closed_ = false;
    QFileDialog* dialog_ = nullptr;
    std::unique_ptr<X11Link> link_;
    uint32_t parentWindow_ = 0;
    QWindow* foreignParent_ = nullptr;
    uint32_t userTime_ = 0;
    QSet<QWindow*> shownWindows_;
    std::vector<nlohmann::json> keysBeforeShown_;

    // Keys the program sends on can arrive after keys typed into the dialog
    // itself later (the program's thread was busy as the keyboard moved):
    // a key typed here is held until the program says it has sent every key
    // typed before it.
    struct HeldKey {
        bool press;
        uint8_t code;
        uint16_t state;
        uint32_t time;
    };
    bool synced_ = false; // the program has sent every key typed before the keys typed here
    bool holding_ = false;
    bool syncAsked_ = false;
    std::vector<HeldKey> held_;
    uint32_t markType_ = 0;
    uint32_t marks_ = 0;
};

} // namespace application
