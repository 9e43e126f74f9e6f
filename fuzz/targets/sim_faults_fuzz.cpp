// The simulated camera library's fault rules (VSXSIM_FAULTS, one rule or an
// array of them), split and added as the library adds them at start. The
// rules' form is written out here, apart from the library, with a JSON
// reading and a number reading of our own: the text is split into exactly
// the rules it holds, and each rule is taken (with an id above zero) or
// refused (with a reason, and without changing what the engine does) as the
// form says. A taken rule fails only the calls it names (function, and
// serial, feature and index when it gives them), with its code and message,
// after passing over as many as it skips and at most as often as its count
// says (any number of times when the count is negative); a rule that holds
// ("hold" true) fails none of them: each it would fail waits until the rules
// are cleared and then goes on, whatever time passes. The engine's clock is
// the target's, moved on by hours while calls are held, and some held calls
// stay held for seconds of real time across runs (one for the whole run), so
// that a hold let go by a deadline or a timer of either time is caught. Every
// wait of the engine takes its time from the clock it is given: a held call
// must wait on the target's clock (how, sleeping or polling, is its own
// affair), so that a hold that waits on steady_clock with a time-out of its
// own is caught within seconds, not when the time-out ends it. A drop
// probability a rule sets is one from 0 to 1, and the stream drops by it.

#include "FaultEngine.h"
#include "FuzzSupport.h"
#include "simfaults/MovedClock.h"
#include "simfaults/RuleForm.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdint>
#include <exception>
#include <functional>
#include <limits>
#include <list>
#include <map>
#include <memory>
#include <mutex>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace quorel::fuzz::simfaults;

constexpr int64_t kMaxProbes = 40;
constexpr int64_t kMaxHeld = 6; // calls a holding rule is seen to hold at most

// A call of the engine: the function, serial, feature and list index.
struct Call {
    std::string function, serial, feature;
    int64_t index;
};

// Waits (at most 20 s, for a busy machine) until the condition holds.
template <class Condition> bool within_limit(Condition condition)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!condition()) {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    return true;
}

MovedClock& g_clock = *new MovedClock();

// How far the clock moves on while a holding rule holds its calls.
constexpr std::chrono::hours kHoursOn{30};

// A call of the engine on a thread of its own: whether it has returned,
// whether it failed, and whether it returned before the rules were cleared.
struct HeldCall {
    std::thread thread;
    std::thread::id id; // the thread's
    std::atomic<bool> done{false};
    bool failed = false;
    bool early = false;
    bool held = false; // by the rule's skip and count
};

// Whether a held call waits on the engine's clock, as every wait of the
// engine must: looked at until it does (a hold that polls may be between two
// waits) or it has returned, for at most the limit. A hold that waits on
// steady_clock instead, with a time-out of its own far longer than any run,
// is told at once rather than when its time-out ends it.
bool on_engine_clock(const HeldCall& call)
{
    return within_limit([&] { return call.done.load() || g_clock.waiting(call.id); }) && !call.done;
}

// A holding rule's engine and the calls made of it. The calls it holds may be
// kept held across runs (g_kept), so that a hold that some timer of real time
// lets go is seen to go, without any run waiting for it.
struct HoldingRun {
    std::unique_ptr<vsxsim::FaultEngine> engine = std::make_unique<vsxsim::FaultEngine>(g_clock);
    Named rule;
    std::string serial, feature;
    int64_t index = -1;
    std::atomic<bool> cleared{false};
    std::vector<std::unique_ptr<HeldCall>> calls;
    size_t waiting = 0; // calls held
    std::chrono::steady_clock::time_point since = std::chrono::steady_clock::now();
    bool forever = false; // held until the process ends

    HeldCall& start()
    {
        calls.push_back(std::make_unique<HeldCall>());
        HeldCall& c = *calls.back();
        c.thread = std::thread([this, &c] {
            c.failed = engine->check(rule.function.c_str(), serial, feature, index).has_value();
            c.early = !cleared.load();
            c.done = true;
        });
        c.id = c.thread.get_id();
        return c;
    }

    // Empty, or how the held calls broke their hold: one went on, or one
    // waits on a clock other than the engine's, where real time could end it.
    std::string still_held() const
    {
        if (std::any_of(calls.begin(), calls.end(), [](const auto& c) { return c->held && c->done; }) ||
            engine->held_calls() != waiting)
            return "a holding rule lets a held call of " + rule.function + " go on without a clear";
        for (const auto& call : calls)
            if (call->held && !on_engine_clock(*call))
                return "a held call of " + rule.function +
                       " waits on a clock other than the engine's: time the engine does not keep could end "
                       "it";
        return {};
    }

