// Enumeration, interfaces, reachability, force IP, drivers and device-list events.
#include "SimFixture.h"

#include <atomic>
#include <chrono>

using namespace simtest;

// Adds nothing to SimTest; each test here calls start() first, with no arguments for the
// five-camera set or with a comma-separated camera list.
class Enumeration : public SimTest {};

namespace {
// Counts device-list-changed callbacks and releases of the callback context, so a test can check
// that exactly one event came per change and one release came per registration.
struct ListEvents {
    // Atomic so the test thread reads a consistent count whichever thread delivers the callbacks.
    std::atomic<int> calls{0};
    std::atomic<int> released{0};
    // ctx is the ListEvents given at registration; the enumerator argument is not used.
    static void on_changed(vsx_devenum*, void* ctx) { ++static_cast<ListEvents*>(ctx)->calls; }
    // Registered as the release function; the tests expect it to run once, when the enumerator is
    // unreffed, and not for each event.
    static void on_release(void* ctx) { ++static_cast<ListEvents*>(ctx)->released; }
};

// A failed get is an EXPECT and not an ASSERT, so the test goes on with an Itf that holds null and
// fails at the next check instead of stopping here.
Itf interface_at(vsx_devenum* e, int index)
{
    vsx_devitf* i = nullptr;
    EXPECT_TRUE(vsx_devenum_get_devitf(e, index, &i));
    return Itf(i);
}

// Same pattern as interface_at: a failure is recorded and a Map holding null is returned.
Map interface_map(vsx_devitf* i)
{
    vsx_propmap* m = nullptr;
    EXPECT_TRUE(vsx_devitf_get_property_map(i, &m));
    return Map(m);
}
} // namespace

TEST_F(Enumeration, ListsCamerasInInterfaceOrderWithTheirIdentities)
{
    start();
    vsx_devenum* e = nullptr;
    ASSERT_TRUE(vsx_devenum_create(&e));
    Enum owned(e);
    ASSERT_TRUE(vsx_devenum_update_device_list(e));
    // The default start() yields five cameras, listed by interface: two USB3, two GigE, then the
    // analog one.
    ASSERT_EQ(vsx_devenum_get_device_count(e), 5);
    struct Row {
        const char* model;
        const char* serial;
        const char* unique;
        const char* user;
    };
    // Unique names join model and serial with '-' except the analog camera, which uses ':'; only
    // the second camera carries a user ID.
    const Row rows[] = {{"QU3-C13B", "41000001", "QU3-C13B-41000001", ""},
                        {"QU3-M50M", "41000002", "QU3-M50M-41000002", "mono-left"},
                        {"QGE-C16X", "52000003", "QGE-C16X-52000003", ""},
                        {"QGE-M13", "52000004", "QGE-M13-52000004", ""},
                        {"QAN-V1", "63000005", "QAN-V1:63000005", ""}};
    for (int i = 0; i < 5; ++i) {
        vsx_devinfo* d = nullptr;
        ASSERT_TRUE(vsx_devenum_get_devinfo(e, i, &d));
        Info info(d);
        EXPECT_STREQ(vsx_devinfo_get_model_name(d), rows[i].model);
        EXPECT_STREQ(vsx_devinfo_get_serial(d), rows[i].serial);
        EXPECT_STREQ(vsx_devinfo_get_unique_name(d), rows[i].unique);
        EXPECT_STREQ(vsx_devinfo_get_user_id(d), rows[i].user);
        // Equal across enumerations, not by pointer.
        Info again = devinfo(rows[i].serial);
        EXPECT_NE(again.get(), d);
        EXPECT_TRUE(vsx_devinfo_equals(again.get(), d));
    }
    vsx_devinfo* d = nullptr;
    // Index 5 is one past the last camera, so the call fails with NOT_FOUND rather than clamping
    // to the end.
    EXPECT_FALSE(vsx_devenum_get_devinfo(e, 5, &d));
    EXPECT_EQ(last_error().code, VSX_ERROR_NOT_FOUND);

    ASSERT_TRUE(vsx_devenum_update_interface_list(e));
    ASSERT_EQ(vsx_devenum_get_interface_count(e), 3);
    // Interfaces come USB3, GigE, analog; the second member is the value vsx_devitf_get_tl_type
    // must return for each.
    const std::pair<const char*, int> interfaces[] = {
        {"USB3 Vision Host 0", 2}, {"GigE Vision eth-sim0", 1}, {"Video Capture Interface", 0}};
    for (int i = 0; i < 3; ++i) {
        Itf itf = interface_at(e, i);
        EXPECT_STREQ(vsx_devitf_get_display_name(itf.get()), interfaces[i].first);
        EXPECT_EQ(vsx_devitf_get_tl_type(itf.get()), interfaces[i].second);
        // Fetching the same index again gives a handle that compares equal to the first.
        Itf same = interface_at(e, i);
        EXPECT_TRUE(vsx_devitf_equals(itf.get(), same.get()));
    }
}

