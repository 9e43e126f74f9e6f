// The typed parameter store: creation, clamping, callbacks, JSON and files.

#include "app/ParameterContainer.h"
#include "app/TextFile.h"
#include "app/Utf8.h"
#include "support/HostileFiles.h"
#include "support/LogCapture.h"
#include "support/TempHome.h"

#include <atomic>
#include <cmath>
#include <fstream>
#include <gtest/gtest.h>
#include <limits>
#include <nlohmann/json.hpp>
#include <thread>

namespace fs = std::filesystem;
using helper::ParameterContainer;
using helper::ParameterKind;

namespace {

// The int64 limits and the non-finite doubles are the edge inputs of the clamping rows below.
constexpr int64_t kInt64Max = std::numeric_limits<int64_t>::max();
constexpr int64_t kInt64Min = std::numeric_limits<int64_t>::min();
const double kNaN = std::numeric_limits<double>::quiet_NaN();
const double kInf = std::numeric_limits<double>::infinity();

// The file methods take wide paths. This converts the path's narrow string as UTF-8, so a name
// such as the one with ä reaches them intact.
std::wstring wide(const fs::path& path)
{
    return app::utf8_to_wide(path.string());
}

std::string file_text(const fs::path& path)
{
    // Binary mode keeps the bytes exact, CR LF included, for the byte-for-byte comparisons.
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// A container as a filter or a settings file would have it, counting the
// change callbacks.
struct Settings : ParameterContainer {
    // Names of the parameters the change callback reported, in call order; tests clear it between
    // steps.
    std::vector<std::wstring> changed;

    // One parameter of each of the six kinds. The defaults (Gain 10 in 0..255, Exposure 0.5,
    // Enabled false, Mode Red, Label x, Tint 0x11223344) are what the tests expect when nothing
    // was taken.
    Settings()
    {
        addInt(L"Gain", 0, 255, 10);
        addFloat(L"Exposure", 0.0, 1.0, 0.5);
        addBool(L"Enabled", false);
        addList(L"Mode", {L"Red", L"Green"}, L"Red");
        addString(L"Label", L"x");
        addColor(L"Tint", 0x11223344u);
        setChangeCallback([this](helper::Parameter* p) { changed.push_back(p->name()); });
    }
};

} // namespace

TEST(ParameterStore, IntAndFloatValuesAreClamped)
{
    struct IntRow {
        int64_t min, max, in, out;
    };
    const IntRow ints[] = {
        {0, 255, 300, 255},
        {0, 255, -5, 0},
        {0, 255, 0, 0},
        {0, 255, 255, 255},
        {0, 255, 17, 17},
        {10, 5, 7, 5}, // a minimum above the maximum gives the maximum
        {-50, 50, kInt64Min, -50},
        {-50, 50, kInt64Max, 50},
        {kInt64Min, kInt64Max, kInt64Min, kInt64Min},
    };
    // Each int row is set twice, once on the parameter itself and once by name through the
    // container, and both ways must clamp alike. The full int64 range row shows that the lowest
    // value is kept.
    for (const IntRow& row : ints) {
        ParameterContainer c;
        const auto p = c.addInt(L"v", row.min, row.max, 0);
        p->setValue(row.in);
        EXPECT_EQ(p->value(), row.out) << row.in << " in [" << row.min << ", " << row.max << "]";
        c.setInt64(L"v", row.in);
        EXPECT_EQ(c.getInt(L"v"), row.out);
    }

    struct FloatRow {
        double min, max, in, out;
    };
    // NaN clamps to the minimum, as the -0.5 row shows, and infinities go to the nearer limit. A
    // minimum above the maximum gives the maximum, so with {1, 0} the value 0.5 becomes 0, as for
    // ints.
    const FloatRow floats[] = {
        {0, 1, 0.25, 0.25},      {0, 1, 2, 1},    {0, 1, -1, 0},    {0, 1, kNaN, 0},
        {-0.5, 0.5, kNaN, -0.5}, {0, 1, kInf, 1}, {0, 1, -kInf, 0}, {1, 0, 0.5, 0},
    };
    for (const FloatRow& row : floats) {
        ParameterContainer c;
        const auto p = c.addFloat(L"v", row.min, row.max, 0.0);
        p->setValue(row.in);
        EXPECT_EQ(p->value(), row.out) << row.in << " in [" << row.min << ", " << row.max << "]";
        c.setFloat(L"v", row.in);
        EXPECT_EQ(c.getFloat(L"v"), row.out);
    }

    // setInt takes a 32-bit value and widens it with its sign.
    ParameterContainer c;
    // The whole int64 range keeps -7 from being clamped, so only the widening of the 32-bit
    // argument is tested.
    c.addInt(L"wide", kInt64Min, kInt64Max, 0);
    c.setInt(L"wide", -7);
    EXPECT_EQ(c.getInt(L"wide"), -7);
}

TEST(ParameterStore, EverySetCallsTheChangeCallbackExceptRefusedListValues)
{
    // One container runs through every row, so the checks after the loop see the last value each
    // parameter accepted.
    Settings s;
    struct Row {
        std::function<void(Settings&)> set;
        std::vector<std::wstring> changed;
    };
    // A list value is taken only when it equals an entry exactly: a different case, a prefix or a
    // trailing space is refused with no callback. So is a name that is missing or held by another
    // kind.
    const Row rows[] = {
        {[](Settings& s) { s.setInt(L"Gain", 10); }, {L"Gain"}}, // the same value calls it too
        {[](Settings& s) { s.setInt(L"Gain", 999); }, {L"Gain"}},
        {[](Settings& s) { s.setFloat(L"Exposure", 0.7); }, {L"Exposure"}},
        {[](Settings& s) { s.setBool(L"Enabled", true); }, {L"Enabled"}},
        {[](Settings& s) { s.setString(L"Label", L"y"); }, {L"Label"}},
        {[](Settings& s) { s.setColor(L"Tint", 1); }, {L"Tint"}},
        {[](Settings& s) { s.setList(L"Mode", L"Green"); }, {L"Mode"}},
        {[](Settings& s) { s.setList(L"Mode", L"green"); }, {}},
        {[](Settings& s) { s.setList(L"Mode", L"Gree"); }, {}},
        {[](Settings& s) { s.setList(L"Mode", L"Green "); }, {}},
        {[](Settings& s) { s.setInt(L"Missing", 1); }, {}},
        {[](Settings& s) { s.setBool(L"Gain", true); }, {}}, // another kind
        {[](Settings& s) { s.setString(L"Mode", L"Red"); }, {}},
        {[](Settings& s) {
             // storeValue sets the colour without calling the change callback, unlike setColor.
             // The getColor of 7 after the loop shows that the value was still stored.
             std::static_pointer_cast<helper::ColorParamater>(s.findParameter(L"Tint"))->storeValue(7);
         },
         {}},
    };
    for (size_t i = 0; i < std::size(rows); ++i) {
        s.changed.clear();
        rows[i].set(s);
        EXPECT_EQ(s.changed, rows[i].changed) << "row " << i;
    }
    // Gain is 255 because 999 was clamped. getBool on the int parameter Gain reads false, since
    // each getter looks only at parameters of its own kind.
    EXPECT_EQ(s.getInt(L"Gain"), 255);
    EXPECT_EQ(s.getList(L"Mode"), L"Green");
    EXPECT_EQ(s.getColor(L"Tint"), 7u);
    EXPECT_EQ(s.getBool(L"Gain"), false);
}

// The callback runs after the new value is stored, so reading Strength inside it gives the clamped
// 128. It may also set another parameter of the same container. The name check keeps the nested
// set of Mirror, which calls the callback again, from setting Mirror once more.
TEST(ParameterStore, CallbackMayReadAndSetTheContainer)
{
    // The way a filter mirrors its settings: the callback reads by name.
    ParameterContainer c;
    c.addInt(L"Strength", -64, 128, 0);
    c.addInt(L"Mirror", -1000, 1000, 0);
    int64_t copy = 0;
    c.setChangeCallback([&](helper::Parameter* p) {
        copy = c.getInt(L"Strength");
        if (p->name() == L"Strength")
            c.setInt(L"Mirror", static_cast<int32_t>(copy));
    });
    c.setInt(L"Strength", 200);
    EXPECT_EQ(copy, 128);
    EXPECT_EQ(c.getInt(L"Mirror"), 128);
}

TEST(ParameterStore, CreationRules)
{
    ParameterContainer c;
    const auto gain = c.addInt(L"Gain", 0, 100, 5);
    ASSERT_TRUE(gain);
    EXPECT_EQ(gain->owner(), &c);
    EXPECT_EQ(gain->kind(), ParameterKind::INT);
    gain->setValue(42);

    // The same name and kind again gives the existing parameter, values kept.
    const auto again = c.addInt(L"Gain", -1, 1, 0);
    EXPECT_EQ(again, gain);
    EXPECT_EQ(again->value(), 42);
    EXPECT_EQ(again->maximum(), 100);
    // createInt with a name already held also returns the existing Gain and ignores its arguments.
    EXPECT_EQ(c.createInt(L"Gain", 1, 2, 3, 4), gain);

    // A name held by another kind throws runtime_error naming it, and nothing is added, as the
    // count of one below shows.
    try {
        c.addFloat(L"Gain", 0, 1, 0);
        FAIL() << "no exception";
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "Parameter already exists with different type: Gain");
    }
    EXPECT_THROW(c.addString(L"Gain", L""), std::runtime_error);
    EXPECT_EQ(c.parameters().size(), 1u);

