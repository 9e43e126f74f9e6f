// Property-map files, and the checks in front of the image and video writers.
#include "PlantedFiles.h"
#include "SimFixture.h"

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <future>
#include <mutex>
#include <set>
#include <thread>
#include <unistd.h>

using namespace simtest;

// Adds nothing to SimTest; the tests below use its start and start_log_ together with the simtest
// helpers (temp_dir, open, device_map, last_error and the get/set calls).
class Files : public SimTest {};

namespace {

// What a name holds, as a program fills it for the library.
vsx_file_identity identity_of(const std::string& path)
{
    // Starts all zero and is returned even when the fill fails: the test goes on, and the failure
    // shows as an expectation that names the path.
    vsx_file_identity identity{};
    EXPECT_TRUE(vsx_file_identity_of(path.c_str(), &identity)) << path;
    return identity;
}

} // namespace

TEST_F(Files, PropertyMapRoundTripRestoresEveryWritableFeature)
{
    // Starts the simulation with a GigE and a USB colour camera. The second half of the test needs
    // both serials, 52000003 and 41000001.
    start("gige-color,usb-color");
    std::string dir = temp_dir();
    std::wstring path = wide(dir + "/QGE-C16X-52000003.json");
    Grabber g = open("52000003");
    Map m = device_map(g.get());
    // These are the values the file must bring back. They include values that sit behind
    // selectors. BalanceRatio is set under Blue, and the selector is then left at Green, so the
    // file holds a selector other than the one whose value was changed.
    set_text(m.get(), "PixelFormat", "BGRa8");
    set_int(m.get(), "Width", 800);
    set_int(m.get(), "OffsetX", 320);
    set_text(m.get(), "Gain", "3.5");
    set_text(m.get(), "BalanceRatioSelector", "Blue");
    set_text(m.get(), "BalanceRatio", "1.75");
    set_text(m.get(), "BalanceRatioSelector", "Green");
    set_text(m.get(), "ExposureTime", "12345");
    set_text(m.get(), "ExposureAuto", "Continuous");
    set_text(m.get(), "LUTSelector", "Green"); // an index beyond the other tables' ranges
    set_int(m.get(), "LUTIndex", 400);
    set_int(m.get(), "LUTValue", 1000);
    set_text(m.get(), "LUTSelector", "Blue");
    set_int(m.get(), "LUTIndex", 9);
    set_int(m.get(), "LUTValue", 111);
    set_text(m.get(), "DiagLongText", "hello");
    // Saves the map that has just been set up. Every change after this is one the load must undo.
    ASSERT_TRUE(vsx_propmap_serialize_to_fileW(m.get(), path.c_str())) << last_error().message;

    // Change everything, then load.
    set_text(m.get(), "ExposureAuto", "Off");
    // Each saved value is changed, and ExposureAuto is switched off first so that ExposureTime can
    // be written. The LUT selector ends at Red and the Green index is set to 0, so what is read
    // back can only come from the file.
    set_text(m.get(), "PixelFormat", "BayerGR8");
    set_int(m.get(), "Width", 1440);
    set_text(m.get(), "Gain", "0");
    set_text(m.get(), "BalanceRatioSelector", "Blue");
    set_text(m.get(), "BalanceRatio", "1");
    set_text(m.get(), "ExposureTime", "10000");
    set_text(m.get(), "LUTSelector", "Blue");
    set_int(m.get(), "LUTValue", 0);
    set_text(m.get(), "LUTSelector", "Green");
    set_int(m.get(), "LUTValue", 5);
    set_int(m.get(), "LUTIndex", 0);
    set_text(m.get(), "LUTSelector", "Red");
    set_text(m.get(), "DiagLongText", "");
    // Loads the file into the same map. The reads below check both the plain features and the
    // values that hang under each selector entry.
    ASSERT_TRUE(vsx_propmap_deserialize_from_fileW(m.get(), path.c_str())) << last_error().message;
    EXPECT_EQ(get_text(m.get(), "PixelFormat"), "BGRa8");
    EXPECT_EQ(get_int(m.get(), "Width"), 800);
    EXPECT_EQ(get_int(m.get(), "OffsetX"), 320);
    EXPECT_EQ(get_text(m.get(), "Gain"), "3.5");
    EXPECT_EQ(get_text(m.get(), "ExposureTime"), "12345"); // written before its auto switch
    EXPECT_EQ(get_text(m.get(), "ExposureAuto"), "Continuous");
    EXPECT_EQ(get_text(m.get(), "BalanceRatioSelector"), "Green"); // selectors come back last
    // Choosing Blue again reads 1.75 rather than the 1 set before the load. This shows the load
    // restored the ratio under Blue, not only under the selector the file left current.
    set_text(m.get(), "BalanceRatioSelector", "Blue");
    EXPECT_EQ(get_text(m.get(), "BalanceRatio"), "1.75");
    EXPECT_EQ(get_text(m.get(), "LUTSelector"), "Blue");
    set_int(m.get(), "LUTIndex", 9);
    EXPECT_EQ(get_int(m.get(), "LUTValue"), 111);
    // Before the load, Green's index was set to 0. Reading 400 here shows the index was restored
    // under Green, together with its value 1000.
    set_text(m.get(), "LUTSelector", "Green");
    EXPECT_EQ(get_int(m.get(), "LUTIndex"), 400);
    EXPECT_EQ(get_int(m.get(), "LUTValue"), 1000);
    EXPECT_EQ(get_text(m.get(), "DiagLongText"), "hello");

    // Another model's file: unknown features are skipped, the rest applies.
    Grabber a = open("41000001");
    Map am = device_map(a.get());
    // The load is expected to return true. Only Gain is checked, as a feature both models share.
    EXPECT_FALSE(vsx_propmap_deserialize_from_fileW(am.get(), path.c_str()) == false);
    EXPECT_EQ(get_text(am.get(), "Gain"), "3.5");
}