    // Clears the rules: every held call goes on, without failing.
    void release()
    {
        cleared = true;
        engine->clear();
        for (auto& call : calls) {
            if (!within_limit([&] { return call->done.load(); })) {
                call->thread.detach();
                quorel::fuzz::fail(kReader, "a held call of " + rule.function +
                                                " does not go on after the rules are cleared");
            }
            call->thread.join();
            if (call->held && call->early)
                quorel::fuzz::fail(kReader, "a held call of " + rule.function +
                                                " went on before the rules were cleared");
            if (call->failed)
                quorel::fuzz::fail(kReader, "a held call of " + rule.function + " failed");
        }
    }
};

// Holding runs kept across runs: the first for the whole process, the others
// for a few seconds of real time each, so that a hold let go by any timer is
// seen to go within the seconds its timer takes.
constexpr size_t kMostKept = 4;
constexpr std::chrono::seconds kKeptFor{3};
std::vector<std::unique_ptr<HoldingRun>>& g_kept = *new std::vector<std::unique_ptr<HoldingRun>>();
bool g_keptForever = false;

// Every kept call is still held; those kept long enough are let go.
void look_at_kept()
{
    const auto now = std::chrono::steady_clock::now();
    for (auto it = g_kept.begin(); it != g_kept.end();) {
        HoldingRun& run = **it;
        if (const std::string broken = run.still_held(); !broken.empty()) {
            const auto held = std::chrono::duration_cast<std::chrono::milliseconds>(now - run.since);
            quorel::fuzz::fail(kReader,
                               broken + " (held " + std::to_string(held.count()) + " ms of real time)");
        }
        if (run.forever || now - run.since < kKeptFor) {
            ++it;
            continue;
        }
        run.release();
        it = g_kept.erase(it);
    }
}

// A holding rule alone in its engine: each call it names after its skips and
// within its count waits, without failing, until the rules are cleared; every
// other call goes on at once and fails nothing. A call is seen to wait by the
// engine's count of held calls, and to be held whatever time passes by
// moving the engine's clock on by hours, and, for runs kept across runs, by
// real time passing; a held call that returns before the clear is caught
// however late it returns.
void check_holding(std::unique_ptr<HoldingRun> run, const std::vector<Call>& others)
{
    const Named& n = run->rule;
    vsxsim::FaultEngine& engine = *run->engine;
    const int64_t skips = std::min(n.skip, kMaxProbes);
    const int64_t holds = n.count < 0 ? kMaxHeld : std::min(n.count, kMaxHeld);
    std::string fault;
    for (int64_t probe = 0; probe < skips + holds + 3 && fault.empty(); ++probe) {
        for (const Call& other : others)
            if (engine.check(other.function.c_str(), other.serial, other.feature, other.index))
                fault = "a rule fails a call it does not name";
        const bool held = !n.function.empty() && n.function.find('\0') == std::string::npos &&
                          probe >= n.skip && (n.count < 0 || probe - n.skip < n.count);
        const std::string which = "call " + std::to_string(probe + 1) + " of " + n.function + " (skip " +
                                  std::to_string(n.skip) + ", count " + std::to_string(n.count) + ")";
        HeldCall& call = run->start();
        call.held = held;
        const size_t waiting = run->waiting;
        // Until it returns or the engine holds one call more.
        within_limit([&] { return call.done.load() || engine.held_calls() > waiting; });
        if (held && call.done)
            fault = "a holding rule lets " + which + " go on before the rules are cleared";
        else if (held && engine.held_calls() != waiting + 1)
            fault = "a holding rule does not hold " + which;
        else if (held && !on_engine_clock(call))
            fault = "a holding rule holds " + which +
                    " on a clock other than the engine's: time the engine does not keep could end it";
        else if (!held && !call.done)
            fault = "a holding rule holds " + which + ", which it does not name";
        else if (!held && call.failed)
            fault = "a holding rule fails " + which;
        run->waiting += held ? 1 : 0;
    }
    if (fault.empty() && run->waiting > 0) {
        // Hours pass on the engine's clock: every held call is still held.
        if (!g_clock.move_on(kHoursOn))
            fault =
                "a held call of " + n.function + " does not come back to its wait when the clock moves on";
        // A call let go by a thread of its own runs on a little later.
        const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(20);
        while (fault.empty() && std::chrono::steady_clock::now() < until && run->still_held().empty())
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        if (fault.empty() && !run->still_held().empty())
            fault = "a holding rule lets a held call of " + n.function + " go on when " +
                    std::to_string(kHoursOn.count()) + " hours pass";
    }
    if (fault.empty() && run->waiting > 0 && g_kept.size() < kMostKept) {
        run->forever = !g_keptForever;
        g_keptForever = true;
        g_kept.push_back(std::move(run));
        return;
    }
    // A fault found above is told first; the release fails on its own ones.
    if (!fault.empty()) {
        run->cleared = true;
        run->engine->clear();
        for (auto& call : run->calls)
            if (within_limit([&] { return call->done.load(); }))
                call->thread.join();
            else
                call->thread.detach();
        quorel::fuzz::fail(kReader, fault);
    }
    run->release();
}