    // create... takes its values as given: neither clamped nor checked against the entries.
    const auto loose = c.createInt(L"Loose", 1, 0, 10, 99);
    EXPECT_EQ(loose->value(), 99);
    EXPECT_EQ(loose->defaultValue(), 1);
    const auto list = c.createList(L"List", {L"a", L"b"}, L"zz", L"yy");
    EXPECT_EQ(list->value(), L"yy");
    EXPECT_EQ(list->defaultValue(), L"zz");
    EXPECT_EQ(list->items(), (std::vector<std::wstring>{L"a", L"b"}));
    const auto flag = c.createBool(L"Flag", false, true);
    EXPECT_TRUE(flag->value());
    EXPECT_FALSE(flag->defaultValue());

    // Insertion order is kept; the lookup finds any kind.
    std::vector<std::wstring> names;
    for (const auto& p : c.parameters())
        names.push_back(p->name());
    EXPECT_EQ(names, (std::vector<std::wstring>{L"Gain", L"Loose", L"List", L"Flag"}));
    EXPECT_EQ(c.findParameter(L"List"), list);
    // Lookup by name is case-sensitive.
    EXPECT_EQ(c.findParameter(L"list"), nullptr);
}

TEST(ParameterStore, UnknownNamesLogAWarningAndGiveEmptyValues)
{
    // A name held by another kind counts as unknown to that getter. Each getter logs one warning
    // with the name as UTF-8 and returns its kind's empty value.
    Settings s;
    quorel::test::LogCapture log;
    EXPECT_EQ(s.getInt(L"Missing"), 0);
    EXPECT_EQ(s.getFloat(L"Gain"), 0.0); // another kind
    EXPECT_EQ(s.getBool(L"Missing"), false);
    EXPECT_EQ(s.getColor(L"Missing"), 0u);
    EXPECT_EQ(s.getList(L"Label"), L"");
    EXPECT_EQ(s.getString(L"Gr\u00f6\u00dfe"), L"");
    EXPECT_EQ(log.texts(spdlog::level::warn), (std::vector<std::string>{
                                                  "Unknown int Parameters: Missing",
                                                  "Unknow Float Parameter: Gain",
                                                  "Unknow BOOL Parameter: Missing",
                                                  "Unknow COLOR Parameter: Missing",
                                                  "Unknow LIST Parameter: Label",
                                                  "Unknow STRING Parameter: Gr\xc3\xb6\xc3\x9f"
                                                  "e",
                                              }));
}

