// The workspace's microscopes, the measure-config file and the calibration
// values the objects read.

#include "measure/Workspace.h"

#include "app/JsonText.h"
#include "app/RefusedFile.h"
#include "app/TextFile.h"
#include "app/Utf8.h"

#include <filesystem>
#include <fmt/format.h>
#include <nlohmann/json.hpp>
#include <spdlog/spdlog.h>
#include <system_error>

using nlohmann::json;

namespace Measure {

namespace {

// The result of a parse, held apart so the workspace changes only after the whole file was
// accepted.
struct ParsedConfiguration {
    std::vector<std::shared_ptr<Microscope>> microscopes;
    std::shared_ptr<Microscope> selected;
};

// The whole file or an exception: "selected-microscope" (a string) and at
// least one valid microscope in "microscopes". The last microscope bearing the
// selected name is selected, else the first.
ParsedConfiguration parse_configuration(const std::string& text)
{
    const json document = app::parse_json(text);
    if (!document.is_object())
        throw std::runtime_error("The measure configuration is not a JSON object.");
    const auto selected = document.find("selected-microscope");
    if (selected == document.end() || !selected->is_string())
        throw std::runtime_error("\"selected-microscope\" must be a string.");
    // Converted to wide so it compares directly with Microscope::name().
    const std::wstring wanted = app::utf8_to_wide(selected->get<std::string>());
    const auto list = document.find("microscopes");
    // An absent "microscopes" passes this check but leaves the list empty, which is refused below.
    if (list != document.end() && !list->is_array())
        throw std::runtime_error("\"microscopes\" must be an array.");

    ParsedConfiguration parsed;
    if (list != document.end()) {
        for (const json& element : *list) {
            auto microscope = Microscope::fromJson(element);
            // A later match overrides an earlier one, so with two microscopes of the wanted name
            // the last is selected.
            if (microscope->name() == wanted)
                parsed.selected = microscope;
            parsed.microscopes.push_back(std::move(microscope));
        }
    }
    if (parsed.microscopes.empty())
        throw std::runtime_error("microscope array size is zero.");
    if (!parsed.selected)
        parsed.selected = parsed.microscopes.front();
    return parsed;
}

} // namespace

// ---- microscopes

void Workspace::addMicroscope(const std::wstring& name)
{
    std::lock_guard lock(mutex_);
    // Names are not checked for duplicates; a second microscope of the same name is added beside
    // the first.
    microscopes_.push_back(std::make_shared<Microscope>(name));
}

void Workspace::removeMicroscope(const std::wstring& name)
{
    std::lock_guard lock(mutex_);
    // Removes only the first microscope of that name; an unknown name is ignored.
    // selectedMicroscope_ is not touched here.
    for (auto it = microscopes_.begin(); it != microscopes_.end(); ++it) {
        if ((*it)->name() == name) {
            microscopes_.erase(it);
            return;
        }
    }
}

void Workspace::selectMicroscope(const std::wstring& name)
{
    std::lock_guard lock(mutex_);
    // The first microscope of that name is selected; an unknown name leaves the selection as it
    // was.
    for (const auto& microscope : microscopes_) {
        if (microscope->name() == name) {
            selectedMicroscope_ = microscope;
            return;
        }
    }
}

std::vector<std::wstring> Workspace::microscopeNames()
{
    std::lock_guard lock(mutex_);
    std::vector<std::wstring> names;
    names.reserve(microscopes_.size());
    for (const auto& microscope : microscopes_)
        names.push_back(microscope->name());
    return names;
}

std::vector<std::shared_ptr<Microscope>> Workspace::microscopes()
{
    std::lock_guard lock(mutex_);
    // A copy of the list; the microscopes themselves are shared with the workspace.
    return microscopes_;
}

std::shared_ptr<Microscope> Workspace::selectedMicroscope()
{
    std::lock_guard lock(mutex_);
    return selectedMicroscope_;
}

std::shared_ptr<Configuration> Workspace::selectedConfiguration()
{
    std::lock_guard lock(mutex_);
    // Null while no microscope is selected; the calibration values below then fall back to pixels.
    return selectedMicroscope_ ? selectedMicroscope_->selected() : nullptr;
}

void Workspace::ensureMicroscope()
{
    std::lock_guard lock(mutex_);
    // addMicroscope and selectMicroscope take mutex_ again while it is held here.
    if (!microscopes_.empty())
        return;
    addMicroscope(L"Microscope 1");
    selectMicroscope(L"Microscope 1");
}

// ---- the measure-config file

std::wstring Workspace::configurationFilePath()
{
    // Empty when there is no camera, no fileStem callback or an empty stem; both callers treat
    // empty as a failure.
    const vsx::DeviceInfo camera = currentDevice();
    if (camera.empty() || !host_.fileStem)
        return {};
    const std::wstring stem = host_.fileStem(camera);
    if (stem.empty())
        return {};
    // A stem "X" gives measure-config-X.json in the settings directory.
    return settingsPath(L"measure-config-" + stem + L".json");
}

FileResult Workspace::loadConfiguration(const std::wstring& path)
{
    // An empty path means the camera's own file: its absence is no error and leaves the defaults,
    // while a named file that is absent is reported.
    const bool ownFile = path.empty();
    std::wstring file;
    FileResult result;
    bool present = false;
    try {
        file = ownFile ? configurationFilePath() : settingsPath(path);
        if (file.empty())
            throw std::runtime_error("The camera's unique name cannot be read.");
        std::error_code ec;
        present = std::filesystem::exists(app::path_from_wide(file), ec);
        if (ec)
            throw std::filesystem::filesystem_error("Cannot query the file", app::path_from_wide(file), ec);
        if (present) {
            // The file is parsed whole before the lock is taken and the lists replaced, so an
            // unreadable file changes nothing at this point.
            ParsedConfiguration parsed = parse_configuration(app::read_text_file(file));
            std::lock_guard lock(mutex_);
            microscopes_ = std::move(parsed.microscopes);
            selectedMicroscope_ = std::move(parsed.selected);
        } else if (!ownFile) {
            result = {false, fmt::format("The file '{}' does not exist.", app::wide_to_utf8(file))};
        }
    } catch (const std::exception& e) {
        result = {false, fmt::format("Failed to load measure-configuration '{}'. what(): {}",
                                     app::wide_to_utf8(file), e.what())};
        spdlog::error("{}", result.message);
        // A failed named file keeps the current microscopes; only the camera's own file resets
        // them.
        if (ownFile) {
            // The camera's own file is kept for the user, out of the way of
            // the next save, and named in the box at quit; the camera starts
            // with the default microscope. Under a free name: an earlier kept
            // copy is never replaced.
            if (present) {
                try {
                    app::set_refused_file_aside(file);
                } catch (const std::exception& moveError) {
                    spdlog::error("Could not move '{}' aside: {}", app::wide_to_utf8(file), moveError.what());
                    std::lock_guard lock(mutex_);
                    // When the file cannot be moved, later saves to it are refused, so the
                    // unreadable file is not overwritten.
                    ownFileProtected_ = true;
                }
            }
            std::lock_guard lock(mutex_);
            microscopes_.clear();
        }
    }
    // Runs on every path, so at least one microscope exists afterwards, including after the clear
    // above.
    ensureMicroscope();
    return result;
}

std::string Workspace::configurationText()
{
    json document = json::object();
    std::lock_guard lock(mutex_);
    json list = json::array();
    for (const auto& microscope : microscopes_) {
        json value;
        microscope->toJson(value);
        list.push_back(std::move(value));
    }
    document["microscopes"] = std::move(list);
    // An empty name when nothing is selected; on loading, a name matching no microscope selects
    // the first.
    document["selected-microscope"] =
        selectedMicroscope_ ? app::wide_to_utf8(selectedMicroscope_->name()) : std::string();
    // The strict handler throws on a name that is not valid UTF-8, which both save overloads
    // report.
    return document.dump(4, ' ', false, json::error_handler_t::strict);
}

FileResult Workspace::saveConfiguration(const std::wstring& path)
{
    const bool ownFile = path.empty();
    std::wstring file;
    std::string text;
    try {
        file = ownFile ? configurationFilePath() : settingsPath(path);
        if (file.empty())
            throw std::runtime_error("The camera's unique name cannot be read.");
        {
            std::lock_guard lock(mutex_);
            // Only the camera's own file is guarded; a named path and the agreement overload still
            // write.
            if (ownFile && ownFileProtected_)
                throw std::runtime_error("The camera's unreadable file is kept as it is.");
        }
        text = configurationText();
    } catch (const std::exception& e) {
        FileResult result{false, fmt::format("Failed to save measure-configuration. what(): {}", e.what())};
        spdlog::error("{}", result.message);
        return result;
    }
    return writeDocument(file, nullptr, text, "measure-configuration");
}

FileResult Workspace::saveConfiguration(const app::ReplaceAgreement& agreement)
{
    std::string text;
    try {
        text = configurationText();
    } catch (const std::exception& e) {
        spdlog::error("Failed to save measure-configuration. what(): {}", e.what());
        // The user's reason assumes the strict dump failed on a microscope name.
        return {false, "a name of the microscopes holds characters that cannot be stored"};
    }
    return writeDocument({}, &agreement, text, "measure-configuration");
}

// ---- calibration values

float Workspace::dotsPerUnit()
{
    const auto magnification = selectedConfiguration();
    // 1.0 without a selected configuration, so values stay in image pixels.
    return magnification ? magnification->dotsPerUnit() : 1.0f;
}

std::wstring Workspace::unitAbbreviation()
{
    const auto magnification = selectedConfiguration();
    if (magnification) {
        // Reset so a later loss of calibration is logged again.
        uncalibratedLogged_ = false;
        return unit_abbreviation(magnification->unit());
    }
    // Values are image pixels then; said once, not at every label and repaint.
    if (!uncalibratedLogged_.exchange(true))
        spdlog::error("No microsscope/config selected.");
    return L"px";
}

std::string Workspace::formatValue(float value)
{
    const auto magnification = selectedConfiguration();
    // Two decimals without a configuration: 3.14159 prints as "3.14".
    const int decimals = magnification ? magnification->decimalPlanes() : 2;
    return fmt::format("{:.{}f}", static_cast<double>(value), decimals);
}

} // namespace Measure
