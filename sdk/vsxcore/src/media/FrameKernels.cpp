#include "media/FrameKernels.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <immintrin.h>
#include <type_traits>
#include <utility>
#include <vector>

// The kernels are written once as plain loops over 16- and 32-bit integers and
// compiled three times, for the SSE2 baseline, AVX2 and AVX-512, with the
// compiler vectorising each copy for its instruction set.
#define VSX_INLINE static inline __attribute__((always_inline))

namespace vsxsim::media::kernels {

namespace {

// Limited-range BT.601 from full-range RGB, 15 fractional bits. Each chroma
// row sums to zero, so grey gives exactly 128.
constexpr int kUR = -4857, kUG = -9535, kUB = 14392;
constexpr int kVR = 14392, kVG = -12052, kVB = -2340;
// Chroma is computed from the sum of a 2x2 block: four times the mean.
constexpr int kCOffset = (128 << 17) + (1 << 16);

// round(t / 255) for 0 <= t < 65280, as floor((t + 127) / 255) is written below.
VSX_INLINE uint32_t div255(uint32_t t)
{
    return (t + 1 + (t >> 8)) >> 8;
}

// Full-range grey to limited-range luma: 16 + round(v * 219 / 255).
VSX_INLINE uint8_t luma8(uint32_t v)
{
    return static_cast<uint8_t>(16 + div255(v * 219 + 127));
}

// Luma with 8 fractional bits: the sum stays within 16 bits, so twice as many
// pixels fit a vector as with 32-bit sums; at most a level from exact.
VSX_INLINE uint8_t luma_rgb(uint8_t r, uint8_t g, uint8_t b)
{
    return static_cast<uint8_t>(static_cast<uint16_t>(66 * r + 129 * g + 25 * b + (16 << 8) + 128) >> 8);
}

VSX_INLINE uint8_t cb_sum(int r, int g, int b)
{
    return static_cast<uint8_t>((kUR * r + kUG * g + kUB * b + kCOffset) >> 17);
}

VSX_INLINE uint8_t cr_sum(int r, int g, int b)
{
    return static_cast<uint8_t>((kVR * r + kVG * g + kVB * b + kCOffset) >> 17);
}

VSX_INLINE void mono8_body(const PairRows& rows, uint32_t width)
{
    const uint8_t* __restrict s0 = rows.s0;
    const uint8_t* __restrict s1 = rows.s1;
    uint8_t* __restrict y0 = rows.y0;
    uint8_t* __restrict y1 = rows.y1;
#pragma GCC ivdep
    for (size_t x = 0; x < width; ++x)
        y0[x] = luma8(s0[x]);
#pragma GCC ivdep
    for (size_t x = 0; x < width; ++x)
        y1[x] = luma8(s1[x]);
    const uint32_t chroma = (width + 1) / 2;
    std::memset(rows.u, 128, chroma);
    std::memset(rows.v, 128, chroma);
}

VSX_INLINE void mono16_body(const PairRows& rows, uint32_t width)
{
    const auto* __restrict s0 = reinterpret_cast<const uint16_t*>(rows.s0);
    const auto* __restrict s1 = reinterpret_cast<const uint16_t*>(rows.s1);
    uint8_t* __restrict y0 = rows.y0;
    uint8_t* __restrict y1 = rows.y1;
// 16 + round(v * 219 / 65535).
#pragma GCC ivdep
    for (size_t x = 0; x < width; ++x) {
        const uint32_t t = uint32_t{s0[x]} * 219 + 32767;
        y0[x] = static_cast<uint8_t>(16 + ((t + 1 + (t >> 16)) >> 16));
    }
#pragma GCC ivdep
    for (size_t x = 0; x < width; ++x) {
        const uint32_t t = uint32_t{s1[x]} * 219 + 32767;
        y1[x] = static_cast<uint8_t>(16 + ((t + 1 + (t >> 16)) >> 16));
    }
    const uint32_t chroma = (width + 1) / 2;
    std::memset(rows.u, 128, chroma);
    std::memset(rows.v, 128, chroma);
}

// Full-range Y U Y V pairs: luma rescaled, chroma averaged over the two rows
// and rescaled to 16..240 around 128.
VSX_INLINE void yuyv_body(const PairRows& rows, uint32_t width)
{
    const uint8_t* __restrict s0 = rows.s0;
    const uint8_t* __restrict s1 = rows.s1;
    uint8_t* __restrict y0 = rows.y0;
    uint8_t* __restrict y1 = rows.y1;
    uint8_t* __restrict u = rows.u;
    uint8_t* __restrict v = rows.v;
    const size_t pairs = (width + 1) / 2;
#pragma GCC ivdep
    for (size_t i = 0; i < pairs; ++i) {
        y0[2 * i] = luma8(s0[4 * i]);
        y0[2 * i + 1] = luma8(s0[4 * i + 2]);
        y1[2 * i] = luma8(s1[4 * i]);
        y1[2 * i + 1] = luma8(s1[4 * i + 2]);
        // 128 + round((u0 + u1 - 256) * 112 / 255)
        const uint32_t us = uint32_t{s0[4 * i + 1]} + s1[4 * i + 1];
        const uint32_t vs = uint32_t{s0[4 * i + 3]} + s1[4 * i + 3];
        u[i] = static_cast<uint8_t>(div255(us * 112 + 4095));
        v[i] = static_cast<uint8_t>(div255(vs * 112 + 4095));
    }
}

// Luma of two rows and chroma of their 2x2 blocks from planar 8-bit colours
// with an even number of pixels (the caller repeats an odd row's last one).
VSX_INLINE void planar_body(const RgbRows& rgb, const PairRows& out, uint32_t even_width)
{
    for (int row = 0; row < 2; ++row) {
        const uint8_t* __restrict r = rgb.r[row];
        const uint8_t* __restrict g = rgb.g[row];
        const uint8_t* __restrict b = rgb.b[row];
        uint8_t* __restrict y = row == 0 ? out.y0 : out.y1;
#pragma GCC ivdep
        for (size_t x = 0; x < even_width; ++x)
            y[x] = luma_rgb(r[x], g[x], b[x]);
    }
    const uint8_t* __restrict r0 = rgb.r[0];
    const uint8_t* __restrict g0 = rgb.g[0];
    const uint8_t* __restrict b0 = rgb.b[0];
    const uint8_t* __restrict r1 = rgb.r[1];
    const uint8_t* __restrict g1 = rgb.g[1];
    const uint8_t* __restrict b1 = rgb.b[1];
    uint8_t* __restrict u = out.u;
    uint8_t* __restrict v = out.v;
#pragma GCC ivdep
    for (size_t i = 0; i < even_width / 2; ++i) {
        const int rs = r0[2 * i] + r0[2 * i + 1] + r1[2 * i] + r1[2 * i + 1];
        const int gs = g0[2 * i] + g0[2 * i + 1] + g1[2 * i] + g1[2 * i + 1];
        const int bs = b0[2 * i] + b0[2 * i + 1] + b1[2 * i] + b1[2 * i + 1];
        u[i] = cb_sum(rs, gs, bs);
        v[i] = cr_sum(rs, gs, bs);
    }
}

// 16-bit colour to 8 bits, rounded.
VSX_INLINE uint8_t narrow16(uint16_t v)
{
    return static_cast<uint8_t>(std::min<uint32_t>((uint32_t{v} + 128) >> 8, 255));
}

template <typename T, int Step, bool Wide>
VSX_INLINE void spread_row(const uint8_t* source, uint32_t width, uint8_t* __restrict r,
                           uint8_t* __restrict g, uint8_t* __restrict b)
{
    const T* __restrict s = reinterpret_cast<const T*>(source);
#pragma GCC ivdep
    for (size_t x = 0; x < width; ++x) {
        if constexpr (Wide) {
            b[x] = narrow16(s[Step * x]);
            g[x] = narrow16(s[Step * x + 1]);
            r[x] = narrow16(s[Step * x + 2]);
        } else {
            b[x] = s[Step * x];
            g[x] = s[Step * x + 1];
            r[x] = s[Step * x + 2];
        }
    }
    if (width & 1) {
        r[width] = r[width - 1];
        g[width] = g[width - 1];
        b[width] = b[width - 1];
    }
}

VSX_INLINE void packed_body(Packed format, const PairRows& rows, uint32_t width, const RgbRows& rgb)
{
    for (int row = 0; row < 2; ++row) {
        const uint8_t* s = row == 0 ? rows.s0 : rows.s1;
        switch (format) {
        case Packed::BGR8:
            spread_row<uint8_t, 3, false>(s, width, rgb.r[row], rgb.g[row], rgb.b[row]);
            break;
        case Packed::BGRa8:
            spread_row<uint8_t, 4, false>(s, width, rgb.r[row], rgb.g[row], rgb.b[row]);
            break;
        case Packed::BGRa16:
            spread_row<uint16_t, 4, true>(s, width, rgb.r[row], rgb.g[row], rgb.b[row]);
            break;
        }
    }
    planar_body(rgb, rows, (width + 1) & ~1u);
}

// Bilinear demosaicing of one mosaic row into planar colours. `colour_phase`:
// the column parity of this row's red or blue samples; `c` receives that
// colour, `o` the other one (found on the rows above and below). Sums are
// truncated like the classic bilinear demosaic; 16-bit mosaics keep their
// sums at full precision and drop the low byte at the end.
template <typename T>
VSX_INLINE void demosaic_row(const T* __restrict above, const T* __restrict row, const T* __restrict below,
                             uint32_t width, uint32_t colour_phase, uint8_t* __restrict c,
                             uint8_t* __restrict g, uint8_t* __restrict o, uint32_t from, uint32_t to)
{
    constexpr int S = sizeof(T) == 1 ? 0 : 8;
    // Four 8-bit samples sum in 16 bits, four 16-bit ones need 32.
    using Sum = std::conditional_t<sizeof(T) == 1, uint16_t, uint32_t>;
    const auto at = [width](int x) {
        return static_cast<uint32_t>(x < 0 ? -x : x >= int(width) ? 2 * (int(width) - 1) - x : x);
    };
    const auto one = [&](int x) {
        const uint32_t l = at(x - 1), r = at(x + 1), m = static_cast<uint32_t>(x);
        const uint32_t h = Sum{row[l]} + row[r];
        const uint32_t v = Sum{above[m]} + below[m];
        const uint32_t d = Sum{above[l]} + above[r] + below[l] + below[r];
        if ((m & 1) == colour_phase) {
            c[m] = static_cast<uint8_t>(row[m] >> S);
            g[m] = static_cast<uint8_t>((h + v) >> (2 + S));
            o[m] = static_cast<uint8_t>(d >> (2 + S));
        } else {
            g[m] = static_cast<uint8_t>(row[m] >> S);
            c[m] = static_cast<uint8_t>(h >> (1 + S));
            o[m] = static_cast<uint8_t>(v >> (1 + S));
        }
    };
    // The columns [from, to) (both even); the interior in pairs of (colour,
    // green) or (green, colour) sites, the two columns at each edge one by one.
    const uint32_t first = std::max(from, 2u);
    const uint32_t last = std::max(first, std::min(to, width >= 4 ? width - 2 : 2u));
    for (uint32_t x = from; x < std::min(to, first); ++x)
        one(static_cast<int>(x));
    if (colour_phase == 0) {
#pragma GCC ivdep
        for (size_t x = first; x < last; x += 2) {
            const Sum v0 = Sum{above[x]} + below[x];
            const Sum v1 = Sum{above[x + 1]} + below[x + 1];
            const Sum vl = Sum{above[x - 1]} + below[x - 1];
            const Sum h0 = Sum{row[x - 1]} + row[x + 1];
            const Sum h1 = Sum{row[x]} + row[x + 2];
            c[x] = static_cast<uint8_t>(row[x] >> S);
            g[x] = static_cast<uint8_t>((h0 + v0) >> (2 + S));
            o[x] = static_cast<uint8_t>((vl + v1) >> (2 + S));
            g[x + 1] = static_cast<uint8_t>(row[x + 1] >> S);
            c[x + 1] = static_cast<uint8_t>(h1 >> (1 + S));
            o[x + 1] = static_cast<uint8_t>(v1 >> (1 + S));
        }
    } else {
#pragma GCC ivdep
        for (size_t x = first; x < last; x += 2) {
            const Sum v0 = Sum{above[x]} + below[x];
            const Sum v1 = Sum{above[x + 1]} + below[x + 1];
            const Sum vr = Sum{above[x + 2]} + below[x + 2];
            const Sum h0 = Sum{row[x - 1]} + row[x + 1];
            const Sum h1 = Sum{row[x]} + row[x + 2];
            g[x] = static_cast<uint8_t>(row[x] >> S);
            c[x] = static_cast<uint8_t>(h0 >> (1 + S));
            o[x] = static_cast<uint8_t>(v0 >> (1 + S));
            c[x + 1] = static_cast<uint8_t>(row[x + 1] >> S);
            g[x + 1] = static_cast<uint8_t>((h1 + v1) >> (2 + S));
            o[x + 1] = static_cast<uint8_t>((v0 + vr) >> (2 + S));
        }
    }
#pragma GCC ivdep
    for (size_t x = std::max(last, from); x < to; ++x)
        one(static_cast<int>(x));
}

template <typename T>
VSX_INLINE void bayer_body(const BayerRows& mosaic, bool colour_first, bool blue_first, const PairRows& out,
                           uint32_t width, const RgbRows& rgb, uint32_t from, uint32_t to)
{
    const auto row = [](const uint8_t* p) { return reinterpret_cast<const T*>(p); };
    // Top row: its colour is red (or blue) at the even (or odd) columns; the
    // bottom row has the other colour at the other parity.
    uint8_t* const top_c = blue_first ? rgb.b[0] : rgb.r[0];
    uint8_t* const top_o = blue_first ? rgb.r[0] : rgb.b[0];
    uint8_t* const bottom_c = blue_first ? rgb.r[1] : rgb.b[1];
    uint8_t* const bottom_o = blue_first ? rgb.b[1] : rgb.r[1];
    const uint32_t top_phase = colour_first ? 0 : 1;
    demosaic_row(row(mosaic.above), row(mosaic.s0), row(mosaic.s1), width, top_phase, top_c, rgb.g[0], top_o,
                 from, to);
    demosaic_row(row(mosaic.s0), row(mosaic.s1), row(mosaic.below), width, 1 - top_phase, bottom_c, rgb.g[1],
                 bottom_o, from, to);
    const RgbRows part{{rgb.r[0] + from, rgb.r[1] + from},
                       {rgb.g[0] + from, rgb.g[1] + from},
                       {rgb.b[0] + from, rgb.b[1] + from}};
    const PairRows part_out{nullptr,       nullptr,          out.y0 + from,
                            out.y1 + from, out.u + from / 2, out.v + from / 2};
    planar_body(part, part_out, to - from);
}

// Bayer rows in byte lanes, straight from the mosaic to luma and chroma, 64
// columns of both rows at a time with AVX-512 and 32 with AVX2: the same
// templates (FrameKernelsBayer.inc) compiled for each instruction set with
// its operations. Packed BGR and BGRA rows take the same way after a spread
// of each step's pixels into colour lanes (FrameKernelsPacked.inc). Every
// byte is the portable code's: neighbour means are truncated as its sums are
// (a byte mean with the bit it dropped), luma keeps its 8 fractional bits,
// split over two multiply-adds of byte pairs so that neither saturates, and
// chroma comes from each 2x2 block's sums with its 15-bit weights in 32-bit
// lanes. A Bayer row's first and last steps mirror the missing neighbour
// inside their vectors; rows too narrow for two steps, and the last pixel of
// an odd packed row, go through the portable code. 16-bit mosaics are
// demosaiced the same way in word lanes (the means truncated to 16 bits, of
// which the portable code keeps the high byte) and then narrowed to bytes;
// BGRA with 16-bit samples takes the portable loops compiled for the
// instruction set. The AVX-512 set takes its byte permutes (VBMI) as given;
// processors without them take the AVX2 set of these kernels.
// GCC 12's AVX-512 conversions start from an undefined register, which
// -Wmaybe-uninitialized (and, for broadcasts and permutes, -Wuninitialized)
// reports wherever they are inlined.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#pragma GCC diagnostic ignored "-Wuninitialized"

namespace avx512_lanes {
// clang takes the instruction set per function, not per stretch of code.
#if defined(__clang__)
#pragma clang attribute push(__attribute__((target("avx512f,avx512bw,avx512vl,avx512vbmi,avx2"))), apply_to = function)
#else
#pragma GCC push_options
#pragma GCC target("avx512f,avx512bw,avx512vl,avx512vbmi,avx2")
#endif
struct Ops {
    using V = __m512i;
    using M = __mmask64; // lanes to take from the second operand of blend()
    static constexpr uint32_t kColumns = 64;
    static constexpr int kRegisters = 32; // vector registers
    static constexpr int kSample = 1;     // bytes of a lane's sample
    static V load(const uint8_t* p) { return _mm512_loadu_si512(p); }
    static void store(uint8_t* p, V v) { _mm512_storeu_si512(p, v); }
    static V avg(V a, V b) { return _mm512_avg_epu8(a, b); }
    static V sub(V a, V b) { return _mm512_sub_epi8(a, b); }
    static V and_(V a, V b) { return _mm512_and_si512(a, b); }
    static V xor_(V a, V b) { return _mm512_xor_si512(a, b); }
    static V bytes(int v) { return _mm512_set1_epi8(static_cast<char>(v)); }
    // Bit 0 of each byte of a ^ b.
    static V odd(V a, V b) { return _mm512_ternarylogic_epi32(a, b, bytes(1), 0x28); }
    // Bit 0 of each byte of p ^ q where e and f (bytes of 0 or 1) are not both 1.
    static V low_bit_unless(V p, V q, V e, V f)
    {
        return _mm512_ternarylogic_epi32(p, q, _mm512_ternarylogic_epi32(e, f, bytes(1), 0x2A), 0x28);
    }
    static V blend(M m, V a, V b) { return _mm512_mask_blend_epi8(m, a, b); }
    // blend(m, s, sub(a, b)) in one operation.
    static V sub_where(M m, V s, V a, V b) { return _mm512_mask_sub_epi8(s, m, a, b); }
    // v moved one byte up (down), the byte moved in being v's second (its
    // second last): a row's neighbours at its start (end), mirrored.
    static V mirror_first(V v)
    {
        return _mm512_permutexvar_epi8(
            _mm512_set_epi64(0x3E3D3C3B3A393837, 0x363534333231302F, 0x2E2D2C2B2A292827, 0x262524232221201F,
                             0x1E1D1C1B1A191817, 0x161514131211100F, 0x0E0D0C0B0A090807, 0x0605040302010001),
            v);
    }
    static V mirror_last(V v)
    {
        return _mm512_permutexvar_epi8(
            _mm512_set_epi64(0x3E3F3E3D3C3B3A39, 0x3837363534333231, 0x302F2E2D2C2B2A29, 0x2827262524232221,
                             0x201F1E1D1C1B1A19, 0x1817161514131211, 0x100F0E0D0C0B0A09, 0x0807060504030201),
            v);
    }
    static M lanes(bool even) { return even ? 0x5555555555555555ull : 0xAAAAAAAAAAAAAAAAull; }
    static M other(M m) { return ~m; }
    static V words(int v) { return _mm512_set1_epi16(static_cast<short>(v)); }
    static V maddubs(V a, V w) { return _mm512_maddubs_epi16(a, w); }
    static V unpacklo(V a, V b) { return _mm512_unpacklo_epi8(a, b); }
    static V unpackhi(V a, V b) { return _mm512_unpackhi_epi8(a, b); }
    static V add(V a, V b) { return _mm512_add_epi16(a, b); }
    static V high_bytes(V a) { return _mm512_srli_epi16(a, 8); }
    static V dwords(int v) { return _mm512_set1_epi32(v); }
    static V unpacklo16(V a, V b) { return _mm512_unpacklo_epi16(a, b); }
    static V unpackhi16(V a, V b) { return _mm512_unpackhi_epi16(a, b); }
    static V madd(V a, V w) { return _mm512_madd_epi16(a, w); }
    static V add32(V a, V b) { return _mm512_add_epi32(a, b); }
    static V shift17(V a) { return _mm512_srai_epi32(a, 17); }
    static V packs32(V a, V b) { return _mm512_packs_epi32(a, b); }
    // 128 + the 32 words of `a` to `p`, of `b` to `q` (each -128 to 127).
    static void store_centred(uint8_t* p, uint8_t* q, V a, V b)
    {
        // packs interleaves the 128-bit lanes of its two inputs.
        const V both = _mm512_permutexvar_epi64(_mm512_setr_epi64(0, 2, 4, 6, 1, 3, 5, 7),
                                                _mm512_xor_si512(_mm512_packs_epi16(a, b), bytes(0x80)));
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(p), _mm512_castsi512_si256(both));
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(q), _mm512_extracti64x4_epi64(both, 1));
    }
    // The high bytes of the words of a and b, 128-bit lane by lane as the
    // unpacks spread them.
    static V pack_high(V a, V b)
    {
        alignas(64) static const uint8_t idx[64] = {
            1,  3,  5,  7,  9,  11, 13, 15, 65,  67,  69,  71,  73,  75,  77,  79,
            17, 19, 21, 23, 25, 27, 29, 31, 81,  83,  85,  87,  89,  91,  93,  95,
            33, 35, 37, 39, 41, 43, 45, 47, 97,  99,  101, 103, 105, 107, 109, 111,
            49, 51, 53, 55, 57, 59, 61, 63, 113, 115, 117, 119, 121, 123, 125, 127};
        return _mm512_permutex2var_epi8(a, _mm512_load_si512(idx), b);
    }
    // The same operations on 32 lanes of 16-bit samples.
    struct Words {
        using V = __m512i;
        using M = __mmask32;
        static constexpr int kSample = 2;
        static V load(const uint8_t* p) { return _mm512_loadu_si512(p); }
        static V ones() { return _mm512_set1_epi16(1); }
        static V avg(V a, V b) { return _mm512_avg_epu16(a, b); }
        static V sub(V a, V b) { return _mm512_sub_epi16(a, b); }
        static V odd(V a, V b) { return _mm512_ternarylogic_epi32(a, b, ones(), 0x28); }
        static V low_bit_unless(V p, V q, V e, V f)
        {
            return _mm512_ternarylogic_epi32(p, q, _mm512_ternarylogic_epi32(e, f, ones(), 0x2A), 0x28);
        }
        static V blend(M m, V a, V b) { return _mm512_mask_blend_epi16(m, a, b); }
        static V sub_where(M m, V s, V a, V b) { return _mm512_mask_sub_epi16(s, m, a, b); }
        static V mirror_first(V v)
        {
            return _mm512_permutexvar_epi16(_mm512_set_epi16(30, 29, 28, 27, 26, 25, 24, 23, 22, 21, 20, 19,
                                                             18, 17, 16, 15, 14, 13, 12, 11, 10, 9, 8, 7, 6,
                                                             5, 4, 3, 2, 1, 0, 1),
                                            v);
        }
        static V mirror_last(V v)
        {
            return _mm512_permutexvar_epi16(_mm512_set_epi16(30, 31, 30, 29, 28, 27, 26, 25, 24, 23, 22, 21,
                                                             20, 19, 18, 17, 16, 15, 14, 13, 12, 11, 10, 9, 8,
                                                             7, 6, 5, 4, 3, 2, 1),
                                            v);
        }
        static M lanes(bool even) { return even ? 0x55555555u : 0xAAAAAAAAu; }
        static M other(M m) { return static_cast<M>(~m); }
        // The high bytes of the 64 samples of a and b, in order.
        static Ops::V narrow(V a, V b)
        {
            // packus interleaves the 128-bit lanes of its two inputs.
            return _mm512_permutexvar_epi64(
                _mm512_setr_epi64(0, 2, 4, 6, 1, 3, 5, 7),
                _mm512_packus_epi16(_mm512_srli_epi16(a, 8), _mm512_srli_epi16(b, 8)));
        }
    };
    // Byte permutes that gather one colour of 64 packed pixels of `Bytes`
    // bytes from the registers holding them. Three-byte pixels (192 bytes):
    // `first` takes the colour of the pixels in the first two registers,
    // `second` keeps those and adds the rest from the third. Four-byte pixels
    // (256 bytes): `first` puts the blues of the pixels in two registers in
    // the low half and their greens in the high half, `second` their reds.
    struct Gather {
        alignas(64) uint8_t first[3][64];
        alignas(64) uint8_t second[3][64];
    };
    template <int Bytes> static constexpr Gather gather_tables()
    {
        Gather t{};
        for (int c = 0; c < 3; ++c)
            for (int i = 0; i < 64; ++i) {
                if (Bytes == 3) {
                    const int at = 3 * i + c;
                    t.first[c][i] = static_cast<uint8_t>(at < 128 ? at : 0);
                    t.second[c][i] = static_cast<uint8_t>(at < 128 ? i : 64 + at - 128);
                } else if (c == 0) {
                    t.first[0][i] = static_cast<uint8_t>(4 * (i % 32) + i / 32); // blues, then greens
                    t.second[0][i] = static_cast<uint8_t>(4 * (i % 32) + 2);     // reds
                }
            }
        return t;
    }
    static V table(const uint8_t* bytes) { return _mm512_load_si512(bytes); }
    // 64 packed pixels of `Bytes` bytes (blue, green, red, and alpha if 4)
    // into their colours, in order, reading exactly the pixels' bytes.
    template <int Bytes> static void spread(const uint8_t* p, V& r, V& g, V& b)
    {
        static constexpr Gather tables = gather_tables<Bytes>();
        if constexpr (Bytes == 3) {
            const V z0 = _mm512_loadu_si512(p), z1 = _mm512_loadu_si512(p + 64);
            const V z2 = _mm512_loadu_si512(p + 128);
            V* const colours[3] = {&b, &g, &r};
            for (int c = 0; c < 3; ++c) {
                const V firsts = _mm512_permutex2var_epi8(z0, table(tables.first[c]), z1);
                *colours[c] = _mm512_permutex2var_epi8(firsts, table(tables.second[c]), z2);
            }
        } else {
            V bg[2], red[2];
            for (int half = 0; half < 2; ++half) {
                const V z0 = _mm512_loadu_si512(p + 128 * half), z1 = _mm512_loadu_si512(p + 128 * half + 64);
                bg[half] = _mm512_permutex2var_epi8(z0, table(tables.first[0]), z1);
                red[half] = _mm512_permutex2var_epi8(z0, table(tables.second[0]), z1);
            }
            b = _mm512_shuffle_i64x2(bg[0], bg[1], 0x44);
            g = _mm512_shuffle_i64x2(bg[0], bg[1], 0xEE);
            r = _mm512_shuffle_i64x2(red[0], red[1], 0x44);
        }
    }
};
#include "media/FrameKernelsBayer.inc"
#include "media/FrameKernelsPacked.inc"
#if defined(__clang__)
#pragma clang attribute pop
#else
#pragma GCC pop_options
#endif
} // namespace avx512_lanes

