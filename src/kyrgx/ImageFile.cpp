#include "kyrgx/ImageFile.h"

#include "app/TextFile.h"

#include <stb/stb_image.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>
#include <zlib.h>

namespace fs = std::filesystem;

namespace kyrgx {

namespace {

uint32_t little_endian(const std::string& bytes, size_t at, size_t count)
{
    uint32_t value = 0;
    for (size_t i = 0; i < count; ++i)
        value |= static_cast<uint32_t>(static_cast<uint8_t>(bytes[at + i])) << (8 * i);
    return value;
}

uint32_t big_endian(const std::string& bytes, size_t at)
{
    uint32_t value = 0;
    for (size_t i = 0; i < 4; ++i)
        value = value << 8 | static_cast<uint8_t>(bytes[at + i]);
    return value;
}

// The bytes a BMP stored as plain rows needs (pixel data offset + rows), or 0
// when the file is no BMP or is run-length coded. The decoder takes every
// compression value but run-length (1, 2) as rows, those it does not know
// among them (refused after this check), and reads a header cut off by the
// end of the file on as zeros.
uint64_t bmp_declared_size(const std::string& file)
{
    if (file.size() < 2 || file[0] != 'B' || file[1] != 'M')
        return 0;
    std::string bytes = file.substr(0, 34);
    bytes.resize(34, '\0');
    const uint64_t offset = little_endian(bytes, 10, 4);
    const uint32_t header = little_endian(bytes, 14, 4);
    uint64_t width = 0;
    uint64_t height = 0;
    uint64_t bits = 0;
    if (header == 12) {
        width = little_endian(bytes, 18, 2);
        height = little_endian(bytes, 20, 2);
        bits = little_endian(bytes, 24, 2);
    } else {
        const uint32_t compression = little_endian(bytes, 30, 4);
        if (compression == 1 || compression == 2)
            return 0;
        const auto w = static_cast<int32_t>(little_endian(bytes, 18, 4));
        const auto h = static_cast<int32_t>(little_endian(bytes, 22, 4));
        width = static_cast<uint64_t>(w < 0 ? -static_cast<int64_t>(w) : w);
        height = static_cast<uint64_t>(h < 0 ? -static_cast<int64_t>(h) : h); // negative: top-down rows
        bits = little_endian(bytes, 28, 2);
    }
    const uint64_t stride = (width * bits + 31) / 32 * 4;
    return offset + stride * height;
}

// Why a BMP has no pixels, or empty: a width or height of 0. The decoder
// refuses such a file too, but only once the checks here have looked at its
// rows, and a width of 0 makes rows of 0 bytes, of which the file then holds
// as many as its height says (bmp_palette_refusal would walk them all).
std::string bmp_side_refusal(const std::string& file)
{
    if (file.size() < 2 || file[0] != 'B' || file[1] != 'M')
        return {};
    std::string head = file.substr(0, 26);
    head.resize(26, '\0'); // a header cut off is read on as zeros, as the decoder does
    int64_t width = 0;
    int64_t height = 0;
    if (little_endian(head, 14, 4) == 12) {
        width = little_endian(head, 18, 2);
        height = little_endian(head, 20, 2);
    } else {
        width = static_cast<int32_t>(little_endian(head, 18, 4));
        height = static_cast<int32_t>(little_endian(head, 22, 4));
    }
    if (width != 0 && height != 0)
        return {};
    return "it declares " + std::to_string(width) + " x " + std::to_string(height) + " pixels";
}

// Why the decoder cannot give the pixels of an indexed BMP (1, 4 or 8 bits a
// pixel, plain rows), or empty. It reads the palette's entries from the bytes
// between the header and the pixels, up to 256, but looks any pixel's entry
// up in its table of 256, whatever it read there: a pixel past the entries
// read, or a palette the pixels start inside of, would be whatever the
// decoder's stack held. It also misreads the palette of a 12-byte header. To
// be called only when the file holds every row (bmp_declared_size).
std::string bmp_palette_refusal(const std::string& file)
{
    if (file.size() < 2 || file[0] != 'B' || file[1] != 'M')
        return {};
    std::string head = file.substr(0, 34);
    head.resize(34, '\0'); // a header cut off is read on as zeros, as the decoder does
    const uint32_t header = little_endian(head, 14, 4);
    if (header == 12)
        return little_endian(head, 24, 2) < 24 ? "an indexed BMP with a 12-byte header" : "";
    const uint32_t bits = little_endian(head, 28, 2);
    if ((bits != 1 && bits != 4 && bits != 8) || little_endian(head, 30, 4) != 0)
        return {};
    const int64_t offset = little_endian(head, 10, 4);
    const int64_t entries = (offset - 14 - static_cast<int64_t>(header)) / 4;
    if (offset < 14 + static_cast<int64_t>(header))
        return "its pixels start inside its header";
    if (entries == 0 || entries > 256)
        return {}; // the decoder refuses these itself
    const auto w = static_cast<int32_t>(little_endian(head, 18, 4));
    const auto h = static_cast<int32_t>(little_endian(head, 22, 4));
    const uint64_t width = static_cast<uint64_t>(w < 0 ? -static_cast<int64_t>(w) : w);
    const uint64_t height = static_cast<uint64_t>(h < 0 ? -static_cast<int64_t>(h) : h);
    const uint64_t stride = (width * bits + 31) / 32 * 4;
    for (uint64_t y = 0; y < height; ++y) {
        const auto* row = reinterpret_cast<const uint8_t*>(file.data() + offset + y * stride);
        for (uint64_t x = 0; x < width; ++x) {
            const uint64_t bit = x * bits;
            const int index = row[bit / 8] >> (8 - bits - bit % 8) & ((1 << bits) - 1);
            if (index >= entries)
                return "a pixel of palette entry " + std::to_string(index) + ", past its " +
                       std::to_string(entries) + " entries";
        }
    }
    return {};
}

// Why a BMP's compression is none the format defines (0 to 6), or empty. The
// decoder compares the value as a signed number and reads one past 2^31 as
// plain rows.
std::string bmp_compression_refusal(const std::string& file)
{
    if (file.size() < 2 || file[0] != 'B' || file[1] != 'M')
        return {};
    std::string head = file.substr(0, 34);
    head.resize(34, '\0'); // a header cut off is read on as zeros, as the decoder does
    const uint32_t compression = little_endian(head, 30, 4);
    if (little_endian(head, 14, 4) < 40 || compression <= 6)
        return {};
    return "compression " + std::to_string(compression) + ", which the format does not define";
}

// Why the decoder cannot give the colours of a BMP of 16 or 32 bits a pixel
// as its colour masks say, or empty. It takes a mask of bits apart for the
// bits below its highest, reads the masks of bit fields after a 56-byte
// header where that header holds them, and takes the alpha mask of a
// 108- or 124-byte header for plain 16-bit rows, which have no alpha.
std::string bmp_mask_refusal(const std::string& file)
{
    if (file.size() < 2 || file[0] != 'B' || file[1] != 'M')
        return {};
    std::string head = file.substr(0, 70);
    head.resize(70, '\0'); // a header cut off is read on as zeros, as the decoder does
    const uint32_t header = little_endian(head, 14, 4);
    const uint32_t bits = little_endian(head, 28, 2);
    const uint32_t compression = little_endian(head, 30, 4);
    if (header < 40 || (bits != 16 && bits != 32))
        return {};
    const std::string masks = head.substr(54, 16);
    if (compression == 0)
        return bits == 16 && header >= 108 && little_endian(masks, 12, 4) != 0
                   ? "an alpha mask for plain 16-bit rows"
                   : "";
    if (compression != 3)
        return {};
    if (header == 56)
        return "bit fields in a 56-byte header";
    for (size_t at = 0; at < (header >= 108 ? 16u : 12u); at += 4) {
        const uint32_t mask = little_endian(masks, at, 4);
        const uint32_t low = mask & (~mask + 1); // its lowest bit
        if (mask != 0 && ((mask + low) & mask) != 0)
            return "a colour mask of bits apart";
    }
    return {};
}

// Reads a JPEG as the decoder does: a byte past the end reads as 0.
class JpegReader {
public:
    explicit JpegReader(const std::string& bytes) : bytes_(bytes) {}

