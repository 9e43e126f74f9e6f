#pragma once

// An image sequence on fake clocks whose capture hook records the names it is
// given, and the small file helpers of the sequence tests.

#include "app/AppFolders.h"
#include "app/Utf8.h"
#include "model/ImageSequence.h"
#include "support/TempHome.h"

#include <atomic>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <iterator>
#include <string>
#include <utility>
#include <vector>

namespace quorel::test {

namespace fs = std::filesystem;

inline constexpr int64_t kSecond = 1000;

// A sequence on fake clocks whose capture hook records the file name it is
// given to write and, as a writer that is done with it, gives the name up.
class SequenceTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        dir = make_temp_dir("sequence");
        sequence.setClocks({[this] { return steady.load(); }, [this] { return wall.load(); }});
        sequence.onCapture = [this](const kyr_kelvane::image_descriptor&, const fs::path& path) {
            log.push_back("capture " + path.filename().string());
            app::ImageSequence::releaseName(sequence.nameOwner(), path);
        };
        sequence.onStarted = [this](app::ImageSequence*) { log.push_back("started"); };
        sequence.onStopped = [this](app::ImageSequence*) { log.push_back("stopped"); };
        sequence.askOverwrite = [this](const app::SequenceFilesToReplace& files) {
            log.push_back("ask " + files.first);
            EXPECT_EQ(files.folder, dir.string());
            asked = files;
            return answer;
        };
    }

    // Settings with the folder of the test, an interval and end conditions.
    app::SequenceViewData settings(int intervalSeconds = 0) const
    {
        app::SequenceViewData data;
        data.targetDirectory = app::path_to_wide(dir);
        data.intervallMinutes = intervalSeconds / 60;
        data.intervallSeconds = intervalSeconds % 60;
        return data;
    }
    // Moves the clock on and starts a run; frame times count from here.
    void begin()
    {
        origin += 1'000'000;
        steady = origin;
        sequence.start();
    }
    // Offers a frame at the time given, in ms after the last begin.
    void frameAt(int64_t ms)
    {
        steady = origin + ms;
        sequence.onFrame(frame);
    }
    std::vector<std::string> take() { return std::exchange(log, {}); }

    app::ImageSequence sequence;
    fs::path dir;
    int64_t origin = 7'000'000;
    std::atomic<int64_t> steady{origin};
    std::atomic<std::time_t> wall{0};
    std::vector<std::string> log;
    app::ReplaceChoice answer = app::ReplaceChoice::Replace;
    app::SequenceFilesToReplace asked; // the last question
    kyr_kelvane::image_descriptor frame;
};

inline std::time_t local_time(int year, int month, int day, int hour, int minute, int second)
{
    std::tm tm{};
    tm.tm_year = year - 1900;
    tm.tm_mon = month - 1;
    tm.tm_mday = day;
    tm.tm_hour = hour;
    tm.tm_min = minute;
    tm.tm_sec = second;
    tm.tm_isdst = -1;
    return std::mktime(&tm);
}

inline void write_file(const fs::path& path, const std::string& text)
{
    std::ofstream(path, std::ios::binary) << text;
}

inline std::string read_file(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

} // namespace quorel::test