TEST(ParameterStore, CopiesShareTheParameters)
{
    Settings s;
    // The copy shares the parameter objects rather than duplicating them, so a set on the original
    // shows through the copy.
    const ParameterContainer copy = s;
    s.setInt(L"Gain", 77);
    EXPECT_EQ(copy.getInt(L"Gain"), 77);
    EXPECT_EQ(copy.parameters().size(), s.parameters().size());

    // A parameter that outlives its container can still be set.
    std::shared_ptr<helper::IntParameter> orphan;
    {
        ParameterContainer c;
        int calls = 0;
        c.setChangeCallback([&](helper::Parameter*) { ++calls; });
        orphan = c.addInt(L"orphan", 0, 10, 0);
        orphan->setValue(3);
        EXPECT_EQ(calls, 1);
    }
    // The parameter is held by shared_ptr, so it can still be set after its container, and the
    // calls counter the callback captured, have gone.
    orphan->setValue(4);
    EXPECT_EQ(orphan->value(), 4);
}

// serialize orders names bytewise, so upper-case names come before lower-case ones (Tint before
// a), orders the keys inside each entry too, and indents by four. Ints and floats carry min and
// max, and a list carries its entries in their own order. A colour is written as a signed 32-bit
// number, so 4278190080 shows as 4278190080 - 4294967296 = -16777216. Floats keep ".0", as "whole"
// shows.
TEST(ParameterStore, SerializesSortedWithIndentFour)
{
    ParameterContainer c;
    c.addInt(L"b", 0, 255, 10);
    c.addFloat(L"a", -0.5, 0.5, 0.0);
    c.addBool(L"Enabled", true);
    c.addList(L"Mode", {L"Red", L"Blue"}, L"Blue");
    c.addString(L"Label", L"Zoom 100%");
    c.addColor(L"Tint", 4278190080u);
    c.createFloat(L"whole", 2.0, 0.0, 10.0, 5.0);

    const std::string expected = R"({
    "paramaters": {
        "Enabled": {
            "type": "BOOL",
            "value": true
        },
        "Label": {
            "type": "STRING",
            "value": "Zoom 100%"
        },
        "Mode": {
            "type": "LIST",
            "value": "Blue",
            "values": [
                "Red",
                "Blue"
            ]
        },
        "Tint": {
            "type": "COLOR",
            "value": -16777216
        },
        "a": {
            "max": 0.5,
            "min": -0.5,
            "type": "FLOAT",
            "value": 0.0
        },
        "b": {
            "max": 255,
            "min": 0,
            "type": "INT",
            "value": 10
        },
        "whole": {
            "max": 10.0,
            "min": 0.0,
            "type": "FLOAT",
            "value": 5.0
        }
    }
})";
    EXPECT_EQ(c.serialize(), expected);
    // An empty container still writes an empty paramaters object.
    EXPECT_EQ(ParameterContainer().serialize(), "{\n    \"paramaters\": {}\n}");
}