    bool atEnd() const { return at_ >= bytes_.size(); }
    int byte() { return at_ < bytes_.size() ? static_cast<uint8_t>(bytes_[at_++]) : 0; }
    int word()
    {
        const int high = byte();
        return high << 8 | byte();
    }
    void skip(size_t count) { at_ = std::min(bytes_.size(), at_ + count); }
    // The next marker, fill bytes (0xFF) before it skipped; -1 when the next
    // byte starts none.
    int marker()
    {
        if (byte() != 0xFF)
            return -1;
        int code = 0xFF;
        while (code == 0xFF && !atEnd())
            code = byte();
        return code == 0xFF ? -1 : code;
    }
    // Skips coded data up to the marker that ends it (a 0xFF not followed by a
    // stuffed 0, restart markers included in the data) and returns that
    // marker, or -1 at the end of the file. Sets filledZero when the data
    // holds fill bytes before a stuffed 0 (0xFF 0xFF ... 0x00), which the
    // format has only before a marker.
    int markerAfterCodedData(bool& filledZero)
    {
        while (!atEnd()) {
            if (byte() != 0xFF)
                continue;
            int code = 0xFF;
            int fill = -1;
            while (code == 0xFF && !atEnd()) {
                code = byte();
                ++fill;
            }
            filledZero = filledZero || (code == 0 && fill > 0);
            if (code != 0 && code != 0xFF && (code < 0xD0 || code > 0xD7))
                return code;
        }
        return -1;
    }

private:
    const std::string& bytes_;
    size_t at_ = 0;
};

// What the decoder would do with the Huffman tables of a JPEG, whether its
// scans set every component, and the first scan the format forbids.
struct JpegHuffmanTables {
    int mostCodes = 0;     // the most codes in one table; 0 for no JPEG
    std::string undefined; // a table a scan decodes with before the file defines it
    // A component of the frame whose blocks no scan sets (in a progressive
    // frame, no first pass over its DC coefficients): the decoder does not
    // clear the memory of a component's blocks and would give what lay there.
    // Found only when the walk reaches the end of the image.
    int unscanned = -1;
    // A table or scan the format forbids, which the decoder reads all the
    // same: a Huffman table giving a code of all ones (which the format
    // leaves unused), a component with a quantisation table the file has not
    // defined (the decoder keeps its tables in memory it does not clear), a
    // quantisation table of a progressive frame given other values after the
    // first scan of a component that uses it (the decoder dequantises every
    // block at the end of the image, with the tables it holds then), a
    // component a scan lists twice or a sequential frame codes in a second
    // scan (the last coding wins), a frame listing a component id twice, a
    // scan listing its components out of the frame's order or whose coding
    // unit holds more than the format's 10 blocks, progressive scan
    // parameters out of the format's bounds or out of the order of their
    // bands (a refinement from another bit than its band was sent down to,
    // a first pass over coefficients already sent), coded data holding fill
    // bytes before a stuffed zero (the decoder reads them as one 0xFF of
    // data, libjpeg not always).
    std::string forbidden;
};

// Why a progressive scan's parameters break the format, or empty: the
// spectral band (start, end), the previous and the new point transform
// (high, low), and the bit each coefficient of each of the scan's components
// was last sent down to (-1: not sent yet), which the scan moves on.
std::string progressive_scan_fault(int start, int end, int high, int low, int count,
                                   const std::vector<std::vector<int>*>& sentTo, const int* ids)
{
    const bool bounds = start > end || end > 63 || (start == 0 && end != 0) || (start > 0 && count != 1) ||
                        low > 13 || (high != 0 && low != high - 1);
    if (bounds)
        return "progressive scan parameters Ss=" + std::to_string(start) + " Se=" + std::to_string(end) +
               " Ah=" + std::to_string(high) + " Al=" + std::to_string(low) + ", which the format forbids";
    for (int i = 0; i < count; ++i) {
        std::vector<int>& bits = *sentTo[i];
        const std::string component = "its component " + std::to_string(ids[i]);
        if (start > 0 && bits[0] < 0)
            return "a scan sends AC coefficients of " + component + " before its DC coefficients";
        for (int k = start; k <= end; ++k) {
            // A first pass (high 0) sends a coefficient not sent yet; the
            // decoder's first pass over DC clears the block's AC
            // coefficients already sent.
            if (high == 0 && bits[k] >= 0)
                return "a scan sends coefficient " + std::to_string(k) + " of " + component +
                       " again, which was sent down to bit " + std::to_string(bits[k]);
            if (high != 0 && high != bits[k])
                return "a scan refines coefficient " + std::to_string(k) + " of " + component + " from bit " +
                       std::to_string(high) + ", which was " +
                       (bits[k] < 0 ? std::string("not sent yet")
                                    : "sent down to bit " + std::to_string(bits[k]));
        }
        std::fill(bits.begin() + start, bits.begin() + end + 1, low);
    }
    return {};
}

// The decoder builds each table into arrays of 256 codes before it checks one:
// a table of more writes past them. It keeps its tables in memory it does not
// clear, so a scan that decodes with a table the file has not defined reads
// whatever lies there as codes and indexes past its arrays. The segments are
// walked as the decoder walks them (fill bytes before markers, coded data
// between them, a segment cut off by the end of the file read on as zeros),
// so that every table it would build or use is seen.
JpegHuffmanTables jpeg_huffman_tables(const std::string& bytes)
{
    JpegHuffmanTables tables;
    JpegReader in(bytes);
    if (in.marker() != 0xD8)
        return tables;
    bool defined[2][4] = {}; // [DC, AC][table]
    bool quantisation[4] = {};
    std::vector<int> quantisationValues[4]; // each table's values as last defined
    bool progressive = false;
    bool frame = false;
    std::vector<int> components;                 // of the frame, by id
    std::vector<int> quantisedBy;                // the quantisation table of each
    std::vector<std::vector<int>> quantisedWith; // its table's values at its first scan (empty: none yet)
    std::vector<int> blocksPerUnit;              // the blocks of each in a coding unit of several components
    std::vector<std::vector<int>> sentTo;        // the bit each coefficient of each was sent down to
    std::vector<int> scanned;                    // those whose blocks a scan sets
    int marker = in.marker();
    while (marker != 0xD9 && !in.atEnd()) {
        if (marker == -1) { // the decoder looks on for the next marker
            marker = in.marker();
            continue;
        }
        if (marker == 0xC4) {
            int left = in.word() - 2;
            while (left > 0) {
                const int kind = in.byte();
                if (kind >> 4 > 1 || (kind & 15) > 3)
                    return tables; // the decoder stops here
                int codes = 0;
                int next = 0; // one past the last code of the length, counted up as the format does
                int full = 0; // the first length whose codes reach the code of all ones
                for (int length = 1; length <= 16; ++length) {
                    const int count = in.byte();
                    codes += count;
                    next = (next << 1) + count;
                    if (count > 0 && next >= 1 << length && full == 0)
                        full = length;
                }
                tables.mostCodes = std::max(tables.mostCodes, codes);
                if (full > 0) {
                    tables.forbidden = "a Huffman table's codes of " + std::to_string(full) +
                                       " bits reach the code of all ones, which the format leaves unused";
                    return tables;
                }
                defined[kind >> 4][kind & 15] = true;
                in.skip(static_cast<size_t>(codes));
                left -= 17 + codes;
            }
            if (left != 0)
                return tables;
        } else if (marker == 0xDA) {
            const int length = in.word();
            const int count = in.byte();
            if (count < 1 || count > 4 || length != 6 + 2 * count)
                return tables; // the decoder refuses the scan
            int selectors[4] = {};
            int scanComponents[4] = {};
            std::vector<std::vector<int>*> scanSentTo;
            size_t previous = 0; // the frame's index of the scan's previous component
            int unitBlocks = 0;  // the blocks of a coding unit of the scan
            for (int i = 0; i < count; ++i) {
                scanComponents[i] = in.byte();
                selectors[i] = in.byte();
                if (selectors[i] >> 4 > 3 || (selectors[i] & 15) > 3)
                    return tables;
                const auto found = std::find(components.begin(), components.end(), scanComponents[i]);
                if (found == components.end())
                    return tables; // the decoder refuses a scan of a component the frame lacks
                const auto index = static_cast<size_t>(found - components.begin());
                const std::string component = "its component " + std::to_string(scanComponents[i]);
                unitBlocks += blocksPerUnit[index];
                if (std::find(scanComponents, scanComponents + i, scanComponents[i]) != scanComponents + i)
                    tables.forbidden = "a scan lists " + component + " twice";
                else if (i > 0 && index < previous)
                    tables.forbidden = "a scan lists " + component + " out of the frame's order";
                else if (count > 1 && i == count - 1 && unitBlocks > 10)
                    tables.forbidden =
                        "a scan's coding unit holds " + std::to_string(unitBlocks) + " blocks, more than 10";
                else if (!progressive &&
                         std::find(scanned.begin(), scanned.end(), scanComponents[i]) != scanned.end())
                    tables.forbidden = "a second scan codes " + component + " of a sequential frame";
                else if (!quantisation[quantisedBy[index]])
                    tables.forbidden = component + " uses quantisation table " +
                                       std::to_string(quantisedBy[index]) +
                                       ", which the file does not define";
                if (!tables.forbidden.empty())
                    return tables;
                if (quantisedWith[index].empty())
                    quantisedWith[index] = quantisationValues[quantisedBy[index]];
                previous = index;
                scanSentTo.push_back(&sentTo[index]);
            }
            const int start = in.byte();
            const int end = in.byte();
            const int approximation = in.byte();
            if (progressive) {
                tables.forbidden = progressive_scan_fault(start, end, approximation >> 4, approximation & 15,
                                                          count, scanSentTo, scanComponents);
                if (!tables.forbidden.empty())
                    return tables;
            }
            if (!progressive || (start == 0 && approximation >> 4 == 0))
                scanned.insert(scanned.end(), scanComponents, scanComponents + count);
            // A progressive scan decodes with the DC tables in the first pass
            // over the DC coefficients (a refinement reads plain bits) and
            // with the AC tables otherwise; a sequential scan with both.
            const bool dc = !progressive || (start == 0 && approximation >> 4 == 0);
            const bool ac = !progressive || start != 0;
            for (int i = 0; i < count; ++i) {
                const int table = selectors[i];
                if (dc && !defined[0][table >> 4])
                    tables.undefined = "DC " + std::to_string(table >> 4);
                else if (ac && !defined[1][table & 15])
                    tables.undefined = "AC " + std::to_string(table & 15);
                if (!tables.undefined.empty())
                    return tables;
            }
            bool filledZero = false;
            marker = in.markerAfterCodedData(filledZero);
            if (filledZero) {
                tables.forbidden = "its coded data holds fill bytes before a stuffed zero";
                return tables;
            }
            continue;
        } else if (marker == 0xDB || marker == 0xDD || marker == 0xDC || marker == 0xFE ||
                   (marker >= 0xE0 && marker <= 0xEF) || (marker >= 0xC0 && marker <= 0xC2)) {
            const int length = in.word();
            if (length < 2)
                return tables;
            if (marker == 0xDB) {
                int left = length - 2;
                while (left > 0) {
                    const int kind = in.byte(); // precision, table
                    if (kind >> 4 > 1 || (kind & 15) > 3)
                        return tables; // the decoder refuses it
                    const int table = kind & 15;
                    quantisation[table] = true;
                    std::vector<int>& values = quantisationValues[table];
                    values.resize(64);
                    for (int& value : values)
                        value = kind >> 4 ? in.word() : in.byte();
                    for (size_t c = 0; c < components.size() && progressive; ++c)
                        if (quantisedBy[c] == table && !quantisedWith[c].empty() &&
                            quantisedWith[c] != values) {
                            tables.forbidden = "quantisation table " + std::to_string(table) +
                                               " changes after the first scan of its component " +
                                               std::to_string(components[c]) + ", which uses it";
                            return tables;
                        }
                    left -= kind >> 4 ? 129 : 65;
                }
                if (left != 0)
                    return tables;
            } else if (marker >= 0xC0 && marker <= 0xC2 && !frame) {
                frame = true;
                progressive = marker == 0xC2;
                in.skip(5); // precision, height, width
                const int count = in.byte();
                if (length != 8 + 3 * count)
                    return tables; // the decoder refuses the frame
                for (int i = 0; i < count; ++i) {
                    const int id = in.byte();
                    if (std::find(components.begin(), components.end(), id) != components.end()) {
                        tables.forbidden = "its frame lists component " + std::to_string(id) + " twice";
                        return tables;
                    }
                    components.push_back(id);
                    const int sampling = in.byte();
                    blocksPerUnit.push_back((sampling >> 4) * (sampling & 15));
                    quantisedBy.push_back(in.byte());
                    if (quantisedBy.back() > 3)
                        return tables; // the decoder refuses the frame
                }
                sentTo.assign(components.size(), std::vector<int>(64, -1));
                quantisedWith.assign(components.size(), {});
            } else {
                in.skip(static_cast<size_t>(length - 2));
            }
        } else {
            return tables; // a marker the decoder does not know ends its reading
        }
        marker = in.marker();
    }
    for (const int component : components)
        if (std::find(scanned.begin(), scanned.end(), component) == scanned.end()) {
            tables.unscanned = component;
            break;
        }
    return tables;
}

constexpr char PNG_SIGNATURE[] = "\x89PNG\r\n\x1a\n";

// The first chunk of a PNG whose data runs past the end of the file, as its
// offset and declared length; nullopt when every chunk up to the end chunk
// fits, or the file is no PNG. The decoder allocates what a data chunk
// declares before it reads it.
std::optional<std::pair<size_t, uint32_t>> png_chunk_past_end(const std::string& bytes)
{
    if (bytes.compare(0, 8, PNG_SIGNATURE, 8) != 0)
        return std::nullopt;
    size_t at = 8;
    // A chunk whose data fits but whose checksum is cut off puts the next
    // chunk past the end: no more chunks then.
    while (at + 8 <= bytes.size()) {
        const uint32_t length = big_endian(bytes, at);
        if (length > bytes.size() - at - 8)
            return std::pair{at, length};
        if (bytes.compare(at + 4, 4, "IEND") == 0)
            break;
        at += 12 + static_cast<size_t>(length); // type, data, checksum
    }
    return std::nullopt;
}

// Why a PNG's header is not what the format makes it, or empty: its first
// chunk is no header of 13 bytes with its checksum (the decoder refuses such
// a file by itself, without a reason), or it gives a bit depth its colour
// type does not have: the decoder reads grey with alpha and RGB with or
// without alpha at 1, 2 and 4 bits too, which the format has only at 8 and
// 16. To be called only when every chunk fits the file.
std::string png_header_refusal(const std::string& bytes)
{
    if (bytes.compare(0, 8, PNG_SIGNATURE, 8) != 0)
        return {};
    if (bytes.size() < 16 || bytes.compare(12, 4, "IHDR") != 0)
        return "its first chunk is not its header";
    if (big_endian(bytes, 8) != 13)
        return "its header holds " + std::to_string(big_endian(bytes, 8)) + " bytes, where the format has 13";
    if (bytes.size() < 33)
        return "its header is cut short of its checksum";
    const int depth = static_cast<uint8_t>(bytes[24]);
    const int colour = static_cast<uint8_t>(bytes[25]);
    const bool allowed = colour == 0   ? depth == 1 || depth == 2 || depth == 4 || depth == 8 || depth == 16
                         : colour == 3 ? depth == 1 || depth == 2 || depth == 4 || depth == 8
                         : colour == 2 || colour == 4 || colour == 6 ? depth == 8 || depth == 16
                                                                     : true; // the decoder refuses others
    if (allowed)
        return {};
    return "bit depth " + std::to_string(depth) + " for colour type " + std::to_string(colour) +
           ", which the format does not allow";
}

// Why a PNG's end chunk is not what the format makes it, or empty: the
// decoder stops at the end chunk's type and reads neither its length nor its
// checksum, so it would take a file whose end chunk holds data or is cut
// short. To be called only when every chunk before it fits the file.
std::string png_end_refusal(const std::string& bytes)
{
    if (bytes.compare(0, 8, PNG_SIGNATURE, 8) != 0)
        return {};
    for (size_t at = 8; at + 8 <= bytes.size();) {
        const uint32_t length = big_endian(bytes, at);
        if (bytes.compare(at + 4, 4, "IEND") == 0) {
            if (length != 0)
                return "its end chunk holds " + std::to_string(length) + " bytes, which the format has empty";
            if (bytes.size() - at < 12)
                return "its end chunk is cut short of its checksum";
            return {};
        }
        at += 12 + static_cast<size_t>(length);
    }
    return {};
}

// The chunk type as text: its letters, any other byte as \xNN.
std::string png_chunk_name(const std::string& bytes, size_t at)
{
    static constexpr char digits[] = "0123456789ABCDEF";
    std::string name;
    for (size_t i = at; i < at + 4; ++i) {
        const auto c = static_cast<uint8_t>(bytes[i]);
        if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'))
            name += static_cast<char>(c);
        else
            name += std::string("\\x") + digits[c >> 4] + digits[c & 15];
    }
    return name;
}

// Why a PNG holds a critical chunk (one whose type starts with a capital)
// that the format does not define, or empty. The decoder refuses most such
// chunks by itself, without a reason, but takes "CgBI" wherever it stands:
// it then inflates the stream without its zlib header, as far as it runs, so
// that a stream that is both a zlib stream of exactly the rows and a raw one
// of a gigabyte passes the bound on the stream (png_data_refusal) and costs
// seconds and a gigabyte of memory. The decoder reads no chunk past the end
// chunk. To be called only when every chunk fits the file.
std::string png_critical_chunk_refusal(const std::string& bytes)
{
    if (bytes.compare(0, 8, PNG_SIGNATURE, 8) != 0)
        return {};
    for (size_t at = 8; at + 8 <= bytes.size();) {
        const uint32_t length = big_endian(bytes, at);
        const std::string type = bytes.substr(at + 4, 4);
        if (type == "IEND")
            break;
        if ((static_cast<uint8_t>(type[0]) & 0x20) == 0 && type != "IHDR" && type != "PLTE" && type != "IDAT")
            return "a critical chunk " + png_chunk_name(bytes, at + 4) + ", which the format does not define";
        at += 12 + static_cast<size_t>(length);
    }
    return {};
}

// Why a PNG's transparency chunk is none the format allows, or empty: a
// grey key of other than 2 bytes or an RGB one of other than 6, a chunk in
// an image of an alpha channel, more alphas than the palette's entries, one
// before the palette or after the compressed pixels, or a second chunk. The
// decoder refuses each but a second chunk by itself, without a reason; of
// several chunks it takes the last (the format's library the first). To be
// called only when every chunk fits the file.
std::string png_transparency_refusal(const std::string& bytes)
{
    if (bytes.compare(0, 8, PNG_SIGNATURE, 8) != 0 || bytes.size() < 33 ||
        bytes.compare(12, 4, "IHDR") != 0 || big_endian(bytes, 8) != 13)
        return {};
    const int colour = static_cast<uint8_t>(bytes[25]);
    int64_t entries = -1; // of the last palette, none yet
    bool data = false;
    bool seen = false;
    for (size_t at = 8; at + 8 <= bytes.size(); at += 12 + static_cast<size_t>(big_endian(bytes, at))) {
        const uint32_t length = big_endian(bytes, at);
        const std::string type = bytes.substr(at + 4, 4);
        if (type == "IEND")
            break;
        if (type == "PLTE")
            entries = length / 3;
        else if (type == "IDAT")
            data = true;
        if (type != "tRNS")
            continue;
        const std::string holds =
            "its transparency chunk holds " + std::to_string(length) + (length == 1 ? " byte" : " bytes");
        if (seen)
            return "a second transparency chunk, which the format does not allow";
        seen = true;
        if (data)
            return "its transparency chunk comes after its compressed pixels";
        if (colour == 4 || colour == 6)
            return "a transparency chunk for colour type " + std::to_string(colour) +
                   ", which has an alpha channel";
        if (colour == 0 && length != 2)
            return holds + ", where the format has 2 for colour type 0";
        if (colour == 2 && length != 6)
            return holds + ", where the format has 6 for colour type 2";
        if (colour == 3 && entries < 0)
            return "its transparency chunk comes before its palette";
        if (colour == 3 && length > entries)
            return holds + ", more than its " + std::to_string(entries) + " palette entries";
    }
    return {};
}

// The bytes of filtered rows a PNG's header asks for: each row (of each pass
// of an interlaced file; a pass without pixels has none) a filter byte and
// its samples packed into whole bytes. 0 when the first chunk is no header
// of 13 bytes, or for a header the decoder does not read. To be called only
// when the image is within the size limits.
uint64_t png_rows_size(const std::string& bytes)
{
    if (bytes.compare(0, 8, PNG_SIGNATURE, 8) != 0 || bytes.size() < 33 ||
        bytes.compare(12, 4, "IHDR") != 0 || big_endian(bytes, 8) != 13)
        return 0;
    const uint64_t width = big_endian(bytes, 16);
    const uint64_t height = big_endian(bytes, 20);
    const uint64_t depth = static_cast<uint8_t>(bytes[24]);
    const int colour = static_cast<uint8_t>(bytes[25]);
    const int interlace = static_cast<uint8_t>(bytes[28]);
    const uint64_t channels = colour == 0 || colour == 3 ? 1
                              : colour == 2              ? 3
                              : colour == 4              ? 2
                              : colour == 6              ? 4
                                                         : 0;
    if (channels == 0 || interlace > 1 || width > MAX_IMAGE_SIDE || height > MAX_IMAGE_SIDE)
        return 0;
    struct Pass {
        uint64_t x, y, xStep, yStep;
    };
    static constexpr Pass passes[] = {{0, 0, 8, 8}, {4, 0, 8, 8}, {0, 4, 4, 8}, {2, 0, 4, 4},
                                      {0, 2, 2, 4}, {1, 0, 2, 2}, {0, 1, 1, 2}};
    static constexpr Pass whole{0, 0, 1, 1};
    uint64_t size = 0;
    for (int i = 0; i < (interlace == 1 ? 7 : 1); ++i) {
        const Pass& p = interlace == 1 ? passes[i] : whole;
        const uint64_t columns = width > p.x ? (width - p.x + p.xStep - 1) / p.xStep : 0;
        const uint64_t rows = height > p.y ? (height - p.y + p.yStep - 1) / p.yStep : 0;
        if (columns > 0)
            size += rows * (1 + (columns * channels * depth + 7) / 8);
    }
    return size;
}

// Why the decoder cannot give a PNG's pixels from its compressed data, or
// empty. Its inflater reads the deflate distance codes 30 and 31, which the
// format leaves unused, as a distance of 0 and copies bytes it has not
// written yet into the pixels; it reads no checksum either, and reads on past
// the end of data cut short. It also inflates the whole stream into memory,
// however far it runs past the rows the image needs (rows, png_rows_size):
// a file of a megabyte can hold a gigabyte of them. The data of the image
// chunks is inflated here first, never more than one byte past the rows, and
// the file refused when it is corrupt, ends before its stream, or its stream
// holds more or fewer bytes than the rows. To be called only when every
// chunk fits the file, the header is one the decoder reads (rows is 0 for
// none: refused) and the image is within the size limits.
std::string png_data_refusal(const std::string& bytes, uint64_t rows)
{
    if (bytes.compare(0, 8, PNG_SIGNATURE, 8) != 0)
        return {};
    if (rows == 0)
        return "its header gives no rows";
    z_stream z{};
    if (inflateInit(&z) != Z_OK)
        return "zlib does not start";
    std::string error;
    std::vector<Bytef> scratch(size_t{1} << 16);
    uint64_t inflated = 0;
    bool data = false;
    bool ended = false;
    for (size_t at = 8; at + 8 <= bytes.size() && !ended && error.empty();) {
        const uint32_t length = big_endian(bytes, at);
        if (bytes.compare(at + 4, 4, "IEND") == 0)
            break;
        if (bytes.compare(at + 4, 4, "IDAT") == 0) {
            data = true;
            z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(bytes.data() + at + 8));
            z.avail_in = length;
            for (;;) {
                // Room for one byte past the rows at most: the stream is
                // refused there, however much more it would give.
                const auto room = static_cast<uInt>(std::min<uint64_t>(scratch.size(), rows + 1 - inflated));
                z.next_out = scratch.data();
                z.avail_out = room;
                const int result = inflate(&z, Z_NO_FLUSH);
                inflated += room - z.avail_out;
                if (inflated > rows) {
                    error = "its compressed pixels hold more than the " + std::to_string(rows) +
                            " bytes of its rows";
                    break;
                }
                if (result == Z_STREAM_END) {
                    ended = true;
                    break;
                }
                if (result == Z_BUF_ERROR)
                    break; // this chunk's data taken whole: on to the next
                if (result != Z_OK) {
                    error =
                        std::string("its compressed pixels are corrupt: ") + (z.msg ? z.msg : "zlib error");
                    break;
                }
                if (z.avail_in == 0 && z.avail_out > 0)
                    break; // all of this chunk given out
            }
        }
        at += 12 + static_cast<size_t>(length);
    }
    if (error.empty() && data && !ended) // the decoder would read on past the end as zeros
        error = "its compressed pixels end before their stream does";
    else if (error.empty() && ended && inflated < rows)
        error = "its compressed pixels hold " + std::to_string(inflated) + " bytes, its rows " +
                std::to_string(rows);
    inflateEnd(&z);
    return error;
}

// Unfilters the rows of a PNG of palette indices as they are inflated (each
// pass of an interlaced file on its own, its first row against a row of
// zeros) and finds the first pixel whose index is past the palette's entries.
class PngIndexScan {
public:
    PngIndexScan(uint32_t width, uint32_t height, int depth, bool interlaced, uint32_t entries)
        : width_(width), height_(height), depth_(depth), interlaced_(interlaced), entries_(entries)
    {
        startPass(0);
    }

