#pragma once

// What the source files of app::ImageSequence share about the names of its
// captures; not for other users of the sequence.

#include <cstdint>
#include <ctime>
#include <filesystem>
#include <optional>
#include <string>

namespace app {

// What a capture's name is made of, fixed when the name is taken, so that the
// names after it (when another program took it meanwhile) keep its pattern
// and its time stamp, also once the sequence is gone.
struct CaptureNameShape {
    std::filesystem::path folder;
    std::wstring prefix; // '/' already replaced
    bool numbered = true;
    int64_t index = 0;
    std::optional<std::tm> time;
    bool withDate = false;
    std::wstring extension;

    // prefix, "_" number, the time, "_" suffix when suffix > 0, the extension.
    std::filesystem::path compose(uint64_t taken, uint64_t suffix) const;
};

namespace sequence_names {

std::string lower_ascii(std::string text);
// A file name as the names of the files a run may replace are kept: its
// extension in lower case (a folder that ignores letter case has one file for
// "Image_0.BMP" and "Image_0.bmp").
std::string replace_key(const std::filesystem::path& name);
// A number as file names and the timer dock show it.
std::wstring number(int64_t value);

} // namespace sequence_names

} // namespace app
