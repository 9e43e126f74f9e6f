// Controls, theme and styles, the UI root's input routing and labels, driven
// through a recording driver and a surface whose pointer and keys the test sets.

#include "RecordingDriver.h"
#include "app/Utf8.h"
#include "kyrgx/Control.h"
#include "kyrgx/Graphics.h"
#include "kyrgx/ImageFont.h"
#include "kyrgx/Label.h"
#include "kyrgx/Panel.h"
#include "kyrgx/Resources.h"
#include "kyrgx/Style.h"
#include "kyrgx/UiRoot.h"
#include "support/FileHelpers.h"
#include "support/LogCapture.h"
#include "support/TempHome.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <thread>

namespace fs = std::filesystem;
using kyrgx::Control;
using kyrgx::Message;
using quorel::test::data_folder;
using quorel::test::FakeSurface;
using quorel::test::LogCapture;
using quorel::test::RecordingDriver;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

namespace {

// A control that logs every message whose target it is as "name:type/button"
// (key messages as "name:type/key"), and messages only passing through on
// their way to another target as "name~type". Bounds changes are left out.
class Probe : public Control {
public:
    Probe(kyrgx::UiRoot* root, int x, int y, int w, int h, const std::wstring& text)
        : Control(root, x, y, w, h, text)
    {
    }
    // Logs before the base handler runs, so the log shows each message as this control received
    // it, even when it consumes the message.
    void handleMessage(Message& m) override
    {
        if (log && m.type != kyrgx::MSG_BOUNDS_CHANGED) {
            if (m.target.get() == this) {
                // Key messages log the key code in place of the button. Everything else logs
                // m.button, which is -1 for messages that carry no button.
                const bool key = m.type >= kyrgx::MSG_KEY_DOWN && m.type <= kyrgx::MSG_KEY_PRESS;
                log->push_back(tag + ":" + std::to_string(m.type) + "/" +
                               std::to_string(key ? m.key : m.button));
            } else {
                log->push_back(tag + "~" + std::to_string(m.type));
            }
        }
        // A consume of 0 turns consuming off. Otherwise the matching type is marked handled before
        // the base handler sees it; the ancestor test shows a click consumed by the outer control
        // no longer raises the inner control's onClick.
        if (consume && m.type == consume)
            m.handled = true;
        Control::handleMessage(m);
    }
    std::vector<std::string>* log = nullptr;
    std::string tag;
    int consume = 0;
};

class UiTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        kyrgx::set_resource_directory(app::path_to_wide(data_folder()));
        driver = std::make_shared<RecordingDriver>();
        surface = std::make_shared<FakeSurface>(400, 300);
        graphics = std::make_shared<kyrgx::Graphics>(driver, surface);
        // The root reads time through this lambda, so a test moves time by adding milliseconds to
        // clock; nothing depends on the real clock.
        root = std::make_unique<kyrgx::UiRoot>(graphics.get(), [this] { return clock; });
    }
    // Releases the UI root and its control tree before the fixture's graphics, surface and driver
    // go away.
    void TearDown() override { root.reset(); }

    std::shared_ptr<Probe> probe(const std::string& tag, int x, int y, int w, int h,
                                 std::shared_ptr<Control> parent = {})
    {
        // Without a parent the probe becomes a child of the root control, as the dispose test's
        // count of root children shows.
        auto p = Control::create<Probe>(root.get(), x, y, w, h, L"", std::move(parent));
        p->log = &log;
        p->tag = tag;
        return p;
    }

    // One frame with the pointer at (x, y) and the buttons held ("L", "R", "M").
    void frame(int x, int y, const std::string& held = "", float wheel = 0.0f)
    {
        surface->mouse.x = x;
        surface->mouse.y = y;
        // The surface marks a held button with 0 and a released one with 1, so each field is 1
        // unless the letter appears in held.
        surface->mouse.left = held.find('L') == std::string::npos ? 1 : 0;
        surface->mouse.right = held.find('R') == std::string::npos ? 1 : 0;
        surface->mouse.middle = held.find('M') == std::string::npos ? 1 : 0;
        surface->mouse.wheel = wheel;
        // One update, then endFrame, so wheel movement and key presses set before this call last
        // exactly one frame.
        root->update(*graphics);
        surface->endFrame();
    }

    // Returns the messages logged since the last call and empties the log, so each expectation
    // sees only one step's messages.
    std::vector<std::string> take()
    {
        auto out = log;
        log.clear();
        return out;
    }

    int64_t clock = 0;
    std::vector<std::string> log;
    std::shared_ptr<RecordingDriver> driver;
    std::shared_ptr<FakeSurface> surface;
    std::shared_ptr<kyrgx::Graphics> graphics;
    std::unique_ptr<kyrgx::UiRoot> root;
};

} // namespace

// ---- Routing ----

TEST_F(UiTest, ClickAndDoubleClickPerButton)
{
    auto a = probe("a", 10, 10, 50, 50);
    auto b = probe("b", 100, 10, 50, 50);
    frame(30, 30);
    // As the expectations read, type 7 is a move and 1 an enter. A button of -1 marks a message
    // that carries no button.
    EXPECT_THAT(take(), ElementsAre("a:7/-1", "a:1/-1"));
    frame(30, 30, "L");
    EXPECT_THAT(take(), ElementsAre("a:8/-1", "a:3/-1")) << "focus first, then down";
    frame(30, 30);
    EXPECT_THAT(take(), ElementsAre("a:4/0", "a:5/0")) << "the first click after start is no double click";

    struct Step {
        int64_t advance;
        int x;
        const char* button;
        std::vector<std::string> expected; // messages of the release frame
    };
    // Each step advances the clock, then presses and releases one button. Traced: the left clicks
    // fall at 0, 200, 700 and 1201 ms. 200 − 0 and 700 − 200 are both within 500, and 1201 − 700 =
    // 501 is not. The right clicks at 1301 and 1401 pair only with each other. The left click on b
    // at 1501 is 300 ms after the last left click, which was on a, so it still counts as a double
    // click.
    const std::vector<Step> steps = {
        {200, 30, "L", {"a:4/0", "a:5/0", "a:6/0"}},
        {500, 30, "L", {"a:4/0", "a:5/0", "a:6/0"}}, // the limit is inclusive
        {501, 30, "L", {"a:4/0", "a:5/0"}},
        {100, 30, "R", {"a:4/1", "a:5/1"}}, // per button: the right button's first click
        {100, 30, "R", {"a:4/1", "a:5/1", "a:6/1"}},
        {100, 120, "L", {"b:4/0", "b:5/0", "b:6/0"}}, // the time belongs to the button, not the control
    };
    for (const Step& s : steps) {
        SCOPED_TRACE(std::to_string(s.advance) + s.button);
        clock += s.advance;
        frame(s.x, 30);
        frame(s.x, 30, s.button);
        // Drops the move, press and focus messages, so only the release frame's messages are
        // compared.
        take();
        frame(s.x, 30);
        EXPECT_EQ(take(), s.expected);
    }
}