    // Takes the next inflated bytes; false once nothing more is wanted: every
    // row was seen, a pixel past the palette was found, or a row's filter is
    // none the format has (the decoder refuses the file then).
    bool feed(const uint8_t* bytes, size_t count)
    {
        for (size_t i = 0; i < count && !done_; ++i) {
            if (filter_ < 0) {
                filter_ = bytes[i];
                if (filter_ > 4)
                    done_ = true;
                continue;
            }
            row_[filled_++] = bytes[i];
            if (filled_ == row_.size())
                endRow();
        }
        return !done_;
    }

    // The first index past the palette, or -1.
    int pastPalette() const { return past_; }

private:
    void startPass(int pass)
    {
        struct Pass {
            uint32_t x, y, xStep, yStep;
        };
        static constexpr Pass passes[] = {{0, 0, 8, 8}, {4, 0, 8, 8}, {0, 4, 4, 8}, {2, 0, 4, 4},
                                          {0, 2, 2, 4}, {1, 0, 2, 2}, {0, 1, 1, 2}};
        static constexpr Pass whole{0, 0, 1, 1};
        for (pass_ = pass; pass_ < (interlaced_ ? 7 : 1); ++pass_) {
            const Pass& p = interlaced_ ? passes[pass_] : whole;
            columns_ = (width_ - std::min(width_, p.x) + p.xStep - 1) / p.xStep;
            rowsLeft_ = (height_ - std::min(height_, p.y) + p.yStep - 1) / p.yStep;
            if (columns_ > 0 && rowsLeft_ > 0) {
                const size_t rowBytes = (static_cast<size_t>(columns_) * depth_ + 7) / 8;
                prior_.assign(rowBytes, 0);
                row_.assign(rowBytes, 0);
                filled_ = 0;
                filter_ = -1;
                return;
            }
        }
        done_ = true;
    }

