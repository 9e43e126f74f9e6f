/*
 * Walks the entropy-coded data of each scan of a sequential or progressive JPEG, decoding Huffman
 * codes only to find where each block ends and which coefficients are nonzero, never their values.
 * walk_coded_data sizes each component's blocks from the frame, then takes the segments in order
 * from for_each_segment: Huffman table segments fill the tables, a restart interval segment sets
 * the interval, and each scan is walked block by block with CodedBits. The per-block nonzero masks
 * outlast a scan, so refinement scans know which coefficients are already nonzero. It reports
 * bytes other than a marker after a restart interval or a scan, and a refinement run past its
 * band.
 */
#include "image/JpegEntropy.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <vector>

namespace quorel::fuzz::image {

namespace {

// A Huffman table as its segment defines it: how many codes of each length
// (1 to 16) and their values, the codes counted up in order.
struct HuffmanTable {
    bool defined = false;
    // Index 0 is unused; counts[n] is the number of codes n bits long.
    std::array<int, 17> counts{};
    std::vector<int> values;
};

// The coded data of a scan, from its first byte: stuffed zeros dropped, a
// marker ends the bits (-1 on).
class CodedBits {
public:
    CodedBits(const std::string& bytes, size_t at) : bytes_(bytes), at_(at) {}

    int bit()
    {
        if (left_ == 0) {
            const int value = byte_at(bytes_, at_);
            // An 0xFF followed by 0x00 is a stuffed data byte and both are consumed; an 0xFF
            // before anything else is a marker, and the reader stays put, so every later read
            // gives -1 too.
            if (at_ >= bytes_.size() || (value == 0xFF && byte_at(bytes_, at_ + 1) != 0x00))
                return -1;
            at_ += value == 0xFF ? 2 : 1;
            current_ = value;
            left_ = 8;
        }
        --left_;
        // Bits come out most significant first.
        return current_ >> left_ & 1;
    }
    // The value of the next count bits, first bit highest; -1 past the data.
    int bits(int count)
    {
        int value = 0;
        for (int i = 0; i < count; ++i) {
            const int b = bit();
            if (b < 0)
                return -1;
            value = value << 1 | b;
        }
        return value;
    }
    int decode(const HuffmanTable& table)
    {
        // Canonical codes: those of one length are consecutive from first. With no 1-bit code and
        // two 2-bit ones, codes 00 and 01 give values[0] and values[1], and 3-bit codes start at
        // (0 + 2) << 1 = 100.
        int code = 0;
        int first = 0;
        int index = 0;
        for (int length = 1; length <= 16; ++length) {
            const int b = bit();
            if (b < 0)
                return -1;
            code = code << 1 | b;
            const int count = table.counts[static_cast<size_t>(length)];
            // A code whose value the segment did not list gives -1, like data that ends.
            if (code - first < count)
                return index + code - first < static_cast<int>(table.values.size())
                           ? table.values[static_cast<size_t>(index + code - first)]
                           : -1;
            index += count;
            first = (first + count) << 1;
        }
        return -1;
    }
    // The marker (after any fill bytes) that comes right after the bits read
    // so far, the rest of the byte they end in being padding: -1 for none,
    // 0xD9 at the end of the file.
    int markerNext() const
    {
        // Reads ahead without moving, so the walk can look before it restarts.
        size_t at = at_;
        if (at >= bytes_.size())
            return 0xD9;
        if (byte_at(bytes_, at) != 0xFF)
            return -1;
        while (at < bytes_.size() && byte_at(bytes_, at) == 0xFF)
            ++at;
        // 0xFF 00 is stuffed data, not a marker, so -1.
        return byte_at(bytes_, at) == 0x00 ? -1 : byte_at(bytes_, at);
    }
    // Past the rest of the byte and a restart marker, fill bytes before it
    // skipped; false when none comes next.
    bool restart()
    {
        // Padding bits left in the current byte are dropped; the position moves past the marker
        // whether or not it is a restart.
        left_ = 0;
        if (byte_at(bytes_, at_) != 0xFF)
            return false;
        while (at_ < bytes_.size() && byte_at(bytes_, at_) == 0xFF)
            ++at_;
        const int marker = byte_at(bytes_, at_++);
        return marker >= 0xD0 && marker <= 0xD7;
    }

private:
    const std::string& bytes_;
    size_t at_;
    int current_ = 0;
    int left_ = 0;
};

// On goes on to the next block; Ended stops the scan because its data ended or broke; PastBand
// stops it because a refinement's new coefficient fell past the band.
enum class Walk { On, Ended, PastBand };

struct Component {
    int id = 0;
    int horizontal = 1;
    int vertical = 1;
    size_t blocksWide = 0; // of the coded component, rows padded to whole MCUs
    size_t blocksHigh = 0;
    size_t codedWide = 0; // the blocks a scan of it alone codes
    size_t codedHigh = 0;
    // Kept for the whole image across scans; the first and sequential walks clamp an index past 63
    // to bit 63.
    std::vector<uint64_t> nonzero; // bit k: zigzag coefficient k is nonzero
};

// start and end bound the band of coefficients; high and low are the successive approximation
// bits. eobRun counts the blocks still to pass in a run of ends of band, carried from block to
// block and reset at each restart.
struct ScanState {
    int start = 0;
    int end = 0;
    int high = 0;
    int low = 0;
    int eobRun = 0;
};

Walk dc_block(CodedBits& in, const ScanState& scan, const HuffmanTable& dc)
{
    // A refinement of DC takes one bit per block; a first DC scan a size category, then that many
    // bits.
    if (scan.high > 0)
        return in.bit() < 0 ? Walk::Ended : Walk::On;
    if (!dc.defined)
        return Walk::Ended;
    const int size = in.decode(dc);
    if (size < 0 || size > 15 || in.bits(size) < 0)
        return Walk::Ended;
    return Walk::On;
}

Walk ac_first_block(CodedBits& in, ScanState& scan, const HuffmanTable& ac, uint64_t& nonzero)
{
    // A block inside an end-of-band run has no coded data of its own.
    if (scan.eobRun > 0) {
        --scan.eobRun;
        return Walk::On;
    }
    for (int k = scan.start; k <= scan.end; ++k) {
        const int rs = in.decode(ac);
        if (rs < 0)
            return Walk::Ended;
        const int run = rs >> 4;
        const int size = rs & 15;
        // rs holds a run of zeros in its high nibble and a size in its low: a nonzero size skips
        // the run and reads the coefficient's bits.
        if (size != 0) {
            k += run;
            if (in.bits(size) < 0)
                return Walk::Ended;
            nonzero |= uint64_t{1} << std::min(k, 63);
        } else if (run == 15) {
            // 0xF0 skips 16 zeros: 15 here and one by the loop.
            k += 15;
        } else {
            const int extra = in.bits(run);
            if (extra < 0)
                return Walk::Ended;
            // Any other size-0 symbol starts an end-of-band run of 2^run + extra blocks, this one
            // among them: run 2, extra 3 leaves 4 + 3 - 1 = 6 blocks to skip.
            scan.eobRun = (1 << run) + extra - 1;
            break;
        }
    }
    return Walk::On;
}

// A block of a sequential scan: its DC difference, then AC coefficients up
// to an end of block.
Walk sequential_block(CodedBits& in, const HuffmanTable& dc, const HuffmanTable& ac, uint64_t& nonzero)
{
    if (!dc.defined || !ac.defined)
        return Walk::Ended;
    const int size = in.decode(dc);
    if (size < 0 || size > 15 || in.bits(size) < 0)
        return Walk::Ended;
    for (int k = 1; k < 64; ++k) {
        const int rs = in.decode(ac);
        if (rs < 0)
            return Walk::Ended;
        // 0x00 ends the block early; 0xF0 skips 16 zeros.
        if ((rs & 15) == 0) {
            if (rs >> 4 != 15)
                break;
            k += 15;
            continue;
        }
        k += rs >> 4;
        if (in.bits(rs & 15) < 0)
            return Walk::Ended;
        nonzero |= uint64_t{1} << std::min(k, 63);
    }
    return Walk::On;
}

// As the format's refinement procedure: correction bits for the coefficients
// already nonzero that a run passes, a run counting the zero ones only.
Walk ac_refine_block(CodedBits& in, ScanState& scan, const HuffmanTable& ac, uint64_t& nonzero)
{
    int k = scan.start;
    const auto correct = [&](int at) { return (nonzero >> at & 1) == 0 || in.bit() >= 0; };
    if (scan.eobRun == 0) {
        // Each symbol adds at most one coefficient, of size 1 with its sign bit read here.
        for (; k <= scan.end; ++k) {
            const int rs = in.decode(ac);
            if (rs < 0)
                return Walk::Ended;
            int run = rs >> 4;
            const int size = rs & 15;
            if (size != 0) {
                if (size != 1 || in.bit() < 0) // libjpeg warns of a size other than 1
                    return Walk::Ended;
            } else if (run != 15) {
                // The run of ends of band counts this block too, taken off below once its
                // remaining corrections are read.
                scan.eobRun = 1 << run;
                if (run > 0) {
                    const int extra = in.bits(run);
                    if (extra < 0)
                        return Walk::Ended;
                    scan.eobRun += extra;
                }
                break;
            }
            // Walks the band reading a correction bit for each coefficient already nonzero,
            // counting down the run on zero ones; the new coefficient lands on the zero where the
            // run falls below 0, and 0xF0 passes 16 zeros.
            for (; k <= scan.end; ++k) {
                if (nonzero >> k & 1) {
                    if (!correct(k))
                        return Walk::Ended;
                } else if (--run < 0) {
                    break;
                }
            }
            if (size != 0) {
                // The band ran out before the run did, so there is no zero left to set.
                if (k > scan.end)
                    return Walk::PastBand;
                nonzero |= uint64_t{1} << k;
            }
        }
    }
    // In a run of ends of band, every nonzero coefficient left in the band still takes a
    // correction bit.
    if (scan.eobRun > 0) {
        for (; k <= scan.end; ++k)
            if (!correct(k))
                return Walk::Ended;
        --scan.eobRun;
    }
    return Walk::On;
}

} // namespace

JpegCodedData walk_coded_data(const std::string& bytes, const JpegFrame& frame)
{
    JpegCodedData found;
    // A frame of another kind, or one without components or size, is not walked and leaves found
    // as it was built.
    if ((!frame.progressive() && !frame.sequential()) || frame.components.empty() || frame.width <= 0 ||
        frame.height <= 0)
        return found;
    // The largest sampling factors size the MCU; a factor outside 1 to 4 stops the walk.
    int most[2] = {1, 1};
    for (const JpegFrame::Component& c : frame.components) {
        if (c.horizontal < 1 || c.horizontal > 4 || c.vertical < 1 || c.vertical > 4)
            return found;
        most[0] = std::max(most[0], c.horizontal);
        most[1] = std::max(most[1], c.vertical);
    }
    const auto up = [](size_t a, size_t b) { return (a + b - 1) / b; };
    // A 100 x 50 image with a 2 x 2 component has MCUs of 16 x 16: 7 wide, 4 high.
    const size_t mcusWide = up(static_cast<size_t>(frame.width), 8 * static_cast<size_t>(most[0]));
    const size_t mcusHigh = up(static_cast<size_t>(frame.height), 8 * static_cast<size_t>(most[1]));
    std::vector<Component> components;
    for (const JpegFrame::Component& c : frame.components) {
        Component component;
        component.id = c.id;
        component.horizontal = c.horizontal;
        component.vertical = c.vertical;
        component.blocksWide = mcusWide * static_cast<size_t>(c.horizontal);
        component.blocksHigh = mcusHigh * static_cast<size_t>(c.vertical);
        // The blocks a scan of the component alone codes, the scaled size rounded up to whole
        // blocks: at 100 wide, a factor 1 of 2 gives 50 pixels, 7 blocks, while blocksWide, padded
        // to MCUs, is 7. A factor 2 gives 13 blocks against 14.
        component.codedWide = up(up(static_cast<size_t>(frame.width) * static_cast<size_t>(c.horizontal),
                                    static_cast<size_t>(most[0])),
                                 8);
        component.codedHigh = up(up(static_cast<size_t>(frame.height) * static_cast<size_t>(c.vertical),
                                    static_cast<size_t>(most[1])),
                                 8);
        component.nonzero.assign(component.blocksWide * component.blocksHigh, 0);
        components.push_back(std::move(component));
    }

    // Indexed by class (0 DC, 1 AC) and table id 0 to 3.
    HuffmanTable tables[2][4]; // [DC, AC][id]
    int interval = 0;
    bool frameSeen = false;
    for_each_segment(bytes, [&](int marker, size_t at, size_t length) {
        const auto byte = [&](size_t offset) { return byte_at(bytes, at + offset); };
        // Start-of-frame markers, without the Huffman table (C4), reserved (C8) and arithmetic
        // conditioning (CC) segments.
        if (marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 && marker != 0xCC) {
            if (frameSeen)
                return false; // a second frame: libjpeg refuses it
            frameSeen = true;
        } else if (marker == 0xC4) {
            // A segment may define several tables, each a class and id byte, 16 counts and their
            // values; offset 2 skips the length field. A table defined again replaces the last.
            for (size_t table = 2; table + 17 <= length;) {
                const int kind = byte(table);
                // A class above 1 or an id above 3 stops the walk.
                if (kind >> 4 > 1 || (kind & 15) > 3)
                    return false;
                HuffmanTable& t = tables[kind >> 4][kind & 15];
                t = HuffmanTable{};
                t.defined = true;
                size_t count = 0;
                for (size_t i = 1; i <= 16; ++i) {
                    t.counts[i] = byte(table + i);
                    count += static_cast<size_t>(t.counts[i]);
                }
                for (size_t i = 0; i < count; ++i)
                    t.values.push_back(byte(table + 17 + i));
                table += 17 + count;
            }
        } else if (marker == 0xDD) {
            // An interval of 0 means no restart markers.
            interval = byte(2) << 8 | byte(3);
        } else if (marker == 0xDA) {
            // Each scanned component names a frame component by id and chooses its tables: DC in
            // the selector's high nibble, AC in its low.
            const int count = byte(2);
            std::vector<Component*> scanned;
            std::vector<int> selectors;
            for (int i = 0; i < count; ++i) {
                const int id = byte(3 + 2 * static_cast<size_t>(i));
                const auto found = std::find_if(components.begin(), components.end(),
                                                [&](const Component& c) { return c.id == id; });
                if (found == components.end())
                    return false;
                scanned.push_back(&*found);
                selectors.push_back(byte(4 + 2 * static_cast<size_t>(i)));
            }
            const size_t after = 3 + 2 * static_cast<size_t>(count);
            ScanState scan;
            scan.start = byte(after);
            scan.end = byte(after + 1);
            scan.high = byte(after + 2) >> 4;
            scan.low = byte(after + 2) & 15;
            // A progressive scan of AC coefficients must cover one component only.
            if (count < 1 || (frame.progressive() &&
                              (scan.end > 63 || scan.start > scan.end || (scan.start > 0 && count != 1))))
                return false;
            // The coded data begins just past the scan header segment.
            CodedBits in(bytes, at + length);
            const auto block = [&](size_t c, size_t row, size_t column) {
                Component& component = *scanned[c];
                uint64_t& nonzero = component.nonzero[row * component.blocksWide + column];
                if (!frame.progressive())
                    return sequential_block(in, tables[0][(selectors[c] >> 4) & 3],
                                            tables[1][selectors[c] & 3], nonzero);
                if (scan.start == 0)
                    return dc_block(in, scan, tables[0][(selectors[c] >> 4) & 3]);
                const HuffmanTable& ac = tables[1][selectors[c] & 3];
                if (!ac.defined)
                    return Walk::Ended;
                return scan.high == 0 ? ac_first_block(in, scan, ac, nonzero)
                                      : ac_refine_block(in, scan, ac, nonzero);
            };
            // The MCUs: one block of the component alone, else each
            // component's blocks of a whole MCU.
            const size_t wide = count == 1 ? scanned[0]->codedWide : mcusWide;
            const size_t high = count == 1 ? scanned[0]->codedHigh : mcusHigh;
            size_t mcu = 0;
            for (size_t y = 0; y < high; ++y)
                for (size_t x = 0; x < wide; ++x, ++mcu) {
                    // Every interval MCUs a marker must come next, else a stray is flagged; a
                    // non-restart marker ends the scan, and a run of ends of band does not cross a
                    // restart.
                    if (interval > 0 && mcu > 0 && mcu % static_cast<size_t>(interval) == 0) {
                        if (in.markerNext() < 0) {
                            found.strayAfterUnit = true;
                            return false;
                        }
                        if (!in.restart())
                            return false;
                        scan.eobRun = 0;
                    }
                    for (size_t c = 0; c < scanned.size(); ++c) {
                        const size_t h = count == 1 ? 1 : static_cast<size_t>(scanned[c]->horizontal);
                        const size_t v = count == 1 ? 1 : static_cast<size_t>(scanned[c]->vertical);
                        for (size_t by = 0; by < v; ++by)
                            for (size_t bx = 0; bx < h; ++bx) {
                                const Walk walk = block(c, y * v + by, x * h + bx);
                                if (walk == Walk::PastBand)
                                    found.runPastBand = true;
                                if (walk != Walk::On)
                                    return false;
                            }
                    }
                }
            // After the last MCU a marker must follow, and not a restart marker.
            const int next = in.markerNext();
            if (next < 0 || (next >= 0xD0 && next <= 0xD7))
                found.strayAfterUnit = true;
        }
        // Returning true asks for the next segment; each false above stops the walk there.
        return true;
    });
    return found;
}

} // namespace quorel::fuzz::image
