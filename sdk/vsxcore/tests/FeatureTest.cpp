// The feature model: identity, order, ranges and their dependencies, binning
// probes, look-up tables, user sets, texts and locks.
#include "SimFixture.h"

#include <algorithm>

using namespace simtest;

class Features : public SimTest {};

namespace {

// The program's probe of binning choices: every combination written and read back.
std::vector<std::pair<int64_t, int64_t>> probe_pairs(vsx_propmap* m, const char* hname, const char* vname)
{
    // Returns an empty list if either name is missing or not an Integer; otherwise every pair of
    // valid values is written h first, and only pairs where both writes succeed and both read back
    // unchanged are kept, so a pair that one write adjusts or refuses is left out.
    vsx_prop* h = nullptr;
    vsx_prop* v = nullptr;
    std::vector<std::pair<int64_t, int64_t>> out;
    if (!vsx_propmap_find_integer(m, hname, &h) || !vsx_propmap_find_integer(m, vname, &v))
        return out;
    auto values = [](vsx_prop* p) {
        size_t n = 0;
        // Two-call pattern: a null buffer asks for the count, then a buffer of that size receives
        // the values; return values are not checked.
        vsx_prop_integer_get_valid_value_set(p, nullptr, &n);
        std::vector<int64_t> set(n);
        vsx_prop_integer_get_valid_value_set(p, set.data(), &n);
        return set;
    };
    for (int64_t hv : values(h)) {
        for (int64_t vv : values(v)) {
            // A refused write skips the pair; a write that succeeds but is changed by the other
            // feature is caught by the read-back below.
            if (!vsx_prop_integer_set_value(h, hv) || !vsx_prop_integer_set_value(v, vv))
                continue;
            int64_t rh = 0, rv = 0;
            vsx_prop_integer_get_value(h, &rh);
            vsx_prop_integer_get_value(v, &rv);
            if (rh == hv && rv == vv)
                out.emplace_back(hv, vv);
        }
    }
    // Both features are put back to 1 so the probe leaves the camera unbinned for the tests that
    // follow.
    vsx_prop_integer_set_value(h, 1);
    vsx_prop_integer_set_value(v, 1);
    vsx_prop_unref(h);
    vsx_prop_unref(v);
    return out;
}

// The program's size list: standard sizes inside the ranges and on the increments.
std::vector<std::pair<int, int>> sizes(vsx_propmap* m)
{
    // A standard size is kept only if both sides lie within min..max and are multiples of their
    // increments; with a width increment of 16, for example, 1032 would be dropped since 1032 % 16
    // = 8.
    static const std::pair<int, int> standard[] = {
        {160, 120},   {320, 240},   {640, 480},   {1024, 768},  {1032, 768},  {1280, 720},
        {1284, 720},  {1280, 960},  {1284, 960},  {1600, 1200}, {1608, 1200}, {1920, 1080},
        {2048, 1536}, {2052, 1536}, {2560, 1920}, {2568, 1440}, {2568, 1920}, {2592, 1944},
        {3444, 1440}, {3840, 2160}, {4000, 3000}, {4104, 2160}, {5424, 5360}, {7716, 5360}};
    vsx_prop *w = nullptr, *h = nullptr;
    vsx_propmap_find_integer(m, "Width", &w);
    vsx_propmap_find_integer(m, "Height", &h);
    int64_t wmin, wmax, winc, hmin, hmax, hinc;
    vsx_prop_integer_get_min(w, &wmin);
    vsx_prop_integer_get_max(w, &wmax);
    vsx_prop_integer_get_inc(w, &winc);
    vsx_prop_integer_get_min(h, &hmin);
    vsx_prop_integer_get_max(h, &hmax);
    vsx_prop_integer_get_inc(h, &hinc);
    vsx_prop_unref(w);
    vsx_prop_unref(h);
    std::vector<std::pair<int, int>> out;
    for (auto [sw, sh] : standard)
        if (sw >= wmin && sw <= wmax && sh >= hmin && sh <= hmax && sw % winc == 0 && sh % hinc == 0)
            out.emplace_back(sw, sh);
    return out;
}

} // namespace

