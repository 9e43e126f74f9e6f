/*
 * Runs the Lua scripts of one camera for its owner. The public operations take mutex_, and most
 * return early once active_ is false; they find a ScriptItem by its stem and call its script
 * object's callbacks with the manager itself, through which the script functions reach the
 * surface, the app interface and scriptError. createScript makes every script object, forgets the
 * script's earlier errors and turns a load failure into a notice. Parameter values pass through
 * each item's held values, so they survive reloads and scripts that do not load.
 */
#include "scripting/ScriptManager.h"

#include "app/TextFile.h"
#include "app/Utf8.h"
#include "kyrgx/Graphics.h"
#include "kyrgx/GraphicsDriver.h"
#include "scripting/LuaScript.h"

#include <filesystem>
#include <spdlog/spdlog.h>

namespace fs = std::filesystem;

namespace {

// The file name with its extension (clock.lua), used for the script object and the error log;
// lookups by name use script_name's stem instead.
std::string file_name_of(const std::wstring& path)
{
    return app::path_from_wide(path).filename().string();
}

// Notices nobody took (no live view draws the camera) are dropped past this.
constexpr std::size_t kMaxNotices = 16;

// The parameter text of the script and the values held for it.
std::string parameter_text(const ScriptItem& item)
{
    // A script that did not load has no values of its own, so only the held values go into the
    // text.
    const bool loaded = item.script && item.script->loaded();
    return item.held.textWith(loaded ? item.script.get() : nullptr);
}

} // namespace

ScriptManager::ScriptManager() : ScriptManager(ScriptRepository::instance()) {}

// items_ is the last member: it is filled inside the repository's lock, after
// everything a reload from the watcher touches exists.
ScriptManager::ScriptManager(std::shared_ptr<ScriptRepository> repository)
    : repository_(std::move(repository)), items_(repository_->addManager(this))
{
}

ScriptManager::~ScriptManager()
{
    {
        // Cleared first under the mutex, so any operation that takes the lock after this point
        // returns without touching the items.
        std::lock_guard lock(mutex_);
        active_ = false;
    }
    // Not under our own mutex: the watcher takes the repository's first.
    repository_->removeManager(this);
    std::lock_guard lock(mutex_);
    // The members are torn down under the mutex after deregistering; an operation still waiting on
    // the lock sees active_ false.
    scriptChanged_ = nullptr;
    items_.clear();
    savedStack_.clear();
}

ScriptItem* ScriptManager::find(const std::string& name)
{
    // A linear search by stem; the first item with that name wins.
    for (ScriptItem& item : items_)
        if (script_name(item.path) == name)
            return &item;
    return nullptr;
}

bool ScriptManager::onScreen() const
{
    // A null surface or driver counts as offscreen, which is the case outside onRender.
    return graphics_ && graphics_->driver() && graphics_->driver()->drawsOnScreen();
}

bool ScriptManager::canDraw() const
{
    return onScreen() || overlayEnabled_;
}

void ScriptManager::setAppInterface(LuaContext::IAppInterface* appInterface)
{
    std::lock_guard lock(mutex_);
    appInterface_ = appInterface;
}

void ScriptManager::setScriptChanged(std::function<void(const std::wstring&)> callback)
{
    std::lock_guard lock(mutex_);
    scriptChanged_ = std::move(callback);
}

void ScriptManager::setClock(ScriptErrorLog::Clock clock)
{
    std::lock_guard lock(mutex_);
    errors_.setClock(std::move(clock));
}

std::vector<ScriptNotice> ScriptManager::takeNotices()
{
    std::lock_guard lock(mutex_);
    std::vector<ScriptNotice> taken;
    taken.swap(notices_);
    return taken;
}

void ScriptManager::scriptError(const std::string& text, const std::string& reason) noexcept
{
    try {
        // Without a current script the name is empty: the error is still logged but never becomes
        // a notice.
        const std::string script = currentScript_ ? currentScript_->fileName() : std::string();
        const ScriptErrorLog::Outcome outcome = errors_.report(script, callback_, text);
        // Only a first failure that has a reason for the user and a known script becomes a notice;
        // changed and repeated texts are only logged.
        if (outcome != ScriptErrorLog::Outcome::First || reason.empty() || script.empty())
            return;
        // When the list is full the oldest notice is dropped, so at most kMaxNotices wait for
        // takeNotices.
        if (notices_.size() >= kMaxNotices)
            notices_.erase(notices_.begin());
        notices_.push_back({fs::path(script).stem().string(), reason});
    } catch (...) { // out of memory while logging: the script goes on all the same
    }
}

bool ScriptManager::onRender(kyrgx::Graphics* graphics)
{
    std::lock_guard lock(mutex_);
    if (!active_)
        return false;
    if (!graphics) {
        // A null surface is logged on every call, and no script runs.
        spdlog::error("ScriptManager::onRender -> kyrgx::Graphics not available.");
        return false;
    }
    bool ran = false;
    for (ScriptItem& item : items_) {
        if (item.enabled && item.script && item.script->loaded()) {
            item.script->onRender(*this, *graphics);
            // ran is set for each enabled, loaded script that was called, whatever its onRender
            // did.
            ran = true;
        }
    }
    return ran;
}

void ScriptManager::createScript(ScriptItem& item)
{
    const std::string fileName = file_name_of(item.path);
    item.script.reset(); // closes the old state; it had its onClose when it was disabled
    // Forgotten before the new object exists, so the new object's first error is logged and
    // noticed again.
    errors_.forget(fileName);
    item.script = std::make_shared<app::LuaScript>(fileName);
    if (item.script->missing())
        repository_->noteMissing(item.path);
    const std::string& why = item.script->loadError();
    // A text that failed to load with an empty loadError gives no notice.
    if (!item.script->loaded() && !why.empty()) {
        if (notices_.size() >= kMaxNotices)
            notices_.erase(notices_.begin());
        notices_.push_back({script_name(item.path), why});
    }
}

