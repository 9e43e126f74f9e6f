// A camera's "measure-config-<stem>.json": its microscopes with their
// magnifications and calibrations. Whatever the file holds: nothing throws,
// the workspace always ends with a selected microscope and magnification of a
// usable calibration, and it takes exactly the microscopes and refuses exactly
// the files that the file's rules below give. A refused file the user chose
// changes no microscope; the camera's own file, refused, is moved aside with
// what it held so that no later save overwrites it, and the camera starts
// with the default microscope. The microscopes taken are saved and read back
// (check_saved), each calibration written as its shortest decimal text.

#include "MeasureWorkspace.h"
#include "app/Utf8.h"
#include "measure/Configuration.h"
#include "measure/Microscope.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <exception>
#include <filesystem>
#include <limits>
#include <optional>
#include <string>
#include <vector>

namespace {

constexpr const char* kReader = "Workspace::loadConfiguration";
std::unique_ptr<Measure::Workspace>& g_workspace = *new std::unique_ptr<Measure::Workspace>();
std::filesystem::path g_start; // two microscopes, the second selected
std::string g_startText;

struct Magnification {
    std::string name;
    float dotsPerUnit = 0.0f;
    std::string unit;
    int decimalPlaces = 0;
    bool operator==(const Magnification& o) const
    {
        return name == o.name && dotsPerUnit == o.dotsPerUnit && unit == o.unit &&
               decimalPlaces == o.decimalPlaces;
    }
};

struct Scope {
    std::string name;
    std::vector<Magnification> magnifications;
    size_t selected = 0;
    bool operator==(const Scope& o) const
    {
        return name == o.name && magnifications == o.magnifications && selected == o.selected;
    }
};

struct Scopes {
    std::vector<Scope> list;
    size_t selected = 0;
    bool operator==(const Scopes& o) const { return list == o.list && selected == o.selected; }
};

// What a camera starts with when it has no microscopes of its own.
const Scopes kDefault{{{"Microscope 1", {{"1x", 100.0f, "cm", 2}}, 0}}, 0};

std::string text_of(const Scopes& scopes)
{
    std::string text;
    for (const Scope& scope : scopes.list) {
        text += scope.name + ":";
        for (const Magnification& m : scope.magnifications)
            text += " " + m.name + "=" + std::to_string(m.dotsPerUnit) + "/" + m.unit + "," +
                    std::to_string(m.decimalPlaces);
        text += " [" + std::to_string(scope.selected) + "]; ";
    }
    return text + "selected " + std::to_string(scopes.selected);
}

// The file's rules, written out here:
// - the root is a JSON object (nested no deeper than the bound) with a text
//   "selected-microscope" and an array "microscopes" of one or more;
// - a microscope is an object with a text "name", a text
//   "selected-magnification" and an array "magnifications" of one or more;
// - a magnification is an object with a text "name", a text "unit", a number
//   "decimal-planes" (cut towards zero, then brought within 0 to 6) and a
//   number "dots-per-unit" from the smallest normal single-precision number
//   to the largest (kept in single precision);
// - the last microscope and magnification bearing the selected name is
//   selected, else the first;
// - anything against them refuses the whole file.
std::optional<Magnification> magnification_of(const nlohmann::json& value)
{
    if (!value.is_object())
        return std::nullopt;
    const auto name = value.find("name");
    const auto unit = value.find("unit");
    const auto places = value.find("decimal-planes");
    const auto dots = value.find("dots-per-unit");
    if (name == value.end() || !name->is_string() || unit == value.end() || !unit->is_string() ||
        places == value.end() || !places->is_number() || dots == value.end() || !dots->is_number())
        return std::nullopt;
    const double perUnit = dots->get<double>();
    if (!(perUnit >= std::numeric_limits<float>::min() && perUnit <= std::numeric_limits<float>::max()))
        return std::nullopt;
    return Magnification{name->get<std::string>(), static_cast<float>(perUnit), unit->get<std::string>(),
                         static_cast<int>(std::clamp(std::trunc(places->get<double>()), 0.0, 6.0))};
}

// The index of the last entry whose name is the wanted one, else 0.
template <class T> size_t chosen(const std::vector<T>& entries, const std::string& wanted)
{
    size_t index = 0;
    for (size_t i = 0; i < entries.size(); ++i)
        if (entries[i].name == wanted)
            index = i;
    return index;
}

std::optional<Scope> scope_of(const nlohmann::json& value)
{
    if (!value.is_object())
        return std::nullopt;
    const auto name = value.find("name");
    const auto wanted = value.find("selected-magnification");
    const auto list = value.find("magnifications");
    if (name == value.end() || !name->is_string() || wanted == value.end() || !wanted->is_string() ||
        list == value.end() || !list->is_array() || list->empty())
        return std::nullopt;
    Scope scope{name->get<std::string>(), {}, 0};
    for (const nlohmann::json& element : *list) {
        const auto magnification = magnification_of(element);
        if (!magnification)
            return std::nullopt;
        scope.magnifications.push_back(*magnification);
    }
    scope.selected = chosen(scope.magnifications, wanted->get<std::string>());
    return scope;
}

std::optional<Scopes> expected_scopes(const std::string& text)
{
    const nlohmann::json root = quorel::fuzz::parse_within_bound(text);
    if (!root.is_object())
        return std::nullopt;
    const auto wanted = root.find("selected-microscope");
    const auto list = root.find("microscopes");
    if (wanted == root.end() || !wanted->is_string() || list == root.end() || !list->is_array() ||
        list->empty())
        return std::nullopt;
    Scopes scopes;
    for (const nlohmann::json& element : *list) {
        const auto scope = scope_of(element);
        if (!scope)
            return std::nullopt;
        scopes.list.push_back(*scope);
    }
    scopes.selected = chosen(scopes.list, wanted->get<std::string>());
    return scopes;
}

template <class T>
size_t index_of(const std::vector<std::shared_ptr<T>>& entries, const std::shared_ptr<T>& entry)
{
    const auto it = std::find(entries.begin(), entries.end(), entry);
    if (it == entries.end())
        quorel::fuzz::fail(kReader, "the selected entry is none of the list");
    return static_cast<size_t>(it - entries.begin());
}

// The microscopes the workspace holds.
Scopes held()
{
    Scopes scopes;
    const auto microscopes = g_workspace->microscopes();
    for (const auto& microscope : microscopes) {
        Scope scope{app::wide_to_utf8(microscope->name()), {}, 0};
        const auto magnifications = microscope->magnifications();
        for (const auto& m : magnifications)
            scope.magnifications.push_back({app::wide_to_utf8(m->name()), m->dotsPerUnit(),
                                            app::wide_to_utf8(m->unitName()), m->decimalPlanes()});
        scope.selected = index_of(magnifications, microscope->selected());
        scopes.list.push_back(scope);
    }
    scopes.selected = index_of(microscopes, g_workspace->selectedMicroscope());
    return scopes;
}

void check_selection()
{
    const auto selected = g_workspace->selectedMicroscope();
    FUZZ_CHECK(kReader, selected != nullptr, "no microscope is selected");
    const auto magnification = g_workspace->selectedConfiguration();
    FUZZ_CHECK(kReader, magnification != nullptr, "no magnification is selected");
    const float dots = magnification->dotsPerUnit();
    FUZZ_CHECK(kReader, std::isfinite(dots) && dots > 0.0f, "a calibration that is not a positive number");
    FUZZ_CHECK(kReader, magnification->decimalPlanes() >= 0 && magnification->decimalPlanes() <= 6,
               "decimal places out of range");
}

void require_scopes(const Scopes& expected, const char* what)
{
    const Scopes now = held();
    FUZZ_CHECK(kReader, now == expected,
               std::string(what) + ": the workspace holds " + text_of(now) + "; the rules give " +
                   text_of(expected));
}

// How a calibration is written: the shortest decimal text that reads back as
// its single-precision value, unless that text, read as a double, lies outside
// the range a file may hold (the smallest normal single-precision number to
// the largest); the exact value then.
double written_calibration(float dotsPerUnit)
{
    char text[64];
    const auto end = std::to_chars(text, text + sizeof text, dotsPerUnit).ptr;
    double shortest = 0.0;
    std::from_chars(text, end, shortest);
    if (static_cast<float>(shortest) != dotsPerUnit ||
        !(shortest >= std::numeric_limits<float>::min() && shortest <= std::numeric_limits<float>::max()))
        return static_cast<double>(dotsPerUnit);
    return shortest;
}

// The microscopes taken are saved as the program saves them: the file holds
// each microscope and magnification in its order, the names of the selected
// ones, and each calibration as written_calibration says; read back, it gives
// what the rules make of it.
void check_saved(const Scopes& expected)
{
    const std::filesystem::path saved = quorel::fuzz::home() / "saved-scopes.json";
    const Measure::FileResult result = g_workspace->saveConfiguration(app::path_to_wide(saved));
    FUZZ_CHECK(kReader, result.ok, "the microscopes taken cannot be saved: " + result.message);
    const std::string text = quorel::fuzz::read_file(saved);
    const nlohmann::json root = nlohmann::json::parse(text, nullptr, false);
    const auto scopes = root.is_object() ? root.find("microscopes") : root.end();
    FUZZ_CHECK(kReader, scopes != root.end() && scopes->is_array() && scopes->size() == expected.list.size(),
               "the microscopes are saved otherwise than they were taken: " + text);
    FUZZ_CHECK(kReader,
               root.value("selected-microscope", nlohmann::json()) == expected.list[expected.selected].name,
               "the selected microscope is saved under another name: " + text);
    for (size_t i = 0; i < expected.list.size(); ++i) {
        const Scope& scope = expected.list[i];
        const nlohmann::json& value = (*scopes)[i];
        FUZZ_CHECK(kReader,
                   value.value("name", nlohmann::json()) == scope.name &&
                       value.value("selected-magnification", nlohmann::json()) ==
                           scope.magnifications[scope.selected].name,
                   "microscope " + std::to_string(i + 1) +
                       " is saved otherwise than it was taken: " + value.dump());
        const nlohmann::json list = value.value("magnifications", nlohmann::json());
        FUZZ_CHECK(kReader, list.is_array() && list.size() == scope.magnifications.size(),
                   "the magnifications of microscope " + std::to_string(i + 1) +
                       " are saved otherwise: " + value.dump());
        for (size_t j = 0; j < list.size(); ++j) {
            const Magnification& m = scope.magnifications[j];
            const nlohmann::json& saved = list[j];
            const nlohmann::json want = {{"decimal-planes", m.decimalPlaces},
                                         {"dots-per-unit", written_calibration(m.dotsPerUnit)},
                                         {"name", m.name},
                                         {"unit", m.unit}};
            FUZZ_CHECK(kReader, saved == want,
                       "a magnification is saved as " + saved.dump() + ", not as " + want.dump());
        }
    }
    const std::optional<Scopes> again = expected_scopes(text);
    FUZZ_CHECK(kReader, again.has_value(), "the rules refuse the microscopes' own file: " + text);
    const Measure::FileResult read = g_workspace->loadConfiguration(app::path_to_wide(saved));
    FUZZ_CHECK(kReader, read.ok, "the microscopes' own file is refused: " + read.message);
    require_scopes(*again, "the microscopes saved and read back");
}

void load_start()
{
    quorel::fuzz::write_file(g_start, g_startText);
    const Measure::FileResult start = g_workspace->loadConfiguration(app::path_to_wide(g_start));
    if (!start.ok)
        quorel::fuzz::fail(kReader, "the starting microscopes are refused: " + start.message);
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    quorel::fuzz::init_environment();
    g_workspace = quorel::fuzz::make_workspace(kReader);
    g_workspace->addMicroscope(L"Stereo \u00e4");
    g_workspace->selectMicroscope(L"Stereo \u00e4");
    g_start = quorel::fuzz::home() / "start-scopes.json";
    const Measure::FileResult saved = g_workspace->saveConfiguration(app::path_to_wide(g_start));
    if (!saved.ok)
        quorel::fuzz::fail(kReader, "the starting microscopes cannot be written: " + saved.message);
    g_startText = quorel::fuzz::read_file(g_start);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string input(reinterpret_cast<const char*>(data), size);
    const std::optional<Scopes> expected = expected_scopes(input);

    // A file the user chose: a refused one keeps the microscopes as they were.
    load_start();
    const Scopes before = held();
    const std::filesystem::path chosen = quorel::fuzz::home() / "chosen.json";
    quorel::fuzz::write_file(chosen, data, size);
    Measure::FileResult result;
    try {
        result = g_workspace->loadConfiguration(app::path_to_wide(chosen));
    } catch (const std::exception& e) {
        quorel::fuzz::fail(kReader, std::string("threw: ") + e.what());
    }
    check_selection();
    FUZZ_CHECK(kReader, result.ok == expected.has_value(),
               expected ? "a file the rules take was refused: " + result.message
                        : std::string("a file the rules refuse was taken"));
    require_scopes(expected ? *expected : before, "a file the user chose");
    if (expected)
        check_saved(*expected);

    // The camera's own file: a refused one is moved aside, and the camera
    // starts with the default microscope.
    load_start();
    const std::filesystem::path own = app::path_from_wide(g_workspace->configurationFilePath());
    quorel::fuzz::forget_kept_copies(own);
    quorel::fuzz::write_file(own, data, size);
    try {
        result = g_workspace->loadConfiguration();
    } catch (const std::exception& e) {
        quorel::fuzz::fail(kReader, std::string("threw: ") + e.what());
    }
    check_selection();
    FUZZ_CHECK(kReader, result.ok == expected.has_value(),
               expected ? "the camera's file the rules take was refused: " + result.message
                        : std::string("the camera's file the rules refuse was taken"));
    require_scopes(expected ? *expected : kDefault, "the camera's own file");
    FUZZ_CHECK(kReader, std::filesystem::exists(own) == expected.has_value(),
               expected ? "the camera's file taken was moved away"
                        : "a refused file was left where a save overwrites it");
    quorel::fuzz::require_kept_copy(kReader, own, !expected, input);
    return 0;
}