    void endRow()
    {
        for (size_t i = 0; i < row_.size(); ++i) {
            const int a = i > 0 ? row_[i - 1] : 0; // one byte a pixel or less: the byte to the left
            const int b = prior_[i];
            const int c = i > 0 ? prior_[i - 1] : 0;
            int predictor = 0;
            if (filter_ == 1)
                predictor = a;
            else if (filter_ == 2)
                predictor = b;
            else if (filter_ == 3)
                predictor = (a + b) / 2;
            else if (filter_ == 4) {
                const int p = a + b - c;
                const int pa = std::abs(p - a);
                const int pb = std::abs(p - b);
                const int pc = std::abs(p - c);
                predictor = pa <= pb && pa <= pc ? a : pb <= pc ? b : c;
            }
            row_[i] = static_cast<uint8_t>(row_[i] + predictor);
        }
        const int mask = (1 << depth_) - 1;
        for (uint32_t x = 0; x < columns_; ++x) {
            const size_t bit = static_cast<size_t>(x) * depth_;
            const int index = row_[bit / 8] >> (8 - depth_ - static_cast<int>(bit % 8)) & mask;
            if (static_cast<uint32_t>(index) >= entries_) {
                past_ = index;
                done_ = true;
                return;
            }
        }
        std::swap(prior_, row_);
        filled_ = 0;
        filter_ = -1;
        if (--rowsLeft_ == 0)
            startPass(pass_ + 1);
    }

