// A camera's "<stem>_settings.json": the program's record of the camera's
// pixel format, size and binning, read when the camera opens, before its own
// state file. The record's rules are written out here, apart from the reader,
// with the formats and sizes the camera offers:
// - a record is taken when its text (CR LF read as LF) is JSON nested at most
//   kDeepestJson levels and, when it is an object: its "binning", when there,
//   is a text (the simulated USB camera offers no binning, so any text leaves
//   it "Disabled"); its "videoformat", when there, is a text naming a pixel
//   format the camera offers, with "width" and "height" texts that read as
//   sizes the camera offers. A size is read as strtoll reads it with base 0,
//   up to the text's first NUL: leading white space, a sign, then "0x" or "0X"
//   and hexadecimal digits, a leading 0 and octal digits, or decimal digits;
//   no digits read as 0, a number past the 64-bit range as its nearest end.
// - A record taken leaves the camera at its format and sizes (or at the
//   format it had, when it names none), with the state file's features
//   applied over it; the state file given here holds every feature but the
//   format and size, so that the record's values show.
// - A record refused throws (the model then closes the camera).
// Whatever the record holds, the camera is left with a binning and a pixel
// format it offers. After a record taken, the close's save writes the record
// of the format the camera is at, and that record reads back as the format.
// Every run starts from the camera's own files, which give back the state it
// was saved with.

#include "CameraModel.h"
#include "device/Grabber.h"
#include "device/PropertyMap.h"

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <exception>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

