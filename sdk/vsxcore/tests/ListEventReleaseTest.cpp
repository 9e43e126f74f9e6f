// Releasing an enumerator while its device-list-changed callback runs and
// takes a reference of its own (as the program's wrapper does).
#include "SimFixture.h"

#include <future>
#include <nlohmann/json.hpp>

using namespace simtest;

namespace {

struct BorrowingCallback {
    std::mutex mutex;
    std::condition_variable changed;
    bool inside = false;
    bool proceed = false;
    std::atomic<int> calls{0};
    std::atomic<int> released{0};

    static void on_changed(vsx_devenum* e, void* context)
    {
        auto* self = static_cast<BorrowingCallback*>(context);
        std::unique_lock<std::mutex> lock(self->mutex);
        self->inside = true;
        self->changed.notify_all();
        self->changed.wait(lock, [self] { return self->proceed; });
        vsx_devenum_ref(e);
        vsx_devenum_unref(e);
        ++self->calls;
    }
    static void on_release(void* context) { ++static_cast<BorrowingCallback*>(context)->released; }
};

int external_enumerators()
{
    return nlohmann::json::parse(stats())["liveReferences"]["devenum"].get<int>();
}

} // namespace

class ListEventRelease : public SimTest {};

// The owner's last release does not wait for a call in flight: the call holds
// the enumerator until it returns, so a reference the program takes and gives
// back in it cannot end the enumerator a second time (two ends raced before,
// and one of them wrote into the deleted enumerator).
TEST_F(ListEventRelease, ACallbackInFlightKeepsTheEnumeratorUntilItReturns)
{
    start("usb-color");
    vsx_devenum* e = nullptr;
    ASSERT_TRUE(vsx_devenum_create(&e));
    BorrowingCallback callback;
    ASSERT_TRUE(vsx_devenum_event_add_device_list_changed(e, &BorrowingCallback::on_changed, &callback,
                                                          &BorrowingCallback::on_release));
    ASSERT_TRUE(vsxsim_plug("41000001", false));
    {
        std::unique_lock<std::mutex> lock(callback.mutex);
        ASSERT_TRUE(callback.changed.wait_for(lock, std::chrono::milliseconds(kDeliveryLimitMs),
                                              [&] { return callback.inside; }));
    }
    auto owner = std::async(std::launch::async, [e] { vsx_devenum_unref(e); });
    const bool ownerReturned =
        owner.wait_for(std::chrono::milliseconds(kDeliveryLimitMs)) == std::future_status::ready;
    EXPECT_TRUE(ownerReturned) << "the owner's release waited for the callback";
    EXPECT_EQ(external_enumerators(), 0);
    EXPECT_EQ(callback.released.load(), 0); // the call still holds the enumerator
    EXPECT_EQ(nlohmann::json::parse(stats())["deviceListRegistrations"].get<int>(), 1);
    {
        std::lock_guard<std::mutex> lock(callback.mutex);
        callback.proceed = true;
    }
    callback.changed.notify_all();
    owner.wait();
    ASSERT_TRUE(vsxsim_flush(kDeliveryLimitMs));
    EXPECT_EQ(callback.calls.load(), 1);
    EXPECT_EQ(callback.released.load(), 1);
    EXPECT_EQ(external_enumerators(), 0);
    EXPECT_EQ(nlohmann::json::parse(stats())["deviceListRegistrations"].get<int>(), 0);
    ASSERT_TRUE(vsxsim_plug("41000001", true));
    ASSERT_TRUE(vsxsim_flush(kDeliveryLimitMs));
    EXPECT_EQ(callback.calls.load(), 1);
}
