// The toolkit's theme file ("windows10.json" of the resource folder), read by
// UiRoot::loadTheme when a live view's UI root is made. Whatever the file
// holds: nothing throws, a file that is no JSON object is refused with its log
// line and no theme, and every style and font of a taken theme is usable:
// insets (of the style and of each state) within what the frame arithmetic
// holds, frames drawn without overflow, fonts at a size from 1 to the largest
// glyph page.

#include "FuzzSupport.h"
#include "RecordingDriver.h"
#include "app/JsonText.h"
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
    FUZZ_CHECK(kReader, depth <= app::kMaxJsonDepth, "states nested deeper than the file can");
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
    nlohmann::json theme;
    try {
        theme = app::parse_json(text);
    } catch (const std::exception&) {
        theme = nlohmann::json(nlohmann::json::value_t::discarded);
    }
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
        for (const std::string& name : names_of(theme, "colors"))
            root.color(name);
    } catch (const std::exception& e) {
        quorel::fuzz::fail(kReader, std::string("threw: ") + e.what());
    }
    return 0;
}
