#pragma once

#include <cstdint>
#include <vector>

// Row kernels that turn camera rows into the encoder's 4:2:0 planes
// (limited-range BT.601), in the widest vector instructions the processor
// has. Each call converts one pair of rows: two luma rows and the chroma row
// between them. `width` is the number of pixels converted; an odd width gets
// its last pixel repeated for the last chroma sample, so the luma rows must
// have room for width + 1 bytes.
namespace vsxsim::media::kernels {

struct PairRows {
    const uint8_t* s0; // source rows; s1 == s0 for the last row of an odd height
    const uint8_t* s1;
    uint8_t* y0;
    uint8_t* y1;
    uint8_t* u;
    uint8_t* v;
};

// Planar 8-bit red, green and blue of two rows: a Bayer mosaic is demosaiced
// into them, packed colours are spread into them.
struct RgbRows {
    uint8_t* r[2];
    uint8_t* g[2];
    uint8_t* b[2];
};

enum class Packed { BGR8, BGRa8, BGRa16 };

// Bayer row pairs: the mosaic rows above and below the pair (mirrored at the
// frame's edges) and the pair itself. `colour_first`: the pair's top row starts
// with a red or blue sample (RGGB, BGGR) rather than a green one (GRBG, GBRG);
// `blue_first`: that top-row colour is blue (BGGR, GBRG).
struct BayerRows {
    const uint8_t* above;
    const uint8_t* s0;
    const uint8_t* s1;
    const uint8_t* below;
};

// The instruction sets of the kernel tables, narrowest first.
enum class Level : int {
    SSE2 = 0,       // the x86-64 baseline: the portable loops
    AVX2 = 1,       // 256-bit lanes
    AVX512 = 2,     // 512-bit lanes; the byte-lane kernels in AVX2
    AVX512VBMI = 3, // 512-bit lanes with byte permutes
};

// Every table gives the portable table's bytes exactly.
struct Kernels {
    Level level;
    const char* name;
    // None allocates or throws: the caller sizes every row in advance.
    void (*mono8)(const PairRows& rows, uint32_t width) noexcept;
    void (*mono16)(const PairRows& rows, uint32_t width) noexcept;
    void (*yuyv)(const PairRows& rows, uint32_t width) noexcept;
    void (*packed)(Packed format, const PairRows& rows, uint32_t width, const RgbRows& scratch) noexcept;
    void (*bayer8)(const BayerRows& mosaic, bool colour_first, bool blue_first, const PairRows& out,
                   uint32_t width, const RgbRows& scratch) noexcept;
    void (*bayer16)(const BayerRows& mosaic, bool colour_first, bool blue_first, const PairRows& out,
                    uint32_t width, const RgbRows& scratch) noexcept;
};

// The kernels the converter uses: the widest table this processor runs, at
// most at limit().
const Kernels& best();
// The portable kernels (the SSE2 baseline), whatever the processor.
const Kernels& baseline();
// Every table this processor can run, the widest first and the baseline
// last.
std::vector<const Kernels*> available();

// Caps the level best() picks, for tests that run the converter on every
// table the processor has, and for benchmarks. Process-wide; the default is
// AVX512VBMI (no cap).
void set_limit(Level limit);
Level limit();

// The level named "sse2", "avx2", "avx512" or "avx512vbmi"; false for any
// other name.
bool parse_level(const char* name, Level& level);

} // namespace vsxsim::media::kernels
