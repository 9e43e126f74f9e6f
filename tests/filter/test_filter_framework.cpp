// The filter base: kernel table, selection, apply and the "Enabled" switch.

#include "filter/Converter.h"
#include "filter/CpuFeatures.h"
#include "filter/FilterBase.h"
#include "filter/FilterKernel.h"

#include "TestImage.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <stdexcept>
#include <string>
#include <unistd.h>
#include <vector>

using kyrgx::PixelFormat;
using quorel::test::TestImage;

namespace {

// Counts every MarkKernel constructed in this test binary and is never reset, so tests compare it
// against a snapshot taken earlier rather than against a fixed number.
int g_kernelsMade = 0;

// Writes a fixed byte, so a test can tell which kernel ran.
template <PixelFormat In, PixelFormat Out, uint8_t Mark> class MarkKernel : public filter::FilterKernel {
public:
    // Bumping the counter here lets a test see whether a selection built a new kernel instance or
    // reused the one it had.
    MarkKernel() : FilterKernel(In, Out) { ++g_kernelsMade; }
    // Ignores the source and writes only Mark into the destination's first byte, so the byte read
    // back names the table entry that ran, whatever the image formats are.
    void apply(const filter::FilterBase&, const kyr_kelvane::image_descriptor&,
               const kyr_kelvane::image_descriptor& d) override
    {
        d.data[0] = Mark;
    }
};

// Registers four entries: marks 1 and 2 share MONO8 to MONO8, and marks 3 and 4 share RGB32 input.
// This lets tests see which of two matching entries a selection picks. The name has a non-ASCII
// letter, which the first test expects to find in the exception message as UTF-8 bytes.
class TwoTablesFilter : public filter::FilterBase {
public:
    TwoTablesFilter() : FilterBase(L"Tést")
    {
        registerKernel<MarkKernel<PixelFormat::MONO8, PixelFormat::MONO8, 1>>();
        registerKernel<MarkKernel<PixelFormat::MONO8, PixelFormat::MONO8, 2>>();
        registerKernel<MarkKernel<PixelFormat::RGB32, PixelFormat::MONO8, 3>>();
        registerKernel<MarkKernel<PixelFormat::RGB32, PixelFormat::RGB32, 4>>();
    }
};

// Uses 1x1 MONO8 images even when the selected kernel is for RGB32. This works because MarkKernel
// touches only the first destination byte, and it returns that byte, which is the mark of the
// kernel that ran.
uint8_t run(filter::FilterBase& f)
{
    TestImage src(PixelFormat::MONO8, 1, 1);
    TestImage dst(PixelFormat::MONO8, 1, 1);
    f.apply(src.view(), dst.view());
    return dst.bytes()[0];
}

} // namespace

TEST(FilterBase, NewFilterHasNoKernelAndApplyThrowsWithItsName)
{
    TwoTablesFilter f;
    // Construction only registers entries; no kernel exists until a selection succeeds.
    EXPECT_EQ(f.currentKernel(), nullptr);
    try {
        run(f);
        FAIL() << "apply without a kernel must throw";
    } catch (const std::runtime_error& e) {
        // The wide filter name is converted to UTF-8 in the message, so the accented letter
        // arrives as two bytes.
        EXPECT_STREQ(e.what(), "No Kernel available in Filter: T\xC3\xA9st");
    }
}

TEST(FilterBase, EnabledIsAParameterReadDirectly)
{
    TwoTablesFilter f;
    EXPECT_FALSE(f.isEnabled());
    // Exactly one parameter, so the base class contributes only Enabled and this filter adds none.
    ASSERT_EQ(f.parameters().size(), 1u);
    EXPECT_EQ(f.parameters()[0]->name(), L"Enabled");
    f.setBool(L"Enabled", true);
    EXPECT_TRUE(f.isEnabled());
}

