/*
 * Converts between UTF-8 strings and wide strings. decode_one checks and decodes a single sequence
 * and serves three callers: the throwing decoder, the lossy one that puts U+FFFD for each bad
 * byte, and the sequence-length query. The encoder throws on surrogates and on values beyond
 * 0x10FFFF. The filesystem path helpers pass through the same UTF-8 conversions.
 */
#include "app/Utf8.h"

#include <stdexcept>

namespace app {

namespace {

bool is_continuation(unsigned char c)
{
    // Continuation bytes have the bit pattern 10xxxxxx.
    return (c & 0xC0) == 0x80;
}

// Decodes the sequence that starts at p into cp and returns its length; for
// a malformed one returns 0 and says why.
size_t decode_one(const unsigned char* p, const unsigned char* end, char32_t& cp, const char*& why)
{
    const unsigned char c = *p;
    int extra;
    if (c < 0x80) {
        cp = c;
        return 1;
    } else if ((c & 0xE0) == 0xC0) {
        cp = c & 0x1F;
        extra = 1;
    } else if ((c & 0xF0) == 0xE0) {
        cp = c & 0x0F;
        extra = 2;
    } else if ((c & 0xF8) == 0xF0) {
        cp = c & 0x07;
        extra = 3;
    } else {
        why = "invalid lead byte";
        return 0;
    }
    // A sequence needs extra + 1 bytes: lead 0xE2 with only two bytes left gives end - p = 2, not
    // more than extra 2, so it is truncated.
    if (end - p <= extra) {
        why = "truncated sequence";
        return 0;
    }
    for (int i = 1; i <= extra; ++i) {
        if (!is_continuation(p[i])) {
            why = "invalid continuation byte";
            return 0;
        }
        // Each continuation adds six bits: 0xC3 0xA9 gives (0x03 << 6) | 0x29 = 0xE9.
        cp = (cp << 6) | (p[i] & 0x3F);
    }
    static constexpr char32_t kMin[] = {0, 0x80, 0x800, 0x10000};
    // Indexed by extra, this is the smallest value each length may carry; 0xC0 0x80 decodes to 0,
    // below 0x80, so it is overlong.
    if (cp < kMin[extra]) {
        why = "overlong sequence";
        return 0;
    }
    if (cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) {
        why = "invalid code point";
        return 0;
    }
    return static_cast<size_t>(extra) + 1;
}

// Decodes the text. A malformed sequence goes to `malformed` with the
// reason: it throws, or gives the character that stands for the sequence's
// first byte (the next byte starts afresh).
template <typename Malformed> std::wstring decode(const std::string& text, Malformed malformed)
{
    std::wstring out;
    out.reserve(text.size());
    const auto* p = reinterpret_cast<const unsigned char*>(text.data());
    const auto* end = p + text.size();
    while (p < end) {
        char32_t cp = 0;
        const char* why = "";
        const size_t length = decode_one(p, end, cp, why);
        out.push_back(length ? static_cast<wchar_t>(cp) : malformed(why));
        // After a malformed sequence only its first byte is consumed, so a valid sequence right
        // after it is still decoded.
        p += length ? length : 1;
    }
    return out;
}

} // namespace

std::wstring utf8_to_wide(const std::string& text)
{
    return decode(text, [](const char* why) -> wchar_t {
        throw std::range_error(std::string("utf8_to_wide: ") + why);
    });
}

std::wstring utf8_to_wide_lossy(const std::string& text)
{
    return decode(text, [](const char*) { return L'\uFFFD'; });
}

size_t utf8_sequence_length(const std::string& text, size_t at)
{
    // Past the end gives 0, the same as a malformed sequence.
    if (at >= text.size())
        return 0;
    const auto* begin = reinterpret_cast<const unsigned char*>(text.data());
    char32_t cp = 0;
    const char* why = "";
    return decode_one(begin + at, begin + text.size(), cp, why);
}

std::string wide_to_utf8(const std::wstring& text)
{
    std::string out;
    out.reserve(text.size());
    for (wchar_t wc : text) {
        auto cp = static_cast<char32_t>(wc);
        if (cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF))
            throw std::range_error("wide_to_utf8: invalid code point");
        if (cp < 0x80) {
            out.push_back(static_cast<char>(cp));
        } else if (cp < 0x800) {
            // Two bytes carry eleven bits: 0xE9 becomes 0xC3 0xA9.
            out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
            out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
        } else if (cp < 0x10000) {
            out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
            out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
            out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
        } else {
            out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
            out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
            out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
            out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
        }
    }
    return out;
}

std::filesystem::path path_from_wide(const std::wstring& path)
{
    // Paths are built from the UTF-8 bytes, so wide_to_utf8's range_error reaches the caller.
    return std::filesystem::path(wide_to_utf8(path));
}

std::wstring path_to_wide(const std::filesystem::path& path)
{
    return utf8_to_wide(path.string());
}

} // namespace app
