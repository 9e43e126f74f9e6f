// The toolkit's image file decoder (PNG, JPEG, BMP: icons, cursors and the
// images overlay scripts draw). Whatever the file holds, a refusal is a
// std::runtime_error, and what the decoder gives is judged against the file
// by an oracle of its format, worked out apart from the decoder
// (fuzz/support/image/):
// - a BMP by the format's rules written out (BmpOracle.h), the file and the
//   file cut one byte short of what its rows need;
// - a PNG by the format's own library, libpng (PngOracle.h);
// - a JPEG by its frame and scan headers and libjpeg, sample by sample
//   (JpegOracle.h);
// - every image taken has a size within the decoder's limits, written out
//   on their own (ImageOracle.h), and a file of no format the decoder reads
//   must be refused;
// - the reader's processor time stays within what the file's size and the
//   pixels its header declares allow (ImageOracle.h), timed by a clock
//   checked at the start against the kernel's count.

#include "FuzzSupport.h"
#include "image/BmpOracle.h"
#include "image/ImageOracle.h"
#include "image/JpegOracle.h"
#include "image/PngOracle.h"

#include <cstdint>
#include <string>

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    quorel::fuzz::init_environment();
    quorel::fuzz::image::check_reader_clock();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    namespace image = quorel::fuzz::image;
    const std::string bytes(reinterpret_cast<const char*>(data), size);
    // A JPEG starts with its marker SOI, which (as any marker) fill bytes
    // 0xFF may lead.
    const size_t soi = bytes.find_first_not_of('\xFF');
    if (bytes.compare(0, 2, "BM") == 0) {
        image::judge_bmp(bytes);
    } else if (bytes.compare(0, 8, "\x89PNG\r\n\x1a\n", 8) == 0) {
        image::judge_png(bytes);
    } else if (soi != std::string::npos && soi > 0 && static_cast<uint8_t>(bytes[soi]) == 0xD8) {
        image::judge_jpeg(bytes);
    } else {
        std::string refusal;
        FUZZ_CHECK(image::kReader, !image::decode(bytes, refusal),
                   "a file of no format the decoder reads was taken");
        image::judge_reader_time(bytes.size(), 0, 0, 1);
    }
    return 0;
}
