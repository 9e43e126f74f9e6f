#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <spdlog/spdlog.h>
#include <string>
#include <utility>

namespace app {

// Times one step of the program's end (the cameras closing, the image writer
// finishing, the window going) and logs it when it took noticeable time, so
// that the log of an end that took long says what the time went to.
//
// Threads: the one that runs the step.
class EndStep {
public:
    // Steps shorter than this are not logged.
    static constexpr std::chrono::milliseconds kNoticeable{200};
    // Milliseconds of a steady clock; tests move one of their own.
    using Clock = std::function<int64_t()>;

    explicit EndStep(std::string what, Clock clock = {}) : what_(std::move(what)), clock_(std::move(clock))
    {
        start_ = now();
    }
    // Logs the step if it took kNoticeable or longer; never throws.
    ~EndStep()
    {
        try {
            const int64_t took = now() - start_;
            if (took >= kNoticeable.count())
                spdlog::info("The end: {} took {} ms", what_, took);
        } catch (...) {
        }
    }
    EndStep(const EndStep&) = delete;
    EndStep& operator=(const EndStep&) = delete;

private:
    int64_t now() const
    {
        if (clock_)
            return clock_();
        return std::chrono::duration_cast<std::chrono::milliseconds>(
                   std::chrono::steady_clock::now().time_since_epoch())
            .count();
    }

    std::string what_;
    Clock clock_;
    int64_t start_ = 0;
};

} // namespace app