TEST_F(Files, BrokenPropertyFilesChangeNothing)
{
    start("gige-color");
    std::string dir = temp_dir();
    Grabber g = open("52000003");
    Map m = device_map(g.get());
    struct Row {
        const char* name;
        const char* content; // null: no file
        int code;
    };
    // Each row plants a file (or none) and names the error code the load must report. In the last
    // row the feature list is valid, but the map is named "writer", so it is refused for the map
    // it names.
    for (Row row :
         {Row{"missing.json", nullptr, VSX_ERROR_FILE_IO},
          Row{"malformed.json", "{ \"format\": ", VSX_ERROR_FILE_FORMAT},
          Row{"wrong-format.json", R"({"format": "other", "version": 1, "map": "device", "features": []})",
              VSX_ERROR_FILE_FORMAT},
          Row{"wrong-map.json",
              R"({"format": "vsxsim-property-map", "version": 1, "map": "writer",
                            "features": [{"name": "Gain", "value": 9}]})",
              VSX_ERROR_FILE_FORMAT}}) {
        std::string path = dir + "/" + row.name;
        // The "missing" row plants nothing, so its read fails as file I/O rather than as format.
        if (row.content)
            std::ofstream(path) << row.content;
        EXPECT_FALSE(vsx_propmap_deserialize_from_fileW(m.get(), wide(path).c_str())) << row.name;
        EXPECT_EQ(last_error().code, row.code) << row.name;
    }
    // Gain is still "0" after all four failures, even though the wrong-map file carried a Gain of
    // 9.
    EXPECT_EQ(get_text(m.get(), "Gain"), "0");
    // The parent folders do not exist, so the save cannot create its file and reports FILE_IO.
    std::wstring unwritable = wide(dir + "/no/such/folder/state.json");
    EXPECT_FALSE(vsx_propmap_serialize_to_fileW(m.get(), unwritable.c_str()));
    EXPECT_EQ(last_error().code, VSX_ERROR_FILE_IO);
    // The target is replaced atomically: no temporary file stays behind.
    std::wstring good = wide(dir + "/state.json");
    ASSERT_TRUE(vsx_propmap_serialize_to_fileW(m.get(), good.c_str()));
    // Counts every name in the folder that contains ".tmp". The bool adds 0 or 1 for each entry.
    size_t files = 0;
    for (auto& entry : std::filesystem::directory_iterator(dir))
        files += entry.path().filename().string().find(".tmp") != std::string::npos;
    EXPECT_EQ(files, 0u);
}