namespace {

constexpr const char* kReader = "VideoDeviceController::load_device_state";
using nlohmann::json;

// What the simulated USB camera offers (at the scale the targets use): the
// run stops at start when it offers otherwise.
const std::vector<std::string> kFormats = {"BayerRG8", "BayerRG12p", "BayerRG16"};
struct Range {
    const char* feature;
    int64_t minimum, maximum, increment;
};
const Range kWidth = {"Width", 16, 160, 8};
const Range kHeight = {"Height", 8, 96, 8};
// Any record larger than this is refused before it is read.
constexpr size_t kLargestRecord = size_t{4} << 20;
// The features of the state file that the record sets.
const char* const kFormatFeatures[] = {"PixelFormat", "Width", "Height", "OffsetX", "OffsetY"};

std::shared_ptr<app::MainModel>& g_model = *new std::shared_ptr<app::MainModel>();
std::shared_ptr<app::VideoDeviceController>& g_camera = *new std::shared_ptr<app::VideoDeviceController>();
std::filesystem::path g_state;    // the camera's own state file
std::filesystem::path g_settings; // the record beside it
std::filesystem::path g_other;    // a state file without the format features
std::filesystem::path g_otherSettings;
std::string g_goodSettings; // the record as the camera wrote it
std::string g_goodState;
app::VideoFormat g_goodFormat;

template <class T> bool contains(const std::vector<T>& list, const T& value)
{
    return std::find(list.begin(), list.end(), value) != list.end();
}

bool offered(const Range& range, int64_t size)
{
    return size >= range.minimum && size <= range.maximum && (size - range.minimum) % range.increment == 0;
}

std::string lf_line_ends(const std::string& text)
{
    std::string out;
    for (size_t i = 0; i < text.size(); ++i)
        if (!(text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n'))
            out += text[i];
    return out;
}

// The digit's value in the base, or none.
std::optional<int> digit(char c, int base)
{
    int value = 99;
    if (c >= '0' && c <= '9')
        value = c - '0';
    else if (c >= 'a' && c <= 'z')
        value = c - 'a' + 10;
    else if (c >= 'A' && c <= 'Z')
        value = c - 'A' + 10;
    return value < base ? std::optional<int>(value) : std::nullopt;
}

// A size text read as strtoll reads it with base 0 (see the top).
int64_t size_of(const std::string& whole)
{
    const std::string text = whole.substr(0, whole.find('\0'));
    size_t at = 0;
    while (at < text.size() && (text[at] == ' ' || (text[at] >= '\t' && text[at] <= '\r')))
        ++at;
    bool negative = false;
    if (at < text.size() && (text[at] == '+' || text[at] == '-'))
        negative = text[at++] == '-';
    int base = 10;
    if (at < text.size() && text[at] == '0') {
        const bool hexadecimal =
            at + 2 < text.size() && (text[at + 1] == 'x' || text[at + 1] == 'X') && digit(text[at + 2], 16);
        base = hexadecimal ? 16 : 8;
        at += hexadecimal ? 2 : 0;
    }
    // The magnitude in 128 bits, held at one past the 64-bit range.
    const __int128 limit = static_cast<__int128>(INT64_MAX) + 2;
    __int128 magnitude = 0;
    for (; at < text.size(); ++at) {
        const std::optional<int> d = digit(text[at], base);
        if (!d)
            break;
        magnitude = std::min(limit, magnitude * base + *d);
    }
    if (negative)
        return magnitude > static_cast<__int128>(INT64_MAX) ? INT64_MIN : static_cast<int64_t>(-magnitude);
    return magnitude > static_cast<__int128>(INT64_MAX) ? INT64_MAX : static_cast<int64_t>(magnitude);
}

// A video format's text as lists and dialogs show it: the pixel format's
// name, one blank, and the width and height in decimal digits in
// parentheses, an "x" between them ("BayerRG8 (160x96)"). Written here, not
// taken from the program, so that the text the program makes is judged.
std::string format_text(const std::string& pixelformat, int64_t width, int64_t height)
{
    return pixelformat + " (" + std::to_string(width) + "x" + std::to_string(height) + ")";
}

// The format a record gives the camera by the rules: none when they refuse
// it; the format it had when it names none.
std::optional<app::VideoFormat> format_of(const std::string& text)
{
    if (text.size() > kLargestRecord)
        return std::nullopt;
    const json record = quorel::fuzz::parse_within_bound(lf_line_ends(text));
    if (record.is_discarded())
        return std::nullopt;
    app::VideoFormat format = g_goodFormat;
    if (!record.is_object())
        return format;
    if (const auto binning = record.find("binning"); binning != record.end() && !binning->is_string())
        return std::nullopt;
    const auto name = record.find("videoformat");
    if (name == record.end())
        return format;
    const auto width = record.find("width");
    const auto height = record.find("height");
    if (!name->is_string() || width == record.end() || !width->is_string() || height == record.end() ||
        !height->is_string())
        return std::nullopt;
    format.pixelformat = name->get<std::string>();
    format.width = size_of(width->get<std::string>());
    format.height = size_of(height->get<std::string>());
    if (!contains(kFormats, format.pixelformat) || !offered(kWidth, format.width) ||
        !offered(kHeight, format.height))
        return std::nullopt;
    return format;
}

// The camera's state file without the entries of the named features.
json without_format(const json& state)
{
    json rest = state;
    json& features = rest.at("features");
    features.erase(std::remove_if(features.begin(), features.end(),
                                  [](const json& entry) {
                                      return std::any_of(
                                          std::begin(kFormatFeatures), std::end(kFormatFeatures),
                                          [&](const char* name) { return entry.at("name") == name; });
                                  }),
                   features.end());
    return rest;
}

json state_now()
{
    const auto now = quorel::fuzz::home() / "state-now.json";
    vsx::Error err(vsx::Error::Record);
    if (!g_camera->grabber()->devicePropertyMap().serializeToFile(app::path_to_wide(now), err))
        quorel::fuzz::fail(kReader, "the camera's state cannot be written: " + err.message());
    return json::parse(quorel::fuzz::read_file(now));
}

// The first feature entry that differs between two state files.
std::string first_difference(const json& now, const json& wanted)
{
    const json& have = now.at("features");
    const json& want = wanted.at("features");
    for (size_t i = 0; i < std::max(have.size(), want.size()); ++i) {
        if (i >= have.size())
            return want[i].dump() + " is missing";
        if (i >= want.size())
            return have[i].dump() + " is extra";
        if (have[i] != want[i])
            return have[i].dump() + " instead of " + want[i].value("value", json()).dump();
    }
    return {};
}

int64_t size_on_camera(const char* feature)
{
    vsx::Error err(vsx::Error::Record);
    return g_camera->grabber()->devicePropertyMap().getValueInt64(feature, err);
}

// As the camera's close saves its state: the record written beside the state
// file holds the format and sizes the camera is at (the sizes as decimal
// texts) and its binning ("Disabled": the camera offers none), and read back,
// from another format, it gives the camera that format again.
void require_saved_record(const app::VideoFormat& format)
{
    const auto saved = quorel::fuzz::home() / "saved.json";
    g_camera->save_device_state(app::path_to_wide(saved));
    const std::string text = quorel::fuzz::read_file(quorel::fuzz::home() / "saved_settings.json");
    const json record = quorel::fuzz::parse_within_bound(text);
    const json wanted = {{"binning", "Disabled"},
                         {"height", std::to_string(format.height)},
                         {"videoformat", format.pixelformat},
                         {"width", std::to_string(format.width)}};
    FUZZ_CHECK(kReader, record == wanted,
               "the close wrote the record " + record.dump() + ", not " + wanted.dump());

    const std::string other = format.pixelformat == kFormats[0] ? kFormats[1] : kFormats[0];
    g_camera->setVideoformat(other, format.width == kWidth.minimum ? kWidth.maximum : kWidth.minimum,
                             format.height == kHeight.minimum ? kHeight.maximum : kHeight.minimum);
    quorel::fuzz::write_file(g_otherSettings, text);
    g_camera->load_device_state(app::path_to_wide(g_other));
    const std::string want = format_text(format.pixelformat, format.width, format.height);
    FUZZ_CHECK(kReader, g_camera->videoformat().text == want,
               "the record written reads back as " + g_camera->videoformat().text + ", not " + want);
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    quorel::fuzz::init_environment();
    g_model = quorel::fuzz::make_camera_model(kReader);
    g_camera = quorel::fuzz::open_camera(*g_model, quorel::fuzz::kUsbCamera, kReader);
    g_state = quorel::fuzz::home() / "QU3-C13B-41000001.json";
    g_settings = quorel::fuzz::home() / "QU3-C13B-41000001_settings.json";
    g_camera->save_device_state(app::path_to_wide(g_state));
    g_goodSettings = quorel::fuzz::read_file(g_settings);
    g_goodState = quorel::fuzz::read_file(g_state);
    if (g_goodSettings.empty() || g_goodState.empty())
        quorel::fuzz::fail(kReader, "the camera's state was not written");
    g_goodFormat = g_camera->videoformat();
    g_other = quorel::fuzz::home() / "other.json";
    g_otherSettings = quorel::fuzz::home() / "other_settings.json";
    quorel::fuzz::write_file(g_other, without_format(json::parse(g_goodState)).dump(4));

    // The camera offers what is written above.
    vsx::Error err(vsx::Error::Record);
    const vsx::PropertyMap map = g_camera->grabber()->devicePropertyMap(err);
    bool same = g_camera->pixelformatNames() == kFormats && g_camera->binningTexts().empty();
    for (const Range& range : {kWidth, kHeight}) {
        const vsx::PropInteger size = map.findInteger(range.feature, err);
        same = same && size.minimum(err) == range.minimum && size.maximum(err) == range.maximum &&
               size.increment(err) == range.increment && size.incrementMode(err) == 0;
    }
    if (!same)
        quorel::fuzz::fail(kReader, "the camera offers other formats than those written in the target");
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // Back to the state the camera was saved with, which its own files give.
    quorel::fuzz::write_file(g_settings, g_goodSettings);
    quorel::fuzz::write_file(g_state, g_goodState);
    try {
        g_camera->load_device_state(app::path_to_wide(g_state));
    } catch (const std::exception& e) {
        quorel::fuzz::fail(kReader, std::string("the camera's own files are refused: ") + e.what());
    }
    if (const std::string difference = first_difference(state_now(), json::parse(g_goodState));
        !difference.empty())
        quorel::fuzz::fail(kReader, "the camera's own files do not read back: " + difference);
    const std::string good = format_text(g_goodFormat.pixelformat, g_goodFormat.width, g_goodFormat.height);
    FUZZ_CHECK(kReader, g_camera->videoformat().text == good,
               "the camera's own files give the format " + g_camera->videoformat().text + ", not " + good);

    const std::string text(reinterpret_cast<const char*>(data), size);
    const std::optional<app::VideoFormat> expected = format_of(text);
    quorel::fuzz::write_file(g_otherSettings, data, size);
    bool loaded = false;
    std::string refusal;
    try {
        g_camera->load_device_state(app::path_to_wide(g_other));
        loaded = true;
    } catch (const std::exception& e) {
        refusal = e.what(); // the model logs it and closes the camera
    }
    FUZZ_CHECK(kReader, loaded == expected.has_value(),
               loaded ? "a record against the rules was taken"
                      : "a record of the rules was refused: " + refusal);
    try {
        // A camera without binning choices stays at "Disabled".
        const std::vector<std::string> binnings = g_camera->binningTexts();
        FUZZ_CHECK(kReader,
                   binnings.empty() ? g_camera->binningText() == "Disabled"
                                    : contains(binnings, g_camera->binningText()),
                   "a binning the camera does not offer: " + g_camera->binningText());
        const app::VideoFormat format = g_camera->videoformat();
        FUZZ_CHECK(kReader, contains(g_camera->pixelformatNames(), format.pixelformat),
                   "a pixel format the camera does not offer: " + format.pixelformat);
        FUZZ_CHECK(kReader, format.width > 0 && format.height > 0, "a format without pixels");
        if (loaded) {
            const std::string want = format_text(expected->pixelformat, expected->width, expected->height);
            FUZZ_CHECK(kReader, format.text == want,
                       "the record gives " + want + ", the camera is at " + format.text);
            vsx::Error err(vsx::Error::Record);
            const std::string onCamera =
                format_text(g_camera->grabber()->devicePropertyMap().getValueString("PixelFormat", err),
                            size_on_camera("Width"), size_on_camera("Height"));
            FUZZ_CHECK(kReader, onCamera == want,
                       "the record gives " + want + ", the camera holds " + onCamera);
            const json now = state_now();
            FUZZ_CHECK(kReader, size_on_camera("OffsetX") == 0 && size_on_camera("OffsetY") == 0,
                       "the record moved the image's offset");
            const std::string difference =
                first_difference(without_format(now), without_format(json::parse(g_goodState)));
            FUZZ_CHECK(kReader, difference.empty(),
                       "the camera does not hold its state file after the record: " + difference);
            require_saved_record(*expected);
        }
    } catch (const std::exception& e) {
        quorel::fuzz::fail(kReader, std::string("the camera cannot be asked after the load: ") + e.what());
    }
    return 0;
}