TEST_F(Features, RepeatedLookUpsGiveTheSameHandleAndListsKeepTreeOrder)
{
    start("gige-color");
    Grabber g = open("52000003");
    Map m = device_map(g.get());
    Prop a = find(m.get(), "Gain");
    Prop b = find(m.get(), "Gain");
    EXPECT_EQ(a.get(), b.get());
    vsx_prop* wrong = nullptr;
    // Gain is a Float, so the Integer finder fails with WRONG_KIND and a message naming both
    // kinds.
    EXPECT_FALSE(vsx_propmap_find_integer(m.get(), "Gain", &wrong));
    EXPECT_EQ(last_error().code, VSX_ERROR_WRONG_KIND);
    EXPECT_EQ(last_error().message, "Feature 'Gain' is a Float, not an Integer");
    EXPECT_FALSE(vsx_propmap_find(m.get(), "NoSuchFeature", &wrong));
    EXPECT_EQ(last_error().code, VSX_ERROR_NOT_FOUND);
    // Root is found by name as a category, yet get_all leaves it out, as the count of 0 below
    // shows.
    Prop root = find(m.get(), "Root");
    EXPECT_EQ(vsx_prop_get_type(root.get()), VSX_PROP_CATEGORY);

    vsx_proplist* l = nullptr;
    ASSERT_TRUE(vsx_propmap_get_all(m.get(), &l));
    List all(l);
    auto names = list_names(l);
    EXPECT_EQ(std::count(names.begin(), names.end(), "Root"), 0);
    EXPECT_EQ(std::count(names.begin(), names.end(), "DeviceScratchRegister"), 1);
    // at() gives a name's position in the list, so EXPECT_LT checks tree order: the event before
    // its Timestamp and its Timestamp before its FrameID.
    auto at = [&](const char* n) { return std::find(names.begin(), names.end(), n) - names.begin(); };
    EXPECT_LT(at("EventExposureStart"), at("EventExposureStartTimestamp"));
    EXPECT_LT(at("EventExposureStartTimestamp"), at("EventExposureStartFrameID"));
    // Every name is unique, and only the event data features name an event.
    for (const auto& n : names) {
        EXPECT_EQ(std::count(names.begin(), names.end(), n), 1) << n;
        for (const char* event : {"ExposureStart", "ExposureEnd", "FrameTriggerMissed", "Overtemperature"}) {
            if (n.find(event) != std::string::npos) {
                // rfind with position 0 only matches at the start, so this checks that any name
                // containing an event name begins with "Event" plus that name.
                EXPECT_EQ(n.rfind(std::string("Event") + event, 0), 0u) << n;
            }
        }
    }
    // The empty category and the register-only category exist.
    Prop reserved = find(m.get(), "Reserved");
    vsx_proplist* children = nullptr;
    ASSERT_TRUE(vsx_prop_category_get_features(reserved.get(), &children));
    List owned_children(children);
    EXPECT_TRUE(list_names(children).empty());
}

TEST_F(Features, BinningProbesMatchTheProgramsEdgeCases)
{
    start("usb-mono16,gige-color,gige-unreachable");
    Grabber b = open("41000002");
    Map bm = device_map(b.get());
    // On the mono16 camera every pair from {1,2,4} x {1,2,4} is accepted, 9 pairs in all.
    auto binning = probe_pairs(bm.get(), "BinningHorizontal", "BinningVertical");
    EXPECT_EQ(binning.size(), 9u); // {1,2,4} x {1,2,4}
    auto decimation = probe_pairs(bm.get(), "DecimationHorizontal", "DecimationVertical");
    // Decimation offers 1 and 2 on each axis independently.
    EXPECT_EQ(decimation, (std::vector<std::pair<int64_t, int64_t>>{{1, 1}, {1, 2}, {2, 1}, {2, 2}}));
    // Binning divides the sensor: WidthMax follows, and Width's maximum lies on its grid.
    set_int(bm.get(), "BinningHorizontal", 4);
    // Binning 4 divides the 2592 columns to a WidthMax of 648, and Width is lowered to 640, the
    // largest value on its grid not above 648.
    EXPECT_EQ(get_int(bm.get(), "WidthMax"), 648);
    EXPECT_EQ(get_int(bm.get(), "Width"), 640);
    set_int(bm.get(), "BinningHorizontal", 1);
    EXPECT_EQ(get_int(bm.get(), "WidthMax"), 2592);

    // D is not reachable; give it an address in the interface's subnet first.
    ASSERT_TRUE(vsxsim_set_ip("52000004", "192.0.2.78", "255.255.255.0", "192.0.2.1"));
    vsx_grabber* dg = nullptr;
    ASSERT_TRUE(vsx_grabber_create(&dg));
    Grabber dgrab(dg);
    // vsxsim_set_ip has put the camera into 192.0.2.x directly, without ForceIP, so it can be
    // opened from a second grabber.
    ASSERT_TRUE(vsx_grabber_device_open(dg, devinfo("52000004").get())) << last_error().message;
    Map dm = device_map(dg);
    // This camera binned only both axes together: only (1,1) and (2,2) read back.
    EXPECT_EQ(probe_pairs(dm.get(), "BinningHorizontal", "BinningVertical"),
              (std::vector<std::pair<int64_t, int64_t>>{{1, 1}, {2, 2}}));
}