TEST_F(Files, WrappedBuffersAndWritersCheckTheirArguments)
{
    start("gige-color");
    // 64 x 8 BGRA8 pixels of 4 bytes each: one row is 256 bytes and the whole image is 2048 bytes.
    std::vector<uint8_t> pixels(64 * 8 * 4, 0x80);
    vsx_image_type type{VSX_PIXELFORMAT_BGRA8, 64, 8};
    vsx_imagebuffer* b = nullptr;
    // A pitch of 100 is less than the 256 bytes a row needs.
    EXPECT_FALSE(vsx_imagebuffer_wrap_memory(&b, pixels.data(), pixels.size(), 100, &type, nullptr, nullptr));
    EXPECT_EQ(last_error().code, VSX_ERROR_INVALID_PARAMETER); // pitch below a row
    // 100 bytes is less than 256 x 8 = 2048.
    EXPECT_FALSE(vsx_imagebuffer_wrap_memory(&b, pixels.data(), 100, 256, &type, nullptr, nullptr));
    EXPECT_EQ(last_error().code, VSX_ERROR_INVALID_PARAMETER); // size below pitch x height
    // A format code the library does not know is reported as NOT_SUPPORTED, not as a bad
    // parameter.
    vsx_image_type unknown{0x12345678u, 64, 8};
    EXPECT_FALSE(
        vsx_imagebuffer_wrap_memory(&b, pixels.data(), pixels.size(), 256, &unknown, nullptr, nullptr));
    EXPECT_EQ(last_error().code, VSX_ERROR_NOT_SUPPORTED);
    int released = 0;
    // The captureless lambda converts to a plain function pointer. It counts releases into
    // released, so the end of the test can see that it ran exactly once.
    ASSERT_TRUE(vsx_imagebuffer_wrap_memory(
        &b, pixels.data(), pixels.size(), 256, &type, [](void* ctx) { ++*static_cast<int*>(ctx); },
        &released));
    Buffer buffer(b);
    // The wrapped buffer hands back the caller's own memory and pitch.
    EXPECT_EQ(vsx_imagebuffer_get_ptr(b), pixels.data());
    EXPECT_EQ(vsx_imagebuffer_get_pitch(b), 256u);

    std::string dir = temp_dir();
    // 0xD800 on its own is a surrogate code point, not a valid Unicode scalar value. A path
    // holding it is refused as a bad parameter.
    wchar_t bad_path[] = {L'/', static_cast<wchar_t>(0xD800), 0};
    EXPECT_FALSE(vsx_imagebuffer_save_as_pngW(b, bad_path, nullptr));
    EXPECT_EQ(last_error().code, VSX_ERROR_INVALID_PARAMETER);
    EXPECT_FALSE(vsx_imagebuffer_save_as_pngW(b, nullptr, nullptr));
    EXPECT_EQ(last_error().code, VSX_ERROR_INVALID_PARAMETER);
    // YCbCr 4:2:2 takes 2 bytes per pixel: the pitch is 64 x 2 = 128 and the buffer is 1024 bytes.
    std::vector<uint8_t> yuv(64 * 8 * 2);
    vsx_image_type yuv_type{VSX_PIXELFORMAT_YCBCR422_8, 64, 8};
    vsx_imagebuffer* yb = nullptr;
    ASSERT_TRUE(vsx_imagebuffer_wrap_memory(&yb, yuv.data(), yuv.size(), 128, &yuv_type, nullptr, nullptr));
    Buffer yuv_buffer(yb);
    // The BMP writer refuses this pixel format with NOT_SUPPORTED.
    EXPECT_FALSE(vsx_imagebuffer_save_as_bmpW(yb, wide(dir + "/x.bmp").c_str(), nullptr));
    EXPECT_EQ(last_error().code, VSX_ERROR_NOT_SUPPORTED);

    // Writer: types, no file begun, features locked while a file is open.
    vsx_videowriter* w = nullptr;
    // Writer type 2 is refused. Types 0 and 1 are accepted in this file.
    EXPECT_FALSE(vsx_videowriter_create(2, &w));
    EXPECT_EQ(last_error().code, VSX_ERROR_INVALID_PARAMETER);
    ASSERT_TRUE(vsx_videowriter_create(1, &w));
    Writer writer(w);
    EXPECT_TRUE(vsx_videowriter_finish_file(w)); // nothing begun: success
    // Adding a frame with no file begun is a state error.
    EXPECT_FALSE(vsx_videowriter_add_frame(w, b));
    EXPECT_EQ(last_error().code, VSX_ERROR_INVALID_STATE);
    EXPECT_FALSE(vsx_videowriter_begin_fileW(w, wide(dir + "/video.avi").c_str(), &type, 30.0));
    EXPECT_EQ(last_error().code, VSX_ERROR_ENCODER); // H.265 does not go into AVI
    vsx_propmap* wm = nullptr;
    ASSERT_TRUE(vsx_videowriter_get_property_map(w, &wm));
    Map writer_map(wm);
    // The writer's default bit rate settings. A value of 10 is refused for its range, which
    // differs from the lock error a later test sees while a file is open.
    EXPECT_EQ(get_int(wm, "BitRate"), 5000);
    EXPECT_EQ(get_int(wm, "BitRateAuto"), 1);
    EXPECT_FALSE(vsx_propmap_set_value_int64(wm, "BitRate", 10));
    EXPECT_EQ(last_error().code, VSX_ERROR_OUT_OF_RANGE);
    // Dropping the last owner of the wrapped buffer runs its release callback once.
    buffer.reset();
    EXPECT_EQ(released, 1);
}

