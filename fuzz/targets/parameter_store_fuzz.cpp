// The typed parameter store's files (histogram, sequence, measure settings and
// script parameters all go through it). Whatever the file holds: nothing
// throws, every value stays within its parameter's range or list, the store
// takes exactly the values and refuses exactly the files that its rules,
// written out apart from the store (quorel::fuzz::expected_parameters), say
// for the parameters as written out below (the run stops at start when the
// store made by fill() holds other kinds, ranges, entries or defaults); a
// refused file is kept aside with what it held before the next save writes
// over it (and a file taken is not); and what is taken reads back the same
// after a save. Some runs start from values the input chooses rather than
// the defaults (start_from_chosen_values).

#include "FuzzSupport.h"
#include "app/ParameterContainer.h"
#include "app/Utf8.h"

#include <algorithm>
#include <cstdint>
#include <exception>
#include <nlohmann/json.hpp>
#include <string>

namespace {

constexpr const char* kReader = "ParameterContainer::loadFromFile";

const std::vector<std::wstring> kEntries = {L"Top left", L"Top right", L"Bottom", L"\u00dcber"};

// One parameter of every kind, with ranges that a file can step outside of.
void fill(helper::ParameterContainer& c)
{
    c.addInt(L"Gain", -5, 100, 7);
    c.addInt(L"Wide", INT64_MIN, INT64_MAX, 0);
    c.addFloat(L"Opacity", 0.1, 1.0, 0.6);
    c.addFloat(L"Scale", -1e300, 1e300, 1.0);
    c.addBool(L"Backdrop", true);
    c.addList(L"Corner", kEntries, L"Top left");
    c.addString(L"Prefix", L"Image");
    c.addColor(L"Color", 0xFFFF3030u);
}

// What fill() defines, written out: the ranges and defaults the values are
// held to (the colour 0xFFFF3030 written as a signed 32-bit number).
const char* const kRules = R"({"paramaters": {
    "Backdrop": {"type": "BOOL", "value": true},
    "Color": {"type": "COLOR", "value": -53200},
    "Corner": {"type": "LIST", "values": ["Top left", "Top right", "Bottom", "\u00dcber"], "value": "Top left"},
    "Gain": {"type": "INT", "min": -5, "max": 100, "value": 7},
    "Opacity": {"type": "FLOAT", "min": 0.1, "max": 1.0, "value": 0.6},
    "Prefix": {"type": "STRING", "value": "Image"},
    "Scale": {"type": "FLOAT", "min": -1e300, "max": 1e300, "value": 1.0},
    "Wide": {"type": "INT", "min": -9223372036854775808, "max": 9223372036854775807, "value": 0}}})";
nlohmann::json g_rules;

void check_ranges(const helper::ParameterContainer& c)
{
    const int64_t gain = c.getInt(L"Gain");
    FUZZ_CHECK(kReader, gain >= -5 && gain <= 100, "an int left its range");
    const double opacity = c.getFloat(L"Opacity");
    FUZZ_CHECK(kReader, opacity >= 0.1 && opacity <= 1.0, "a float left its range");
    const double scale = c.getFloat(L"Scale");
    FUZZ_CHECK(kReader, scale >= -1e300 && scale <= 1e300, "a float left its range");
    const std::wstring corner = c.getList(L"Corner");
    FUZZ_CHECK(kReader, std::find(kEntries.begin(), kEntries.end(), corner) != kEntries.end(),
               "a list holds a text that is none of its entries");
}

