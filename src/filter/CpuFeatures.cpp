/*
 * Detects once per process which vector instruction sets the processor offers and how large its
 * last-level cache is, and holds two process-wide overrides on top of those answers. query_mask
 * turns CPUID leaves 1 and 7 and the XCR0 register into a bit mask; detected() ranks that mask,
 * plus a separate AVX-512 check, into the widest SimdLevel, and active() lowers it to the cap in
 * g_limit. streamingBytes returns g_streaming_override when it is non-zero, else the sysfs cache
 * size, else kFallbackStreamingBytes. Function-local statics compute each detected value on the
 * first call only.
 */
#include "filter/CpuFeatures.h"

#include <atomic>
#include <cctype>
#include <fstream>
#include <string>

#if defined(__x86_64__) || defined(__i386__)
#include <cpuid.h>
#define QUOREL_X86 1
#endif

namespace filter {

namespace {

#ifdef QUOREL_X86
// Reads XCR0, whose bits show which register states the operating system saves; edx holds the high
// half. Both callers test CPUID leaf 1 ECX bit 27 (OSXSAVE) before reaching it, through && order
// or an early return.
uint64_t read_xcr0()
{
    uint32_t eax = 0;
    uint32_t edx = 0;
    __asm__ volatile("xgetbv" : "=a"(eax), "=d"(edx) : "c"(0));
    return (static_cast<uint64_t>(edx) << 32) | eax;
}
#endif

uint32_t query_mask()
{
    uint32_t mask = 0;
#ifdef QUOREL_X86
    unsigned eax = 0, ebx = 0, ecx = 0, edx = 0;
    // Without leaf 1 the mask stays 0, so detected() ends at Plain.
    if (!__get_cpuid(1, &eax, &ebx, &ecx, &edx))
        return 0;
    const auto bit = [](unsigned reg, int n) { return ((reg >> n) & 1u) != 0; };
    if (bit(edx, 23))
        mask |= 1u << 0; // MMX
    if (bit(edx, 25))
        mask |= 1u << 1; // SSE
    if (bit(edx, 26))
        mask |= 1u << 2; // SSE2
    if (bit(ecx, 0))
        mask |= 1u << 3; // SSE3
    if (bit(ecx, 9))
        mask |= 1u << 4; // SSSE3
    if (bit(ecx, 19))
        mask |= 1u << 5; // SSE4.1
    if (bit(ecx, 20))
        mask |= 1u << 6; // SSE4.2
    // AVX needs the processor's support and the operating system's saving of
    // the XMM and YMM state (XCR0 bits 1 and 2).
    const bool avx = bit(ecx, 27) && bit(ecx, 28) && (read_xcr0() & 0x6) == 0x6;
    if (avx) {
        mask |= 1u << 8;
        if (bit(ecx, 12))
            mask |= 1u << 10; // FMA
        unsigned a7 = 0, b7 = 0, c7 = 0, d7 = 0;
        // Leaf 7 is asked only inside the AVX branch, so bit 9 is never set without bit 8.
        if (__get_cpuid_count(7, 0, &a7, &b7, &c7, &d7) && bit(b7, 5))
            mask |= 1u << 9; // AVX2
    }
#endif
    return mask;
}

// Starts at Widest, so active() equals detected() until setLimit lowers it.
std::atomic<int32_t> g_limit{static_cast<int32_t>(SimdLevel::Widest)};

// AVX-512 with byte permutes: foundation, byte/word and VBMI instructions, and
// the operating system saving the opmask and ZMM state (XCR0 bits 5 to 7).
bool has_avx512_vbmi()
{
#ifdef QUOREL_X86
    unsigned eax = 0, ebx = 0, ecx = 0, edx = 0;
    if (!__get_cpuid(1, &eax, &ebx, &ecx, &edx) || ((ecx >> 27) & 1u) == 0)
        return false;
    // 0xE6 is bits 1 and 2 (XMM, YMM) together with bits 5 to 7.
    if ((read_xcr0() & 0xE6) != 0xE6)
        return false;
    unsigned a7 = 0, b7 = 0, c7 = 0, d7 = 0;
    if (!__get_cpuid_count(7, 0, &a7, &b7, &c7, &d7))
        return false;
    // Leaf 7 EBX bit 16 is AVX-512F, EBX bit 30 AVX-512BW and ECX bit 1 AVX-512VBMI.
    return ((b7 >> 16) & 1u) != 0 && ((b7 >> 30) & 1u) != 0 && ((c7 >> 1) & 1u) != 0;
#else
    return false;
#endif
}

// 0 means no override.
std::atomic<size_t> g_streaming_override{0};

// "32768K", "1M", "512": a cache size as sysfs writes it.
size_t parse_cache_size(const std::string& text)
{
    size_t value = 0;
    size_t i = 0;
    for (; i < text.size() && std::isdigit(static_cast<unsigned char>(text[i])); ++i) {
        // Stops before value * 10 + 9 could pass SIZE_MAX; an overflow reads as 0, the same as
        // unreadable.
        if (value > (SIZE_MAX - 9) / 10)
            return 0;
        value = value * 10 + static_cast<size_t>(text[i] - '0');
    }
    if (i == 0)
        return 0;
    // Only the first character after the digits counts: "32768K" gives 32768 << 10 = 33554432,
    // while "12X" gives 0.
    const char unit =
        i < text.size() ? static_cast<char>(std::toupper(static_cast<unsigned char>(text[i]))) : 0;
    const int shift = unit == 'K' ? 10 : unit == 'M' ? 20 : unit == 'G' ? 30 : 0;
    if (unit != 0 && shift == 0)
        return 0;
    if (shift != 0 && value > (SIZE_MAX >> shift))
        return 0;
    return value << shift;
}

} // namespace

size_t CpuFeatures::lastLevelCacheBytes(const char* cacheDirectory)
{
    size_t bytes = 0;
    int highest = 0;
    // The indices are numbered from 0 without gaps; a processor has a handful.
    for (int i = 0; i < 16; ++i) {
        const std::string dir = std::string(cacheDirectory) + "/index" + std::to_string(i) + "/";
        std::ifstream levelFile(dir + "level");
        if (!levelFile)
            break;
        int level = 0;
        std::string type, size;
        std::ifstream(dir + "type") >> type;
        std::ifstream(dir + "size") >> size;
        // Missing type or size files leave their strings empty; an empty size parses to 0 and is
        // skipped below.
        if (!(levelFile >> level) || type == "Instruction")
            continue;
        const size_t parsed = parse_cache_size(size);
        // On equal levels the first index keeps its size. With L1d 48K, L2 2048K and L3 32768K,
        // the result is 33554432.
        if (parsed != 0 && level > highest) {
            highest = level;
            bytes = parsed;
        }
    }
    return bytes;
}

size_t CpuFeatures::streamingBytes()
{
    // The override is checked on every call, ahead of the static, so setStreamingBytes takes
    // effect at once.
    const size_t override = g_streaming_override.load(std::memory_order_relaxed);
    if (override != 0)
        return override;
    static const size_t cache = [] {
        const size_t bytes = lastLevelCacheBytes("/sys/devices/system/cpu/cpu0/cache");
        return bytes != 0 ? bytes : kFallbackStreamingBytes;
    }();
    return cache;
}

void CpuFeatures::setStreamingBytes(size_t bytes)
{
    g_streaming_override.store(bytes, std::memory_order_relaxed);
}

uint32_t CpuFeatures::mask()
{
    static const uint32_t value = query_mask();
    return value;
}

SimdLevel CpuFeatures::detected()
{
    // Widest first: the VBMI level needs the AVX2 bit as well as has_avx512_vbmi.
    static const SimdLevel level = [] {
        const uint32_t m = mask();
        if ((m & (1u << 9)) && has_avx512_vbmi())
            return SimdLevel::AVX512VBMI;
        if (m & (1u << 9))
            return SimdLevel::AVX2;
        if (m & (1u << 4))
            return SimdLevel::SSSE3;
        if (m & (1u << 2))
            return SimdLevel::SSE2;
        return SimdLevel::Plain;
    }();
    return level;
}

SimdLevel CpuFeatures::active()
{
    const int32_t cap = g_limit.load(std::memory_order_relaxed);
    const auto found = static_cast<int32_t>(detected());
    // The smaller of the two: detected AVX512VBMI (4) under limit AVX2 (3) gives AVX2, and a limit
    // above the detected level never raises it.
    return static_cast<SimdLevel>(found < cap ? found : cap);
}

void CpuFeatures::setLimit(SimdLevel limit)
{
    g_limit.store(static_cast<int32_t>(limit), std::memory_order_relaxed);
}

SimdLevel CpuFeatures::limit()
{
    return static_cast<SimdLevel>(g_limit.load(std::memory_order_relaxed));
}

} // namespace filter