// The rule alone in an engine of its own: the call it names fails exactly on
// the probes after its skips and within its count, with its code and message;
// a call that differs in anything the rule names never fails and uses up
// nothing.
void check_alone(const nlohmann::json& rule)
{
    auto run = std::make_unique<HoldingRun>();
    vsxsim::FaultEngine& engine = *run->engine;
    std::string error;
    FUZZ_CHECK(kReader, engine.add(rule, error) > 0,
               "a rule taken once is refused the second time: " + error);
    const Named n = named_by(rule);
    const std::string serial = n.serial.empty() ? "41000001" : n.serial;
    const std::string feature = n.feature.empty() ? "ExposureTime" : n.feature;
    const int64_t index = n.index >= 0 ? n.index : 2;
    std::vector<Call> others = {{n.function + "_", serial, feature, index}};
    if (!n.serial.empty())
        others.push_back({n.function, n.serial + "_", feature, index});
    if (!n.feature.empty())
        others.push_back({n.function, serial, n.feature + "_", index});
    if (n.index >= 0)
        others.push_back({n.function, serial, feature, n.index == kInt64Max ? n.index - 1 : n.index + 1});

    if (n.hold) {
        run->rule = n;
        run->serial = serial;
        run->feature = feature;
        run->index = index;
        check_holding(std::move(run), others);
        return;
    }
    const int64_t skips = std::min(n.skip, kMaxProbes);
    const int64_t failures = n.count < 0 ? kMaxProbes : std::min(n.count, kMaxProbes);
    for (int64_t probe = 0; probe < skips + failures + 3; ++probe) {
        for (const Call& other : others)
            FUZZ_CHECK(kReader,
                       !engine.check(other.function.c_str(), other.serial, other.feature, other.index),
                       "a rule fails a call it does not name");
        // A call's name holds no NUL: a rule whose name does names no call.
        const bool expected = !n.function.empty() && n.function.find('\0') == std::string::npos &&
                              probe >= n.skip && (n.count < 0 || probe - n.skip < n.count);
        const auto failure = engine.check(n.function.c_str(), serial, feature, index);
        FUZZ_CHECK(kReader, failure.has_value() == expected,
                   std::string(expected ? "a rule does not fail" : "a rule fails") + " call " +
                       std::to_string(probe + 1) + " of " + n.function + " (skip " + std::to_string(n.skip) +
                       ", count " + std::to_string(n.count) + ")");
        if (failure) {
            FUZZ_CHECK(kReader, !failure->ok(), "a rule fails a call with no error");
            FUZZ_CHECK(kReader, failure->code == n.code && failure->message == n.message,
                       "a rule fails a call with another code or message than its own");
        }
    }
}

// Every camera's faults are those the taken rules leave it, each field named
// where one differs.
void check_devices(const vsxsim::FaultEngine& engine, const std::map<std::string, DeviceModel>& devices)
{
    std::vector<std::string> serials = {"41000001", "52000003"};
    for (const auto& [serial, faults] : devices)
        serials.push_back(serial);
    for (const std::string& serial : serials) {
        const auto it = devices.find(serial);
        const DeviceModel want = it == devices.end() ? DeviceModel{} : it->second;
        const vsxsim::DeviceFaults is = engine.device(serial);
        const auto same = [&](const char* field, auto shown, auto given) {
            FUZZ_CHECK(kReader, shown == given,
                       "camera '" + serial + "' has " + field + " " + nlohmann::json(shown).dump() +
                           ", the rules give " + nlohmann::json(given).dump());
        };
        same("deviceLostAfterFrames", is.lost_after_frames, want.lostAfterFrames);
        same("dropEveryNth", is.drop_every_nth, want.dropEveryNth);
        same("dropProbability", is.drop_probability, want.dropProbability);
        same("stall", is.stall, want.stall);
        same("notificationDelayMs", static_cast<int64_t>(is.notification_delay_ms), want.notificationDelayMs);
        same("callbackDelayMs", static_cast<int64_t>(is.callback_delay_ms), want.callbackDelayMs);
    }
}