TEST_F(Files, VideoFramesMustMatchTheBegunType)
{
    start("gige-color");
    std::string dir = temp_dir();
    std::vector<uint8_t> pixels(64 * 48 * 4, 0x40);
    vsx_image_type type{VSX_PIXELFORMAT_BGRA8, 64, 48};
    vsx_imagebuffer* b = nullptr;
    ASSERT_TRUE(vsx_imagebuffer_wrap_memory(&b, pixels.data(), pixels.size(), 256, &type, nullptr, nullptr));
    Buffer buffer(b);
    // The same 12288 bytes seen as 48 x 64 with a pitch of 48 x 4 = 192. The byte count matches,
    // but the width and height differ from the begun type.
    vsx_image_type other{VSX_PIXELFORMAT_BGRA8, 48, 64};
    vsx_imagebuffer* ob = nullptr;
    ASSERT_TRUE(
        vsx_imagebuffer_wrap_memory(&ob, pixels.data(), pixels.size(), 192, &other, nullptr, nullptr));
    Buffer other_buffer(ob);
    vsx_videowriter* w = nullptr;
    ASSERT_TRUE(vsx_videowriter_create(0, &w));
    Writer writer(w);
    // A type 0 writer accepts -1.0 as the frame rate here.
    ASSERT_TRUE(vsx_videowriter_begin_fileW(w, wide(dir + "/v.mp4").c_str(), &type, -1.0))
        << last_error().message;
    vsx_propmap* wm = nullptr;
    ASSERT_TRUE(vsx_videowriter_get_property_map(w, &wm));
    Map writer_map(wm);
    // While a file is open, BitRate cannot be written. The refusal reports ACCESS_DENIED rather
    // than a range error.
    EXPECT_FALSE(vsx_propmap_set_value_int64(wm, "BitRate", 1000));
    EXPECT_EQ(last_error().code, VSX_ERROR_ACCESS_DENIED);
    EXPECT_TRUE(vsx_videowriter_add_frame(w, b)) << last_error().message;
    // A frame whose type differs from the one the file was begun with is refused. Only the frame
    // is refused: the finish that follows still succeeds.
    EXPECT_FALSE(vsx_videowriter_add_frame(w, ob));
    EXPECT_EQ(last_error().code, VSX_ERROR_INVALID_PARAMETER);
    EXPECT_TRUE(vsx_videowriter_finish_file(w)) << last_error().message;
    EXPECT_TRUE(std::filesystem::exists(dir + "/v.mp4"));
}

// A writer whose encoder takes its time (held by a test hook after its fourth
// frame) tells the frames it still has to write while its file is finished;
// a cut from another thread ends the finish at once with the frames the
// encoder returned, and tells how many were left out.
TEST_F(Files, AFinishCutShortKeepsTheFramesEncodedAndTellsWhatWasLeftOut)
{
    start("gige-color");
    std::string dir = temp_dir();
    std::vector<uint8_t> pixels(64 * 48 * 4, 0x40);
    vsx_image_type type{VSX_PIXELFORMAT_BGRA8, 64, 48};
    vsx_imagebuffer* b = nullptr;
    ASSERT_TRUE(vsx_imagebuffer_wrap_memory(&b, pixels.data(), pixels.size(), 256, &type, nullptr, nullptr));
    Buffer buffer(b);
    vsx_videowriter* w = nullptr;
    ASSERT_TRUE(vsx_videowriter_create(0, &w));
    Writer writer(w);
    vsx_propmap* wm = nullptr;
    ASSERT_TRUE(vsx_videowriter_get_property_map(w, &wm));
    Map writer_map(wm);
    // A cut with no file begun succeeds and does nothing.
    EXPECT_TRUE(vsx_videowriter_cut_file(w)) << "nothing begun: nothing to cut";
    ASSERT_TRUE(vsx_videowriter_begin_fileW(w, wide(dir + "/cut.mp4").c_str(), &type, 12.0))
        << last_error().message;
    // The fault hook lets three encoder calls pass and holds the fourth and later ones. The call
    // returns a positive number when the fault is registered.
    ASSERT_GT(vsxsim_inject_fault(R"({"function": "vsx_videowriter_encoder", "skip": 3, "hold": true})"), 0);
    for (int i = 0; i < 6; ++i)
        ASSERT_TRUE(vsx_videowriter_add_frame(w, b)) << last_error().message;
    // The finish blocks while the encoder is held, so it runs on its own thread. This thread stays
    // free to watch the property map and cut.
    auto finishing = std::async(std::launch::async, [w] { return vsx_videowriter_finish_file(w); });
    // The encoder holds the frames past its fourth until the cut.
    const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    // Six frames were added and four encoded, so FramesPending settles at 2. It is polled every 5
    // ms, for at most 60 seconds.
    while (get_int(wm, "FramesPending") != 2 && std::chrono::steady_clock::now() < give_up)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    EXPECT_EQ(get_int(wm, "FramesPending"), 2);
    EXPECT_TRUE(vsx_videowriter_cut_file(w));
    const bool ended = finishing.wait_for(std::chrono::seconds(60)) == std::future_status::ready;
    // The fault is cleared before the assertion, so the hold is gone whether or not the finish
    // ended.
    vsxsim_clear_faults();
    ASSERT_TRUE(ended) << "the cut did not end the finish";
    // A cut finish still returns true. The frames left out are reported through FramesPending
    // instead.
    EXPECT_TRUE(finishing.get()) << last_error().message;
    EXPECT_EQ(get_int(wm, "FramesPending"), 2) << "left out";
    EXPECT_EQ(get_int(wm, "FileFrameCount"), 4);
}

