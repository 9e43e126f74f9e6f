// Saving, loading and exporting measurements through the file dialogs.

#include "MeasureDialogFixture.h"

namespace quorel::test {
namespace {

TEST_F(MeasureDialogTest, SavingANewNameAppendsTheExtensionAndAsksNothing)
{
    ASSERT_TRUE(host->openAndShow(kHdName));
    drawLine(kHdName, {700, 300}, {1000, 300});
    const fs::path folder = dir / "D";
    fs::create_directories(folder);
    choose(folder / "measurements");
    button(L"Save").click();
    EXPECT_EQ(desktop->lastCaption, "Save Measurements...");
    EXPECT_EQ(desktop->lastDirectory.toStdWString(), app::path_to_wide(dir));
    EXPECT_EQ(desktop->lastPreselected, "Quorel Objects Files (*.qrmo)");
    EXPECT_TRUE(fs::exists(folder / "measurements.qrmo"));
    EXPECT_TRUE(host->view->questions.empty());
    EXPECT_EQ(lastDirectory(), app::path_to_wide(folder));
}

TEST_F(MeasureDialogTest, AnExistingFileIsReplacedOnlyAfterAQuestionWithItsNameOnly)
{
    ASSERT_TRUE(host->openAndShow(kHdName));
    drawLine(kHdName, {700, 300}, {1000, 300});
    const fs::path folder = dir / "D";
    fs::create_directories(folder);
    for (const char* file : {"old.qrmo", "old.csv"}) {
        SCOPED_TRACE(file);
        const bool csv = fs::path(file).extension() == ".csv";
        write_file(folder / file, "old");
        host->view->questions.clear();
        MeasureSettings::instance().setString(MeasureSettings::LAST_DIRECTORY, app::path_to_wide(dir));
        choose(folder / file);
        host->view->answerYes = false;
        desktop->lastSaveOptions = {};
        button(csv ? L"Export CSV" : L"Save").click();
        // Asked once: the plug-in asks, the file dialog and the context do not.
        EXPECT_TRUE(desktop->lastSaveOptions.testFlag(QFileDialog::DontConfirmOverwrite));
        EXPECT_TRUE(desktop->overwriteQuestions.empty());
        ASSERT_EQ(host->view->questions.size(), 1u);
        // Asked as the snapshot's replace question is.
        EXPECT_EQ(host->view->questions[0].title, L"Confirm replace");
        EXPECT_EQ(
            host->view->questions[0].text,
            app::utf8_to_wide(std::string("\"") + file + "\" already exists.\nDo you want to replace it?"));
        EXPECT_EQ(read_file(folder / file), "old");
        EXPECT_EQ(lastDirectory(), app::path_to_wide(folder)) << "No still moves the folder";

        host->view->answerYes = true;
        button(csv ? L"Export CSV" : L"Save").click();
        EXPECT_NE(read_file(folder / file), "old");
    }
}

// What stands under a name: a file and its text, a folder, or a link and the
// text of the file it leads to.
std::string what_is_at(const fs::path& path)
{
    const fs::file_status status = fs::symlink_status(path);
    if (fs::is_symlink(status))
        return "link to " + read_file(path);
    if (fs::is_directory(status))
        return "folder";
    if (fs::is_regular_file(status))
        return "file " + read_file(path);
    return "nothing";
}

// Something takes the name while the replace question is open: the user's
// Yes was for the file asked about, so whatever took the name (a file moved
// there, one written anew where the asked one was removed, a folder, a link,
// or the asked file written over in place) is not replaced but asked about
// anew with the same question. No keeps it as it is and writes nothing; Yes
// replaces it (a folder cannot be, which the user is told). The same for
// objects, CSV and microscope settings (whose first question the file
// dialog's context asks). A file written anew under the asked file's inode
// number used to be replaced without a question, and a folder was answered
// with "it is a folder".
TEST_F(MeasureDialogTest, WhateverTakesTheNameWhileTheQuestionIsOpenIsReplacedOnlyWhenAgreedAgain)
{
    ASSERT_TRUE(host->openAndShow(kHdName));
    drawLine(kHdName, {700, 300}, {1000, 300});
    FakePropertyView& microscopes = openMicroscopeDialog();
    const struct {
        const char* what;
        const char* file;
        std::function<void()> press;
        bool contextAsks; // the first question is the file dialog's
        const char* written;
        const char* failed; // the error box's first words after a Yes to a folder
    } paths[] = {
        {"objects", "obj.qrmo", [&] { button(L"Save").click(); }, false, "\"objects\"",
         "The measurements could not be saved"},
        {"CSV", "out.csv", [&] { button(L"Export CSV").click(); }, false, "\"Object Type\"", "The CSV file"},
        {"microscope settings", "scopes.json", [&] { microscopes.at<FakePushRow>(kSaveSettings)->push(); },
         true, "\"microscopes\"", "The microscope settings could not be saved"},
    };
    const struct {
        const char* what;
        std::function<void(const fs::path& file)> takeName;
        const char* newcomer; // what_is_at after it took the name
    } takers[] = {
        {"a file moved onto the name",
         [](const fs::path& file) {
             write_file(file.parent_path() / "incoming", "theirs");
             fs::rename(file.parent_path() / "incoming", file);
         },
         "file theirs"},
        // As long as the asked file; ext4 gives it the freed inode number.
        {"the file removed and another written anew",
         [](const fs::path& file) {
             fs::remove(file);
             write_file(file, "newcomer!!!");
         },
         "file newcomer!!!"},
        {"a folder",
         [](const fs::path& file) {
             fs::remove(file);
             fs::create_directory(file);
         },
         "folder"},
        {"a link",
         [](const fs::path& file) {
             write_file(file.parent_path() / "target", "theirs");
             fs::remove(file);
             fs::create_symlink("target", file);
         },
         "link to theirs"},
        {"the file written over in place", [](const fs::path& file) { write_file(file, "rewritten"); },
         "file rewritten"},
    };
    for (const auto& path : paths) {
        for (const auto& taker : takers) {
            for (const bool again : {false, true}) {
                SCOPED_TRACE(std::string(path.what) + ", " + taker.what +
                             (again ? ", agreed again" : ", kept"));
                const fs::path folder = make_temp_dir("taken");
                const fs::path file = folder / path.file;
                write_file(file, "asked about");
                const auto takeName = [&] { taker.takeName(file); };
                host->view->questions.clear();
                host->view->messageBoxes.clear();
                desktop->overwriteQuestions.clear();
                desktop->allowOverwrite = true;
                desktop->whileAskingOverwrite = path.contextAsks ? std::function<void()>(takeName) : nullptr;
                host->view->answering = [&](const std::wstring&) {
                    if (!path.contextAsks && host->view->questions.size() == 1) {
                        takeName();
                        return true;
                    }
                    return again;
                };
                choose(file);
                path.press();

                EXPECT_EQ(desktop->overwriteQuestions.size(), path.contextAsks ? 1u : 0u);
                const std::wstring askedAgain = app::utf8_to_wide(
                    "\"" + std::string(path.file) +
                    "\" was not written: another file took its name after you chose it. That file is "
                    "kept.\nDo you want to replace it?");
                ASSERT_FALSE(host->view->questions.empty());
                EXPECT_EQ(host->view->questions.back().text, askedAgain);
                EXPECT_EQ(host->view->questions.size(), path.contextAsks ? 1u : 2u);
                const bool folderStays = std::string(taker.newcomer) == "folder";
                if (again && !folderStays) {
                    EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(file)));
                    EXPECT_NE(read_file(file).find(path.written), std::string::npos) << read_file(file);
                    EXPECT_TRUE(host->view->messageBoxes.empty());
                } else {
                    EXPECT_EQ(what_is_at(file), taker.newcomer);
                    if (again) {
                        // The user agreed to replace a folder, which no file can.
                        ASSERT_EQ(host->view->messageBoxes.size(), 1u);
                        const std::wstring& text = host->view->messageBoxes[0].text;
                        EXPECT_EQ(text.rfind(app::utf8_to_wide(path.failed), 0), 0u)
                            << app::wide_to_utf8(text);
                        EXPECT_NE(text.find(L"\n\nIt is a folder"), std::wstring::npos)
                            << app::wide_to_utf8(text);
                    } else {
                        EXPECT_TRUE(host->view->messageBoxes.empty());
                    }
                }
                // The link's file stays, and no temporary is left.
                std::set<std::string> names = quorel::test::names_in(folder);
                if (names.erase("target") == 1) {
                    EXPECT_EQ(read_file(folder / "target"), "theirs");
                }
                EXPECT_EQ(names, std::set<std::string>{path.file});
            }
        }
    }
    host->view->answering = nullptr;
}

