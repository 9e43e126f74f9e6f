/*
 * Checks and repairs the text that starts an image sequence's file names. Both functions measure
 * length in UTF-8 bytes, counted from each character's code point, against the same
 * kMaxPrefixBytes.
 */
#include "app/SequencePrefix.h"

#include <cstdint>

namespace app {

namespace {

bool is_control(wchar_t c)
{
    // C0 controls below 0x20, plus DEL and the C1 range 0x7f to 0x9f.
    return c < 0x20 || (c >= 0x7f && c <= 0x9f);
}

// A code point UTF-8 can carry.
bool is_valid(wchar_t c)
{
    const auto code = static_cast<uint32_t>(c);
    return code <= 0x10ffff && (code < 0xd800 || code > 0xdfff);
}

size_t utf8_bytes(wchar_t c)
{
    const auto code = static_cast<uint32_t>(c);
    // For example, 'é' (0xe9) takes 2 bytes and '€' (0x20ac) takes 3.
    return code < 0x80 ? 1 : code < 0x800 ? 2 : code < 0x10000 ? 3 : 4;
}

size_t utf8_bytes(const std::wstring& text)
{
    size_t bytes = 0;
    for (wchar_t c : text)
        bytes += utf8_bytes(c);
    return bytes;
}

} // namespace

PrefixProblem prefix_problem(const std::wstring& prefix)
{
    if (prefix.empty())
        return PrefixProblem::Empty;
    if (prefix.find(L'/') != std::wstring::npos)
        return PrefixProblem::Separator;
    for (wchar_t c : prefix)
        if (is_control(c) || !is_valid(c))
            return PrefixProblem::ControlCharacter;
    if (prefix.front() == L'.')
        return PrefixProblem::LeadingDot;
    if (utf8_bytes(prefix) > kMaxPrefixBytes)
        return PrefixProblem::TooLong;
    return PrefixProblem::None;
}

std::wstring file_name_prefix(const std::wstring& prefix)
{
    std::wstring name;
    size_t bytes = 0;
    for (wchar_t c : prefix) {
        // A first character other than '.' is enough for a file that shows.
        if (c == L'/' || is_control(c) || !is_valid(c) || (name.empty() && c == L'.'))
            c = L'_';
        // A character that would pass the limit ends the name, so none is split: with 199 bytes
        // used, a 3-byte character stops it at 199.
        if (bytes + utf8_bytes(c) > kMaxPrefixBytes)
            break;
        bytes += utf8_bytes(c);
        name.push_back(c);
    }
    // Only an empty prefix gets here, since a first character takes at most 4 bytes.
    return name.empty() ? std::wstring(L"Image") : name;
}

} // namespace app