TEST(ParameterStore, JsonRoundTrip)
{
    // Both sides run define because deserialize reads values only into parameters that already
    // exist.
    const auto define = [](ParameterContainer& c) {
        c.addInt(L"Gain", -100, 100, 0);
        c.addFloat(L"Exposure", 0.0, 1.0, 0.5);
        c.addBool(L"Enabled", false);
        c.addList(L"Farbe", {L"Rot", L"Gr\u00fcn"}, L"Rot");
        c.addString(L"Gr\u00f6\u00dfe", L"");
        c.addColor(L"Top", 0);
        c.addColor(L"Low", 0);
    };
    ParameterContainer source;
    define(source);
    source.setInt(L"Gain", -42);
    source.setFloat(L"Exposure", 0.1 + 0.2); // needs all 17 digits to come back
    source.setBool(L"Enabled", true);
    source.setList(L"Farbe", L"Gr\u00fcn");
    source.setString(L"Gr\u00f6\u00dfe", L"\u30ab\u30e1\u30e9 \"quoted\"\n");
    source.setColor(L"Top", 4278190080u);
    source.setColor(L"Low", 0x00ABCDEFu);
    const std::string text = source.serialize();
    EXPECT_NE(text.find("\"Gr\xc3\xb6\xc3\x9f"
                        "e\""),
              std::string::npos); // names as UTF-8, not escaped

    ParameterContainer target;
    define(target);
    quorel::test::LogCapture log;
    target.deserialize(text);
    // A clean round trip logs nothing at all, not even warnings.
    EXPECT_TRUE(log.lines().empty());
    EXPECT_EQ(target.getInt(L"Gain"), -42);
    EXPECT_EQ(target.getFloat(L"Exposure"), 0.1 + 0.2);
    EXPECT_TRUE(target.getBool(L"Enabled"));
    EXPECT_EQ(target.getList(L"Farbe"), L"Gr\u00fcn");
    EXPECT_EQ(target.getString(L"Gr\u00f6\u00dfe"), L"\u30ab\u30e1\u30e9 \"quoted\"\n");
    EXPECT_EQ(target.getColor(L"Top"), 4278190080u);
    EXPECT_EQ(target.getColor(L"Low"), 0x00ABCDEFu);
    // Serializing what was loaded gives the same text byte for byte, so nothing was lost or
    // reordered.
    EXPECT_EQ(target.serialize(), text);
}

// A value set through a 32-bit field (the rows of the parameter docks) is
// written as the shortest text that reads back as that 32-bit number, not with
// the digits of its widened double; a value that is no 32-bit number keeps
// every digit it needs. A file written with the widened digits reads as before.
TEST(ParameterStore, FloatsAreWrittenAsTheShortestTextThatReadsBackTheSameNumber)
{
    const struct {
        const char* what;
        double value;
        const char* written;
        double readsBack;
    } rows[] = {
        {"0.9 from a dock", static_cast<double>(0.9f), "0.9", 0.9},
        {"-2.9 from a dock", static_cast<double>(-2.9f), "-2.9", -2.9},
        {"a whole number", 5.0, "5.0", 5.0},
        {"the smallest float", static_cast<double>(std::numeric_limits<float>::denorm_min()), "1e-45", 1e-45},
        {"the largest float", static_cast<double>(std::numeric_limits<float>::max()), "3.4028235e+38",
         3.4028235e38},
        {"a double", 0.1 + 0.2, "0.30000000000000004", 0.1 + 0.2},
        {"a double beyond the floats", 1e39, "1e+39", 1e39},
    };
    // Each value is set, serialized and read back. The JSON number as nlohmann dumps it must be
    // the row's text, and the value read back must equal the row and narrow to the same float as
    // the value set.
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        ParameterContainer source;
        source.addFloat(L"v", -1e300, 1e300, 0.0);
        source.setFloat(L"v", row.value);
        const std::string text = source.serialize();
        EXPECT_EQ(nlohmann::json::parse(text).at("paramaters").at("v").at("value").dump(), row.written)
            << text;

        ParameterContainer target;
        target.addFloat(L"v", -1e300, 1e300, 0.0);
        target.deserialize(text);
        // For a value that came from a float, the double of the short text is what reads back:
        // 0.9, not 0.8999999761581421. The float comparison on the next line is the one a dock
        // sees.
        EXPECT_EQ(target.getFloat(L"v"), row.readsBack);
        EXPECT_EQ(static_cast<float>(target.getFloat(L"v")), static_cast<float>(row.value));
    }

    // A shortest text below the minimum would read back as another value.
    ParameterContainer edge;
    edge.addFloat(L"v", 0.1000000001, 1.0, 0.5);
    // 0.1f widens to 0.10000000149011612, just above the minimum 0.1000000001, but its short text
    // 0.1 lies below that minimum and would clamp on reading. So every digit is written here.
    edge.setFloat(L"v", static_cast<double>(0.1f));
    EXPECT_EQ(nlohmann::json::parse(edge.serialize()).at("paramaters").at("v").at("value").dump(),
              "0.10000000149011612");

    ParameterContainer old;
    old.addFloat(L"Opacity", 0.1, 1.0, 0.6);
    // The widened digits of 0.9f read back as that same double, and the next save writes it as
    // 0.9.
    old.deserialize(R"({"paramaters": {"Opacity": {"type": "FLOAT", "value": 0.8999999761581421}}})");
    EXPECT_EQ(old.getFloat(L"Opacity"), static_cast<double>(0.9f));
    EXPECT_EQ(nlohmann::json::parse(old.serialize()).at("paramaters").at("Opacity").at("value").dump(),
              "0.9");
}

