// The objects document, the objects file and the CSV export.

#include "measure/Workspace.h"

#include "app/AppFolders.h"
#include "app/JsonText.h"
#include "app/TextFile.h"
#include "app/Utf8.h"
#include "measure/IMeasureObject.h"
#include "measure/Measurands.h"
#include "measure/ObjectJson.h"
#include "measure/ToolKind.h"
#include "views/liveview/ViewAngle.h"

#include <cmath>
#include <filesystem>
#include <fmt/format.h>
#include <nlohmann/json.hpp>
#include <spdlog/spdlog.h>
#include <system_error>

using nlohmann::json;

namespace Measure {

namespace {

// Logs the details and gives the user the reason in words.
FileResult failure(const std::string& logged, std::string reason)
{
    // Only the reason reaches the user; the logged text may carry paths and library details, and
    // the result is always a failure.
    spdlog::error("{}", logged);
    return {false, std::move(reason)};
}

// A parser's message without the library's "[json.exception.…] " tag.
std::string parser_words(const std::string& message)
{
    if (message.rfind("[json.exception.", 0) == 0) {
        const size_t end = message.find("] ");
        if (end != std::string::npos)
            return message.substr(end + 2);
    }
    return message;
}

// "1280x960 image and are fitted to 720x480: ..." for the log.
std::string describe_fit(const ImageFit& fit)
{
    // Which sentence is logged follows fit.keepsAngles(): when it holds, one length factor is
    // given, else both the across and down factors, each to four significant digits.
    const std::string sizes = fmt::format("{}x{} image and are fitted to {}x{}", fit.savedWidth,
                                          fit.savedHeight, fit.width, fit.height);
    if (fit.keepsAngles())
        return fmt::format("{}: lengths x{:.4g}, angles unchanged.", sizes, fit.widthFactor());
    return fmt::format("{}: lengths and angles changed (x{:.4g} across, x{:.4g} down).", sizes,
                       fit.widthFactor(), fit.heightFactor());
}

// printf "%f": six decimals, '.' whatever the locale.
std::string csv_number(float value)
{
    // Fixed notation with the default six decimals, so 2.5f gives "2.500000"; without a locale
    // specifier fmt never writes a comma that would split the CSV column.
    return fmt::format("{:f}", static_cast<double>(value));
}

} // namespace

// An absolute path is returned as given; a relative one is joined onto the settings directory, so
// "objects.json" becomes the file of that name in it.
std::wstring Workspace::settingsPath(const std::wstring& path)
{
    const std::filesystem::path p = app::path_from_wide(path);
    if (p.is_absolute())
        return path;
    return app::path_to_wide(app::path_from_wide(app::get_settings_directory()) / p);
}

// Builds {"objects": [...], "view": {...}} under mutex_ and returns the text, or an empty string
// when any step throws. A successful dump always holds at least the braces, so saveObjects can
// take an empty result as the failure.
std::string Workspace::objectsToJson()
{
    std::lock_guard lock(mutex_);
    try {
        json list = json::array();
        for (const auto& object : objects_) {
            json value;
            object->toJson(value);
            list.push_back(std::move(value));
        }
        json document = json::object();
        document["objects"] = std::move(list);
        // The view state and image the points are in, so that a load into
        // another view state turns them with the image.
        json view = {{"rotation", app::whole_degrees(viewState_.angle)},
                     {"flipHorizontal", viewState_.flipHorizontal},
                     {"flipVertical", viewState_.flipVertical}};
        // The image size is written only when a format is known; readObjects accepts both sides or
        // neither, never one alone. lround turns 1279.6 into 1280.
        if (const auto format = currentFormat()) {
            view["imageWidth"] = std::lround(format->x);
            view["imageHeight"] = std::lround(format->y);
        }
        document["view"] = std::move(view);
        // Four-space indent, non-ASCII kept as UTF-8 rather than escaped, and the strict handler
        // throws on invalid UTF-8 in any string, which the catch below turns into the empty
        // result.
        return document.dump(4, ' ', false, json::error_handler_t::strict);
    } catch (const std::exception& e) {
        spdlog::error("Failed to save measure objects. what(): {}", e.what());
        return {};
    }
}

namespace {

// Counts the objects and points of an objects document while it is parsed and
// stops the parse at the first one past the caps, before the rest is built.
// An object is an element of the top "objects" array (depth 2); a point is
// an element of an object's "points" or "relativePoints" (depth 4).
class ObjectCounter {
public:
    // A parse callback: returning true keeps every value, so the counter refuses only by throwing,
    // which aborts the parse and reaches readObjects' catch as the error text.
    bool operator()(int depth, json::parse_event_t event, json& parsed)
    {
        // A key at depth 3 is a key of an object element; pointList_ becomes true for the two
        // point lists and false for any other key, so objects nested under other keys are not
        // counted as points.
        if (event == json::parse_event_t::key && depth == 3)
            pointList_ = parsed == "points" || parsed == "relativePoints";
        // Only object starts are counted, so an element counts only when it is a JSON object.
        if (event != json::parse_event_t::object_start)
            return true;
        // The cap is checked as each object opens, so a file with one object too many fails before
        // that object is built.
        if (depth == 2 && ++objects_ > Workspace::MAX_FILE_OBJECTS)
            throw std::runtime_error(
                fmt::format("The file holds more than {} objects.", Workspace::MAX_FILE_OBJECTS));
        // Each point sits in both "points" and "relativePoints", so the point objects are counted
        // against twice the point cap.
        if (depth == 4 && pointList_ && ++points_ > 2 * Workspace::MAX_FILE_POINTS)
            throw std::runtime_error(
                fmt::format("The file holds more than {} points.", Workspace::MAX_FILE_POINTS));
        return true;
    }

private:
    size_t objects_ = 0;
    size_t points_ = 0; // in "points" and "relativePoints", each point twice
    bool pointList_ = false;
};

// The flag must be present and a JSON boolean; a 0 or "false" is refused, not read as false.
bool read_flag(const json& view, const char* key)
{
    const auto value = view.find(key);
    if (value == view.end() || !value->is_boolean())
        throw std::runtime_error(fmt::format("The document's view has no \"{}\" true or false.", key));
    return value->get<bool>();
}

// A whole number of pixels from 1 to a million; absent when the key is.
std::optional<float> read_side(const json& view, const char* key)
{
    // A missing key is allowed and gives nullopt; a present key must hold a valid size.
    const auto value = view.find(key);
    if (value == view.end())
        return std::nullopt;
    // A non-number becomes 0, which fails the range check below, so a side given as a string is
    // refused rather than ignored.
    const double side = value->is_number() ? value->get<double>() : 0.0;
    // The negated range also refuses NaN. 720 passes; 720.5, 0 and 2000000 are refused.
    if (!(side >= 1.0 && side <= 1.0e6) || std::trunc(side) != side)
        throw std::runtime_error(
            fmt::format("The document's view has a \"{}\" that is no image size in pixels.", key));
    return static_cast<float>(side);
}

} // namespace

// Parses without touching workspace state: objects are appended to out and the view goes to
// recorded, and any throw becomes error with false returned. On failure out may already hold some
// objects, which loadObjects discards with its local list.
bool Workspace::readObjects(const std::string& text, std::vector<ObjectPtr>& out,
                            std::optional<RecordedView>& recorded, std::string& error)
{
    try {
        // ObjectCounter caps the object and point counts during the parse itself.
        const json document = app::parse_json(text, ObjectCounter());
        if (!document.is_object())
            throw std::runtime_error("The document is not a JSON object.");
        // Cleared first, so a document without "view" leaves recorded empty, which loadObjects
        // reads as a file written before the view was.
        recorded.reset();
        if (const auto view = document.find("view"); view != document.end()) {
            if (!view->is_object())
                throw std::runtime_error("The document's \"view\" is not an object.");
            const auto rotation = view->find("rotation");
            // A missing or non-number rotation becomes 0.5, which fails the quarter-turn check, so
            // rotation is required whenever a view is present.
            const double degrees =
                rotation != view->end() && rotation->is_number() ? rotation->get<double>() : 0.5;
            // Accepts only 0, 90, 180 and 270; 360, -90 and 45 are refused.
            if (!(degrees >= 0.0 && degrees < 360.0) || std::fmod(degrees, 90.0) != 0.0)
                throw std::runtime_error("The document's view has no \"rotation\" of 0, 90, 180 or 270.");
            RecordedView r;
            r.view = {static_cast<float>(degrees), read_flag(*view, "flipHorizontal"),
                      read_flag(*view, "flipVertical")};
            const auto width = read_side(*view, "imageWidth");
            const auto height = read_side(*view, "imageHeight");
            // Example: imageWidth 1280 with no imageHeight throws; both absent leaves r.format
            // empty.
            if (width.has_value() != height.has_value())
                throw std::runtime_error("The document's view has an image width or height alone.");
            if (width)
                r.format = kyrgx::Vec2<float>{*width, *height};
            recorded = r;
        }
        const auto list = document.find("objects");
        if (list == document.end() || !list->is_array())
            throw std::runtime_error("The document has no \"objects\" array.");
        // Each element's "type" picks the object kind; a throw from fromJson fails the whole
        // document.
        for (const json& element : *list) {
            ObjectPtr object = makeObject(object_json::read_int(element, "type"));
            if (!object)
                continue; // calibration lines and unknown types are skipped
            object->fromJson(element);
            out.push_back(std::move(object));
        }
        return true;
    } catch (const std::exception& e) {
        error = e.what();
        return false;
    }
}

// With an agreement the text goes to the file it names and path is unused; otherwise path is
// resolved through settingsPath. A default FileResult stands for success, as in loadObjects.
FileResult Workspace::writeDocument(const std::wstring& path, const app::ReplaceAgreement* agreement,
                                    const std::string& text, const char* what)
{
    try {
        if (agreement)
            app::write_text_file(*agreement, text);
        else
            app::write_text_file(settingsPath(path), text);
        return {};
    } catch (const app::WriteError& e) {
        // Another file on the name is the user's to decide about, no fault.
        if (e.nameTaken())
            spdlog::warn("Did not save {}: {}", what, e.what());
        else
            spdlog::error("Failed to save {}: {}", what, e.what());
        // The user gets the writer's reason; nameTaken lets the caller tell an occupied name from
        // a failed write.
        FileResult result{false, e.reason()};
        result.nameTaken = e.nameTaken();
        return result;
    } catch (const std::exception& e) {
        // Any other failure, such as a failed path conversion, hands its what() text to the user.
        spdlog::error("Failed to save {}: {}", what, e.what());
        return {false, e.what()};
    }
}

namespace {

// Why an objects document could not be made, for the user.
constexpr const char* kNoObjectsText = "a text of the measurements holds characters that cannot be stored";

} // namespace

FileResult Workspace::saveObjects(const std::wstring& path)
{
    const std::string text = objectsToJson();
    // An empty text only comes from a dump that threw, such as on a string that is not valid
    // UTF-8.
    if (text.empty())
        return {false, kNoObjectsText};
    return writeDocument(path, nullptr, text, "measure objects");
}

FileResult Workspace::saveObjects(const app::ReplaceAgreement& agreement)
{
    const std::string text = objectsToJson();
    // Same check as the path overload; here the agreement decides the target.
    if (text.empty())
        return {false, kNoObjectsText};
    return writeDocument({}, &agreement, text, "measure objects");
}

// Works in stages so nothing in the workspace changes until the file is read, parsed and placed:
// the path is checked, the file read whole, the objects built in a local list, fitted to the view
// under mutex_, and only then swapped in.
FileResult Workspace::loadObjects(const std::string& utf8Path)
{
    std::wstring path;
    try {
        path = settingsPath(app::utf8_to_wide(utf8Path));
        std::error_code ec;
        // The error_code overload reports a failed query in ec instead of throwing, so it is told
        // apart from a missing file.
        const bool exists = std::filesystem::exists(app::path_from_wide(path), ec);
        if (ec)
            return failure(fmt::format("Failed to load measure objects. what(): {}", ec.message()),
                           fmt::format("'{}': {}", utf8Path, ec.message()));
        if (!exists)
            return {false, fmt::format("The file '{}' does not exist.", utf8Path)};
    } catch (const std::exception& e) {
        return failure(fmt::format("Failed to load measure objects. what(): {}", e.what()), e.what());
    }

    // The whole file is read before anything changes.
    std::string text;
    try {
        // kDocumentFileLimit bounds the read; the counter in readObjects bounds the parsed
        // contents.
        text = app::read_text_file(path, app::kDocumentFileLimit);
    } catch (const std::exception& e) {
        return failure(fmt::format("Failed to load measure objects. what(): {}", e.what()), e.what());
    }
    // A file read whole whose objects cannot be taken: the reason for the user.
    const auto unreadable = [&path](const std::string& error) {
        return failure(fmt::format("Failed to deserialize measure objects from '{}'. what(): {}",
                                   app::wide_to_utf8(path), error),
                       fmt::format("'{}' holds no measurements this program can read: {}",
                                   app::wide_to_utf8(path), parser_words(error)));
    };
    std::vector<ObjectPtr> loaded;
    std::optional<RecordedView> recorded;
    std::string error;
    if (!readObjects(text, loaded, recorded, error))
        return unreadable(error);

    try {
        std::lock_guard lock(mutex_);
        FileResult result;
        // Placing the objects touches only the loaded ones, so a file whose
        // points cannot be placed on this image is refused whole.
        try {
            // Example: saved at 1280x960 and shown now at 720x480, fitToCurrentView returns
            // 720x480 and result.fitted becomes {1280, 960, 720, 480}; with the same size it
            // returns nullopt and fitted stays empty.
            if (recorded) {
                // Turned and mirrored from the view state they were saved in,
                // as the image is, after a fit to the image size where it differs.
                const std::optional<kyrgx::Vec2<float>> stretched =
                    fitToCurrentView(loaded, recorded->view, recorded->format);
                if (stretched && recorded->format)
                    result.fitted = ImageFit{static_cast<int>(std::lround(recorded->format->x)),
                                             static_cast<int>(std::lround(recorded->format->y)),
                                             static_cast<int>(std::lround(stretched->x)),
                                             static_cast<int>(std::lround(stretched->y))};
            } else if (const std::optional<kyrgx::Vec2<float>> format = currentFormat()) {
                // A file from before the view was written: the relative points
                // are laid onto the displayed image.
                const kyrgx::Vec2<float> size = displayedSize(*format);
                for (const auto& object : loaded)
                    object->applyRelativePoints(size);
            }
        } catch (const std::exception& e) {
            // A placing failure refuses the file like a parse failure; the workspace's current
            // objects are still untouched.
            return unreadable(e.what());
        }
        if (result.fitted)
            spdlog::warn("The measure objects of '{}' were saved on a {}", app::wide_to_utf8(path),
                         describe_fit(*result.fitted));
        // Replace, then snapshot, then change notice, so the snapshot and the listeners both see
        // the loaded set.
        replaceObjects(std::move(loaded));
        pushSnapshot();
        raiseChanged();
        return result;
    } catch (const std::exception& e) {
        // Any other throw while the lock is held, such as from replaceObjects, is reported as a
        // load failure.
        return failure(fmt::format("Failed to load measure objects. what(): {}", e.what()), e.what());
    }
}

std::string Workspace::csvText()
{
    // Header row; each later row is one measurand of one object, every field quoted.
    std::string text = "\"Object Type\",\"Unit of Measurement\",\"ID\",\"Value\",\"Unit\"\n";
    {
        std::lock_guard lock(mutex_);
        // Read once for all rows: the selected configuration's unit, or "px" when none is
        // selected.
        const std::string unit = app::wide_to_utf8(unitAbbreviation());
        const std::string squared = unit + "\u00B2";
        const std::string degrees = "\u00B0";
        // An object gets one row for each measurand interface it implements, in the fixed order
        // Area, Angle, Width, Height, Perimeter, Diameter, Radius, Length; an object implementing
        // none gives no row.
        for (const auto& object : objects_) {
            const std::string type = tool_kind_name(object->type());
            const std::string id = std::to_string(object->id());
            // Appends a row such as "<kind>","Length","7","12.500000","<unit>"; the value goes
            // through csv_number.
            const auto row = [&](const char* measurand, float value, const std::string& unitText) {
                text += fmt::format("\"{}\",\"{}\",\"{}\",\"{}\",\"{}\"\n", type, measurand, id,
                                    csv_number(value), unitText);
            };
            const IMeasureObject* o = object.get();
            if (const auto* m = dynamic_cast<const IAreaMeasurand*>(o))
                row("Area", m->area(), squared);
            if (const auto* m = dynamic_cast<const IArcAngle*>(o))
                row("Angle", m->angle(), degrees);
            if (const auto* m = dynamic_cast<const IRectMeasurand*>(o)) {
                row("Width", m->width(), unit);
                row("Height", m->height(), unit);
            }
            if (const auto* m = dynamic_cast<const IPerimeterMeasurand*>(o))
                row("Perimeter", m->perimeter(), unit);
            if (const auto* m = dynamic_cast<const IDiameterMeasurand*>(o))
                row("Diameter", m->diameter(), unit);
            if (const auto* m = dynamic_cast<const IRadiusMeasurand*>(o))
                row("Radius", m->radius(), unit);
            if (const auto* m = dynamic_cast<const ILengthMeasurand*>(o))
                row("Length", m->length(), unit);
        }
    }
    return text;
}

FileResult Workspace::exportCsv(const std::wstring& path)
{
    std::string text;
    try {
        // csvText can throw, for example from converting the unit to UTF-8; that is reported
        // before any file is touched.
        text = csvText();
    } catch (const std::exception& e) {
        return failure(fmt::format("Failed to save CSV. what(): {}", e.what()), e.what());
    }
    return writeDocument(path, nullptr, text, "CSV");
}

FileResult Workspace::exportCsv(const app::ReplaceAgreement& agreement)
{
    std::string text;
    try {
        text = csvText();
    } catch (const std::exception& e) {
        return failure(fmt::format("Failed to save CSV. what(): {}", e.what()), e.what());
    }
    return writeDocument({}, &agreement, text, "CSV");
}

} // namespace Measure
