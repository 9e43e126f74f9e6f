// Magnifications and microscopes in their JSON form: defaults, the values a
// file may hold, and the ones that must fail.

#include "measure/Configuration.h"
#include "measure/Microscope.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

using Measure::Configuration;
using Measure::Microscope;
using nlohmann::json;

// Checks the defaults of a new magnification, the order its parameters are listed in, that its
// setters clamp values out of range, and the exact text a default magnification writes.
TEST(MeasureConfiguration, DefaultsAndClampingSetters)
{
    Configuration c(L"10x");
    EXPECT_EQ(c.name(), L"10x");
    EXPECT_EQ(c.dotsPerUnit(), 100.0f);
    EXPECT_EQ(c.unitName(), L"cm");
    EXPECT_EQ(c.unit(), 0) << "\"cm\" is no unit name and reads as Centimeter";
    EXPECT_EQ(c.decimalPlanes(), 2);
    // Parameter order in the container, as the dialog lists them.
    const auto parameters = c.parameters();
    ASSERT_EQ(parameters.size(), 4u);
    EXPECT_EQ(parameters[0]->name(), L"Name");
    EXPECT_EQ(parameters[1]->name(), L"DotsPerUnit");
    EXPECT_EQ(parameters[2]->name(), L"Unit");
    EXPECT_EQ(parameters[3]->name(), L"Decimal Planes");

    // A count of decimal places above the upper bound is clamped: 9 reads back as 6.
    c.decimalPlanesParameter->setValue(9);
    EXPECT_EQ(c.decimalPlanes(), 6);
    // A zero scale is not kept, so dotsPerUnit stays positive and can still be divided by.
    c.dotsPerUnitParameter->setValue(0.0);
    EXPECT_GT(c.dotsPerUnit(), 0.0f);

    json out;
    Configuration(L"1x").toJson(out);
    // The keys come out in alphabetical order because nlohmann::json keeps object keys sorted. The
    // 100 is written as "100.0" because the value is stored as a floating-point number.
    EXPECT_EQ(out.dump(), R"({"decimal-planes":2,"dots-per-unit":100.0,"name":"1x","unit":"cm"})");
}

// Each row holds a file's text and what reading it must give: dots per unit as a float, decimal
// places and the unit's name.
TEST(MeasureConfiguration, FileValues)
{
    struct Case {
        const char* text;
        float dots;
        int decimals;
        const wchar_t* unit;
    };
    // Decimal places are truncated and then clamped to the range 0 to 6. For example, 2.9 gives 2,
    // 9 gives 6, -3 gives 0, and 1e300 gives 6 without overflowing the int.
    const Case cases[] = {
        {R"({"name":"a","dots-per-unit":12,"unit":"Millimeter","decimal-planes":3})", 12.0f, 3,
         L"Millimeter"},
        {R"({"name":"a","dots-per-unit":0.1,"unit":"Inch","decimal-planes":2.9})", 0.1f, 2, L"Inch"},
        {R"({"name":"a","dots-per-unit":5,"unit":"Yard","decimal-planes":9})", 5.0f, 6, L"Yard"},
        {R"({"name":"a","dots-per-unit":5,"unit":"Yard","decimal-planes":-3})", 5.0f, 0, L"Yard"},
        {R"({"name":"a","dots-per-unit":5,"unit":"Yard","decimal-planes":1e300})", 5.0f, 6, L"Yard"},
    };
    for (const Case& c : cases) {
        const auto m = Configuration::fromJson(json::parse(c.text));
        EXPECT_EQ(m->dotsPerUnit(), c.dots) << c.text;
        EXPECT_EQ(m->decimalPlanes(), c.decimals) << c.text;
        // The value read from the file becomes the parameter's default as well, not only its
        // current value.
        EXPECT_EQ(m->decimalPlanesParameter->defaultValue(), c.decimals) << c.text;
        EXPECT_EQ(m->unitName(), c.unit) << c.text;
    }
}

// "dots-per-unit" is written as the shortest number that reads back as the
// same single-precision value, and files of every version read as before.
TEST(MeasureConfiguration, DotsPerUnitIsWrittenAsTheShortestNumberThatReadsBack)
{
    // The parameter holds a double, while dotsPerUnit returns a float. The written text must read
    // back as that same float.
    struct Case {
        double held; // what the parameter holds: typed, calibrated, or read from a file
        const char* written;
    };
    // For example, 2.9000000953674316 is 2.9f widened to a double, and "2.9" already parses back
    // to that float. Seven significant digits, as in 8.123457, are enough for the float nearest
    // 8.123456789.
    const Case cases[] = {
        {2.9, "2.9"},
        {2.9000000953674316, "2.9"}, // 2.9 typed, in single precision, as earlier versions wrote it
        {1536.0f / 100.0f, "15.36"},
        {8.123456789, "8.123457"},
        {100.0, "100.0"},
        {3e-7f, "3e-07"},
        {1.1754943508222875e-38, "1.1754944e-38"},
        // The shortest text of the largest value, 3.4028235e+38, lies above
        // what a file may hold: the exact value instead.
        {3.4028234663852886e+38, "3.4028234663852886e+38"},
    };
    for (const Case& c : cases) {
        Configuration m(L"1x");
        m.dotsPerUnitParameter->setValue(c.held);
        json out;
        m.toJson(out);
        EXPECT_EQ(out["dots-per-unit"].dump(), c.written) << c.held;
        // This is the round trip: parsing the written text must reproduce the float exactly.
        const auto back = Configuration::fromJson(json::parse(out.dump()));
        EXPECT_EQ(back->dotsPerUnit(), m.dotsPerUnit()) << c.written;
    }
}

