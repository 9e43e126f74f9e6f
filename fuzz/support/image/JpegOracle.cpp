#include "image/JpegOracle.h"

#include "FuzzSupport.h"
#include "image/ImageOracle.h"
#include "image/JpegEntropy.h"
#include "image/JpegSegments.h"
#include "image/LibjpegReading.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

namespace quorel::fuzz::image {

namespace {

// Two conforming decoders of the same file differ by rounding: the inverse
// DCT's (a level on data in range), the upsampling filter's and the colour
// conversion's (a level each). A level off in a chroma sample moves red or
// blue by up to 1.772 levels, so a colour sample may be off by 1 (luma) +
// 1.772 (chroma) + 1 (conversion), under 4; a grey sample by the inverse
// DCT's level alone. The seeds and long fuzz runs with libjpeg set as in
// jpeg_read came to 3 and 1 at most. Every sample is held to its bound, the
// blocks cut by the right and bottom edges too.
constexpr int kColourTolerance = 4;
constexpr int kGreyTolerance = 1;
// The mean of a channel over a whole 8 x 8 block, where the roundings go both
// ways and cancel out, came to under half a level, and must stay within one,
// so that a fault of a few levels across the image shows where each sample
// stays within its bound.
constexpr double kBlockMeanTolerance = 1.0;

// How the decoder's pixels must match libjpeg's in the rows from the top
// that are judged: each sample within the tolerance (eachSample), the column
// the decoder upsamples its own way within the slack libjpeg's samples give
// it, and the means of whole blocks (that column left out) within theirs.
// Where the two read AC coefficients each their own way (eachSample false),
// a block's mean stays alike only while no sample is clipped: a block with
// a sample at 0 or 255 in either is left out then.
std::string jpeg_difference(const kyrgx::DecodedImage& image, const JpegRead& read, bool eachSample,
                            size_t rows)
{
    const auto width = static_cast<size_t>(image.width);
    const size_t height = std::min(rows, static_cast<size_t>(image.height));
    const uint8_t* got = image.rgba.get();
    const int tolerance = read.components == 1 ? kGreyTolerance : kColourTolerance;
    const auto compared = [&](size_t x) { return static_cast<int>(x) != read.misweightedColumn; };
    for (size_t i = 0; i < width * height && eachSample; ++i) {
        const size_t x = i % width;
        const size_t y = i / width;
        const uint8_t* a = got + i * 4;
        const uint8_t* b = read.rgba.data() + i * 4;
        for (size_t k = 0; k < 4; ++k) {
            const int bound = k == 3 ? 0 : tolerance + (compared(x) ? 0 : read.misweightedSlack[y * 3 + k]);
            if (std::abs(a[k] - b[k]) > bound)
                return "pixel (" + std::to_string(x) + ", " + std::to_string(y) + ") is " + rgba_text(a) +
                       ", libjpeg gives " + rgba_text(b) + " (each channel within " +
                       std::to_string(tolerance) + (compared(x) ? std::string() : " and the column's slack") +
                       ")";
        }
    }
    for (size_t top = 0; top + 8 <= height; top += 8)
        for (size_t left = 0; left + 8 <= width; left += 8) {
            double sum[3] = {};
            int count = 0;
            bool clipped = false;
            for (size_t y = top; y < top + 8; ++y)
                for (size_t x = left; x < left + 8; ++x) {
                    if (!compared(x))
                        continue;
                    ++count;
                    for (int k = 0; k < 3; ++k) {
                        const int a = got[(y * width + x) * 4 + k];
                        const int b = read.rgba[(y * width + x) * 4 + k];
                        sum[k] += a - b;
                        clipped = clipped || a == 0 || a == 255 || b == 0 || b == 255;
                    }
                }
            if (clipped && !eachSample)
                continue;
            for (int k = 0; k < 3; ++k)
                if (std::abs(sum[k] / count) > kBlockMeanTolerance)
                    return "channel " + std::to_string(k) + " of the block at (" + std::to_string(left) +
                           ", " + std::to_string(top) + ") is " + std::to_string(sum[k] / count) +
                           " levels off libjpeg's on average";
        }
    return {};
}

// Whether the decoder may refuse the file: a frame it does not read
// (arithmetic coding, 12-bit samples, lossless, hierarchical: not SOF0, 1 or
// 2), of two components (which name no colours) or of more than four, or
// whose components' sampling factors are no whole fractions of the largest
// (its upsampling reads only those); a file past the size limits; and what
// the format forbids that libjpeg reads all the same: a sequential frame
// coding a component in a second scan, a frame with a component no scan
// gives samples (unscanned_component), fields against the format
// (forbidden_fields), coded data running on past a coding unit
// (JpegCodedData::strayAfterUnit).
bool refusal_tolerated(const std::string& bytes, const JpegFrame& frame, const std::vector<JpegScan>& scans)
{
    const size_t components = frame.components.size();
    return frame.marker < 0xC0 || frame.marker > 0xC2 || frame.precision != 8 ||
           (components != 1 && components != 3 && components != 4) || !frame.wholeFractions() ||
           !within_limits(frame.width, frame.height) || sequential_component_coded_again(frame, scans) ||
           unscanned_component(frame, scans) >= 0 || !forbidden_fields(bytes, frame, scans).empty() ||
           walk_coded_data(bytes, frame).strayAfterUnit;
}

} // namespace

// What is tolerated:
// - refused: a file that libjpeg cannot decode or decodes only with a warning
//   of corrupt data (which decoder's guess for damaged data is right, the
//   format does not say), bytes between segments among them; a file
//   refusal_tolerated names;
// - taken, pixels unjudged: a file that libjpeg decodes only with a warning
//   of corrupt coded data (libjpeg fills what is missing with grey, the
//   decoder with what its last blocks predict), or whose dequantised
//   coefficients leave the range of 8-bit samples (each inverse DCT wraps or
//   clips them as it may). A warning narrows the judging to what it
//   concerns: bytes libjpeg passes over where a marker belongs, and an end
//   of the file where its end marker belongs, are no image data, and the
//   image is judged whole; coded data cut short in the one scan of a
//   sequential frame leaves the rows above it judged
//   (JpegRead::rowsBeforeDamage);
// - taken, judged by the means of whole blocks alone: a progressive file
//   with a refinement scan whose run of zero coefficients passes the end of
//   its band (JpegCodedData), which the format forbids and both decoders read
//   without a word, each its own way;
// - taken and refused by libjpeg: a file libjpeg stops reading after its
//   most scans; a DC Huffman table that lists values past 15, which no block
//   the decoder takes uses (jpeg_dc_values_cleared).
void judge_jpeg(const std::string& bytes)
{
    std::string refusal;
    const std::optional<kyrgx::DecodedImage> image = decode(bytes, refusal);
    // Fill bytes may lead the start marker as any other; libjpeg reads a
    // file only from the marker.
    const std::string fromStart = bytes.substr(bytes.find_first_not_of('\xFF') - 1);
    const JpegFrame frame = jpeg_frame(fromStart);
    const std::vector<JpegScan> scans = jpeg_scans(fromStart);
    const JpegColourMarkers markers = jpeg_colour_markers(fromStart);
    // The decoder walks the frame's blocks in each scan, and once more to
    // give the pixels.
    judge_reader_time(bytes.size(), frame.width, frame.height, static_cast<int64_t>(scans.size()) + 1);
    bool inRange = true;
    if (!image) {
        if (refusal_tolerated(fromStart, frame, scans))
            return;
        const JpegRead read = jpeg_read(fromStart, markers, inRange);
        FUZZ_CHECK(kReader, read.result != JpegRead::Taken || corrupt_data(read),
                   "a JPEG that libjpeg decodes was refused: " + refusal);
        return;
    }
    FUZZ_CHECK(kReader, within_limits(image->width, image->height),
               "an image past the size limits was taken");
    FUZZ_CHECK(kReader, image->rgba != nullptr, "no pixel buffer");
    FUZZ_CHECK(kReader,
               frame.marker >= 0xC0 && frame.marker <= 0xC2 && frame.width == image->width &&
                   frame.height == image->height,
               "a JPEG taken at " + std::to_string(image->width) + " x " + std::to_string(image->height) +
                   (frame.marker >= 0xC0 && frame.marker <= 0xC2
                        ? ", its frame header says " + std::to_string(frame.width) + " x " +
                              std::to_string(frame.height)
                        : ", without a frame header the decoder reads before its first scan"));
    JpegRead read = jpeg_read(fromStart, markers, inRange);
    if (refused_for_huffman_table(read)) {
        const std::string cleared = jpeg_dc_values_cleared(fromStart);
        if (cleared != fromStart)
            read = jpeg_read(cleared, markers, inRange);
    }
    if (read.result == JpegRead::Unjudged)
        return;
    FUZZ_CHECK(kReader, read.result == JpegRead::Taken, "a JPEG taken that libjpeg refuses: " + read.error);
    FUZZ_CHECK(kReader, read.width == image->width && read.height == image->height,
               "a JPEG taken at " + std::to_string(image->width) + " x " + std::to_string(image->height) +
                   ", libjpeg decodes " + std::to_string(read.width) + " x " + std::to_string(read.height));
    if (!inRange)
        return;
    size_t rows = static_cast<size_t>(read.height);
    if (corrupt_image_data(read)) {
        if (read.rowsBeforeDamage < 0)
            return;
        rows = static_cast<size_t>(read.rowsBeforeDamage);
    }
    const bool eachSample = !refines_ac(frame, scans) || !walk_coded_data(fromStart, frame).runPastBand;
    const std::string difference = jpeg_difference(*image, read, eachSample, rows);
    FUZZ_CHECK(kReader, difference.empty(),
               "a JPEG of " + std::to_string(read.components) + " components" +
                   (rows < static_cast<size_t>(read.height)
                        ? ", its coded data cut short below row " + std::to_string(rows)
                        : std::string()) +
                   ": " + difference);
}

} // namespace quorel::fuzz::image