TEST_F(Enumeration, DeviceSelectorAddressesTheInterfacesDevices)
{
    start();
    vsx_devenum* e = nullptr;
    ASSERT_TRUE(vsx_devenum_create(&e));
    Enum owned(e);
    // Index 1 is the GigE interface; its own device list is updated here, and the enumerator's
    // device list is never updated in this test.
    Itf gige = interface_at(e, 1);
    ASSERT_TRUE(vsx_devitf_update_device_list(gige.get()));
    ASSERT_EQ(vsx_devitf_get_device_count(gige.get()), 2);
    Map m = interface_map(gige.get());
    EXPECT_EQ(get_text(m.get(), "InterfaceDisplayName"), "GigE Vision eth-sim0");
    EXPECT_EQ(get_int(m.get(), "MaximumTransmissionUnit"), 9000);
    struct Row {
        const char* serial;
        const char* ip;
        const char* mask;
        const char* mac;
        const char* status;
    };
    const Row rows[] = {{"52000003", "192.0.2.50", "255.255.255.0", "00:07:48:0a:0b:0c", "Reachable"},
                        {"52000004", "203.0.113.77", "255.255.255.0", "00:07:48:0a:0b:0d", "NotReachable"}};
    for (int i = 0; i < 2; ++i) {
        // DeviceSelector chooses which device the interface map's Device and GevDevice features
        // describe, so it is written before each row's reads.
        set_int(m.get(), "DeviceSelector", i);
        vsx_devinfo* d = nullptr;
        ASSERT_TRUE(vsx_devitf_get_devinfo(gige.get(), i, &d));
        Info info(d);
        EXPECT_STREQ(vsx_devinfo_get_serial(d), rows[i].serial);
        EXPECT_EQ(get_text(m.get(), "DeviceSerialNumber"), rows[i].serial);
        EXPECT_EQ(get_text(m.get(), "DeviceVendorName"), "SimCam");
        EXPECT_EQ(get_text(m.get(), "GevDeviceIPAddress"), rows[i].ip);
        EXPECT_EQ(get_text(m.get(), "GevDeviceSubnetMask"), rows[i].mask);
        // The same feature reads as dotted text and as one integer: 0xFFFFFF00 is 255.255.255.0.
        EXPECT_EQ(get_int(m.get(), "GevDeviceSubnetMask"), 0xFFFFFF00);
        EXPECT_EQ(get_text(m.get(), "GevDeviceMACAddress"), rows[i].mac);
        EXPECT_EQ(get_text(m.get(), "DeviceReachableStatus"), rows[i].status);
    }
    // Interface subnets, the second one with a non-contiguous mask.
    set_int(m.get(), "GevInterfaceSubnetSelector", 1);
    EXPECT_EQ(get_text(m.get(), "GevInterfaceSubnetIPAddress"), "198.51.100.1");
    EXPECT_EQ(get_text(m.get(), "GevInterfaceSubnetMask"), "255.255.0.255");
    // Only two devices are listed on this interface, so selector value 2 is refused as
    // OUT_OF_RANGE.
    EXPECT_FALSE(vsx_propmap_set_value_int64(m.get(), "DeviceSelector", 2));
    EXPECT_EQ(last_error().code, VSX_ERROR_OUT_OF_RANGE);
}

