/*
 * Fakes of the main window's ribbon buttons, menu lists, docks, panel controllers and property
 * tree, plus a test base that builds a controller on them. DockingView makes each dock through
 * cached(): the dock is owned by owned_, handed out through a shared_ptr whose deleter does
 * nothing, and dropped from its cache slot when its close event fires. userCloses() raises that
 * event the way the dock's close button would. Ribbon buttons live in maps keyed by the item's
 * UTF-8 text, and removed ones move to removed_ so that pointers already handed out stay valid.
 * The panel fakes write what they are asked into one PanelJournal, and makeDockController() wires
 * their factories into a MainViewController.
 */
#pragma once

// The main controller's dock, live-view and ROI tests: a main window that
// makes and caches fake docks and ribbon buttons as the real one does (a dock
// is handed out again until it closes; a closed one stays alive but is never
// handed out again), panel controllers and a property tree dock that write
// what they are asked into a journal, and a controller made with their
// factories.

#include "ControllerFixture.h"
#include "panels/PropertyPanelFakes.h"
#include "views/IMenuButton.h"
#include "views/IMenuItem.h"
#include "views/IMenuListButton.h"
#include "views/IPropertyTreeView.h"
#include "views/docks/IDeviceEventView.h"
#include "views/docks/IHistogramSettingsView.h"
#include "views/docks/ILutView.h"
#include "views/docks/IParameterView.h"
#include "views/docks/ISequenceSettingsView.h"
#include "views/docks/ISequenceTimerView.h"

#include <map>

namespace quorel::test {

// ---- ribbon

class FakeMenuButton : public app::IMenuButton {
public:
    void setText(const std::wstring& t) override { text = t; }
    void setToolTip(const std::wstring& t) override { toolTip = t; }
    void setIcon(const std::wstring& name) override { icon = name; }
    void setEnabled(bool e) override { enabled = e; }
    void setCheckable(bool c) override { checkable = c; }
    void setChecked(bool c) override { checked = c; }
    // A click as the user makes it: a checkable button toggles, then reports.
    void click()
    {
        // The toggle happens before the event, so a clicked handler that reads checked sees the
        // state after the click. A button that is not checkable raises clicked with checked
        // unchanged.
        if (checkable)
            checked = !checked;
        app::raise_event(clicked, this);
    }

    std::wstring text, toolTip, icon;
    bool enabled = true;
    bool checkable = false;
    bool checked = false;
};

class FakeMenuItem : public app::IMenuItem {
public:
    explicit FakeMenuItem(std::wstring t) : text(std::move(t)) {}
    // Once clear() on the list button marks an entry removed, it reads as unchecked and ignores
    // setChecked. A controller still holding an old entry then cannot change what it reports.
    bool isChecked() override { return !removed && checked; }
    void setChecked(bool c) override
    {
        if (!removed)
            checked = c;
    }
    // The user chooses the entry of a multi-select list: it toggles.
    void choose()
    {
        // choose() does not look at removed: it flips checked and raises triggered with the new
        // value even on a cleared entry.
        checked = !checked;
        app::raise_event(triggered, this, checked);
    }

    std::wstring text;
    bool checked = false;
    bool removed = false;
};

class FakeMenuListButton : public app::IMenuListButton {
public:
    void clear() override
    {
        // Entries are marked before being dropped. The shared_ptrs already handed out stay alive
        // but now report unchecked.
        for (const auto& entry : entries)
            entry->removed = true;
        entries.clear();
    }
    std::shared_ptr<app::IMenuItem> addItem(const std::wstring& text) override
    {
        // Texts are not de-duplicated: adding the same text twice gives two entries, and entry()
        // finds only the first.
        entries.push_back(std::make_shared<FakeMenuItem>(text));
        return entries.back();
    }
    std::vector<std::wstring> items() override
    {
        std::vector<std::wstring> texts;
        for (const auto& entry : entries)
            texts.push_back(entry->text);
        return texts;
    }
    // Text, enabling and the checked item are ignored. Only the icon, multi-select and the entries
    // are recorded.
    void setText(const std::wstring&) override {}
    void setIcon(const std::wstring& name) override { icon = name; }
    void setEnabled(bool) override {}
    void setCheckedItem(const std::wstring&) override {}
    void setMultiSelect(bool m) override { multiSelect = m; }

