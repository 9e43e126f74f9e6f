#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

// The log of the errors of scripts, which would otherwise repeat at every
// drawn frame of every live view. The first error of a script's callback is
// logged; the same text again is only counted. The count is logged (one line,
// with the last text) when a new text comes, when the script's errors are
// forgotten (the script was reloaded or made anew, or its camera closed), and
// at most once a minute while the errors go on. A callback that fails with a
// few texts in turn (a loop cut short by the time-out at one line or another)
// logs each of them once; past kMaxTexts different ones, new texts are only
// counted too.
//
// Not thread safe: its owner serialises the calls (a script manager's mutex).
class ScriptErrorLog {
public:
    // Milliseconds on a monotonic clock; tests pass a manual one.
    using Clock = std::function<int64_t()>;
    // The shortest time between two count lines of one error.
    static constexpr int64_t kCountIntervalMs = 60000;
    // The different texts of one callback that are logged.
    static constexpr std::size_t kMaxTexts = 8;

    enum class Outcome {
        First,   // the first error of the script's callback: logged
        Changed, // a text not logged before: the count so far, then the text logged
        Repeated // a text logged before (or one past kMaxTexts): counted
    };

    explicit ScriptErrorLog(Clock clock = {});
    ScriptErrorLog(const ScriptErrorLog&) = delete;
    ScriptErrorLog& operator=(const ScriptErrorLog&) = delete;
    // Logs what is counted and not yet logged.
    ~ScriptErrorLog();

    void setClock(Clock clock);

    // An error (the whole log line) of the script's callback, logged at error level.
    Outcome report(const std::string& script, const std::string& callback, const std::string& text);
    // Logs the script's counts and forgets its errors: the next one is a first again.
    void forget(const std::string& script);
    // The same for every script.
    void forgetAll();

private:
    struct Entry {
        std::string script;
        std::string callback;
        std::vector<std::string> texts; // logged
        std::string lastText;
        int64_t repeats = 0;  // errors since the last line
        int64_t lastLine = 0; // when a text or a count was last logged
    };

    int64_t now() const;
    static void logRepeats(const Entry& entry);

    Clock clock_;
    std::vector<Entry> entries_;
};
