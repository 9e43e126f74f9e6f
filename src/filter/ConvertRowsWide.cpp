#include "filter/ConvertRowsWide.h"

#include <array>
#include <cstddef>

#if defined(__x86_64__)
#include <immintrin.h>
#define QUOREL_SIMD 1
#endif

namespace filter::convert::wide {

#ifdef QUOREL_SIMD

namespace {

#define QUOREL_AVX2 __attribute__((target("avx2")))

// A table of byte indices for the byte shuffles below, byte j given by a rule;
// a shuffle writes 0 where the index is 0x80.
template <size_t N, typename Rule> constexpr std::array<uint8_t, N> indices(Rule rule)
{
    std::array<uint8_t, N> t{};
    for (size_t j = 0; j < N; ++j)
        t[j] = static_cast<uint8_t>(rule(j));
    return t;
}

constexpr uint8_t kZero = 0x80;

// RGB24 into RGB32: in each 128-bit lane, four 3-byte pixels from the lane's
// first 12 bytes, alpha 0 (or-ed to 255 afterwards).
constexpr auto kBgrToBgraLanes =
    indices<32>([](size_t j) { return j % 4 == 3 ? kZero : (j % 16) / 4 * 3 + j % 4; });
// RGB32 into RGB24: in each lane, the colour bytes of its four pixels first.
constexpr auto kBgraToBgrLanes =
    indices<32>([](size_t j) { return j % 16 < 12 ? (j % 16) / 3 * 4 + (j % 16) % 3 : kZero; });
// Grey into RGB24, within each 128-bit lane of 16 pixels and 48 output
// bytes: output register m (0 to 2) takes at its byte i the pixel
// (16 m + i) / 3. Shuffle K holds at byte i the pixel that the register m with
// (i + m) % 3 == K needs there, so that each output register is a blend of
// the three shuffles by i % 3.
template <int K>
constexpr auto kGreyToBgrSpread = indices<32>([](size_t j) {
    const size_t i = j % 16;
    const size_t m = (K + 3 - i % 3) % 3;
    return (16 * m + i) / 3;
});
// Bytes i of each lane with i % 3 == R: 0xFF, the others 0.
template <int R>
constexpr auto kEveryThird = indices<32>([](size_t j) { return j % 16 % 3 == R ? 0xFF : 0; });

QUOREL_AVX2 inline __m256i load256(const uint8_t* p)
{
    return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
}

template <bool Stream> QUOREL_AVX2 inline void store256(uint8_t* p, __m256i v)
{
    if constexpr (Stream)
        _mm256_stream_si256(reinterpret_cast<__m256i*>(p), v);
    else
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(p), v);
}

template <bool Stream> QUOREL_AVX2 uint32_t rgb24_to_rgb32_loop(const uint8_t* s, uint8_t* d, uint32_t n)
{
    const __m256i shuffle = load256(kBgrToBgraLanes.data());
    // Lane 0 takes bytes 0 .. 15 of the load, lane 1 bytes 12 .. 27.
    const __m256i spread = _mm256_setr_epi32(0, 1, 2, 3, 3, 4, 5, 6);
    const __m256i alpha = _mm256_set1_epi32(static_cast<int>(0xFF000000u));
    uint32_t x = 0;
    // Eight pixels are 24 bytes and each load reads 32: the step's last load
    // ends 8 bytes (less than three pixels) past the step's pixels.
    for (; x + 35 <= n; x += 32, s += 96, d += 128) {
        for (int k = 0; k < 4; ++k) {
            const __m256i v = _mm256_permutevar8x32_epi32(load256(s + 24 * k), spread);
            store256<Stream>(d + 32 * k, _mm256_or_si256(_mm256_shuffle_epi8(v, shuffle), alpha));
        }
    }
    return x;
}

template <bool Stream> QUOREL_AVX2 uint32_t rgb32_to_rgb24_loop(const uint8_t* s, uint8_t* d, uint32_t n)
{
    const __m256i shuffle = load256(kBgraToBgrLanes.data());
    // After the shuffle, dwords 0 1 2 and 4 5 6 of each register hold its
    // eight pixels' 24 bytes. Four registers (A, B, C, D) fill three outputs:
    // A0-A5 B0 B1 | B2-B5 C0-C3 | C4 C5 D0-D5.
    const __m256i toA = _mm256_setr_epi32(0, 1, 2, 4, 5, 6, 0, 0);
    const __m256i toB = _mm256_setr_epi32(2, 4, 5, 6, 0, 0, 0, 1);
    const __m256i toC = _mm256_setr_epi32(5, 6, 0, 0, 0, 1, 2, 4);
    const __m256i toD = _mm256_setr_epi32(0, 0, 0, 1, 2, 4, 5, 6);
    uint32_t x = 0;
    for (; x + 32 <= n; x += 32, s += 128, d += 96) {
        const __m256i a = _mm256_permutevar8x32_epi32(_mm256_shuffle_epi8(load256(s), shuffle), toA);
        const __m256i b = _mm256_permutevar8x32_epi32(_mm256_shuffle_epi8(load256(s + 32), shuffle), toB);
        const __m256i c = _mm256_permutevar8x32_epi32(_mm256_shuffle_epi8(load256(s + 64), shuffle), toC);
        const __m256i e = _mm256_permutevar8x32_epi32(_mm256_shuffle_epi8(load256(s + 96), shuffle), toD);
        store256<Stream>(d, _mm256_blend_epi32(a, b, 0xC0));
        store256<Stream>(d + 32, _mm256_blend_epi32(b, c, 0xF0));
        store256<Stream>(d + 64, _mm256_blend_epi32(c, e, 0xFC));
    }
    return x;
}

template <bool Stream> QUOREL_AVX2 uint32_t mono8_to_rgb32_loop(const uint8_t* s, uint8_t* d, uint32_t n)
{
    // Grey bytes paired with themselves and with alpha, then those pairs
    // paired: in each 128-bit lane, p0 .. p3 hold the lane's pixels 0-3, 4-7,
    // 8-11 and 12-15; the lane swaps put the 32 pixels back in order. Whole
    // registers are loaded and unpacked, not broadcast and shuffled: this is
    // the faster of the two on the write-bound 1080p frame.
    const __m256i alpha = _mm256_set1_epi8(-1);
    uint32_t x = 0;
    for (; x + 32 <= n; x += 32, d += 128) {
        const __m256i g = load256(s + x);
        const __m256i gg0 = _mm256_unpacklo_epi8(g, g), gg1 = _mm256_unpackhi_epi8(g, g);
        const __m256i ga0 = _mm256_unpacklo_epi8(g, alpha), ga1 = _mm256_unpackhi_epi8(g, alpha);
        const __m256i p0 = _mm256_unpacklo_epi16(gg0, ga0), p1 = _mm256_unpackhi_epi16(gg0, ga0);
        const __m256i p2 = _mm256_unpacklo_epi16(gg1, ga1), p3 = _mm256_unpackhi_epi16(gg1, ga1);
        store256<Stream>(d, _mm256_permute2x128_si256(p0, p1, 0x20));
        store256<Stream>(d + 32, _mm256_permute2x128_si256(p2, p3, 0x20));
        store256<Stream>(d + 64, _mm256_permute2x128_si256(p0, p1, 0x31));
        store256<Stream>(d + 96, _mm256_permute2x128_si256(p2, p3, 0x31));
    }
    return x;
}

template <bool Stream> QUOREL_AVX2 uint32_t mono8_to_rgb24_loop(const uint8_t* s, uint8_t* d, uint32_t n)
{
    // One load of 32 grey pixels, spread in each 128-bit lane by three byte
    // shuffles whose outputs, blended by byte position modulo 3, hold the
    // lane's 48 output bytes in three registers; lane swaps put them in
    // order. This does more work than one broadcast load and one shuffle per
    // output register, and is still faster: about a tenth on a 5 MP frame,
    // where the frame and its output nearly fill the last-level cache, and as
    // fast on the 1080p frame.
    const __m256i s0 = load256(kGreyToBgrSpread<0>.data());
    const __m256i s1 = load256(kGreyToBgrSpread<1>.data());
    const __m256i s2 = load256(kGreyToBgrSpread<2>.data());
    const __m256i at1 = load256(kEveryThird<1>.data());
    const __m256i at2 = load256(kEveryThird<2>.data());
    uint32_t x = 0;
    for (; x + 32 <= n; x += 32, d += 96) {
        const __m256i g = load256(s + x);
        const __m256i a = _mm256_shuffle_epi8(g, s0), b = _mm256_shuffle_epi8(g, s1),
                      c = _mm256_shuffle_epi8(g, s2);
        // In each lane: p0 its bytes 0-15, p1 16-31, p2 32-47.
        const __m256i p0 = _mm256_blendv_epi8(_mm256_blendv_epi8(a, b, at1), c, at2);
        const __m256i p1 = _mm256_blendv_epi8(_mm256_blendv_epi8(b, c, at1), a, at2);
        const __m256i p2 = _mm256_blendv_epi8(_mm256_blendv_epi8(c, a, at1), b, at2);
        store256<Stream>(d, _mm256_permute2x128_si256(p0, p1, 0x20));
        store256<Stream>(d + 32, _mm256_permute2x128_si256(p2, p0, 0x30));
        store256<Stream>(d + 64, _mm256_permute2x128_si256(p1, p2, 0x31));
    }
    return x;
}

#define QUOREL_VBMI __attribute__((target("avx2,avx512f,avx512bw,avx512vbmi")))

// GCC 12's AVX-512 intrinsics start their results from _mm512_undefined_*(),
// which -Wmaybe-uninitialized reports wherever they are inlined (up to
// mono8_to_rgb24_vbmi below).
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"

// Grey into RGB24 by 64 pixels: output register m (0 to 2) takes at its byte
// i the pixel (64 m + i) / 3.
template <int M> constexpr auto kGreyToBgr64 = indices<64>([](size_t i) { return (64 * M + i) / 3; });

template <bool Stream> QUOREL_VBMI inline void store512(uint8_t* p, __m512i v)
{
    if constexpr (Stream)
        _mm512_stream_si512(reinterpret_cast<__m512i*>(p), v);
    else
        _mm512_storeu_si512(p, v);
}

template <bool Stream> QUOREL_VBMI uint32_t mono8_to_rgb24_loop_vbmi(const uint8_t* s, uint8_t* d, uint32_t n)
{
    // One load and a byte permute across the whole register per 64 output
    // bytes. Where the image lies in huge pages, the loop's own work shows
    // through the memory traffic, and this one does a quarter of the AVX2
    // loop's.
    const __m512i i0 = _mm512_loadu_si512(kGreyToBgr64<0>.data());
    const __m512i i1 = _mm512_loadu_si512(kGreyToBgr64<1>.data());
    const __m512i i2 = _mm512_loadu_si512(kGreyToBgr64<2>.data());
    uint32_t x = 0;
    for (; x + 64 <= n; x += 64, d += 192) {
        const __m512i g = _mm512_loadu_si512(s + x);
        store512<Stream>(d, _mm512_permutexvar_epi8(i0, g));
        store512<Stream>(d + 64, _mm512_permutexvar_epi8(i1, g));
        store512<Stream>(d + 128, _mm512_permutexvar_epi8(i2, g));
    }
    return x + mono8_to_rgb24_loop<Stream>(s + x, d, n - x);
}

#undef QUOREL_VBMI

} // namespace