// The stream of the rule's camera drops a frame by the probability the rule set.
void check_drops(vsxsim::FaultEngine& engine, const std::string& serial)
{
    const double probability = engine.device(serial).drop_probability;
    FUZZ_CHECK(kReader, probability >= 0.0 && probability <= 1.0,
               "a drop probability outside 0..1 was taken");
    int dropped = 0;
    for (int frame = 0; frame < 20; ++frame)
        dropped += engine.drop_random(serial, probability);
    if (probability == 0.0)
        FUZZ_CHECK(kReader, dropped == 0, "frames dropped with probability 0");
    if (probability == 1.0)
        FUZZ_CHECK(kReader, dropped == 20, "frames kept with probability 1");
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    quorel::fuzz::init_environment();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    look_at_kept();
    const std::string text(reinterpret_cast<const char*>(data), size);
    vsxsim::FaultEngine engine(g_clock);
    try {
        std::string error;
        const std::vector<nlohmann::json> rules = vsxsim::FaultEngine::rules_of(text, error);
        FUZZ_CHECK(kReader, rules.empty() || error.empty(), "rules split from text that was refused");
        const std::optional<std::vector<nlohmann::json>> held = rules_in(text);
        FUZZ_CHECK(kReader, error.empty() == held.has_value(),
                   held ? "a text of rules was refused: " + error : "a text of no rules was taken");
        FUZZ_CHECK(kReader, !held || *held == rules, "the rules split are not those the text holds");
        std::vector<Named> taken;
        std::vector<std::string> serials;
        std::map<std::string, DeviceModel> devices;
        for (const nlohmann::json& rule : rules) {
            const bool anyBefore = engine.any();
            error.clear();
            const int id = engine.add(rule, error);
            FUZZ_CHECK(kReader, (id > 0) == form_takes(rule),
                       id > 0 ? "a rule against the form was taken: " + rule.dump()
                              : "a rule of the form was refused: " + error);
            if (id < 0) {
                FUZZ_CHECK(kReader, !error.empty(), "a rule refused without a reason");
                FUZZ_CHECK(kReader, engine.any() == anyBefore, "a refused rule changed the engine");
                continue;
            }
            FUZZ_CHECK(kReader, id > 0, "a rule taken with id 0");
            FUZZ_CHECK(kReader, engine.any(), "a taken rule is not in force");
            check_alone(rule);
            apply_device_fields(rule, devices);
            taken.push_back(named_by(rule));
            if (!taken.back().serial.empty())
                serials.push_back(taken.back().serial);
        }
        // Together, every failure is one that a taken rule names.
        std::vector<std::string> functions = {"vsx_grabber_device_open", "vsx_prop_set_value_int"};
        for (const Named& n : taken)
            functions.push_back(n.function);
        serials.push_back("41000001");
        for (const std::string& function : functions)
            for (const std::string& serial : serials)
                for (int64_t index = -1; index < 3; ++index) {
                    // A call that a holding rule may name would wait for a clear.
                    if (std::any_of(taken.begin(), taken.end(), [&](const Named& n) {
                            return n.hold && n.count != 0 && n.function == function &&
                                   (n.serial.empty() || n.serial == serial) &&
                                   (n.feature.empty() || n.feature == "ExposureTime") &&
                                   (n.index < 0 || n.index == index);
                        }))
                        continue;
                    const auto failure = engine.check(function.c_str(), serial, "ExposureTime", index);
                    if (!failure)
                        continue;
                    const bool named = std::any_of(taken.begin(), taken.end(), [&](const Named& n) {
                        return n.function == function && (n.serial.empty() || n.serial == serial) &&
                               (n.feature.empty() || n.feature == "ExposureTime") &&
                               (n.index < 0 || n.index == index) && n.code == failure->code &&
                               n.message == failure->message;
                    });
                    FUZZ_CHECK(kReader, named, "a failure of " + function + " that no taken rule names");
                }
        check_devices(engine, devices);
        for (const std::string& serial : serials)
            check_drops(engine, serial);
    } catch (const std::exception& e) {
        quorel::fuzz::fail(kReader, std::string("threw: ") + e.what());
    }
    return 0;
}
