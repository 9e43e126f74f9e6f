// A language file of the data folder, read as the language menu loads it.
// Whatever the file holds: a refused file throws, and then the language and
// every translation stay as they were; a file that is taken answers every key
// the program asks for (or the key itself) without throwing.

#include "FuzzSupport.h"
#include "app/AppFolders.h"
#include "app/JsonText.h"
#include "app/Localization.h"
#include "app/Utf8.h"

#include <exception>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

namespace {

constexpr const char* kReader = "Localization::loadLanguage";
const std::wstring kCode = L"fz-FZ";
const std::string kBase = R"({"Messages": {"DeviceLost": "Lost"}, "Menu": {"File": "File"}})";
std::vector<std::string> g_keys; // every key of the English file, and a few odd ones

void collect(const nlohmann::json& node, const std::string& prefix)
{
    for (auto it = node.begin(); it != node.end(); ++it) {
        const std::string key = prefix.empty() ? it.key() : prefix + "/" + it.key();
        if (it->is_object())
            collect(*it, key);
        else
            g_keys.push_back(key);
    }
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    quorel::fuzz::init_environment();
    const std::filesystem::path english = app::path_from_wide(app::get_data_directory()) / "en-US.json";
    collect(app::parse_json(quorel::fuzz::read_file(english)), "");
    for (const char* odd : {"", "/", "//", "Messages", "Messages/DeviceLost/x", "Menu/", "a/b/c/d/e/f"})
        g_keys.push_back(odd);
    // The language files are looked for in a data folder of our own.
    const std::filesystem::path data = quorel::fuzz::home() / "language-data";
    std::filesystem::create_directories(data);
    app::set_application_folders(app::path_to_wide(data), app::path_to_wide(data));
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    Localization::loadFromText(kBase, L"en-US");
    quorel::fuzz::write_file(quorel::fuzz::home() / "language-data" / "fz-FZ.json", data, size);
    bool refused = false;
    try {
        Localization::loadLanguage(kCode);
    } catch (const std::exception&) {
        refused = true;
    }
    try {
        if (refused) {
            FUZZ_CHECK(kReader, Localization::getLanguage() == L"en-US",
                       "a refused file changed the language");
            FUZZ_CHECK(kReader, Localization::getString("Messages/DeviceLost") == L"Lost",
                       "a refused file changed a translation");
        } else {
            FUZZ_CHECK(kReader, Localization::getLanguage() == kCode, "the file was taken without its code");
        }
        for (const std::string& key : g_keys)
            Localization::getString(key);
    } catch (const std::exception& e) {
        quorel::fuzz::fail(kReader, std::string("a look-up threw: ") + e.what());
    }
    return 0;
}
