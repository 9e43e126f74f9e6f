#pragma once

// What the simulated camera library holds: the calls that a holding fault
// rule keeps waiting.

#include <nlohmann/json.hpp>
#include <string>
#include <vsxsim.h>

namespace quorel::test {

// The calls a holding fault rule of the library keeps waiting now.
inline int held_library_calls()
{
    size_t size = 0;
    if (!vsxsim_stats(nullptr, nullptr, &size) || size == 0)
        return 0;
    std::string text(size, '\0');
    if (!vsxsim_stats(nullptr, text.data(), &size))
        return 0;
    text.resize(size > 0 ? size - 1 : 0);
    return nlohmann::json::parse(text, nullptr, false).value("heldCalls", 0);
}

} // namespace quorel::test