TEST_F(UiTest, ReleaseElsewhereGivesLeaveAndEnterButNoClick)
{
    auto a = probe("a", 10, 10, 50, 50);
    auto b = probe("b", 100, 10, 50, 50);
    frame(30, 30);
    frame(30, 30, "L");
    take();
    // While a button is held, the pressed control receives captured moves carrying that button as
    // well as its ordinary hover moves carrying -1.
    frame(35, 35, "L");
    EXPECT_THAT(take(), ElementsAre("a:7/0", "a:7/-1")) << "captured move and hover move";
    frame(120, 30, "L");
    // Crossing into b with the button held makes a leave for a and an enter for b, both in the
    // captured form and in the hover form.
    EXPECT_THAT(take(), ElementsAre("a:7/0", "a:2/0", "b:1/-1", "b:7/-1", "a:2/-1", "b:1/-1"));
    frame(125, 30, "L");
    EXPECT_THAT(take(), ElementsAre("a:7/0", "b:7/-1")) << "moves stay captured by the pressed control";
    frame(125, 30);
    // Releasing over b ends the capture with a leave for a; no up or click is sent, because the
    // press began on a.
    EXPECT_THAT(take(), ElementsAre("a:2/0", "b:1/-1"));
}

// The first button pressed owns the pointer until it goes up. Another button
// pressed and released meanwhile, over another control, gives that control no
// focus and no message, and every message shows it released; released after
// the first one, it is still nobody's. (Each button was routed on its own: a
// right click over another camera's view during a left drag selected that
// camera and gave it a press, an up and a click.)
TEST_F(UiTest, AButtonPressedDuringAnothersDragIsNobodys)
{
    auto a = probe("a", 10, 10, 50, 50);
    auto b = probe("b", 100, 10, 50, 50);
    // Keeps the mouse state of every move a receives, so the test can check what each button reads
    // as during the drag.
    std::vector<kyrgx::MouseState> movesOfA;
    a->onMouseMove.push_back(
        [&](const Control::Sender&, const kyrgx::mouse_event_args& e) { movesOfA.push_back(e.mouse); });
    struct Case {
        std::string owner; // the button pressed first, on a
        std::string other; // pressed over b during the drag
        int ownerIndex;
        int otherIndex;
    };
    // Each case uses a different pair of buttons, so the rule cannot hold for only one button.
    for (const Case& c : {Case{"L", "R", 0, 1}, Case{"R", "M", 1, 2}, Case{"M", "L", 2, 0}}) {
        SCOPED_TRACE(c.owner + " dragged, " + c.other + " pressed");
        const std::string owner = std::to_string(c.ownerIndex);
        const std::string both = c.owner + c.other;
        frame(30, 30);
        frame(30, 30, c.owner);
        frame(120, 30, c.owner); // over b, still a's
        take();

        frame(120, 30, both);
        movesOfA.clear();
        frame(125, 30, both);
        // b sees only a hover move. The second button gives it no focus and no press, and a's
        // captured move still carries the owner's index.
        EXPECT_THAT(take(), ElementsAre("a:7/" + owner, "b:7/-1")) << "no focus, no press for b";
        ASSERT_EQ(movesOfA.size(), 1u);
        EXPECT_EQ(movesOfA[0].buttonState(c.otherIndex), 1) << "it reads as released";
        EXPECT_EQ(movesOfA[0].buttonState(c.ownerIndex), 0);
        frame(125, 30, c.owner);
        EXPECT_THAT(take(), IsEmpty()) << "no up, no click";
        // The second button's release changed no focus either.
        EXPECT_EQ(root->focused().get(), a.get());

        // Pressed again and held past the first one's release over b.
        frame(125, 30, both);
        frame(125, 30, c.other);
        EXPECT_THAT(take(), ElementsAre("a:2/" + owner, "b:1/-1")) << "the drag ends at its own release";
        frame(130, 30, c.other);
        frame(130, 30);
        // Once the owner is released, the other button's release gives b no up or click, only the
        // hover move.
        EXPECT_THAT(take(), ElementsAre("b:7/-1"));
        EXPECT_EQ(root->focused().get(), a.get());
    }
}

TEST_F(UiTest, PressingOnNothingOnlyChangesButtonState)
{
    auto a = probe("a", 10, 10, 50, 50);
    // The hit test leaves out the left and top edges, so (0, 0) misses even the root control.
    frame(0, 0); // the root's own left and top edges are outside it
    frame(0, 0, "L");
    frame(0, 0);
    EXPECT_THAT(take(), IsEmpty());
    EXPECT_EQ(root->focused(), nullptr);

    // Inside the root but over no child, the root control itself is hit and takes the focus.
    frame(200, 200, "L"); // the bare root control takes the focus
    EXPECT_EQ(root->focused(), root->rootControl());
}

