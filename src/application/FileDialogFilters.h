#pragma once

#include "app/IApplicationContext.h"

#include <map>
#include <string>
#include <vector>

namespace application {

// "JSON Files (*.json)" for {"JSON Files", ".json"}.
std::wstring filter_entry(const FileFilter& filter);

// The dialog's filter text: with two or more filters a combined entry
// "<label> (*.a *.b );; " comes first, then the entries joined by ";; ".
std::wstring build_filter_text(const std::wstring& allFilesLabel, const FileFilters& filters);

// The fixed filter text of the image-save dialog.
std::wstring image_filter_text();

// The extension of a file name: from the last dot of its last component
// (empty when there is none).
std::wstring file_extension(const std::wstring& path);

// The path with its file name's extension replaced (or added).
std::wstring replace_extension(const std::wstring& path, const std::wstring& extension);

// The extension a saved image gets: the selected filter's, or under any other
// selection a known image extension the user typed, else ".bmp".
std::wstring image_extension_for(const std::wstring& selectedFilter, const std::wstring& typedPath);

// The folder of a path.
std::wstring parent_directory(const std::wstring& path);

// The folder a file dialog starts in: the folder asked for, where it is one
// of the folders that may be made (the user's Pictures and Documents for a
// save dialog: a fresh home has neither yet) made when missing, else its
// nearest folder; given a missing folder, the dialog would show its parent
// and offer the missing folder's name as the file name. It must answer whole
// (app::answers_whole): else the pictures, documents or temporary folder,
// else the program's own empty private folder, else a new one made where a
// place answers (app::dialog_start_folder). Empty when none of that
// answered: no dialog may start then, or it would start in the working
// folder. The caller waits once, at most the look limit, and never on a
// folder itself.
std::wstring dialog_folder(const std::wstring& directory, const std::vector<std::wstring>& mayMake);

} // namespace application
