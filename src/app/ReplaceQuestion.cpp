/*
 * Builds the localized texts of the question asked before files are replaced. Each function
 * fetches a string from Localization by its key, and where the text names files or numbers, filled
 * puts the values into its "{}" places in the order they are passed. The sequence question picks a
 * one-file or a many-file text by the count.
 */
#include "app/ReplaceQuestion.h"

#include "app/Localization.h"

namespace app {

namespace {

// Fills the "{}" places of the text in order.
std::wstring filled(std::wstring text, std::initializer_list<const std::wstring*> values)
{
    size_t at = 0;
    for (const std::wstring* value : values) {
        // The search resumes after the value just inserted, so a value containing "{}" is not
        // filled again: "{} in {}" with "a{}" and "x" gives "a{} in x". Places beyond the values
        // stay as they are, and values beyond the places are dropped.
        at = text.find(L"{}", at);
        if (at == std::wstring::npos)
            break;
        text.replace(at, 2, *value);
        at += value->size();
    }
    return text;
}

} // namespace

std::wstring replace_question_title()
{
    return Localization::getString("Messages/FileExistsTitle");
}

std::wstring replace_question_text(const std::wstring& fileName)
{
    return filled(Localization::getString("Messages/FileExists"), {&fileName});
}

std::wstring name_taken_question_text(const std::wstring& fileName)
{
    return filled(Localization::getString("Messages/FileTakenMeanwhile"), {&fileName});
}

std::wstring replace_files_question_text(const std::wstring& folder, const std::wstring& first, size_t count,
                                         const std::wstring& last, const std::wstring& freeName)
{
    // A count of 0 or 1 takes the text without a number or last name.
    if (count <= 1)
        return filled(Localization::getString("Messages/SequenceReplacesFile"), {&first, &folder, &freeName});
    const std::wstring number = std::to_wstring(count);
    return filled(Localization::getString("Messages/SequenceReplacesFiles"),
                  {&first, &folder, &number, &last, &freeName});
}

std::wstring replace_button_text()
{
    return Localization::getString("Messages/Replace");
}

std::wstring keep_files_button_text()
{
    return Localization::getString("Messages/KeepFiles");
}

std::wstring cancel_button_text()
{
    return Localization::getString("Messages/Cancel");
}

} // namespace app