TEST_F(Features, SizeListsAndOffsets)
{
    start("usb-mono16,gige-color,analog");
    Grabber b = open("41000002");
    Map bm = device_map(b.get());
    // Of the standard sizes only those within this camera's ranges and on its increments remain,
    // ending at the full 2592 x 1944.
    EXPECT_EQ(sizes(bm.get()), (std::vector<std::pair<int, int>>{{160, 120},
                                                                 {320, 240},
                                                                 {640, 480},
                                                                 {1024, 768},
                                                                 {1280, 720},
                                                                 {1280, 960},
                                                                 {1600, 1200},
                                                                 {1920, 1080},
                                                                 {2048, 1536},
                                                                 {2560, 1920},
                                                                 {2592, 1944}}));
    // A Width write that no longer fits beside OffsetX lowers OffsetX.
    set_int(bm.get(), "Width", 1024);
    // Width 1024 plus OffsetX 1568 fills all 2592 columns; widening to 2048 leaves only 2592 -
    // 2048 = 544, so OffsetX is lowered to 544.
    set_int(bm.get(), "OffsetX", 1568);
    set_int(bm.get(), "Width", 2048);
    EXPECT_EQ(get_int(bm.get(), "OffsetX"), 544);
    vsx_prop* ox = nullptr;
    ASSERT_TRUE(vsx_propmap_find_integer(bm.get(), "OffsetX", &ox));
    Prop offset(ox);
    int64_t max = 0;
    ASSERT_TRUE(vsx_prop_integer_get_max(ox, &max));
    // OffsetX's maximum follows the new width, so 545 is refused as OUT_OF_RANGE.
    EXPECT_EQ(max, 544);
    EXPECT_FALSE(vsx_prop_integer_set_value(ox, 545));
    EXPECT_EQ(last_error().code, VSX_ERROR_OUT_OF_RANGE);

    Grabber c = open("52000003");
    Map cm = device_map(c.get());
    EXPECT_EQ(get_int(cm.get(), "Width"), 1440);
    EXPECT_EQ(get_int(cm.get(), "HeightMax"), 1080);
    // A full-height frame leaves no room for OffsetY.
    Grabber e = open("63000005");
    // On the analog camera the default height is the full frame height, so OffsetY's maximum is 0.
    Map em = device_map(e.get());
    vsx_prop* oy = nullptr;
    ASSERT_TRUE(vsx_propmap_find_integer(em.get(), "OffsetY", &oy));
    Prop offset_y(oy);
    ASSERT_TRUE(vsx_prop_integer_get_max(oy, &max));
    EXPECT_EQ(max, 0);
    // Switching the video norm to PAL_B changes the format: Width reads 720, and 768 x 576 can
    // then be written.
    set_text(em.get(), "VideoNorm", "PAL_B");
    EXPECT_EQ(get_int(em.get(), "Width"), 720);
    set_int(em.get(), "Width", 768);
    set_int(em.get(), "Height", 576);
}

// A camera whose offsets limit its size: a region that grows must move its
// offset before its size, one that shrinks its size before its offset; a
// sensor that shrinks (binning) pushes the offset back; a property file saved
// at the full format loads over a region.
TEST_F(Features, OffsetsLimitTheSizeOfACameraThatSaysSo)
{
    // No camera list: the only camera is the one vsxsim_configure adds, from the usb-mono16
    // template with serial 7.
    start();
    // offsetLimitsSize makes each size's maximum shrink as its offset grows, which makes the order
    // of writes matter as described above.
    ASSERT_TRUE(vsxsim_configure(
        R"({"cameras": [{"template": "usb-mono16", "serial": "7", "offsetLimitsSize": true}]})"));
    Grabber g = open("7");
    Map m = device_map(g.get());
    const auto max_of = [&](const char* name) {
        Prop p = find(m.get(), name);
        int64_t max = -1;
        EXPECT_TRUE(vsx_prop_integer_get_max(p.get(), &max));
        return max;
    };
    // Saved before any change, so the file holds the full 2592 x 1944 format with offsets 0 for
    // the load at the end.
    const std::string file = temp_dir() + "/full.json";
    ASSERT_TRUE(vsx_propmap_serialize_to_fileW(m.get(), wide(file).c_str())) << last_error().message;
    EXPECT_EQ(max_of("Width"), 2592);
    EXPECT_EQ(max_of("OffsetX"), 0);

    // Shrinking: the size first, then the offset.
    set_int(m.get(), "Width", 1024);
    set_int(m.get(), "Height", 768);
    // With Width 1024, OffsetX may go up to 2592 - 1024 = 1568.
    EXPECT_EQ(max_of("OffsetX"), 1568);
    set_int(m.get(), "OffsetX", 1024);
    set_int(m.get(), "OffsetY", 400);
    // With offsets 1024 and 400, the size maximums are 2592 - 1024 = 1568 and 1944 - 400 = 1544.
    EXPECT_EQ(max_of("Width"), 1568);
    EXPECT_EQ(max_of("Height"), 1544);
    // Growing: a size beyond what the offset leaves is refused and changes
    // nothing; with the offset moved first it is taken.
    EXPECT_FALSE(vsx_propmap_set_value_int64(m.get(), "Width", 2048));
    // 2048 exceeds that 1568, so the write fails and neither Width nor OffsetX moves.
    EXPECT_EQ(last_error().code, VSX_ERROR_OUT_OF_RANGE);
    EXPECT_EQ(get_int(m.get(), "Width"), 1024);
    EXPECT_EQ(get_int(m.get(), "OffsetX"), 1024);
    set_int(m.get(), "OffsetX", 512);
    set_int(m.get(), "Width", 2048);
    // OffsetX 512 leaves 2080 columns, so Width 2048 fits, after which OffsetX may go up to 2592 -
    // 2048 = 544.
    EXPECT_EQ(max_of("OffsetX"), 544);

    // Binning 2 leaves 1296 columns: the width stays within them and the
    // offset gives way.
    set_int(m.get(), "Width", 1024);
    // Binning 2 gives 1296 columns; Width 1024 still fits, OffsetX 512 is pushed back to 1296 -
    // 1024 = 272, and Width's maximum becomes 1296 - 272 = 1024.
    set_int(m.get(), "BinningHorizontal", 2);
    EXPECT_EQ(get_int(m.get(), "Width"), 1024);
    EXPECT_EQ(get_int(m.get(), "OffsetX"), 272);
    EXPECT_EQ(max_of("Width"), 1024);
    set_int(m.get(), "BinningHorizontal", 1);

    // The file lists the sizes before the offsets; the full sizes fit once
    // the offsets are back at 0.
    ASSERT_TRUE(vsx_propmap_deserialize_from_fileW(m.get(), wide(file).c_str())) << last_error().message;
    // When the load starts OffsetX is 272 and OffsetY 400, yet the full sizes must come back along
    // with zero offsets.
    EXPECT_EQ(get_int(m.get(), "Width"), 2592);
    EXPECT_EQ(get_int(m.get(), "Height"), 1944);
    EXPECT_EQ(get_int(m.get(), "OffsetX"), 0);
    EXPECT_EQ(get_int(m.get(), "OffsetY"), 0);
}

