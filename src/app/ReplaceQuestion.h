#pragma once

#include <string>

namespace app {

// The question asked before a file is replaced reads the same wherever it is
// asked: one title, and the file's name in one sentence.
std::wstring replace_question_title();
std::wstring replace_question_text(const std::wstring& fileName);

// Before a save that may replace several files of a folder (an image sequence
// whose names are taken): the folder and one of the names.
std::wstring replace_files_question_text(const std::wstring& folder, const std::wstring& fileName);

} // namespace app
