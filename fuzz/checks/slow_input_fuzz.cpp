// fuzz.sh's check of its own finding of slow inputs: a target, of no reader,
// whose first input of any bytes takes 1.2 s of the wall clock (the clock
// libFuzzer times an input by) and the others none. libFuzzer first calls a
// target with no bytes, untimed. Run with -report_slow_units=1 from an empty
// corpus, libFuzzer keeps that first input as a slow unit before its seeds'
// replay ends, which fuzz.sh must find and report as it does for every
// target.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <thread>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t*, size_t size)
{
    static bool slept = false;
    if (size > 0 && !slept) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1200));
        slept = true;
    }
    return 0;
}
