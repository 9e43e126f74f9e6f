// The last error, the caller-buffer protocols and handle checks.
#include "SimFixture.h"

#include <cstring>

using namespace simtest;

// A plain TEST without the fixture, so the library is never initialized and every call below meets
// code 5, LIBRARY_NOT_INITIALIZED.
TEST(LibraryInit, EveryCallFailsWithCode5BeforeInit)
{
    vsx_devenum* e = nullptr;
    EXPECT_FALSE(vsx_devenum_create(&e));
    EXPECT_EQ(last_error().code, VSX_ERROR_LIBRARY_NOT_INITIALIZED);
    EXPECT_EQ(last_error().message, "Library not initialized");
    // Calls that return a pointer report failure as nullptr and still set the last error.
    EXPECT_EQ(vsx_pixelformat_tostring(VSX_PIXELFORMAT_MONO8), nullptr);
    EXPECT_EQ(last_error().code, 5);
    vsx_grabber* g = nullptr;
    EXPECT_FALSE(vsx_grabber_create(&g));
    EXPECT_EQ(last_error().code, 5);
    // Unref of null is accepted for both handle kinds and leaves the stored code at 5.
    vsx_devenum_unref(nullptr); // accepted, no error change
    vsx_display_unref(nullptr);
    EXPECT_EQ(last_error().code, 5);
}

class Errors : public SimTest {};

TEST_F(Errors, SuccessClearsTheErrorButRefUnrefAndEqualsLeaveIt)
{
    start("gige-color");
    // 0x12345678 is not a pixel format the library accepts, giving NOT_SUPPORTED; this error must
    // then survive the ref, unref and equals calls below.
    EXPECT_EQ(vsx_pixelformat_tostring(0x12345678u), nullptr);
    EXPECT_EQ(last_error().code, VSX_ERROR_NOT_SUPPORTED);
    Info d = devinfo("52000003");
    ASSERT_TRUE(d);
    // bpp on the same value fails too and sets the same code again.
    EXPECT_FALSE(vsx_pixelformat_bpp(0x12345678u));
    vsx_devinfo_ref(d.get());
    vsx_devinfo_unref(d.get());
    // equals with null returns false without touching the last error.
    EXPECT_FALSE(vsx_devinfo_equals(d.get(), nullptr));
    EXPECT_EQ(last_error().code, VSX_ERROR_NOT_SUPPORTED); // untouched by ref, unref, equals
    // A successful call clears the error to code 0 and an empty message.
    EXPECT_STREQ(vsx_pixelformat_tostring(0x01080001u), "Mono8");
    EXPECT_EQ(last_error().code, 0);
    EXPECT_EQ(last_error().message, "");
}

TEST_F(Errors, LastErrorReadNeverChangesTheStoredError)
{
    start("gige-color");
    std::string long_message(300, 'm');
    // The rule makes vsx_grabber_create fail with code 9 and a 300-character message; inject_fault
    // returns a positive value when the rule is accepted and -1 when it is refused.
    ASSERT_GT(
        vsxsim_inject_fault(
            (R"({"function": "vsx_grabber_create", "code": 9, "message": ")" + long_message + "\"}").c_str()),
        0);
    vsx_grabber* g = nullptr;
    EXPECT_FALSE(vsx_grabber_create(&g));
    // The wrapper's first try: 256 bytes are too few for 301.
    char small[256];
    size_t size = sizeof small;
    int code = 0;
    // A short buffer fails but still returns the code and sets size to 301 (300 characters plus
    // terminator), and reading does not replace the stored error with a buffer error.
    EXPECT_FALSE(vsx_get_last_error(&code, small, &size));
    EXPECT_EQ(size, 301u);
    EXPECT_EQ(code, 9);
    std::string text(size, '\0');
    // text holds exactly 301 bytes, so the second read fits; c_str() stops at the terminator for
    // the comparison.
    EXPECT_TRUE(vsx_get_last_error(&code, text.data(), &size));
    EXPECT_EQ(std::string(text.c_str()), long_message);
    // Code only, twice: still the same.
    code = 0;
    // With null buffer and size only the code is returned, and the call succeeds.
    EXPECT_TRUE(vsx_get_last_error(&code, nullptr, nullptr));
    EXPECT_EQ(code, 9);
}

