#pragma once
// A JPEG's coded data walked by the format's decoding procedure, apart from
// the decoder and from libjpeg, to find what the format forbids there that
// libjpeg reads without a word.

#include "image/JpegSegments.h"

#include <string>

namespace quorel::fuzz::image {

// What the walk over every scan of a baseline, extended or progressive
// frame found. It keeps which coefficients of each block are nonzero (the
// runs of a refinement count only those still zero), and ends early at a
// code no table has, data cut short or a restart marker missing, where
// libjpeg warns of corrupt data.
struct JpegCodedData {
    // A scan refining AC coefficients codes a newly nonzero coefficient after
    // a run of zero coefficients that passes the end of its band (Se): the
    // format has each run end on a coefficient of the band. libjpeg puts
    // that coefficient just past the band (or on the band's last one when
    // the band ends at 63) and the decoder drops it, each without a warning;
    // the blocks' other coefficients, and so their means, stay alike.
    bool runPastBand = false;
    // A scan's coded data runs on past the coding unit before a restart
    // marker, or past its last one: bytes other than the unit's padding bits
    // before the marker that follows, or a restart marker after the last
    // unit. The format has neither; libjpeg passes over the bytes it has
    // read ahead and such a restart marker in silence, the decoder refuses
    // bytes before a restart marker, bytes holding a stuffed zero (0xFF
    // 0x00) at the end of a scan, which it takes for a marker, and a restart
    // marker after a scan.
    bool strayAfterUnit = false;
};
JpegCodedData walk_coded_data(const std::string& bytes, const JpegFrame& frame);

} // namespace quorel::fuzz::image