TEST(FilterBase, TwoArgumentSelectionKeepsAMatchingKernel)
{
    TwoTablesFilter f;
    ASSERT_TRUE(f.selectKernel(PixelFormat::MONO8, PixelFormat::MONO8));
    // Snapshot taken after the first selection, so the check below counts only constructions
    // caused by the second identical selection.
    const int made = g_kernelsMade;
    const filter::FilterKernel* first = f.currentKernel();
    ASSERT_TRUE(f.selectKernel(PixelFormat::MONO8, PixelFormat::MONO8));
    EXPECT_EQ(f.currentKernel(), first);
    // Re-selecting the pair the current kernel already serves reuses it and builds nothing.
    EXPECT_EQ(g_kernelsMade, made);
    // Two entries match MONO8 to MONO8; mark 1 comes from the earlier registration.
    EXPECT_EQ(run(f), 1) << "the entry registered first wins";

    // A failed selection leaves the filter without a kernel.
    EXPECT_FALSE(f.selectKernel(PixelFormat::MONO8, PixelFormat::RGB32));
    // A failed lookup clears the current kernel instead of keeping the previous one, and it resets
    // the recorded input format to NONE.
    EXPECT_EQ(f.currentKernel(), nullptr);
    EXPECT_EQ(f.inputFormat(), PixelFormat::NONE);
    EXPECT_THROW(run(f), std::runtime_error);
}

TEST(FilterBase, OneArgumentSelectionAlwaysMakesANewKernel)
{
    TwoTablesFilter f;
    // With only an input format, the first entry with RGB32 input is chosen: mark 3, RGB32 to
    // MONO8, not mark 4.
    ASSERT_TRUE(f.selectKernel(PixelFormat::RGB32));
    EXPECT_EQ(f.outputFormat(), PixelFormat::MONO8) << "first entry of that input";
    EXPECT_EQ(run(f), 3);
    const int made = g_kernelsMade;
    ASSERT_TRUE(f.selectKernel(PixelFormat::RGB32));
    // Unlike the two-argument form, selecting the same entry again constructs exactly one fresh
    // kernel.
    EXPECT_EQ(g_kernelsMade, made + 1);
    // No entry takes YUV422, so the selection fails and leaves no kernel, as in the two-argument
    // case.
    EXPECT_FALSE(f.selectKernel(PixelFormat::YUV422));
    EXPECT_EQ(f.currentKernel(), nullptr);
}

TEST(FilterBase, SupportedInputsListEveryEntryInOrder)
{
    TwoTablesFilter f;
    // One element per registered entry, duplicates included, in registration order.
    const std::vector<PixelFormat> expected = {PixelFormat::MONO8, PixelFormat::MONO8, PixelFormat::RGB32,
                                               PixelFormat::RGB32};
    EXPECT_EQ(f.supportedInputs(), expected);

    filter::Converter c;
    const auto inputs = c.supportedInputs();
    // Converter has 30 entries; RGB32 is the input of 8 of them and RGB64 of 6. The first entry's
    // input is RGB24 and the last entry's is RGGB16.
    ASSERT_EQ(inputs.size(), 30u);
    EXPECT_EQ(std::count(inputs.begin(), inputs.end(), PixelFormat::RGB32), 8);
    EXPECT_EQ(std::count(inputs.begin(), inputs.end(), PixelFormat::RGB64), 6);
    EXPECT_EQ(inputs.front(), PixelFormat::RGB24);
    EXPECT_EQ(inputs.back(), PixelFormat::RGGB16);
    EXPECT_EQ(c.name(), L"Converter");
}

TEST(CpuFeatures, MaskAgreesWithTheCompilersDetection)
{
    const uint32_t mask = filter::CpuFeatures::mask();
#if defined(__x86_64__)
    // Pairs each mask bit index with the compiler's own runtime check for that feature. This only
    // runs on x86_64, where the builtins exist.
    const std::pair<int, bool> bits[] = {
        {2, __builtin_cpu_supports("sse2") != 0},   {3, __builtin_cpu_supports("sse3") != 0},
        {4, __builtin_cpu_supports("ssse3") != 0},  {5, __builtin_cpu_supports("sse4.1") != 0},
        {6, __builtin_cpu_supports("sse4.2") != 0}, {8, __builtin_cpu_supports("avx") != 0},
        {9, __builtin_cpu_supports("avx2") != 0},   {10, __builtin_cpu_supports("fma") != 0},
    };
    for (const auto& [bit, supported] : bits)
        EXPECT_EQ(((mask >> bit) & 1u) != 0, supported) << "bit " << bit;
    // mask >= 16 holds exactly when some bit from 4 upward is set, which must agree with detection
    // reaching at least SSSE3.
    EXPECT_EQ(filter::CpuFeatures::detected() >= filter::SimdLevel::SSSE3, mask >= 16);
#endif
    // Bit 7 is never set by mask(), on any platform.
    EXPECT_EQ(mask & (1u << 7), 0u);
    // Bits 9 and 10 may appear only together with bit 8.
    for (int bit : {9, 10}) {
        if (mask & (1u << bit)) {
            EXPECT_NE(mask & (1u << 8), 0u) << "bit " << bit << " only together with AVX";
        }
    }
    EXPECT_EQ(filter::CpuFeatures::fma(), (mask & (1u << 10)) != 0);

    // ScopedSimdLimit caps active() at SSE2 for as long as it lives, even on a machine that
    // detects more.
    filter::ScopedSimdLimit limit(filter::SimdLevel::SSE2);
    EXPECT_LE(filter::CpuFeatures::active(), filter::SimdLevel::SSE2);
}

