#pragma once
// A JPEG as libjpeg decodes it, for the image target's JPEG oracle.

#include "image/JpegSegments.h"

#include <string>
#include <vector>

namespace quorel::fuzz::image {

// How the decoder's reading of a JPEG's colours is worked out from libjpeg's
// output: grey, RGB, or the four components of CMYK / YCCK, which are brought
// to RGB here as the decoder documents (each colour times K / 255, the
// colours of YCCK inverted first).
struct JpegRead {
    enum Result { Refused, Taken, Unjudged } result = Refused;
    std::string error;
    int errorCode = 0;
    std::vector<int> warnings; // libjpeg's message codes of corrupt data
    int width = 0;
    int height = 0;
    int components = 0; // in the frame
    // The column the decoder's horizontal 2:1 upsampling of a component
    // (sampled half as wide as the widest, as high as the highest) weights
    // the wrong neighbour in: the left one of the last pair of output
    // columns, which it makes three parts the last-but-one input sample and
    // one part the last rather than the other way round. -1 for none.
    int misweightedColumn = -1;
    // How far, beyond the tolerance of the other columns, each channel of
    // that column may be off in each row (3 a row, rows top first). Both
    // upsamplings give a value between the last two input samples a and b,
    // three parts one and one part the other: they differ by at most
    // |a - b| / 2 (|a - b| where libjpeg repeats the samples of a component
    // two samples wide), and a level for their roundings. That difference reaches
    // the colours as the conversion weights the component; a and b are
    // libjpeg's, read where it repeats each sample (no triangle filter).
    std::vector<int> misweightedSlack;
    // The rows of pixels made of coding units decoded before any corrupt
    // image data, where that data is cut short (libjpeg decodes the rest
    // with zeros) in a sequential scan of every component: the rows above
    // the units' row where the data ran out, less those the upsampling
    // mixes with it. -1 for none known; then no row is.
    int rowsBeforeDamage = -1;
    std::vector<uint8_t> rgba;
};

// The file as libjpeg decodes it to 8-bit RGBA, with the options nearest the
// decoder's: the accurate integer IDCT, chroma upsampled by triangle filter
// ("fancy"), no smoothing of progressive blocks whose coefficients are not
// all sent, the components' colours as the markers say. The quantised
// coefficients are read first and a file whose dequantised coefficients
// leave the range of 8-bit samples (DC -1024 to 1016, AC -1023 to 1023) is
// marked (coefficientsInRange false). A file past the size limits or of more
// scans than any real one is Unjudged.
JpegRead jpeg_read(const std::string& bytes, const JpegColourMarkers& markers, bool& coefficientsInRange);

// Whether a libjpeg warning says the file is corrupt (bytes that belong
// nowhere, coded data cut short, a marker inside a scan, a bad code, scans
// out of order); those about an unknown JFIF revision, Adobe transform or
// ICC marker leave the pixels as the file codes them.
bool corrupt_data(const JpegRead& read);

// Whether a warning of corrupt data concerns the image's coded data: all
// but those of bytes passed over where a marker belongs (before a marker
// that follows a segment or a scan's last coding unit) and of a file that
// ends without its end marker, when no coded data was cut short by it (that
// warning of its own). Neither is image data: libjpeg has decoded every
// coding unit before them, so the pixels are the file's.
bool corrupt_image_data(const JpegRead& read);

// Whether libjpeg refused the file for a Huffman table it cannot build.
bool refused_for_huffman_table(const JpegRead& read);

} // namespace quorel::fuzz::image
