// What a camera registers with its device controller and how it ends: LUT
// notifications, feature handlers, device loss, stopping a stream and closing
// whatever the camera answers.

#include "CameraLife.h"
#include "support/FileHelpers.h"
#include "support/LogCapture.h"

using namespace quorel::test;

namespace {

// From now on the camera refuses to drop notification handlers ("busy") and
// to close ("stuck").
void refuse_removal_and_close()
{
    ASSERT_GT(vsxsim_inject_fault(R"({"function": "vsx_prop_event_remove_notification", "count": -1,
                                      "code": 7, "message": "busy"})"),
              0);
    ASSERT_GT(vsxsim_inject_fault(R"({"function": "vsx_grabber_device_close", "count": -1, "code": 1,
                                      "message": "stuck"})"),
              0);
}

} // namespace

TEST_F(CameraLife, LutNotificationsReachTheEditorsHooks)
{
    LogCapture log;
    open(kGigeColor);
    EXPECT_EQ(controller->registeredNotifications(),
              (std::vector<std::string>{"LUTEnable", "LUTIndex", "LUTSelector", "LUTValue", "TriggerMode"}));

    std::mutex mutex;
    std::vector<std::string> seen;
    const auto note = [&](const std::string& text) {
        std::lock_guard lock(mutex);
        seen.push_back(text);
    };
    controller->onLutEnableChanged = [&](bool on) { note(on ? "enable on" : "enable off"); };
    ASSERT_TRUE(vsxsim_camera_write(kGigeColor, "LUTEnable", "true"));
    ASSERT_TRUE(vsxsim_flush(quorel::test::kDeliveryLimitMs));
    {
        // The selector's hook is empty: the enable hook is called all the same.
        std::lock_guard lock(mutex);
        EXPECT_FALSE(seen.empty());
        EXPECT_EQ(std::count(seen.begin(), seen.end(), "enable on"), static_cast<long>(seen.size()));
    }

    controller->onLutSelectorChanged = [&](const std::string& name) { note("selector " + name); };
    controller->onLutIndexChanged = [&](int64_t i) { note("index " + std::to_string(i)); };
    controller->onLutValueChanged = [&](int64_t v) { note("value " + std::to_string(v)); };
    ASSERT_TRUE(vsxsim_camera_write(kGigeColor, "LUTIndex", "7"));
    ASSERT_TRUE(vsxsim_flush(quorel::test::kDeliveryLimitMs));
    ASSERT_TRUE(vsxsim_camera_write(kGigeColor, "LUTSelector", "Green"));
    ASSERT_TRUE(vsxsim_flush(quorel::test::kDeliveryLimitMs));
    {
        std::lock_guard lock(mutex);
        EXPECT_NE(std::find(seen.begin(), seen.end(), "index 7"), seen.end());
        EXPECT_TRUE(std::any_of(seen.begin(), seen.end(),
                                [](const std::string& t) { return t.rfind("value ", 0) == 0; }));
        EXPECT_NE(std::find(seen.begin(), seen.end(), "selector Green"), seen.end());
        seen.clear();
    }

    // A value that cannot be read ends the handler with a log line, not an exception.
    ASSERT_GT(vsxsim_inject_fault(R"({"function": "vsx_prop_boolean_get_value", "feature": "LUTEnable",
                                      "count": -1, "message": "LUT busy"})"),
              0);
    ASSERT_TRUE(vsxsim_camera_write(kGigeColor, "LUTEnable", "false"));
    ASSERT_TRUE(vsxsim_flush(quorel::test::kDeliveryLimitMs));
    vsxsim_clear_faults();
    EXPECT_GE(log.count(spdlog::level::err, "LUT busy"), 1);
    {
        std::lock_guard lock(mutex);
        EXPECT_EQ(std::count(seen.begin(), seen.end(), "enable off"), 0);
    }

    // Emptied hooks are not called any more.
    controller->onLutEnableChanged = nullptr;
    controller->onLutSelectorChanged = nullptr;
    controller->onLutIndexChanged = nullptr;
    controller->onLutValueChanged = nullptr;
    {
        std::lock_guard lock(mutex);
        seen.clear();
    }
    ASSERT_TRUE(vsxsim_camera_write(kGigeColor, "LUTSelector", "Blue"));
    ASSERT_TRUE(vsxsim_flush(quorel::test::kDeliveryLimitMs));
    std::lock_guard lock(mutex);
    EXPECT_TRUE(seen.empty());
}

// A second registration for a name used to leave the first one behind: events
// came twice and the old handler outlived the close.
TEST_F(CameraLife, RegistrationsAreOnePerFeatureAndEndAtClose)
{
    open(kGigeColor);
    std::atomic<int> first{0}, second{0};
    controller->registerNotification("ExposureTime", [&](vsx::Property&) { ++first; });
    controller->registerNotification("ExposureTime", [&](vsx::Property&) { ++second; });
    EXPECT_EQ(sim_stats(kGigeColor)["registrations"]["ExposureTime"], 1);
    ASSERT_TRUE(vsxsim_camera_write(kGigeColor, "ExposureTime", "20000"));
    ASSERT_TRUE(vsxsim_flush(quorel::test::kDeliveryLimitMs));
    EXPECT_EQ(first, 0);
    EXPECT_EQ(second, 1);

    EXPECT_EQ(controller->registerNotification("NoSuchFeature", [](vsx::Property&) {}), nullptr);
    controller->unregisterNotification("NeverRegistered");
    controller->unregisterNotification("ExposureTime");
    EXPECT_EQ(sim_stats(kGigeColor)["registrations"].count("ExposureTime"), 0u);

    controller->closeDevice();
    EXPECT_TRUE(controller->registeredNotifications().empty());
    EXPECT_TRUE(sim_stats(kGigeColor)["registrations"].empty());
}

