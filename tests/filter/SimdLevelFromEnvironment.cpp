// The suite runs once per vector level (tests/filter/CMakeLists.txt): the
// level named in QUOREL_TEST_SIMD_LEVEL caps the kernels for the whole run,
// so a machine with the widest instructions proves the narrower paths too.
// A level the processor lacks skips the run.
#include "filter/CpuFeatures.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <utility>

namespace {

class SimdLevelFromEnvironment : public ::testing::Environment {
public:
    void SetUp() override
    {
        const char* name = std::getenv("QUOREL_TEST_SIMD_LEVEL");
        if (!name || !*name)
            return;
        static const std::pair<const char*, filter::SimdLevel> levels[] = {
            {"plain", filter::SimdLevel::Plain},           {"sse2", filter::SimdLevel::SSE2},
            {"ssse3", filter::SimdLevel::SSSE3},           {"avx2", filter::SimdLevel::AVX2},
            {"avx512vbmi", filter::SimdLevel::AVX512VBMI},
        };
        for (const auto& [text, level] : levels) {
            if (std::strcmp(name, text) != 0)
                continue;
            if (level > filter::CpuFeatures::detected())
                GTEST_SKIP() << "the processor has no " << name;
            filter::CpuFeatures::setLimit(level);
            return;
        }
        FAIL() << "QUOREL_TEST_SIMD_LEVEL names no level: " << name;
    }
};

const ::testing::Environment* const g_level =
    ::testing::AddGlobalTestEnvironment(new SimdLevelFromEnvironment);

} // namespace
