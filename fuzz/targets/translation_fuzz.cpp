// A language file of the data folder, read as the language menu loads it.
// The file's rules and the look-up's are written out here, apart from the
// reader, and the program is held to them:
// - a file is taken when its text (CR LF read as LF) is JSON nested at most
//   kDeepestJson levels; any other is refused with an exception, and then the
//   language and every translation stay as they were;
// - of the data folder's files, the first in name order whose name holds the
//   code is read (a later one that holds it, and one that does not, are
//   there to be passed over);
// - a taken file becomes the table and the file's code the language;
// - a key is split at every '/' as a line reader splits at a delimiter (no
//   pieces for an empty key, none after a trailing '/', an empty one between
//   two '/' in a row or before a leading one) and walked from the table's root
//   piece by piece: a member is found only under exactly its own name (bytes
//   compared, case and all), a missing member reads as null and a null as an
//   empty object, and a text, number, truth value or array on the way leaves
//   the key unresolved; a key resolves when its walk ends on a text.
// Each key answers with its text, or (unresolved) with the key itself and one
// error line in the log; the key without pieces answers with itself unlogged.
// getStringOrThrow answers as getString for a resolved key and throws for an
// unresolved one. The keys asked are those of the English file, a few odd
// ones, and the paths of the file's own values, as written and with their
// letters' case changed.

#include "FuzzSupport.h"
#include "app/AppFolders.h"
#include "app/Localization.h"
#include "app/Utf8.h"

#include <algorithm>
#include <cctype>
#include <exception>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