// The handlers used to reach the controller through a raw pointer: when the
// camera refused to drop them and to close while another owner kept it open,
// the next change on the camera called into the closed, then destroyed,
// controller (AddressSanitizer reports that as a use after free).
TEST_F(CameraLife, HandlersEndAtCloseWhateverTheCameraSays)
{
    LogCapture log;
    std::shared_ptr<vsx::Grabber> otherOwner = open_grabber(kGigeColor);
    controller->openGrabber(otherOwner);
    std::atomic<int> exposures{0}, selectors{0};
    controller->registerNotification("ExposureTime", [&](vsx::Property&) { ++exposures; });
    controller->onLutSelectorChanged = [&](const std::string&) { ++selectors; };
    ASSERT_TRUE(vsxsim_camera_write(kGigeColor, "ExposureTime", "20000"));
    ASSERT_TRUE(vsxsim_flush(quorel::test::kDeliveryLimitMs));
    ASSERT_EQ(exposures.load(), 1);

    refuse_removal_and_close();
    controller->closeDevice();
    vsxsim_clear_faults();
    ASSERT_TRUE(otherOwner->isDeviceOpen());
    ASSERT_FALSE(sim_stats(kGigeColor)["registrations"].empty()) << "the camera still holds the handlers";

    const auto changeOnTheCamera = [](const char* exposure, const char* triggerMode, const char* lut) {
        ASSERT_TRUE(vsxsim_camera_write(kGigeColor, "ExposureTime", exposure));
        ASSERT_TRUE(vsxsim_camera_write(kGigeColor, "TriggerMode", triggerMode));
        ASSERT_TRUE(vsxsim_camera_write(kGigeColor, "LUTSelector", lut));
        ASSERT_TRUE(vsxsim_flush(quorel::test::kDeliveryLimitMs));
    };
    changeOnTheCamera("30000", "On", "Green");
    EXPECT_EQ(exposures.load(), 1);
    EXPECT_EQ(selectors.load(), 0);
    EXPECT_FALSE(controller->isTriggerMode());

    controller.reset();
    changeOnTheCamera("40000", "Off", "Blue");
    EXPECT_EQ(exposures.load(), 1);
    otherOwner.reset();
}

TEST_F(CameraLife, LostCameraClosesCleanly)
{
    startRamp();
    deliver(kUsbMono, 1);
    ASSERT_TRUE(vsxsim_plug(kUsbMono, false));
    ASSERT_TRUE(vsxsim_flush(quorel::test::kDeliveryLimitMs));
    EXPECT_TRUE(controller->isDeviceLost());
    EXPECT_FALSE(controller->isDeviceOpen());
    EXPECT_EQ(error_text([&] { controller->checkDevice(); }), "device not valid.");
    EXPECT_NO_THROW(controller->closeDevice());
    EXPECT_FALSE(controller->grabber()->isDeviceOpen());
    EXPECT_FALSE(sim_stats(kUsbMono)["open"].get<bool>());
    ASSERT_TRUE(vsxsim_plug(kUsbMono, true));
}

// A camera that stops answering as open or valid (a flaky link, a driver in
// trouble) while it streams still has its stream stopped: stopping and closing
// stop it before they check the camera, so no frame thread is left running.
TEST_F(CameraLife, AStreamStopsWhateverTheCameraAnswers)
{
    const struct {
        const char* name;
        const char* failing;
        std::function<void(app::VideoDeviceController&)> stop;
    } rows[] = {
        {"stop, camera not valid", "vsx_grabber_is_device_valid", [](auto& c) { c.stopLive(); }},
        {"stop, camera not open", "vsx_grabber_is_device_open", [](auto& c) { c.stopLive(); }},
        {"close, camera not valid", "vsx_grabber_is_device_valid", [](auto& c) { c.closeDevice(); }},
        {"close, camera not open", "vsx_grabber_is_device_open", [](auto& c) { c.closeDevice(); }},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        LogCapture log;
        startRamp();
        deliver(kUsbMono, 1);
        const std::shared_ptr<vsx::Grabber> grabber = controller->grabber();
        const std::string fault =
            std::string(R"({"function": ")") + row.failing + R"(", "count": -1, "message": "no answer"})";
        ASSERT_GT(vsxsim_inject_fault(fault.c_str()), 0);
        try {
            row.stop(*controller);
        } catch (const std::exception&) {
            // Whether the call complains is not the point; the stream is.
        }
        vsxsim_clear_faults();
        EXPECT_FALSE(grabber->isStreaming());
        EXPECT_FALSE(controller->isLive());
        controller->closeDevice();
        controller = std::make_shared<app::VideoDeviceController>();
        controller->setClock([this] { return now.load(); });
    }
}

// Closing used to stop at the first failing step and leave the device open.
TEST_F(CameraLife, CloseGoesOnPastFailingSteps)
{
    LogCapture log;
    startRamp();
    controller->registerNotification("ExposureTime", [](vsx::Property&) {});
    refuse_removal_and_close();
    EXPECT_NO_THROW(controller->closeDevice());
    vsxsim_clear_faults();
    EXPECT_GE(log.count(spdlog::level::err, "busy"), 1);
    EXPECT_EQ(log.count(spdlog::level::err,
                        "VideoDeviceController::closeDevice() failed to close the device: stuck"),
              1);
    // The grabber is let go, which closes the device.
    EXPECT_EQ(controller->grabber(), nullptr);
    EXPECT_FALSE(sim_stats(kUsbMono)["open"].get<bool>());
}
