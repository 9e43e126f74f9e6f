/*
 * Ties one opened camera to its per-camera settings files and its image sequence. The constructor
 * loads the histogram and sequence settings, then wires the sequence's callbacks to the instance's
 * own hook members, and the save methods write the same two files back. Every load and save
 * catches its own exceptions and logs them, so a broken or missing file never stops a camera from
 * opening or closing. The destructor closes the device through the same controller the instance
 * was built with.
 */
#include "model/DeviceInstance.h"

#include "app/AppFolders.h"
#include "app/TextFile.h"
#include "app/Utf8.h"
#include "device/CameraFileStem.h"
#include "device/VideoDeviceController.h"

#include <spdlog/spdlog.h>
#include <stdexcept>

namespace fs = std::filesystem;

namespace app {

std::wstring device_file_stem(const std::shared_ptr<VideoDeviceController>& controller)
{
    // The camera's unique name is turned into a file-safe stem in UTF-8 first and only then
    // widened, so the stem and every file named after it follow the same rule.
    return utf8_to_wide(camera_file_stem(controller->uniqueName()));
}

fs::path device_settings_file(const std::shared_ptr<VideoDeviceController>& controller,
                              const std::wstring& suffix)
{
    // The stem and the suffix are joined before the path is built, so a suffix adds to the file
    // name itself and does not make a sub-folder: "_sequence.json" gives "<stem>_sequence.json" in
    // the settings folder.
    return path_from_wide(get_settings_directory()) / path_from_wide(device_file_stem(controller) + suffix);
}

DeviceInstance::DeviceInstance(std::shared_ptr<VideoDeviceController> controller)
    : controller_(std::move(controller))
{
    // Both files load before the hooks are wired, because loading only sets parameters and never
    // fires a sequence callback.
    loadHistogram();
    loadSequence();
    // Each lambda calls the hook member when it fires, not when it is made, so the model can
    // assign save_frame and the other hooks after construction and the sequence still reaches
    // them.
    sequence.onCapture = [this](const kyr_kelvane::image_descriptor& frame, const fs::path& path) {
        save_frame(frame, path);
    };
    // The started and stopped hooks receive the instance's controller, not the sequence pointer,
    // so the model can tell which camera's run changed.
    sequence.onStarted = [this](ImageSequence*) { on_sequence_started(controller_); };
    sequence.onStopped = [this](ImageSequence*) { on_sequence_stopped(controller_); };
    sequence.askOverwrite = [this](const SequenceFilesToReplace& files) { return ask_overwrite_hook(files); };
}

DeviceInstance::~DeviceInstance()
{
    // A destructor must not throw, so a failure to close is logged and swallowed here.
    try {
        controller_->closeDevice();
    } catch (const std::exception& e) {
        spdlog::error("{}", e.what());
    }
}

std::wstring DeviceInstance::uniqueName() const
{
    return utf8_to_wide(controller_->uniqueName());
}

void DeviceInstance::loadHistogram()
{
    try {
        histogram_.load(device_settings_file(controller_, L"_histogram.json"));
    } catch (const std::exception& e) {
        spdlog::error("Failed DeviceInstance::loadHistogram(). what(): {}", e.what());
    }
}

void DeviceInstance::loadSequence()
{
    try {
        const fs::path path = device_settings_file(controller_, L"_sequence.json");
        // No file yet leaves the sequence at its constructor defaults; fs::exists can itself
        // throw, and that is caught below like any other failure.
        if (!fs::exists(path))
            return;
        const std::wstring file = path_to_wide(path);
        const std::string text = read_settings_file(file);
        // An empty file is skipped rather than parsed, so a truncated write leaves the defaults in
        // place instead of reaching the parser.
        if (!text.empty())
            sequence.deserializeFile(file, text);
    } catch (const std::exception& e) {
        spdlog::error("Failed DeviceInstance::loadSequence(). what(): {}", e.what());
    }
}

void DeviceInstance::saveHistogram()
{
    try {
        histogram_.save(device_settings_file(controller_, L"_histogram.json"));
    } catch (const std::exception& e) {
        spdlog::error("Failed to save file. what(): {}", e.what());
    }
}

void DeviceInstance::saveSequence()
{
    try {
        const std::string text = sequence.serialize();
        // An empty serialisation is turned into an exception so that it reaches the same log line
        // as a failed write and nothing empty overwrites a good file.
        if (text.empty())
            throw std::runtime_error("the settings could not be serialised.");
        write_text_file(path_to_wide(device_settings_file(controller_, L"_sequence.json")), text);
    } catch (const std::exception& e) {
        spdlog::error("Failed DeviceInstance::saveSequence(). what(): {}", e.what());
    }
}

} // namespace app