TEST_F(Enumeration, ForceIpMakesTheUnreachableCameraOpenable)
{
    // Only the two GigE cameras are started; 52000004 begins unreachable, so opening it fails with
    // NOT_REACHABLE.
    start("gige-color,gige-unreachable");
    vsx_grabber* g = nullptr;
    ASSERT_TRUE(vsx_grabber_create(&g));
    Grabber grabber(g);
    Info d = devinfo("52000004");
    EXPECT_FALSE(vsx_grabber_device_open(g, d.get()));
    EXPECT_EQ(last_error().code, VSX_ERROR_NOT_REACHABLE);

    vsx_devenum* e = nullptr;
    ASSERT_TRUE(vsx_devenum_create(&e));
    Enum owned(e);
    ListEvents events;
    // Registered before the force, so the change in reachability can be counted as exactly one
    // list event.
    ASSERT_TRUE(vsx_devenum_event_add_device_list_changed(e, &ListEvents::on_changed, &events,
                                                          &ListEvents::on_release));
    Itf gige = interface_at(e, 1);
    Map m = interface_map(gige.get());
    set_int(m.get(), "DeviceSelector", 1);
    // The force values start as the device's current ones.
    EXPECT_EQ(get_text(m.get(), "GevDeviceForceIPAddress"), "203.0.113.77");
    set_text(m.get(), "GevDeviceForceSubnetMask", "255.0.255.0");
    EXPECT_FALSE(vsx_propmap_execute_command(m.get(), "GevDeviceForceIP"));
    EXPECT_EQ(last_error().code, VSX_ERROR_INVALID_PARAMETER); // non-contiguous mask
    // Address, mask and gateway all go into 192.0.2.x; after the command the camera reports
    // Reachable and its new address through the same selector.
    set_text(m.get(), "GevDeviceForceIPAddress", "192.0.2.77");
    set_text(m.get(), "GevDeviceForceSubnetMask", "255.255.255.0");
    set_text(m.get(), "GevDeviceForceGateway", "192.0.2.1");
    ASSERT_TRUE(vsx_propmap_execute_command(m.get(), "GevDeviceForceIP")) << last_error().message;
    EXPECT_EQ(get_text(m.get(), "DeviceReachableStatus"), "Reachable");
    EXPECT_EQ(get_text(m.get(), "GevDeviceIPAddress"), "192.0.2.77");
    // The list event is delivered asynchronously; flushing waits up to kDeliveryLimitMs, so the
    // count read afterwards is final.
    ASSERT_TRUE(vsxsim_flush(kDeliveryLimitMs));
    EXPECT_EQ(events.calls.load(), 1);
    EXPECT_TRUE(vsx_grabber_device_open(g, d.get())) << last_error().message;
    // An open camera cannot be forced.
    EXPECT_FALSE(vsx_propmap_execute_command(m.get(), "GevDeviceForceIP"));
    EXPECT_EQ(last_error().code, VSX_ERROR_DEVICE_BUSY);
    EXPECT_TRUE(vsx_grabber_device_close(g));
}