TEST(ParameterStore, DeserializeTakesOnlyValuesThatFit)
{
    // Expect starts at the defaults of Settings, and each row changes only what its text should
    // set.
    struct Expect {
        int64_t gain = 10;
        double exposure = 0.5;
        bool enabled = false;
        std::wstring mode = L"Red";
        std::wstring label = L"x";
        uint32_t tint = 0x11223344u;
    };
    const auto with = [](auto change) {
        Expect e;
        change(e);
        return e;
    };
    // changed lists the callback names in name order, not text order: the first row's text starts
    // with Gain, but its callbacks start with Enabled. error is whether deserialize returns false
    // and logs one error line.
    struct Row {
        const char* what;
        std::string text;
        Expect expect;
        std::vector<std::wstring> changed;
        bool error;
    };
    // A value of the wrong JSON type, or a fraction for an int, is left out, yet good values in
    // the same text are still taken and the text counts as refused. An entry that is not an object
    // changes nothing at all. A colour keeps the low 32 bits, so 4294967297 gives 1. A list value
    // that is no entry is dropped without an error.
    const Row rows[] = {
        {"every kind",
         R"({"paramaters": {"Gain": {"value": 20}, "Exposure": {"value": 0.25}, "Enabled": {"value": true},
             "Mode": {"value": "Green"}, "Label": {"value": "y"}, "Tint": {"value": -16777216}}})",
         with([](Expect& e) {
             // The comma operator chains the assignments into one statement.
             e.gain = 20, e.exposure = 0.25, e.enabled = true, e.mode = L"Green", e.label = L"y";
             // The unsigned reading of the -16777216 in the text.
             e.tint = 4278190080u;
         }),
         {L"Enabled", L"Exposure", L"Gain", L"Label", L"Mode", L"Tint"},
         false},
        {"out of range numbers are clamped",
         R"({"paramaters": {"Gain": {"value": 300}, "Exposure": {"value": -1e308}}})",
         with([](Expect& e) { e.gain = 255, e.exposure = 0.0; }),
         {L"Exposure", L"Gain"},
         false},
        {"integers beyond 64 bits are clamped",
         R"({"paramaters": {"Gain": {"value": 18446744073709551615}}})",
         with([](Expect& e) { e.gain = 255; }),
         {L"Gain"},
         false},
        {"a negative integer",
         R"({"paramaters": {"Gain": {"value": -9223372036854775808}}})",
         with([](Expect& e) { e.gain = 0; }),
         {L"Gain"},
         false},
        {"colour as unsigned, low 32 bits",
         R"({"paramaters": {"Tint": {"value": 4294967297}}})",
         with([](Expect& e) { e.tint = 1; }),
         {L"Tint"},
         false},
        {"wrong JSON types are left out and refuse the text",
         R"({"paramaters": {"Gain": {"value": "20"}, "Exposure": {"value": "1"}, "Enabled": {"value": 1},
             "Mode": {"value": 1}, "Label": {"value": null}, "Tint": {"value": 1.5}}})",
         Expect(),
         {},
         true},
        {"one wrong type among good values: those are taken",
         R"({"paramaters": {"Gain": {"value": 20}, "Enabled": {"value": "yes"}, "Label": {"value": "y"}}})",
         with([](Expect& e) { e.gain = 20, e.label = L"y"; }),
         {L"Gain", L"Label"},
         true},
        {"null and missing values are no wrong type",
         R"({"paramaters": {"Gain": {"value": null}, "Label": {"type": "STRING"}}})",
         Expect(),
         {},
         false},
        // JSON has one kind of number: a whole one written by hand is a number
        // to a float parameter, and 20.0 is a whole number to an int parameter.
        {"a float parameter takes 1.0 and 1 alike",
         R"({"paramaters": {"Exposure": {"value": 1}}})",
         with([](Expect& e) { e.exposure = 1.0; }),
         {L"Exposure"},
         false},
        {"a whole number past 64 bits to a float parameter is clamped",
         R"({"paramaters": {"Exposure": {"value": 18446744073709551615}}})",
         with([](Expect& e) { e.exposure = 1.0; }),
         {L"Exposure"},
         false},
        {"an int parameter takes 20.0 as 20",
         R"({"paramaters": {"Gain": {"value": 20.0}}})",
         with([](Expect& e) { e.gain = 20; }),
         {L"Gain"},
         false},
        {"whole numbers far past 64 bits are clamped",
         R"({"paramaters": {"Gain": {"value": 1e300}, "Tint": {"value": 4294967297}}})",
         with([](Expect& e) { e.gain = 255, e.tint = 1; }),
         {L"Gain", L"Tint"},
         false},
        // A fraction is no value of an int parameter; rounding it would change
        // what the user wrote, so the text is refused (and the file kept).
        {"a fraction to an int parameter refuses the text; the others are taken",
         R"({"paramaters": {"Gain": {"value": 20.5}, "Exposure": {"value": 1}, "Label": {"value": "y"}}})",
         with([](Expect& e) { e.exposure = 1.0, e.label = L"y"; }),
         {L"Exposure", L"Label"},
         true},
        {"a list value that is not an entry",
         R"({"paramaters": {"Mode": {"value": "Blue"}}})",
         Expect(),
         {},
         false},
        {"type, limits and unknown names are not read",
         R"({"paramaters": {"Gain": {"type": "FLOAT", "min": 0, "max": 1000, "value": 900},
             "Other": {"value": 1}, "Other2": 5}, "extra": []})",
         with([](Expect& e) { e.gain = 255; }),
         {L"Gain"},
         false},
        {"null root", "null", Expect(), {}, false},
        {"null paramaters and entries", R"({"paramaters": {"Gain": null}})", Expect(), {}, false},
        {"empty object", "{}", Expect(), {}, false},
        {"not JSON", "{\"paramaters\": {", Expect(), {}, true},
        {"empty text", "", Expect(), {}, true},
        {"root is an array", "[1, 2]", Expect(), {}, true},
        {"paramaters is a string", R"({"paramaters": "Gain"})", Expect(), {}, true},
        {"an entry that is not an object changes nothing at all",
         R"({"paramaters": {"Enabled": {"value": true}, "Gain": 5}})",
         Expect(),
         {},
         true},
        {"invalid UTF-8", "{\"paramaters\": {\"Label\": {\"value\": \"\xff\"}}}", Expect(), {}, true},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        // A fresh Settings for each row keeps rows apart. The callback names show exactly which
        // values were taken.
        Settings s;
        quorel::test::LogCapture log;
        // true only when the whole text was taken; a refused text may still have stored some good
        // values.
        EXPECT_EQ(s.deserialize(row.text), !row.error);
        EXPECT_EQ(s.getInt(L"Gain"), row.expect.gain);
        EXPECT_EQ(s.getFloat(L"Exposure"), row.expect.exposure);
        EXPECT_EQ(s.getBool(L"Enabled"), row.expect.enabled);
        EXPECT_EQ(s.getList(L"Mode"), row.expect.mode);
        EXPECT_EQ(s.getString(L"Label"), row.expect.label);
        EXPECT_EQ(s.getColor(L"Tint"), row.expect.tint);
        EXPECT_EQ(s.changed, row.changed);
        const auto errors = log.texts(spdlog::level::err);
        if (row.error) {
            ASSERT_EQ(errors.size(), 1u);
            // rfind from position 0 matches only at the start, so whatever the cause, the line
            // must begin with this prefix.
            EXPECT_EQ(errors[0].rfind("Failed to desialize paramater data. what(): ", 0), 0u) << errors[0];
        } else {
            // The text after << is built only when the check fails, so front() is read only when
            // there is an error line.
            EXPECT_TRUE(errors.empty()) << errors.front();
        }
    }
}