namespace avx2_lanes {
// clang takes the instruction set per function, not per stretch of code.
#if defined(__clang__)
#pragma clang attribute push(__attribute__((target("avx2"))), apply_to = function)
#else
#pragma GCC push_options
#pragma GCC target("avx2")
#endif
struct Ops {
    using V = __m256i;
    using M = __m256i; // bytes whose high bit takes the second operand of blend()
    static constexpr uint32_t kColumns = 32;
    static constexpr int kRegisters = 16; // vector registers
    static constexpr int kSample = 1;     // bytes of a lane's sample
    static V load(const uint8_t* p) { return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p)); }
    static void store(uint8_t* p, V v) { _mm256_storeu_si256(reinterpret_cast<__m256i*>(p), v); }
    static V avg(V a, V b) { return _mm256_avg_epu8(a, b); }
    static V sub(V a, V b) { return _mm256_sub_epi8(a, b); }
    static V and_(V a, V b) { return _mm256_and_si256(a, b); }
    static V xor_(V a, V b) { return _mm256_xor_si256(a, b); }
    static V bytes(int v) { return _mm256_set1_epi8(static_cast<char>(v)); }
    // Bit 0 of each byte of a ^ b.
    static V odd(V a, V b) { return and_(xor_(a, b), bytes(1)); }
    // Bit 0 of each byte of p ^ q where e and f (bytes of 0 or 1) are not both 1.
    static V low_bit_unless(V p, V q, V e, V f)
    {
        return and_(_mm256_andnot_si256(and_(e, f), xor_(p, q)), bytes(1));
    }
    static V blend(M m, V a, V b) { return _mm256_blendv_epi8(a, b, m); }
    static V sub_where(M m, V s, V a, V b) { return blend(m, s, sub(a, b)); }
    static V mirror_first(V v)
    {
        // alignr moves within 128-bit halves: the low half's last byte is
        // brought in from a copy of v moved up by a half.
        const V up = _mm256_alignr_epi8(v, _mm256_permute2x128_si256(v, v, 0x08), 15);
        return blend(_mm256_setr_epi8(-1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
                                      0, 0, 0, 0, 0, 0, 0, 0),
                     up, _mm256_srli_si256(v, 1));
    }
    static V mirror_last(V v)
    {
        const V down = _mm256_alignr_epi8(_mm256_permute2x128_si256(v, v, 0x81), v, 1);
        return blend(_mm256_setr_epi8(0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
                                      0, 0, 0, 0, 0, 0, 0, -1),
                     down, _mm256_slli_si256(v, 1));
    }
    static M lanes(bool even) { return _mm256_set1_epi16(static_cast<short>(even ? 0x00FF : 0xFF00)); }
    static M other(M m) { return _mm256_xor_si256(m, _mm256_set1_epi8(-1)); }
    static V words(int v) { return _mm256_set1_epi16(static_cast<short>(v)); }
    static V maddubs(V a, V w) { return _mm256_maddubs_epi16(a, w); }
    static V unpacklo(V a, V b) { return _mm256_unpacklo_epi8(a, b); }
    static V unpackhi(V a, V b) { return _mm256_unpackhi_epi8(a, b); }
    static V add(V a, V b) { return _mm256_add_epi16(a, b); }
    static V high_bytes(V a) { return _mm256_srli_epi16(a, 8); }
    static V pack(V a, V b) { return _mm256_packus_epi16(a, b); }
    static V pack_high(V a, V b) { return pack(high_bytes(a), high_bytes(b)); }
    static V dwords(int v) { return _mm256_set1_epi32(v); }
    static V unpacklo16(V a, V b) { return _mm256_unpacklo_epi16(a, b); }
    static V unpackhi16(V a, V b) { return _mm256_unpackhi_epi16(a, b); }
    static V madd(V a, V w) { return _mm256_madd_epi16(a, w); }
    static V add32(V a, V b) { return _mm256_add_epi32(a, b); }
    static V shift17(V a) { return _mm256_srai_epi32(a, 17); }
    static V packs32(V a, V b) { return _mm256_packs_epi32(a, b); }
    // 128 + the 16 words of `a` to `p`, of `b` to `q` (each -128 to 127).
    static void store_centred(uint8_t* p, uint8_t* q, V a, V b)
    {
        const V both = _mm256_permute4x64_epi64(xor_(_mm256_packs_epi16(a, b), bytes(0x80)), 0xD8);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(p), _mm256_castsi256_si128(both));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(q), _mm256_extracti128_si256(both, 1));
    }
    // The same operations on 16 lanes of 16-bit samples.
    struct Words {
        using V = __m256i;
        using M = __m256i; // both bytes of the words to take from the second operand
        static constexpr int kSample = 2;
        static V load(const uint8_t* p) { return Ops::load(p); }
        static V ones() { return _mm256_set1_epi16(1); }
        static V avg(V a, V b) { return _mm256_avg_epu16(a, b); }
        static V sub(V a, V b) { return _mm256_sub_epi16(a, b); }
        static V odd(V a, V b) { return and_(xor_(a, b), ones()); }
        static V low_bit_unless(V p, V q, V e, V f)
        {
            return and_(_mm256_andnot_si256(and_(e, f), xor_(p, q)), ones());
        }
        static V blend(M m, V a, V b) { return _mm256_blendv_epi8(a, b, m); }
        static V sub_where(M m, V s, V a, V b) { return blend(m, s, sub(a, b)); }
        static V mirror_first(V v)
        {
            const V up = _mm256_alignr_epi8(v, _mm256_permute2x128_si256(v, v, 0x08), 14);
            return blend(_mm256_setr_epi16(-1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0), up,
                         _mm256_srli_si256(v, 2));
        }
        static V mirror_last(V v)
        {
            const V down = _mm256_alignr_epi8(_mm256_permute2x128_si256(v, v, 0x81), v, 2);
            return blend(_mm256_setr_epi16(0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, -1), down,
                         _mm256_slli_si256(v, 2));
        }
        static M lanes(bool even)
        {
            return _mm256_set1_epi32(even ? 0x0000FFFF : static_cast<int>(0xFFFF0000u));
        }
        static M other(M m) { return _mm256_xor_si256(m, _mm256_set1_epi8(-1)); }
        // The high bytes of the 32 samples of a and b, in order.
        static Ops::V narrow(V a, V b)
        {
            return _mm256_permute4x64_epi64(
                _mm256_packus_epi16(_mm256_srli_epi16(a, 8), _mm256_srli_epi16(b, 8)), 0xD8);
        }
    };
    // Three-byte pixels, 96 bytes in three registers, regrouped in 16-byte
    // thirds: the low lanes of `front` and `back` and of the middle register
    // hold the first 16 pixels, their high lanes the last 16. Byte j of a
    // lane's third k is colour (k + j) % 3, as 16 leaves 1 over 3. Which of
    // the three registers holds colour c at byte j of lane `lane`: 0 front,
    // 1 back, 2 middle.
    static constexpr int holder(int c, int lane, int j)
    {
        const int third = ((c - j) % 3 + 3) % 3;
        // The low lanes take the thirds in the order front, back, middle; the
        // high lanes middle, front, back.
        return lane == 0 ? third : (third + 2) % 3;
    }
    struct Spread3 {
        alignas(32) int8_t from_back[3][32];   // blend masks: the byte is in the back register
        alignas(32) int8_t from_middle[3][32]; // or in the middle one
        alignas(32) int8_t order[3][32];       // each lane's bytes of a colour in pixel order
    };
    static V table(const int8_t* bytes) { return _mm256_load_si256(reinterpret_cast<const __m256i*>(bytes)); }
    static constexpr Spread3 spread3_tables()
    {
        Spread3 t{};
        for (int c = 0; c < 3; ++c)
            for (int lane = 0; lane < 2; ++lane)
                for (int j = 0; j < 16; ++j) {
                    const int h = holder(c, lane, j);
                    t.from_back[c][16 * lane + j] = h == 1 ? -1 : 0;
                    t.from_middle[c][16 * lane + j] = h == 2 ? -1 : 0;
                    const int third = ((c - j) % 3 + 3) % 3;
                    t.order[c][16 * lane + (16 * third + j) / 3] = static_cast<int8_t>(j);
                }
        return t;
    }
    // 32 packed pixels of `Bytes` bytes into their colours, in order. Three-
    // byte pixels: each colour picked from the three registers by two blends
    // and put in order by a shuffle. Four-byte pixels: each quarter of 8
    // pixels shuffled to its blues, greens, reds, alphas of 8 bytes each, and
    // those gathered from the four quarters. Either way exactly the pixels'
    // bytes are read.
    template <int Bytes> static void spread(const uint8_t* p, V& r, V& g, V& b)
    {
        if constexpr (Bytes == 3) {
            static constexpr Spread3 tables = spread3_tables();
            const V first = load(p), middle = load(p + 32), last = load(p + 64);
            const V front = _mm256_permute2x128_si256(first, last, 0x20);
            const V back = _mm256_permute2x128_si256(first, last, 0x31);
            V* const colours[3] = {&b, &g, &r};
            for (int c = 0; c < 3; ++c) {
                const V front_or_back = blend(table(tables.from_back[c]), front, back);
                const V picked = blend(table(tables.from_middle[c]), front_or_back, middle);
                *colours[c] = _mm256_shuffle_epi8(picked, table(tables.order[c]));
            }
        } else {
            const V colours = _mm256_setr_epi8(0, 4, 8, 12, 1, 5, 9, 13, 2, 6, 10, 14, 3, 7, 11, 15, //
                                               0, 4, 8, 12, 1, 5, 9, 13, 2, 6, 10, 14, 3, 7, 11, 15);
            const V quads = _mm256_setr_epi32(0, 4, 1, 5, 2, 6, 3, 7);
            V q[4];
            for (int k = 0; k < 4; ++k)
                // 8 bytes each of blue, green, red, alpha.
                q[k] = _mm256_permutevar8x32_epi32(_mm256_shuffle_epi8(load(p + 32 * k), colours), quads);
            const V br01 = _mm256_unpacklo_epi64(q[0], q[1]), ga01 = _mm256_unpackhi_epi64(q[0], q[1]);
            const V br23 = _mm256_unpacklo_epi64(q[2], q[3]), ga23 = _mm256_unpackhi_epi64(q[2], q[3]);
            b = _mm256_permute2x128_si256(br01, br23, 0x20);
            r = _mm256_permute2x128_si256(br01, br23, 0x31);
            g = _mm256_permute2x128_si256(ga01, ga23, 0x20);
        }
    }
};
#include "media/FrameKernelsBayer.inc"
#include "media/FrameKernelsPacked.inc"
#if defined(__clang__)
#pragma clang attribute pop
#else
#pragma GCC pop_options
#endif
} // namespace avx2_lanes
#pragma GCC diagnostic pop

} // namespace