// A writer holds its file from the begin until the file is finished: a
// second writer is refused with its own error and the first file keeps every
// frame; a begin agreed for what the name held replaces only that, and one
// for a free name only a free name.
TEST_F(Files, AWriterHoldsItsFileAndReplacesOnlyTheAgreedOne)
{
    start("gige-color");
    const std::string dir = temp_dir();
    const std::wstring path = wide(dir + "/v.mp4");
    std::vector<uint8_t> pixels(64 * 48 * 4, 0x40);
    vsx_image_type type{VSX_PIXELFORMAT_BGRA8, 64, 48};
    vsx_imagebuffer* b = nullptr;
    ASSERT_TRUE(vsx_imagebuffer_wrap_memory(&b, pixels.data(), pixels.size(), 256, &type, nullptr, nullptr));
    Buffer buffer(b);
    vsx_videowriter* w1 = nullptr;
    vsx_videowriter* w2 = nullptr;
    ASSERT_TRUE(vsx_videowriter_create(0, &w1));
    ASSERT_TRUE(vsx_videowriter_create(0, &w2));
    Writer first(w1), second(w2);
    // Starts at true, so reading false proves the call wrote the answer.
    bool inUse = true;
    ASSERT_TRUE(vsx_videowriter_file_in_use(path.c_str(), &inUse)) << last_error().message;
    EXPECT_FALSE(inUse);

    // Passing no identity agrees to a free name only. The name is free here, so the begin
    // succeeds.
    ASSERT_TRUE(vsx_videowriter_begin_file_agreedW(w1, path.c_str(), &type, 25.0, nullptr))
        << last_error().message;
    ASSERT_TRUE(vsx_videowriter_add_frame(w1, b));
    ASSERT_TRUE(vsx_videowriter_file_in_use(path.c_str(), &inUse));
    EXPECT_TRUE(inUse);
    // The file as it is while w1 writes it. Later it stands for a file that has since changed.
    const vsx_file_identity writing = identity_of(dir + "/v.mp4");
    EXPECT_FALSE(vsx_videowriter_begin_fileW(w2, path.c_str(), &type, 25.0));
    EXPECT_EQ(last_error().code, VSX_ERROR_FILE_IN_USE);
    // Even an identity that matches what the name holds does not get past a file another writer
    // holds.
    EXPECT_FALSE(vsx_videowriter_begin_file_agreedW(w2, path.c_str(), &type, 25.0, &writing));
    EXPECT_EQ(last_error().code, VSX_ERROR_FILE_IN_USE);
    ASSERT_TRUE(vsx_videowriter_add_frame(w1, b));
    ASSERT_TRUE(vsx_videowriter_finish_file(w1)) << last_error().message;
    vsx_propmap* wm = nullptr;
    ASSERT_TRUE(vsx_videowriter_get_property_map(w1, &wm));
    Map writerMap(wm);
    // Reading the count is the read-back that lets the finished file go, so the name is free again
    // below.
    EXPECT_EQ(get_int(wm, "FileFrameCount"), 2);
    ASSERT_TRUE(vsx_videowriter_file_in_use(path.c_str(), &inUse));
    EXPECT_FALSE(inUse);

    // The name holds a file now: a begin for a free name leaves it, and so
    // does one agreed for the file as it was while it was being written.
    const auto size = std::filesystem::file_size(dir + "/v.mp4");
    // The agreement was for a free name, but the name now holds a file, so it reports
    // FILE_CHANGED.
    EXPECT_FALSE(vsx_videowriter_begin_file_agreedW(w2, path.c_str(), &type, 25.0, nullptr));
    EXPECT_EQ(last_error().code, VSX_ERROR_FILE_CHANGED);
    // The identity taken while the file was being written no longer matches the finished file.
    EXPECT_FALSE(vsx_videowriter_begin_file_agreedW(w2, path.c_str(), &type, 25.0, &writing));
    EXPECT_EQ(last_error().code, VSX_ERROR_FILE_CHANGED);
    // The refused begins left the file as it was.
    EXPECT_EQ(std::filesystem::file_size(dir + "/v.mp4"), size);
    vsx_file_identity overlong = identity_of(dir + "/v.mp4");
    // A handle longer than the field can hold is refused as a bad parameter. It is not reported as
    // a changed file.
    overlong.handle_bytes = VSX_FILE_HANDLE_BYTES + 1;
    EXPECT_FALSE(vsx_videowriter_begin_file_agreedW(w2, path.c_str(), &type, 25.0, &overlong));
    EXPECT_EQ(last_error().code, VSX_ERROR_INVALID_PARAMETER);
    // The file's present identity matches what the name holds, so this begin may replace it.
    const vsx_file_identity finished = identity_of(dir + "/v.mp4");
    ASSERT_TRUE(vsx_videowriter_begin_file_agreedW(w2, path.c_str(), &type, 25.0, &finished))
        << last_error().message;
    ASSERT_TRUE(vsx_videowriter_finish_file(w2));

    // A null output pointer is refused. The call then returns false rather than answering.
    EXPECT_FALSE(vsx_videowriter_file_in_use(path.c_str(), nullptr));
    EXPECT_EQ(last_error().code, VSX_ERROR_INVALID_PARAMETER);
}

