#pragma once

// What every fuzz target shares: a private HOME with its XDG folders, quiet
// logging, files written from the fuzzer's bytes and checks that end the run
// with a message when a reader breaks a promise.

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <map>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

namespace helper {
class ParameterContainer;
}

namespace quorel::fuzz {

// Points HOME and the XDG folders at a fresh folder below $TMPDIR (removed at
// exit) and records the data folder of the source tree as the program's main
// records its own. Sends the default logger through LogTap. Call once, from
// LLVMFuzzerInitialize.
void init_environment();

// The seeds made from the files the program ships (the fonts under the names
// it opens them by, the language files, the theme), <build>/fuzz/seeds/<reader>.
std::filesystem::path seed_folder(const std::string& reader);

// The private HOME; the settings folder is HOME/.config/"Quorel 4".
const std::filesystem::path& home();
std::filesystem::path settings_folder();

// Replaces the file with the bytes (no temporary: the reader under test is
// the only one looking), making its folder when it is gone.
void write_file(const std::filesystem::path& path, const uint8_t* data, size_t size);
void write_file(const std::filesystem::path& path, const std::string& bytes);
std::string read_file(const std::filesystem::path& path);

// The copy of a refused settings file that the program keeps aside before it
// writes over the file ("<path>.bad"): its bytes, or std::nullopt when none
// was kept. forget_kept_copies removes every kept copy of the path.
std::optional<std::string> kept_copy(const std::filesystem::path& path);
void forget_kept_copies(const std::filesystem::path& path);

// The objects a target keeps from run to run (the model, cameras, workspaces)
// are made with new and never destroyed, as the camera library itself is:
// the process ends when the fuzzer says, when the library's threads and
// other statics may already be gone, so nothing may close a camera then.

// Counts what the readers log from the moment it is made (the default logger
// goes through it): a reader's refusal is told by its log line.
class LogTap {
public:
    LogTap();
    ~LogTap();
    LogTap(const LogTap&) = delete;
    LogTap& operator=(const LogTap&) = delete;
    // Error lines holding the text (readers log a refusal as an error).
    int count(const std::string& text) const;
    int errors() const;
};

// The deepest nesting of arrays and objects that any reader of the program
// takes. Written here on its own, not taken from the program, so that a bound
// raised in the program is caught rather than followed.
inline constexpr int kDeepestJson = 64;

// How deep the arrays and objects of the text nest, counted on the bytes
// without parsing them: brackets inside strings do not count, and a closing
// bracket with none open closes none. For any JSON text it is the nesting
// depth. Every byte counts, also those after a NUL: the JSON library ends
// its text at a NUL, so "[]", a NUL and 65 '{' reads as the array [], yet
// nests too deep for the readers, which count the whole text.
int json_nesting_depth(const std::string& text);

// The text as JSON, read apart from every reader of the program: discarded
// when it nests deeper than kDeepestJson (json_nesting_depth) or is no JSON,
// else what the JSON library parses.
nlohmann::json parse_within_bound(const std::string& text);

// Whether a store holding the named parameters must refuse the text for its
// structure: it is no JSON, nests deeper than kDeepestJson, or its root,
// "paramaters" or the entry of a held name is neither an object nor null.
bool parameters_refused_for_structure(const std::string& text, const std::vector<std::string>& names);

// The names of the parameters a store's own text (serialize()) holds.
std::vector<std::string> parameter_names(const std::string& store);

// What a refused parameter text (a store's "paramaters" file) may change:
// a text refused for its structure (above) leaves the store exactly as it
// was; in any other, a value of the wrong type is left out while the others
// are taken, so a value may differ from before only where the text holds a
// value of its parameter's type for it. before and after are the store's own
// texts.
bool refused_parameters_changed_only_named(const std::string& before, const std::string& after,
                                           const std::string& text);

// What a parameter store (a helper::ParameterContainer: the histogram,
// sequence, measure and script parameter files) must make of a text, worked
// out by the store's rules as written here:
// - a text refused for its structure (parameters_refused_for_structure)
//   changes nothing;
// - otherwise each parameter the store holds takes the "value" of its entry
//   under "paramaters" (a missing or null one changes nothing) by its kind:
//   INT a whole number (5, 5.0 and 5e0 alike, never 5.5), a number past the
//   64-bit range counting as its nearest end, then clamped to [min, max];
//   FLOAT any number, clamped to [min, max]; BOOL true or false; LIST a text,
//   taken only when it is one of the entries (another text changes nothing
//   and is no refusal); STRING any text; COLOR an integer written without a
//   fraction, of which the low 32 bits are kept. Clamping gives the minimum
//   for a value not above it, then the maximum for one not below it.
// - a value of any other type is left out and the text is refused, while the
//   other values are still taken.
// before is the store's own text (serialize()) before the read; store is that
// text as it must be after it, parsed.
struct ParameterOutcome {
    bool refused = false;
    nlohmann::json store;
};
ParameterOutcome expected_parameters(const std::string& before, const std::string& text);

// Ends the run unless the store as the program makes it (its own text, with
// every default) has exactly the parameters written out in the target: the
// same names, kinds, ranges, entries and defaults. A store's definitions
// changed in the program are caught here, at the start, rather than followed
// by the oracle.
void require_definitions(const char* reader, const std::string& store, const nlohmann::json& rules);

// Ends the run unless the store (its own text after the read) holds exactly
// the values the rules give, naming the first parameter that differs.
void require_parameters(const char* reader, const std::string& store, const nlohmann::json& expected);

// Ends the run unless the save after the read kept the refused file aside
// with what it held (input) or, for a file taken, kept nothing.
void require_kept_copy(const char* reader, const std::filesystem::path& path, bool refused,
                       const std::string& input);

// Ends the run unless each parameter of the store holds the value the
// expected store text gives it ("paramaters"/<name>/"value", as
// expected_parameters makes it), read through the getter of its kind, as the
// program reads it: a 64-bit number, a colour's 32 bits (the text's signed
// number), a boolean, a list entry or a text. Names the first that differs.
// A floating-point parameter is not judged here: it ends the run.
void require_store_values(const char* reader, const helper::ParameterContainer& store,
                          const nlohmann::json& expected);

// Sets the store, through its setters, to values chosen by the input's bytes
// (FNV-1a of them) and gives them as the rules' text with those values: each
// parameter takes one of its choices, the first being its default (an int its
// minimum, maximum or a value between; a boolean either; a list any entry; a
// colour 0, 0xFFFFFFFF or 0x12345678; a text the empty text or one of the
// texts given for its name). Every fourth input starts from the defaults
// alone. A value the file leaves alone must then keep what it held, which from
// the defaults looks the same as going back to the default. Ends the run when
// the store does not hold what it was set to.
nlohmann::json start_from_chosen_values(const char* reader, helper::ParameterContainer& store,
                                        const nlohmann::json& rules, const std::string& input,
                                        const std::map<std::string, std::vector<std::string>>& texts);

// Ends the run unless the file a store's writer saved holds exactly the
// parameters of the expected store text, each with its kind, range, entries
// and value, naming the first that differs: the file as written, read apart
// from the store.
void require_saved_parameters(const char* reader, const std::filesystem::path& path,
                              const nlohmann::json& expected);

// Sets every parameter of the store to a value other than the one the store
// text gives it (another entry, the other end of its range, the other
// boolean, the text with more after it), so that a read that leaves a value
// alone is told from one that takes it.
void set_other_values(const char* reader, helper::ParameterContainer& store, const nlohmann::json& held);

// Ends the run as a finding: prints the reader, what it broke and (when
// given) the exception's text, then aborts.
[[noreturn]] void fail(const char* reader, const std::string& what);

} // namespace quorel::fuzz

// A promise of the reader under test that must hold for every input.
#define FUZZ_CHECK(reader, condition, what)                                                                  \
    do {                                                                                                     \
        if (!(condition))                                                                                    \
            ::quorel::fuzz::fail(reader, std::string(what) + " (" #condition ")");                           \
    } while (false)