#define VSX_DEFINE_KERNELS(NS, TARGET)                                                                       \
    namespace NS {                                                                                           \
    TARGET void mono8(const PairRows& rows, uint32_t width) noexcept                                         \
    {                                                                                                        \
        mono8_body(rows, width);                                                                             \
    }                                                                                                        \
    TARGET void mono16(const PairRows& rows, uint32_t width) noexcept                                        \
    {                                                                                                        \
        mono16_body(rows, width);                                                                            \
    }                                                                                                        \
    TARGET void yuyv(const PairRows& rows, uint32_t width) noexcept                                          \
    {                                                                                                        \
        yuyv_body(rows, width);                                                                              \
    }                                                                                                        \
    TARGET void packed(Packed format, const PairRows& rows, uint32_t width, const RgbRows& rgb) noexcept     \
    {                                                                                                        \
        packed_body(format, rows, width, rgb);                                                               \
    }                                                                                                        \
    TARGET void bayer8(const BayerRows& mosaic, bool colour_first, bool blue_first, const PairRows& out,     \
                       uint32_t width, const RgbRows& rgb) noexcept                                          \
    {                                                                                                        \
        bayer_body<uint8_t>(mosaic, colour_first, blue_first, out, width, rgb, 0, width);                    \
    }                                                                                                        \
    TARGET void bayer16(const BayerRows& mosaic, bool colour_first, bool blue_first, const PairRows& out,    \
                        uint32_t width, const RgbRows& rgb) noexcept                                         \
    {                                                                                                        \
        bayer_body<uint16_t>(mosaic, colour_first, blue_first, out, width, rgb, 0, width);                   \
    }                                                                                                        \
    const Kernels table = {Level::SSE2, "portable", mono8, mono16, yuyv, packed, bayer8, bayer16};           \
    }

