// The main window's two modal message boxes, answered by a timer while they
// run their own event loop.

#include "views/QtMainView.h"

#include "WindowTestSupport.h"
#include "app/ReplaceQuestion.h"
#include "support/WaitLimit.h"
#include "views/window/ReplaceQuestionBox.h"

#include <QAbstractButton>
#include <QApplication>
#include <QKeyEvent>
#include <QMessageBox>
#include <QPushButton>
#include <QTimer>
#include <chrono>
#include <functional>
#include <gtest/gtest.h>

namespace {

// Acts on the box once it runs.
void when_shown(std::function<void(QMessageBox&)> act)
{
    // A zero-delay single shot only runs once an event loop processes events. The show call made
    // right after this blocks in the box's own loop, so the lambda fires while the box is up. That
    // is why each test calls this before, never after, the show call.
    QTimer::singleShot(0, [act] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        // ASSERT_NE only returns from this lambda, so a missing or non-QMessageBox modal widget is
        // reported as a failure and act is never called.
        ASSERT_NE(box, nullptr);
        act(*box);
    });
}

struct MessageBoxTest : ::testing::Test {
    // The gtest fixture gives each test a fresh window, so boxes from one test never meet
    // another's.
    app::QtMainView window{0, 0, 800, 600};
};

} // namespace

TEST_F(MessageBoxTest, TheOkBoxRunsItsCallbackOnceAfterItClosedThenLetsItsObjectGo)
{
    bool released = false;
    int calls = 0;
    // Both flags start at the opposite of the expected outcome, so only a callback that really ran
    // can make the expectations below pass.
    bool releasedInCallback = true;
    // The deleter only records the release and never deletes, because the window is a fixture
    // member. The test can then see when the last reference goes without destroying the window.
    auto keepAlive = std::shared_ptr<app::IMainView>(&window, [&](app::IMainView*) { released = true; });
    QString title, text;
    QMessageBox::Icon icon = QMessageBox::NoIcon;
    QMessageBox::StandardButtons buttons;
    bool visibleInCallback = true;
    when_shown([&](QMessageBox& box) {
        title = box.windowTitle();
        text = box.text();
        icon = box.icon();
        buttons = box.standardButtons();
        EXPECT_EQ(box.defaultButton(), box.button(QMessageBox::Ok));
        // Clicking the button ends the box's loop, and showMessageBox then returns to the
        // expectations below.
        box.button(QMessageBox::Ok)->click();
    });
    window.showMessageBox(L"Fehler", L"Kamera „X“ getrennt", std::move(keepAlive), [&] {
        ++calls;
        // Seeing false here shows the kept object was still held while the callback ran.
        releasedInCallback = released;
        // The callback must come after the box has closed, so no modal widget may remain at that
        // point.
        visibleInCallback = QApplication::activeModalWidget() != nullptr;
    });
    EXPECT_EQ(title, QString::fromUtf8("Fehler"));
    EXPECT_EQ(text, QString::fromUtf8("Kamera „X“ getrennt"));
    EXPECT_EQ(icon, QMessageBox::Information);
    EXPECT_EQ(buttons, QMessageBox::StandardButtons(QMessageBox::Ok));
    EXPECT_EQ(calls, 1);
    EXPECT_FALSE(releasedInCallback);
    EXPECT_FALSE(visibleInCallback);
    // After showMessageBox returns, the last reference has been dropped.
    EXPECT_TRUE(released);

    // Without a callback or an object to keep.
    when_shown([](QMessageBox& box) { box.close(); });
    // A null keep-alive and an empty std::function must both be accepted with no callback run.
    window.showMessageBox(L"Error", L"Failed to open device.", nullptr, {});
}

// A box about a state that may end by itself (a camera that sends no image)
// closes as OK would once what it waits for happened; until then it stays.
TEST_F(MessageBoxTest, AnOkBoxClosesByItselfOnceAnswered)
{
    bool answered = false;
    int asked = 0;
    int calls = 0;
    bool gaveUp = false;
    when_shown([&](QMessageBox& box) {
        EXPECT_EQ(box.standardButtons(), QMessageBox::StandardButtons(QMessageBox::Ok));
        // The box has been shown before the predicate can answer true, so the auto-close must come
        // from polling while the box runs.
        answered = true;
        // Only a box that never closes by itself gets here.
        QTimer::singleShot(
            std::chrono::duration_cast<std::chrono::milliseconds>(quorel::test::kWaitLimit).count(), &box,
            [&gaveUp, &box] {
                // The fallback timer is parented to the box, so it is dropped if the box closes
                // first. If it fires, gaveUp fails the test instead of leaving it hanging.
                gaveUp = true;
                box.close();
            });
    });
    window.showMessageBoxUntil(
        L"Error", L"The camera has sent no image", nullptr, [&] { ++calls; },
        [&] {
            ++asked;
            return answered;
        });
    EXPECT_FALSE(gaveUp);
    // At least one call proves that the predicate was polled rather than ignored.
    EXPECT_GE(asked, 1);
    EXPECT_EQ(calls, 1);
    // No box may be left open once the call returns.
    EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
}

