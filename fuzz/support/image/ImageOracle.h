#pragma once
// What the image target's format oracles share: the decoder's limits written
// out on their own, the decoder's answer for a file's bytes, and the
// comparison of its pixels with those an oracle works out.

#include "kyrgx/ImageFile.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace quorel::fuzz::image {

inline constexpr const char* kReader = "decode_image_file";

// A side of 32767 pixels (Qt's painter reads outside a turned image past it)
// and 64 megapixels: written here, not taken from the program, so that a
// limit raised in the program is caught rather than followed.
inline constexpr int64_t kLargestSide = 32767;
inline constexpr int64_t kMostPixels = int64_t{1} << 26;

bool within_limits(int64_t width, int64_t height);

// The decoder's reading of the bytes (written to a file of the private
// HOME): the image, or nullopt with its refusal's text. Anything thrown but
// a std::runtime_error ends the run. Its processor time is kept for
// judge_reader_time.
std::optional<kyrgx::DecodedImage> decode(const std::string& bytes, std::string& refusal);

// What the reader may spend on a file, in seconds of the processor time of
// the thread that runs it: a few seconds, and more for each megapixel of
// each walk over the pixels its header declares (within the limits: past
// them the header alone refuses the file) and each megabyte of the file.
// Far above what the fuzz build costs (a JPEG of 64 megapixels, one scan,
// about 7 s), so that only work the file's size and header do not bound
// runs past it (an empty BMP walking a billion rows, a PNG whose stream
// inflates a thousand times its rows). Processor time, not the wall clock:
// a machine busy with other work slows the reader's clock far less.
inline constexpr double kReaderSeconds = 3;
inline constexpr double kReaderSecondsPerMegapixel = 0.5;
inline constexpr double kReaderSecondsPerMegabyte = 1;

// Ends the run unless the reader's clock times work as long as it runs:
// work of kClockCheckSeconds of this thread's processor time, as the
// kernel's count of the thread's use of resources gives it (read apart from
// the clock that times the reader), timed as the reader is. A clock that
// lost its seconds or counted the wall clock would judge nothing or follow
// the machine's load. Call once, at the start; it costs that time.
inline constexpr double kClockCheckSeconds = 1.2;
void check_reader_clock();

// Fails the run when the last decode took longer than the file allows:
// width x height pixels walked walks times (a JPEG's scans and its last
// pass; 1 for a PNG or BMP), bytes of file.
void judge_reader_time(size_t bytes, int64_t width, int64_t height, int64_t walks);

// "r,g,b,a" of the pixel at p.
std::string rgba_text(const uint8_t* p);

// The first pixel of the image that differs from rgba (width x height x 4
// bytes, rows top first), described, or empty when none does.
std::string first_difference(const kyrgx::DecodedImage& image, const std::vector<uint8_t>& rgba);

} // namespace quorel::fuzz::image