namespace {
VSX_DEFINE_KERNELS(base, )
VSX_DEFINE_KERNELS(avx2, __attribute__((target("avx2"))))
VSX_DEFINE_KERNELS(avx512, __attribute__((target("avx512f,avx512bw,avx512vl,avx2,prefer-vector-width=512"))))
} // namespace

const Kernels avx2_table = {
    Level::AVX2,        "AVX2", avx2::mono8, avx2::mono16, avx2::yuyv, avx2_lanes::packed, avx2_lanes::bayer8,
    avx2_lanes::bayer16};
const Kernels avx512_table = {Level::AVX512VBMI,    "AVX-512 VBMI",       avx512::mono8,
                              avx512::mono16,       avx512::yuyv,         avx512_lanes::packed,
                              avx512_lanes::bayer8, avx512_lanes::bayer16};
// AVX-512 without its byte permutes: the byte-lane kernels in AVX2.
const Kernels avx512_avx2_lanes_table = {Level::AVX512,      "AVX-512",          avx512::mono8,
                                         avx512::mono16,     avx512::yuyv,       avx2_lanes::packed,
                                         avx2_lanes::bayer8, avx2_lanes::bayer16};

namespace {
std::atomic<int> g_limit{static_cast<int>(Level::AVX512VBMI)};
}