TEST_F(MessageBoxTest, TheQuestionIsYesOnlyForYes)
{
    const struct {
        const char* how;
        std::function<void(QMessageBox&)> answer;
        bool yes;
    } rows[] = {
        {"Yes", [](QMessageBox& box) { box.button(QMessageBox::Yes)->click(); }, true},
        {"No", [](QMessageBox& box) { box.button(QMessageBox::No)->click(); }, false},
        {"window button", [](QMessageBox& box) { box.close(); }, false},
        {"Escape",
         [](QMessageBox& box) {
             // Sending Escape straight to the box lets QMessageBox handle it as its escape action.
             // Only the Yes row expects true.
             QKeyEvent escape(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
             QApplication::sendEvent(&box, &escape);
         },
         false},
        {"Enter (the default)",
         [](QMessageBox& box) {
             // Enter presses the default button, so clicking the default stands in for the key and
             // also checks that No holds that role.
             EXPECT_EQ(box.defaultButton(), box.button(QMessageBox::No));
             box.defaultButton()->click();
         },
         false},
    };
    for (const auto& row : rows) {
        // Each failure is labelled with the row that caused it.
        SCOPED_TRACE(row.how);
        when_shown(row.answer);
        EXPECT_EQ(window.showMessageBoxYesNo(L"Warning", L"Continue?"), row.yes);
    }
}

// Every question before a file is replaced, the window's (measurement files,
// recordings, scripts, image sequences) and the snapshot's save dialog's,
// comes up alike: titled for replacing, a question icon, No the default.
TEST_F(MessageBoxTest, EveryReplaceQuestionLooksAlike)
{
    // The shipped English texts are loaded so the title and wording can be compared with fixed
    // English strings.
    quorel::test::load_shipped_language(L"en-US");
    const std::wstring text = app::replace_question_text(L"clip.avi");
    const struct {
        const char* asker;
        std::function<bool()> ask;
    } rows[] = {
        {"the window", [&] { return window.askReplace(text); }},
        {"a save dialog", [&] { return app::ask_replace(nullptr, QString::fromStdWString(text)); }},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.asker);
        QString title, shown;
        QMessageBox::Icon icon = QMessageBox::NoIcon;
        QMessageBox::StandardButtons buttons;
        when_shown([&](QMessageBox& box) {
            title = box.windowTitle();
            shown = box.text();
            icon = box.icon();
            buttons = box.standardButtons();
            EXPECT_EQ(box.defaultButton(), box.button(QMessageBox::No));
            // Escape and the close button must answer No, just as the default does.
            EXPECT_EQ(box.escapeButton(), box.button(QMessageBox::No));
            box.button(QMessageBox::Yes)->click();
        });
        // Clicking Yes must make each asker return true.
        EXPECT_TRUE(row.ask());
        EXPECT_EQ(title, QStringLiteral("Confirm replace"));
        EXPECT_EQ(shown, QStringLiteral("\"clip.avi\" already exists.\nDo you want to replace it?"));
        EXPECT_EQ(icon, QMessageBox::Question);
        EXPECT_EQ(buttons, QMessageBox::Yes | QMessageBox::No);
    }
}

// The question that offers to keep the files besides replacing them: titled
// for replacing, its three answers named in words; Keep Files is the default,
// Escape and the window's close button cancel.
TEST_F(MessageBoxTest, TheReplaceOrKeepQuestionAnswersWhatWasChosen)
{
    quorel::test::load_shipped_language(L"en-US");
    const std::wstring text =
        app::replace_files_question_text(L"/pics", L"run_0.bmp", 5, L"run_4.bmp", L"run_17.bmp");
    // The three answers are custom buttons rather than standard ones, so they are found by their
    // visible label. On a miss the failure is recorded and the first button is returned, so the
    // box still closes and the loop moves on.
    const auto button = [](QMessageBox& box, const char* label) {
        for (QAbstractButton* b : box.buttons())
            if (b->text() == QString::fromUtf8(label))
                return b;
        ADD_FAILURE() << "no button " << label;
        return box.buttons().front();
    };
    const struct {
        const char* how;
        std::function<void(QMessageBox&)> answer;
        app::ReplaceChoice choice;
    } rows[] = {
        {"Replace", [&](QMessageBox& box) { button(box, "Replace")->click(); }, app::ReplaceChoice::Replace},
        {"Keep Files", [&](QMessageBox& box) { button(box, "Keep Files")->click(); },
         app::ReplaceChoice::Keep},
        {"Cancel", [&](QMessageBox& box) { button(box, "Cancel")->click(); }, app::ReplaceChoice::Cancel},
        {"Enter (the default)", [](QMessageBox& box) { box.defaultButton()->click(); },
         app::ReplaceChoice::Keep},
        {"Escape",
         [](QMessageBox& box) {
             QKeyEvent escape(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
             QApplication::sendEvent(&box, &escape);
         },
         app::ReplaceChoice::Cancel},
        {"window button", [](QMessageBox& box) { box.close(); }, app::ReplaceChoice::Cancel},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.how);
        QString title, shown;
        when_shown([&](QMessageBox& box) {
            title = box.windowTitle();
            shown = box.text();
            // Exactly three buttons are expected: Replace, Keep Files and Cancel.
            EXPECT_EQ(box.buttons().size(), 3);
            row.answer(box);
        });
        EXPECT_EQ(window.askReplaceOrKeep(text), row.choice);
        EXPECT_EQ(title, QStringLiteral("Confirm replace"));
        // The box must show the question text unchanged.
        EXPECT_EQ(shown.toStdWString(), text);
        // The built text must carry the passed count 5 with the name "run_4.bmp", and the name
        // "run_17.bmp" as where the sequence starts.
        EXPECT_NE(text.find(L"where 5 files have names it writes, up to \"run_4.bmp\""), std::wstring::npos);
        EXPECT_NE(text.find(L"starts the sequence at \"run_17.bmp\""), std::wstring::npos);
    }
}
