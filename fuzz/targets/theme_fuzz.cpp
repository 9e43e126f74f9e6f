// The toolkit's theme file ("windows10.json" of the resource folder), read by
// UiRoot::loadTheme when a live view's UI root is made. Whatever the file
// holds: nothing throws, a file that is no JSON object (or nests deeper than
// any reader takes) is refused with its log line and no theme, every colour
// read is the one its text stands for, and every style and font of a taken
// theme is usable:
// insets (of the style and of each state) within what the frame arithmetic
// holds, frames drawn without overflow, fonts at a size from 1 to the largest
// glyph page.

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
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

constexpr const char* kReader = "UiRoot::loadTheme";
constexpr int kMaxInset = 100000;
fs::path g_resources;
// One drawing surface for every run, as a live view keeps its own: its font
// cache loads each font file and size once.
std::shared_ptr<kyrgx::Graphics>& g_graphics = *new std::shared_ptr<kyrgx::Graphics>();

bool inside(const kyrgx::Quad& q)
{
    for (int v : {q.left, q.top, q.right, q.bottom})
        if (v < -kMaxInset || v > kMaxInset)
            return false;
    return true;
}

// The style and its states, as a control draws them.
void check_style(kyrgx::Graphics& g, const kyrgx::Style& style, int depth)
{
    FUZZ_CHECK(kReader, depth <= quorel::fuzz::kDeepestJson, "states nested deeper than the file can");
    FUZZ_CHECK(kReader, inside(style.padding) && inside(style.border) && inside(style.margin),
               "an inset past the bound of style " + style.name);
    if (style.font)
        FUZZ_CHECK(kReader,
                   style.font->pixelSize() >= 1 &&
                       style.font->pixelSize() <= kyrgx::ImageFont::MAX_PIXEL_SIZE,
                   "a style font of a size no glyph page holds");
    style.drawFrame(g, kyrgx::Rect{-5, 3, 240, 120}, 0.5f);
    for (const auto& [name, state] : style.states)
        if (state)
            check_style(g, *state, depth + 1);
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

bool same(const kyrgx::Color& a, const kyrgx::Color& b)
{
    return a.r == b.r && a.g == b.g && a.b == b.b && a.a == b.a;
}

std::string colour_text(const kyrgx::Color& c)
{
    return std::to_string(c.r) + "," + std::to_string(c.g) + "," + std::to_string(c.b) + "," +
           std::to_string(c.a);
}

// Every colour the style object of the file (and each of its states) sets as
// a text, against the colour the style read.
void check_style_colours(const nlohmann::json& object, const kyrgx::Style& style,
                         const std::map<std::string, kyrgx::Color>& named)
{
    const std::pair<const char*, const kyrgx::Color*> keys[] = {{"backgroundColor", &style.backgroundColor},
                                                                {"borderColor", &style.borderColor},
                                                                {"skinColor", &style.skinColor},
                                                                {"textcolor", &style.textColor}};
    for (const auto& [key, colour] : keys)
        if (const auto it = object.find(key); it != object.end() && it->is_string()) {
            const kyrgx::Color wanted = expected_colour(it->get<std::string>(), named);
            FUZZ_CHECK(kReader, same(*colour, wanted),
                       std::string(key) + " of style '" + style.name + "' is " + colour_text(*colour) +
                           ", the text " + it->dump() + " gives " + colour_text(wanted));
        }
    const auto states = object.find("states");
    if (states == object.end() || !states->is_object())
        return;
    for (const auto& [name, state] : states->items()) {
        if (!state.is_object())
            continue;
        const auto it = style.states.find(name);
        FUZZ_CHECK(kReader, it != style.states.end() && it->second,
                   "state '" + name + "' of style '" + style.name + "' was not read");
        check_style_colours(state, *it->second, named);
    }
}

std::vector<std::string> names_of(const nlohmann::json& theme, const char* key)
{
    std::vector<std::string> names;
    if (const auto it = theme.find(key); it != theme.end() && it->is_object())
        for (const auto& [name, value] : it->items())
            names.push_back(name);
    return names;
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
    const bool tooDeep = quorel::fuzz::json_nesting_depth(text) > quorel::fuzz::kDeepestJson;
    const nlohmann::json theme = tooDeep ? nlohmann::json(nlohmann::json::value_t::discarded)
                                         : nlohmann::json::parse(text, nullptr, false);
    quorel::fuzz::LogTap log;
    try {
        kyrgx::UiRoot root(g_graphics.get());
        kyrgx::Graphics* graphics = g_graphics.get();
        if (!theme.is_object()) {
            FUZZ_CHECK(kReader, !root.themeLoaded(), "a file that is no JSON object was taken");
            FUZZ_CHECK(kReader, log.count("Failed to load 'windows10.json' file") == 1,
                       "a refused theme without its log line");
            return 0;
        }
        FUZZ_CHECK(kReader, root.themeLoaded(), "a JSON object was refused");
        for (const std::string& name : names_of(theme, "styles"))
            check_style(*graphics, *root.style(name), 0);
        for (const std::string& name : names_of(theme, "fonts"))
            if (kyrgx::ImageFont* font = root.font(name))
                FUZZ_CHECK(kReader,
                           font->pixelSize() >= 1 && font->pixelSize() <= kyrgx::ImageFont::MAX_PIXEL_SIZE,
                           "font '" + name + "' at a size no glyph page holds");
        // A font of a file the program ships, with a numeric size, is always
        // taken: at its size truncated and brought within what a glyph page
        // holds, not dropped because the size was out of range.
        if (const auto fonts = theme.find("fonts"); fonts != theme.end() && fonts->is_object())
            for (const auto& [name, entry] : fonts->items()) {
                if (!entry.is_object())
                    continue;
                const auto size = entry.find("size");
                const auto file = entry.find("file");
                if (size == entry.end() || !size->is_number() || file == entry.end() || !file->is_string() ||
                    (*file != "arial.ttf" && *file != "OpenSans-Regular.ttf"))
                    continue;
                const double wanted = std::trunc(std::clamp(
                    size->get<double>(), 1.0, static_cast<double>(kyrgx::ImageFont::MAX_PIXEL_SIZE)));
                kyrgx::ImageFont* font = root.font(name);
                FUZZ_CHECK(kReader, font && font->pixelSize() == static_cast<int>(wanted),
                           "font '" + name + "' of a shipped file is not at its size brought into range");
            }
        // Every colour read: those of the colour table, each of which may
        // name one read before it, and those the styles set.
        std::map<std::string, kyrgx::Color> named;
        if (const auto colors = theme.find("colors"); colors != theme.end() && colors->is_object())
            for (const auto& [name, value] : colors->items())
                if (value.is_string()) {
                    const kyrgx::Color wanted = expected_colour(value.get<std::string>(), named);
                    named[name] = wanted;
                    const kyrgx::Color read = root.color(name);
                    FUZZ_CHECK(kReader, same(read, wanted),
                               "colour '" + name + "' is " + colour_text(read) + ", the text " +
                                   value.dump() + " gives " + colour_text(wanted));
                }
        if (const auto styles = theme.find("styles"); styles != theme.end() && styles->is_object())
            for (const auto& [name, object] : styles->items())
                if (object.is_object())
                    check_style_colours(object, *root.style(name), named);
    } catch (const std::exception& e) {
        quorel::fuzz::fail(kReader, std::string("threw: ") + e.what());
    }
    return 0;
}