TEST_F(Features, LookUpTablesKeepTheirByteLayout)
{
    start("gige-color,usb-mono16");
    Grabber c = open("52000003");
    Map m = device_map(c.get());
    // Red is the table with 256 two-byte entries, 512 bytes in all.
    set_text(m.get(), "LUTSelector", "Red");
    vsx_prop* reg = nullptr;
    ASSERT_TRUE(vsx_propmap_find_register(m.get(), "LUTValueAll", &reg));
    Prop all(reg);
    int64_t size = 0;
    ASSERT_TRUE(vsx_prop_register_get_size(reg, &size));
    ASSERT_EQ(size, 512);
    std::vector<uint8_t> bytes(512, 0);
    bytes[6] = 0xBC; // value 700 at index 3, two bytes little-endian
    bytes[7] = 0x02;
    // A write of the wrong length is refused with a message naming both sizes, and the table is
    // left as it was.
    EXPECT_FALSE(vsx_prop_register_set_value(reg, bytes.data(), 256));
    EXPECT_EQ(last_error().message, "Wrong register size 256, expected 512");
    ASSERT_TRUE(vsx_prop_register_set_value(reg, bytes.data(), bytes.size()));
    set_int(m.get(), "LUTIndex", 3);
    EXPECT_EQ(get_int(m.get(), "LUTValue"), 700);
    // 4095 is 0x0FFF, so entry 3 reads back little-endian as bytes 0xFF and 0x0F.
    set_int(m.get(), "LUTValue", 4095);
    std::vector<uint8_t> back(512);
    ASSERT_TRUE(vsx_prop_register_get_value(reg, back.data(), back.size()));
    EXPECT_EQ(back[6], 0xFF);
    EXPECT_EQ(back[7], 0x0F);
    // The other tables stay identity.
    set_text(m.get(), "LUTSelector", "Green");
    set_int(m.get(), "LUTIndex", 3);
    // Green's identity scales its index range 0..511 onto its values 0..1023: 3 x 1023 / 511 = 6
    // in integer division.
    EXPECT_EQ(get_int(m.get(), "LUTValue"), 3 * 1023 / 511);

    Grabber b = open("41000002");
    Map bm = device_map(b.get());
    vsx_prop* breg = nullptr;
    ASSERT_TRUE(vsx_propmap_find_register(bm.get(), "LUTValueAll", &breg));
    Prop ball(breg);
    ASSERT_TRUE(vsx_prop_register_get_size(breg, &size));
    // The mono16 camera has a single table of 8192 bytes and no LUTSelector.
    EXPECT_EQ(size, 8192);
    vsx_prop* none = nullptr;
    EXPECT_FALSE(vsx_propmap_find(bm.get(), "LUTSelector", &none));
}

