// The histogram dock: rows shown silently, channels for colour and mono
// frames, the picture that clears itself and asks to be drawn, its layout, and
// repaint requests from frame threads.
#include "DockTestSupport.h"
#include "kyrgx/Graphics.h"
#include "support/WaitLimit.h"
#include "views/docks/QtHistogramSettingsView.h"
#include "views/docks/QtPictureBox.h"
#include "views/grid/BoolParamater.h"
#include "views/grid/ListParameter.h"
#include "views/grid/PropertyGrid.h"
#include "views/grid/QtAccordion.h"
#include "views/grid/QtAccordionPage.h"
#include "views/grid/QtCategoryButton.h"

#include <QComboBox>
#include <QElapsedTimer>
#include <QFrame>
#include <QImage>
#include <QPixmap>

#include <atomic>
#include <functional>
#include <thread>

using app::QtView::QtHistogramSettingsView;
using quorel::test::EventRecord;
using quorel::test::run_posted;

namespace {

// The shared wait limit as a millisecond count, for comparison with QElapsedTimer::elapsed() in
// the polling loops below.
constexpr qint64 kLimitMs = std::chrono::milliseconds(quorel::test::kWaitLimit).count();

// The colour channel list in its shown order; a mono camera's list holds Grayscale alone.
const std::vector<std::wstring> kAllChannels = {L"RGB", L"R", L"G", L"B", L"Grayscale"};

// Each test gets a fresh dock with recorders on its three user-change events, so reports() can
// prove that updates made by the program raise none of them.
class HistogramSettingsViewTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        zeros.watch(view.showZerosChanged);
        modes.watch(view.displayModeChanged);
        channels.watch(view.channelsChanged);
    }

    // Sum over all three recorders: zero means no change was reported on any of them.
    size_t reports() const { return zeros.count() + modes.count() + channels.count(); }
    // Grabs the picture box as rendered and converts it to RGB32, so pixel() can be compared with
    // qRgb values whatever format the grab had.
    QImage painted() { return view.pictureBox()->grab().toImage().convertToFormat(QImage::Format_RGB32); }

    // Declared before the view, so it is built before the view and destroyed after it.
    quorel::test::DocksEnvironment environment;
    // No parent: the view is a top-level widget owned by the fixture.
    QtHistogramSettingsView view{nullptr};
    EventRecord<bool> zeros;
    EventRecord<std::wstring> modes;
    EventRecord<std::wstring> channels;
};

} // namespace

TEST_F(HistogramSettingsViewTest, StartsWithTheDefaultRowsAndReportsUserChanges)
{
    EXPECT_EQ(view.windowTitle(), "Histogram");
    EXPECT_FALSE(view.showZerosRow()->value());
    EXPECT_EQ(view.displayModeRow()->current(), L"Logarithmic");
    EXPECT_EQ(view.channelsRow()->items(), kAllChannels);
    EXPECT_EQ(view.channelsRow()->current(), L"RGB");
    EXPECT_TRUE(view.settingsPage()->isExpanded());
    EXPECT_TRUE(view.displayPage()->isExpanded());

    // Each of these three changes must raise exactly one event on its own recorder, which is why
    // the total is three.
    view.showZerosRow()->click();
    view.displayModeRow()->comboBox()->setCurrentText("Linear");
    view.channelsRow()->comboBox()->setCurrentText("G");
    ASSERT_EQ(reports(), 3u);
    EXPECT_TRUE(std::get<0>(zeros.last()));
    EXPECT_EQ(std::get<0>(modes.last()), L"Linear");
    EXPECT_EQ(std::get<0>(channels.last()), L"G");
    // The sender is compared as IViewBase, so the pointer is checked at the same base subobject
    // the event passes.
    EXPECT_EQ(channels.senders[0], static_cast<app::IViewBase*>(&view));
}

TEST_F(HistogramSettingsViewTest, SetStateShowsTheSettingsSilently)
{
    view.setState(true, L"Linear", L"B");
    EXPECT_TRUE(view.showZerosRow()->value());
    EXPECT_EQ(view.displayModeRow()->current(), L"Linear");
    EXPECT_EQ(view.channelsRow()->current(), L"B");
    // Texts that are not entries leave their rows alone.
    view.setState(false, L"Cubic", L"Infrared");
    EXPECT_EQ(view.displayModeRow()->current(), L"Linear");
    EXPECT_EQ(view.channelsRow()->current(), L"B");
    // Neither setState call reached any recorder, whether or not it changed a row.
    EXPECT_EQ(reports(), 0u);
}

