// The objects file (".qrmo"): a camera's measurement objects. Whatever the
// file holds: nothing throws, a file that is not a document of valid objects
// changes nothing, and the objects of a file that is taken are written into a
// document that reads back as the same objects.

#include "MeasureWorkspace.h"

#include <exception>
#include <filesystem>

namespace {

constexpr const char* kReader = "Workspace::loadObjects";
std::unique_ptr<Measure::Workspace>& g_workspace = *new std::unique_ptr<Measure::Workspace>();

// A line and a rectangle, as the program writes them.
const char* const kStart = R"({"objects": [
 {"type": 1, "points": [{"x": 10, "y": 20}, {"x": 300, "y": 200}],
  "relativePoints": [{"x": 0.015625, "y": 0.041666668}, {"x": 0.46875, "y": 0.41666666}],
  "appearance": {"lineColor": -1, "edgeColor": -16745780, "edgeOverColor": -65536, "edgeSize": 5, "lineWidth": 1}}
]})";

std::string load(const std::filesystem::path& path)
{
    const Measure::FileResult result = g_workspace->loadObjects(path.string());
    return result.ok ? std::string() : result.message.empty() ? "refused" : result.message;
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    quorel::fuzz::init_environment();
    g_workspace = quorel::fuzz::make_workspace(kReader);
    const auto start = quorel::fuzz::home() / "start.qrmo";
    quorel::fuzz::write_file(start, kStart);
    if (const std::string error = load(start); !error.empty())
        quorel::fuzz::fail(kReader, "the starting objects are refused: " + error);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    quorel::fuzz::write_file(quorel::fuzz::home() / "start.qrmo", kStart);
    if (const std::string error = load(quorel::fuzz::home() / "start.qrmo"); !error.empty())
        quorel::fuzz::fail(kReader, "the starting objects are refused: " + error);
    const std::string before = g_workspace->objectsToJson();

    const auto path = quorel::fuzz::home() / "objects.qrmo";
    quorel::fuzz::write_file(path, data, size);
    std::string error;
    try {
        error = load(path);
    } catch (const std::exception& e) {
        quorel::fuzz::fail(kReader, std::string("threw: ") + e.what());
    }
    const std::string after = g_workspace->objectsToJson();
    if (!error.empty()) {
        FUZZ_CHECK(kReader, after == before, "a refused file changed the objects: " + error);
        return 0;
    }
    FUZZ_CHECK(kReader, !after.empty(), "the objects taken cannot be written");
    const auto saved = quorel::fuzz::home() / "saved.qrmo";
    quorel::fuzz::write_file(saved, after);
    const std::string again = load(saved);
    FUZZ_CHECK(kReader, again.empty(), "the objects written are refused: " + again);
    FUZZ_CHECK(kReader, g_workspace->objectsToJson() == after, "the objects do not read back as written");
    return 0;
}