// The tables of one camera differ in index count, value range and entry width;
// the index, value and register features follow the selected table.
TEST_F(Features, EachLookUpTableHasItsOwnRangesAndEntryWidth)
{
    start("gige-color");
    Grabber c = open("52000003");
    Map m = device_map(c.get());
    Prop index = find(m.get(), "LUTIndex");
    Prop value = find(m.get(), "LUTValue");
    vsx_prop* reg = nullptr;
    ASSERT_TRUE(vsx_propmap_find_register(m.get(), "LUTValueAll", &reg));
    Prop all(reg);
    struct Row {
        const char* table;
        int64_t index_max, value_max, size;
    };
    // Register sizes follow entries times width: Red 256 x 2 = 512, Green 512 x 2 = 1024, Blue
    // 1024 x 1 = 1024.
    for (Row row :
         {Row{"Red", 255, 4095, 512}, Row{"Green", 511, 1023, 1024}, Row{"Blue", 1023, 255, 1024}}) {
        SCOPED_TRACE(row.table);
        set_text(m.get(), "LUTSelector", row.table);
        int64_t min = -1, max = -1, size = 0;
        ASSERT_TRUE(vsx_prop_integer_get_min(index.get(), &min));
        ASSERT_TRUE(vsx_prop_integer_get_max(index.get(), &max));
        EXPECT_EQ(min, 0);
        EXPECT_EQ(max, row.index_max);
        ASSERT_TRUE(vsx_prop_integer_get_max(value.get(), &max));
        EXPECT_EQ(max, row.value_max);
        ASSERT_TRUE(vsx_prop_register_get_size(reg, &size));
        EXPECT_EQ(size, row.size);
        // Identity at power-on: the last entry holds the largest value.
        set_int(m.get(), "LUTIndex", row.index_max);
        EXPECT_EQ(get_int(m.get(), "LUTValue"), row.value_max);
        // One past each maximum is refused, for both the index and the value.
        EXPECT_FALSE(vsx_prop_integer_set_value(index.get(), row.index_max + 1));
        EXPECT_FALSE(vsx_prop_integer_set_value(value.get(), row.value_max + 1));
    }

    // Blue: one byte per entry, only the byte of each value.
    set_text(m.get(), "LUTSelector", "Blue");
    std::vector<uint8_t> bytes(1024, 0);
    // Blue uses one byte per entry, so 0xC8 at offset 1000 is value 200 at index 1000.
    bytes[1000] = 0xC8;
    ASSERT_TRUE(vsx_prop_register_set_value(reg, bytes.data(), bytes.size()));
    set_int(m.get(), "LUTIndex", 1000);
    EXPECT_EQ(get_int(m.get(), "LUTValue"), 200);
    set_int(m.get(), "LUTIndex", 999);
    EXPECT_EQ(get_int(m.get(), "LUTValue"), 0);
    // Green: two bytes per entry; a value above the table's largest is cut there.
    set_text(m.get(), "LUTSelector", "Green");
    std::vector<uint8_t> wide(1024, 0);
    // Green's entry 300 is written as 0xFFFF, above its maximum of 1023, and reads back as 1023.
    wide[2 * 300] = 0xFF;
    wide[2 * 300 + 1] = 0xFF;
    ASSERT_TRUE(vsx_prop_register_set_value(reg, wide.data(), wide.size()));
    set_int(m.get(), "LUTIndex", 300);
    EXPECT_EQ(get_int(m.get(), "LUTValue"), 1023);
    // Green needs 1024 bytes, so 512 is refused with a message naming both sizes.
    EXPECT_FALSE(vsx_prop_register_set_value(reg, bytes.data(), 512));
    EXPECT_EQ(last_error().message, "Wrong register size 512, expected 1024");
    // Each table kept its own index.
    set_text(m.get(), "LUTSelector", "Blue");
    // Blue still shows index 999 after Green was selected and set to 300, so each table keeps its
    // own index.
    EXPECT_EQ(get_int(m.get(), "LUTIndex"), 999);
}

TEST_F(Features, ResetLoadsTheDefaultUserSetByPosition)
{
    start("usb-color");
    Grabber g = open("41000001");
    Map m = device_map(g.get());
    // UserSet1 is saved with 20000, then the exposure is changed to 5000 so that each load below
    // can be seen.
    set_text(m.get(), "ExposureTime", "20000");
    set_text(m.get(), "UserSetSelector", "UserSet1");
    ASSERT_TRUE(vsx_propmap_execute_command(m.get(), "UserSetSave"));
    set_text(m.get(), "ExposureTime", "5000");
    // The program writes the position of "Default" as integer value.
    vsx_prop* sel = nullptr;
    ASSERT_TRUE(vsx_propmap_find_enumeration(m.get(), "UserSetSelector", &sel));
    Prop selector(sel);
    // Entry position 0 is Default: saving into it is ACCESS_DENIED, but loading it restores the
    // default exposure of 10000.
    ASSERT_TRUE(vsx_prop_enum_set_int_value(sel, 0));
    EXPECT_FALSE(vsx_propmap_execute_command(m.get(), "UserSetSave"));
    EXPECT_EQ(last_error().code, VSX_ERROR_ACCESS_DENIED);
    ASSERT_TRUE(vsx_propmap_execute_command(m.get(), "UserSetLoad"));
    EXPECT_EQ(get_text(m.get(), "ExposureTime"), "10000");
    set_text(m.get(), "UserSetSelector", "UserSet1");
    ASSERT_TRUE(vsx_propmap_execute_command(m.get(), "UserSetLoad"));
    EXPECT_EQ(get_text(m.get(), "ExposureTime"), "20000");
}

