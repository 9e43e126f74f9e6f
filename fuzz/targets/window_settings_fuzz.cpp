// "window_settings.json": the language and the main window's rectangle, read
// at start and written when the window closes. Whatever the file holds: the
// reader never throws, the rectangle lies within a million pixels and has no
// negative size, the reader takes exactly the language and rectangle the
// file's rules below give and refuses exactly the files they refuse; a
// refused file is kept aside with what it held before the close writes over
// it (and a file taken is not); the close writes the language, the position
// and the size read, each under its own key, and what it wrote reads back as
// the same settings.

#include "FuzzSupport.h"
#include "app/Utf8.h"
#include "model/WindowSettings.h"

#include <cmath>
#include <exception>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>

namespace {

constexpr const char* kReader = "load_window_settings";
constexpr int kMillion = 1000000;

// The file's rules, written out here:
// - the root is a JSON object (nested no deeper than the bound) with a text
//   "language" and a "position-size" object holding a "size" and a
//   "position" object, each with the numbers "x" and "y";
// - a size from 0 to a million pixels, a position from minus a million to a
//   million, any number within that, cut to a whole pixel towards zero; a
//   size of 0 across or down gives a window of 1024 x 768 at the position;
// - a file against them is refused: the language stays English unless the
//   file gave a text for it (it is read first), and the rectangle keeps its
//   defaults unless all four numbers are within the rules.
struct Outcome {
    bool refused = true;
    std::string language = "en-US";
    int left = 32, top = 24, right = 1312, bottom = 724;
};

bool within(int v, int limit)
{
    return v >= -limit && v <= limit;
}

const nlohmann::json* member(const nlohmann::json* node, const char* key)
{
    if (!node || !node->is_object())
        return nullptr;
    const auto it = node->find(key);
    return it == node->end() ? nullptr : &*it;
}

std::optional<int> coordinate(const nlohmann::json* group, const char* axis, int low, int high)
{
    const nlohmann::json* value = member(group, axis);
    if (!value || !value->is_number())
        return std::nullopt;
    const double v = value->get<double>();
    if (!(v >= low && v <= high))
        return std::nullopt;
    return static_cast<int>(std::trunc(v));
}

Outcome expected_settings(const std::string& text)
{
    Outcome outcome;
    const nlohmann::json root = quorel::fuzz::parse_within_bound(text);
    const nlohmann::json* language = member(&root, "language");
    if (!language || !language->is_string())
        return outcome;
    outcome.language = language->get<std::string>();
    const nlohmann::json* rectangle = member(&root, "position-size");
    const nlohmann::json* size = member(rectangle, "size");
    const nlohmann::json* position = member(rectangle, "position");
    const auto w = coordinate(size, "x", 0, kMillion);
    const auto h = coordinate(size, "y", 0, kMillion);
    const auto x = coordinate(position, "x", -kMillion, kMillion);
    const auto y = coordinate(position, "y", -kMillion, kMillion);
    if (!w || !h || !x || !y)
        return outcome;
    outcome.refused = false;
    const bool sized = *w > 0 && *h > 0;
    outcome.left = *x;
    outcome.top = *y;
    outcome.right = *x + (sized ? *w : 1024);
    outcome.bottom = *y + (sized ? *h : 768);
    return outcome;
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    quorel::fuzz::init_environment();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const auto path = quorel::fuzz::settings_folder() / "window_settings.json";
    quorel::fuzz::forget_kept_copies(path);
    quorel::fuzz::write_file(path, data, size);
    const std::string input(reinterpret_cast<const char*>(data), size);
    const Outcome expected = expected_settings(input);

    app::WindowSettings s;
    {
        quorel::fuzz::LogTap log;
        try {
            s = app::load_window_settings();
        } catch (const std::exception& e) {
            quorel::fuzz::fail(kReader, std::string("threw: ") + e.what());
        }
        FUZZ_CHECK(kReader, !expected.refused || log.errors() > 0, "a refused file without its log line");
    }
    const int width = s.bottomRight.x - s.topLeft.x;
    const int height = s.bottomRight.y - s.topLeft.y;
    FUZZ_CHECK(kReader, within(s.topLeft.x, kMillion) && within(s.topLeft.y, kMillion),
               "position past a million");
    FUZZ_CHECK(kReader, width >= 0 && width <= kMillion && height >= 0 && height <= kMillion,
               "size out of range");
    FUZZ_CHECK(kReader, app::wide_to_utf8(s.language) == expected.language,
               "the language is '" + app::wide_to_utf8(s.language) + "', the rules give '" +
                   expected.language + "'");
    FUZZ_CHECK(kReader,
               s.topLeft.x == expected.left && s.topLeft.y == expected.top &&
                   s.bottomRight.x == expected.right && s.bottomRight.y == expected.bottom,
               "the rectangle is " + std::to_string(s.topLeft.x) + "," + std::to_string(s.topLeft.y) +
                   " to " + std::to_string(s.bottomRight.x) + "," + std::to_string(s.bottomRight.y) +
                   ", the rules give " + std::to_string(expected.left) + "," + std::to_string(expected.top) +
                   " to " + std::to_string(expected.right) + "," + std::to_string(expected.bottom));

    // As the window's close writes the settings: a refused file is kept aside
    // first, with what it held; a file taken is simply replaced.
    try {
        app::write_window_settings(s.language, s.topLeft, {width, height});
    } catch (const std::exception& e) {
        quorel::fuzz::fail(kReader, std::string("the settings cannot be written: ") + e.what());
    }
    quorel::fuzz::require_kept_copy(kReader, path, expected.refused, input);
    const nlohmann::json saved = quorel::fuzz::parse_within_bound(quorel::fuzz::read_file(path));
    const nlohmann::json wanted = {
        {"language", app::wide_to_utf8(s.language)},
        {"position-size",
         {{"position", {{"x", s.topLeft.x}, {"y", s.topLeft.y}}}, {"size", {{"x", width}, {"y", height}}}}}};
    FUZZ_CHECK(kReader, saved == wanted, "the close wrote " + saved.dump() + ", not " + wanted.dump());
    app::WindowSettings again;
    {
        quorel::fuzz::LogTap log;
        again = app::load_window_settings();
        FUZZ_CHECK(kReader, log.errors() == 0, "the settings written are refused");
    }
    FUZZ_CHECK(kReader,
               again.language == s.language && again.topLeft == s.topLeft &&
                   again.bottomRight == s.bottomRight,
               "the settings written read back otherwise");
    return 0;
}
