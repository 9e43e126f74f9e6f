/*
 * A hand-written fake of app::IMainView. Each override formats its name and arguments into one
 * text line, appends it to a mutex-guarded log through record(), and then stores the arguments in
 * a public field the test reads. Factory and view methods return null, and message boxes and
 * questions are answered from fields the test set beforehand. Paint requests skip the log and go
 * to atomic counters. Only the log, minimized and those counters are guarded; the other public
 * fields are plain members, so tests should read and set them on the thread that calls the view.
 */
#pragma once

// A main window for controller tests: it records every operation the code
// under test calls, in order, as one line of text ("setTitle(Quorel 4.0)",
// "closeLutView()"), keeps the last values it was given, and answers the
// queries with what the test set. Views and buttons it would make are empty
// pointers. The event lists are the interface's own: a test raises them with
// app::raise_event.
//
// isMinimized() and the call log may be used from any thread.

#include "app/Utf8.h"
#include "views/IMainView.h"

#include <atomic>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

namespace quorel::test {

class FakeMainView : public app::IMainView {
public:
    // One entry per box or question shown; askReplaceOrKeep fills the title itself from
    // app::replace_question_title().
    struct MessageBox {
        std::wstring title;
        std::wstring text;
    };

    // ---- what the test reads
    std::vector<std::string> calls() const
    {
        // Returns a copy taken under the lock, so the caller can iterate it while other threads
        // keep recording.
        std::lock_guard lock(mutex_);
        return calls_;
    }
    // Lines of calls() that start with the operation's name.
    int count(const std::string& operation) const
    {
        // Works on one snapshot from calls() and matches "operation(" as a line prefix. For
        // example, count("setTitle") counts "setTitle(Quorel 4.0)" but not a line starting
        // "setTitleBar(".
        int n = 0;
        for (const std::string& line : calls())
            n += line.rfind(operation + "(", 0) == 0 ? 1 : 0;
        return n;
    }
    void clearCalls()
    {
        std::lock_guard lock(mutex_);
        calls_.clear();
    }

    // Each holds the last value its setter was given, written on the calling thread without the
    // lock.
    std::wstring title;
    // Stays {-1, -1} until setGeometry is called, which tells a test that no geometry was set.
    kyrgx::Vec2<int> position{-1, -1};
    kyrgx::Vec2<int> size{-1, -1};
    int cursorMode = 0;
    std::vector<app::StatusBarInfo> statusBars;
    std::vector<MessageBox> messageBoxes;
    // Filled by both showMessageBoxYesNo and askReplaceOrKeep, in call order.
    std::vector<MessageBox> questions;
    bool flipVertical = false;
    bool flipHorizontal = false;

    // ---- what the test sets
    std::atomic<bool> minimized{false};
    bool answerYes = true;
    // When set, answers the Yes/No questions in place of answerYes, with the
    // question's text, and may act while the question is open.
    std::function<bool(const std::wstring& text)> answering;
    // The answer to a question that offers to replace files or keep them.
    app::ReplaceChoice replaceChoice = app::ReplaceChoice::Cancel;
    // Run the on-closed callback of a message box at once (as OK would).
    bool closeMessageBoxes = true;
    // Returned by value from liveViewDevices, so the caller gets its own copy on each call.
    std::vector<vsx::DeviceInfo> devices;