    uint32_t width_;
    uint32_t height_;
    int depth_;
    bool interlaced_;
    uint32_t entries_;
    int pass_ = 0;
    uint32_t columns_ = 0;
    uint32_t rowsLeft_ = 0;
    std::vector<uint8_t> prior_;
    std::vector<uint8_t> row_;
    size_t filled_ = 0;
    int filter_ = -1;
    int past_ = -1;
    bool done_ = false;
};

// Why a PNG of palette indices has a pixel past its palette, or empty. The
// format forbids such a pixel; the decoder looks every index up in a table of
// 256 entries of which it set only those the palette gave, so such a pixel
// would be whatever its stack held. The decoder takes the last palette chunk
// before the end chunk. To be called only when the compressed pixels inflate
// whole and the image is within the size limits.
std::string png_palette_refusal(const std::string& bytes)
{
    if (bytes.compare(0, 8, PNG_SIGNATURE, 8) != 0 || bytes.size() < 33 ||
        bytes.compare(12, 4, "IHDR") != 0 || big_endian(bytes, 8) != 13)
        return {};
    const int depth = static_cast<uint8_t>(bytes[24]);
    const int interlace = static_cast<uint8_t>(bytes[28]);
    if (bytes[25] != 3 || (depth != 1 && depth != 2 && depth != 4 && depth != 8) || interlace > 1)
        return {};
    int64_t entries = -1;
    for (size_t at = 8; at + 8 <= bytes.size();) {
        const uint32_t length = big_endian(bytes, at);
        if (bytes.compare(at + 4, 4, "IEND") == 0)
            break;
        if (bytes.compare(at + 4, 4, "PLTE") == 0)
            entries = length / 3;
        at += 12 + static_cast<size_t>(length);
    }
    // No palette, or one the decoder refuses; or every index the depth can
    // hold has its entry.
    if (entries < 0 || entries > 256 || entries >= int64_t{1} << depth)
        return {};
    PngIndexScan scan(big_endian(bytes, 16), big_endian(bytes, 20), depth, interlace == 1,
                      static_cast<uint32_t>(entries));
    z_stream z{};
    if (inflateInit(&z) != Z_OK)
        return "zlib does not start";
    std::vector<Bytef> scratch(size_t{1} << 16);
    bool wanted = true;
    int result = Z_OK;
    for (size_t at = 8; at + 8 <= bytes.size() && wanted && result == Z_OK;) {
        const uint32_t length = big_endian(bytes, at);
        if (bytes.compare(at + 4, 4, "IEND") == 0)
            break;
        if (bytes.compare(at + 4, 4, "IDAT") == 0) {
            z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(bytes.data() + at + 8));
            z.avail_in = length;
            do {
                z.next_out = scratch.data();
                z.avail_out = static_cast<uInt>(scratch.size());
                result = inflate(&z, Z_NO_FLUSH);
                wanted = scan.feed(scratch.data(), scratch.size() - z.avail_out);
            } while (wanted && result == Z_OK && (z.avail_in > 0 || z.avail_out == 0));
            if (result == Z_BUF_ERROR)
                result = Z_OK; // this chunk's data taken whole: on to the next
        }
        at += 12 + static_cast<size_t>(length);
    }
    inflateEnd(&z);
    if (scan.pastPalette() < 0)
        return {};
    return "a pixel of palette entry " + std::to_string(scan.pastPalette()) + ", past its " +
           std::to_string(entries) + (entries == 1 ? " entry" : " entries");
}

