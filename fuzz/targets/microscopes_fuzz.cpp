// A camera's "measure-config-<stem>.json": its microscopes with their
// magnifications and calibrations. Whatever the file holds: nothing throws,
// the workspace always ends with a selected microscope and magnification of a
// usable calibration. A refused file the user chose changes no microscope; the
// camera's own file, refused, is moved aside so that no later save overwrites
// it, and the camera starts with the default microscope.

#include "MeasureWorkspace.h"
#include "app/Utf8.h"
#include "measure/Configuration.h"
#include "measure/Microscope.h"

#include <cmath>
#include <exception>
#include <filesystem>
#include <vector>

namespace {

constexpr const char* kReader = "Workspace::loadConfiguration";
std::unique_ptr<Measure::Workspace>& g_workspace = *new std::unique_ptr<Measure::Workspace>();
std::filesystem::path g_start; // two microscopes, the second selected
std::string g_startText;

std::string scopes()
{
    std::string text;
    for (const auto& scope : g_workspace->microscopes()) {
        text += app::wide_to_utf8(scope->name()) + ":";
        for (const auto& m : scope->magnifications())
            text += m->serialize();
        text += "|" + (scope->selected() ? scope->selected()->serialize() : std::string("none")) + ";";
    }
    const auto selected = g_workspace->selectedMicroscope();
    return text + "=" + (selected ? app::wide_to_utf8(selected->name()) : std::string("none"));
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

void load_start()
{
    quorel::fuzz::write_file(g_start, g_startText);
    const Measure::FileResult start = g_workspace->loadConfiguration(app::path_to_wide(g_start));
    if (!start.ok)
        quorel::fuzz::fail(kReader, "the starting microscopes are refused: " + start.message);
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // A file the user chose: a refused one keeps the microscopes as they were.
    load_start();
    const std::string before = scopes();
    const std::filesystem::path chosen = quorel::fuzz::home() / "chosen.json";
    quorel::fuzz::write_file(chosen, data, size);
    Measure::FileResult result;
    try {
        result = g_workspace->loadConfiguration(app::path_to_wide(chosen));
    } catch (const std::exception& e) {
        quorel::fuzz::fail(kReader, std::string("threw: ") + e.what());
    }
    check_selection();
    if (!result.ok)
        FUZZ_CHECK(kReader, scopes() == before, "a refused file changed the microscopes: " + result.message);

    // The camera's own file: a refused one is moved aside, and the camera
    // starts with the default microscope.
    load_start();
    const std::filesystem::path own = app::path_from_wide(g_workspace->configurationFilePath());
    std::filesystem::remove(own.string() + ".bad");
    quorel::fuzz::write_file(own, data, size);
    try {
        result = g_workspace->loadConfiguration();
    } catch (const std::exception& e) {
        quorel::fuzz::fail(kReader, std::string("threw: ") + e.what());
    }
    check_selection();
    if (!result.ok) {
        FUZZ_CHECK(kReader, g_workspace->microscopeNames() == std::vector<std::wstring>{L"Microscope 1"},
                   "a refused file left other microscopes than the default");
        FUZZ_CHECK(kReader, !std::filesystem::exists(own),
                   "a refused file was left where a save overwrites it");
    }
    return 0;
}