TEST_F(MeasureDialogTest, MeasurementsAreSavedClearedAndLoadedBackAndExportedAsQuotedCsv)
{
    ASSERT_TRUE(host->openAndShow(kHdName));
    drawLine(kHdName, {700, 300}, {1000, 300});
    const fs::path d = dir / "D";
    const fs::path e = dir / "E";
    fs::create_directories(d);
    fs::create_directories(e);

    choose(d / "export.csv");
    button(L"Export CSV").click();
    EXPECT_EQ(desktop->lastCaption, "Export CSV...");
    EXPECT_EQ(desktop->lastPreselected, "Text CSV (*.csv)");
    const std::string csv = read_file(d / "export.csv");
    EXPECT_EQ(csv.substr(0, csv.find('\n')), R"("Object Type","Unit of Measurement","ID","Value","Unit")");
    EXPECT_NE(csv.find(R"("Line","Length",)"), std::string::npos) << csv;

    choose(e / "objects.qrmo");
    button(L"Save").click();
    EXPECT_EQ(lastDirectory(), app::path_to_wide(e));
    MeasureSettings::instance().setString(MeasureSettings::LAST_DIRECTORY, app::path_to_wide(d));

    const auto ws = workspaceOf(kHdName);
    const auto length = std::dynamic_pointer_cast<Measure::LineObject>(ws->objects().front())->length();
    ws->select(ws->objects().front(), false);
    ws->deleteSelected();
    ASSERT_TRUE(ws->objects().empty());

    choose(e / "objects.qrmo");
    button(L"Load").click();
    EXPECT_EQ(desktop->lastCaption, "Load Objects");
    EXPECT_EQ(desktop->lastDirectory.toStdWString(), app::path_to_wide(d));
    EXPECT_EQ(desktop->lastPreselected, "Quorel Objects Files (*.qrmo)");
    ASSERT_EQ(ws->objects().size(), 1u);
    EXPECT_FLOAT_EQ(std::dynamic_pointer_cast<Measure::LineObject>(ws->objects().front())->length(), length);
    EXPECT_EQ(lastDirectory(), app::path_to_wide(d)) << "loading leaves the folder";
    EXPECT_TRUE(host->view->messageBoxes.empty());
}

