#pragma once

// The fault rules' form (VSXSIM_FAULTS), written out apart from the library:
// which texts hold which rules, which rules the form takes, what a taken rule
// says about calls and what it does to a camera's faults. Numbers are read by
// the shared whole-number rule (WholeNumber.h), JSON within the readers'
// nesting bound (FuzzSupport.h).

#include "FuzzSupport.h"
#include "WholeNumber.h"

#include <algorithm>
#include <cstdint>
#include <iterator>
#include <limits>
#include <map>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

namespace quorel::fuzz::simfaults {

inline constexpr const char* kReader = "FaultEngine::add";
inline constexpr int64_t kInt64Min = std::numeric_limits<int64_t>::min();
inline constexpr int64_t kInt64Max = std::numeric_limits<int64_t>::max();

// What a taken rule says about calls, read from its text.
struct Named {
    std::string function, serial, feature, message;
    int64_t index = -1, skip = 0, count = 1;
    int code = 1;
    bool hold = false;
};

// The text of a key; empty when the key holds none.
inline std::string text_of(const nlohmann::json& rule, const char* key)
{
    const auto it = rule.find(key);
    return it != rule.end() && it->is_string() ? it->get<std::string>() : std::string();
}

// The whole number a key of a taken rule holds; the fallback when the key is
// not there.
inline int64_t number_of(const nlohmann::json& rule, const char* key, int64_t fallback)
{
    const auto it = rule.find(key);
    if (it == rule.end())
        return fallback;
    const auto n = whole_number(*it, kInt64Min, kInt64Max);
    if (!n)
        fail(kReader, std::string("a rule taken with an unreadable '") + key + "'");
    return *n;
}

// The rules a text holds by the form: one object, or an array of anything
// (each element is a rule of its own, taken or refused); none, and the text
// refused, for anything else, for no JSON and for JSON nested deeper than
// any reader takes.
inline std::optional<std::vector<nlohmann::json>> rules_in(const std::string& text)
{
    const nlohmann::json root = parse_within_bound(text);
    if (root.is_object())
        return std::vector<nlohmann::json>{root};
    if (!root.is_array())
        return std::nullopt;
    return std::vector<nlohmann::json>(root.begin(), root.end());
}

// Whether the form takes a rule: an object whose fields, where present (a
// null is present), are of their kinds: "serial", "function", "feature" and
// "message" texts; "index", "skip", "count", "deviceLostAfterFrames" and
// "dropEveryNth" whole numbers of 64 bits; "code", "notificationDelayMs" and
// "callbackDelayMs" whole numbers of 32 bits; "stall" true or false;
// "dropProbability" a number from 0 to 1; "hold" true or false. A rule
// with any device field
// (the last six) needs a serial, and then names a call only with a
// "function"; every other rule names a call, and its "function" must be
// there and not empty.
inline bool form_takes(const nlohmann::json& rule)
{
    if (!rule.is_object())
        return false;
    const auto present = [&](const char* key) { return rule.contains(key); };
    const auto text = [&](const char* key) { return !present(key) || rule.at(key).is_string(); };
    const auto wholeOf = [&](const char* key, int64_t lo, int64_t hi) {
        return !present(key) || whole_number(rule.at(key), lo, hi).has_value();
    };
    constexpr int64_t kInt32Min = std::numeric_limits<int32_t>::min();
    constexpr int64_t kInt32Max = std::numeric_limits<int32_t>::max();
    if (!text("serial"))
        return false;
    bool deviceLevel = false;
    for (const char* key : {"deviceLostAfterFrames", "dropEveryNth", "dropProbability", "stall",
                            "notificationDelayMs", "callbackDelayMs"})
        deviceLevel = deviceLevel || present(key);
    if (!wholeOf("deviceLostAfterFrames", kInt64Min, kInt64Max) ||
        !wholeOf("dropEveryNth", kInt64Min, kInt64Max) ||
        !wholeOf("notificationDelayMs", kInt32Min, kInt32Max) ||
        !wholeOf("callbackDelayMs", kInt32Min, kInt32Max))
        return false;
    if (present("stall") && !rule.at("stall").is_boolean())
        return false;
    if (present("dropProbability")) {
        const nlohmann::json& p = rule.at("dropProbability");
        if (!p.is_number() || !(p.get<double>() >= 0.0 && p.get<double>() <= 1.0))
            return false;
    }
    if (deviceLevel && (!present("serial") || rule.at("serial").get<std::string>().empty()))
        return false;
    if (deviceLevel && !present("function"))
        return true;
    return text("function") && text("feature") && text("message") && wholeOf("index", kInt64Min, kInt64Max) &&
           wholeOf("skip", kInt64Min, kInt64Max) && wholeOf("count", kInt64Min, kInt64Max) &&
           wholeOf("code", kInt32Min, kInt32Max) && (!present("hold") || rule.at("hold").is_boolean()) &&
           present("function") && !rule.at("function").get<std::string>().empty();
}

inline Named named_by(const nlohmann::json& rule)
{
    Named n;
    // A rule of device faults alone names no call, and its call fields are not read.
    if (!rule.contains("function"))
        return n;
    n.function = text_of(rule, "function");
    n.serial = text_of(rule, "serial");
    n.feature = text_of(rule, "feature");
    n.index = number_of(rule, "index", -1);
    n.skip = std::max<int64_t>(0, number_of(rule, "skip", 0));
    n.count = number_of(rule, "count", 1);
    n.code = static_cast<int>(number_of(rule, "code", 1));
    if (n.code == 0)
        n.code = 1;
    n.message = text_of(rule, "message");
    if (n.message.empty())
        n.message = "Injected fault in " + n.function;
    n.hold = rule.value("hold", false);
    return n;
}

// A camera's faults as the taken rules leave them: each rule with a device
// field changes the faults its serial number had (none at first: no loss
// (-1), no drops, probability 0, no stall, no delays) in the fields it gives;
// a delay is then held to 0..60000 ms.
struct DeviceModel {
    int64_t lostAfterFrames = -1, dropEveryNth = 0, notificationDelayMs = 0, callbackDelayMs = 0;
    double dropProbability = 0.0;
    bool stall = false;
};

inline const char* const kDeviceFields[] = {"deviceLostAfterFrames", "dropEveryNth",
                                            "dropProbability",       "stall",
                                            "notificationDelayMs",   "callbackDelayMs"};

inline void apply_device_fields(const nlohmann::json& rule, std::map<std::string, DeviceModel>& devices)
{
    if (std::none_of(std::begin(kDeviceFields), std::end(kDeviceFields),
                     [&](const char* key) { return rule.contains(key); }))
        return;
    DeviceModel& d = devices[text_of(rule, "serial")];
    d.lostAfterFrames = number_of(rule, "deviceLostAfterFrames", d.lostAfterFrames);
    d.dropEveryNth = number_of(rule, "dropEveryNth", d.dropEveryNth);
    d.dropProbability = rule.value("dropProbability", d.dropProbability);
    d.stall = rule.value("stall", d.stall);
    d.notificationDelayMs =
        std::clamp<int64_t>(number_of(rule, "notificationDelayMs", d.notificationDelayMs), 0, 60000);
    d.callbackDelayMs = std::clamp<int64_t>(number_of(rule, "callbackDelayMs", d.callbackDelayMs), 0, 60000);
}

} // namespace quorel::fuzz::simfaults
