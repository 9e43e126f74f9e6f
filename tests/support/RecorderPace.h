#pragma once

// A camera paced to the encoder: tests that step frames faster than the
// writer encodes them wait after each frame until the recording handed it
// over, so that every frame reaches the file.

#include "WaitLimit.h"
#include "device/VideoRecorder.h"

#include <chrono>
#include <thread>

namespace quorel::test {

// Waits until every frame the recorder was given is in the writer, refused
// by it, or left out, or until the recording ended; false after kWaitLimit.
inline bool wait_until_handed(const app::VideoRecorder& recorder)
{
    const auto deadline = std::chrono::steady_clock::now() + kWaitLimit;
    for (;;) {
        const app::VideoRecorder::Tally tally = recorder.tally();
        if (!recorder.isRecording() ||
            tally.delivered - tally.leftOut == tally.written + recorder.framesRefused())
            return true;
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
}

// Waits until the recording no longer runs (it ended by itself or was
// stopped) and its file is finished; false after kWaitLimit.
inline bool wait_until_ended(const app::VideoRecorder& recorder)
{
    const auto deadline = std::chrono::steady_clock::now() + kWaitLimit;
    while (recorder.isRecording()) {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    recorder.waitUntilFinished();
    return true;
}

} // namespace quorel::test