void ScriptManager::setEnabled(const std::string& name, bool enable)
{
    std::lock_guard lock(mutex_);
    if (!active_)
        return;
    ScriptItem* item = find(name);
    // Unknown names and a state that is already set are ignored, so onLoad and onClose are not run
    // twice.
    if (!item || item->enabled == enable)
        return;
    if (!enable) {
        // The object and its parameter values are kept; only a loaded script gets onClose.
        item->enabled = false;
        if (item->script && item->script->loaded())
            item->script->onClose(*this);
        return;
    }
    try {
        // Each enable makes a fresh object, and the held values are given only after onLoad has
        // run.
        createScript(*item);
        if (item->script->loaded()) {
            item->script->onLoad(*this);
            item->held.giveTo(*item->script);
        }
        // Set even when the text did not load; a throw from createScript or onLoad leaves the item
        // disabled and is only logged.
        item->enabled = true;
    } catch (const std::exception& e) {
        spdlog::error("ScriptManager::setEnabled() failed for {}: {}", file_name_of(item->path), e.what());
    }
}

void ScriptManager::initializeScript(const std::string& name)
{
    std::lock_guard lock(mutex_);
    if (!active_)
        return;
    ScriptItem* item = find(name);
    // Enabled state is not checked: a disabled item whose object is still loaded gets onInitialize
    // too.
    if (item && item->script && item->script->loaded())
        item->script->onInitialize(*this);
}

void ScriptManager::loadParameters(const std::string& name, const std::string& json, const std::wstring& file)
{
    std::lock_guard lock(mutex_);
    // Empty JSON is ignored before any lookup.
    if (!active_ || json.empty())
        return;
    ScriptItem* item = find(name);
    // An item that has never had a script object takes no values.
    if (!item || !item->script)
        return;
    // Values of parameters the script does not declare wait for it.
    if (item->held.hold(json, file) && item->script->loaded())
        item->held.giveTo(*item->script);
}

std::string ScriptManager::parameterJson(const std::string& name)
{
    std::lock_guard lock(mutex_);
    if (!active_)
        return {};
    const ScriptItem* item = find(name);
    if (!item || !item->script)
        return {};
    return parameter_text(*item);
}

void ScriptManager::saveParameters(const std::wstring& folder, const std::string& prefix)
{
    std::lock_guard lock(mutex_);
    if (!active_)
        return;
    const fs::path directory = app::path_from_wide(folder);
    for (const ScriptItem& item : items_) {
        if (!item.script)
            continue;
        // A script whose text did not load has no values of its own: writing
        // its empty container would wipe the stored ones.
        const std::string text = parameter_text(item);
        if (text.empty())
            continue;
        // Example: prefix cam1 and script clock give cam1_overlay_clock.json in that folder.
        const fs::path file = directory / (prefix + "_overlay_" + script_name(item.path) + ".json");
        // A write error propagates out of the loop; lock_guard still releases the mutex, and the
        // files written before stay.
        app::write_text_file(app::path_to_wide(file), text);
    }
}

bool ScriptManager::isEnabled(const std::string& name)
{
    std::lock_guard lock(mutex_);
    if (!active_)
        return false;
    const ScriptItem* item = find(name);
    return item && item->enabled;
}

std::vector<ScriptItem> ScriptManager::items()
{
    std::lock_guard lock(mutex_);
    if (!active_)
        return {};
    // A copy, so the caller can read it without the mutex.
    return items_;
}

void ScriptManager::reloadScriptItem(const ScriptFileEntry& entry)
{
    std::lock_guard lock(mutex_);
    if (!active_)
        return;
    ScriptItem* item = nullptr;
    for (ScriptItem& candidate : items_) {
        // Only enabled items are reloaded; a disabled one gets the new text when it is next
        // enabled, since enabling always makes a new object.
        if (candidate.enabled && candidate.path == entry.path) {
            item = &candidate;
            break;
        }
    }
    if (!item)
        return;

    // The values survive the reload, also one whose new text does not load
    // or declares fewer parameters (an editor's save read half written): they
    // are held until a text declares them again.
    if (item->script && item->script->loaded())
        item->held.hold(item->script->serialize());
    // Disabled while rebuilding, so a throw leaves the item disabled with its script reset.
    item->enabled = false;
    try {
        createScript(*item);
        if (item->script->loaded()) {
            item->script->onLoad(*this);
            item->script->onInitialize(*this);
            item->held.giveTo(*item->script);
        }
        // The file time and size change only after a successful rebuild.
        item->lastWriteTime = entry.lastWriteTime;
        item->size = entry.size;
        item->enabled = true;
    } catch (const std::exception& e) {
        spdlog::error("ScriptManager::reloadScriptItem() failed for {}: {}", file_name_of(item->path),
                      e.what());
        // Without an object, parameterJson returns empty for this item and onRender skips it until
        // a later reload or enable.
        item->script.reset();
    }

    // The callback runs even after a failed rebuild, still under the mutex.
    if (!scriptChanged_)
        return;
    try {
        scriptChanged_(app::utf8_to_wide(script_name(item->path)));
    } catch (const std::exception& e) {
        spdlog::error("ScriptManager::reloadScriptItem() failed for {}: {}", file_name_of(item->path),
                      e.what());
    }
}
