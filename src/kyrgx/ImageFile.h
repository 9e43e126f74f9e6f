#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>

namespace kyrgx {

// An image file decoded to 8-bit RGBA (red first), rows top to bottom.
struct DecodedImage {
    int width = 0;
    int height = 0;
    // width x height x 4 bytes.
    std::unique_ptr<uint8_t, void (*)(void*)> rgba{nullptr, nullptr};
};

// Decodes a PNG, JPEG or BMP file (a BMP's rows bottom first, or top first for
// a negative height; a PNG's grey transparency key cut to its bit depth). Its
// header is checked before any pixels are decoded: an image of more than
// MAX_IMAGE_PIXELS pixels or wider or higher than MAX_IMAGE_SIDE, a file
// larger than MAX_IMAGE_FILE_BYTES, a BMP of a width or height of 0, a BMP of
// plain rows shorter than its header declares, a BMP of a compression the
// format does not define, an indexed BMP with a pixel past its palette, a BMP
// whose colour masks the decoder would misread, a PNG chunk that runs past the
// end of the file, a PNG critical chunk the format does not define (wherever
// it stands), a PNG whose first chunk is no whole header of 13 bytes, a PNG
// of a bit depth its colour type lacks, a PNG whose end chunk holds data or is
// cut short, a PNG transparency chunk the format does not allow (a key of
// another size than the colour type's, one for a colour type with alpha, more
// alphas than palette entries, one before the palette, after the compressed
// pixels or a second one), a PNG whose compressed data is corrupt,
// ends early or inflates to more or fewer bytes than its rows (never inflated
// further than one byte past them), a PNG with a pixel past its palette, a
// JPEG Huffman table of more than 256 codes or giving a code of all ones, a
// JPEG frame or scan naming components against the format, a JPEG component
// that no scan sets and a progressive JPEG's quantisation table given other
// values after the first scan of a component that uses it are refused. Throws std::runtime_error "File does
// not exist: <path>", the refusal of app::read_file_bytes for what is no regular file or is past the cap
// ("'<path>' is a folder" ...), or "Failed to decode image: <path>" followed by the reason when there is one.
DecodedImage decode_image_file(const std::filesystem::path& path);

// 64 megapixels (8192 x 8192): far above any icon, cursor or overlay image.
constexpr uint64_t MAX_IMAGE_PIXELS = uint64_t{1} << 26;
// Qt's painter reads outside an image past this side when it draws it turned.
constexpr int MAX_IMAGE_SIDE = 32767;
constexpr uint64_t MAX_IMAGE_FILE_BYTES = uint64_t{256} << 20;

} // namespace kyrgx
