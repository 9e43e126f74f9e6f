#pragma once
// The image target's oracle of BMP files, read by the format's rules written
// out here (its header sizes, bit depths, compressions, palette, colour
// masks, and rows each padded to a multiple of 4 bytes, bottom-up or, for a
// negative height, top-down): a file that breaks them, such as one cut short
// of its last row's padding, must be refused; one of the forms the decoder
// reads must be taken; and the pixels of every BMP taken must be those the
// rules give.

#include <string>

namespace quorel::fuzz::image {

// Judges the decoder's reading of the file, and of the file cut one byte
// short of what its rows need, which must be refused.
void judge_bmp(const std::string& bytes);

} // namespace quorel::fuzz::image
