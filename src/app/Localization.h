#pragma once

#include <initializer_list>
#include <map>
#include <stdexcept>
#include <string>
#include <vector>

// Translation of user-visible texts by key paths such as "Messages/DeviceLost"
// in the language file of the data folder. Process-wide; lookups may run on any
// thread, loading runs on the GUI thread.
class Localization {
public:
    // Finds the first ".json" file of the data folder (in name order) whose stem
    // contains the code, parses it and makes it the current table and code.
    // Nothing changes when no file matches. Throws when the folder cannot be
    // listed or the file is not valid JSON or nests deeper than
    // app::kMaxJsonDepth levels (the table then stays as it was).
    static void loadLanguage(const std::wstring& code);

    // The translation of the key, or the key itself (logged) when it cannot be
    // resolved. Never throws.
    static std::wstring getString(const std::string& key);

    // The same lookup; a key that cannot be resolved throws the JSON library's
    // type error.
    static std::wstring getStringOrThrow(const std::string& key);

    // The current language code ("en-US" until a language is loaded).
    static std::wstring getLanguage();

    // Display name -> language code, in display-name order.
    static const std::map<std::wstring, std::wstring>& languages();

    // Installs a table from JSON text directly (tests and tools); throws on bad
    // or too deeply nested JSON.
    static void loadFromText(const std::string& json_text, const std::wstring& code);
};

namespace app {

// The translation of the key with "{0}", "{1}" ... replaced by the values in
// one pass over the translation: a value is never searched for tokens, so a
// file name holding "{1}" stays as it is. Any thread.
std::wstring text_with(const char* key, std::initializer_list<std::wstring> values);

// A failure of the program's own that a user may read in a box: what() is
// the English text for the log, shown() the same in the user's language
// (the key's translation with the values filled in). Values are UTF-8.
class ShownError : public std::runtime_error {
public:
    // english: the text with "{0}", "{1}" ... where the values go.
    ShownError(std::string key, const std::string& english, std::vector<std::string> values);
    std::wstring shown() const;

private:
    std::string key_;
    std::vector<std::string> values_;
};

// What a user reads of a failure: shown() of the program's own, the text
// of anything else (a system's or a library's, as they give it).
std::wstring shown_text(const std::exception& e);

} // namespace app