    // Returns null when no entry has that text, including after clear().
    std::shared_ptr<FakeMenuItem> entry(const std::wstring& text) const
    {
        for (const auto& e : entries)
            if (e->text == text)
                return e;
        return nullptr;
    }

    std::vector<std::shared_ptr<FakeMenuItem>> entries;
    std::wstring icon;
    bool multiSelect = false;
};

// ---- docks

class FakeHistogramDock : public app::IHistogramSettingsView {
public:
    void repaint() override { ++repaints; }
    void setColorChannels(bool color) override { colorModes.push_back(color); }
    void setState(bool showZeros, std::wstring displayMode, std::wstring channels) override
    {
        // Each call becomes one line: showZeros true, displayMode L"Linear" and channels L"RGB"
        // give "1 Linear RGB".
        states.push_back(std::to_string(showZeros) + " " + app::wide_to_utf8(displayMode) + " " +
                         app::wide_to_utf8(channels));
    }
    std::atomic<int> repaints{0};
    std::vector<bool> colorModes;
    std::vector<std::string> states;
};

class FakeSequenceSettingsDock : public app::ISequenceSettingsView {
public:
    void setEnabled(bool e) override { enabled = e; }
    void setData(app::SequenceViewData data) override
    {
        viewData = std::move(data);
        ++shown;
    }
    // The user edits the settings.
    void edit(app::SequenceViewData data)
    {
        // data is copied here, not moved, because it is still passed to settingsChanged on the
        // next line.
        viewData = data;
        app::raise_event(settingsChanged, this, data);
    }
    bool enabled = true;
    int shown = 0;
};

class FakeSequenceTimerDock : public app::ISequenceTimerView {
public:
    // The data is handed to the base class's constructor. setData() later writes only to shown.
    explicit FakeSequenceTimerDock(app::SequenceTimerViewData data) : ISequenceTimerView(std::move(data)) {}
    void setButtonsEnabled(bool start, bool stop, bool settings) override
    {
        // Three digits in start, stop, settings order: start and settings enabled with stop
        // disabled give "101". The value stays "?" until the first call.
        buttons = std::to_string(start) + std::to_string(stop) + std::to_string(settings);
    }
    void setData(app::SequenceTimerViewData data) override { shown = std::move(data); }
    std::string buttons = "?";
    app::SequenceTimerViewData shown;
};

class FakeFilterDock : public app::IParameterView {
public:
    void setEnabled(bool e) override { enabled = e; }
    void setEntries(std::vector<std::wstring> e) override
    {
        entries = std::move(e);
        // Like a list that selects its first row, new entries select the first one, or the empty
        // string when there are none, without raising entrySelected.
        selected = entries.empty() ? L"" : entries.front();
    }
    std::wstring selectedEntry() override { return selected; }
    void setEntryEnabled(bool e) override { entryEnabled = e; }
    // Unlike pick(), a selection made by the controller raises no event.
    void selectEntry(const std::wstring& entry) override { selected = entry; }
    void clearParameters() override { parameters.clear(); }
    void setParameters(std::vector<std::shared_ptr<helper::Parameter>> p) override
    {
        parameters = std::move(p);
    }
    // The user picks an entry or ticks the box.
    void pick(const std::wstring& entry)
    {
        selected = entry;
        app::raise_event(entrySelected, this, entry);
    }
    // tick() only raises enabledChanged. The enabled field changes only when the controller calls
    // setEnabled().
    void tick(bool on) { app::raise_event(enabledChanged, this, on); }

