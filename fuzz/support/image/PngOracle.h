#pragma once
// The image target's oracle of PNG files, read by the format's own library
// (libpng): a PNG taken must be what libpng makes of its critical chunks and
// transparency, size and every pixel, and a PNG refused must be one that
// libpng, held to the format, refuses too, or one with a pixel past its
// palette (which the format forbids and libpng reads all the same).

#include <string>

namespace quorel::fuzz::image {

void judge_png(const std::string& bytes);

} // namespace quorel::fuzz::image