// The file with the grey key of a PNG's transparency cut to the bits of its
// depth, or nullopt when nothing changes. The format has a decoder clear the
// key's bits above the depth before comparing it with the pixels; the
// decoder compares them all, so a 2-bit file whose key 0x00FE means grey 2
// had no pixel transparent. The chunk's checksum stays as it was: the
// decoder reads none.
std::optional<std::string> png_grey_key_masked(const std::string& bytes)
{
    if (bytes.compare(0, 8, PNG_SIGNATURE, 8) != 0 || bytes.size() < 26 || bytes.compare(12, 4, "IHDR") != 0)
        return std::nullopt;
    const int depth = static_cast<uint8_t>(bytes[24]);
    if (bytes[25] != 0 || depth >= 8)
        return std::nullopt;
    for (size_t at = 8; at + 8 <= bytes.size();) {
        const uint32_t length = big_endian(bytes, at);
        if (bytes.compare(at + 4, 4, "IDAT") == 0 || bytes.compare(at + 4, 4, "IEND") == 0)
            break; // the decoder refuses a transparency chunk after the data
        if (bytes.compare(at + 4, 4, "tRNS") == 0 && length == 2 && at + 10 <= bytes.size()) {
            const auto mask = static_cast<char>((1 << depth) - 1);
            if (bytes[at + 8] == 0 && (bytes[at + 9] & ~mask) == 0)
                return std::nullopt;
            std::string masked = bytes;
            masked[at + 8] = 0;
            masked[at + 9] = static_cast<char>(masked[at + 9] & mask);
            return masked;
        }
        at += 12 + static_cast<size_t>(length);
    }
    return std::nullopt;
}

