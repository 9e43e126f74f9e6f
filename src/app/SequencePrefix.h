#pragma once

#include <cstddef>
#include <string>

namespace app {

// What keeps a text from starting the file names of an image sequence.
enum class PrefixProblem {
    None,
    Empty,            // a name of the number, the time or the extension alone
    Separator,        // '/' would put the images into another folder
    ControlCharacter, // a line break, a tab, NUL and the like
    LeadingDot,       // the images would be hidden files ("." and ".." too)
    TooLong,          // the names would pass the file system's limit for a name
};

// The longest prefix, in bytes of UTF-8: with the number, the time stamp, a
// "_<n>" and the extension a name stays well within 255 bytes.
constexpr size_t kMaxPrefixBytes = 200;

// The first problem the prefix has, in the order of the list above.
PrefixProblem prefix_problem(const std::wstring& prefix);

// The prefix as file names carry it. One with a problem (read from a settings
// file someone edited) is made usable: '/', control characters, code points
// UTF-8 cannot carry and a leading '.' become '_', it is cut to
// kMaxPrefixBytes, and an empty one is "Image".
std::wstring file_name_prefix(const std::wstring& prefix);

} // namespace app
