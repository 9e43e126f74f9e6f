/*
 * Builds the private environment the fuzz targets run in and the oracle that judges what a
 * parameter store makes of a text. init_environment makes a temporary HOME, points the program's
 * folders at it and routes the default logger to the one TapSink that every LogTap reads.
 * expected_parameters works out, from the store's own text before a read and the fuzzer's text,
 * what the store must hold, applying the same depth bound and structure rules as
 * parse_within_bound and parameters_refused_for_structure. The require_ functions compare the
 * program's results with that and call fail, which aborts. start_from_chosen_values and
 * set_other_values set the store up before a read, so that a value left alone can be told from one
 * that was taken.
 */
#include "FuzzSupport.h"

#include "app/AppFolders.h"
#include "app/ParameterContainer.h"
#include "app/Utf8.h"
#include <nlohmann/json.hpp>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <limits>
#include <mutex>
#include <optional>
#include <spdlog/sinks/base_sink.h>
#include <spdlog/sinks/null_sink.h>
#include <spdlog/spdlog.h>
#include <stdexcept>
#include <system_error>
#include <unistd.h>
#include <vector>

namespace fs = std::filesystem;

namespace quorel::fuzz {

namespace {

// Empty until init_environment succeeds. Its emptiness stops a second call from doing anything and
// tells remove_home there is nothing to remove.
fs::path g_home;

// Keeps the texts of errors while a LogTap lives.
class TapSink : public spdlog::sinks::base_sink<std::mutex> {
public:
    // Switching either way drops the lines kept so far, so a LogTap counts only what is logged
    // between its making and its end.
    void listen(bool on)
    {
        std::lock_guard lock(mutex_);
        on_ = on;
        lines_.clear();
    }
    // An empty text matches every line. Otherwise a line counts once however often it holds the
    // text: the lines "a b a" and "c" give 1 for "a".
    int count(const std::string& text)
    {
        std::lock_guard lock(mutex_);
        int n = 0;
        for (const std::string& line : lines_)
            n += text.empty() || line.find(text) != std::string::npos;
        return n;
    }

protected:
    // base_sink::log takes mutex_ before calling this, so on_ and lines_ are read under the same
    // lock that listen and count take.
    void sink_it_(const spdlog::details::log_msg& msg) override
    {
        if (on_ && msg.level >= spdlog::level::err)
            lines_.emplace_back(msg.payload.data(), msg.payload.size());
    }
    void flush_() override {}

private:
    bool on_ = false;
    std::vector<std::string> lines_;
};

// The process has one sink, made at static start. It is shared by the default logger installed in
// init_environment and by every LogTap, so two live taps see the same lines.
std::shared_ptr<TapSink> g_tap = std::make_shared<TapSink>();

// Registered with atexit. The error_code overload stops a failed removal from throwing during
// exit.
void remove_home()
{
    std::error_code ec;
    if (!g_home.empty())
        fs::remove_all(g_home, ec);
}

} // namespace

void init_environment()
{
    // A second call does nothing, so the folders and variables stay those of the first call.
    if (!g_home.empty())
        return;
    const char* tmp = std::getenv("TMPDIR");
    // An unset or empty TMPDIR falls back to /tmp. mkdtemp fills in the six X's in pattern's own
    // buffer, which is why g_home is taken from pattern only after mkdtemp succeeds.
    std::string pattern = (fs::path(tmp && *tmp ? tmp : "/tmp") / "quorel-fuzz-XXXXXX").string();
    if (!::mkdtemp(pattern.data())) {
        std::perror("mkdtemp");
        std::abort();
    }
    g_home = pattern;
    // Only a normal exit removes the folder. The abort in fail skips atexit handlers, so a finding
    // leaves its folder behind.
    std::atexit(remove_home);
    ::setenv("HOME", g_home.c_str(), 1);
    ::setenv("XDG_CONFIG_HOME", (g_home / ".config").c_str(), 1);
    ::setenv("XDG_DATA_HOME", (g_home / ".local/share").c_str(), 1);
    ::setenv("VSXSIM_DETERMINISTIC", "1", 1);
    ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
    // create_directories without an error_code throws on failure, so initialisation ends with an
    // exception rather than with a half-made HOME.
    fs::create_directories(g_home / ".config");
    fs::create_directories(g_home / "Documents");
    fs::create_directories(g_home / "Pictures");

    // The read-only resources straight from the source tree: the targets
    // need no copy of them in the build.
    const fs::path data = QUOREL_FUZZ_DATA_DIR;
    app::set_application_folders(app::path_to_wide(data), app::path_to_wide(data.parent_path()));

    // A reader logs every refusal: thousands a second would drown the
    // fuzzer's own output and slow it down.
    auto logger = std::make_shared<spdlog::logger>("fuzz", g_tap);
    // Level err drops lower messages before they reach the sink, so neither stderr nor TapSink
    // ever sees them.
    logger->set_level(spdlog::level::err);
    spdlog::set_default_logger(logger);
}

fs::path seed_folder(const std::string& reader)
{
    return fs::path(QUOREL_FUZZ_SEED_DIR) / reader;
}

const fs::path& home()
{
    return g_home;
}

fs::path settings_folder()
{
    return app::path_from_wide(app::get_settings_directory());
}

void write_file(const fs::path& path, const uint8_t* data, size_t size)
{
    // A cleaner of the temporary folder may have taken the folder during a long run.
    std::error_code ec;
    // With an error_code this never throws. A failure shows up only when the stream below cannot
    // write.
    fs::create_directories(path.parent_path(), ec);
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
    // flush also fails when the open or the write failed, because the stream's failure bits stay
    // set. A failed write therefore aborts instead of leaving a partial file for the reader under
    // test.
    if (!out.flush()) {
        std::fprintf(stderr, "cannot write %s\n", path.c_str());
        std::abort();
    }
}

void write_file(const fs::path& path, const std::string& bytes)
{
    write_file(path, reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
}

std::string read_file(const fs::path& path)
{
    // A missing or unreadable file gives an empty string, because the iterators over an unopened
    // stream meet at once.
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

std::optional<std::string> kept_copy(const fs::path& path)
{
    // Only the exact name "<path>.bad" is looked at here, while forget_kept_copies also removes
    // longer names that start with it.
    const fs::path kept = path.string() + ".bad";
    std::error_code ec;
    if (!fs::exists(kept, ec))
        return std::nullopt;
    return read_file(kept);
}

void forget_kept_copies(const fs::path& path)
{
    // Every file whose name starts with the prefix is removed: for settings.json that is both
    // settings.json.bad and settings.json.bad2. A missing folder gives an empty iteration through
    // ec instead of an exception.
    const std::string prefix = path.filename().string() + ".bad";
    std::error_code ec;
    for (const fs::directory_entry& entry : fs::directory_iterator(path.parent_path(), ec))
        if (entry.path().filename().string().rfind(prefix, 0) == 0)
            fs::remove(entry.path(), ec);
}

LogTap::LogTap()
{
    g_tap->listen(true);
}

LogTap::~LogTap()
{
    g_tap->listen(false);
}

// The lines belong to the process's single sink, not to this LogTap.
int LogTap::count(const std::string& text) const
{
    return g_tap->count(text);
}

// The empty text matches every kept line, so this is the number of error lines since the tap was
// made.
int LogTap::errors() const
{
    return g_tap->count({});
}

namespace {

// A whole JSON number as a 64-bit value, one past the range counting as its
// nearest end; none for a fraction or what is no number. Worked out in long
// double, which holds every 64-bit integer exactly.
std::optional<int64_t> whole_value(const nlohmann::json& value)
{
    // An unsigned value above INT64_MAX, such as 18446744073709551615, becomes INT64_MAX rather
    // than wrapping round to a negative number.
    if (value.is_number_unsigned()) {
        const uint64_t n = value.get<uint64_t>();
        return n > static_cast<uint64_t>(INT64_MAX) ? INT64_MAX : static_cast<int64_t>(n);
    }
    if (value.is_number_integer())
        return value.get<int64_t>();
    if (!value.is_number_float())
        return std::nullopt;
    // Traced: 5.0 gives 5, while 5.5, NaN and infinity give none. 1e30 gives INT64_MAX and -1e30
    // gives INT64_MIN.
    const long double d = value.get<double>();
    if (!std::isfinite(d) || std::floor(d) != d)
        return std::nullopt;
    if (d >= static_cast<long double>(INT64_MAX))
        return INT64_MAX;
    if (d <= static_cast<long double>(INT64_MIN))
        return INT64_MIN;
    return static_cast<int64_t>(d);
}

template <class T> T clamped(T value, T minimum, T maximum)
{
    // The tests are written as negations so that a NaN, which compares false both ways, gives the
    // minimum. A value equal to an end gives that end.
    if (!(value > minimum))
        return minimum;
    if (!(value < maximum))
        return maximum;
    return value;
}

// How the store writes a float value: one that holds a single-precision
// number exactly (as a value set through a 32-bit field does) as the shortest
// text that reads back as that number, unless that text lies outside the
// parameter's range; any other value as it is.
double written_float(double value, double minimum, double maximum)
{
    // Non-finite values and values beyond float's range cannot be held in a float, so they are
    // returned as they are.
    if (!std::isfinite(value) || std::fabs(value) > static_cast<double>(std::numeric_limits<float>::max()))
        return value;
    const auto narrow = static_cast<float>(value);
    // A double that no float holds exactly, such as the double 0.1 itself, did not come through a
    // 32-bit field and is left unchanged.
    if (static_cast<double>(narrow) != value)
        return value;
    char text[64];
    // to_chars on a float writes the shortest text that reads back as that float. The float
    // nearest 0.1 gives "0.1", which from_chars reads as the double 0.1 rather than
    // 0.100000001490116.
    const auto end = std::to_chars(text, text + sizeof text, narrow).ptr;
    double shortest = 0.0;
    std::from_chars(text, end, shortest);
    // The shorter form is used only inside the range. With a minimum of 0.100000001490116 (the
    // float 0.1 widened), the double 0.1 lies below it, so the widened value is kept.
    return static_cast<float>(shortest) == narrow && shortest >= minimum && shortest <= maximum ? shortest
                                                                                                : value;
}

// The value a parameter of the store's entry takes from the given one; none
// when the given one is of the wrong type; the entry's own when the value
// changes nothing.
std::optional<nlohmann::json> taken_value(const nlohmann::json& entry, const nlohmann::json& given)
{
    // at throws when the entry lacks a field its kind needs. The entries come from the store's own
    // text, which holds them.
    const std::string kind = entry.at("type").get<std::string>();
    if (kind == "INT") {
        // A non-number and a number with a fraction both give none, which marks the text as
        // refused.
        const auto whole = given.is_number() ? whole_value(given) : std::nullopt;
        if (!whole)
            return std::nullopt;
        return clamped(*whole, entry.at("min").get<int64_t>(), entry.at("max").get<int64_t>());
    }
    if (kind == "FLOAT") {
        if (!given.is_number())
            return std::nullopt;
        const double minimum = entry.at("min").get<double>();
        const double maximum = entry.at("max").get<double>();
        // Clamping comes before the float rounding, so written_float receives a value already in
        // range and checks the range again for its shorter form.
        return written_float(clamped(given.get<double>(), minimum, maximum), minimum, maximum);
    }
    if (kind == "BOOL")
        return given.is_boolean() ? std::optional<nlohmann::json>(given) : std::nullopt;
    if (kind == "LIST") {
        if (!given.is_string())
            return std::nullopt;
        const nlohmann::json& entries = entry.at("values");
        // A text that is not one of the entries is no refusal: the entry keeps the value it held
        // before the read.
        return std::find(entries.begin(), entries.end(), given) != entries.end() ? given : entry.at("value");
    }
    if (kind == "STRING")
        return given.is_string() ? std::optional<nlohmann::json>(given) : std::nullopt;
    if (kind == "COLOR") {
        if (!given.is_number_integer())
            return std::nullopt;
        // A negative integer goes through its two's complement, so -1 and 4294967295 both keep the
        // low bits 0xFFFFFFFF and are written as -1, while 4294967296 gives 0.
        const uint64_t bits =
            given.is_number_unsigned() ? given.get<uint64_t>() : static_cast<uint64_t>(given.get<int64_t>());
        return static_cast<int32_t>(static_cast<uint32_t>(bits)); // written as a signed 32-bit number
    }
    fail("fuzz support", "a parameter of an unknown kind: " + kind);
}

} // namespace

ParameterOutcome expected_parameters(const std::string& before, const std::string& text)
{
    ParameterOutcome outcome;
    outcome.store = nlohmann::json::parse(before);
    // The structure check uses the names the store holds, so a badly shaped entry under a name the
    // store lacks does not refuse the text.
    if (parameters_refused_for_structure(text, parameter_names(before))) {
        outcome.refused = true;
        return outcome;
    }
    const nlohmann::json root = parse_within_bound(text);
    // A null root, a root without "paramaters", or a null "paramaters" changes nothing and is no
    // refusal. The structure check has already turned away every other shape.
    const auto given = root.is_object() ? root.find("paramaters") : root.end();
    if (given == root.end() || given->is_null())
        return outcome;
    // Only the names the store already holds are looked up, so names in the text that the store
    // lacks are ignored. A value of the wrong type refuses the text, but the loop goes on and the
    // other parameters are still taken.
    for (auto& [name, entry] : outcome.store.at("paramaters").items()) {
        const auto source = given->find(name);
        if (source == given->end() || source->is_null())
            continue;
        const auto value = source->find("value");
        if (value == source->end() || value->is_null())
            continue;
        if (const auto taken = taken_value(entry, *value))
            entry["value"] = *taken;
        else
            outcome.refused = true;
    }
    return outcome;
}

namespace {

// Where a store's text differs from the parameters it should hold: the first
// parameter whose entry differs, one missing, or one held that they do not know.
std::string first_difference(const std::string& store, const nlohmann::json& wanted, const std::string& rules)
{
    // Parsed without exceptions, so a store text that is no JSON comes back discarded and is
    // reported as holding no parameters.
    const nlohmann::json held = nlohmann::json::parse(store, nullptr, false);
    const auto have = held.is_object() ? held.find("paramaters") : held.end();
    if (have == held.end() || !have->is_object())
        return "the store's text holds no parameters: " + store;
    const nlohmann::json& want = wanted.at("paramaters");
    // Whole entries are compared, so a changed type, range, entry list or value each counts as a
    // difference. nlohmann::json objects keep their keys sorted, so the first difference reported
    // is the first by name.
    for (const auto& [name, entry] : want.items()) {
        const auto is = have->find(name);
        if (is == have->end())
            return "parameter '" + name + "' is missing";
        if (*is != entry)
            return "parameter '" + name + "' is " + is->dump() + ", " + rules + " give " + entry.dump();
    }
    // Reached only when every wanted name matched. It reports a name that is held but not wanted.
    for (const auto& [name, entry] : have->items())
        if (!want.contains(name))
            return "parameter '" + name + "' is held, which " + rules + " do not know";
    // The empty string means there is no difference. Each caller fails on any other result.
    return {};
}

} // namespace

// The three require_ wrappers differ only in what they compare against and in how the message
// names it.
void require_definitions(const char* reader, const std::string& store, const nlohmann::json& rules)
{
    const std::string difference = first_difference(store, rules, "the rules written in the target");
    if (!difference.empty())
        fail(reader, "the program's settings are not those written in the target: " + difference);
}

void require_parameters(const char* reader, const std::string& store, const nlohmann::json& expected)
{
    const std::string difference = first_difference(store, expected, "the rules");
    if (!difference.empty())
        fail(reader, difference);
}

void require_saved_parameters(const char* reader, const fs::path& path, const nlohmann::json& expected)
{
    const std::string difference = first_difference(read_file(path), expected, "the values read");
    if (!difference.empty())
        fail(reader, "the file saved: " + difference);
}

// Of the four cases, two pass: a refused file kept with the same bytes, and a taken file with no
// kept copy. A refused file with no copy or with other bytes fails, and so does a taken file that
// has a copy.
void require_kept_copy(const char* reader, const fs::path& path, bool refused, const std::string& input)
{
    const std::optional<std::string> kept = kept_copy(path);
    if (refused && !(kept && *kept == input))
        fail(reader, kept ? "a refused file was kept aside with other bytes than it held"
                          : "a refused file was not kept aside before the save");
    if (!refused && kept)
        fail(reader, "a file taken was kept aside as refused");
}

// Only the parameters listed in expected are read, so any further parameters the store holds go
// unchecked.
void require_store_values(const char* reader, const helper::ParameterContainer& store,
                          const nlohmann::json& expected)
{
    for (const auto& [name, entry] : expected.at("paramaters").items()) {
        const std::wstring key = app::utf8_to_wide(name);
        const std::string kind = entry.at("type").get<std::string>();
        nlohmann::json held;
        if (kind == "INT")
            held = store.getInt(key);
        else if (kind == "COLOR")
            held = static_cast<int32_t>(store.getColor(key));
        else if (kind == "BOOL")
            held = store.getBool(key);
        else if (kind == "LIST")
            held = app::wide_to_utf8(store.getList(key));
        else if (kind == "STRING")
            held = app::wide_to_utf8(store.getString(key));
        else
            fail(reader, "parameter '" + name + "' is of a kind not judged by its value: " + kind);
        const nlohmann::json& wanted = entry.at("value");
        // The colour was read back as int32_t so that it compares equal to the signed number in
        // the expected text: the bits 0xFFFFFFFF match -1.
        if (held != wanted)
            fail(reader,
                 "parameter '" + name + "' holds " + held.dump() + ", the rules give " + wanted.dump());
    }
}

nlohmann::json start_from_chosen_values(const char* reader, helper::ParameterContainer& store,
                                        const nlohmann::json& rules, const std::string& input,
                                        const std::map<std::string, std::vector<std::string>>& texts)
{
    // This is FNV-1a over the input's bytes, using the 64-bit offset basis and prime. Equal inputs
    // give equal choices, so a finding replays with the same starting values.
    uint64_t hash = 1469598103934665603u;
    for (const unsigned char c : input)
        hash = (hash ^ c) * 1099511628211u;
    // When the two low bits are both zero, which happens for one input in four, only the defaults
    // are used. Those bits are divided off so that the picks below read other bits.
    const bool defaults = hash % 4 == 0;
    hash /= 4;
    // The next choice of n, from the hash's remaining bits; the default's (0)
    // for an input that starts from the defaults.
    const auto pick = [&hash, defaults](size_t n) {
        // Each pick takes the hash modulo n and then divides by n, reading the hash as digits of
        // mixed radix in the order the parameters are visited. Once the hash reaches zero, every
        // later pick is choice 0. When defaults is set the digits are still used up, but 0 is
        // returned.
        const size_t chosen = static_cast<size_t>(hash % n);
        hash /= n;
        return defaults ? 0 : chosen;
    };
    // start is a copy of the rules whose values are overwritten, so it keeps the kinds and ranges
    // that the later comparisons need.
    nlohmann::json start = rules;
    for (auto& [name, entry] : start.at("paramaters").items()) {
        const std::wstring key = app::utf8_to_wide(name);
        const std::string kind = entry.at("type").get<std::string>();
        nlohmann::json& value = entry["value"];
        if (kind == "INT") {
            const auto low = entry.at("min").get<int64_t>();
            const auto high = entry.at("max").get<int64_t>();
            // Halving each end before adding keeps the sum from overflowing. Low -10 and high 20
            // give -5 + 10 = 5, and INT64_MIN with INT64_MAX gives -1.
            const int64_t choices[] = {value.get<int64_t>(), low, high, low / 2 + high / 2};
            value = choices[pick(std::size(choices))];
            store.setInt64(key, value.get<int64_t>());
        } else if (kind == "BOOL") {
            value = pick(2) == 0 ? value.get<bool>() : !value.get<bool>();
            store.setBool(key, value.get<bool>());
        } else if (kind == "LIST") {
            // The current value comes first, so choice 0 is the default, and it is not repeated
            // among the other entries.
            std::vector<nlohmann::json> choices{value};
            for (const nlohmann::json& other : entry.at("values"))
                if (other != value)
                    choices.push_back(other);
            value = choices[pick(choices.size())];
            store.setList(key, app::utf8_to_wide(value.get<std::string>()));
        } else if (kind == "STRING") {
            // Choice 0 is the default and choice 1 the empty text. The texts given for this name
            // follow in their given order.
            std::vector<std::string> choices{value.get<std::string>(), ""};
            if (const auto given = texts.find(name); given != texts.end())
                choices.insert(choices.end(), given->second.begin(), given->second.end());
            value = choices[pick(choices.size())];
            store.setString(key, app::utf8_to_wide(value.get<std::string>()));
        } else if (kind == "COLOR") {
            // Choice 0 is the default's signed number seen as unsigned bits, so it comes back to
            // the same value when written as signed.
            const uint32_t choices[] = {static_cast<uint32_t>(value.get<int32_t>()), 0u, 0xFFFFFFFFu,
                                        0x12345678u};
            const uint32_t color = choices[pick(std::size(choices))];
            value = static_cast<int32_t>(color); // written as a signed 32-bit number
            store.setColor(key, color);
        } else {
            fail(reader, "parameter '" + name + "' is of a kind without choices: " + kind);
        }
    }
    // Reading every value back through the getters proves that the setters stored what was chosen.
    // A FLOAT parameter never gets this far, because the else branch above fails first.
    require_store_values(reader, store, start);
    return start;
}

void set_other_values(const char* reader, helper::ParameterContainer& store, const nlohmann::json& held)
{
    for (const auto& [name, entry] : held.at("paramaters").items()) {
        const std::wstring key = app::utf8_to_wide(name);
        const std::string kind = entry.at("type").get<std::string>();
        const nlohmann::json& value = entry.at("value");
        if (kind == "INT") {
            const auto low = entry.at("min").get<int64_t>();
            // An int at its minimum goes to its maximum, and any other value goes to its minimum.
            // For range 0..10, 0 gives 10 and 4 gives 0.
            store.setInt64(key, value.get<int64_t>() == low ? entry.at("max").get<int64_t>() : low);
        } else if (kind == "BOOL") {
            store.setBool(key, !value.get<bool>());
        } else if (kind == "LIST") {
            // The first entry other than the current value is set, and the loop stops there.
            for (const nlohmann::json& other : entry.at("values"))
                if (other != value) {
                    store.setList(key, app::utf8_to_wide(other.get<std::string>()));
                    break;
                }
        } else if (kind == "STRING") {
            // The suffix makes a text that differs from the held one whatever that text is,
            // including the empty text.
            store.setString(key, app::utf8_to_wide(value.get<std::string>() + " (before)"));
        } else if (kind == "COLOR") {
            // The complement flips every bit, so the colour changes: 0 becomes 0xFFFFFFFF.
            store.setColor(key, ~static_cast<uint32_t>(value.get<int32_t>()));
        } else {
            fail(reader, "parameter '" + name + "' is of a kind without other values: " + kind);
        }
    }
}

// The run ends in abort, which the fuzzer treats as a crash and keeps the input for. stderr is
// flushed first because abort does not flush streams.
void fail(const char* reader, const std::string& what)
{
    std::fprintf(stderr, "\n==== %s: %s\n", reader, what.c_str());
    std::fflush(stderr);
    std::abort();
}

namespace {

// Whether a parameter of the kind (as the store writes it) takes the value.
bool takes(const std::string& kind, const nlohmann::json& value)
{
    // A colour takes only numbers without a fraction part, as taken_value does. An INT also takes
    // a float with a whole value. No range is checked here, because values out of range are
    // clamped rather than refused.
    if (kind == "COLOR")
        return value.is_number_integer();
    if (kind == "INT") // a whole number, written 5 or 5.0
        return value.is_number_integer() ||
               (value.is_number_float() && std::floor(value.get<double>()) == value.get<double>());
    if (kind == "FLOAT") // any number
        return value.is_number();
    if (kind == "BOOL")
        return value.is_boolean();
    if (kind == "LIST" || kind == "STRING")
        return value.is_string();
    return false;
}

} // namespace

int json_nesting_depth(const std::string& text)
{
    int depth = 0;
    int deepest = 0;
    for (auto c = text.begin(); c != text.end(); ++c) {
        switch (*c) {
        // For {"a":"]}"} the depth is 1, because the brackets inside the string are skipped. A
        // backslash skips the byte after it, so an escaped quote does not end the string.
        case '"':
            // Skip the string, escapes and all; an open one runs to the end.
            for (++c; c != text.end() && *c != '"'; ++c)
                if (*c == '\\' && std::next(c) != text.end())
                    ++c;
            if (c == text.end())
                return deepest;
            break;
        case '[':
        case '{':
            deepest = std::max(deepest, ++depth);
            break;
        case ']':
        case '}':
            // A closing bracket never takes the depth below zero: "]]{" gives 1, the same as "{".
            depth = std::max(depth - 1, 0);
            break;
        default:
            break;
        }
    }
    return deepest;
}

nlohmann::json parse_within_bound(const std::string& text)
{
    // The depth is checked first, so the JSON library never parses text deeper than the bound.
    // Such text then looks the same as text that is no JSON.
    if (json_nesting_depth(text) > kDeepestJson)
        return nlohmann::json(nlohmann::json::value_t::discarded);
    return nlohmann::json::parse(text, nullptr, false);
}

namespace {

bool object_or_null(const nlohmann::json& node)
{
    return node.is_object() || node.is_null();
}

} // namespace

bool parameters_refused_for_structure(const std::string& text, const std::vector<std::string>& names)
{
    const nlohmann::json root = parse_within_bound(text);
    // A root that is neither an object nor null, such as an array or a number, is refused
    // outright.
    if (root.is_discarded() || !object_or_null(root))
        return true;
    // A null root holds no parameters to take, so it is no refusal.
    if (root.is_null())
        return false;
    const auto params = root.find("paramaters");
    if (params == root.end() || params->is_null())
        return false;
    if (!params->is_object())
        return true;
    // Only the names the store holds are checked; an entry under any other name may have any
    // shape.
    for (const std::string& name : names)
        if (const auto entry = params->find(name); entry != params->end() && !object_or_null(*entry))
            return true;
    return false;
}

std::vector<std::string> parameter_names(const std::string& store)
{
    const nlohmann::json params = nlohmann::json::parse(store).at("paramaters");
    std::vector<std::string> names;
    // Names come in nlohmann::json's object order, which is sorted by key.
    for (const auto& [name, entry] : params.items())
        names.push_back(name);
    return names;
}

bool refused_parameters_changed_only_named(const std::string& before, const std::string& after,
                                           const std::string& text)
{
    // A text refused for its structure must leave the store's text the same byte for byte, not
    // merely equal as JSON.
    if (parameters_refused_for_structure(text, parameter_names(before)))
        return before == after; // byte for byte
    // An unchanged store is allowed for any text that passed the structure check.
    if (before == after)
        return true;
    const nlohmann::json was = nlohmann::json::parse(before)["paramaters"];
    // The structure check passed, so this parse of the text does not throw.
    const nlohmann::json given = nlohmann::json::parse(text);
    const auto named = given.is_object() ? given.find("paramaters") : given.end();
    // A changed store needs a "paramaters" object in the text to have taken the change from;
    // without one, any change is too much.
    if (named == given.end() || !named->is_object())
        return false; // nothing to take
    const nlohmann::json is = nlohmann::json::parse(after)["paramaters"];
    // Each parameter of after whose value differs from before, or which before did not hold, must
    // be named in the text by an object whose "value" has a type its kind takes. The kind is read
    // from after's entry.
    for (const auto& [name, entry] : is.items()) {
        const auto old = was.find(name);
        if (old != was.end() &&
            old->value("value", nlohmann::json()) == entry.value("value", nlohmann::json()))
            continue;
        const auto source = named->find(name);
        if (source == named->end() || !source->is_object())
            return false;
        const auto value = source->find("value");
        if (value == source->end() || !takes(entry.value("type", std::string()), *value))
            return false;
    }
    // Every changed value was named with a fitting type. Only the type is judged here, not which
    // value was taken.
    return true;
}

} // namespace quorel::fuzz