TEST_F(HistogramSettingsViewTest, MonoFramesOfferOnlyGrayscaleAndNothingIsReported)
{
    view.setState(false, L"Logarithmic", L"G");
    // Switching to mono narrows the list to Grayscale and selects it, without a report.
    view.setColorChannels(false);
    EXPECT_EQ(view.channelsRow()->items(), std::vector<std::wstring>{L"Grayscale"});
    EXPECT_EQ(view.channelsRow()->current(), L"Grayscale");
    view.setColorChannels(false); // unchanged: nothing
    // Back to colour: the five entries, and the choice the camera's settings
    // asked for, not what the mono list left behind.
    view.setColorChannels(true);
    EXPECT_EQ(view.channelsRow()->items(), kAllChannels);
    EXPECT_EQ(view.channelsRow()->current(), L"G");
    EXPECT_EQ(reports(), 0u) << "a refill is never reported as the user's choice";

    // A colour camera selected after a mono one keeps its stored choice.
    view.setColorChannels(false);
    view.setState(false, L"Logarithmic", L"R"); // the colour camera's settings arrive first
    view.setColorChannels(true);
    EXPECT_EQ(view.channelsRow()->current(), L"R");
    EXPECT_EQ(reports(), 0u);

    // Without a request the kept entry is chosen again.
    QtHistogramSettingsView fresh(nullptr);
    // This user choice is reported on fresh's own events, which no recorder watches, so the
    // fixture's reports() is unaffected.
    fresh.channelsRow()->comboBox()->setCurrentText("Grayscale");
    fresh.setColorChannels(false);
    fresh.setColorChannels(true);
    EXPECT_EQ(fresh.channelsRow()->current(), L"Grayscale");
}

TEST_F(HistogramSettingsViewTest, EachPaintClearsThePictureBeforeTheSubscriberDraws)
{
    // A size that gives the picture box room; showing it and running the posted events lets layout
    // and the first paints finish.
    view.resize(420, 760);
    view.show();
    run_posted();
    // Unsubscribed: a plain dark box.
    const QImage plain = painted();
    ASSERT_FALSE(plain.isNull());
    // Every third pixel in each direction is sampled, enough to catch any drawn area while keeping
    // the loop short.
    for (int y = 0; y < plain.height(); y += 3)
        for (int x = 0; x < plain.width(); x += 3)
            ASSERT_EQ(plain.pixel(x, y), qRgb(45, 45, 48)) << x << "," << y;

    std::vector<std::pair<int, int>> sizes;
    // The subscriber records the size it was given and paints a red 10 by 10 square at the origin.
    view.paintRequested.push_back([&](app::IViewBase*, kyrgx::Graphics* g, int width, int height) {
        sizes.emplace_back(width, height);
        g->setColorARGB(0xFFFF0000);
        g->fillRect(0, 0, 10, 10);
    });
    // Grabbing again repaints, so this time the subscriber runs inside a paint that has first
    // cleared the box.
    const QImage drawn = painted();
    ASSERT_FALSE(sizes.empty());
    // The last size handed over matches the picture box, so the subscriber draws in that box's own
    // coordinates.
    EXPECT_EQ(sizes.back(), std::make_pair(view.pictureBox()->width(), view.pictureBox()->height()));
    // Pixel (2,2) lies inside the red square and (20,20) outside it, where the cleared background
    // shows.
    EXPECT_EQ(drawn.pixel(2, 2), qRgb(255, 0, 0));
    EXPECT_EQ(drawn.pixel(20, 20), qRgb(45, 45, 48));
}

TEST_F(HistogramSettingsViewTest, ThePictureFillsTheDockButNeverGetsShorterThanItsLeast)
{
    view.resize(420, 900);
    view.show();
    run_posted();
    // The picture height with both pages open, above the minimum at this dock height.
    const int open = view.pictureFrame()->height();
    EXPECT_GT(open, QtHistogramSettingsView::kMinimumPictureHeight);

    // Collapsing the settings by their header gives the picture their room.
    const int gridHeight = view.grid()->height();
    // The header's pressed signal is emitted directly, which toggles the page's expand state.
    emit view.settingsPage()->headerButton()->pressed();
    run_posted();
    EXPECT_FALSE(view.settingsPage()->isExpanded());
    // The picture gains exactly the grid's former height, so collapsing hands it all the room that
    // was freed.
    EXPECT_EQ(view.pictureFrame()->height(), open + gridHeight);
    emit view.settingsPage()->headerButton()->pressed();
    run_posted();
    EXPECT_EQ(view.pictureFrame()->height(), open);

    // At 260 pixels the rest of the dock leaves less than the minimum, so the picture stops at
    // kMinimumPictureHeight.
    view.resize(420, 260);
    run_posted();
    EXPECT_EQ(view.pictureFrame()->height(), QtHistogramSettingsView::kMinimumPictureHeight);
}