TEST(ParameterStore, AStoreWithoutParametersStillRefusesATextOfTheWrongStructure)
{
    // A script that declares no parameters still has a parameter file: one
    // whose structure is broken must be refused (and so kept aside), not taken.
    const struct {
        const char* text;
        bool taken;
    } rows[] = {
        {R"({"paramaters": 5})", false},
        {R"({"paramaters": ["Gain"]})", false},
        {R"({"paramaters": "Gain"})", false},
        {"[1, 2]", false},
        {"{", false},
        {R"({"paramaters": {"Gain": 5, "Other": {"value": 1}}})", true}, // names it does not hold
        {R"({"paramaters": null})", true},
        {R"({"paramaters": {}})", true},
        {"null", true},
    };
    // Entries are checked only under names the container holds. Here {"Gain": 5} is taken, while a
    // Settings refuses it. After every row the container still serializes empty, so nothing is
    // added from a text.
    for (const auto& row : rows) {
        SCOPED_TRACE(row.text);
        ParameterContainer empty;
        quorel::test::LogCapture log;
        EXPECT_EQ(empty.deserialize(row.text), row.taken);
        EXPECT_EQ(log.texts(spdlog::level::err).size(), row.taken ? 0u : 1u);
        EXPECT_EQ(empty.serialize(), "{\n    \"paramaters\": {}\n}");
    }
}

