#pragma once
// The image target's oracle of JPEG files: a JPEG taken must have the size
// its frame header declares and be what libjpeg decodes, grey or colour
// alike, each sample within the rounding two conforming decoders may differ
// by; a JPEG refused must be one libjpeg cannot decode cleanly, one the
// format forbids or one of the frames the decoder does not read
// (JpegOracle.cpp lists what is tolerated and why).

#include <string>

namespace quorel::fuzz::image {

void judge_jpeg(const std::string& bytes);

} // namespace quorel::fuzz::image
