// Calls on a folder's way through app::FolderCalls: what a folder that answers
// gives, and what one that stops answering holds: its own calls and only up
// to the limit, never the caller's thread, never another folder's calls.

#include "app/FolderCalls.h"
#include "support/HungFolder.h"
#include "support/TempHome.h"

#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <future>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

using namespace quorel::test;
namespace fs = std::filesystem;

TEST(FolderCalls, AFolderThatAnswersGivesWhatItsCallsGive)
{
    const fs::path dir = make_temp_dir("answers");
    std::ofstream(dir / "b") << "x";
    std::ofstream(dir / "a") << "x";
    fs::create_directory(dir / "sub");
    fs::create_symlink(dir / "gone", dir / "dangling");

    EXPECT_EQ(app::FolderCalls::run<int>(dir, [] { return 7; }), 7);
    try {
        app::FolderCalls::run<int>(dir, []() -> int { throw std::invalid_argument("refused"); });
        ADD_FAILURE() << "no exception";
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "refused");
    }

    const struct {
        const char* name;
        fs::file_type type;
    } entries[] = {{"a", fs::file_type::regular},
                   {"sub", fs::file_type::directory},
                   {"dangling", fs::file_type::symlink},
                   {"none", fs::file_type::not_found},
                   {"none/deeper", fs::file_type::not_found}};
    for (const auto& entry : entries)
        EXPECT_EQ(app::entry_type_of(dir / entry.name), entry.type) << entry.name;

    EXPECT_EQ(app::folder_names(dir), (std::vector<std::string>{"a", "b", "dangling", "sub"}));
    app::make_folder(dir / "new" / "deeper");
    EXPECT_TRUE(fs::is_directory(dir / "new" / "deeper"));
    app::make_folder(dir / "new"); // there already
    EXPECT_TRUE(app::identify_file_within((dir / "a").string()).has_value());
    EXPECT_FALSE(app::replace_agreement_within((dir / "none").string()).agreed.has_value());

    // What cannot be done names the folder and says why.
    const struct {
        const char* what;
        std::function<void()> call;
    } refusals[] = {
        {"created", [&] { app::make_folder(dir / "a" / "sub"); }},
        {"listed", [&] { app::folder_names(dir / "none"); }},
    };
    for (const auto& refusal : refusals) {
        try {
            refusal.call();
            ADD_FAILURE() << refusal.what << ": no exception";
        } catch (const std::runtime_error& e) {
            EXPECT_NE(std::string(e.what()).find(dir.string()), std::string::npos) << e.what();
            EXPECT_NE(std::string(e.what()).find(refusal.what), std::string::npos) << e.what();
        }
    }
}

TEST(FolderCalls, AFolderThatDoesNotAnswerHoldsOnlyItsOwnCallsAndOnlyUpToTheLimit)
{
    const fs::path dir = make_temp_dir("hung");
    const fs::path other = make_temp_dir("other");
    HungFolder hung(dir);

    // The call is made on the folder's thread and given up at the limit.
    EXPECT_EQ(app::FolderCalls::run<int>(dir, [] { return 1; }), std::nullopt);
    EXPECT_EQ(hung.held(), 1);
    EXPECT_FALSE(hung.heldOn(std::this_thread::get_id()));
    EXPECT_TRUE(app::FolderCalls::anyHanging());

    // While it hangs, the folder's next calls give up at once: none waits
    // behind it, nor reaches the folder.
    try {
        app::entry_type_of(dir / "Image_0.bmp");
        ADD_FAILURE() << "no exception";
    } catch (const app::FolderNotAnswering& e) {
        EXPECT_EQ(e.folder(), dir);
        EXPECT_EQ(std::string(e.what()), "The folder '" + dir.string() + "' does not answer.");
    }
    EXPECT_THROW(app::make_folder(dir), app::FolderNotAnswering);
    EXPECT_THROW(app::folder_names(dir), app::FolderNotAnswering);
    EXPECT_EQ(hung.held(), 1);

    // Another folder answers meanwhile.
    EXPECT_EQ(app::entry_type_of(other / "x"), fs::file_type::not_found);
    EXPECT_EQ(app::FolderCalls::run<int>(other, [] { return 2; }), 2);

    // Once the folder answers again, so do its calls; what the call given up
    // made is dropped.
    hung.release();
    std::optional<int> answer;
    const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (!(answer = app::FolderCalls::run<int>(dir, [] { return 3; })))
        ASSERT_LT(std::chrono::steady_clock::now(), limit);
    EXPECT_EQ(answer, 3);
    EXPECT_FALSE(app::FolderCalls::anyHanging());
}

// A call left to hang holds none of the folder's later calls, however long
// their callers would wait: each says at once that the folder does not answer
// while the call held is still held. Calls that queued behind it would wait
// their limit each (a frame's look at a name two seconds per frame).
TEST(FolderCalls, ACallLeftToHangHoldsNoLaterCallOfItsFolder)
{
    const fs::path dir = make_temp_dir("left");
    HungFolder hung(dir);
    ASSERT_EQ(app::FolderCalls::run<int>(dir, [] { return 1; }), std::nullopt);
    ASSERT_EQ(hung.held(), 1);

    // Far beyond the test's own wait: a call that queued would still wait.
    constexpr std::chrono::minutes kPatient{10};
    const struct {
        const char* name;
        std::function<void()> call;
    } calls[] = {
        {"run",
         [&] {
             if (!app::FolderCalls::run<int>(
                     dir, [] { return 2; }, kPatient))
                 throw app::FolderNotAnswering(dir);
         }},
        {"look at a name", [&] { app::entry_type_of(dir / "Image_0.bmp", kPatient); }},
        {"list", [&] { app::folder_names(dir, kPatient); }},
        {"make", [&] { app::make_folder(dir, kPatient); }},
    };
    std::vector<std::future<std::string>> answers;
    for (const auto& call : calls)
        answers.push_back(std::async(std::launch::async, [&call]() -> std::string {
            try {
                call.call();
                return "answered";
            } catch (const app::FolderNotAnswering&) {
                return "not answered";
            }
        }));

    // Only a hang is caught by the limit.
    const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    std::vector<bool> returned;
    for (auto& answer : answers)
        returned.push_back(answer.wait_until(limit) == std::future_status::ready);
    EXPECT_EQ(hung.held(), 1) << "a later call reached the folder";
    EXPECT_TRUE(app::FolderCalls::anyHanging()) << "the call held returned";

    hung.release();
    for (size_t i = 0; i < answers.size(); ++i) {
        EXPECT_TRUE(returned[i]) << calls[i].name << ": waited behind the call held";
        EXPECT_EQ(answers[i].get(), "not answered") << calls[i].name;
    }
}