TEST(ParameterStore, FilesRoundTripAndFailuresLeaveTheOldFile)
{
    const fs::path dir = quorel::test::make_temp_dir("params");
    // A space and a UTF-8 ä in the name check that the wide path reaches the file system as the
    // same bytes.
    const fs::path file = dir / "Kamera \xc3\xa4_histogram.json";
    Settings s;
    s.setInt(L"Gain", 99);
    ASSERT_TRUE(s.saveToFile(wide(file)));
    const std::string saved = file_text(file);
    // The saved file is exactly the serialized text.
    EXPECT_EQ(saved, s.serialize());

    Settings loaded;
    loaded.loadFromFile(wide(file));
    EXPECT_EQ(loaded.getInt(L"Gain"), 99);

    // A value that cannot be written as UTF-8 makes serialising fail: the file stays as it was.
    quorel::test::LogCapture log;
    // A lone high surrogate has no UTF-8 form, so serialize logs an error and returns an empty
    // string.
    s.setString(L"Label", std::wstring(1, static_cast<wchar_t>(0xD800)));
    EXPECT_EQ(s.serialize(), "");
    // Clearing drops that serialize error, so the two lines counted next come from saveToFile
    // alone: its own serialize failure, then the save failure naming the file.
    log.clear();
    EXPECT_FALSE(s.saveToFile(wide(file)));
    EXPECT_EQ(file_text(file), saved);
    const auto errors = log.texts(spdlog::level::err);
    ASSERT_EQ(errors.size(), 2u);
    EXPECT_EQ(errors[0].rfind("Failed to serialize parmeters. what(): ", 0), 0u);
    EXPECT_EQ(errors[1], "Failed to save ParameterContainer to file: " + file.string());
    EXPECT_EQ(std::distance(fs::directory_iterator(dir), fs::directory_iterator()), 1); // no temporary left

    // A folder that does not exist.
    log.clear();
    Settings fresh;
    const fs::path nowhere = dir / "missing" / "x.json";
    // A missing folder logs only the save failure, with the full path.
    EXPECT_FALSE(fresh.saveToFile(wide(nowhere)));
    EXPECT_EQ(log.texts(spdlog::level::err),
              std::vector<std::string>{"Failed to save ParameterContainer to file: " + nowhere.string()});
}

TEST(ParameterStore, LoadingBadFiles)
{
    const fs::path dir = quorel::test::make_temp_dir("params");
    // Binary mode writes the CR LF row as given.
    const auto write = [&](const std::string& name, const std::string& text) {
        std::ofstream(dir / name, std::ios::binary) << text;
        return dir / name;
    };
    struct Row {
        const char* what;
        fs::path path;
        std::vector<std::string> errors;
        int64_t gain;
    };
    // 300 characters exceed the usual 255-byte name limit of Linux file systems, so asking for the
    // file's status fails rather than reporting it missing, and that is logged as a load failure.
    const fs::path tooLong = dir / (std::string(300, 'n') + ".json");
    const Row rows[] = {
        {"missing file: nothing happens", dir / "missing.json", {}, 10},
        {"CR LF line ends",
         write("crlf.json", "{\r\n\"paramaters\": {\"Gain\": {\"value\": 7}}\r\n}\r\n"),
         {},
         7},
        {"not JSON",
         write("garbage.json", "\x89PNG\r\n"),
         {"Failed to desialize paramater data. what(): "},
         10},
        {"root array",
         write("array.json", "[{\"paramaters\": {}}]"),
         {"Failed to desialize paramater data. what(): "},
         10},
        {"the status query fails",
         tooLong,
         {"Failed to load ParameterContainer from file: " + tooLong.string()},
         10},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        Settings s;
        quorel::test::LogCapture log;
        s.loadFromFile(wide(row.path));
        EXPECT_EQ(s.getInt(L"Gain"), row.gain);
        const auto errors = log.texts(spdlog::level::err);
        ASSERT_EQ(errors.size(), row.errors.size());
        // Each expected text is a prefix of its line, because the parse errors go on with
        // nlohmann's message.
        for (size_t i = 0; i < errors.size(); ++i)
            EXPECT_EQ(errors[i].rfind(row.errors[i], 0), 0u) << errors[i];
    }
}

TEST(ParameterStoreFiles, WhatIsNoRegularFileIsRefusedAtOnceAndChangesNothing)
{
    const fs::path file = quorel::test::make_temp_dir("hostile") / "settings.json";
    // For each case, make_hostile puts something at the path in place of a plain file holding Gain
    // 7. Loading must keep the default 10 and log the one message hostile_message gives for that
    // case.
    for (const auto& row : quorel::test::hostile_cases()) {
        SCOPED_TRACE(row.name);
        quorel::test::make_hostile(file, row, "{\"paramaters\": {\"Gain\": {\"value\": 7}}}",
                                   app::kSettingsFileLimit);
        Settings s;
        quorel::test::LogCapture log;
        quorel::test::finishes_promptly([&] { s.loadFromFile(wide(file)); }, {file});
        EXPECT_EQ(s.getInt(L"Gain"), 10);
        EXPECT_EQ(log.count(spdlog::level::err, quorel::test::hostile_message(file, row)), 1);
        // Clears the path so the next case starts from nothing there.
        fs::remove_all(file);
    }
}

