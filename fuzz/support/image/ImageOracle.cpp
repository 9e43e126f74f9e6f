#include "image/ImageOracle.h"

#include "FuzzSupport.h"

#include <algorithm>
#include <exception>
#include <filesystem>
#include <stdexcept>

namespace quorel::fuzz::image {

bool within_limits(int64_t width, int64_t height)
{
    return width >= 1 && height >= 1 && width <= kLargestSide && height <= kLargestSide &&
           width * height <= kMostPixels;
}

std::optional<kyrgx::DecodedImage> decode(const std::string& bytes, std::string& refusal)
{
    static const std::filesystem::path path = home() / "image";
    write_file(path, bytes);
    try {
        return kyrgx::decode_image_file(path);
    } catch (const std::runtime_error& e) {
        refusal = e.what();
        return std::nullopt;
    } catch (const std::exception& e) {
        fail(kReader, std::string("threw something else than a refusal: ") + e.what());
    }
}

std::string rgba_text(const uint8_t* p)
{
    return std::to_string(p[0]) + "," + std::to_string(p[1]) + "," + std::to_string(p[2]) + "," +
           std::to_string(p[3]);
}

std::string first_difference(const kyrgx::DecodedImage& image, const std::vector<uint8_t>& rgba)
{
    const size_t size = static_cast<size_t>(image.width) * static_cast<size_t>(image.height) * 4;
    if (rgba.size() != size)
        return "another number of pixels";
    const uint8_t* got = image.rgba.get();
    for (size_t i = 0; i < size; i += 4)
        if (!std::equal(got + i, got + i + 4, rgba.data() + i)) {
            const size_t pixel = i / 4;
            return "pixel (" + std::to_string(pixel % static_cast<size_t>(image.width)) + ", " +
                   std::to_string(pixel / static_cast<size_t>(image.width)) + ") is " + rgba_text(got + i) +
                   ", the file gives " + rgba_text(rgba.data() + i);
        }
    return {};
}

} // namespace quorel::fuzz::image
