#pragma once

#include <cstddef>
#include <cstdint>

namespace filter {

// The vector instruction sets the image kernels may use. Each kernel runs the
// widest path it has up to the active level; Plain runs the scalar loops that
// every vector path must match byte for byte.
enum class SimdLevel : int32_t {
    Plain = 0,
    SSE2 = 1,       // every x86-64 processor
    SSSE3 = 2,      // byte shuffles
    AVX2 = 3,       // 256-bit integer lanes
    AVX512VBMI = 4, // 512-bit lanes with byte permutes (table lookups)
    Widest = AVX512VBMI,
};

// Where the last-level cache's size cannot be read (virtual machines often
// hide it), the cache of a current desktop or server processor: a 5 MP grey
// frame and its RGB24 or RGB32 copy still stay cached, 5 MP colour pairs are
// streamed. On such a machine with a 32 MB cache, a guess of 16 MiB streamed
// the grey pairs and made their conversion 15-30 % slower.
constexpr size_t kFallbackStreamingBytes = size_t{32} << 20;

// What the processor offers, asked once per process.
//
// mask() bits: 0 MMX, 1 SSE, 2 SSE2, 3 SSE3, 4 SSSE3, 5 SSE4.1, 6 SSE4.2,
// 8 AVX (only when the operating system saves the vector registers), 9 AVX2
// and 10 FMA (fused multiply-add; each only together with AVX). Bit 7 is never
// set. A mask of 16 or more means at least SSSE3. Other architectures report 0.
class CpuFeatures {
public:
    static uint32_t mask();

    // Fused multiply-add, which the AVX2 loops that compute in floating point
    // also use.
    static bool fma() { return (mask() & (1u << 10)) != 0; }

    // The widest level the processor supports.
    static SimdLevel detected();

    // The level the kernels use: the detected level, lowered by limit().
    static SimdLevel active();

    // Caps the level the kernels use, for tests that compare the vector paths
    // with the plain loops and for benchmarks. Process-wide; the default is
    // Widest (no cap).
    static void setLimit(SimdLevel limit);
    static SimdLevel limit();

    // From this many bytes of source and destination together, an image pair
    // does not fit the last-level cache, so neither image is still cached when
    // the next frame comes: the wide loops of the converter and the
    // orientation transform then write the destination with streaming
    // (non-temporal) stores, past the caches, which saves reading each
    // destination line in before it is overwritten. Smaller pairs are written
    // through the caches, where the next reader finds them. The size of the
    // largest data cache the operating system reports for the first
    // processor, read once; kFallbackStreamingBytes where there is none.
    static size_t streamingBytes();

    // Replaces that size, for tests that need small streamed images; 0 goes
    // back to the cache's own size. Process-wide.
    static void setStreamingBytes(size_t bytes);

    // The last-level cache of a processor in the layout of Linux's
    // /sys/devices/system/cpu/cpuN/cache (directories index0, index1, ...,
    // each with its level, type and size, such as "32768K"): the size of
    // the highest level that holds data, in bytes; 0 where none can be read.
    static size_t lastLevelCacheBytes(const char* cacheDirectory);
};

// Sets a limit for the life of the object and restores the previous one.
class ScopedSimdLimit {
public:
    explicit ScopedSimdLimit(SimdLevel limit) : previous_(CpuFeatures::limit())
    {
        CpuFeatures::setLimit(limit);
    }
    ~ScopedSimdLimit() { CpuFeatures::setLimit(previous_); }
    ScopedSimdLimit(const ScopedSimdLimit&) = delete;
    ScopedSimdLimit& operator=(const ScopedSimdLimit&) = delete;

private:
    SimdLevel previous_;
};

// Sets the streaming threshold for the life of the object, then goes back to
// the cache's own size.
class ScopedStreamingBytes {
public:
    explicit ScopedStreamingBytes(size_t bytes) { CpuFeatures::setStreamingBytes(bytes); }
    ~ScopedStreamingBytes() { CpuFeatures::setStreamingBytes(0); }
    ScopedStreamingBytes(const ScopedStreamingBytes&) = delete;
    ScopedStreamingBytes& operator=(const ScopedStreamingBytes&) = delete;
};

} // namespace filter