// The streaming threshold is the last-level cache's size as sysfs describes
// it: the highest level that holds data, whatever its index.
TEST(CpuFeatures, TheLastLevelCacheIsTheHighestDataCacheInTheDirectory)
{
    // One cache entry as sysfs describes it, written below as three one-line files: level, type
    // and size.
    struct Cache {
        const char* level;
        const char* type;
        const char* size;
    };
    struct Case {
        const char* name;
        std::vector<Cache> caches;
        size_t bytes;
    };
    // Worked values: in the desktop case the level-3 cache of 32768K gives 32 << 20 bytes. In the
    // instruction case the level-2 instruction cache is skipped, so the level-1 data cache of 32K
    // wins.
    const Case cases[] = {
        {"desktop",
         {{"1", "Data", "32K"},
          {"1", "Instruction", "32K"},
          {"2", "Unified", "1024K"},
          {"3", "Unified", "32768K"}},
         size_t{32} << 20},
        {"largest level listed first",
         {{"3", "Unified", "8M"}, {"1", "Data", "48K"}, {"2", "Unified", "2048K"}},
         size_t{8} << 20},
        {"an instruction cache of a higher level does not count",
         {{"1", "Data", "32K"}, {"2", "Instruction", "4096K"}},
         size_t{32} << 10},
        {"an unreadable size is passed over",
         {{"2", "Unified", "512K"}, {"3", "Unified", "lots"}},
         size_t{512} << 10},
        {"no caches", {}, 0},
    };
    // The process id in the directory name keeps concurrent runs of this test from sharing a
    // directory.
    const std::filesystem::path root =
        std::filesystem::temp_directory_path() / ("quorel-cache-test-" + std::to_string(::getpid()));
    for (const Case& c : cases) {
        // Emptied before each case so that indexN directories left by a longer earlier case are
        // not read.
        std::filesystem::remove_all(root);
        std::filesystem::create_directories(root);
        for (size_t i = 0; i < c.caches.size(); ++i) {
            // Directories are named index0, index1 and so on, in the order the case lists its
            // caches.
            const auto dir = root / ("index" + std::to_string(i));
            std::filesystem::create_directory(dir);
            // Each value ends with a newline, as sysfs files do.
            std::ofstream(dir / "level") << c.caches[i].level << "\n";
            std::ofstream(dir / "type") << c.caches[i].type << "\n";
            std::ofstream(dir / "size") << c.caches[i].size << "\n";
        }
        EXPECT_EQ(filter::CpuFeatures::lastLevelCacheBytes(root.c_str()), c.bytes) << c.name;
    }
    std::filesystem::remove_all(root);
    // A directory that does not exist yields 0, the same as an empty one.
    EXPECT_EQ(filter::CpuFeatures::lastLevelCacheBytes((root / "missing").c_str()), 0u);

    const size_t own = filter::CpuFeatures::streamingBytes();
    EXPECT_GT(own, 0u);
    {
        // ScopedStreamingBytes overrides the threshold only inside this block; the check after the
        // block shows the detected value comes back.
        filter::ScopedStreamingBytes small(1 << 20);
        EXPECT_EQ(filter::CpuFeatures::streamingBytes(), size_t{1} << 20);
    }
    EXPECT_EQ(filter::CpuFeatures::streamingBytes(), own);
}
