// A program that ends while the sweep its first image asked for is held:
// it writes an image into the folder it is given (a fault rule in
// VSXSIM_FAULTS holds the sweep of that folder), waits until the library
// holds the sweep, prints "held" and returns from main, so that the library's
// exit runs with the sweep under way. Its exit status is 0 when all went so.
// With a second argument "logged" it ends as the program does: its log
// callback prints each line as "log: <text>", and before main returns it
// takes its log back and prints "detached".

#include "vsxcore.h"
#include "vsxsim.h"

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <nlohmann/json.hpp>
#include <string>
#include <thread>
#include <vector>

namespace {

// The calls a holding fault rule keeps waiting now.
int held_calls()
{
    size_t size = 0;
    if (!vsxsim_stats(nullptr, nullptr, &size))
        return 0;
    std::string text(size, '\0');
    if (!vsxsim_stats(nullptr, text.data(), &size))
        return 0;
    text.resize(size > 0 ? size - 1 : 0);
    return nlohmann::json::parse(text, nullptr, false).value("heldCalls", 0);
}

void print_line(int, const char* text, void*)
{
    std::printf("log: %s\n", text ? text : "");
    std::fflush(stdout);
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 2 && argc != 3)
        return 2;
    const bool logged = argc == 3 && std::string(argv[2]) == "logged";
    if (logged)
        vsx_set_log_callback(print_line, nullptr);
    vsx_init_config config{2, 0, 1, nullptr};
    if (!vsx_init_library(&config))
        return 3;
    std::vector<uint8_t> pixels(8 * 6 * 4, 0x80);
    vsx_image_type type{VSX_PIXELFORMAT_BGRA8, 8, 6};
    vsx_imagebuffer* buffer = nullptr;
    if (!vsx_imagebuffer_wrap_memory(&buffer, pixels.data(), pixels.size(), 32, &type, nullptr, nullptr))
        return 4;
    const std::string path = std::string(argv[1]) + "/Image_1.bmp";
    const std::wstring widePath(path.begin(), path.end()); // the test's folders have ASCII names
    const bool saved = vsx_imagebuffer_save_as_bmpW(buffer, widePath.c_str(), nullptr);
    vsx_imagebuffer_unref(buffer);
    if (!saved)
        return 5;
    // Until the sweep is held; the test ends this process if it never is.
    while (held_calls() == 0)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    std::puts("held");
    std::fflush(stdout);
    if (logged) {
        vsx_set_log_callback(nullptr, nullptr);
        std::puts("detached");
        std::fflush(stdout);
    }
    return 0;
}
