#pragma once
// A JPEG's marker segments read by the format's syntax, apart from the
// decoder and from libjpeg: the one walk over them, the first frame header
// and the scan headers, and the rules of the format the image target's JPEG
// oracle judges by.

#include <cstddef>
#include <functional>
#include <string>
#include <vector>

namespace quorel::fuzz::image {

// The byte at the offset, 0 past the end of the file (as decoders read on).
int byte_at(const std::string& bytes, size_t at);

// Calls visit(marker, at, length) for each marker segment of a JPEG from its
// start marker on (the file's first byte that is no fill byte 0xFF; none when
// that is no start marker): at is the offset of the segment's length field,
// right after the marker, and length that field's value. Bytes that start no
// marker (coded data, or anything between segments) are passed over, as
// decoders do, and so are fill bytes before a marker, stuffed zeros, restart
// markers, TEM and start markers. The walk ends at the end-of-image marker,
// at a length below 2, at the end of the file or when visit returns false.
// Bytes past the end of the file read as 0.
void for_each_segment(const std::string& bytes, const std::function<bool(int, size_t, size_t)>& visit);

// The first frame header (SOF0 to SOF15) before the first scan.
struct JpegFrame {
    int marker = -1; // -1: none
    int precision = 0;
    int width = 0;
    int height = 0;
    struct Component {
        int id = 0;
        int horizontal = 0; // sampling factors
        int vertical = 0;
        int table = 0; // quantisation table
    };
    std::vector<Component> components;
    bool progressive() const { return marker == 0xC2; }
    bool sequential() const { return marker == 0xC0 || marker == 0xC1; }
    // Whether each component's sampling factors are whole fractions of the
    // largest (what the decoder's upsampling reads).
    bool wholeFractions() const;
};
JpegFrame jpeg_frame(const std::string& bytes);

// A scan header: the ids of the components it codes, its spectral band and
// successive approximation.
struct JpegScan {
    std::vector<int> components;
    std::vector<int> tables; // each component's Huffman tables, DC << 4 | AC
    int start = 0;           // Ss
    int end = 0;             // Se
    int high = 0;            // Ah
    int low = 0;             // Al
};
std::vector<JpegScan> jpeg_scans(const std::string& bytes);

// Whether a progressive JPEG refines AC coefficients: a scan past the DC
// coefficient with a previous point transform.
bool refines_ac(const JpegFrame& frame, const std::vector<JpegScan>& scans);

// Whether a sequential JPEG (baseline or extended) codes a component in more
// than one scan. The format allows each component one scan in such a frame;
// libjpeg reads a later scan of a component over the earlier one without a
// word unless the first scan held every component, the decoder refuses it.
bool sequential_component_coded_again(const JpegFrame& frame, const std::vector<JpegScan>& scans);

// The id of a component of the frame whose samples no scan gives, or -1: one
// that no scan codes or, in a progressive frame, no first pass over the DC
// coefficients (Ss = 0, Ah = 0) codes. The format has a frame's image made
// by its scans; libjpeg gives such a component the samples of zero
// coefficients, the decoder refuses the file.
int unscanned_component(const JpegFrame& frame, const std::vector<JpegScan>& scans);

// The markers that say what colours a JPEG's components hold (JFIF's and
// Adobe's, not the format's own), read as the decoder reads them: a JFIF
// marker is an APP0 segment of 5 bytes or more starting "JFIF" and a zero;
// an Adobe marker an APP14 segment of 12 bytes or more starting "Adobe" and
// a version below 256, the last one giving the transform; both anywhere
// before the end of the image. libjpeg looks before the first scan alone,
// and takes a JFIF marker of 14 bytes or more and an Adobe marker of any
// version: what markers outside their own rules say is open, and the
// oracle reads them the decoder's way.
struct JpegColourMarkers {
    bool jfif = false;
    int adobeTransform = -1; // -1: no Adobe marker
};
JpegColourMarkers jpeg_colour_markers(const std::string& bytes);

// What the format forbids in the fields of the tables, the frame and its
// scans, or empty: a quantisation table of a progressive frame given other
// values after the first scan of a component quantised by it (the format has
// a table keep its values through the scans of a component using it; libjpeg
// dequantises each component by the values of its first scan, the decoder by
// those the table holds at the end of the file), a first pass (Ah 0) of a
// progressive frame over a coefficient an earlier scan sent (the format sends
// a coefficient's first bits once; libjpeg takes them anew without a word
// when the coefficient was sent down to bit 0, and the decoder's first pass
// over DC clears the block's AC coefficients too), coded data holding fill
// bytes before a stuffed zero (0xFF 0xFF ... 0x00: the format has fill bytes
// only before a marker; the decoder reads them as one 0xFF of data, libjpeg
// not always), a quantisation table of a precision other than 8 or 16 bits
// (Pq past 1), a Huffman table giving a code of all ones or past them, a
// frame listing a component id twice, a scan listing one twice or its
// components out of the frame's order, a scan of several components whose
// coding unit holds more than 10 blocks, a scan naming a Huffman table past 3
// (also one it does not decode with). libjpeg refuses some of these (not a
// scan's components out of order when each lands on a slot it has not filled
// yet; it reads a precision past 1 as 16 bits and looks only at the tables a
// scan decodes with), the decoder all.
std::string forbidden_fields(const std::string& bytes, const JpegFrame& frame,
                             const std::vector<JpegScan>& scans);

// The file with every value past 15 in its DC Huffman tables set to 0. No
// difference of 8-bit samples has such a category, and libjpeg refuses a
// table listing one; the decoder refuses a block that uses one but takes a
// table that merely lists it, and then decodes no block with those values,
// so the file with them cleared decodes to the same pixels.
std::string jpeg_dc_values_cleared(std::string bytes);

} // namespace quorel::fuzz::image