// A finished file stays held until what it holds has been read back, so that
// no writer empties a recording while it is still being counted (the other
// copy of the program that was told to replace it waits); its own writer may
// begin it again, and a writer that goes lets it go.
TEST_F(Files, AFinishedFileIsHeldUntilItHasBeenReadBack)
{
    start("gige-color");
    const std::string dir = temp_dir();
    const std::wstring path = wide(dir + "/v.mp4");
    std::vector<uint8_t> pixels(64 * 48 * 4, 0x40);
    vsx_image_type type{VSX_PIXELFORMAT_BGRA8, 64, 48};
    vsx_imagebuffer* b = nullptr;
    ASSERT_TRUE(vsx_imagebuffer_wrap_memory(&b, pixels.data(), pixels.size(), 256, &type, nullptr, nullptr));
    Buffer buffer(b);
    vsx_videowriter* w1 = nullptr;
    vsx_videowriter* w2 = nullptr;
    ASSERT_TRUE(vsx_videowriter_create(0, &w1));
    ASSERT_TRUE(vsx_videowriter_create(0, &w2));
    Writer first(w1), second(w2);
    // Reports whether any writer holds the name. It expects the query itself to succeed.
    const auto in_use = [&path] {
        bool inUse = false;
        EXPECT_TRUE(vsx_videowriter_file_in_use(path.c_str(), &inUse)) << last_error().message;
        return inUse;
    };

    ASSERT_TRUE(vsx_videowriter_begin_file_agreedW(w1, path.c_str(), &type, 25.0, nullptr))
        << last_error().message;
    for (int i = 0; i < 3; ++i)
        ASSERT_TRUE(vsx_videowriter_add_frame(w1, b)) << last_error().message;
    ASSERT_TRUE(vsx_videowriter_finish_file(w1)) << last_error().message;
    const vsx_file_identity finished = identity_of(dir + "/v.mp4");
    const auto size = std::filesystem::file_size(dir + "/v.mp4");
    // Finishing alone does not let the file go. The name stays held until its frame count has been
    // read.
    EXPECT_TRUE(in_use());
    // Even the exact finished identity cannot replace a file that is still held.
    EXPECT_FALSE(vsx_videowriter_begin_file_agreedW(w2, path.c_str(), &type, 25.0, &finished));
    EXPECT_EQ(last_error().code, VSX_ERROR_FILE_IN_USE);
    EXPECT_EQ(std::filesystem::file_size(dir + "/v.mp4"), size);
    vsx_propmap* wm = nullptr;
    ASSERT_TRUE(vsx_videowriter_get_property_map(w1, &wm));
    Map writerMap(wm);
    // Reading FileFrameCount is the read-back. Right after it, the name is free.
    EXPECT_EQ(get_int(wm, "FileFrameCount"), 3);
    EXPECT_FALSE(in_use());

    // Now the agreed identity replaces the file. This makes w2 the holder.
    ASSERT_TRUE(vsx_videowriter_begin_file_agreedW(w2, path.c_str(), &type, 25.0, &finished))
        << last_error().message;
    ASSERT_TRUE(vsx_videowriter_add_frame(w2, b));
    ASSERT_TRUE(vsx_videowriter_finish_file(w2)) << last_error().message;
    EXPECT_TRUE(in_use());
    // w2 holds the name, so a plain begin over its own finished file is allowed.
    ASSERT_TRUE(vsx_videowriter_begin_fileW(w2, path.c_str(), &type, 25.0)) << last_error().message;
    ASSERT_TRUE(vsx_videowriter_add_frame(w2, b));
    ASSERT_TRUE(vsx_videowriter_finish_file(w2)) << last_error().message;
    EXPECT_TRUE(in_use());
    vsx_propmap* secondMap = nullptr; // outlives its writer
    ASSERT_TRUE(vsx_videowriter_get_property_map(w2, &secondMap));
    // The map is kept past the writer's reset, to show the writer's end lets the name go even
    // while its map lives on.
    Map keptMap(secondMap);
    second.reset();
    EXPECT_FALSE(in_use());
}