TEST_F(UiTest, WheelGoesToTheControlUnderThePointerElseThroughTheFocusedChain)
{
    auto a = probe("a", 10, 10, 50, 50);
    int wheels = 0;
    a->onWheel.push_back([&](const Control::Sender&, const kyrgx::mouse_event_args&) { ++wheels; });
    frame(30, 30);
    take();
    struct Row {
        float wheel;
        std::vector<std::string> expected;
    };
    // Positive and negative wheel values give types 11 and 12. A wheel of 0.9 gives no message at
    // all, while 120 and -1.5 each give one.
    for (const Row& row : {Row{120.0f, {"a:11/-1"}}, Row{-1.5f, {"a:12/-1"}}, Row{0.9f, {}}}) {
        frame(30, 30, "", row.wheel);
        EXPECT_EQ(take(), row.expected);
    }
    EXPECT_EQ(wheels, 2);

    frame(30, 30, "L");
    frame(30, 30);
    take();
    frame(0, 0, "", 120.0f); // over no control
    // Moving to (0, 0) makes a's leave first. The wheel over no control then reaches a only on its
    // way through the focused chain, so a logs it with "~".
    EXPECT_THAT(take(), ElementsAre("a:2/-1", "a~11"));
    EXPECT_EQ(wheels, 2) << "the focused control is not the target: its lists are not raised";
}

TEST_F(UiTest, KeysReachTheVisibleFocusedControl)
{
    auto a = probe("a", 10, 10, 50, 50);
    frame(30, 30, "L");
    frame(30, 30);
    take();
    // The key state is set on the surface directly, as a controller would leave it, so no keyDown
    // call is needed.
    surface->down[kyrgx::KEY_Q] = true;
    frame(30, 30);
    frame(30, 30);
    // Two frames with Q held give one key-down, carrying Q's code 16.
    EXPECT_THAT(take(), ElementsAre("a:14/16")) << "one key down per hold";
    surface->down[kyrgx::KEY_Q] = false;
    surface->presses[kyrgx::KEY_Q] = 2;
    frame(30, 30);
    // The release gives one key-up, and the press count of 2 gives one press message for each
    // press.
    EXPECT_THAT(take(), ElementsAre("a:15/16", "a:16/16", "a:16/16"));
    frame(30, 30);
    EXPECT_THAT(take(), IsEmpty()) << "press counts last one frame";

    a->setVisible(false);
    surface->down[kyrgx::KEY_A] = true;
    frame(30, 30);
    EXPECT_THAT(take(), IsEmpty());
    a->setVisible(true);
    frame(30, 30);
    // A was held while the control was hidden and is reported as down only once it is visible
    // again, carrying its code 30.
    EXPECT_THAT(take(), ElementsAre("a:14/30")) << "key state was not sampled while invisible";
}

TEST_F(UiTest, AncestorsSeeMessagesFirstAndMayConsumeThem)
{
    auto outer = probe("outer", 10, 10, 200, 200);
    auto inner = probe("inner", 10, 10, 50, 50, outer);
    int clicks = 0;
    inner->onClick.push_back([&](const Control::Sender& sender, const kyrgx::mouse_event_args& args) {
        EXPECT_EQ(sender, inner);
        EXPECT_EQ(args.mouse.button, 0);
        ++clicks;
    });
    frame(30, 30);
    take();
    frame(30, 30, "L");
    frame(30, 30);
    // Without consuming, the click reaches inner's onClick once.
    EXPECT_EQ(clicks, 1);
    outer->consume = kyrgx::MSG_CLICK;
    frame(30, 30, "L");
    frame(30, 30);
    EXPECT_EQ(clicks, 1);
    // Outer now sees the click only in passing and consumes it, so inner's click count stays at 1.
    EXPECT_THAT(take(), ::testing::Contains("outer~5"));
}

TEST_F(UiTest, PostedMessagesAndTimersRunInUpdate)
{
    auto a = probe("a", 10, 10, 50, 50);
    bool ran = false;
    // A payload message carries a function that runs when the root delivers it.
    Message m(kyrgx::MSG_RUN_PAYLOAD, a);
    m.payload = [&] { ran = true; };
    root->post(m);
    int timers = 0;
    a->onTimer.push_back([&](const Control::Sender&, const kyrgx::event_args&) { ++timers; });
    a->setTimer(100);
    clock += 99;
    // After 99 ms the posted payload has run, but the 100 ms timer has not fired yet.
    frame(300, 250);
    EXPECT_TRUE(ran);
    EXPECT_EQ(timers, 0);
    clock += 1;
    frame(300, 250);
    frame(300, 250);
    // The second frame at the same time shows the timer does not fire again.
    EXPECT_EQ(timers, 1) << "a timer fires once";
}

TEST_F(UiTest, MessagesPostedFromOtherThreadsAreDeliveredInOrderPerThread)
{
    auto a = probe("a", 10, 10, 50, 50);
    std::vector<int> seen;
    constexpr int threads = 4;
    constexpr int perThread = 200;
    std::vector<std::thread> posters;
    for (int t = 0; t < threads; ++t)
        posters.emplace_back([&, t] {
            for (int i = 0; i < perThread; ++i) {
                Message m(kyrgx::MSG_RUN_PAYLOAD, a);
                const int value = t * perThread + i;
                // Each value records its thread and its position: value / perThread is the thread
                // and value % perThread the index, e.g. 403 is thread 2, item 3.
                m.payload = [&seen, value] { seen.push_back(value); };
                root->post(std::move(m));
            }
        });
    // The payloads run inside update on this thread, so reading seen here does not race with the
    // posting threads.
    while (seen.size() < static_cast<size_t>(threads * perThread)) {
        frame(300, 250);
        std::this_thread::yield();
    }
    for (auto& p : posters)
        p.join();
    frame(300, 250);
    ASSERT_EQ(seen.size(), static_cast<size_t>(threads * perThread));
    std::vector<int> last(threads, -1);
    // Each thread's indexes must strictly increase. Messages from different threads may interleave
    // in any order.
    for (int v : seen) {
        EXPECT_GT(v % perThread, last[static_cast<size_t>(v / perThread)]);
        last[static_cast<size_t>(v / perThread)] = v % perThread;
    }
}