// Frame threads ask for repaints while the GUI thread runs its loop; the
// paints happen on the GUI thread only.
TEST_F(HistogramSettingsViewTest, RepaintsRequestedFromFrameThreadsRunOnTheGuiThread)
{
    view.resize(420, 760);
    view.show();
    run_posted();
    // Atomics, because the test must cope with a subscriber that runs on any thread.
    std::atomic<int> paints{0};
    std::atomic<bool> offThread{false};
    // The GUI thread's id, taken before any frame thread starts; a paint on any other id sets
    // offThread.
    const std::thread::id gui = std::this_thread::get_id();
    view.paintRequested.push_back([&](app::IViewBase*, kyrgx::Graphics*, int, int) {
        if (std::this_thread::get_id() != gui)
            offThread = true;
        ++paints;
    });

    // Counts down as each of the four threads finishes its 500 repaint calls.
    std::atomic<int> running{4};
    std::vector<std::thread> frameThreads;
    for (int t = 0; t < 4; ++t)
        frameThreads.emplace_back([&] {
            for (int i = 0; i < 500; ++i)
                view.repaint();
            --running;
        });
    QElapsedTimer clock;
    clock.start();
    // Keeps the event loop turning until every thread is done and at least one paint has run, or
    // until the wait limit passes; each turn processes events for at most 5 ms.
    while ((running > 0 || paints == 0) && clock.elapsed() < kLimitMs)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    // Joined only after the loop, so the threads' requests were being handled while they ran.
    for (std::thread& thread : frameThreads)
        thread.join();
    // Runs what the last requests left posted before the checks.
    run_posted();

    EXPECT_GT(paints.load(), 0);
    EXPECT_FALSE(offThread.load());
}

// No frame comes (the camera is paused): a changed setting, or the settings
// of another camera, still reach the picture without anything covering it.
TEST_F(HistogramSettingsViewTest, ChangedSettingsAreDrawnWithoutAFrame)
{
    view.resize(420, 760);
    view.show();
    run_posted();
    // Holds the display mode a subscriber's histogram would hold: the displayModeChanged handler
    // updates it, and each paint copies it into drawn.
    std::wstring mode = L"Logarithmic"; // what the subscriber's histogram holds
    std::wstring drawn;
    int paints = 0;
    view.displayModeChanged.push_back([&](app::IViewBase*, const std::wstring& value) { mode = value; });
    view.paintRequested.push_back([&](app::IViewBase*, kyrgx::Graphics*, int, int) {
        drawn = mode;
        ++paints;
    });
    // The first paints of the shown dock are over.
    QElapsedTimer settle;
    settle.start();
    // Turns the loop for 200 ms so the paints of showing the dock are over before paints is reset
    // for each case.
    while (settle.elapsed() < 200)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);

    // The cases run in order and share state: after the first, mode stays Linear, so the
    // show-zeros and channels cases expect Linear too.
    const struct {
        const char* what;
        std::function<void()> change;
        std::wstring drawn;
    } cases[] = {
        {"display mode", [&] { view.displayModeRow()->comboBox()->setCurrentText("Linear"); }, L"Linear"},
        {"show zeros", [&] { view.showZerosRow()->click(); }, L"Linear"},
        {"channels", [&] { view.channelsRow()->comboBox()->setCurrentText("G"); }, L"Linear"},
        {"another camera's settings",
         [&] {
             // setState raises no displayModeChanged, so the test sets mode itself, as the
             // subscriber would on receiving another camera's settings.
             mode = L"Logarithmic";
             view.setState(false, L"Logarithmic", L"RGB");
         },
         L"Logarithmic"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Reset before the change, so only a paint that follows it counts.
        paints = 0;
        c.change();
        QElapsedTimer clock;
        clock.start();
        // Polls until a paint arrives or the wait limit passes.
        while (paints == 0 && clock.elapsed() < kLimitMs)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        EXPECT_GT(paints, 0) << "the picture was not drawn again";
        EXPECT_EQ(drawn, c.drawn);
    }
}

TEST_F(HistogramSettingsViewTest, ClosingRaisesClosedOnce)
{
    EventRecord<> closed;
    closed.watch(view.closed);
    // Closing the top-level view sends its close event; the recorder must see closed exactly once.
    view.close();
    EXPECT_EQ(closed.count(), 1u);
}
