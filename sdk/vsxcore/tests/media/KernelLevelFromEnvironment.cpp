// The converter's tests run once per kernel table (CMakeLists.txt beside
// this file): the level named in VSXSIM_TEST_KERNELS caps the tables the
// converter picks for the whole run, so a machine with the widest
// instructions proves the narrower tables too. A level the processor lacks
// skips the run.
#include "media/FrameKernels.h"

#include <gtest/gtest.h>

#include <cstdlib>

namespace vsxsim::media::test {
namespace {

class KernelLevelFromEnvironment : public ::testing::Environment {
public:
    void SetUp() override
    {
        const char* name = std::getenv("VSXSIM_TEST_KERNELS");
        if (!name || !*name)
            return;
        kernels::Level level;
        ASSERT_TRUE(kernels::parse_level(name, level)) << "VSXSIM_TEST_KERNELS names no level: " << name;
        kernels::set_limit(level);
        if (kernels::best().level != level)
            GTEST_SKIP() << "the processor has no " << name;
    }
};

const ::testing::Environment* const g_level =
    ::testing::AddGlobalTestEnvironment(new KernelLevelFromEnvironment);

} // namespace
} // namespace vsxsim::media::test
