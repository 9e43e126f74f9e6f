// "window_settings.json": the language and the main window's rectangle. The
// reader never throws; whatever the file holds, the rectangle it gives lies
// within a million pixels and has no negative size, or is the default.

#include "FuzzSupport.h"
#include "model/WindowSettings.h"

#include <cstdlib>
#include <exception>

namespace {

constexpr const char* kReader = "load_window_settings";

bool within(int v, int limit)
{
    return v >= -limit && v <= limit;
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    quorel::fuzz::init_environment();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    quorel::fuzz::write_file(quorel::fuzz::settings_folder() / "window_settings.json", data, size);
    app::WindowSettings s;
    try {
        s = app::load_window_settings();
    } catch (const std::exception& e) {
        quorel::fuzz::fail(kReader, std::string("threw: ") + e.what());
    }
    constexpr int kMillion = 1000000;
    const int width = s.bottomRight.x - s.topLeft.x;
    const int height = s.bottomRight.y - s.topLeft.y;
    FUZZ_CHECK(kReader, within(s.topLeft.x, kMillion) && within(s.topLeft.y, kMillion),
               "position past a million");
    FUZZ_CHECK(kReader, width >= 0 && width <= kMillion && height >= 0 && height <= kMillion,
               "size out of range");
    return 0;
}