TEST_F(Errors, StringBuffersAreExactAtTheWrappersFirstTries)
{
    start("gige-color");
    Grabber g = open("52000003");
    Map m = device_map(g.get());
    Prop text = find(m.get(), "DiagLongText");
    struct Row {
        size_t length;
        size_t buffer;
        bool first_try_fits;
    };
    // Each row pairs a text length with a first-try buffer; a buffer fits only if it has room for
    // the terminator, so 127 characters fit in 128 bytes and 128 do not.
    for (Row row : {Row{127, 128, true}, Row{128, 128, false}, Row{255, 256, true}, Row{256, 256, false}}) {
        // 256 characters exceed the feature's 255 limit, which the end of the test checks
        // separately.
        if (row.length > 255)
            continue; // longer than the feature allows
        std::string value(row.length, 'v');
        ASSERT_TRUE(vsx_prop_string_set_value(text.get(), value.data(), value.size()));
        std::vector<char> buf(row.buffer, '#');
        size_t size = buf.size();
        bool ok = vsx_prop_string_get_value(text.get(), buf.data(), &size);
        EXPECT_EQ(ok, row.first_try_fits) << row.length;
        // Whether or not it fits, size comes back as length + 1, which is the exact size for the
        // retry.
        EXPECT_EQ(size, row.length + 1);
        if (!ok) {
            EXPECT_EQ(last_error().code, VSX_ERROR_BUFFER_TOO_SMALL);
            EXPECT_EQ(buf[0], '#'); // nothing written
            buf.assign(size, '#');
            ASSERT_TRUE(vsx_prop_string_get_value(text.get(), buf.data(), &size));
        }
        EXPECT_EQ(std::string(buf.data()), value);
        // Through the map as well, and a null buffer asks for the size.
        size_t needed = 0;
        EXPECT_TRUE(vsx_propmap_get_value_string(m.get(), "DiagLongText", nullptr, &needed));
        EXPECT_EQ(needed, row.length + 1);
    }
    // 256 characters are one past the limit, so the write fails with OUT_OF_RANGE.
    std::string too_long(256, 'x');
    EXPECT_FALSE(vsx_prop_string_set_value(text.get(), too_long.data(), too_long.size()));
    EXPECT_EQ(last_error().code, VSX_ERROR_OUT_OF_RANGE);
}

TEST_F(Errors, NullAndWrongKindHandlesFailWithCode3)
{
    start("gige-color");
    Grabber g = open("52000003");
    Map m = device_map(g.get());
    // A null handle makes get_type return 0 with INVALID_PARAMETER.
    EXPECT_EQ(vsx_prop_get_type(nullptr), 0);
    EXPECT_EQ(last_error().code, VSX_ERROR_INVALID_PARAMETER);
    // A map handle cast to a prop or a grabber is recognized as the wrong kind and refused with
    // INVALID_PARAMETER rather than read as that type.
    EXPECT_EQ(vsx_prop_get_name(reinterpret_cast<vsx_prop*>(m.get())), nullptr);
    EXPECT_EQ(last_error().code, VSX_ERROR_INVALID_PARAMETER);
    EXPECT_FALSE(vsx_grabber_is_streaming(reinterpret_cast<vsx_grabber*>(m.get())));
    EXPECT_EQ(last_error().code, VSX_ERROR_INVALID_PARAMETER);
    int64_t v = 0;
    EXPECT_FALSE(vsx_propmap_get_value_int64(nullptr, "Width", &v));
    EXPECT_EQ(last_error().code, VSX_ERROR_INVALID_PARAMETER);
}

TEST_F(Errors, FaultRulesSkipCountAndMatchIndex)
{
    start();
    // The rule matches only index 1; skip 1 lets the first matching call pass, count 2 fails the
    // next two with code 4 and message "gone", and later calls pass again.
    ASSERT_GT(
        vsxsim_inject_fault(R"({"function": "vsx_devenum_get_devinfo", "index": 1, "skip": 1, "count": 2,
                                     "code": 4, "message": "gone"})"),
        0);
    vsx_devenum* e = nullptr;
    ASSERT_TRUE(vsx_devenum_create(&e));
    Enum owned(e);
    std::vector<bool> results;
    for (int round = 0; round < 4; ++round) {
        vsx_devinfo* d = nullptr;
        bool ok = vsx_devenum_get_devinfo(e, 1, &d);
        results.push_back(ok);
        vsx_devinfo_unref(d);
        vsx_devinfo* other = nullptr;
        // Calls for index 0 do not match the rule and so never use up its skip or count.
        EXPECT_TRUE(vsx_devenum_get_devinfo(e, 0, &other)); // another index is never hit
        vsx_devinfo_unref(other);
    }
    // Round 0 was skipped, rounds 1 and 2 failed, and round 3 came after the count ran out.
    EXPECT_EQ(results, (std::vector<bool>{true, false, false, true}));
    vsxsim_clear_faults();
}

