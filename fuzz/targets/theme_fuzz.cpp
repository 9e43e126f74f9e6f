// The toolkit's theme file ("windows10.json" of the resource folder), read by
// UiRoot::loadTheme when a live view's UI root is made. Whatever the file
// holds, nothing throws, and the theme is judged against the file, worked out
// here by the theme's rules apart from the reader (with a JSON parse of our
// own within the nesting bound):
// - a file that is no JSON object is refused with its log line and no theme;
// - each font entry with a numeric "size" and a text "file" that names a
//   font in the resource folder is that file at its size cut towards zero
//   and brought within 1 to the largest glyph page;
// - each colour text is the colour it stands for (a name read before it, or
//   three pairs of hex digits as strtol reads them);
// - each style object is a style of its name with every inset the file gives
//   (the first four numbers of an array of at least four, each brought within
//   +-100000 and cut towards zero), each colour, and its font (a theme font,
//   else a font file of that name at 12 pixels, kept under the name, else the
//   default font), read key by key in the keys' byte order, so that a state
//   (named after its style and "_") starts from the style's look as read up
//   to "states"; a value of the wrong kind changes nothing. A style that is
//   no object is not in the theme.
// Every frame of a style is drawn, so that an inset that overflows the frame
// arithmetic is caught.

#include "FuzzSupport.h"
#include "RecordingDriver.h"
#include "app/Utf8.h"
#include "kyrgx/Graphics.h"
#include "kyrgx/ImageFont.h"
#include "kyrgx/Resources.h"
#include "kyrgx/Style.h"
#include "kyrgx/UiRoot.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <exception>
#include <filesystem>
#include <map>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <system_error>
#include <vector>

namespace fs = std::filesystem;

namespace {

constexpr const char* kReader = "UiRoot::loadTheme";
constexpr double kMaxInset = 100000.0;
constexpr int kStyleFontSize = 12;
// The fonts the resource folder holds; anything else named there is no font.
const char* const kFontFiles[] = {"arial.ttf", "OpenSans-Regular.ttf"};
fs::path g_resources;
// One drawing surface for every run, as a live view keeps its own: its font
// cache loads each font file and size once.
std::shared_ptr<kyrgx::Graphics>& g_graphics = *new std::shared_ptr<kyrgx::Graphics>();

// A font as the file names it: the file in the resource folder and the size.
struct FontRef {
    std::string file;
    int size = 0;
    bool operator==(const FontRef& o) const { return file == o.file && size == o.size; }
};
const FontRef kDefaultFont{"arial.ttf", 18};

std::string text_of(const FontRef& f)
{
    return "'" + f.file + "' at " + std::to_string(f.size) + " px";
}

// Whether the name, joined to the resource folder, is one of its fonts.
bool names_a_font(const std::string& name)
{
    std::error_code ec;
    const fs::path path = g_resources / name;
    if (!fs::is_regular_file(path, ec))
        return false;
    for (const char* file : kFontFiles)
        if (fs::equivalent(path, g_resources / file, ec))
            return true;
    return false;
}

// The colour a colour text of the theme stands for, by the rules of colour
// texts written out on their own: the name of a colour read before it gives
// that colour; otherwise the text is read as three pairs of hex digits, red,
// green and blue, each pair as strtol reads it in base 16 (spaces first, a
// sign, a "0x", then what digits follow; "-1" is 0xFF), and a text of fewer
// than three pairs or a pair without a digit gives opaque white.
kyrgx::Color expected_colour(const std::string& text, const std::map<std::string, kyrgx::Color>& named)
{
    if (const auto it = named.find(text); it != named.end())
        return it->second;
    const kyrgx::Color white(255, 255, 255, 255);
    if (text.size() < 6)
        return white;
    const auto hex = [](char c) {
        if (c >= '0' && c <= '9')
            return c - '0';
        if (c >= 'a' && c <= 'f')
            return c - 'a' + 10;
        if (c >= 'A' && c <= 'F')
            return c - 'A' + 10;
        return -1;
    };
    const auto space = [](char c) { return c == ' ' || (c >= '\t' && c <= '\r'); };
    int channel[3] = {};
    for (int i = 0; i < 3; ++i) {
        // The pair ends at a NUL, as the C text it is read from does.
        std::string pair = text.substr(static_cast<size_t>(i) * 2, 2);
        pair = pair.substr(0, pair.find('\0'));
        size_t at = 0;
        while (at < pair.size() && space(pair[at]))
            ++at;
        bool negative = false;
        if (at < pair.size() && (pair[at] == '+' || pair[at] == '-'))
            negative = pair[at++] == '-';
        // Two characters hold at most two digits: "0x" is read as the 0 alone.
        int value = 0;
        int digits = 0;
        for (; at < pair.size() && hex(pair[at]) >= 0; ++at, ++digits)
            value = value * 16 + hex(pair[at]);
        if (digits == 0)
            return white;
        channel[i] = (negative ? -value : value) & 0xFF;
    }
    return kyrgx::Color(static_cast<uint8_t>(channel[0]), static_cast<uint8_t>(channel[1]),
                        static_cast<uint8_t>(channel[2]), 255);
}

// A style as the file makes it.
struct ExpectedStyle {
    std::string name;
    kyrgx::Quad padding, border, margin;
    kyrgx::Color borderColor{255, 255, 255, 255};
    kyrgx::Color backgroundColor{255, 255, 255, 255};
    kyrgx::Color skinColor{255, 255, 255, 255};
    kyrgx::Color textColor{255, 255, 255, 255};
    std::optional<FontRef> font;
    std::map<std::string, ExpectedStyle> states;
};

// The theme as the file makes it, worked out by the theme's rules.
class ExpectedTheme {
public:
    std::map<std::string, FontRef> fonts;
    std::map<std::string, kyrgx::Color> colours;
    std::map<std::string, ExpectedStyle> styles;