// Measurements loaded on a camera whose image has another size are stretched
// onto it: the user is told the file, both sizes and what that did to the
// lengths and angles, and the log says so. A file of the same size loads
// without a word.
TEST_F(MeasureDialogTest, MeasurementsFittedToAnotherImageSizeAreToldWithBothSizes)
{
    ASSERT_TRUE(host->openAndShow(kSdName));
    const auto sd = workspaceOf(kSdName);
    sd->addObject(std::make_shared<Measure::LineObject>(sd.get(), Points{{100, 100}, {500, 400}}));
    sd->addObject(
        std::make_shared<Measure::AngleObject>(sd.get(), Points{{200, 500}, {400, 300}, {700, 400}}));
    const auto length = [](const WorkspacePtr& ws) {
        return std::dynamic_pointer_cast<Measure::LineObject>(ws->objects().at(0))->length();
    };
    const auto angle = [](const WorkspacePtr& ws) {
        return std::dynamic_pointer_cast<Measure::AngleObject>(ws->objects().at(1))->angle();
    };
    // Lengths are calibrated: their factor tells.
    const float savedLength = length(sd);
    const float savedAngle = angle(sd);
    choose(dir / "sd.qrmo");
    button(L"Save").click();

    const struct {
        const char* what;
        const char* camera;
        kyrgx::Vec2<int> size; // the camera's image size when loading
        float lengthFactor;
        bool sameAngle;
        const wchar_t* note;
        const char* logged;
    } cases[] = {
        {"the size it was saved on", kSdName, {1280, 960}, 1.0f, true, L"", ""},
        {"half the size",
         kSdName,
         {640, 480},
         0.5f,
         true,
         L"The measurements in \"sd.qrmo\" were saved on a 1280x960 image and have been fitted to this "
         L"camera's 640x480 image: every length is 0.5 times what was saved; angles are unchanged.",
         "were saved on a 1280x960 image and are fitted to 640x480: lengths x0.5, angles unchanged."},
        {"another shape",
         kHdName,
         {1920, 1080},
         std::hypot(400.0f * 1.5f, 300.0f * 1.125f) / 500.0f,
         false,
         L"The measurements in \"sd.qrmo\" were saved on a 1280x960 image and have been fitted to this "
         L"camera's 1920x1080 image, which is 1.5 times as wide and 1.125 times as high: lengths and angles "
         L"changed.",
         "were saved on a 1280x960 image and are fitted to 1920x1080: lengths and angles changed "
         "(x1.5 across, x1.125 down)."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        if (!host->cameraNamed(c.camera)) {
            ASSERT_TRUE(host->openAndShow(c.camera));
        }
        host->select(c.camera);
        const auto camera = host->cameraNamed(c.camera);
        if (camera->videoformat().width != c.size.x) {
            host->model->set_videoformat(camera->videoformat().pixelformat, c.size);
            host->live(c.camera)->setImageSize(c.size.x, c.size.y);
            host->tick();
        }
        ASSERT_EQ(camera->videoformat().width, c.size.x);
        ASSERT_EQ(camera->videoformat().height, c.size.y);
        host->view->messageBoxes.clear();
        LogCapture log;
        choose(dir / "sd.qrmo");
        button(L"Load").click();
        const auto ws = workspaceOf(c.camera);
        ASSERT_EQ(ws->objects().size(), 2u);
        EXPECT_NEAR(length(ws) / savedLength, c.lengthFactor, 1e-4f);
        if (c.sameAngle)
            EXPECT_NEAR(angle(ws), savedAngle, 0.001f);
        else
            EXPECT_GT(std::abs(angle(ws) - savedAngle), 1.0f);
        if (*c.note == L'\0') {
            EXPECT_TRUE(host->view->messageBoxes.empty());
            EXPECT_EQ(log.count(spdlog::level::warn), 0);
            continue;
        }
        ASSERT_EQ(host->view->messageBoxes.size(), 1u);
        EXPECT_EQ(host->view->messageBoxes[0].title, L"Information");
        EXPECT_EQ(host->view->messageBoxes[0].text, c.note);
        EXPECT_EQ(log.count(spdlog::level::warn, c.logged), 1);
    }
}

TEST_F(MeasureDialogTest, FileFailuresAreShownAndChangeNothing)
{
    ASSERT_TRUE(host->openAndShow(kHdName));
    drawLine(kHdName, {700, 300}, {1000, 300});
    const auto ws = workspaceOf(kHdName);
    const struct {
        const char* what;
        const wchar_t* button;
        fs::path file;
        std::wstring expected;
    } cases[] = {
        // The existence test itself fails: the reason is shown, nothing written.
        {"unanswerable existence test", L"Save", dir / (std::string(300, 'n') + ".qrmo"), L"cannot be told"},
        {"unanswerable existence test", L"Export CSV", dir / (std::string(300, 'n') + ".csv"),
         L"cannot be told"},
        // The file and the system's reason in words.
        {"save into a missing folder", L"Save", dir / "missing" / "a.qrmo",
         L"The measurements could not be saved to \"" + app::path_to_wide(dir / "missing" / "a.qrmo") +
             L"\".\n\nNo such file or directory"},
        {"export into a missing folder", L"Export CSV", dir / "missing" / "a.csv",
         L"The CSV file \"" + app::path_to_wide(dir / "missing" / "a.csv") +
             L"\" could not be written.\n\nNo such file or directory"},
        {"a broken objects file", L"Load", dir / "broken.qrmo", L"could not be loaded"},
        // The parser's message quotes the bytes that are not UTF-8.
        {"a Latin-1 objects file", L"Load", dir / "latin1.qrmo", L"ill-formed UTF-8 byte"},
    };
    write_file(dir / "broken.qrmo", R"({"objects": [{"type": 1, "points": "no"}]})");
    write_file(dir / "latin1.qrmo", "{\"objects\": [{\"type\": 9, \"text\": \"Gr\xFC\xDF"
                                    "e\"}]}");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        host->view->messageBoxes.clear();
        choose(c.file);
        button(c.button).click();
        ASSERT_EQ(host->view->messageBoxes.size(), 1u);
        EXPECT_EQ(host->view->messageBoxes[0].title, L"Error");
        EXPECT_NE(host->view->messageBoxes[0].text.find(c.expected), std::wstring::npos)
            << app::wide_to_utf8(host->view->messageBoxes[0].text);
        EXPECT_EQ(host->view->messageBoxes[0].text.find(L"what()"), std::wstring::npos);
        std::error_code error;
        if (std::wstring(c.button) != L"Load") {
            EXPECT_FALSE(fs::exists(c.file, error)) << "nothing written";
        } else {
            EXPECT_NE(host->view->messageBoxes[0].text.find(app::path_to_wide(c.file)), std::wstring::npos)
                << "names the file";
        }
        EXPECT_EQ(ws->objects().size(), 1u);
    }
}
} // namespace
} // namespace quorel::test
