#pragma once

#include <cstddef>
#include <filesystem>
#include <string>

namespace app {

// Paths and user-visible texts are wide strings (one code point per wchar_t on
// Linux); JSON, log texts and file contents are UTF-8. These are the only
// conversions between the two. Malformed input throws std::range_error.
std::wstring utf8_to_wide(const std::string& text);
std::string wide_to_utf8(const std::wstring& text);

// For showing text that may not be UTF-8 (a file's bytes quoted in a parser's
// message): every byte that does not start a well-formed sequence becomes
// U+FFFD. Never throws.
std::wstring utf8_to_wide_lossy(const std::string& text);

// The length in bytes of the well-formed UTF-8 sequence that starts at the
// byte at `at`: 1 to 4, or 0 for a malformed one (and past the end).
size_t utf8_sequence_length(const std::string& text, size_t at);

// File-system paths from and to wide strings, always through UTF-8 (libstdc++
// cannot build a path from non-ASCII wide text).
std::filesystem::path path_from_wide(const std::wstring& path);
std::wstring path_to_wide(const std::filesystem::path& path);

} // namespace app
