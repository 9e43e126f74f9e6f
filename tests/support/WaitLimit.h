#pragma once

// How long a test waits for what must come: a camera's delivery, a frame, a
// thread's next step. Every wait ends as soon as its condition holds; the
// limit only ends one that never would, a while before ctest's limit for the
// test (which grows with the sanitizer builds, many times slower on a
// machine busy with other builds) ends the test with less to say.

#include <chrono>

#ifndef QUOREL_TEST_TIMEOUT_S
#error "the test support library gives ctest's limit for a test"
#endif

namespace quorel::test {

inline constexpr std::chrono::seconds kWaitLimit{QUOREL_TEST_TIMEOUT_S * 3 / 4};
// The same in milliseconds, for vsxsim_flush and QTest's waits (whose own
// five seconds a busy machine outlasts).
inline constexpr int kDeliveryLimitMs = static_cast<int>(QUOREL_TEST_TIMEOUT_S * 3 / 4 * 1000);
inline constexpr int kWaitLimitMs = kDeliveryLimitMs;

} // namespace quorel::test