namespace {

constexpr const char* kReader = "Localization::loadLanguage";
// Any file larger than this is refused before it is read.
constexpr size_t kLargestFile = size_t{4} << 20;
// The paths of the file's own values asked for, besides the English keys.
constexpr size_t kFileKeys = 100;
const std::wstring kCode = L"fz-FZ";
const std::string kBase = R"({"Messages": {"DeviceLost": "Lost"}, "Menu": {"File": "File"}})";
std::vector<std::string> g_keys; // every key of the English file, and a few odd ones
nlohmann::json g_base;

// The path of every value below the node that is no object, its members'
// names joined by '/'.
void collect(const nlohmann::json& node, const std::string& prefix, std::vector<std::string>& keys,
             size_t most)
{
    if (!node.is_object())
        return;
    for (auto it = node.begin(); it != node.end() && keys.size() < most; ++it) {
        const std::string key = prefix.empty() ? it.key() : prefix + "/" + it.key();
        if (it->is_object())
            collect(*it, key, keys, most);
        else
            keys.push_back(key);
    }
}

std::string lf_line_ends(const std::string& text)
{
    std::string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i)
        if (!(text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n'))
            out += text[i];
    return out;
}

// The pieces of a key, as std::getline splits a stream at '/'.
std::vector<std::string> pieces_of(const std::string& key)
{
    std::vector<std::string> pieces;
    std::istringstream stream(key);
    for (std::string piece; std::getline(stream, piece, '/');)
        pieces.push_back(piece);
    return pieces;
}

// The text a key resolves to in the table, or none (the key without pieces
// is no look-up).
std::optional<std::string> resolve(const nlohmann::json& table, const std::string& key)
{
    if (pieces_of(key).empty())
        return std::nullopt;
    const nlohmann::json* node = &table;
    bool missing = false; // the walk went through a missing member or a null
    for (const std::string& piece : pieces_of(key)) {
        if (missing || node->is_null()) {
            missing = true;
            continue;
        }
        if (!node->is_object())
            return std::nullopt;
        const auto member = node->find(piece);
        if (member == node->end())
            missing = true;
        else
            node = &*member;
    }
    if (missing || !node->is_string())
        return std::nullopt;
    return node->get<std::string>();
}

std::string with_case(std::string text, int (*change)(int))
{
    for (char& c : text)
        c = static_cast<char>(change(static_cast<unsigned char>(c)));
    return text;
}

// The key with the case of the first letter of each piece turned round.
std::string first_letters_turned(std::string key)
{
    bool first = true;
    for (char& c : key) {
        const auto u = static_cast<unsigned char>(c);
        if (first && std::isalpha(u))
            c = static_cast<char>(std::isupper(u) ? std::tolower(u) : std::toupper(u));
        first = c == '/';
    }
    return key;
}

// Asks for every key and holds the answers to the table's.
void check_answers(const nlohmann::json& table, const std::vector<std::string>& keys)
{
    quorel::fuzz::LogTap log;
    int unresolved = 0;
    for (const std::string& key : keys) {
        const std::optional<std::string> text = resolve(table, key);
        const std::wstring expected = app::utf8_to_wide(text ? *text : key);
        unresolved += !text && !pieces_of(key).empty();
        const std::wstring got = Localization::getString(key);
        if (got != expected)
            quorel::fuzz::fail(kReader, "key '" + key + "' answers '" + app::wide_to_utf8(got) +
                                            "', the table " +
                                            (text ? "holds '" + *text + "'" : "holds no text for it"));
        bool threw = false;
        try {
            FUZZ_CHECK(kReader, Localization::getStringOrThrow(key) == expected,
                       "key '" + key + "' answers otherwise when asked to throw");
        } catch (const std::exception&) {
            threw = true;
        }
        FUZZ_CHECK(kReader, threw == (!text && !pieces_of(key).empty()),
                   "key '" + key +
                       (threw ? "' threw, though the table holds its text"
                              : "' did not throw, though the table holds no text for it"));
    }
    FUZZ_CHECK(kReader, log.count("Localization::getString failed") == unresolved,
               "the keys left unresolved are not logged one line each");
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    quorel::fuzz::init_environment();
    const std::filesystem::path english = app::path_from_wide(app::get_data_directory()) / "en-US.json";
    collect(nlohmann::json::parse(quorel::fuzz::read_file(english)), "", g_keys, SIZE_MAX);
    for (const char* odd : {"", "/", "//", "Messages", "Messages/DeviceLost/x", "Menu/", "/Menu/File",
                            "Menu//File", "a/b/c/d/e/f", "messages/devicelost", "MESSAGES/DEVICELOST"})
        g_keys.push_back(odd);
    g_base = nlohmann::json::parse(kBase);
    // The language files are looked for in a data folder of our own. Beside
    // the fuzzer's file lie files the loader must pass over: one whose name
    // does not hold the code, and one that holds it but comes later in name
    // order ('~' after '.').
    const std::filesystem::path data = quorel::fuzz::home() / "language-data";
    std::filesystem::create_directories(data);
    for (const char* decoy : {"ez-EZ.json", "fz-FZ~.json"})
        quorel::fuzz::write_file(data / decoy,
                                 std::string(R"({"Messages": {"DeviceLost": "Decoy"}, "Menu": "Decoy"})"));
    app::set_application_folders(app::path_to_wide(data), app::path_to_wide(data));
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    Localization::loadFromText(kBase, L"en-US");
    quorel::fuzz::write_file(quorel::fuzz::home() / "language-data" / "fz-FZ.json", data, size);
    const std::string input(reinterpret_cast<const char*>(data), size);
    const nlohmann::json table =
        size <= kLargestFile ? quorel::fuzz::parse_within_bound(lf_line_ends(input)) : nlohmann::json();
    const bool refuse = size > kLargestFile || table.is_discarded();

    bool refused = false;
    try {
        Localization::loadLanguage(kCode);
    } catch (const std::exception&) {
        refused = true;
    }
    FUZZ_CHECK(kReader, refused == refuse,
               refused ? "a file of the rules was refused" : "a file against the rules was taken");
    FUZZ_CHECK(kReader, Localization::getLanguage() == (refused ? L"en-US" : kCode),
               refused ? "a refused file changed the language" : "the file was taken without its code");

    std::vector<std::string> keys = g_keys;
    if (!refused) {
        std::vector<std::string> own;
        collect(table, "", own, kFileKeys);
        for (const std::string& key : own)
            for (const std::string& asked : {key, with_case(key, std::tolower), with_case(key, std::toupper),
                                             first_letters_turned(key), key + "/"})
                keys.push_back(asked);
    }
    check_answers(refused ? g_base : table, keys);
    return 0;
}