    std::vector<std::wstring> entries;
    std::wstring selected;
    bool entryEnabled = false;
    bool enabled = false;
    std::vector<std::shared_ptr<helper::Parameter>> parameters;
};

class FakeLutDock : public app::ILutView {
public:
    // Every call is ignored. computeLutValues returns no values whatever points and selector it
    // gets.
    void setData(std::vector<std::wstring>, std::wstring, app::LutData) override {}
    void setSelector(const std::string&) override {}
    void setRawValue(int64_t) override {}
    void setRawIndex(int64_t) override {}
    void setLutEnabled(bool) override {}
    std::vector<int64_t> computeLutValues(std::vector<kyrgx::Vec2<float>>, const std::string&) override
    {
        return {};
    }
    void setViewEnabled(bool) override {}
};

class FakeDeviceEventDock : public app::IDeviceEventView {
public:
    void setEvents(std::vector<app::DeviceEventEntry>) override {}
    void selectEvent(const std::string&) override {}
    void setEventEnabled(const std::string&, bool) override {}
    void appendLog(const std::string&) override {}
    void setEnabled(bool) override {}
};

// A property view that closes (raising its closed list) like a dock.
class ClosingPropertyView : public RecordingPropertyView {
public:
    // The base close runs first, then closed is raised, so closing always reports success to the
    // caller and to its handlers.
    bool close() override
    {
        RecordingPropertyView::close();
        app::raise_event(closed, this);
        return true;
    }
};

// ---- the main window

class DockingView : public ControllerView {
public:
    std::shared_ptr<app::ISequenceSettingsView> sequenceSettingsView(app::SequenceViewData data) override
    {
        FakeMainView::sequenceSettingsView(data);
        // The base-class call comes first. The data is not given to the dock, so the settings dock
        // shows nothing until setData().
        return cached(sequenceSettings, [&] { return new FakeSequenceSettingsDock; });
    }
    void closeSequenceSettingsView() override
    {
        FakeMainView::closeSequenceSettingsView();
        userCloses(sequenceSettings);
    }
    std::shared_ptr<app::ISequenceTimerView> sequenceTimerView(app::SequenceTimerViewData data) override
    {
        FakeMainView::sequenceTimerView(data);
        // data builds the dock only when none is cached. While the dock is open, later requests
        // return it unchanged and their data is not used.
        return cached(sequenceTimer, [&] { return new FakeSequenceTimerDock(data); });
    }
    void closeSequenceTimerView() override
    {
        FakeMainView::closeSequenceTimerView();
        userCloses(sequenceTimer);
    }
    std::shared_ptr<app::IPropertyView> devicePropertiesView() override
    {
        FakeMainView::devicePropertiesView();
        return cached(deviceProperties, [] { return new ClosingPropertyView; });
    }
    void closeDevicePropertiesView() override
    {
        FakeMainView::closeDevicePropertiesView();
        userCloses(deviceProperties);
    }
    app::IPropertyView* newPropertyView(const std::wstring& t) override
    {
        FakeMainView::newPropertyView(t);
        // Property views are not cached: each call makes a new one, which owned_ keeps alive even
        // after it closes. propertyViews lists them in the order they were made.
        auto* panel = new ClosingPropertyView;
        owned_.emplace_back(panel);
        propertyViews.push_back(panel);
        return panel;
    }
    std::shared_ptr<app::ILutView> lutView() override
    {
        FakeMainView::lutView();
        return cached(lut, [] { return new FakeLutDock; });
    }
    void closeLutView() override
    {
        FakeMainView::closeLutView();
        userCloses(lut);
    }
    std::shared_ptr<app::IDeviceEventView> deviceEventView() override
    {
        FakeMainView::deviceEventView();
        return cached(deviceEvents, [] { return new FakeDeviceEventDock; });
    }
    void closeDeviceEventView() override
    {
        FakeMainView::closeDeviceEventView();
        userCloses(deviceEvents);
    }
    std::shared_ptr<app::IHistogramSettingsView> histogramSettingsView() override
    {
        FakeMainView::histogramSettingsView();
        return cached(histogram, [] { return new FakeHistogramDock; });
    }
    void closeHistogramSettingsView() override
    {
        FakeMainView::closeHistogramSettingsView();
        userCloses(histogram);
    }
    std::shared_ptr<app::IParameterView> filterSettingsView() override
    {
        FakeMainView::filterSettingsView();
        return cached(filter, [] { return new FakeFilterDock; });
    }
    void closeFilterSettingsView() override
    {
        FakeMainView::closeFilterSettingsView();
        userCloses(filter);
    }
    app::IMenuListButton* addRibbonListButton(const std::wstring& tab, const std::wstring& group,
                                              const std::wstring& item) override
    {
        FakeMainView::addRibbonListButton(tab, group, item);
        // The key is the item text alone, so the same item asked for in two tabs or groups yields
        // the same button.
        auto& slot = listButtons[app::wide_to_utf8(item)];
        if (!slot)
            slot = std::make_shared<FakeMenuListButton>();
        return slot.get();
    }
    app::IMenuButton* addRibbonButton(const std::wstring& tab, const std::wstring& group,
                                      const std::wstring& item) override
    {
        FakeMainView::addRibbonButton(tab, group, item);
        auto& slot = buttons[app::wide_to_utf8(item)];
        if (!slot)
            slot = std::make_shared<FakeMenuButton>();
        return slot.get();
    }
    void removeRibbonButton(const std::wstring& tab, const std::wstring& group,
                            const std::wstring& item) override
    {
        // One item text can name both a button and a list button; removing it removes both.
        FakeMainView::removeRibbonButton(tab, group, item);
        // Kept alive: a handler may still run on it.
        const std::string key = app::wide_to_utf8(item);
        if (auto it = buttons.find(key); it != buttons.end()) {
            removed_.push_back(it->second);
            buttons.erase(it);
        }
        if (auto it = listButtons.find(key); it != listButtons.end()) {
            removed_.push_back(it->second);
            listButtons.erase(it);
        }
    }
    void addDockView(std::shared_ptr<app::IViewBase>& holder) override
    {
        FakeMainView::addDockView(holder);
        app::IViewBase* dock = holder.get();
        // holder is captured by reference, so it must outlive the dock's closed event. The
        // identity check leaves holder alone if it already points to a different dock.
        dock->closed.push_back([&holder, dock](app::IViewBase*) {
            if (holder.get() == dock)
                holder.reset();
        });
    }