    // ---- app::IMainView
    void setCursorMode(int mode) override
    {
        record("setCursorMode(" + std::to_string(mode) + ")");
        cursorMode = mode;
    }
    void setTitle(const std::wstring& t) override
    {
        record("setTitle(" + app::wide_to_utf8(t) + ")");
        title = t;
    }
    void setGeometry(kyrgx::Vec2<int> p, kyrgx::Vec2<int> s) override
    {
        // For example, p = (10, 20) and s = (640, 480) log "setGeometry(10,20,640,480)".
        record("setGeometry(" + std::to_string(p.x) + "," + std::to_string(p.y) + "," + std::to_string(s.x) +
               "," + std::to_string(s.y) + ")");
        position = p;
        size = s;
    }
    std::shared_ptr<app::IVideoformatFramerateDialog> openVideoFormatDialog() override
    {
        record("openVideoFormatDialog()");
        return nullptr;
    }
    bool isMinimized() override { return minimized.load(); }
    void updateStatusBar(const app::StatusBarInfo& info) override
    {
        record("updateStatusBar(" + app::wide_to_utf8(info.firstText) + ")");
        statusBars.push_back(info);
    }
    void showStatusParameters(const helper::ParameterContainer&) override
    {
        record("showStatusParameters()");
    }
    void showMessageBox(const std::wstring& t, const std::wstring& text, std::shared_ptr<app::IMainView>,
                        std::function<void()> onClosed) override
    {
        record("showMessageBox(" + app::wide_to_utf8(t) + "," + app::wide_to_utf8(text) + ")");
        messageBoxes.push_back({t, text});
        // The callback runs inside showMessageBox, before it returns. With closeMessageBoxes false
        // it is neither run nor kept, so that box never reports closing.
        if (closeMessageBoxes && onClosed)
            onClosed();
    }
    bool showMessageBoxYesNo(const std::wstring& t, const std::wstring& text) override
    {
        record("showMessageBoxYesNo(" + app::wide_to_utf8(t) + "," + app::wide_to_utf8(text) + ")");
        questions.push_back({t, text});
        // answering takes precedence over answerYes. It receives the message text, not the title,
        // and runs while the call is still open.
        return answering ? answering(text) : answerYes;
    }
    app::ReplaceChoice askReplaceOrKeep(const std::wstring& text) override
    {
        record("askReplaceOrKeep(" + app::wide_to_utf8(text) + ")");
        // The question is logged and listed before replaceChoice is returned, so both the log and
        // the list show it even when the answer is Cancel.
        questions.push_back({app::replace_question_title(), text});
        return replaceChoice;
    }
    std::shared_ptr<app::ISequenceSettingsView> sequenceSettingsView(app::SequenceViewData) override
    {
        record("sequenceSettingsView()");
        return nullptr;
    }
    void closeSequenceSettingsView() override { record("closeSequenceSettingsView()"); }
    std::shared_ptr<app::ISequenceTimerView> sequenceTimerView(app::SequenceTimerViewData) override
    {
        record("sequenceTimerView()");
        return nullptr;
    }
    void closeSequenceTimerView() override { record("closeSequenceTimerView()"); }
    std::shared_ptr<app::IPropertyView> devicePropertiesView() override
    {
        record("devicePropertiesView()");
        return nullptr;
    }
    app::IPropertyView* newPropertyView(const std::wstring& t) override
    {
        record("newPropertyView(" + app::wide_to_utf8(t) + ")");
        return nullptr;
    }
    void closeDevicePropertiesView() override { record("closeDevicePropertiesView()"); }
    std::shared_ptr<app::ILutView> lutView() override
    {
        record("lutView()");
        return nullptr;
    }
    void closeLutView() override { record("closeLutView()"); }
    std::shared_ptr<app::IDeviceEventView> deviceEventView() override
    {
        record("deviceEventView()");
        return nullptr;
    }
    void closeDeviceEventView() override { record("closeDeviceEventView()"); }
    std::shared_ptr<app::IHistogramSettingsView> histogramSettingsView() override
    {
        record("histogramSettingsView()");
        return nullptr;
    }
    void closeHistogramSettingsView() override { record("closeHistogramSettingsView()"); }
    std::shared_ptr<app::IParameterView> filterSettingsView() override
    {
        record("filterSettingsView()");
        return nullptr;
    }
    void closeFilterSettingsView() override { record("closeFilterSettingsView()"); }
    app::IMenuButton* addTitleBarButton(const std::wstring& text, const std::wstring& icon) override
    {
        record("addTitleBarButton(" + app::wide_to_utf8(text) + "," + app::wide_to_utf8(icon) + ")");
        return nullptr;
    }
    app::IMenuListButton* addRibbonListButton(const std::wstring& tab, const std::wstring& group,
                                              const std::wstring& item) override
    {
        record("addRibbonListButton(" + item_text(tab, group, item) + ")");
        return nullptr;
    }
    app::IMenuListButton* addRibbonListButton(const char* tab, const char* group, const char* item) override
    {
        // Converts to wide strings and forwards, so both overloads log the same line under the
        // same name.
        return addRibbonListButton(app::utf8_to_wide(tab), app::utf8_to_wide(group), app::utf8_to_wide(item));
    }
    app::IMenuButton* addRibbonButton(const std::wstring& tab, const std::wstring& group,
                                      const std::wstring& item) override
    {
        record("addRibbonButton(" + item_text(tab, group, item) + ")");
        return nullptr;
    }
    void removeRibbonButton(const std::wstring& tab, const std::wstring& group,
                            const std::wstring& item) override
    {
        record("removeRibbonButton(" + item_text(tab, group, item) + ")");
    }
    std::shared_ptr<app::ILiveView> createLiveView(const std::wstring& name) override
    {
        record("createLiveView(" + app::wide_to_utf8(name) + ")");
        return nullptr;
    }
    void addLiveView(std::shared_ptr<app::ILiveView>) override { record("addLiveView()"); }
    void removeLiveView(std::shared_ptr<app::ILiveView>) override { record("removeLiveView()"); }
    std::vector<vsx::DeviceInfo> liveViewDevices() override
    {
        record("liveViewDevices()");
        return devices;
    }
    void enableCaptureItems(bool enable) override { record("enableCaptureItems(" + flag(enable) + ")"); }
    void enableViewItems(bool enable) override { record("enableViewItems(" + flag(enable) + ")"); }
    void enableDeviceItems(bool enable) override { record("enableDeviceItems(" + flag(enable) + ")"); }
    void setFlipChecked(bool vertical, bool horizontal) override
    {
        record("setFlipChecked(" + flag(vertical) + "," + flag(horizontal) + ")");
        flipVertical = vertical;
        flipHorizontal = horizontal;
    }
    void addDockView(std::shared_ptr<app::IViewBase>&) override { record("addDockView()"); }
    // Counted apart from calls(): ticks ask for it whenever posted work ran.
    void requestLiveViewPaint(uint32_t reasons) override
    {
        // Reasons are OR-ed into the mask: requests with 1 and then 4 leave paintReasons at 5 and
        // liveViewPaintRequests at 2.
        ++liveViewPaintRequests;
        paintReasons |= reasons;
    }
    std::atomic<int> liveViewPaintRequests{0};
    std::atomic<uint32_t> paintReasons{0};

private:
    // Spells bools as "true" and "false" so that log lines can be compared as text.
    static std::string flag(bool value) { return value ? "true" : "false"; }
    // Joins tab, group and item with commas, as in "addRibbonButton(Home,Capture,Start)".
    static std::string item_text(const std::wstring& tab, const std::wstring& group, const std::wstring& item)
    {
        return app::wide_to_utf8(tab) + "," + app::wide_to_utf8(group) + "," + app::wide_to_utf8(item);
    }
    // Takes the line by value and moves it into the log, so only the push happens under the lock.
    void record(std::string line)
    {
        std::lock_guard lock(mutex_);
        calls_.push_back(std::move(line));
    }

    // Mutable so that the const calls() can lock it.
    mutable std::mutex mutex_;
    std::vector<std::string> calls_;
};

} // namespace quorel::test