// Every document here must be rejected. The cases are a non-positive scale, 1e39 beyond float
// range, 1e-300 (which becomes zero in single precision), a string or bool in place of a number, a
// name that is not a string, a missing unit, decimal places written as a string, and an array in
// place of an object.
TEST(MeasureConfiguration, BadMagnificationsThrow)
{
    const char* cases[] = {
        R"({"name":"a","dots-per-unit":0,"unit":"Inch","decimal-planes":2})",
        R"({"name":"a","dots-per-unit":-4,"unit":"Inch","decimal-planes":2})",
        R"({"name":"a","dots-per-unit":1e39,"unit":"Inch","decimal-planes":2})",
        R"({"name":"a","dots-per-unit":1e-300,"unit":"Inch","decimal-planes":2})",
        R"({"name":"a","dots-per-unit":"100","unit":"Inch","decimal-planes":2})",
        R"({"name":"a","dots-per-unit":true,"unit":"Inch","decimal-planes":2})",
        R"({"name":1,"dots-per-unit":10,"unit":"Inch","decimal-planes":2})",
        R"({"name":"a","dots-per-unit":10,"decimal-planes":2})",
        R"({"name":"a","dots-per-unit":10,"unit":"Inch","decimal-planes":"2"})",
        R"([1, 2])",
    };
    // Any std::exception passes, so the kind of error is not pinned down.
    for (const char* text : cases)
        EXPECT_THROW(Configuration::fromJson(json::parse(text)), std::exception) << text;
}

TEST(MeasureMicroscope, SelectionAndFailures)
{
    Microscope fresh(L"Scope");
    ASSERT_EQ(fresh.magnifications().size(), 1u);
    EXPECT_EQ(fresh.selected(), fresh.magnifications()[0]);
    EXPECT_EQ(fresh.selected()->name(), L"1x");

    // mag builds one magnification's JSON by replacing the single "%s" with the given name. This
    // is a plain string replace, not printf formatting.
    const char* m = R"({"name":"%s","dots-per-unit":10,"unit":"Inch","decimal-planes":2})";
    const auto mag = [&](const char* name) {
        std::string s = m;
        return s.replace(s.find("%s"), 2, name);
    };
    const auto scope =
        Microscope::fromJson(json::parse(R"({"name":"S","selected-magnification":"b","magnifications":[)" +
                                         mag("a") + "," + mag("b") + "," + mag("b") + "]}"));
    ASSERT_EQ(scope->magnifications().size(), 3u);
    EXPECT_EQ(scope->selected(), scope->magnifications()[2]) << "the last of the name wins";

    const auto unnamed =
        Microscope::fromJson(json::parse(R"({"name":"S","selected-magnification":"zz","magnifications":[)" +
                                         mag("a") + "," + mag("b") + "]}"));
    EXPECT_EQ(unnamed->selected(), unnamed->magnifications()[0]) << "none bears the name: the first";

    // Removing keeps the order and the selection.
    scope->removeMagnification(L"b");
    ASSERT_EQ(scope->magnifications().size(), 2u);
    EXPECT_EQ(scope->magnifications()[0]->name(), L"a");
    EXPECT_EQ(scope->selected()->name(), L"b");

    // These must fail: an empty magnifications array, a missing array, a missing selected name, a
    // missing microscope name, and an object where the array belongs.
    const std::string failing[] = {
        R"({"name":"S","selected-magnification":"a","magnifications":[]})",
        R"({"name":"S","selected-magnification":"a"})",
        R"({"name":"S","magnifications":[)" + mag("a") + "]}",
        R"({"selected-magnification":"a","magnifications":[)" + mag("a") + "]}",
        R"({"name":"S","selected-magnification":"a","magnifications":{"x":1}})",
    };
    for (const std::string& text : failing)
        EXPECT_THROW(Microscope::fromJson(json::parse(text)), std::exception) << text;
    // Only the empty-array case has its message checked. The loop above already required that it
    // throws.
    try {
        Microscope::fromJson(json::parse(failing[0]));
    } catch (const std::exception& e) {
        EXPECT_STREQ(e.what(), "magnifications array length is zero.");
    }
}