// Every field of every entry is checked before anything is written: a
// malformed entry fails the file with its number and name, and the camera
// keeps every value it had, including those of the good entries before it.
TEST_F(Files, AMalformedEntryFailsTheFileNamingItAndChangesNothing)
{
    start("gige-color");
    std::string dir = temp_dir();
    Grabber g = open("52000003");
    Map m = device_map(g.get());
    // A value set before any load. Every failed load must leave it as it is.
    set_text(m.get(), "ExposureAuto", "Continuous");
    struct Row {
        const char* entry;
        const char* says;
    };
    // Each entry follows a valid Gain entry of 7.5, so it is feature entry 2 in the array. Each
    // row gives the text its message must hold. 18446744073709551615 is 2^64 - 1, above the
    // largest signed 64-bit value, and 1e300 has no 64-bit integer form.
    for (Row row : {
             Row{R"({"name": "Width"})", "(\"Width\") has no \"value\""},
             Row{R"({"name": "NoSuchFeature"})", "(\"NoSuchFeature\") has no \"value\""},
             Row{R"({"name": "Width", "value": "wide"})", "is not an integer"},
             Row{R"({"name": "Width", "value": 1e300})", "is not a 64-bit integer"},
             Row{R"({"name": "Width", "value": 18446744073709551615})", "outside the 64-bit range"},
             Row{R"({"name": "Width", "value": [800]})", "not a number, text or truth value"},
             Row{R"({"name": "Width", "value": null})", "not a number, text or truth value"},
             Row{R"({"name": "Gain", "value": "3.5"})", "is not a number"},
             Row{R"({"name": "ReverseX", "value": 1})", "is not true or false"},
             Row{R"({"name": "DiagLongText", "value": 5})", "is not a text"},
             Row{R"({"name": "PixelFormat", "value": 17301505})", "is not an entry name"},
             Row{R"({"name": "LUTValueAll", "value": 1})", "has no \"base64\" text"},
             Row{R"({"name": "LUTValueAll", "base64": "***"})", "is not Base64"},
             Row{R"({"name": "LUTEnable", "value": true, "selectors": "Red"})", "not an object"},
             Row{R"({"name": "LUTEnable", "value": true, "selectors": {"LUTSelector": 2}})",
                 "names no entry of the selector \"LUTSelector\""},
             Row{R"({"value": 5})", "feature entry 2 has no \"name\""},
             Row{R"({"name": 5, "value": 5})", "feature entry 2 has no \"name\""},
             Row{R"(7)", "feature entry 2 is not an object"},
         }) {
        SCOPED_TRACE(row.entry);
        std::string path = dir + "/bad.json";
        // The file is rewritten for each row with the same head and the row's entry as the second
        // feature.
        std::ofstream(path)
            << R"({"format": "vsxsim-property-map", "version": 1, "map": "device", "features": [
            {"name": "Gain", "value": 7.5}, )"
            << row.entry << "]}";
        EXPECT_FALSE(vsx_propmap_deserialize_from_fileW(m.get(), wide(path).c_str()));
        Error e = last_error();
        EXPECT_EQ(e.code, VSX_ERROR_FILE_FORMAT);
        EXPECT_NE(e.message.find(path), std::string::npos) << e.message;
        EXPECT_NE(e.message.find("feature entry 2"), std::string::npos) << e.message;
        EXPECT_NE(e.message.find(row.says), std::string::npos) << e.message;
        // Gain keeps "0" even though entry 1 was valid. No part of a failing file is applied.
        EXPECT_EQ(get_text(m.get(), "Gain"), "0");
        EXPECT_EQ(get_text(m.get(), "ExposureAuto"), "Continuous");
    }
}

