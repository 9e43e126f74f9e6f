/*
 * Parses fault rules and answers the library's per-call and per-device fault queries under one
 * mutex. add validates every field of a JSON rule before changing state, merging device-level
 * fields into that serial's DeviceFaults and appending a call rule; check walks the rules in
 * insertion order, and the first match either lets the call through on a skip, fails it with its
 * code, or holds it until clear bumps the clear counter. The any_ flag lets check and device
 * return without locking when no rule is in force.
 */
#include "FaultEngine.h"

#include "JsonInput.h"

#include <algorithm>
#include <limits>
#include <nlohmann/json.hpp>
#include <type_traits>

namespace vsxsim {

namespace {

class SteadyFaultClock : public FaultClock {
public:
    time_point now() const override { return std::chrono::steady_clock::now(); }
    bool wait_until(std::unique_lock<std::mutex>& lock, std::condition_variable& wake, time_point deadline,
                    const std::function<bool()>& done) override
    {
        // A predicate wait without a deadline returns only once done() holds, hence true.
        if (deadline == kNever) {
            wake.wait(lock, done);
            return true;
        }
        return wake.wait_until(lock, deadline, done);
    }
};

// Reads key into out when present. An integer field takes only a whole number
// it can hold; anything else is an error that refuses the rule.
template <class T> bool read(const nlohmann::json& j, const char* key, T& out, std::string& error)
{
    auto it = j.find(key);
    // An absent key leaves out unchanged and is no error.
    if (it == j.end())
        return true;
    if constexpr (std::is_integral_v<T> && !std::is_same_v<T, bool>) {
        if (auto n =
                json_input::whole_number(*it, std::numeric_limits<T>::min(), std::numeric_limits<T>::max())) {
            out = static_cast<T>(*n);
            return true;
        }
        // A non-number for an integer field falls through to the wrong-type error below.
        if (it->is_number()) {
            error = std::string("fault rule: '") + key + "' must be a whole number from " +
                    std::to_string(std::numeric_limits<T>::min()) + " to " +
                    std::to_string(std::numeric_limits<T>::max());
            return false;
        }
    } else {
        try {
            out = it->get<T>();
            return true;
        } catch (const std::exception&) {
        }
    }
    error = std::string("fault rule: '") + key + "' has the wrong type";
    return false;
}
} // namespace

FaultClock& FaultClock::steady()
{
    // Never destroyed: a held call may still wait on it while statics go.
    static SteadyFaultClock* const clock = new SteadyFaultClock;
    return *clock;
}

int FaultEngine::add(const std::string& json, std::string& error)
{
    nlohmann::json j;
    if (Status parsed = json_input::parse(json, j); !parsed) {
        error = "fault rule: " + parsed.message;
        return -1;
    }
    return add(j, error);
}

std::vector<nlohmann::json> FaultEngine::rules_of(const std::string& text, std::string& error)
{
    nlohmann::json j;
    if (Status parsed = json_input::parse(text, j); !parsed) {
        error = "the rules are " + parsed.message;
        return {};
    }
    // A single object becomes a one-rule list.
    if (j.is_object())
        return {std::move(j)};
    if (!j.is_array()) {
        error = "not a JSON object or array";
        return {};
    }
    std::vector<nlohmann::json> rules;
    rules.reserve(j.size());
    // Elements are moved out as they are; add later refuses any that is not an object.
    for (auto& rule : j)
        rules.push_back(std::move(rule));
    return rules;
}

int FaultEngine::add(const nlohmann::json& j, std::string& error)
{
    if (!j.is_object()) {
        error = "fault rule: not a JSON object";
        return -1;
    }
    // Everything is read before anything is applied: a rule with one bad
    // field is refused whole.
    std::lock_guard<std::mutex> lock(mutex_);
    std::string serial;
    if (!read(j, "serial", serial, error))
        return -1;
    bool device_level = false;
    DeviceFaults df;
    // Starting from the serial's current faults means a rule that sets one field keeps the others,
    // e.g. a later dropEveryNth rule leaves an earlier stall in place.
    if (auto it = devices_.find(serial); it != devices_.end())
        df = it->second;
    // Any device key that is present marks the rule device-level.
    const auto device_field = [&](const char* key, auto& out) {
        if (!j.contains(key))
            return true;
        device_level = true;
        return read(j, key, out, error);
    };
    if (!device_field("deviceLostAfterFrames", df.lost_after_frames) ||
        !device_field("dropEveryNth", df.drop_every_nth) ||
        !device_field("dropProbability", df.drop_probability) || !device_field("stall", df.stall) ||
        !device_field("notificationDelayMs", df.notification_delay_ms) ||
        !device_field("callbackDelayMs", df.callback_delay_ms))
        return -1;
    // A probability outside 0..1 would drop every frame or none without a word.
    if (!(df.drop_probability >= 0.0 && df.drop_probability <= 1.0)) {
        error = "fault rule: 'dropProbability' must be a number from 0 to 1";
        return -1;
    }
    if (device_level && serial.empty()) {
        error = "fault rule: device-level faults need a 'serial'";
        return -1;
    }
    // Delays are clamped to 0..60000 ms rather than refused: 90000 becomes 60000, -5 becomes 0.
    df.notification_delay_ms = std::max(0, std::min(df.notification_delay_ms, 60000));
    df.callback_delay_ms = std::max(0, std::min(df.callback_delay_ms, 60000));
    // A rule without device fields is always a call rule; one with device fields is also a call
    // rule only when it has a 'function' key.
    const bool has_rule = !device_level || j.contains("function");
    Rule r;
    r.serial = serial;
    if (has_rule) {
        if (!read(j, "function", r.function, error) || !read(j, "feature", r.feature, error) ||
            !read(j, "index", r.index, error) || !read(j, "skip", r.skip, error) ||
            !read(j, "count", r.count, error) || !read(j, "code", r.code, error) ||
            !read(j, "message", r.message, error) || !read(j, "hold", r.hold, error))
            return -1;
        if (r.function.empty()) {
            error = "fault rule: 'function' is missing";
            return -1;
        }
        // A zero code becomes 1, the Rule default.
        if (r.code == 0)
            r.code = 1;
        if (r.message.empty())
            r.message = "Injected fault in " + r.function;
    }

    // Every accepted rule spends an id, even a device-only one that stores no Rule: a call rule,
    // then a device rule, then a call rule get ids 1, 2 and 3.
    const int id = next_id_++;
    if (device_level)
        devices_[serial] = df;
    if (has_rule) {
        r.id = id;
        rules_.push_back(r);
    }
    // Set for device-only rules too, so device() reads the map.
    any_.store(true);
    return id;
}

void FaultEngine::clear()
{
    {
        std::lock_guard<std::mutex> lock(mutex_);
        rules_.clear();
        devices_.clear();
        any_.store(false);
        // The changed counter is what releases held calls: each waits until clears_ differs from
        // the value it saw.
        ++clears_;
    }
    cleared_.notify_all();
}

std::optional<Status> FaultEngine::check(const char* function, const std::string& serial,
                                         const std::string& feature, int64_t index)
{
    if (!any())
        return std::nullopt;
    std::unique_lock<std::mutex> lock(mutex_);
    for (auto& r : rules_) {
        // Count 0 is used up; a negative count never runs out, since only positive counts are
        // decremented.
        if (r.count == 0 || r.function != function)
            continue;
        if (!r.serial.empty() && r.serial != serial)
            continue;
        if (!r.feature.empty() && r.feature != feature)
            continue;
        if (r.index >= 0 && r.index != index)
            continue;
        // A matching rule with skips left lets this call through and ends the search, so later
        // rules never see it.
        if (r.skip > 0) {
            --r.skip;
            return std::nullopt;
        }
        if (r.count > 0)
            --r.count;
        // The use is already counted; the caller waits on cleared_ with mutex_ released, so clear
        // can run, and then succeeds.
        if (r.hold) {
            const uint64_t clears = clears_;
            ++held_;
            clock_.wait_until(lock, cleared_, FaultClock::kNever, [&] { return clears_ != clears; });
            --held_;
            return std::nullopt;
        }
        return Status{r.code, r.message};
    }
    return std::nullopt;
}

size_t FaultEngine::held_calls() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return held_;
}

DeviceFaults FaultEngine::device(const std::string& serial) const
{
    // With no rule in force every device gets default faults without locking.
    if (!any())
        return {};
    std::lock_guard<std::mutex> lock(mutex_);
    auto it = devices_.find(serial);
    return it == devices_.end() ? DeviceFaults{} : it->second;
}

bool FaultEngine::drop_random(const std::string&, double probability)
{
    std::lock_guard<std::mutex> lock(mutex_);
    // One generator for all cameras: after reset_seed with the same seed, the same sequence of
    // calls gives the same drops.
    std::uniform_real_distribution<double> d(0.0, 1.0);
    return d(rng_) < probability;
}

void FaultEngine::reset_seed(uint64_t seed)
{
    std::lock_guard<std::mutex> lock(mutex_);
    rng_.seed(seed);
}

} // namespace vsxsim
