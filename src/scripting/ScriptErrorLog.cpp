/*
 * Keeps one entry per script and callback, so a script error that repeats is logged once and then
 * counted. report decides on each call whether to log, count or write the pending count. forget
 * and forgetAll write pending counts before they drop entries, and the destructor writes them
 * through forgetAll.
 */
#include "scripting/ScriptErrorLog.h"

#include "app/Clock.h"

#include <algorithm>
#include <spdlog/spdlog.h>

ScriptErrorLog::ScriptErrorLog(Clock clock) : clock_(std::move(clock)) {}

ScriptErrorLog::~ScriptErrorLog()
{
    // A destructor must not throw, so a failure while logging is swallowed.
    try {
        forgetAll();
    } catch (...) { // logging failed: nothing more to tell
    }
}

void ScriptErrorLog::setClock(Clock clock)
{
    clock_ = std::move(clock);
}

int64_t ScriptErrorLog::now() const
{
    // Without a given clock, the app's steady clock is used.
    return clock_ ? clock_() : app::steady_ms();
}

void ScriptErrorLog::logRepeats(const Entry& entry)
{
    if (entry.repeats > 0)
        spdlog::error("{} of {} failed {} more times, last with: {}", entry.callback, entry.script,
                      entry.repeats, entry.lastText);
}

ScriptErrorLog::Outcome ScriptErrorLog::report(const std::string& script, const std::string& callback,
                                               const std::string& text)
{
    const int64_t time = now();
    auto it = std::find_if(entries_.begin(), entries_.end(),
                           [&](const Entry& e) { return e.script == script && e.callback == callback; });
    if (it == entries_.end()) {
        spdlog::error(text);
        entries_.push_back({script, callback, {text}, text, 0, time});
        return Outcome::First;
    }
    Entry& entry = *it;
    const bool known = std::find(entry.texts.begin(), entry.texts.end(), text) != entry.texts.end();
    // A new text past kMaxTexts is not logged: it falls through, is only counted, and still
    // becomes lastText.
    if (!known && entry.texts.size() < kMaxTexts) {
        logRepeats(entry);
        spdlog::error(text);
        entry.texts.push_back(text);
        entry.lastText = text;
        entry.repeats = 0;
        entry.lastLine = time;
        return Outcome::Changed;
    }
    if (entry.lastText != text)
        entry.lastText = text;
    ++entry.repeats;
    // Example: with lastLine 0, a repeat at 59999 ms is only counted; one at 60000 ms logs the
    // count and restarts the interval.
    if (time - entry.lastLine >= kCountIntervalMs) {
        logRepeats(entry);
        entry.repeats = 0;
        entry.lastLine = time;
    }
    return Outcome::Repeated;
}

void ScriptErrorLog::forget(const std::string& script)
{
    for (const Entry& entry : entries_)
        if (entry.script == script)
            logRepeats(entry);
    entries_.erase(
        std::remove_if(entries_.begin(), entries_.end(), [&](const Entry& e) { return e.script == script; }),
        entries_.end());
}

void ScriptErrorLog::forgetAll()
{
    for (const Entry& entry : entries_)
        logRepeats(entry);
    entries_.clear();
}