TEST_F(Features, TextFormsFollowTheRepresentation)
{
    start("gige-color");
    Grabber g = open("52000003");
    Map m = device_map(g.get());
    EXPECT_EQ(get_text(m.get(), "GevCurrentIPAddress"), "192.0.2.50");
    // As one integer the address is 0xC0000232: C0 = 192, 00 = 0, 02 = 2, 32 = 50.
    EXPECT_EQ(get_int(m.get(), "GevCurrentIPAddress"), 0xC0000232);
    EXPECT_EQ(get_text(m.get(), "GevMACAddress"), "00:07:48:0a:0b:0c");
    EXPECT_EQ(get_text(m.get(), "DeviceFirmwareChecksum"), "0x5a17c0de");
    EXPECT_EQ(get_text(m.get(), "Gamma"), "1");
    EXPECT_EQ(get_text(m.get(), "ReverseX"), "false");
    // The boolean accepts "1" as text but always reads back as "true".
    set_text(m.get(), "ReverseX", "1");
    EXPECT_EQ(get_text(m.get(), "ReverseX"), "true");
    set_text(m.get(), "Gain", "2.5");
    EXPECT_EQ(get_text(m.get(), "Gain"), "2.5");
    EXPECT_EQ(get_text(m.get(), "PixelFormat"), "BayerGR8");
    // The enumeration's integer form is the selected entry's value; BayerGR8 reads as 0x01080008.
    EXPECT_EQ(get_int(m.get(), "PixelFormat"), 0x01080008);
    // Symbolic names of on/off entries equal their display names.
    vsx_prop* mode = nullptr;
    ASSERT_TRUE(vsx_propmap_find_enumeration(m.get(), "ExposureAuto", &mode));
    Prop owned(mode);
    vsx_proplist* l = nullptr;
    ASSERT_TRUE(vsx_prop_enum_get_entries(mode, &l));
    List entries(l);
    // Only the first three entries are checked, each an ENUMENTRY whose name equals its display
    // name.
    for (size_t i = 0; i < 3; ++i) {
        vsx_prop* e = nullptr;
        ASSERT_TRUE(vsx_proplist_at(l, i, &e));
        EXPECT_STREQ(vsx_prop_get_name(e), vsx_prop_get_display_name(e));
        EXPECT_EQ(vsx_prop_get_type(e), VSX_PROP_ENUMENTRY);
        vsx_prop_unref(e);
    }
    char buf[8];
    size_t size = sizeof buf;
    // TriggerSoftware is a command with no string value, so the read fails with WRONG_KIND before
    // any size handling.
    EXPECT_FALSE(vsx_propmap_get_value_string(m.get(), "TriggerSoftware", buf, &size));
    EXPECT_EQ(last_error().code, VSX_ERROR_WRONG_KIND);
    EXPECT_EQ(size, sizeof buf); // unchanged on a failure other than size
}

