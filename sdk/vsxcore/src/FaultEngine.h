#pragma once

#include "Status.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <nlohmann/json_fwd.hpp>
#include <optional>
#include <random>
#include <string>
#include <vector>

namespace vsxsim {

// Per-camera faults that change how its stream behaves.
struct DeviceFaults {
    int64_t lost_after_frames = -1;
    int64_t drop_every_nth = 0;
    double drop_probability = 0.0;
    bool stall = false;
    int notification_delay_ms = 0;
    int callback_delay_ms = 0;
};

// The time the fault engine waits by. The library's engine runs on
// steady_clock; a test that has to see a wait never end by itself gives the
// engine a clock of its own and moves it on by hours.
class FaultClock {
public:
    using time_point = std::chrono::steady_clock::time_point;
    // No deadline: the wait ends only when it is done.
    static constexpr time_point kNever = time_point::max();

    virtual ~FaultClock() = default;
    virtual time_point now() const = 0;
    // Waits on the condition variable, the lock held on entry and on return,
    // until done() holds or this clock reaches the deadline; gives done().
    virtual bool wait_until(std::unique_lock<std::mutex>& lock, std::condition_variable& wake,
                            time_point deadline, const std::function<bool()>& done) = 0;

    // steady_clock and plain condition-variable waits.
    static FaultClock& steady();
};

// Injected failures: rules that make a named vsx_ function fail (optionally
// only for one serial, feature or list index, after skipping some calls, a
// number of times), or with "hold" wait until the rules are cleared and then
// go through (a slow call that the test ends), and device-level faults.
class FaultEngine {
public:
    // Every wait of the engine (a held call's) takes its time from the clock,
    // which must outlive the engine.
    explicit FaultEngine(FaultClock& clock = FaultClock::steady()) : clock_(clock) {}

    // Adds a rule from JSON text (nested at most json_input::kMaxNesting
    // levels) or a parsed rule; returns its id, or -1 and an error.
    int add(const std::string& json, std::string& error);
    int add(const nlohmann::json& rule, std::string& error);
    // The rules of a VSXSIM_FAULTS text: one rule (an object) or an array of
    // them, each to be added on its own. None and an error when the text is no
    // JSON, nests too deep, or is neither an object nor an array.
    static std::vector<nlohmann::json> rules_of(const std::string& text, std::string& error);
    // Removes every rule and lets held calls go on.
    void clear();
    // Whether the call fails now; consumes one use of the matching rule. A
    // held call returns only once the rules are cleared, and does not fail.
    std::optional<Status> check(const char* function, const std::string& serial = {},
                                const std::string& feature = {}, int64_t index = -1);
    DeviceFaults device(const std::string& serial) const;
    bool drop_random(const std::string& serial, double probability);
    void reset_seed(uint64_t seed);
    bool any() const { return any_.load(std::memory_order_acquire); }
    // The calls that wait for a clear now.
    size_t held_calls() const;

private:
    struct Rule {
        int id = 0;
        std::string function, serial, feature;
        int64_t index = -1;
        int64_t skip = 0;
        int64_t count = 1;
        int code = 1;
        std::string message;
        bool hold = false;
    };
    FaultClock& clock_;
    mutable std::mutex mutex_;
    std::condition_variable cleared_;
    uint64_t clears_ = 0;
    size_t held_ = 0;
    std::vector<Rule> rules_;
    std::map<std::string, DeviceFaults> devices_;
    std::atomic<bool> any_{false};
    int next_id_ = 1;
    std::mt19937_64 rng_{1};
};

} // namespace vsxsim