// ---- Controls ----

TEST_F(UiTest, HitTestEdgesAndZOrder)
{
    auto a = probe("a", 10, 10, 50, 50);
    struct Row {
        int x, y;
        bool hit;
    };
    // With the control at (10, 10) and size 50, x = 10 misses and 11 hits, 60 hits and 61 misses,
    // and the same holds for y. The left and top edges are outside, the right and bottom edges
    // inside.
    for (const Row r : {Row{10, 30, false}, Row{11, 30, true}, Row{60, 30, true}, Row{61, 30, false},
                        Row{30, 10, false}, Row{30, 11, true}, Row{30, 60, true}, Row{30, 61, false}}) {
        EXPECT_EQ(root->rootControl()->hitTest(r.x, r.y, 0, 0) == a, r.hit) << r.x << "," << r.y;
    }
    auto c = probe("c", 200, 100, 50, 50);
    auto d = probe("d", 220, 120, 50, 50);
    // Where c and d overlap, d wins because it was created later and so lies on top.
    EXPECT_EQ(root->rootControl()->hitTest(230, 130, 0, 0), d);
    c->setFocus(true);
    EXPECT_EQ(root->rootControl()->children().back(), c) << "focus brings a control to the top";
    EXPECT_EQ(root->rootControl()->hitTest(230, 130, 0, 0), c);
    d->setVisible(false);
    // With d hidden, (260, 160) lies outside c (which ends at 250), so the root control is hit.
    EXPECT_EQ(root->rootControl()->hitTest(260, 160, 0, 0), root->rootControl());
}

TEST_F(UiTest, FocusMessagesAndDispose)
{
    auto a = probe("a", 10, 10, 50, 50);
    auto b = probe("b", 100, 10, 50, 50);
    a->setFocus(true);
    EXPECT_THAT(take(), ElementsAre("a:8/-1"));
    a->setFocus(true);
    // Focusing the control that already has focus sends nothing.
    EXPECT_THAT(take(), IsEmpty());
    b->setFocus(true);
    EXPECT_THAT(take(), ElementsAre("a:9/-1", "b:8/-1"));
    EXPECT_FALSE(a->isFocused());
    b->dispose();
    // Disposing the focused control clears the focus without a focus-lost message and detaches it
    // from its parent.
    EXPECT_THAT(take(), IsEmpty()) << "no focus-lost message";
    EXPECT_EQ(root->focused(), nullptr);
    EXPECT_EQ(b->parent(), nullptr);
    EXPECT_EQ(root->rootControl()->children().size(), 1u);
}

TEST_F(UiTest, SetSizeMovesAndGrowsAnchoredChildren)
{
    auto parent = probe("p", 0, 0, 100, 100);
    auto fixed = probe("f", 10, 10, 20, 20, parent);
    auto moving = probe("m", 10, 10, 20, 20, parent);
    moving->setAnchors(kyrgx::ANCHOR_RIGHT | kyrgx::ANCHOR_BOTTOM);
    auto growing = probe("g", 10, 10, 20, 20, parent);
    growing->setAnchors(kyrgx::ANCHOR_RIGHT | kyrgx::ANCHOR_GROW_WIDTH | kyrgx::ANCHOR_BOTTOM |
                        kyrgx::ANCHOR_GROW_HEIGHT);
    int boundsChanges = 0;
    fixed->onBoundsChanged.push_back(
        [&](const Control::Sender&, const kyrgx::event_args&) { ++boundsChanges; });
    // The parent grows by 50 × 30, from 100 × 100 to 150 × 130.
    parent->setSize({150, 130});
    EXPECT_EQ(fixed->position(), (kyrgx::Vec2<int>{10, 10}));
    EXPECT_EQ(fixed->size(), (kyrgx::Vec2<int>{20, 20}));
    // fixed keeps its bounds but still gets one bounds change, because every descendant recomputes
    // its bounds.
    EXPECT_EQ(boundsChanges, 1) << "every descendant recomputes its bounds";
    // Anchored right and bottom, moving shifts by the growth: (10, 10) + (50, 30) = (60, 40). Its
    // bounds end at left + width and top + height, i.e. 80 and 60.
    EXPECT_EQ(moving->position(), (kyrgx::Vec2<int>{60, 40}));
    EXPECT_EQ(moving->bounds(), (kyrgx::Rect{60, 40, 80, 60}));
    EXPECT_EQ(growing->position(), (kyrgx::Vec2<int>{10, 10}));
    // Growing anchors keep the position and widen the size by the growth: 20 + 50 = 70 and 20 + 30
    // = 50.
    EXPECT_EQ(growing->size(), (kyrgx::Vec2<int>{70, 50}));
}

TEST_F(UiTest, RenderingIsClippedToEachControl)
{
    auto panel = probe("p", 20, 30, 100, 50);
    auto inside = probe("i", 5, 5, 10, 10, panel);
    // Its x of 200 lies beyond the panel's width of 100, so the clip leaves nothing of it.
    auto outside = probe("o", 200, 5, 10, 10, panel); // beyond the panel: never drawn
    std::vector<std::string> drawn;
    for (auto [c, name] : {std::pair{panel, "p"}, std::pair{inside, "i"}, std::pair{outside, "o"}})
        c->onDraw.push_back([&drawn, name = std::string(name)](const Control::Sender&, kyrgx::Graphics* g) {
            drawn.push_back(name);
            g->fillRect(0, 0, 1, 1);
        });
    driver->clearCalls();
    root->rootControl()->render(*graphics, 0, 0);
    EXPECT_THAT(drawn, ElementsAre("p", "i"));
    // The inside child draws in its parent's client coordinates, clipped in
    // absolute ones.
    EXPECT_THAT(driver->calls, ::testing::IsSupersetOf({"setClip(20,30,100,50)", "setClip(25,35,10,10)",
                                                        "setTransform(1,0,0,1,20,30)"}));
    // The last call sets the clip back to the whole 400 × 300 surface.
    EXPECT_EQ(driver->calls.back(), "setClip(0,0,400,300)") << "the clip is restored";
    EXPECT_EQ(graphics->currentTransform().nonIdentity, false);

    drawn.clear();
    // An x of 500 is beyond the 400-pixel surface, so the panel is skipped along with all its
    // children.
    panel->setPosition(500, 30); // off the surface: neither it nor its children
    root->rootControl()->render(*graphics, 0, 0);
    EXPECT_THAT(drawn, IsEmpty());
}

