#pragma once

#include <cstddef>
#include <string>

namespace app {

// The question asked before a file is replaced reads the same wherever it is
// asked: one title, and the file's name in one sentence.
std::wstring replace_question_title();
std::wstring replace_question_text(const std::wstring& fileName);
// Asked again when, after the user's yes, the name holds another file than
// the one the user agreed to replace (it took the name while the question
// was open): that file is kept unless the user agrees again.
std::wstring name_taken_question_text(const std::wstring& fileName);

// The answers to a question that offers to replace files or to keep them all
// and go another way.
enum class ReplaceChoice { Replace, Keep, Cancel };

// Before an image sequence writes its names over files of a folder: the
// sequence's first name (which a file has), how many files of its names it
// can replace before it ends, the last of them, and the free name it starts
// at when it keeps them.
std::wstring replace_files_question_text(const std::wstring& folder, const std::wstring& first, size_t count,
                                         const std::wstring& last, const std::wstring& freeName);
// The answers' labels: Replace, Keep Files, Cancel.
std::wstring replace_button_text();
std::wstring keep_files_button_text();
std::wstring cancel_button_text();

} // namespace app
