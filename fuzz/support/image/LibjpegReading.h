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

// Whether a libjpeg warning says the coded data is corrupt (cut short, a
// marker inside a scan, a bad code, scans out of order); those about an
// unknown JFIF revision, Adobe transform or ICC marker leave the pixels
// as the file codes them.
bool corrupt_data(const JpegRead& read);

// Whether libjpeg refused the file for a Huffman table it cannot build.
bool refused_for_huffman_table(const JpegRead& read);

} // namespace quorel::fuzz::image