TEST(KyrgxRects, IntersectAndOverlap)
{
    using kyrgx::Rect;
    // Rects read as left, top, right, bottom. Touching edges count: a shared edge at 10 gives a
    // zero-width rect, while a gap gives the empty Rect{}.
    EXPECT_EQ(kyrgx::rect_intersect({0, 0, 10, 10}, {5, 5, 20, 20}), (Rect{5, 5, 10, 10}));
    EXPECT_EQ(kyrgx::rect_intersect({0, 0, 10, 10}, {10, 0, 20, 10}), (Rect{10, 0, 10, 10})) << "touching";
    EXPECT_EQ(kyrgx::rect_intersect({0, 0, 10, 10}, {11, 0, 20, 10}), (Rect{}));
    EXPECT_TRUE(kyrgx::rect_overlaps({0, 0, 10, 10}, {10, 10, 20, 20}));
    EXPECT_FALSE(kyrgx::rect_overlaps({0, 0, 10, 10}, {11, 0, 20, 10}));
}

// ---- Theme and styles ----

namespace {

// A resource folder with its own theme and the fonts.
class ThemeTest : public ::testing::Test {
protected:
    void load(const std::string& theme, bool withCursor = true)
    {
        // Each load writes the theme text to windows10.json in a new temp folder, next to the
        // copied font and, when wanted, the cursor image. A new root then reads them.
        dir = quorel::test::make_temp_dir("theme");
        fs::copy_file(data_folder() / "arial.ttf", dir / "arial.ttf");
        if (withCursor)
            fs::copy_file(data_folder() / "cursor.png", dir / "cursor.png");
        std::ofstream(dir / "windows10.json", std::ios::binary) << theme;
        kyrgx::set_resource_directory(app::path_to_wide(dir));
        driver = std::make_shared<RecordingDriver>();
        graphics = std::make_shared<kyrgx::Graphics>(driver, std::make_shared<FakeSurface>(200, 100));
        // Built without a clock function, unlike the routing fixture; these tests do not depend on
        // time.
        root = std::make_unique<kyrgx::UiRoot>(graphics.get());
    }

    fs::path dir;
    std::shared_ptr<RecordingDriver> driver;
    std::shared_ptr<kyrgx::Graphics> graphics;
    std::unique_ptr<kyrgx::UiRoot> root;
};

} // namespace

TEST_F(ThemeTest, ColourTexts)
{
    load(R"({"colors": {"a": "b", "b": "ff0000", "c": "b"}})");
    using kyrgx::Color;
    const Color white(255, 255, 255, 255);
    // Texts that do not parse give white, as "#ff8000", "ff80", "" and "zz0000" show. An alpha
    // pair does not change the result. The name "b" is looked up among the theme's colours.
    const std::pair<std::string, Color> rows[] = {
        {"ff8000", Color(255, 128, 0)},
        {"ff8000ff", Color(255, 128, 0)},
        {"ff800040", Color(255, 128, 0)},
        {"#ff8000", white},
        {"ff80", white},
        {"", white},
        {"1z2z3z", Color(1, 2, 3)},
        {"0a0B0c", Color(10, 11, 12)},
        {"zz0000", white},
        {"b", Color(255, 0, 0)},
    };
    for (const auto& [text, colour] : rows)
        EXPECT_EQ(root->parseColor(text), colour) << text;
    // A colour may name another only when that name sorts before it.
    EXPECT_EQ(root->color("a"), white);
    EXPECT_EQ(root->color("c"), Color(255, 0, 0));
    LogCapture logs;
    EXPECT_EQ(root->color("nope"), white);
    // An unknown name logs exactly one error and gives white.
    EXPECT_EQ(logs.count(spdlog::level::err, "Unknown color: nope"), 1);
}

TEST_F(ThemeTest, StatesAreClonedBeforeTheStylesTextColour)
{
    load(R"({"fonts": {"big": {"size": 20.7, "file": "arial.ttf"}},
             "styles": {"s": {"textcolor": "ff0000", "padding": [-2, -2, 2, 2], "font": "big",
                              "states": {"sel": {"backgroundColor": "00ff00"}}}}})");
    ASSERT_TRUE(root->themeLoaded());
    auto s = root->style("s");
    EXPECT_EQ(s->name, "s");
    EXPECT_EQ(s->textColor, kyrgx::Color(255, 0, 0));
    ASSERT_NE(s->font, nullptr);
    // The size of 20.7 is truncated to a pixel size of 20.
    EXPECT_EQ(s->font->pixelSize(), 20);
    auto sel = s->states.at("sel");
    // The state was cloned before textcolor was read, so it keeps the default white. Padding and
    // font, read earlier, are carried over, and the font is shared, not copied.
    EXPECT_EQ(sel->textColor, kyrgx::Color(255, 255, 255)) << "cloned before textcolor was read";
    EXPECT_EQ(sel->backgroundColor, kyrgx::Color(0, 255, 0));
    EXPECT_EQ(sel->padding, (kyrgx::Quad{-2, -2, 2, 2}));
    EXPECT_EQ(sel->font, s->font);
    EXPECT_EQ(sel->name, "s_");
    EXPECT_EQ(root->style("s"), s) << "theme styles are shared";

    // A clone copies its states as well, so changing the copy's state does not touch the theme's.
    auto copy = s->clone();
    EXPECT_EQ(copy->name, "s_");
    EXPECT_NE(copy->states.at("sel"), sel);
    EXPECT_EQ(copy->states.at("sel")->backgroundColor, kyrgx::Color(0, 255, 0));
    // A state the theme does not define is cloned from the finished style on first use and cached,
    // so it has the red text.
    auto hover = s->state("hover");
    EXPECT_EQ(s->state("hover"), hover);
    EXPECT_EQ(hover->textColor, kyrgx::Color(255, 0, 0));
}