    // The user closes a dock with its close button.
    template <typename Dock> void userCloses(std::shared_ptr<Dock>& cache)
    {
        // With no dock open, nothing is raised.
        if (!cache)
            return;
        // The local copy keeps the pointer usable while the close handler from cached() resets
        // cache during the event. The reset afterwards leaves the slot empty whatever the handlers
        // did.
        const std::shared_ptr<Dock> dock = cache;
        app::raise_event(closeEventOf(dock.get()), dock.get());
        cache.reset();
    }

    FakeMenuButton* button(const std::string& item) const
    {
        const auto it = buttons.find(item);
        // Null when the item was never added or has been removed since.
        return it == buttons.end() ? nullptr : it->second.get();
    }
    FakeMenuListButton* listButton(const std::string& item) const
    {
        const auto it = listButtons.find(item);
        return it == listButtons.end() ? nullptr : it->second.get();
    }

    // Each cache holds the only strong reference the window hands out: a
    // controller's weak reference expires when the dock closes.
    std::shared_ptr<FakeSequenceSettingsDock> sequenceSettings;
    std::shared_ptr<FakeSequenceTimerDock> sequenceTimer;
    std::shared_ptr<ClosingPropertyView> deviceProperties;
    std::shared_ptr<FakeLutDock> lut;
    std::shared_ptr<FakeDeviceEventDock> deviceEvents;
    std::shared_ptr<FakeHistogramDock> histogram;
    std::shared_ptr<FakeFilterDock> filter;
    std::vector<ClosingPropertyView*> propertyViews; // made by newPropertyView, in order
    std::map<std::string, std::shared_ptr<FakeMenuButton>> buttons;
    std::map<std::string, std::shared_ptr<FakeMenuListButton>> listButtons;
    // Counts only docks made through cached(). Property views from newPropertyView are not
    // counted, and a cached dock that is handed out again is counted once.
    int docksMade = 0;

private:
    // Overload resolution picks the close event. Timer and parameter docks report closing through
    // dockClosed; every other dock uses closed.
    static app::EventList<>& closeEventOf(app::IViewBase* dock) { return dock->closed; }
    static app::EventList<>& closeEventOf(app::ISequenceTimerView* dock) { return dock->dockClosed; }
    static app::EventList<>& closeEventOf(app::IParameterView* dock) { return dock->dockClosed; }