    explicit ExpectedTheme(const nlohmann::json& theme)
    {
        if (const auto section = theme.find("fonts"); section != theme.end() && section->is_object())
            for (const auto& [name, entry] : section->items()) {
                if (!entry.is_object())
                    continue;
                const auto size = entry.find("size");
                const auto file = entry.find("file");
                if (size == entry.end() || !size->is_number() || file == entry.end() || !file->is_string() ||
                    !names_a_font(file->get<std::string>()))
                    continue;
                const double pixels = std::trunc(std::clamp(
                    size->get<double>(), 1.0, static_cast<double>(kyrgx::ImageFont::MAX_PIXEL_SIZE)));
                fonts[name] = FontRef{file->get<std::string>(), static_cast<int>(pixels)};
            }
        if (const auto section = theme.find("colors"); section != theme.end() && section->is_object())
            for (const auto& [name, value] : section->items())
                if (value.is_string())
                    colours[name] = expected_colour(value.get<std::string>(), colours);
        if (const auto section = theme.find("styles"); section != theme.end() && section->is_object())
            for (const auto& [name, object] : section->items())
                if (object.is_object()) {
                    ExpectedStyle style;
                    style.name = name;
                    read(object, style);
                    styles[name] = style;
                }
    }

    // The font of a name: the theme's, else the file of that name at 12
    // pixels (kept under the name), else the default font.
    FontRef font(const std::string& name)
    {
        if (const auto it = fonts.find(name); it != fonts.end())
            return it->second;
        if (!names_a_font(name))
            return kDefaultFont;
        return fonts[name] = FontRef{name, kStyleFontSize};
    }

private:
    static void quad(const nlohmann::json& value, kyrgx::Quad& out)
    {
        if (!value.is_array() || value.size() < 4)
            return;
        int v[4] = {};
        for (size_t i = 0; i < 4; ++i) {
            if (!value[i].is_number())
                return;
            v[i] = static_cast<int>(std::trunc(std::clamp(value[i].get<double>(), -kMaxInset, kMaxInset)));
        }
        out = kyrgx::Quad{v[0], v[1], v[2], v[3]};
    }