TEST_F(ThemeTest, BadThemesLogAndLeaveAUsableRoot)
{
    struct Row {
        std::string theme;
        std::string message;
        bool loaded;
    };
    // The first three themes do not load at all. The rest load but log an error for each
    // unreadable value.
    const std::vector<Row> rows = {
        {"", "Failed to load 'windows10.json' file", false},
        {"{\"styles\": {", "Failed to load 'windows10.json' file", false},
        {"[1, 2]", "Failed to load 'windows10.json' file", false},
        {R"({"styles": {"label": {"padding": "x", "textcolor": 5, "border": [1, 2]}}})", "unreadable", true},
        {R"({"fonts": {"f": {"size": "big", "file": 3}, "g": {"size": 12, "file": "missing.ttf"}}})", "font",
         true},
        {R"({"colors": {"c": 5}, "styles": {"label": 7}})", "Theme:", true},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.theme);
        LogCapture logs;
        ASSERT_NO_THROW(load(row.theme));
        EXPECT_GE(logs.count(spdlog::level::err, row.message), 1);
        EXPECT_EQ(root->themeLoaded(), row.loaded);
        ASSERT_NE(root->rootControl(), nullptr);
        // The label is created after every load, to show that a broken theme still leaves a usable
        // style and a default font.
        auto label = Control::create<kyrgx::Label>(root.get(), 0, 0, 50, 20, L"x");
        ASSERT_NE(label->style(), nullptr);
        EXPECT_EQ(label->style()->padding, (kyrgx::Quad{}));
        EXPECT_EQ(label->style()->textColor, kyrgx::Color(255, 255, 255));
        EXPECT_NE(root->defaultFont(), nullptr);
    }
}

// Shutdown used to dispose the control tree only after a theme had been read:
// without one, parents and children kept each other alive for ever.
TEST_F(ThemeTest, ShutdownReleasesTheControlTreeEvenWithoutATheme)
{
    for (const bool explicitShutdown : {true, false}) {
        SCOPED_TRACE(explicitShutdown ? "shutdown" : "destructor");
        LogCapture logs;
        load("{\"styles\": {");
        ASSERT_FALSE(root->themeLoaded());
        auto panel = Control::create<kyrgx::Panel>(root.get(), 0, 0, 100, 50, L"p");
        auto label = Control::create<kyrgx::Label>(root.get(), 5, 5, 20, 10, L"l", panel);
        label->setFocus(true);
        // Weak pointers observe the root control, the panel and the label, so the test can tell
        // when each is destroyed.
        const std::vector<std::weak_ptr<Control>> tree{root->rootControl(), panel, label};
        panel.reset();
        label.reset();
        if (explicitShutdown) {
            root->shutdown();
            EXPECT_EQ(root->rootControl(), nullptr);
            EXPECT_EQ(root->focused(), nullptr);
            // A second shutdown must be a no-op.
            root->shutdown(); // a second call does nothing
        } else {
            root.reset();
        }
        for (const auto& control : tree)
            EXPECT_TRUE(control.expired());
    }
}

TEST_F(ThemeTest, AbsurdInsetsAndFontSizesAreClampedOnLoad)
{
    // Insets at the ends of the int range would overflow the frame arithmetic;
    // a font at 60000 pixels opens but cannot render a single glyph.
    load(
        R"({"fonts": {"huge": {"size": 60000, "file": "arial.ttf"}, "tiny": {"size": -5, "file": "arial.ttf"}},
             "styles": {"s": {"margin": [-2147483648, -2147483648, 2147483647, 2147483647],
                              "border": [-1e300, -1e300, 1e300, 18446744073709551615],
                              "padding": [-2147483648, -2147483648, 2147483647, 2147483647],
                              "font": "huge", "backgroundColor": "00ff00"},
                        "t": {"font": "tiny"}}})");
    ASSERT_TRUE(root->themeLoaded());
    const auto s = root->style("s");
    // Every inset, including the ±1e300 borders and the 2^64 − 1 border, is held to ±100000 on
    // load.
    const kyrgx::Quad widest{-100000, -100000, 100000, 100000};
    EXPECT_EQ(s->margin, widest);
    EXPECT_EQ(s->border, widest);
    EXPECT_EQ(s->padding, widest);

    driver->clearCalls();
    s->drawFrame(*graphics, {0, 0, 200, 100}, 1.0f);
    int fills = 0;
    for (const std::string& call : driver->calls) {
        if (call.rfind("fillRect(", 0) != 0)
            continue;
        ++fills;
        float x = 0, y = 0, w = 0, h = 0;
        ASSERT_EQ(std::sscanf(call.c_str(), "fillRect(%f,%f,%f,%f)", &x, &y, &w, &h), 4) << call;
        // Every coordinate of every fill stays within 1e6.
        for (float v : {x, y, w, h})
            EXPECT_LE(std::fabs(v), 1e6f) << call;
    }
    // Four border strips, four padding strips and the content make nine fills.
    EXPECT_EQ(fills, 9) << "border and padding rings and the content";

    ASSERT_NE(s->font, nullptr);
    EXPECT_EQ(s->font->pixelSize(), kyrgx::ImageFont::MAX_PIXEL_SIZE);
    EXPECT_GT(s->font->measure(driver.get(), L"Ag").x, 0.0f) << "the clamped font renders";
    ASSERT_NE(root->style("t")->font, nullptr);
    // The size of -5 is raised to 1.
    EXPECT_EQ(root->style("t")->font->pixelSize(), 1);
}

