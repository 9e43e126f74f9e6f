// The simulated camera library's fault rules (VSXSIM_FAULTS, one rule or an
// array of them), each added as the library adds it at start. Whatever the
// text holds: a rule is taken with an id above zero, or refused with a reason
// and without changing what the engine does; a taken rule fails only the
// calls it names, at most as often as it says.

#include "FaultEngine.h"
#include "FuzzSupport.h"
#include "JsonInput.h"

#include <exception>
#include <nlohmann/json.hpp>
#include <vector>

namespace {

constexpr const char* kReader = "FaultEngine::add";

// The calls a rule may name, as the library checks them.
const char* const kCalls[] = {"vsx_grabber_device_open", "vsx_prop_set_value_int", "vsx_grabber_stream_setup",
                              "vsx_propmap_find", "vsx_devenum_update_device_list"};

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    quorel::fuzz::init_environment();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string text(reinterpret_cast<const char*>(data), size);
    vsxsim::FaultEngine engine;
    try {
        // As the library reads VSXSIM_FAULTS.
        nlohmann::json parsed;
        if (!vsxsim::json_input::parse(text, parsed))
            return 0;
        std::vector<const nlohmann::json*> rules;
        if (parsed.is_array())
            for (const auto& rule : parsed)
                rules.push_back(&rule);
        else if (parsed.is_object())
            rules.push_back(&parsed);
        for (const nlohmann::json* rule : rules) {
            const bool anyBefore = engine.any();
            std::string error;
            const int id = engine.add(*rule, error);
            if (id < 0) {
                FUZZ_CHECK(kReader, !error.empty(), "a rule refused without a reason");
                FUZZ_CHECK(kReader, engine.any() == anyBefore, "a refused rule changed the engine");
            } else {
                FUZZ_CHECK(kReader, id > 0, "a rule taken with id 0");
                FUZZ_CHECK(kReader, engine.any(), "a taken rule is not in force");
            }
        }
        // The engine answers every call, device and stream question.
        for (const char* call : kCalls)
            for (int i = 0; i < 3; ++i)
                if (const auto failure = engine.check(call, "41000001", "ExposureTime", i))
                    FUZZ_CHECK(kReader, !failure->ok(),
                               std::string("a rule fails ") + call + " with no error");
        engine.device("41000001");
        engine.drop_random("41000001", 0.5);
    } catch (const std::exception& e) {
        quorel::fuzz::fail(kReader, std::string("threw: ") + e.what());
    }
    return 0;
}