[[noreturn]] void refuse(const fs::path& path, const std::string& reason)
{
    throw std::runtime_error("Failed to decode image: " + path.string() +
                             (reason.empty() ? "" : " (" + reason + ")"));
}

} // namespace

DecodedImage decode_image_file(const fs::path& path)
{
    // Refuses folders, FIFOs, devices and files past the cap without waiting on them.
    const std::optional<std::string> read = app::read_file_bytes(path.string(), MAX_IMAGE_FILE_BYTES);
    if (!read)
        throw std::runtime_error("File does not exist: " + path.string());
    const std::string& bytes = *read;
    if (bytes.empty() || bytes.size() > static_cast<size_t>(INT32_MAX))
        refuse(path, "");
    const int length = static_cast<int>(bytes.size());

    if (const std::string side = bmp_side_refusal(bytes); !side.empty())
        refuse(path, side);
    const uint64_t declared = bmp_declared_size(bytes);
    if (declared > bytes.size())
        refuse(path, "the file has " + std::to_string(bytes.size()) + " bytes, its header declares " +
                         std::to_string(declared));

    if (const std::string compression = bmp_compression_refusal(bytes); !compression.empty())
        refuse(path, compression);
    if (const std::string palette = bmp_palette_refusal(bytes); !palette.empty())
        refuse(path, palette);
    if (const std::string masks = bmp_mask_refusal(bytes); !masks.empty())
        refuse(path, masks);

    // Before the decoder reads even the header: it builds the tables found
    // before the frame header then.
    const JpegHuffmanTables huffman = jpeg_huffman_tables(bytes);
    if (huffman.mostCodes > 256)
        refuse(path, "a Huffman table has " + std::to_string(huffman.mostCodes) + " codes, more than 256");
    if (!huffman.undefined.empty())
        refuse(path, "a scan uses Huffman table " + huffman.undefined + ", which the file does not define");
    if (!huffman.forbidden.empty())
        refuse(path, huffman.forbidden);
    if (huffman.unscanned >= 0)
        refuse(path, "no scan sets the blocks of its component " + std::to_string(huffman.unscanned));
    if (const auto chunk = png_chunk_past_end(bytes))
        refuse(path, "the file has " + std::to_string(bytes.size()) + " bytes, its chunk at byte " +
                         std::to_string(chunk->first) + " declares " + std::to_string(chunk->second) +
                         " more");

    if (const std::string chunk = png_critical_chunk_refusal(bytes); !chunk.empty())
        refuse(path, chunk);
    if (const std::string header = png_header_refusal(bytes); !header.empty())
        refuse(path, header);
    if (const std::string end = png_end_refusal(bytes); !end.empty())
        refuse(path, end);
    if (const std::string transparency = png_transparency_refusal(bytes); !transparency.empty())
        refuse(path, transparency);

    int w = 0;
    int h = 0;
    int channels = 0;
    const std::optional<std::string> masked = png_grey_key_masked(bytes);
    const auto* data = reinterpret_cast<const stbi_uc*>(masked ? masked->data() : bytes.data());
    if (stbi_info_from_memory(data, length, &w, &h, &channels) == 0)
        refuse(path, "");
    // The header reader gives a BMP of rows top first (a negative height in
    // its header) that negative height; the loader turns the rows round.
    if (h < 0 && h != INT32_MIN && bytes.compare(0, 2, "BM") == 0)
        h = -h;
    if (w <= 0 || h <= 0)
        refuse(path, "");
    if (w > MAX_IMAGE_SIDE || h > MAX_IMAGE_SIDE)
        refuse(path, "it declares " + std::to_string(w) + " x " + std::to_string(h) +
                         " pixels, wider or higher than " + std::to_string(MAX_IMAGE_SIDE));
    const uint64_t pixels = static_cast<uint64_t>(w) * static_cast<uint64_t>(h);
    if (pixels > MAX_IMAGE_PIXELS)
        refuse(path, "it declares " + std::to_string(w) + " x " + std::to_string(h) + " pixels, more than " +
                         std::to_string(MAX_IMAGE_PIXELS) + " in all");

    if (const std::string data = png_data_refusal(bytes, png_rows_size(bytes)); !data.empty())
        refuse(path, data);
    if (const std::string palette = png_palette_refusal(bytes); !palette.empty())
        refuse(path, palette);

    stbi_set_flip_vertically_on_load(0);
    DecodedImage image;
    image.rgba = std::unique_ptr<uint8_t, void (*)(void*)>(
        stbi_load_from_memory(data, length, &image.width, &image.height, &channels, 4), stbi_image_free);
    if (!image.rgba || image.width != w || image.height != h)
        refuse(path, "");
    return image;
}

} // namespace kyrgx