TEST_F(ThemeTest, MissingStylesAndCursor)
{
    LogCapture logs;
    load(R"({"styles": {"panel": {}}})", false);
    EXPECT_EQ(root->cursor(), nullptr);
    // The missing cursor image logs exactly one error and leaves no cursor.
    EXPECT_EQ(logs.count(spdlog::level::err, "cursor.png"), 1);
    logs.clear();
    auto label = Control::create<kyrgx::Label>(root.get(), 0, 0, 50, 20, L"x");
    auto panel = Control::create<kyrgx::Panel>(root.get(), 0, 0, 50, 20, L"x");
    // Only label logs: the theme defines "panel", and that style is returned to the panel.
    EXPECT_EQ(logs.texts(spdlog::level::err), std::vector<std::string>{"Unknown style: label"});
    EXPECT_EQ(panel->style(), root->style("panel"));
}

TEST_F(ThemeTest, TheShippedThemeHasWhatTheProgramAsksFor)
{
    // Reads the real resource folder, not a temp copy.
    dir = data_folder();
    kyrgx::set_resource_directory(app::path_to_wide(dir));
    LogCapture logs;
    driver = std::make_shared<RecordingDriver>();
    graphics = std::make_shared<kyrgx::Graphics>(driver, std::make_shared<FakeSurface>(200, 100));
    root = std::make_unique<kyrgx::UiRoot>(graphics.get());
    EXPECT_TRUE(root->themeLoaded());
    EXPECT_NE(root->cursor(), nullptr);
    for (const char* name : {"label", "panel", "view"}) {
        auto s = root->style(name);
        EXPECT_NE(s->font, nullptr) << name;
    }
    // The view style must have a "selected" state, and the colour named "selected" must equal
    // "accent".
    EXPECT_NE(root->style("view")->states.count("selected"), 0u);
    EXPECT_EQ(root->color("selected"), root->color("accent"));
    EXPECT_THAT(logs.texts(spdlog::level::err), IsEmpty());
}

TEST(KyrgxStyle, FrameStrips)
{
    auto driver = std::make_shared<RecordingDriver>();
    kyrgx::Graphics g(driver, std::make_shared<FakeSurface>(100, 100));
    struct Row {
        kyrgx::Quad border;
        kyrgx::Quad padding;
        uint8_t backgroundAlpha;
        std::vector<std::string> fills;
    };
    // With the margin of {-1, -1, 1, 1}, the rect {9, 19, 41, 61} becomes 10 to 40 across and 20
    // to 60 down, i.e. 30 × 40. A border of one pixel then draws four strips laid out as a
    // pinwheel, left (10, 20, 1, 39), top (11, 20, 29, 1), right (39, 21, 1, 39) and bottom (10,
    // 59, 29, 1), so no two overlap. The content left inside is 28 × 38. Padding of 2 draws the
    // same pattern two pixels wide.
    const std::vector<Row> rows = {
        {{}, {}, 0, {"fillRect(10,20,30,40)"}},
        {{2, 2, 2, 2}, {}, 0, {"fillRect(8,18,30,40)"}},
        {{-1, -1, 1, 1},
         {},
         0,
         {"fillRect(10,20,1,39)", "fillRect(11,20,29,1)", "fillRect(39,21,1,39)", "fillRect(10,59,29,1)",
          "fillRect(11,21,28,38)"}},
        {{},
         {-2, -2, 2, 2},
         255,
         {"fillRect(10,20,2,38)", "fillRect(12,20,28,2)", "fillRect(38,22,2,38)", "fillRect(10,58,28,2)",
          "fillRect(12,22,26,36)"}},
    };
    for (const Row& row : rows) {
        kyrgx::Style style;
        style.border = row.border;
        style.padding = row.padding;
        style.backgroundColor.a = row.backgroundAlpha;
        style.margin = {-1, -1, 1, 1};
        driver->clearCalls();
        style.drawFrame(g, {9, 19, 41, 61}, 0.5f);
        std::vector<std::string> fills;
        for (const auto& c : driver->calls)
            if (c.rfind("fillRect", 0) == 0)
                fills.push_back(c);
        EXPECT_EQ(fills, row.fills);
        // The alpha passed to drawFrame reaches the driver unchanged.
        EXPECT_THAT(driver->calls, ::testing::Contains("setAlpha(0.5)"));
    }
}

// ---- Labels ----

namespace {

class LabelTest : public UiTest {
protected:
    // A label of the test's own style: no insets, no frame, a 16-pixel font.
    std::shared_ptr<kyrgx::Label> label(const std::wstring& text, int w, int h)
    {
        auto l = Control::create<kyrgx::Label>(root.get(), 10, 10, w, h, text);
        auto style = std::make_shared<kyrgx::Style>();
        // Frame colours are made fully transparent, so the label draws only its text.
        style->borderColor.a = style->backgroundColor.a = style->skinColor.a = 0;
        style->font = font();
        l->setStyle(style);
        return l;
    }
    kyrgx::ImageFont* font() { return graphics->getFont("arial.ttf", 16); }
    int width(const std::wstring& s) { return static_cast<int>(font()->measure(driver.get(), s).x); }

    // The y of every glyph quad drawn since the last call.
    std::vector<float> glyphRows()
    {
        std::vector<float> ys;
        for (const auto& c : driver->calls)
            if (c.rfind("drawImageRect(", 0) == 0) {
                // The y of a glyph is the second argument of drawImageRect, which starts after the
                // first comma.
                const auto comma = c.find(',');
                ys.push_back(std::stof(c.substr(comma + 1)));
            }
        // Clears the calls, so the next call sees only glyphs drawn after this one.
        driver->clearCalls();
        return ys;
    }
};

} // namespace