    // The keys in their byte order, as the JSON object keeps them.
    void read(const nlohmann::json& object, ExpectedStyle& style)
    {
        for (const auto& [key, value] : object.items()) {
            if (key == "backgroundColor" || key == "borderColor" || key == "skinColor" ||
                key == "textcolor") {
                if (!value.is_string())
                    continue;
                const kyrgx::Color c = expected_colour(value.get<std::string>(), colours);
                (key == "backgroundColor" ? style.backgroundColor
                 : key == "borderColor"   ? style.borderColor
                 : key == "skinColor"     ? style.skinColor
                                          : style.textColor) = c;
            } else if (key == "border") {
                quad(value, style.border);
            } else if (key == "margin") {
                quad(value, style.margin);
            } else if (key == "padding") {
                quad(value, style.padding);
            } else if (key == "font" && value.is_string()) {
                style.font = font(value.get<std::string>());
            } else if (key == "states" && value.is_object()) {
                for (const auto& [stateName, stateObject] : value.items()) {
                    if (!stateObject.is_object())
                        continue;
                    ExpectedStyle state = style;
                    state.states.clear();
                    state.name = style.name + "_";
                    read(stateObject, state);
                    style.states[stateName] = state;
                }
            }
        }
    }
};

std::string text_of(const kyrgx::Color& c)
{
    return std::to_string(c.r) + "," + std::to_string(c.g) + "," + std::to_string(c.b) + "," +
           std::to_string(c.a);
}

std::string text_of(const kyrgx::Quad& q)
{
    return "[" + std::to_string(q.left) + ", " + std::to_string(q.top) + ", " + std::to_string(q.right) +
           ", " + std::to_string(q.bottom) + "]";
}

bool same(const kyrgx::Color& a, const kyrgx::Color& b)
{
    return a.r == b.r && a.g == b.g && a.b == b.b && a.a == b.a;
}

bool same(const kyrgx::Quad& a, const kyrgx::Quad& b)
{
    return a.left == b.left && a.top == b.top && a.right == b.right && a.bottom == b.bottom;
}

std::string text_of(const kyrgx::ImageFont* font)
{
    return font ? "'" + font->fileName() + "' at " + std::to_string(font->pixelSize()) + " px" : "none";
}

bool is(const kyrgx::ImageFont* font, const FontRef& ref)
{
    return font && font->fileName() == (g_resources / ref.file).string() && font->pixelSize() == ref.size;
}

// The style the reader made against the one the file makes, state by state;
// every frame is drawn as a control draws it.
void check_style(kyrgx::Graphics& g, const kyrgx::Style& style, const ExpectedStyle& wanted,
                 const std::string& path, int depth)
{
    FUZZ_CHECK(kReader, depth <= quorel::fuzz::kDeepestJson, "states nested deeper than the file can");
    const auto differs = [&](const char* what, const std::string& is, const std::string& should) {
        quorel::fuzz::fail(kReader, std::string(what) + " of style " + path + " is " + is +
                                        ", the file gives " + should);
    };
    if (style.name != wanted.name)
        differs("the name", "'" + style.name + "'", "'" + wanted.name + "'");
    const std::pair<const char*, std::pair<const kyrgx::Quad*, const kyrgx::Quad*>> quads[] = {
        {"padding", {&style.padding, &wanted.padding}},
        {"border", {&style.border, &wanted.border}},
        {"margin", {&style.margin, &wanted.margin}}};
    for (const auto& [key, pair] : quads)
        if (!same(*pair.first, *pair.second))
            differs(key, text_of(*pair.first), text_of(*pair.second));
    const std::pair<const char*, std::pair<const kyrgx::Color*, const kyrgx::Color*>> colours[] = {
        {"backgroundColor", {&style.backgroundColor, &wanted.backgroundColor}},
        {"borderColor", {&style.borderColor, &wanted.borderColor}},
        {"skinColor", {&style.skinColor, &wanted.skinColor}},
        {"textcolor", {&style.textColor, &wanted.textColor}}};
    for (const auto& [key, pair] : colours)
        if (!same(*pair.first, *pair.second))
            differs(key, text_of(*pair.first), text_of(*pair.second));
    if (wanted.font ? !is(style.font, *wanted.font) : style.font != nullptr)
        differs("the font", text_of(style.font), wanted.font ? text_of(*wanted.font) : "none");
    style.drawFrame(g, kyrgx::Rect{-5, 3, 240, 120}, 0.5f);
    for (const auto& [name, state] : wanted.states) {
        const auto it = style.states.find(name);
        FUZZ_CHECK(kReader, it != style.states.end() && it->second,
                   "state '" + name + "' of style " + path + " was not read");
        check_style(g, *it->second, state, path + "/" + name, depth + 1);
    }
    for (const auto& [name, state] : style.states)
        FUZZ_CHECK(kReader, wanted.states.count(name) == 1,
                   "style " + path + " has a state '" + name + "' that the file does not give");
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    quorel::fuzz::init_environment();
    // A resource folder of our own with the fonts the program ships.
    g_resources = quorel::fuzz::home() / "theme-resources";
    fs::create_directories(g_resources);
    for (const fs::directory_entry& font : fs::directory_iterator(quorel::fuzz::seed_folder("font")))
        fs::copy_file(font.path(), g_resources / font.path().filename(),
                      fs::copy_options::overwrite_existing);
    for (const char* file : kFontFiles)
        FUZZ_CHECK(kReader, fs::is_regular_file(g_resources / file),
                   std::string("no font ") + file + " to read");
    kyrgx::set_resource_directory(app::path_to_wide(g_resources));
    g_graphics = std::make_shared<kyrgx::Graphics>(std::make_shared<quorel::test::RecordingDriver>(),
                                                   std::make_shared<quorel::test::FakeSurface>(320, 240));
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    quorel::fuzz::write_file(g_resources / "windows10.json", data, size);
    const std::string text(reinterpret_cast<const char*>(data), size);
    // Nested deeper than any reader takes, the file is refused. The depth is
    // counted here against a bound of our own (asking the reader's parser
    // would move the check with the reader's bound); within it the text is
    // parsed as JSON by the library itself.
    const nlohmann::json theme = quorel::fuzz::parse_within_bound(text);
    quorel::fuzz::LogTap log;
    try {
        kyrgx::UiRoot root(g_graphics.get());
        if (!theme.is_object()) {
            FUZZ_CHECK(kReader, !root.themeLoaded(), "a file that is no JSON object was taken");
            FUZZ_CHECK(kReader, log.count("Failed to load 'windows10.json' file") == 1,
                       "a refused theme without its log line");
            return 0;
        }
        FUZZ_CHECK(kReader, root.themeLoaded(), "a JSON object was refused");
        ExpectedTheme wanted(theme);
        for (const auto& [name, style] : wanted.styles)
            check_style(*g_graphics, *root.style(name), style, "'" + name + "'", 0);
        for (const auto& [name, colour] : wanted.colours) {
            const kyrgx::Color read = root.color(name);
            FUZZ_CHECK(kReader, same(read, colour),
                       "colour '" + name + "' is " + text_of(read) + ", the file gives " + text_of(colour));
        }
        // What the file does not give, the theme does not hold.
        if (const auto styles = theme.find("styles"); styles != theme.end() && styles->is_object())
            for (const auto& [name, object] : styles->items())
                if (!object.is_object()) {
                    const int before = log.count("Unknown style: " + name);
                    root.style(name);
                    FUZZ_CHECK(kReader, log.count("Unknown style: " + name) == before + 1,
                               "style '" + name + "', which is no object, is in the theme");
                }
        if (const auto colours = theme.find("colors"); colours != theme.end() && colours->is_object())
            for (const auto& [name, value] : colours->items())
                if (!value.is_string()) {
                    const int before = log.count("Unknown color: " + name);
                    root.color(name);
                    FUZZ_CHECK(kReader, log.count("Unknown color: " + name) == before + 1,
                               "colour '" + name + "', which is no text, is in the theme");
                }
        // The fonts last: asking for a font the theme lacks may load it.
        if (const auto fonts = theme.find("fonts"); fonts != theme.end() && fonts->is_object())
            for (const auto& [name, entry] : fonts->items()) {
                const FontRef font = wanted.font(name);
                kyrgx::ImageFont* read = root.font(name);
                FUZZ_CHECK(kReader, is(read, font),
                           "font '" + name + "' is " + text_of(read) + ", the file gives " + text_of(font));
            }
    } catch (const std::exception& e) {
        quorel::fuzz::fail(kReader, std::string("threw: ") + e.what());
    }
    return 0;
}