TEST_F(Features, AvailabilityLocksAndDeviceState)
{
    start("gige-color");
    Grabber g = open("52000003");
    Map m = device_map(g.get());
    // TriggerSoftware is available only in trigger mode with the software source.
    EXPECT_FALSE(vsx_propmap_execute_command(m.get(), "TriggerSoftware"));
    // With the default trigger settings TriggerSoftware is not available.
    EXPECT_EQ(last_error().code, VSX_ERROR_NOT_AVAILABLE);
    // Line2 is an entry that is not available now, while Line9 is no entry at all; the two give
    // different codes.
    EXPECT_FALSE(vsx_propmap_set_value_string(m.get(), "TriggerSource", "Line2"));
    EXPECT_EQ(last_error().code, VSX_ERROR_NOT_AVAILABLE);
    EXPECT_FALSE(vsx_propmap_set_value_string(m.get(), "TriggerSource", "Line9"));
    EXPECT_EQ(last_error().code, VSX_ERROR_NOT_FOUND);
    // Continuous auto exposure locks ExposureTime, so writes get ACCESS_DENIED until auto is Off
    // again.
    set_text(m.get(), "ExposureAuto", "Continuous");
    Prop exposure = find(m.get(), "ExposureTime");
    EXPECT_TRUE(vsx_prop_is_locked(exposure.get()));
    EXPECT_FALSE(vsx_prop_float_set_value(exposure.get(), 5000.0));
    EXPECT_EQ(last_error().code, VSX_ERROR_ACCESS_DENIED);
    set_text(m.get(), "ExposureAuto", "Off");
    // With the lock gone, 1e7 is still beyond ExposureTime's maximum.
    EXPECT_FALSE(vsx_prop_float_set_value(exposure.get(), 1e7));
    EXPECT_EQ(last_error().code, VSX_ERROR_OUT_OF_RANGE);

    // Stream locks while a stream is set up; TestPattern stays writable.
    Prop width = find(m.get(), "Width");
    // The "likely" check predicts a lock before any stream exists; only the setup below actually
    // locks Width.
    EXPECT_TRUE(vsx_prop_is_likely_locked_by_stream(width.get()));
    EXPECT_FALSE(vsx_prop_is_likely_locked_by_stream(find(m.get(), "TestPattern").get()));
    {
        Listener listener;
        ASSERT_TRUE(vsx_grabber_stream_setup(g.get(), listener.sink(), nullptr, false));
        EXPECT_TRUE(vsx_prop_is_locked(width.get()));
        EXPECT_FALSE(vsx_prop_integer_set_value(width.get(), 640));
        EXPECT_EQ(last_error().code, VSX_ERROR_ACCESS_DENIED);
        // TestPattern stays writable during the stream; set_text would fail the test if it were
        // locked.
        set_text(m.get(), "TestPattern", "GreyDiagonalRampMoving");
        ASSERT_TRUE(vsx_grabber_stream_stop(g.get()));
    }
    EXPECT_FALSE(vsx_prop_is_locked(width.get()));

    // Closed: values fail with 11, metadata stays readable.
    ASSERT_TRUE(vsx_grabber_device_close(g.get()));
    // After close, reading a value fails with DEVICE_NOT_OPEN, while the name is metadata, reads
    // normally and resets the error to 0.
    int64_t v = 0;
    EXPECT_FALSE(vsx_prop_integer_get_value(width.get(), &v));
    EXPECT_EQ(last_error().code, VSX_ERROR_DEVICE_NOT_OPEN);
    EXPECT_STREQ(vsx_prop_get_name(width.get()), "Width");
    EXPECT_EQ(last_error().code, 0);
}

TEST_F(Features, ValueSetsAndIncrementsFollowTheirModes)
{
    start("gige-color");
    Grabber g = open("52000003");
    Map m = device_map(g.get());
    Prop set = find(m.get(), "DiagValidSet");
    size_t n = 0;
    ASSERT_TRUE(vsx_prop_float_get_valid_value_set(set.get(), nullptr, &n));
    EXPECT_EQ(n, 4u);
    std::vector<double> values(2);
    n = 2;
    // A two-element buffer is too small for four values: BUFFER_TOO_SMALL, with n set to 4 for the
    // retry.
    EXPECT_FALSE(vsx_prop_float_get_valid_value_set(set.get(), values.data(), &n));
    EXPECT_EQ(last_error().code, VSX_ERROR_BUFFER_TOO_SMALL);
    EXPECT_EQ(n, 4u);
    values.resize(4);
    ASSERT_TRUE(vsx_prop_float_get_valid_value_set(set.get(), values.data(), &n));
    EXPECT_EQ(values, (std::vector<double>{0.5, 1.0, 2.0, 4.0}));
    double inc = 0;
    ASSERT_TRUE(vsx_prop_float_get_inc(set.get(), &inc));
    EXPECT_EQ(inc, 0.5);
    // 3.0 lies on the 0.5 increment yet is not in the valid set, so the write is refused.
    EXPECT_FALSE(vsx_prop_float_set_value(set.get(), 3.0));
    Prop gain = find(m.get(), "Gain");
    // Gain reports increment mode 2, with an increment of 0 and an empty value set.
    EXPECT_EQ(vsx_prop_float_get_inc_mode(gain.get()), 2);
    ASSERT_TRUE(vsx_prop_float_get_inc(gain.get(), &inc));
    EXPECT_EQ(inc, 0.0);
    ASSERT_TRUE(vsx_prop_float_get_valid_value_set(gain.get(), nullptr, &n));
    EXPECT_EQ(n, 0u);
    Prop ratio = find(m.get(), "BalanceRatio");
    ASSERT_TRUE(vsx_prop_float_set_value(ratio.get(), 1.234));
    double v = 0;
    ASSERT_TRUE(vsx_prop_float_get_value(ratio.get(), &v));
    // BalanceRatio keeps two decimals, so 1.234 reads back as 1.23.
    EXPECT_DOUBLE_EQ(v, 1.23);
    EXPECT_EQ(vsx_prop_float_get_representation(find(m.get(), "Gamma").get()), 2);
    EXPECT_EQ(vsx_prop_float_get_display_notation(find(m.get(), "DiagScientific").get()), 2);
    EXPECT_EQ(vsx_prop_get_visibility(find(m.get(), "DiagInvisible").get()), 3);
}

