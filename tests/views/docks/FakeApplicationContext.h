/*
 * Answers a dock's directory dialog from a scripted queue and records each start folder it was
 * asked with, so a test fills directoryAnswers before the dialog opens and reads directoryStarts
 * afterwards. dpi and highDpi answer with fixed values. Every other override throws through
 * unused(), so a dock calling something it should not use ends the test. An empty entry and an
 * emptied queue both make chooseDirectory answer as Cancel.
 */
#pragma once

#include "app/IApplicationContext.h"

#include <deque>
#include <stdexcept>
#include <string>
#include <vector>

namespace quorel::test {

// An application context whose directory dialog answers from a script: each
// entry is the folder "chosen", an empty one is "Cancel". Records the start
// folders it was asked with. Everything else is not needed by the docks and
// fails loudly.
class FakeApplicationContext : public application::IApplicationContext {
public:
    // Taken from the front, one entry per call; an empty string makes that call answer as Cancel.
    std::deque<std::wstring> directoryAnswers;
    // Appended on every call, including calls that answer Cancel or find the queue empty.
    std::vector<std::wstring> directoryStarts;

    bool chooseDirectory(const std::wstring& start, std::wstring& directory) override
    {
        directoryStarts.push_back(start);
        // Cleared first, so a call with no scripted answer leaves no earlier path in the caller's
        // string.
        directory.clear();
        if (!directoryAnswers.empty()) {
            directory = directoryAnswers.front();
            directoryAnswers.pop_front();
        }
        // True only when a non-empty folder was taken, so an empty entry and an empty queue both
        // report Cancel.
        return !directory.empty();
    }

    void setTitle(const std::string&) override { unused(); }
    void run(int, char**) override { unused(); }
    void deleteController() override { unused(); }
    // Unlike the other members these two answer instead of throwing: 96 by 96, and no high DPI.
    kyrgx::Vec2<float> dpi() override { return {96, 96}; }
    bool highDpi() override { return false; }
    std::shared_ptr<kyrgx::OpenGL::Pixelbuffer> makePixelBuffer(int32_t, int32_t, int32_t, int32_t) override
    {
        // No return statement is needed, because unused() is [[noreturn]] and control never
        // reaches the end.
        unused();
    }
    std::shared_ptr<kyrgx::Graphics> makeGraphics(const kyr_kelvane::image_descriptor&, bool) override
    {
        unused();
    }
    bool openFile(const std::wstring&, const std::wstring&, const application::FileFilters&, std::wstring&,
                  std::wstring&) override
    {
        unused();
    }
    bool saveFile(const std::wstring&, const std::wstring&, const application::FileFilters&, std::wstring&,
                  std::wstring&, application::ReplaceQuestion, app::ReplaceAgreement*) override
    {
        unused();
    }
    bool saveImage(const std::wstring&, std::wstring&, std::wstring&, app::ReplaceAgreement*) override
    {
        unused();
    }
    bool chooseImageFile(const std::wstring&, std::wstring&, std::wstring&) override { unused(); }
    bool askReplaceFile(const std::wstring&) override { unused(); }
    bool getText(const std::wstring&, const std::wstring&, std::wstring&) override { unused(); }
    void openWithDesktop(const std::wstring&) override { unused(); }
    void exit(int) override { unused(); }
    void restart(int, char**) override { unused(); }

private:
    // Throws std::logic_error. Being [[noreturn]] is what lets the overrides above that return a
    // value omit their return statements.
    [[noreturn]] static void unused() { throw std::logic_error("FakeApplicationContext: not expected here"); }
};

} // namespace quorel::test
