/*
 * Reads a JPEG's marker segments apart from the decoder. for_each_segment walks the segments after
 * the start marker and hands each marker and the offset of its length field to a visitor, which
 * reads fields by offset from there and returns false to stop the walk. The frame, scan and colour
 * marker readers build on it, and refines_ac, sequential_component_coded_again and
 * unscanned_component judge what those readers return. forbidden_fields walks the file again and
 * returns the first thing it finds that the format forbids, as text, or empty. Every read goes
 * through byte_at, so a file cut short gives zeros for the missing fields.
 */
#include "image/JpegSegments.h"

#include <algorithm>
#include <cstdint>

namespace quorel::fuzz::image {

int byte_at(const std::string& bytes, size_t at)
{
    // A byte past the end reads as 0, so readers may index beyond a truncated segment without a
    // bounds check of their own.
    return at < bytes.size() ? static_cast<uint8_t>(bytes[at]) : 0;
}

void for_each_segment(const std::string& bytes, const std::function<bool(int, size_t, size_t)>& visit)
{
    // The start marker needs at least one 0xFF before it: "FF FF D8" finds 0xD8 at 2, while a file
    // starting with any other byte gives at 0 and no segment is visited.
    size_t at = bytes.find_first_not_of('\xFF');
    if (at == std::string::npos || at == 0 || byte_at(bytes, at) != 0xD8)
        return;
    ++at;
    while (at < bytes.size()) {
        // Bytes outside a segment, such as a scan's coded data, are passed over one at a time up
        // to the next 0xFF.
        if (byte_at(bytes, at) != 0xFF) {
            ++at;
            continue;
        }
        while (at < bytes.size() && byte_at(bytes, at) == 0xFF)
            ++at;
        const int marker = byte_at(bytes, at++);
        // Stuffed zeros, TEM, a repeated start marker and restart markers carry no length field,
        // so the walk resumes at the byte after them.
        if (marker == 0x00 || marker == 0x01 || marker == 0xD8 || (marker >= 0xD0 && marker <= 0xD7))
            continue;
        if (marker == 0xD9)
            return;
        // The length field is big-endian and counts itself but not the marker: bytes 00 10 give
        // 16, the data runs from at + 2, and the next segment starts at at + length.
        const size_t length = static_cast<size_t>(byte_at(bytes, at)) << 8 | byte_at(bytes, at + 1);
        // A length under 2 cannot cover its own field, so the walk ends there, as it does when the
        // visitor returns false.
        if (length < 2 || !visit(marker, at, length))
            return;
        // After a scan header this lands on the coded data, which the skip above then passes over.
        at += length;
    }
}

// Each component's factor must divide the largest factor in its direction. Factors 2 and 1 against
// a largest of 2 pass; 2 against a largest of 3 fails. A zero factor fails, and a frame with no
// components passes.
bool JpegFrame::wholeFractions() const
{
    int most[2] = {1, 1};
    for (const Component& c : components) {
        most[0] = std::max(most[0], c.horizontal);
        most[1] = std::max(most[1], c.vertical);
    }
    return std::all_of(components.begin(), components.end(), [&](const Component& c) {
        return c.horizontal != 0 && c.vertical != 0 && most[0] % c.horizontal == 0 &&
               most[1] % c.vertical == 0;
    });
}

JpegFrame jpeg_frame(const std::string& bytes)
{
    JpegFrame frame;
    for_each_segment(bytes, [&](int marker, size_t at, size_t) {
        if (marker == 0xDA)
            return false;
        // DHT (C4), JPG (C8) and DAC (CC) share the SOF range but are no frame headers. Only the
        // first frame header before the first scan is read; without one the frame keeps its
        // defaults.
        if (marker < 0xC0 || marker > 0xCF || marker == 0xC4 || marker == 0xC8 || marker == 0xCC)
            return true;
        const auto byte = [&](size_t offset) { return byte_at(bytes, at + offset); };
        frame.marker = marker;
        frame.precision = byte(2);
        frame.height = byte(3) << 8 | byte(4);
        frame.width = byte(5) << 8 | byte(6);
        // Each component takes three bytes from offset 8: its id, a byte whose high nibble is the
        // horizontal factor and low nibble the vertical one, then its quantisation table.
        for (int c = 0; c < byte(7); ++c) {
            const size_t entry = 8 + 3 * static_cast<size_t>(c);
            frame.components.push_back(
                {byte(entry), byte(entry + 1) >> 4, byte(entry + 1) & 15, byte(entry + 2)});
        }
        return false;
    });
    return frame;
}

std::vector<JpegScan> jpeg_scans(const std::string& bytes)
{
    std::vector<JpegScan> scans;
    for_each_segment(bytes, [&](int marker, size_t at, size_t) {
        if (marker != 0xDA)
            return true;
        const auto byte = [&](size_t offset) { return byte_at(bytes, at + offset); };
        JpegScan scan;
        const int count = byte(2);
        for (int i = 0; i < count; ++i) {
            scan.components.push_back(byte(3 + 2 * static_cast<size_t>(i)));
            scan.tables.push_back(byte(4 + 2 * static_cast<size_t>(i)));
        }
        // With three components the selector pairs fill offsets 3 to 8, so Ss is at 9, Se at 10,
        // and Ah and Al share the byte at 11.
        const size_t after = 3 + 2 * static_cast<size_t>(count);
        scan.start = byte(after);
        scan.end = byte(after + 1);
        scan.high = byte(after + 2) >> 4;
        scan.low = byte(after + 2) & 15;
        scans.push_back(scan);
        return true;
    });
    return scans;
}

bool refines_ac(const JpegFrame& frame, const std::vector<JpegScan>& scans)
{
    // A band starting past the DC coefficient (Ss > 0) with Ah > 0 is a refinement of AC
    // coefficients.
    return frame.progressive() && std::any_of(scans.begin(), scans.end(), [](const JpegScan& scan) {
               return scan.start > 0 && scan.high > 0;
           });
}

bool sequential_component_coded_again(const JpegFrame& frame, const std::vector<JpegScan>& scans)
{
    if (!frame.sequential())
        return false;
    // A scan's ids join the list only after all of them are checked, so this counts a component
    // coded again in a later scan; forbidden_fields catches an id listed twice within one scan.
    std::vector<int> coded;
    for (const JpegScan& scan : scans) {
        for (const int id : scan.components)
            if (std::find(coded.begin(), coded.end(), id) != coded.end())
                return true;
        coded.insert(coded.end(), scan.components.begin(), scan.components.end());
    }
    return false;
}

int unscanned_component(const JpegFrame& frame, const std::vector<JpegScan>& scans)
{
    for (const JpegFrame::Component& component : frame.components) {
        const bool set = std::any_of(scans.begin(), scans.end(), [&](const JpegScan& scan) {
            // In a sequential frame any scan naming the component gives it samples; in a
            // progressive one only a DC first pass (Ss 0, Ah 0) does. Ids are bytes, so the -1
            // returned when every component is covered never matches one.
            return (!frame.progressive() || (scan.start == 0 && scan.high == 0)) &&
                   std::find(scan.components.begin(), scan.components.end(), component.id) !=
                       scan.components.end();
        });
        if (!set)
            return component.id;
    }
    return -1;
}

JpegColourMarkers jpeg_colour_markers(const std::string& bytes)
{
    JpegColourMarkers markers;
    for_each_segment(bytes, [&](int marker, size_t at, size_t length) {
        // substr clamps its length to what the file holds, and for_each_segment has already ruled
        // out a length below 2.
        const std::string data = bytes.substr(std::min(bytes.size(), at + 2), length - 2);
        if (marker == 0xE0 && data.size() >= 5 && data.compare(0, 5, std::string("JFIF\0", 5)) == 0)
            markers.jfif = true;
        // The transform flag is the twelfth byte of the APP14 data, which is why at least 12 bytes
        // are required.
        if (marker == 0xEE && data.size() >= 12 && data.compare(0, 6, std::string("Adobe\0", 6)) == 0)
            markers.adobeTransform = static_cast<uint8_t>(data[11]);
        return true;
    });
    return markers;
}

namespace {

// The first quantisation table of a progressive frame that the file gives
// other values after the first scan of a component quantised by it, as
// "quantisation table T of component C", or empty. Each table's values are
// those of its last definition; a component keeps those of its first scan.
std::string quantisation_changed(const std::string& bytes, const JpegFrame& frame)
{
    if (!frame.progressive())
        return {};
    // Slots are indexed by the low nibble of a table id, so a component's table byte above 15
    // still falls into one of the 16 slots.
    std::vector<int> tables[16];                                      // by slot, the values
    std::vector<std::vector<int>> firstScan(frame.components.size()); // by component, the values
    std::string changed;
    for_each_segment(bytes, [&](int marker, size_t at, size_t length) {
        if (marker == 0xDA)
            for (int i = 0; i < byte_at(bytes, at + 2); ++i) {
                const int id = byte_at(bytes, at + 3 + 2 * static_cast<size_t>(i));
                for (size_t c = 0; c < frame.components.size(); ++c)
                    if (frame.components[c].id == id && firstScan[c].empty())
                        firstScan[c] = tables[frame.components[c].table & 15];
            }
        if (marker == 0xDB)
            for (size_t entry = at + 2; entry < at + length && changed.empty();) {
                const int kind = byte_at(bytes, entry);
                // A nonzero high nibble (Pq) means 16-bit entries, two bytes each, big-endian, so
                // the entry takes 1 + 128 bytes instead of 1 + 64.
                const size_t size = kind >> 4 ? 2 : 1;
                std::vector<int> values;
                for (size_t k = 0; k < 64; ++k) {
                    const size_t where = entry + 1 + k * size;
                    values.push_back(size == 2 ? byte_at(bytes, where) << 8 | byte_at(bytes, where + 1)
                                               : byte_at(bytes, where));
                }
                for (size_t c = 0; c < frame.components.size(); ++c)
                    if (frame.components[c].table == (kind & 15) && !firstScan[c].empty() &&
                        firstScan[c] != values)
                        changed = "quantisation table " + std::to_string(kind & 15) + " of component " +
                                  std::to_string(frame.components[c].id);
                tables[kind & 15] = std::move(values);
                entry += 1 + 64 * size;
            }
        // Once a change is found the walk stops, keeping the first change as the one reported.
        return changed.empty();
    });
    return changed;
}

// The first coefficient of a progressive frame's component that a first
// pass (Ah 0) sends after an earlier scan sent it, as "coefficient K of
// component C", or empty.
std::string sent_again(const JpegFrame& frame, const std::vector<JpegScan>& scans)
{
    if (!frame.progressive())
        return {};
    std::vector<std::pair<int, int>> sent; // (component id, coefficient)
    for (const JpegScan& scan : scans) {
        if (scan.high != 0)
            continue;
        for (const int id : scan.components)
            for (int k = scan.start; k <= std::min(scan.end, 63); ++k) {
                if (std::find(sent.begin(), sent.end(), std::make_pair(id, k)) != sent.end())
                    return "coefficient " + std::to_string(k) + " of component " + std::to_string(id);
                sent.emplace_back(id, k);
            }
    }
    return {};
}

// Whether a scan's coded data holds fill bytes before a stuffed zero: 0xFF
// twice or more, then 0x00. The format has fill bytes only before a marker.
bool fill_before_stuffed_zero(const std::string& bytes)
{
    bool found = false;
    for_each_segment(bytes, [&](int marker, size_t at, size_t length) {
        if (marker != 0xDA)
            return true;
        // The coded data begins right after the scan header, at at + length, and may run on past
        // later restart markers.
        for (size_t i = at + length; i < bytes.size(); ++i) {
            if (byte_at(bytes, i) != 0xFF)
                continue;
            size_t next = i + 1;
            while (byte_at(bytes, next) == 0xFF && next < bytes.size())
                ++next;
            const int code = byte_at(bytes, next);
            // next > i + 1 means two or more 0xFF before the zero. next < bytes.size() keeps the 0
            // that byte_at returns past the end from counting as a stuffed zero.
            if (code == 0x00 && next > i + 1 && next < bytes.size())
                found = true;
            // Stuffed zeros and restart markers stay inside the coded data; any other code ends
            // this scan's search.
            if (found || (code != 0x00 && (code < 0xD0 || code > 0xD7)))
                break; // a marker ends the coded data
            i = next;
        }
        return !found;
    });
    return found;
}

} // namespace

std::string forbidden_fields(const std::string& bytes, const JpegFrame& frame,
                             const std::vector<JpegScan>& scans)
{
    // The checks run in a fixed order, and the first one that finds something gives the only
    // message returned.
    if (fill_before_stuffed_zero(bytes))
        return "coded data holding fill bytes before a stuffed zero";
    if (const std::string changed = quantisation_changed(bytes, frame); !changed.empty())
        return changed + " changed after the component's first scan";
    if (const std::string again = sent_again(frame, scans); !again.empty())
        return "a first pass over " + again + ", which an earlier scan sent";
    std::string table;
    for_each_segment(bytes, [&](int marker, size_t at, size_t length) {
        if (marker == 0xDB)
            for (size_t entry = at + 2; entry < at + length && table.empty();) {
                const int kind = byte_at(bytes, entry);
                // A precision nibble above 1 has no defined meaning. The entry still advances by
                // 128 values, as for any nonzero nibble.
                if (kind >> 4 > 1)
                    table = "a quantisation table of precision " + std::to_string(kind >> 4);
                entry += 1 + (kind >> 4 ? 128 : 64);
            }
        // A table needs its class byte and 16 counts inside the segment before the counts are
        // read.
        if (marker == 0xC4)
            for (size_t entry = at + 2; entry + 17 <= at + length && table.empty();) {
                // The codes of each length follow those of the length before,
                // doubled; the last of a length must not be all ones.
                long next = 0;
                size_t values = 0;
                for (size_t bits = 1; bits <= 16; ++bits) {
                    const int count = byte_at(bytes, entry + bits);
                    // next counts the codes of the current length together with the prefixes of
                    // all shorter codes. For example, 1 code of 1 bit then 2 of 2 bits gives next
                    // 1, then 4, which reaches 1 << 2, so the second of those codes would be 11,
                    // all ones.
                    next = next * 2 + count;
                    values += static_cast<size_t>(count);
                    if (count > 0 && next >= 1L << bits)
                        table =
                            "a Huffman table whose codes of " + std::to_string(bits) + " bits reach all ones";
                }
                entry += 17 + values;
            }
        return table.empty();
    });
    if (!table.empty())
        return table;
    // Gives the position of the first frame component with the id, or the component count when
    // none has it.
    const auto index = [&](int id) {
        return std::find_if(frame.components.begin(), frame.components.end(),
                            [&](const JpegFrame::Component& c) { return c.id == id; }) -
               frame.components.begin();
    };
    for (size_t c = 0; c < frame.components.size(); ++c)
        if (index(frame.components[c].id) != static_cast<std::ptrdiff_t>(c))
            return "a frame listing component " + std::to_string(frame.components[c].id) + " twice";
    for (const JpegScan& scan : scans) {
        int blocks = 0;
        for (size_t i = 0; i < scan.components.size(); ++i) {
            const std::ptrdiff_t at = index(scan.components[i]);
            if (at == static_cast<std::ptrdiff_t>(frame.components.size()))
                break; // no component of the frame: refused by both
            // Ids in a scan must rise in frame order, so an id listed twice also fails here.
            if (i > 0 && at <= index(scan.components[i - 1]))
                return "a scan listing its components out of the frame's order or one twice";
            const JpegFrame::Component& c = frame.components[static_cast<size_t>(at)];
            blocks += c.horizontal * c.vertical;
        }
        // 4:2:0 colour gives 2 x 2 + 1 + 1 = 6 blocks and passes. A scan of one component is
        // exempt, since its coding unit is a single block.
        if (scan.components.size() > 1 && blocks > 10)
            return "a scan whose coding unit holds " + std::to_string(blocks) + " blocks";
        for (const int tables : scan.tables)
            if (tables >> 4 > 3 || (tables & 15) > 3)
                return "a scan naming Huffman tables " + std::to_string(tables >> 4) + " and " +
                       std::to_string(tables & 15);
    }
    return {};
}

// The string is taken by value and returned edited. Only tables of class 0 (DC) are scanned, and
// each listed value above 15 is set to 0; the table's code lengths are left alone.
std::string jpeg_dc_values_cleared(std::string bytes)
{
    std::vector<size_t> values; // the offsets of DC table values past 15
    for_each_segment(bytes, [&](int marker, size_t at, size_t length) {
        if (marker != 0xC4)
            return true;
        const size_t end = std::min(bytes.size(), at + length);
        for (size_t table = at + 2; table + 17 <= end;) {
            size_t count = 0;
            for (size_t i = 1; i <= 16; ++i)
                count += static_cast<size_t>(byte_at(bytes, table + i));
            if (byte_at(bytes, table) >> 4 == 0)
                for (size_t i = table + 17; i < std::min(bytes.size(), table + 17 + count); ++i)
                    if (byte_at(bytes, i) > 15)
                        values.push_back(i);
            // The values follow the class byte and the 16 counts, so the next table in the segment
            // starts 17 + count bytes on.
            table += 17 + count;
        }
        return true;
    });
    for (const size_t at : values)
        bytes[at] = 0;
    return bytes;
}

} // namespace quorel::fuzz::image