std::vector<const Kernels*> available()
{
    __builtin_cpu_init();
    std::vector<const Kernels*> tables;
    // Every instruction set a table's target names is checked here.
    const bool avx2 = __builtin_cpu_supports("avx2");
    if (avx2 && __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512bw") &&
        __builtin_cpu_supports("avx512vl")) {
        if (__builtin_cpu_supports("avx512vbmi"))
            tables.push_back(&avx512_table);
        tables.push_back(&avx512_avx2_lanes_table);
    }
    if (avx2)
        tables.push_back(&avx2_table);
    tables.push_back(&base::table);
    return tables;
}

const Kernels& best()
{
    static const std::vector<const Kernels*> tables = available();
    const int cap = g_limit.load(std::memory_order_relaxed);
    for (const Kernels* table : tables)
        if (static_cast<int>(table->level) <= cap)
            return *table;
    return base::table;
}

const Kernels& baseline()
{
    return base::table;
}

void set_limit(Level limit)
{
    g_limit.store(static_cast<int>(limit), std::memory_order_relaxed);
}

Level limit()
{
    return static_cast<Level>(g_limit.load(std::memory_order_relaxed));
}

bool parse_level(const char* name, Level& level)
{
    static const std::pair<const char*, Level> names[] = {{"sse2", Level::SSE2},
                                                          {"avx2", Level::AVX2},
                                                          {"avx512", Level::AVX512},
                                                          {"avx512vbmi", Level::AVX512VBMI}};
    for (const auto& [text, value] : names)
        if (name && std::strcmp(name, text) == 0) {
            level = value;
            return true;
        }
    return false;
}

} // namespace vsxsim::media::kernels
