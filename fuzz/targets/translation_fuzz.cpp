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
// ones, the paths of the file's own values, as written and with their
// letters' case changed, and the file's first lines as they are, bytes and
// all.
// The answers are wide texts: the target decodes the UTF-8 itself, by the
// well-formed sequences of the Unicode standard (no overlong form, no
// surrogate, nothing past U+10FFFF, no byte missing or left over). The
// program converts only well-formed text: a text it cannot convert leaves its
// key unresolved, and a key it cannot convert answers with the empty text
// (it is logged all the same).

#include "FuzzSupport.h"
#include "app/AppFolders.h"
#include "app/Localization.h"
#include "app/Utf8.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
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
// The lines of the file asked for as keys, as they are.
constexpr size_t kLineKeys = 64;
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

// The UTF-8 text as code points, by the well-formed byte sequences of the
// Unicode standard (its table 3-7), or none when any sequence is not one of
// them:
//   00..7F
//   C2..DF 80..BF
//   E0     A0..BF 80..BF
//   E1..EC 80..BF 80..BF
//   ED     80..9F 80..BF
//   EE..EF 80..BF 80..BF
//   F0     90..BF 80..BF 80..BF
//   F1..F3 80..BF 80..BF 80..BF
//   F4     80..8F 80..BF 80..BF
// So C0, C1 and F5 to FF never occur, an overlong form and a surrogate
// (ED A0..BF) break the second byte's range, and so does anything past
// U+10FFFF (F4 90 and above).
std::optional<std::wstring> decoded(const std::string& text)
{
    std::wstring out;
    size_t i = 0;
    const auto byte = [&text](size_t at) {
        return static_cast<unsigned>(static_cast<unsigned char>(text[at]));
    };
    while (i < text.size()) {
        const unsigned lead = byte(i);
        if (lead < 0x80) {
            out.push_back(static_cast<wchar_t>(lead));
            ++i;
            continue;
        }
        size_t length = 0;
        unsigned low = 0x80, high = 0xBF; // the second byte's range
        unsigned value = 0;
        if (lead >= 0xC2 && lead <= 0xDF) {
            length = 2;
            value = lead & 0x1F;
        } else if (lead >= 0xE0 && lead <= 0xEF) {
            length = 3;
            value = lead & 0x0F;
            low = lead == 0xE0 ? 0xA0 : 0x80;
            high = lead == 0xED ? 0x9F : 0xBF;
        } else if (lead >= 0xF0 && lead <= 0xF4) {
            length = 4;
            value = lead & 0x07;
            low = lead == 0xF0 ? 0x90 : 0x80;
            high = lead == 0xF4 ? 0x8F : 0xBF;
        } else {
            return std::nullopt;
        }
        if (text.size() - i < length)
            return std::nullopt;
        for (size_t k = 1; k < length; ++k) {
            const unsigned next = byte(i + k);
            if (next < (k == 1 ? low : 0x80) || next > (k == 1 ? high : 0xBF))
                return std::nullopt;
            value = value << 6 | (next & 0x3F);
        }
        out.push_back(static_cast<wchar_t>(value));
        i += length;
    }
    return out;
}

// The first lines of the text, split at LF, as they are.
std::vector<std::string> lines_of(const std::string& text, size_t most)
{
    std::vector<std::string> lines;
    for (size_t start = 0; start <= text.size() && lines.size() < most;) {
        const size_t end = std::min(text.find('\n', start), text.size());
        lines.push_back(text.substr(start, end - start));
        start = end + 1;
    }
    return lines;
}

// The text's code points, written out (it may hold what UTF-8 cannot).
std::string code_points(const std::wstring& text)
{
    std::string out = "\"";
    for (const wchar_t c : text) {
        char hex[16];
        std::snprintf(hex, sizeof hex, "%sU+%04X", out.size() > 1 ? " " : "", static_cast<unsigned>(c));
        out += hex;
    }
    return out + "\"";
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
        // A text that cannot be converted leaves the key unresolved.
        std::optional<std::string> text = resolve(table, key);
        const std::optional<std::wstring> wide = text ? decoded(*text) : std::nullopt;
        if (!wide)
            text.reset();
        const std::wstring expected = text ? *wide : decoded(key).value_or(std::wstring());
        unresolved += !text && !pieces_of(key).empty();
        const std::wstring got = Localization::getString(key);
        if (got != expected)
            quorel::fuzz::fail(kReader, "key '" + key + "' answers " + code_points(got) + ", the table " +
                                            (text ? "holds '" + *text + "'" : "holds no text for it") +
                                            ", which gives " + code_points(expected));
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
    for (const std::string& line : lines_of(input, kLineKeys))
        keys.push_back(line);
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