// The first image the library writes into a folder has what its own writes
// left there when their process was killed removed, off the image's way, by
// the table both sweeps are judged by, with a line for each in its log and in
// the program's (vsx_set_log_callback); the names other programs, other
// users and older versions of the library wrote stay, however old and whoever
// holds them.
TEST_F(Files, TheFirstImageIntoAFolderRemovesOnlyWhatKilledWritesOfTheLibraryLeft)
{
    namespace planted = vsxsim::media::test;
    const std::string dir = temp_dir();
    // The log lies in the parent of dir, named after it. This keeps it out of the folder listing
    // compared at the end. It is set before start.
    start_log_ = dir + "/../" + std::filesystem::path(dir).filename().string() + ".log";
    start("gige-color");
    // Plants a table of temporaries named in the library's own form: a dot, the target name,
    // "vsxcore-", the writer's process id and a fixed suffix. Each row records whether the sweep
    // should remove it.
    const planted::PlantedTemporaries table(dir, [](const std::string& target, pid_t writer) {
        return "." + target + ".vsxcore-" + std::to_string(writer) + "-0badcafe.tmp";
    });
    // The id of a writer that has ended, used for near misses below.
    const std::string ended = std::to_string(table.ended());
    // A process kept running, so one near miss carries a live process id.
    const planted::SleepingProcess running;
    const std::string live = std::to_string(running.pid());
    const std::vector<std::string> nearMisses = {
        ".report.pdf.writing.tmp",                               // an older form
        ".data.csv." + ended + "-0123abcd.tmp",                  // an older form, its writer ended
        ".Image_97.bmp." + live + "-deadbeef.tmp",               // an older form, its process runs
        ".log." + std::to_string(::getppid()) + "-00000001.tmp", // the id of a running shell
        ".Image_98.bmp.vsxcore-" + ended + "-0BADCAFE.tmp",      // upper-case digits
    };
    // Each near miss is aged 180 seconds, so age alone does not decide whether it stays.
    for (const std::string& name : nearMisses) {
        planted::plant(dir + "/" + name);
        planted::set_changed_ago(dir + "/" + name, std::chrono::seconds(180));
    }
    // Expected afterwards: every name planted so far, plus the saved image, minus each row whose
    // row.goes is set.
    std::set<std::string> expected;
    for (auto& entry : std::filesystem::directory_iterator(dir))
        expected.insert(entry.path().filename().string());
    expected.insert("Image_100.bmp");
    std::vector<std::string> told;
    // Builds the warning expected for each removed row. The wording depends on whether the id was
    // reused by a newer process or its writer simply ended.
    for (const auto& row : table.planted()) {
        if (!row.row.goes)
            continue;
        expected.erase(row.name);
        const std::string writer = std::to_string(row.writer);
        told.push_back(
            "Removed '" + dir + "/" + row.name +
            "', a temporary file that a write of the camera library left unfinished: " +
            (row.row.standing == planted::Standing::IdReused
                 ? "its process number, " + writer +
                       ", now belongs to a newer process, which started after the file last changed, "
                       "so the process that wrote it has ended"
                 : "its writer, process " + writer + ", has ended"));
    }
    // Sorted, as are the logged lines below, so the sweep's removal order does not matter.
    std::sort(told.begin(), told.end());

    // The callback is called on the library's thread, so the lines are gathered under a mutex as
    // "level text".
    struct Program {
        std::mutex mutex;
        std::vector<std::string> lines;
    } program;
    ASSERT_TRUE(vsx_set_log_callback(
        [](int level, const char* text, void* context) {
            auto* log = static_cast<Program*>(context);
            std::lock_guard<std::mutex> lock(log->mutex);
            log->lines.push_back(std::to_string(level) + " " + text);
        },
        &program));
    std::vector<uint8_t> pixels(8 * 6 * 4, 0x80);
    vsx_image_type type{VSX_PIXELFORMAT_BGRA8, 8, 6};
    vsx_imagebuffer* b = nullptr;
    ASSERT_TRUE(vsx_imagebuffer_wrap_memory(&b, pixels.data(), pixels.size(), 32, &type, nullptr, nullptr));
    Buffer buffer(b);
    // The first image saved into dir starts the sweep of the folder.
    ASSERT_TRUE(vsx_imagebuffer_save_as_bmpW(b, wide(dir + "/Image_100.bmp").c_str(), nullptr))
        << last_error().message;
    // The sweep runs on the library's own thread; the flush waits for it.
    ASSERT_TRUE(vsxsim_flush(600'000));
    // The callback is cleared before program's lines are read, so nothing appends while they are
    // compared.
    ASSERT_TRUE(vsx_set_log_callback(nullptr, nullptr));

    std::set<std::string> names;
    for (auto& entry : std::filesystem::directory_iterator(dir))
        names.insert(entry.path().filename().string());
    EXPECT_EQ(names, expected);

    // Only the removal lines of the log are compared. The other log lines vary from run to run.
    std::ifstream log(start_log_);
    std::vector<std::string> lines;
    for (std::string line; std::getline(log, line);)
        if (line.find("Removed") != std::string::npos)
            lines.push_back(line);
    std::sort(lines.begin(), lines.end());
    std::vector<std::string> inFile;
    std::vector<std::string> inProgram;
    for (const std::string& line : told) {
        // The file's lines carry the "[vsxsim] [warn]" prefix. The program receives the same text
        // after the VSX_LOG_WARNING level number.
        inFile.push_back("[vsxsim] [warn] " + line);
        inProgram.push_back(std::to_string(VSX_LOG_WARNING) + " " + line);
    }
    EXPECT_EQ(lines, inFile);
    std::vector<std::string> handed;
    for (const std::string& line : program.lines)
        if (line.find("Removed") != std::string::npos)
            handed.push_back(line);
    std::sort(handed.begin(), handed.end());
    EXPECT_EQ(handed, inProgram);
    // The log lies beside dir, not in it, so it is removed here by name.
    std::filesystem::remove(start_log_);
}