TEST_F(Features, AutoFunctionsAndAutofocusRunOnTheCamera)
{
    // With "manual", frames are produced by vsxsim_step calls and then waited for, so the number
    // of frames each auto function sees is fixed.
    start("gige-color", "manual");
    Grabber g = open("52000003");
    Map m = device_map(g.get());
    // One-shot exposure: a few frames of adjustment, then back to "Off".
    set_text(m.get(), "ExposureAuto", "Once");
    Listener listener;
    ASSERT_TRUE(vsx_grabber_stream_setup(g.get(), listener.sink(), nullptr, true));
    // Twelve frames give one-shot exposure time to settle and switch itself back to Off; the flush
    // lets that change arrive before it is read.
    ASSERT_TRUE(vsxsim_step("52000003", 12));
    ASSERT_TRUE(listener.wait_frames(12));
    ASSERT_TRUE(vsxsim_flush(kDeliveryLimitMs));
    EXPECT_EQ(get_text(m.get(), "ExposureAuto"), "Off");
    EXPECT_NE(get_text(m.get(), "ExposureTime"), "10000");
    set_text(m.get(), "BalanceWhiteAuto", "Once");
    ASSERT_TRUE(vsxsim_step("52000003", 4));
    // Four more frames for white balance, sixteen delivered in all, after which the red ratio has
    // settled at 0.87.
    ASSERT_TRUE(listener.wait_frames(16));
    ASSERT_TRUE(vsxsim_flush(kDeliveryLimitMs));
    EXPECT_EQ(get_text(m.get(), "BalanceWhiteAuto"), "Off");
    set_text(m.get(), "BalanceRatioSelector", "Red");
    EXPECT_EQ(get_text(m.get(), "BalanceRatio"), "0.87");
    ASSERT_TRUE(vsx_grabber_stream_stop(g.get()));
    // Autofocus returns at once and steps Focus to the in-focus position.
    EXPECT_EQ(get_int(m.get(), "Focus"), 300);
    // The command returns at once; only after the flush has Focus moved from 300 to 612.
    ASSERT_TRUE(vsx_propmap_execute_command(m.get(), "FocusAuto"));
    ASSERT_TRUE(vsxsim_flush(kDeliveryLimitMs));
    EXPECT_EQ(get_int(m.get(), "Focus"), 612);
    EXPECT_FALSE(vsx_prop_is_locked(find(m.get(), "AutoFocusROILeft").get()));
}

TEST_F(Features, NestedAndEmptyCategoriesAndChunkSwitches)
{
    start("gige-color", "manual");
    Grabber g = open("52000003");
    Map m = device_map(g.get());
    // Returns the child names, or the single marker "<failed>" so that a failed look-up shows in
    // the comparisons.
    auto children = [&](const char* category) {
        vsx_proplist* list = nullptr;
        if (!vsx_prop_category_get_features(find(m.get(), category).get(), &list))
            return std::vector<std::string>{"<failed>"};
        List owned(list);
        return list_names(list);
    };
    // A category inside a category, and one whose only child is an empty category.
    const auto diagnostics = children("Diagnostics");
    EXPECT_NE(std::find(diagnostics.begin(), diagnostics.end(), "SensorDiagnostics"), diagnostics.end());
    EXPECT_EQ(children("SensorDiagnostics"),
              (std::vector<std::string>{"SensorDefectPixelCount", "SensorDefectCorrection"}));
    // ReservedBanks holds only ReservedBank0, which itself has no children.
    EXPECT_EQ(children("ReservedBanks"), std::vector<std::string>{"ReservedBank0"});
    EXPECT_TRUE(children("ReservedBank0").empty());
    // The chunk switches are not locked by a running stream.
    EXPECT_EQ(children("ChunkDataControl"),
              (std::vector<std::string>{"ChunkModeActive", "ChunkSelector", "ChunkEnable"}));
    Listener listener;
    ASSERT_TRUE(vsx_grabber_stream_setup(g.get(), listener.sink(), nullptr, true));
    // While the stream runs, each chunk switch is predicted as unlocked, accepts a write and has a
    // description that is not empty.
    for (const char* name : {"ChunkModeActive", "ChunkEnable"}) {
        Prop chunk = find(m.get(), name);
        EXPECT_FALSE(vsx_prop_is_likely_locked_by_stream(chunk.get())) << name;
        EXPECT_TRUE(vsx_prop_boolean_set_value(chunk.get(), true)) << name;
        EXPECT_STRNE(vsx_prop_get_description(chunk.get()), "") << name;
    }
    ASSERT_TRUE(vsx_grabber_stream_stop(g.get()));
}