// A file refused at loading is named in the log and kept byte for byte beside
// the new one when the settings are saved; a file that was taken whole is
// simply replaced.
TEST(ParameterStoreFiles, ARefusedFileIsNamedAndKeptAsideAtTheNextSave)
{
    const std::string good = "{\"paramaters\": {\"Gain\": {\"value\": 7}}}";
    const struct {
        const char* what;
        std::string text;
        // Empty means the path appears as " (file '<path>')" after the error. Otherwise the line
        // has the path in quotes followed by this text, as the size error does.
        std::string logged; // after the path, in the error line
        int64_t gain;
        bool kept;
    } rows[] = {
        {"not JSON", "{\"paramaters\": {\"Gain\": ", "", 10, true},
        {"a value of the wrong type",
         "{\"paramaters\": {\"Gain\": {\"value\": 7}, \"Label\": {\"value\": 5}}}", "", 7, true},
        {"past the cap", good + std::string(app::kSettingsFileLimit, ' '), "' is larger than", 10, true},
        {"a fraction for an int parameter",
         "{\"paramaters\": {\"Gain\": {\"value\": 7.5}, \"Exposure\": {\"value\": 0.25}}}", "", 10, true},
        {"a whole number for a float parameter, taken whole",
         "{\"paramaters\": {\"Gain\": {\"value\": 7}, \"Exposure\": {\"value\": 1}}}", "", 7, false},
        {"taken whole", good, "", 7, false},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        const fs::path dir = quorel::test::make_temp_dir("kept");
        const fs::path file = dir / "avi-settings.json";
        std::ofstream(file, std::ios::binary) << row.text;
        Settings s;
        quorel::test::LogCapture log;
        s.loadFromFile(wide(file));
        // A refused text may still have set Gain, as the wrong-type row's 7 shows, but past the
        // cap nothing is read at all.
        EXPECT_EQ(s.getInt(L"Gain"), row.gain);
        const auto errors = log.texts(spdlog::level::err);
        if (row.kept) {
            ASSERT_EQ(errors.size(), 1u);
            const std::string named =
                row.logged.empty() ? " (file '" + file.string() + "')" : "'" + file.string() + row.logged;
            EXPECT_NE(errors[0].find(named), std::string::npos) << errors[0];
        } else {
            EXPECT_TRUE(errors.empty());
        }

        // The save replaces the file with the current values. For a refused load, it also leaves
        // the refused text byte for byte in avi-settings.json.bad.
        ASSERT_TRUE(s.saveToFile(wide(file)));
        EXPECT_EQ(file_text(file), s.serialize());
        if (row.kept) {
            EXPECT_EQ(file_text(dir / "avi-settings.json.bad"), row.text);
        }
        EXPECT_EQ(fs::exists(dir / "avi-settings.json.bad"), row.kept);
    }
}

TEST(ParameterStoreThreads, FrameThreadsReadWhileTheGuiThreadSets)
{
    ParameterContainer c;
    c.addInt(L"Brightness", -50, 50, 0);
    c.addFloat(L"Offset", -0.5, 0.5, 0.0);
    c.addBool(L"Enabled", false);
    c.addString(L"Label", L"short");
    // The long entry, like the 200-character label, needs storage beyond a small string, so a set
    // swaps that storage while readers copy the value.
    c.addList(L"Mode", {L"a", L"a much longer entry that does not fit a small string"}, L"a");
    c.addColor(L"Tint", 0);
    std::atomic<int> callbacks{0};
    c.setChangeCallback([&](helper::Parameter*) { callbacks.fetch_add(1, std::memory_order_relaxed); });

    std::atomic<bool> stop{false};
    std::atomic<int> bad{0};
    std::vector<std::thread> readers;
    for (int t = 0; t < 3; ++t) {
        readers.emplace_back([&] {
            // Brightness is read through the parameter found once, and the others by name, so both
            // ways of reading run against the sets.
            const auto brightness =
                std::static_pointer_cast<helper::IntParameter>(c.findParameter(L"Brightness"));
            while (!stop.load()) {
                const int64_t b = brightness->value();
                const double o = c.getFloat(L"Offset");
                const std::wstring label = c.getString(L"Label");
                const std::wstring mode = c.getList(L"Mode");
                const uint32_t tint = c.getColor(L"Tint");
                c.getBool(L"Enabled");
                // Each read must be one of the two values the GUI thread sets, never a torn mix of
                // them.
                if ((b != 0 && b != 50) || (o != 0.0 && o != 0.25) ||
                    (label != L"short" && label.size() != 200) || (mode != L"a" && mode.size() < 10) ||
                    (tint != 0 && tint != 0xFFFFFFFFu))
                    bad.fetch_add(1);
                // "Late 7" is added at i = 700, so this lookup runs while the list grows and finds
                // the name only after that point.
                c.findParameter(L"Late 7"); // while the GUI thread adds parameters
            }
        });
    }
    const std::wstring longLabel(200, L'z');
    for (int i = 0; i < 2000; ++i) {
        const bool odd = i % 2 == 1;
        c.setInt(L"Brightness", odd ? 50 : 0);
        c.setFloat(L"Offset", odd ? 0.25 : 0.0);
        c.setBool(L"Enabled", odd);
        c.setString(L"Label", odd ? longLabel : L"short");
        c.setList(L"Mode", odd ? L"a much longer entry that does not fit a small string" : L"a");
        c.setColor(L"Tint", odd ? 0xFFFFFFFFu : 0u);
        // Adds at i = 0, 100, …, 1900, which gives 20 parameters named Late 0 to Late 19.
        if (i % 100 == 0)
            c.addInt(L"Late " + std::to_wstring(i / 100), 0, 1, 0);
    }
    stop = true;
    for (auto& reader : readers)
        reader.join();
    EXPECT_EQ(bad.load(), 0);
    // Each of the 2000 rounds makes six sets, and every set calls the callback once, a same value
    // included. The 20 additions call it not at all.
    EXPECT_EQ(callbacks.load(), 2000 * 6);
    EXPECT_EQ(c.parameters().size(), 6u + 20u);
}
