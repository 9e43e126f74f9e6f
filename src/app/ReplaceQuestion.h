#pragma once

#include <cstddef>
#include <string>

namespace app {

// The question asked before a file is replaced reads the same wherever it is
// asked: one title, and the file's name in one sentence.
std::wstring replace_question_title();
std::wstring replace_question_text(const std::wstring& fileName);

// Before an image sequence writes its names over files of a folder: the
// sequence's first name (which a file has), how many files of its names it
// replaces, and the last of them.
std::wstring replace_files_question_text(const std::wstring& folder, const std::wstring& first, size_t count,
                                         const std::wstring& last);

} // namespace app