    template <typename Dock, typename Make>
    std::shared_ptr<Dock> cached(std::shared_ptr<Dock>& cache, Make make)
    {
        if (cache)
            return cache;
        // make runs only when the slot is empty, so a dock closed and asked for again is a new
        // object, and docksMade goes up again.
        Dock* dock = make();
        owned_.emplace_back(dock);
        ++docksMade;
        // The deleter does nothing: owned_ deletes the dock when the window goes, so a controller
        // dropping its last shared_ptr never frees it.
        cache = std::shared_ptr<Dock>(dock, [](Dock*) {});
        // The handler stays on the old dock after it closes. The identity check stops a late event
        // from the old dock from clearing a newer dock in the same slot.
        closeEventOf(dock).push_back([&cache, dock](app::IViewBase*) {
            if (cache.get() == dock)
                cache.reset();
        });
        return cache;
    }

    // owned_ owns every dock and property view this window made. removed_ keeps removed ribbon
    // buttons alive.
    std::vector<std::unique_ptr<app::IViewBase>> owned_;
    std::vector<std::shared_ptr<app::IViewBase>> removed_;
};

// ---- panel controllers and the property tree dock

// What the fakes below were asked, as lines ("lut setDevice 41000001").
struct PanelJournal {
    std::vector<std::string> lines;
    // take() returns the lines written so far and leaves the journal empty, so each check sees
    // only what came after the previous one.
    std::vector<std::string> take() { return std::exchange(lines, {}); }
};

inline std::string serial_of(const app::VideoDeviceController* camera)
{
    // A null camera is written as "none".
    return camera ? camera->deviceInfo().serial() : std::string("none");
}

class FakePropertyPanel : public app::IPropertyPanelController {
public:
    explicit FakePropertyPanel(PanelJournal& journal) : journal_(journal) {}
    // The destructor writes to the journal, so a test sees the moment the controller drops its
    // last reference to the panel.
    ~FakePropertyPanel() override { journal_.lines.push_back("property released"); }
    void setDevice(app::VideoDeviceController* camera) override
    {
        journal_.lines.push_back("property setDevice " + serial_of(camera));
    }
    void close() override { journal_.lines.push_back("property close"); }
    // Timeouts are counted, not journalled, so frequent polling does not flood the journal.
    void processTimeouts() override { ++timeouts; }
    void refreshAll() override { journal_.lines.push_back("property refreshAll"); }
    int timeouts = 0;

private:
    PanelJournal& journal_;
};

class FakeDevicePanel : public app::IDevicePanelController {
public:
    FakeDevicePanel(std::string name, PanelJournal& journal) : name_(std::move(name)), journal_(journal) {}
    ~FakeDevicePanel() override { journal_.lines.push_back(name_ + " released"); }
    void setDevice(app::MainModel& model) override
    {
        // The serial is that of the model's current controller at the time of the call, or "none"
        // when there is none.
        journal_.lines.push_back(name_ + " setDevice " + serial_of(model.current_controller().get()));
    }
    void processTimeouts() override { ++timeouts; }
    int timeouts = 0;

private:
    std::string name_;
    PanelJournal& journal_;
};

class FakePropertyTree : public app::IPropertyTreeView {
public:
    explicit FakePropertyTree(PanelJournal& journal) : journal_(journal) {}
    ~FakePropertyTree() override { journal_.lines.push_back("tree released"); }
    void showDevice(const std::shared_ptr<vsx::Grabber>& grabber) override
    {
        journal_.lines.push_back("tree show " +
                                 (grabber ? grabber->deviceInfo().serial() : std::string("none")));
    }
    void clearDevice() override { journal_.lines.push_back("tree clear"); }
    void raiseView() override { journal_.lines.push_back("tree raise"); }
    void closeView() override
    {
        journal_.lines.push_back("tree close");
        // The journal line is written before closed is raised, so it comes ahead of anything that
        // handlers write.
        app::raise_event(closed, this);
    }

private:
    PanelJournal& journal_;
};

class DockControllerTest : public MainControllerTest {
protected:
    void SetUp() override
    {
        MainControllerTest::SetUp();
        docks = std::make_shared<DockingView>();
        // docks and view are the same object: the controller sees the DockingView, and tests reach
        // its fakes through docks.
        view = docks;
    }
    void TearDown() override
    {
        MainControllerTest::TearDown();
        // docks is released only after the base TearDown has run.
        docks.reset();
    }

public:
    // The plug-ins, and panel controllers and a property tree that journal.
    void makeDockController()
    {
        app::ControllerServices s = services();
        // Each factory journals "make ..." before building its fake. It keeps only a weak_ptr,
        // which expires once the controller lets the panel go.
        s.propertyViewController = [this](app::IPropertyView&) {
            panels.lines.push_back("make property");
            auto panel = std::make_shared<FakePropertyPanel>(panels);
            propertyPanel = panel;
            return panel;
        };
        s.lutViewController = [this](app::ILutView&, app::MainModel& m) {
            // The serial is read when the factory runs: with camera 41000001 current this writes
            // "make lut 41000001".
            panels.lines.push_back("make lut " + serial_of(m.current_controller().get()));
            auto panel = std::make_shared<FakeDevicePanel>("lut", panels);
            lutPanel = panel;
            return panel;
        };
        s.deviceEventsViewController = [this](app::IDeviceEventView&, app::MainModel&) {
            panels.lines.push_back("make events");
            auto panel = std::make_shared<FakeDevicePanel>("events", panels);
            eventsPanel = panel;
            return panel;
        };
        s.propertyTreeView = [this](const std::shared_ptr<vsx::Grabber>& grabber) {
            panels.lines.push_back("make tree");
            auto tree = std::make_shared<FakePropertyTree>(panels);
            // The tree shows its device at once, so the journal reads "make tree" and then "tree
            // show <serial>".
            tree->showDevice(grabber);
            return tree;
        };
        // The controller is built only after every factory is in s. Its clock is set right after,
        // starting at 1000000 plus clockOffset.
        controller = std::make_unique<MainViewController>(view, model, std::move(s));
        // Manual: only the test moves it on (after()).
        controller->setClock([this] { return int64_t{1000000} + clockOffset.load(); });
    }
    // Opens the sequence settings and timer docks (of the camera shown) and
    // returns that camera's instance, null when it is not open.
    std::shared_ptr<app::DeviceInstance> showSequenceDocks(const char* serial)
    {
        // Both requests are raised as the window would raise them. The lookup then finds the
        // camera by serial and returns null when it is not open.
        app::raise_event(view->sequenceSettingsRequested, view.get());
        app::raise_event(view->sequenceTimerRequested, view.get());
        return model->find_device(camera_info(serial));
    }
    // The "Dialogs" menu entry of that text, or null.
    std::shared_ptr<FakeMenuItem> dialogsEntry(const std::wstring& text) const
    {
        FakeMenuListButton* dialogs = docks->listButton("Dialogs");
        // Null when there is no Dialogs list button or it has no entry with that text.
        return dialogs ? dialogs->entry(text) : nullptr;
    }

    std::shared_ptr<DockingView> docks;
    PanelJournal panels;
    // These weak_ptrs expire when the controller releases the panel, at the same point the
    // destructor writes "released".
    std::weak_ptr<FakePropertyPanel> propertyPanel;
    std::weak_ptr<FakeDevicePanel> lutPanel;
    std::weak_ptr<FakeDevicePanel> eventsPanel;
};

// The configuration of the model's cameras plus one without "OffsetX".
inline constexpr const char* kCamerasWithoutOffset = R"({
  "extends": "default",
  "cameras": [
    {"id": "odd-name", "template": "usb-mono16", "serial": "41000077", "uniqueName": "A:B/C?", "sensor": [320, 240]},
    {"id": "no-offset", "template": "usb-color", "serial": "41000081", "uniqueName": "QU3-C13B-41000081",
     "remove": ["OffsetX"]}
  ]
})";

} // namespace quorel::test