#define QUOREL_WIDE_ROW(name)                                                                                \
    uint32_t name##_avx2(const uint8_t* s, uint8_t* d, uint32_t n, bool stream)                              \
    {                                                                                                        \
        return stream ? name##_loop<true>(s, d, n) : name##_loop<false>(s, d, n);                            \
    }

QUOREL_WIDE_ROW(rgb24_to_rgb32)
QUOREL_WIDE_ROW(rgb32_to_rgb24)
QUOREL_WIDE_ROW(mono8_to_rgb32)
QUOREL_WIDE_ROW(mono8_to_rgb24)

uint32_t mono8_to_rgb24_vbmi(const uint8_t* s, uint8_t* d, uint32_t n, bool stream)
{
    return stream ? mono8_to_rgb24_loop_vbmi<true>(s, d, n) : mono8_to_rgb24_loop_vbmi<false>(s, d, n);
}

#pragma GCC diagnostic pop

#undef QUOREL_WIDE_ROW
#undef QUOREL_AVX2

#else

uint32_t rgb24_to_rgb32_avx2(const uint8_t*, uint8_t*, uint32_t, bool)
{
    return 0;
}
uint32_t rgb32_to_rgb24_avx2(const uint8_t*, uint8_t*, uint32_t, bool)
{
    return 0;
}
uint32_t mono8_to_rgb32_avx2(const uint8_t*, uint8_t*, uint32_t, bool)
{
    return 0;
}
uint32_t mono8_to_rgb24_avx2(const uint8_t*, uint8_t*, uint32_t, bool)
{
    return 0;
}
uint32_t mono8_to_rgb24_vbmi(const uint8_t*, uint8_t*, uint32_t, bool)
{
    return 0;
}

#endif

} // namespace filter::convert::wide