TEST_F(Errors, FaultRulesWithNumbersTheirFieldsCannotHoldAreRefusedWhole)
{
    start("usb-color", "fast");
    struct Case {
        const char* rule;
        const char* error;
    };
    // Each rule holds a value its field cannot take: a fraction, a boolean, a probability outside
    // 0 to 1, past int32 for code and callbackDelayMs (1e20, 4294967297 = 2^32 + 1, -3e9), or past
    // int64 for index (9223372036854775808 = INT64_MAX + 1).
    const Case cases[] = {
        {R"({"function": "vsx_devenum_get_devinfo", "count": 1.5})",
         "fault rule: 'count' must be a whole number from -9223372036854775808 to 9223372036854775807"},
        {R"({"function": "vsx_devenum_get_devinfo", "code": 1e20})",
         "fault rule: 'code' must be a whole number from -2147483648 to 2147483647"},
        {R"({"function": "vsx_devenum_get_devinfo", "code": 4294967297})",
         "fault rule: 'code' must be a whole number from -2147483648 to 2147483647"},
        {R"({"function": "vsx_devenum_get_devinfo", "index": 9223372036854775808})",
         "fault rule: 'index' must be a whole number from -9223372036854775808 to 9223372036854775807"},
        {R"({"serial": "41000001", "callbackDelayMs": -3e9})",
         "fault rule: 'callbackDelayMs' must be a whole number from -2147483648 to 2147483647"},
        {R"({"function": "vsx_devenum_get_devinfo", "skip": true})", "fault rule: 'skip' has the wrong type"},
        // A probability past 1 would drop every frame, one below 0 none.
        {R"({"serial": "41000001", "dropProbability": 1e308})",
         "fault rule: 'dropProbability' must be a number from 0 to 1"},
        {R"({"serial": "41000001", "dropProbability": -1e308})",
         "fault rule: 'dropProbability' must be a number from 0 to 1"},
        {R"({"serial": "41000001", "dropProbability": 1.0000001})",
         "fault rule: 'dropProbability' must be a number from 0 to 1"},
        // The device-level part of a rule goes with the rest.
        {R"({"serial": "41000001", "deviceLostAfterFrames": 0, "function": "vsx_devenum_get_devinfo",
             "skip": 0.5})",
         "fault rule: 'skip' must be a whole number from -9223372036854775808 to 9223372036854775807"},
    };
    // Each refusal returns -1 with INVALID_PARAMETER and the exact message naming the field and
    // its range.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.rule);
        EXPECT_EQ(vsxsim_inject_fault(c.rule), -1);
        EXPECT_EQ(last_error().code, VSX_ERROR_INVALID_PARAMETER);
        EXPECT_EQ(last_error().message, c.error);
    }

    vsx_devenum* e = nullptr;
    ASSERT_TRUE(vsx_devenum_create(&e));
    Enum owned(e);
    vsx_devinfo* d = nullptr;
    // Nothing from the refused rules remains; the last rule's device part (deviceLostAfterFrames
    // 0) must be gone too, which the stream below checks by getting two frames on a still-valid
    // device.
    EXPECT_TRUE(vsx_devenum_get_devinfo(e, 0, &d)) << "no rule was added";
    vsx_devinfo_unref(d);
    Grabber g = open("41000001");
    Listener listener;
    ASSERT_TRUE(vsx_grabber_stream_setup(g.get(), listener.sink(), nullptr, true));
    EXPECT_TRUE(listener.wait_frames(2)) << "the camera is not lost after no frame";
    EXPECT_TRUE(vsx_grabber_is_device_valid(g.get()));
    EXPECT_TRUE(vsx_grabber_stream_stop(g.get()));

    // Whole numbers written as decimals are taken.
    ASSERT_GT(vsxsim_inject_fault(R"({"function": "vsx_devenum_get_devinfo", "count": 1.0, "code": 4e0})"),
              0);
    // count 1 fails this one call with code 4; 1.0 and 4e0 are whole numbers and are accepted, so
    // the next call passes.
    EXPECT_FALSE(vsx_devenum_get_devinfo(e, 0, &d));
    EXPECT_EQ(last_error().code, 4);
    EXPECT_TRUE(vsx_devenum_get_devinfo(e, 0, &d));
    vsx_devinfo_unref(d);
    vsxsim_clear_faults();
}
