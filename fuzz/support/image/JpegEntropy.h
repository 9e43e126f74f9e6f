#pragma once
// A progressive JPEG's coded data walked by the format's decoding procedure,
// apart from the decoder and from libjpeg, to find what the format forbids
// in a refinement scan that both read without a word.

#include "image/JpegSegments.h"

#include <string>

namespace quorel::fuzz::image {

// Whether a scan refining AC coefficients codes a newly nonzero coefficient
// after a run of zero coefficients that passes the end of its band (Se):
// the format has each run end on a coefficient of the band. libjpeg puts
// that coefficient just past the band (or on the band's last one when the
// band ends at 63) and the decoder drops it, each without a warning; the
// blocks' other coefficients, and so their means, stay alike. Walks every
// scan of the progressive frame, keeping which coefficients of each block
// are nonzero (the runs of a refinement count only those still zero). False
// when the walk ends early (a code no table has, data cut short, a restart
// marker missing: libjpeg warns of corrupt data then) or the frame is not
// progressive.
bool refinement_run_past_band(const std::string& bytes, const JpegFrame& frame);

} // namespace quorel::fuzz::image