TEST_F(LabelTest, SingleLineShortensOrSizesToItsText)
{
    const std::wstring text = L"HHHHHHHHHH";
    // Four H glyphs plus three pixels fit, a fifth does not, so four glyphs are drawn.
    auto l = label(text, width(L"HHHH") + 3, 30);
    driver->clearCalls();
    l->draw(*graphics);
    EXPECT_EQ(glyphRows().size(), 4u) << "the longest leading part that fits";
    // The shortened text is only what is drawn: the label keeps its full text.
    EXPECT_EQ(l->text(), text);

    l->setAutoSize(true);
    l->draw(*graphics);
    // With auto size on, the width becomes the text's width plus 2. The height keeps the 30 it
    // had.
    EXPECT_EQ(l->size().x, width(text) + 2);
    EXPECT_EQ(l->size().y, 30);
    EXPECT_EQ(glyphRows().size(), 10u);
}

TEST_F(LabelTest, MultiLineHeights)
{
    auto l = label(L"One", 100, 10);
    l->multiLine = true;
    l->splitAtNewlines = true;
    l->setAutoSize(true);
    l->setAlignment(kyrgx::ALIGN_TOP_LEFT);
    l->draw(*graphics);
    const int lh = font()->lineHeight();
    EXPECT_EQ(l->size().y, lh) << "one line counts 1.0 line heights";
    glyphRows();

    l->setText(L"One\nTwo\n");
    l->draw(*graphics);
    // Two lines are 2 × 1.1 × lh, truncated to an int.
    EXPECT_EQ(l->size().y, static_cast<int>(lh * 1.1f * 2)) << "a trailing line feed adds no line";
    EXPECT_EQ(l->size().x, std::max(width(L"One"), width(L"Two")));
    const auto rows = glyphRows();
    ASSERT_EQ(rows.size(), 6u);
    // The second line's first glyph is the fourth glyph drawn. Its y is 10 + lh × 1.1, rounded to
    // the nearest pixel, so the difference is that value minus 10.
    EXPECT_EQ(rows[3] - rows[0], static_cast<int>(10 + lh * 1.1f + 0.5001f) - 10);

    // Wrapped to a content width of 0: nothing to draw.
    auto wrapped = label(L"a few words", 0, 40);
    wrapped->multiLine = true;
    wrapped->draw(*graphics);
    EXPECT_TRUE(glyphRows().empty());
    wrapped->setSize({width(L"a few") + 1, 60});
    wrapped->draw(*graphics);
    // Wrapped at width("a few") + 1, the text splits into "a few" and "words": five glyphs each,
    // the space included.
    EXPECT_EQ(glyphRows().size(), 10u) << "\"a few\" and \"words\", spaces included";
}

TEST_F(LabelTest, WithoutAFontOnlyTheFrameIsDrawn)
{
    auto l = Control::create<kyrgx::Label>(root.get(), 0, 0, 50, 20, L"text");
    // A default Style carries no font, so draw must skip the text and not fail.
    l->setStyle(std::make_shared<kyrgx::Style>());
    driver->clearCalls();
    EXPECT_NO_THROW(l->draw(*graphics));
    EXPECT_TRUE(glyphRows().empty());
}

// A measurement's label follows a point of the image, which a file may put at
// 1e20: converting that to int is undefined.
TEST_F(LabelTest, AFloatPositionBeyondTheIntRangeIsHeldAtItsEdge)
{
    auto l = label(L"far", 40, 20);
    const int edge = Control::MAX_POSITION;
    struct Case {
        kyrgx::Vec2<float> at;
        kyrgx::Vec2<int> held;
    };
    const float nan = std::nanf("");
    // Values beyond the int range are held at ±MAX_POSITION and NaN becomes 0. Values in range are
    // truncated toward zero, e.g. 12.7 to 12 and -5.5 to -5, and 1e9 stays as it is.
    for (const Case& c : {Case{{1e20f, -1e20f}, {edge, -edge}}, Case{{-3e9f, 3e9f}, {-edge, edge}},
                          Case{{nan, 12.7f}, {0, 12}}, Case{{-5.5f, 1e9f}, {-5, 1000000000}}}) {
        SCOPED_TRACE(::testing::PrintToString(c.at.x) + ", " + ::testing::PrintToString(c.at.y));
        l->setPositionF(c.at);
        EXPECT_EQ(l->position(), c.held);
        // Right is x + 40, so the held x must leave room for the width without overflow.
        EXPECT_EQ(l->bounds().right, c.held.x + 40);
        frame(20, 20); // drawn, or left out, without overflow
    }
}

TEST_F(LabelTest, DraggingFollowsThePointer)
{
    auto l = label(L"drag me", 100, 30);
    l->draggable = true;
    std::vector<std::string> events;
    l->onDragStart.push_back(
        [&](const Control::Sender&, const kyrgx::event_args&) { events.push_back("start"); });
    l->onDragMove.push_back(
        [&](const Control::Sender&, const kyrgx::event_args&) { events.push_back("move"); });
    l->onDragEnd.push_back(
        [&](const Control::Sender&, const kyrgx::event_args&) { events.push_back("end"); });
    frame(20, 20);
    // Pressing the left button on a draggable label starts the drag in the same frame.
    frame(20, 20, "L");
    EXPECT_THAT(events, ElementsAre("start"));
    frame(25, 22, "L");
    // The pointer moved by (5, 2), so the label moves from (10, 10) to (15, 12).
    EXPECT_EQ(l->position(), (kyrgx::Vec2<int>{15, 12}));
    // positionF starts at (0, 0) whatever the position and moves with the drag.
    EXPECT_EQ(l->positionF(), (kyrgx::Vec2<float>{5.0f, 2.0f}));
    frame(25, 22);
    EXPECT_EQ(events.back(), "end");
    // Both pointer frames after the press, the move and the release, each raise onDragMove.
    EXPECT_TRUE(std::count(events.begin(), events.end(), "move") >= 2);

    events.clear();
    // A leave sent straight to the label, outside any frame, with every button released.
    Message leave = Message::pointer(kyrgx::MSG_LEAVE, l, kyrgx::MouseState::released());
    l->handleMessage(leave);
    EXPECT_THAT(events, ElementsAre("end")) << "a leave ends even when no drag is in progress";
}