TEST_F(Enumeration, DriverSwitchAndExclusiveOpen)
{
    start("usb-color,usb-mono16");
    // Marks the mono camera's driver as incompatible, which opening reports as NOT_REACHABLE with
    // the message "Incompatible driver".
    ASSERT_TRUE(vsxsim_set_driver_status("41000002", "IncompatibleDriver"));
    vsx_grabber* g = nullptr;
    ASSERT_TRUE(vsx_grabber_create(&g));
    Grabber grabber(g);
    Info mono = devinfo("41000002");
    EXPECT_FALSE(vsx_grabber_device_open(g, mono.get()));
    EXPECT_EQ(last_error().code, VSX_ERROR_NOT_REACHABLE);
    EXPECT_EQ(last_error().message, "Incompatible driver");

    vsx_devenum* e = nullptr;
    ASSERT_TRUE(vsx_devenum_create(&e));
    Enum owned(e);
    ListEvents events;
    ASSERT_TRUE(vsx_devenum_event_add_device_list_changed(e, &ListEvents::on_changed, &events,
                                                          &ListEvents::on_release));
    Itf usb = interface_at(e, 0);
    Map m = interface_map(usb.get());
    set_int(m.get(), "DeviceSelector", 1);
    EXPECT_EQ(get_text(m.get(), "DeviceReachableStatus"), "IncompatibleDriver");
    // Installing the driver finishes asynchronously; only after the flush does the status read
    // Reachable and the single list event appear.
    ASSERT_TRUE(vsx_propmap_execute_command(m.get(), "DeviceInstallCompatibleDriver"));
    ASSERT_TRUE(vsxsim_flush(kDeliveryLimitMs));
    EXPECT_EQ(get_text(m.get(), "DeviceReachableStatus"), "Reachable");
    EXPECT_EQ(events.calls.load(), 1);
    ASSERT_TRUE(vsx_grabber_device_open(g, mono.get())) << last_error().message;

    // A second grabber finds the camera busy; the first one cannot open twice.
    vsx_grabber* g2 = nullptr;
    ASSERT_TRUE(vsx_grabber_create(&g2));
    Grabber second(g2);
    // The camera is held by g, so a second grabber gets DEVICE_BUSY.
    EXPECT_FALSE(vsx_grabber_device_open(g2, mono.get()));
    EXPECT_EQ(last_error().code, VSX_ERROR_DEVICE_BUSY);
    // Opening again on the grabber that already holds the camera is INVALID_STATE, a different
    // error from the other grabber's DEVICE_BUSY.
    EXPECT_FALSE(vsx_grabber_device_open(g, mono.get()));
    EXPECT_EQ(last_error().code, VSX_ERROR_INVALID_STATE);
}

TEST_F(Enumeration, OneListEventPerChangeAndNoneAfterTheEnumeratorIsReleased)
{
    start();
    // The enumerator is left unwrapped so the test can unref it at a chosen point and then check
    // that no more events arrive.
    vsx_devenum* e = nullptr;
    ASSERT_TRUE(vsx_devenum_create(&e));
    ListEvents events;
    ASSERT_TRUE(vsx_devenum_event_add_device_list_changed(e, &ListEvents::on_changed, &events,
                                                          &ListEvents::on_release));
    // Unplugging is one change and gives one event; the device count reflects it only after
    // update_device_list.
    ASSERT_TRUE(vsxsim_plug("41000001", false));
    ASSERT_TRUE(vsxsim_flush(kDeliveryLimitMs));
    EXPECT_EQ(events.calls.load(), 1);
    ASSERT_TRUE(vsx_devenum_update_device_list(e));
    EXPECT_EQ(vsx_devenum_get_device_count(e), 4);
    // A user ID written on the camera changes a listed field.
    {
        Grabber g = open("41000002");
        Map m = device_map(g.get());
        // Writing DeviceUserID changes a field shown in the device list, so it counts as a list
        // change too, giving the second event.
        set_text(m.get(), "DeviceUserID", "mono-right");
        ASSERT_TRUE(vsxsim_flush(kDeliveryLimitMs));
        EXPECT_EQ(events.calls.load(), 2);
        EXPECT_STREQ(vsx_devinfo_get_user_id(devinfo("41000002").get()), "mono-right");
    }
    ASSERT_TRUE(vsxsim_plug("41000001", true));
    ASSERT_TRUE(vsxsim_flush(kDeliveryLimitMs));
    EXPECT_EQ(events.calls.load(), 3);
    // Releasing the enumerator calls on_release once; the unplug that follows must not raise the
    // change count above 3.
    vsx_devenum_unref(e);
    EXPECT_EQ(events.released.load(), 1);
    ASSERT_TRUE(vsxsim_plug("41000001", false));
    ASSERT_TRUE(vsxsim_flush(kDeliveryLimitMs));
    EXPECT_EQ(events.calls.load(), 3);
    EXPECT_EQ(events.released.load(), 1);
}
