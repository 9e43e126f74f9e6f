/*
 * Builds the filter text of file dialogs and works out the extension and starting folder of a
 * chosen file. Filter entries are joined by ";; ", with a combined entry first when there are
 * several. image_extension_for maps the selected entry back to an extension, falling back on what
 * the user typed. Extensions are looked for only in the name after the last '/'. dialog_folder
 * lists candidate folders and leaves the choice to app::dialog_start_folder.
 */
#include "application/FileDialogFilters.h"

#include "app/DialogStart.h"
#include "app/FolderCalls.h"
#include "app/Utf8.h"

#include <algorithm>
#include <cwctype>

namespace application {

namespace {

std::wstring trimmed(const std::wstring& s)
{
    const auto first = s.find_first_not_of(L" \t");
    if (first == std::wstring::npos)
        return {};
    return s.substr(first, s.find_last_not_of(L" \t") - first + 1);
}

std::wstring lower(std::wstring s)
{
    std::transform(s.begin(), s.end(), s.begin(),
                   [](wchar_t c) { return static_cast<wchar_t>(std::towlower(c)); });
    return s;
}

// Only '/' separates components, so a name without one starts at 0.
size_t file_name_start(const std::wstring& path)
{
    const auto slash = path.find_last_of(L'/');
    return slash == std::wstring::npos ? 0 : slash + 1;
}

} // namespace

std::wstring filter_entry(const FileFilter& filter)
{
    return filter.first + L" (*" + filter.second + L")";
}

std::wstring build_filter_text(const std::wstring& allFilesLabel, const FileFilters& filters)
{
    std::wstring text;
    // A single filter gets no combined entry: {"JSON Files", ".json"} gives just "JSON Files
    // (*.json)".
    if (filters.size() >= 2) {
        text = allFilesLabel + L" (";
        for (const auto& filter : filters)
            text += L"*" + filter.second + L" ";
        text += L");; ";
    }
    for (size_t i = 0; i < filters.size(); ++i) {
        if (i > 0)
            text += L";; ";
        text += filter_entry(filters[i]);
    }
    return text;
}

std::wstring image_filter_text()
{
    return L"Bitmap (*.bmp);; PNG Files (*.png);; JPEG Files (*.jpg);; TIFF Files (*.tiff);; All Files (*)";
}

std::wstring file_extension(const std::wstring& path)
{
    const size_t start = file_name_start(path);
    const auto dot = path.rfind(L'.');
    // A dot before the last component is no extension: "/a.b/c" gives empty, "/a/c.png" gives
    // ".png".
    if (dot == std::wstring::npos || dot < start)
        return {};
    return path.substr(dot);
}

std::wstring replace_extension(const std::wstring& path, const std::wstring& extension)
{
    const std::wstring current = file_extension(path);
    // With no extension, current is empty and the new one is appended: "pic" with ".png" becomes
    // "pic.png".
    return path.substr(0, path.size() - current.size()) + extension;
}

std::wstring image_extension_for(const std::wstring& selectedFilter, const std::wstring& typedPath)
{
    // The entries are split from ";; " text, so a selection may keep a leading space; trimming
    // lets it match the entries below.
    const std::wstring filter = trimmed(selectedFilter);
    if (filter == L"TIFF Files (*.tiff)")
        return L".tiff";
    if (filter == L"PNG Files (*.png)")
        return L".png";
    if (filter == L"Bitmap (*.bmp)")
        return L".bmp";
    if (filter == L"JPEG Files (*.jpg)")
        return L".jpg";
    // Under "All Files" an image extension the user typed is kept.
    const std::wstring typed = file_extension(typedPath);
    static const std::wstring kKnown[] = {L".png", L".jpg", L".jpeg", L".tif", L".tiff", L".bmp"};
    // The comparison ignores case but the typed case is kept: "x.PNG" gives ".PNG".
    if (std::find(std::begin(kKnown), std::end(kKnown), lower(typed)) != std::end(kKnown))
        return typed;
    return L".bmp";
}

std::wstring parent_directory(const std::wstring& path)
{
    const auto slash = path.find_last_of(L'/');
    if (slash == std::wstring::npos)
        return {};
    // "/a" gives "/", and a bare "a" gives an empty folder.
    if (slash == 0)
        return L"/";
    return path.substr(0, slash);
}

std::wstring dialog_folder(const std::wstring& directory, const std::vector<std::wstring>& mayMake)
{
    std::vector<app::DialogCandidate> candidates;
    if (!directory.empty()) {
        // A directory that path_from_wide throws on is dropped, leaving only the fallbacks.
        try {
            const bool make = std::find(mayMake.begin(), mayMake.end(), directory) != mayMake.end();
            candidates.push_back({app::path_from_wide(directory), make, true});
        } catch (const std::exception&) { // no path: the other candidates
        }
    }
    // The fallbacks follow the asked folder in the list.
    for (app::DialogCandidate& fallback : app::dialog_fallbacks())
        candidates.push_back(std::move(fallback));
    return app::path_to_wide(
        app::dialog_start_folder(std::move(candidates), app::FolderCalls::lookLimit()).folder);
}

} // namespace application