// Some runs start from other values than the defaults, chosen by the input's
// bytes (FNV-1a of them): a list value that is none of the entries must keep
// the value it had, which from the defaults cannot be told from going back to
// the default, and a refused file must change none of them. Each parameter
// takes one of its choices (the first is its default); every fourth input
// starts from the defaults alone. The store is set through its setters and
// must then hold exactly the values chosen (its text, parsed).
nlohmann::json start_from_chosen_values(helper::ParameterContainer& store, const std::string& input)
{
    uint64_t hash = 1469598103934665603u;
    for (const unsigned char c : input)
        hash = (hash ^ c) * 1099511628211u;
    nlohmann::json start = g_rules;
    if (hash % 4 == 0)
        return start;
    hash /= 4;
    // The next choice of n, from the hash's remaining bits.
    const auto pick = [&hash](size_t n) {
        const size_t chosen = static_cast<size_t>(hash % n);
        hash /= n;
        return chosen;
    };
    nlohmann::json& values = start["paramaters"];
    const int64_t gains[] = {7, -5, 100, 42};
    const int64_t gain = gains[pick(4)];
    store.setInt64(L"Gain", gain);
    values["Gain"]["value"] = gain;
    const int64_t wides[] = {0, INT64_MIN, INT64_MAX, -17};
    const int64_t wide = wides[pick(4)];
    store.setInt64(L"Wide", wide);
    values["Wide"]["value"] = wide;
    const double opacities[] = {0.6, 0.1, 1.0, 0.25};
    const double opacity = opacities[pick(4)];
    store.setFloat(L"Opacity", opacity);
    values["Opacity"]["value"] = opacity;
    const double scales[] = {1.0, -1e300, 1e300, -2.5};
    const double scale = scales[pick(4)];
    store.setFloat(L"Scale", scale);
    values["Scale"]["value"] = scale;
    const bool backdrop = pick(2) == 0;
    store.setBool(L"Backdrop", backdrop);
    values["Backdrop"]["value"] = backdrop;
    const std::wstring& corner = kEntries[pick(kEntries.size())];
    store.setList(L"Corner", corner);
    values["Corner"]["value"] = app::wide_to_utf8(corner);
    const wchar_t* const prefixes[] = {L"Image", L"", L"Bild \u00fc"};
    const std::wstring prefix = prefixes[pick(3)];
    store.setString(L"Prefix", prefix);
    values["Prefix"]["value"] = app::wide_to_utf8(prefix);
    const uint32_t colors[] = {0xFFFF3030u, 0u, 0xFFFFFFFFu, 0x12345678u};
    const uint32_t color = colors[pick(4)];
    store.setColor(L"Color", color);
    values["Color"]["value"] = static_cast<int32_t>(color); // written as a signed 32-bit number
    if (const std::string held = store.serialize(); held.empty())
        quorel::fuzz::fail(kReader, "the values chosen to start from cannot be written");
    else
        quorel::fuzz::require_parameters(kReader, held, start);
    return start;
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    quorel::fuzz::init_environment();
    g_rules = nlohmann::json::parse(kRules);
    helper::ParameterContainer made;
    fill(made);
    quorel::fuzz::require_definitions(kReader, made.serialize(), g_rules);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const auto path = quorel::fuzz::home() / "parameters.json";
    quorel::fuzz::forget_kept_copies(path);
    quorel::fuzz::write_file(path, data, size);
    const std::string input(reinterpret_cast<const char*>(data), size);

    helper::ParameterContainer store;
    fill(store);
    const nlohmann::json start = start_from_chosen_values(store, input);
    quorel::fuzz::LogTap log;
    try {
        store.loadFromFile(app::path_to_wide(path));
    } catch (const std::exception& e) {
        quorel::fuzz::fail(kReader, std::string("threw: ") + e.what());
    }
    check_ranges(store);
    const std::string after = store.serialize();
    FUZZ_CHECK(kReader, !after.empty(), "the values cannot be written back");
    const quorel::fuzz::ParameterOutcome expected = quorel::fuzz::expected_parameters(start.dump(), input);
    quorel::fuzz::require_parameters(kReader, after, expected.store);
    FUZZ_CHECK(kReader, !expected.refused || log.errors() > 0, "a refused file without its log line");

    // As the store's owner saves it: a refused file is kept aside first,
    // with what it held; a file taken is simply replaced.
    FUZZ_CHECK(kReader, store.saveToFile(app::path_to_wide(path)), "the values cannot be saved");
    quorel::fuzz::require_kept_copy(kReader, path, expected.refused, input);

    // What was taken survives its own save and load unchanged.
    helper::ParameterContainer again;
    fill(again);
    again.deserialize(after);
    FUZZ_CHECK(kReader, again.serialize() == after, "the values do not read back as written");
    return 0;
}
