// The dialog's registration for device-list changes, which arrive on the
// library's own thread.
#include "DialogFixture.h"

#include "device/Grabber.h"
#include "dialogs/DeviceEnumeration.h"
#include "dialogs/DeviceSelectionDlg.h"
#include "support/WaitLimit.h"

#include <QCoreApplication>
#include <QTest>
#include <QTreeWidget>
#include <atomic>
#include <thread>

using namespace quorel::test;

namespace {

class ListChangeCounter : public QObject {
public:
    // The number of kDeviceListChangedEvent events delivered so far; any other custom event type
    // leaves it unchanged.
    int events = 0;

protected:
    void customEvent(QEvent* event) override
    {
        if (event->type() == kDeviceListChangedEvent)
            ++events;
    }
};

class DeviceListEvents : public DialogTest {};

} // namespace

// A worker thread keeps posting through the guard while the main thread detaches it, drains the
// queue and then destroys the target, checking that only posts made before the detach arrive.
TEST(DeviceListChangedGuardTest, PostsFromAnyThreadUntilDetached)
{
    auto target = std::make_unique<ListChangeCounter>();
    DeviceListChangedGuard guard(target.get());
    std::atomic<int> posted{0};
    std::atomic<bool> stop{false};
    std::thread library([&] {
        while (!stop) {
            guard.post();
            ++posted;
        }
    });
    // Waits until at least 100 posts exist, so the drain below has events to count.
    while (posted < 100)
        std::this_thread::yield();
    guard.detach(); // from here on nothing reaches the target
    const int before = posted;
    // Only this counter's queued events of this type are dispatched, on the main thread.
    QCoreApplication::sendPostedEvents(target.get(), kDeviceListChangedEvent);
    const int delivered = target->events;
    EXPECT_GE(delivered, 100);
    EXPECT_LE(delivered, before + 1); // at most the post that was under way
    // The target is destroyed while posting goes on; another 100 posts through the detached guard
    // are let through before the thread is stopped.
    target.reset();
    while (posted < before + 100)
        std::this_thread::yield();
    stop = true;
    library.join();
    // Dispatches anything still queued before the test ends.
    QCoreApplication::sendPostedEvents();
}

TEST_F(DeviceListEvents, TheRegistrationLivesExactlyAsLongAsTheDialog)
{
    // The simulator's count: none before the dialog is built, one while it exists, none after its
    // destructor.
    EXPECT_EQ(device_list_registrations(), 0);
    {
        vsx::Grabber grabber;
        DeviceSelectionDlg dialog(nullptr, &grabber, {});
        EXPECT_EQ(device_list_registrations(), 1);
        // Unplugging one of the two USB cameras leaves a single child under the first interface
        // once the change is delivered.
        ASSERT_TRUE(vsxsim_plug("41000001", false));
        EXPECT_TRUE(QTest::qWaitFor([&] { return dialog.tree()->topLevelItem(0)->childCount() == 1; },
                                    quorel::test::kWaitLimitMs));
        // A change whose event is still queued when the dialog goes is dropped with it.
        ASSERT_TRUE(vsxsim_plug("41000001", true));
        // The replug's notification is delivered and its Qt event is still queued when the scope
        // ends and the dialog is destroyed.
        ASSERT_TRUE(vsxsim_flush(quorel::test::kDeliveryLimitMs));
    }
    EXPECT_EQ(device_list_registrations(), 0);
    // Dispatching the leftover event after the dialog is gone must not reach it.
    QCoreApplication::sendPostedEvents();
}

TEST_F(DeviceListEvents, DialogsComeAndGoWhileTheListKeepsChanging)
{
    std::atomic<bool> stop{false};
    // Toggles the camera as fast as it can and leaves it present at the end, so the default set is
    // whole again.
    std::thread plugging([&] {
        for (bool present = false; !stop; present = !present)
            vsxsim_plug("41000001", present);
        vsxsim_plug("41000001", true);
    });
    for (int round = 0; round < 20; ++round) {
        // Each round builds a dialog while changes arrive, lets processEvents deliver some of
        // them, then destroys it.
        DeviceSelectionDlg dialog(nullptr, nullptr, {});
        QCoreApplication::processEvents();
        EXPECT_FALSE(dialog.failed()) << dialog.errorText();
    }
    stop = true;
    plugging.join();
    settle();
    // After the queue has settled, no dialog's registration remains.
    EXPECT_EQ(device_list_registrations(), 0);
}
