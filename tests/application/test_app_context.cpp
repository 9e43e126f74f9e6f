/*
 * Tests the Qt application context, its file-dialog helpers and the main view. The first tests
 * call plain functions: the filter text, extension and parent-folder helpers, and dialog_folder,
 * which picks a folder for a dialog to start in. Some of these tests make shares or FUSE mounts
 * stop answering and check that dialog_folder skips them without the calling thread waiting.
 * ContextTest gives a qt_context a FakeDesktopServices. Each test sets the fake's answer fields,
 * calls a context method, then checks the outputs and what the fake recorded (captions, start
 * folders, filters, overwrite questions, errors). Several tests change the environment, the known
 * folders, the style sheet or the palette, and undo these before they end.
 */
#include "FakeDesktopServices.h"
#include "app/AppFolders.h"
#include "app/DialogStart.h"
#include "app/Utf8.h"
#include "application/DeviceSelectionDialogFactory.h"
#include "application/FileDialogFilters.h"
#include "application/qt_context.h"
#include "support/HungFolder.h"
#include "support/ScopedEnv.h"
#include "support/TempHome.h"
#include "views/QtMainView.h"

#include <QApplication>
#include <QCheckBox>
#include <QListWidget>
#include <QPalette>
#include <QTimer>
#include <QTreeWidget>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <gtest/gtest.h>
#include <optional>
#include <thread>

namespace fs = std::filesystem;
using quorel::test::ScopedEnv;
using namespace application;
using quorel::test::FakeDesktopServices;
using quorel::test::make_temp_dir;

// With no filters the text is empty. With one filter it is just that entry. With two or more, an
// "All Files" entry listing every pattern comes first, and the entries are joined with ";; ". The
// pattern list in that entry ends with a space before ")".
TEST(FileDialogFilters, FilterText)
{
    const struct {
        FileFilters filters;
        std::wstring expected;
    } rows[] = {
        {{}, L""},
        {{{L"Text CSV", L".csv"}}, L"Text CSV (*.csv)"},
        {{{L"JSON Files", L".json"}, {L"Text CSV", L".csv"}},
         L"All Files (*.json *.csv );; JSON Files (*.json);; Text CSV (*.csv)"},
    };
    // Every row uses "All Files" as the label for the combined entry.
    for (const auto& row : rows)
        EXPECT_EQ(build_filter_text(L"All Files", row.filters), row.expected);
}

TEST(FileDialogFilters, ExtensionsComeFromTheFileNameOnly)
{
    // A dot in a folder name is not an extension, and only the last dot of the file name counts,
    // so "c.tar.gz" gives ".gz".
    EXPECT_EQ(file_extension(L"/a.b/c"), L"");
    EXPECT_EQ(file_extension(L"/a/c.tar.gz"), L".gz");
    // replace_extension swaps only that last extension, or appends one when there is none.
    EXPECT_EQ(replace_extension(L"/a.b/c", L".png"), L"/a.b/c.png");
    EXPECT_EQ(replace_extension(L"/a/c.tar.gz", L".tiff"), L"/a/c.tar.tiff");
    EXPECT_EQ(parent_directory(L"/pics/snap.png"), L"/pics");
    // The parent of a file at the root is the root itself, not an empty string.
    EXPECT_EQ(parent_directory(L"/snap.png"), L"/");
}

// dialog_folder may create only the folders in the list it is given. Any other missing folder
// falls back to an ancestor that exists, and a file falls back to its folder.
TEST(FileDialogFilters, DialogsStartInAFolderThatExists)
{
    const fs::path root = make_temp_dir("start");
    fs::create_directories(root / "kept");
    std::ofstream(root / "kept" / "file.png") << "x";
    const auto wide = [](const fs::path& p) { return app::path_to_wide(p); };
    // Only this path is on the may-make list, so only it may be created.
    const std::vector<std::wstring> mayMake = {wide(root / "home" / "Pictures")};
    const struct {
        const char* what;
        fs::path asked;
        fs::path expected;
        // Whether the asked path exists after the call, which shows whether dialog_folder created
        // it.
        bool exists;
    } rows[] = {
        {"existing folder", root / "kept", root / "kept", true},
        {"a folder that may be made is made", root / "home" / "Pictures", root / "home" / "Pictures", true},
        {"other missing folders are not made", root / "gone" / "deeper", root, false},
        {"a file", root / "kept" / "file.png", root / "kept", true},
    };
    for (const auto& row : rows) {
        // The result must match the expected folder, and the row's exists flag tells whether the
        // call created or left the asked path.
        EXPECT_EQ(dialog_folder(wide(row.asked), mayMake), wide(row.expected)) << row.what;
        EXPECT_EQ(fs::exists(row.asked), row.exists) << row.what;
    }
    // The missing path was not even partly created: no intermediate folder "gone" was left behind.
    EXPECT_FALSE(fs::exists(root / "gone"));
    // Qt starts a dialog given no folder in the working folder.
    const std::wstring none = dialog_folder(L"", mayMake);
    EXPECT_FALSE(none.empty());
    EXPECT_NE(none, app::path_to_wide(fs::current_path()));
}

// A dialog lists the folder it starts in and looks at every entry, links
// followed; a look that waits on a share that does not answer holds the
// dialog, and its end waits for the look. A dialog therefore starts only in a
// folder that answers whole: the folder asked for, else the pictures folder,
// else the documents folder, else the temporary folder, else a folder of the
// program's own that holds nothing; never the working folder. The folders are
// looked at off the calling (GUI) thread, which waits once, up to the limit.
TEST(FileDialogFilters, DialogsStartOnlyWhereEveryEntryAnswers)
{
    // The known folders are created or removed row by row, so every row starts from the same
    // state.
    const fs::path pictures = app::path_from_wide(app::get_known_folder(app::kFolderPictures));
    const fs::path documents = app::path_from_wide(app::get_known_folder(app::kFolderDocuments));
    // Home is the parent of pictures. The last row points TMPDIR at it, so the temporary folder
    // also holds both shares.
    const fs::path home = pictures.parent_path();
    const fs::path own; // the program's own empty folder
    enum class Way { Share, LinkInPictures, ShareInPictures, NoPictures, PicturesAndDocuments };
    const struct {
        const char* what;
        Way way;
        fs::path asked; // below the share for Share; empty: the folder at stake
        fs::path expected;
    } rows[] = {
        {"a share elsewhere", Way::Share, {}, pictures},
        {"a folder below a share", Way::Share, "images", pictures},
        {"the pictures folder holds a link to the share", Way::LinkInPictures, pictures, documents},
        {"a link to the share, the share asked", Way::LinkInPictures, {}, documents},
        {"the pictures folder holds the share", Way::ShareInPictures, pictures, documents},
        {"no pictures folder yet", Way::NoPictures, {}, documents},
        // The working folder (here the temporary one too) holds both shares.
        {"pictures and documents are shares", Way::PicturesAndDocuments, pictures, own},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        // Each row rebuilds pictures with one file in it, so looking at pictures means listing and
        // checking an entry.
        fs::remove_all(pictures);
        fs::create_directories(pictures);
        fs::create_directories(documents);
        std::ofstream(pictures / "snap.png") << "x";
        // By default one fresh share stands apart from every fallback folder, and the asked path
        // is that share or a folder below it.
        std::vector<fs::path> shares{make_temp_dir("share")};
        fs::path asked = shares[0] / row.asked;
        switch (row.way) {
        case Way::Share:
            break;
        // A link inside pictures leads to the share, so looking at pictures follows the link into
        // the share. Pictures fails and documents is expected.
        case Way::LinkInPictures:
            fs::create_directory_symlink(shares[0], pictures / "share");
            // An empty asked column means the share itself, reached directly rather than through
            // pictures.
            asked = row.asked.empty() ? shares[0] : row.asked;
            break;
        case Way::ShareInPictures:
            // The share becomes a real folder inside pictures, not a temporary folder, so listing
            // pictures reaches it.
            shares = {pictures / "share"};
            asked = row.asked;
            break;
        case Way::NoPictures:
            // With pictures gone, the first fallback is missing and the result moves on to
            // documents.
            fs::remove_all(pictures);
            break;
        case Way::PicturesAndDocuments:
            // Pictures and documents are themselves the shares, so both fallbacks fail and the
            // temporary folder is tried next.
            shares = {pictures, documents};
            asked = row.asked;
            break;
        }
        // The shares are created before HungFolder takes them over.
        for (const auto& share : shares)
            fs::create_directories(share);
        // For the last row TMPDIR is home, which holds both shares, so the temporary fallback
        // fails too and only the program's own folder is left.
        const ScopedEnv workingTemp("TMPDIR", row.way == Way::PicturesAndDocuments ? home.string() : "/tmp");
        // Each row gets a fresh, empty runtime folder.
        const ScopedEnv runtime("XDG_RUNTIME_DIR", make_temp_dir("runtime").string());
        const fs::path expected = row.expected == own ? app::own_empty_folder() : row.expected;
        quorel::test::HungFolder hung(shares);
        EXPECT_EQ(dialog_folder(app::path_to_wide(asked), {}), app::path_to_wide(expected));
        // At least one look must have been held, which shows a share was really reached rather
        // than skipped by chance.
        EXPECT_GE(hung.held(), 1);
        // Any looks that were held belong to other threads. The GUI thread must never be the one
        // blocked.
        EXPECT_FALSE(hung.waitedOnBy(std::this_thread::get_id())) << "the calling thread waited on a share";
        if (row.expected == own) {
            EXPECT_TRUE(fs::is_directory(expected) && fs::is_empty(expected));
        }
        // Held looks are released and waited for before the link is removed and the next row
        // rebuilds the folders.
        hung.releaseAndWait();
        fs::remove(pictures / "share");
    }
    // Whatever the last row did to pictures, the folder exists again for later tests.
    fs::create_directories(pictures);
}

// The same with shares that really stop answering: FUSE mounts whose process
// is stopped hold every look on their way, whoever makes it. A link in the
// pictures folder to one, and pictures and documents folders that are such
// mounts in a working folder that holds them.
TEST(FileDialogFilters, DialogsStartApartFromStoppedMounts)
{
    using quorel::test::MountWatchdog;
    using quorel::test::StoppedMount;
    const fs::path pictures = app::path_from_wide(app::get_known_folder(app::kFolderPictures));
    const fs::path documents = app::path_from_wide(app::get_known_folder(app::kFolderDocuments));
    fs::create_directories(pictures);
    fs::create_directories(documents);
    // Kept for the whole test, across both scopes below.
    const quorel::test::ShortFolderLimits limits;
    {
        SCOPED_TRACE("a link to a stopped mount in the pictures folder");
        const fs::path base = make_temp_dir("mount");
        StoppedMount mount(base / "backing", base / "share");
        // Where FUSE mounts cannot be made, the test is skipped rather than failed.
        if (!mount.mounted())
            GTEST_SKIP() << StoppedMount::kWhyNotMounted;
        fs::create_directory_symlink(base / "share", pictures / "share");
        // The mount is stopped only after the link exists, since making the link does not touch
        // the mount.
        mount.stop();
        {
            // The watchdog's flag reports whether the calling thread waited on the stopped mount,
            // and it is checked below. It is given sixty seconds.
            MountWatchdog watchdog(mount, std::chrono::seconds(60));
            EXPECT_EQ(dialog_folder(app::path_to_wide(pictures), {}), app::path_to_wide(documents));
            EXPECT_FALSE(watchdog.fired()) << "the calling thread waited on the mount";
        }
        // The mount is resumed before the link is removed, so the cleanup does not block on it.
        mount.goOn();
        fs::remove(pictures / "share");
    }
    {
        SCOPED_TRACE("pictures and documents are stopped mounts in the working and temporary folder");
        const fs::path base = make_temp_dir("mounts");
        // A mount point must be empty, so both known folders are cleared and recreated first.
        for (const fs::path& folder : {pictures, documents}) { // a mount point is empty
            fs::remove_all(folder);
            fs::create_directories(folder);
        }
        StoppedMount picturesMount(base / "pictures", pictures);
        StoppedMount documentsMount(base / "documents", documents);
        // Unlike the first scope, failing to mount here fails the test.
        ASSERT_TRUE(picturesMount.mounted() && documentsMount.mounted());
        // TMPDIR is the folder holding both mounts, so the temporary fallback is stopped too.
        const ScopedEnv workingTemp("TMPDIR", pictures.parent_path().string());
        const ScopedEnv runtime("XDG_RUNTIME_DIR", make_temp_dir("runtime").string());
        picturesMount.stop();
        documentsMount.stop();
        {
            MountWatchdog picturesWatchdog(picturesMount, std::chrono::seconds(60));
            MountWatchdog documentsWatchdog(documentsMount, std::chrono::seconds(60));
            // With pictures, documents and the temporary folder all stopped, only the program's
            // own empty folder remains.
            EXPECT_EQ(dialog_folder(app::path_to_wide(pictures), {}),
                      app::path_to_wide(app::own_empty_folder()));
            EXPECT_FALSE(picturesWatchdog.fired() || documentsWatchdog.fired())
                << "the calling thread waited on a mount";
        }
        // Both mounts are resumed so the StoppedMount destructors can tear them down.
        picturesMount.goOn();
        documentsMount.goOn();
    }
}

namespace {

// Each test gets a new context with a fresh fake desktop and its own temporary folder.
class ContextTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        desktop_ = std::make_shared<FakeDesktopServices>();
        // The fake is installed before any dialog method runs, so every dialog goes to the fake.
        context_.setDesktopServices(desktop_);
        dir_ = make_temp_dir("dialogs");
    }

    // A wide path inside the test folder, for comparison with the context's outputs.
    std::wstring file(const std::string& name) const { return app::path_to_wide(dir_ / name); }
    // The same path as a QString, in the form the fake hands back as the user's answer.
    QString qfile(const std::string& name) const { return QString::fromStdWString(file(name)); }

    std::shared_ptr<FakeDesktopServices> desktop_;
    qt_context context_;
    fs::path dir_;
};

} // namespace

// The selected filter decides the extension. It replaces the last typed extension or adds one.
// Under "All Files" a typed image extension is kept with its case, and anything else becomes
// ".bmp". For example "snap.v2.jpeg" under PNG becomes "snap.v2.png".
TEST_F(ContextTest, SaveImageChoosesTheExtension)
{
    const struct {
        const char* typed;
        const char* filter;
        const char* expected;
    } rows[] = {
        {"snap.png", "Bitmap (*.bmp)", "snap.bmp"},
        {"snap", "All Files (*)", "snap.bmp"},
        {"snap.raw", "TIFF Files (*.tiff)", "snap.tiff"},
        {"snap.v2.jpeg", "PNG Files (*.png)", "snap.v2.png"},
        {"snap", "JPEG Files (*.jpg)", "snap.jpg"},
        // Under "All Files" an image extension the user typed is kept.
        {"snap.png", "All Files (*)", "snap.png"},
        {"snap.JPEG", "All Files (*)", "snap.JPEG"},
        {"snap.tif", "All Files (*)", "snap.tif"},
        {"snap.txt", "All Files (*)", "snap.bmp"},
    };
    for (const auto& row : rows) {
        desktop_->answer = qfile(row.typed);
        desktop_->answerFilter = row.filter;
        std::wstring path, directory = L"/start";
        ASSERT_TRUE(context_.saveImage(L"Save", path, directory)) << row.typed;
        EXPECT_EQ(path, file(row.expected)) << row.typed << " under " << row.filter;
        EXPECT_EQ(directory, app::path_to_wide(dir_));
    }
    EXPECT_EQ(desktop_->lastDirectory, "/");  // the nearest folder that exists
    // With no preselected filter the dialog shows the first entry, Bitmap, which is also what "All
    // Files" falls back to.
    EXPECT_EQ(desktop_->lastPreselected, ""); // no filter is preselected
    EXPECT_EQ(
        desktop_->lastFilter,
        "Bitmap (*.bmp);; PNG Files (*.png);; JPEG Files (*.jpg);; TIFF Files (*.tiff);; All Files (*)");
    // None of these files exist yet, so no overwrite question is asked.
    EXPECT_TRUE(desktop_->overwriteQuestions.empty());
}

TEST_F(ContextTest, AReplacedFileIsAskedAboutOnceAndByName)
{
    // The file dialog never asks (it would ask about the name as typed); the
    // context asks about the file it hands back, unless its caller asks itself.
    std::ofstream(dir_ / "snap.bmp") << "earlier image";
    // These existing files make some answers overwrite. "new.png" and "other.csv" stay missing.
    std::ofstream(dir_ / "snap.png") << "earlier image";
    std::ofstream(dir_ / "data.csv") << "earlier";
    enum Dialog { kImage, kFile, kFileCallerAsks };
    const struct {
        const char* what;
        Dialog dialog;
        const char* typed;
        QString filter;
        const char* asked; // null: no question
        const char* result;
    } cases[] = {
        {"image over itself", kImage, "snap.png", "PNG Files (*.png)", "snap.png", "snap.png"},
        {"image, extension changed", kImage, "snap.png", "Bitmap (*.bmp)", "snap.bmp", "snap.bmp"},
        {"image, new file", kImage, "new.png", "PNG Files (*.png)", nullptr, "new.png"},
        {"file over itself", kFile, "data.csv", "", "data.csv", "data.csv"},
        {"file, extension added", kFile, "data", "", "data.csv", "data.csv"},
        {"file, new", kFile, "other", "", nullptr, "other.csv"},
        {"caller asks", kFileCallerAsks, "data", "", nullptr, "data.csv"},
    };
    // Each case runs twice, once declining and once accepting the overwrite question.
    for (const auto& c : cases) {
        for (const bool yes : {false, true}) {
            SCOPED_TRACE(std::string(c.what) + (yes ? ", yes" : ", no"));
            desktop_->overwriteQuestions.clear();
            desktop_->lastSaveOptions = {};
            desktop_->answer = qfile(c.typed);
            desktop_->answerFilter = c.filter;
            desktop_->allowOverwrite = yes;
            // A sentinel that shows whether a declined question left the outputs untouched.
            std::wstring path = L"untouched", directory = L"untouched";
            const bool chosen =
                c.dialog == kImage
                    ? context_.saveImage(L"Save", path, directory)
                    : context_.saveFile(L"Export", L"All Files", {{L"Text CSV", L".csv"}}, path, directory,
                                        c.dialog == kFile ? application::ReplaceQuestion::Context
                                                          : application::ReplaceQuestion::Caller);
            // Every dialog is told not to confirm overwriting itself, so only the context's
            // question about the final name is asked.
            EXPECT_TRUE(desktop_->lastSaveOptions.testFlag(QFileDialog::DontConfirmOverwrite));
            // The question names the file after its extension has been chosen. For example,
            // "snap.png" under Bitmap asks about "snap.bmp".
            if (c.asked) {
                ASSERT_EQ(desktop_->overwriteQuestions.size(), 1u);
                EXPECT_EQ(desktop_->overwriteQuestions[0], qfile(c.asked));
            } else {
                EXPECT_TRUE(desktop_->overwriteQuestions.empty());
            }
            // Declining makes the call fail and leaves both outputs as they were. Accepting, or
            // having no question, returns the final name.
            if (c.asked && !yes) {
                EXPECT_FALSE(chosen);
                EXPECT_EQ(path, L"untouched");
                EXPECT_EQ(directory, L"untouched");
            } else {
                EXPECT_TRUE(chosen);
                EXPECT_EQ(path, file(c.result));
            }
        }
    }
}

// The extension of the selected filter is added only when the typed name has none, so "table.txt"
// stays. Picking the combined "All Files" entry leaves the name as typed.
TEST_F(ContextTest, SaveFileAppendsTheSelectedFiltersExtension)
{
    const FileFilters csv = {{L"Text CSV", L".csv"}};
    const FileFilters two = {{L"JSON Files", L".json"}, {L"Text CSV", L".csv"}};
    const struct {
        const FileFilters* filters;
        const char* typed;
        // An empty answer filter stands for the preselected one.
        QString filter; // empty: the preselected one
        const char* expected;
    } rows[] = {
        {&csv, "table", "", "table.csv"},
        {&csv, "table.txt", "", "table.txt"},
        {&two, "objects", "", "objects.json"},
        {&two, "objects", "Text CSV (*.csv)", "objects.csv"},
        {&two, "objects", "All Files (*.json *.csv )", "objects"},
    };
    for (const auto& row : rows) {
        desktop_->answer = qfile(row.typed);
        desktop_->answerFilter = row.filter;
        std::wstring path, directory;
        ASSERT_TRUE(context_.saveFile(L"Save", L"All Files", *row.filters, path, directory,
                                      application::ReplaceQuestion::Context));
        EXPECT_EQ(path, file(row.expected)) << row.typed;
        // The preselected filter is always the first real filter, never the combined entry.
        EXPECT_EQ(desktop_->lastPreselected, QString::fromStdWString(filter_entry(row.filters->front())));
    }
}

TEST_F(ContextTest, CancelledDialogsLeaveTheirOutputs)
{
    // An empty answer stands for a cancelled dialog.
    desktop_->answer.clear();
    std::wstring path = L"p", directory = L"d";
    EXPECT_FALSE(context_.openFile(L"Open", L"All", {{L"JSON Files", L".json"}}, path, directory));
    EXPECT_FALSE(context_.saveFile(L"Save", L"All", {{L"JSON Files", L".json"}}, path, directory,
                                   application::ReplaceQuestion::Context));
    EXPECT_FALSE(context_.saveImage(L"Save", path, directory));
    EXPECT_EQ(path, L"p");
    EXPECT_EQ(directory, L"d");

    std::wstring text = L"t";
    // The text dialog counts as cancelled when OK is not pressed, even with text typed, and also
    // when OK is pressed with nothing typed.
    desktop_->answerOk = false;
    desktop_->answer = "typed";
    EXPECT_FALSE(context_.getText(L"Name", L"Label", text));
    desktop_->answerOk = true;
    desktop_->answer.clear();
    EXPECT_FALSE(context_.getText(L"Name", L"Label", text));
    EXPECT_EQ(text, L"t");

    // chooseDirectory empties its output when cancelled.
    EXPECT_FALSE(context_.chooseDirectory(L"/start", directory));
    EXPECT_EQ(directory, L"");
    // Without its own caption, the folder dialog uses "Open Directory".
    EXPECT_EQ(desktop_->lastCaption, "Open Directory");
}

// Where no folder answers (the folder asked for, pictures, documents, the
// temporary and runtime folders and every place an empty folder could be
// made in), no dialog opens: it would start in the working folder. Each
// dialog tells instead which folder does not answer.
TEST_F(ContextTest, NoDialogOpensWhereNoFolderAnswers)
{
    // Every place a dialog could start in, or an empty folder could be made in, is made not to
    // answer.
    const fs::path pictures = app::path_from_wide(app::get_known_folder(app::kFolderPictures));
    const fs::path documents = app::path_from_wide(app::get_known_folder(app::kFolderDocuments));
    const fs::path temporary = make_temp_dir("temporary");
    const fs::path runtime = make_temp_dir("runtime");
    const ScopedEnv tmpdir("TMPDIR", temporary.string());
    const ScopedEnv xdgRuntime("XDG_RUNTIME_DIR", runtime.string());
    quorel::test::HungFolder hung(std::vector<fs::path>{dir_, pictures, documents, pictures.parent_path(),
                                                        temporary, runtime, "/tmp", "/dev/shm", "/var/tmp"});
    // If a dialog were shown despite that, it would return this file, and the path check below
    // would catch it.
    desktop_->answer = qfile("never.png");

    const struct {
        const char* what;
        std::function<bool(std::wstring& path, std::wstring& directory)> open;
    } dialogs[] = {
        {"open",
         [&](std::wstring& path, std::wstring& directory) {
             return context_.openFile(L"Open", L"All", {{L"PNG", L".png"}}, path, directory);
         }},
        {"save",
         [&](std::wstring& path, std::wstring& directory) {
             return context_.saveFile(L"Save", L"All", {{L"PNG", L".png"}}, path, directory,
                                      application::ReplaceQuestion::Context);
         }},
        {"save image", [&](std::wstring& path,
                           std::wstring& directory) { return context_.saveImage(L"Save", path, directory); }},
        {"folder", [&](std::wstring&,
                       std::wstring& directory) { return context_.chooseDirectory(file(""), directory); }},
    };
    // Each dialog is tried on its own, and the fake's records are cleared before each one.
    for (const auto& dialog : dialogs) {
        SCOPED_TRACE(dialog.what);
        desktop_->errors.clear();
        desktop_->lastCaption.clear();
        std::wstring path = L"p", directory = file("");
        // A recorded caption means a dialog was shown, so it must stay empty. Exactly one error
        // must say which folder does not answer.
        EXPECT_FALSE(dialog.open(path, directory));
        EXPECT_EQ(desktop_->lastCaption, "")
            << "a dialog was shown, starting in '" << desktop_->lastDirectory.toStdString() << "'";
        ASSERT_EQ(desktop_->errors.size(), 1u);
        EXPECT_TRUE(desktop_->errors[0].second.contains(QStringLiteral("does not answer")))
            << desktop_->errors[0].second.toStdString();
        EXPECT_EQ(path, L"p");
    }
    // No folder look may block the calling thread. The held looks are released so HungFolder can
    // end.
    EXPECT_FALSE(hung.waitedOnBy(std::this_thread::get_id())) << "the calling thread waited on a folder";
    hung.releaseAndWait();
}

// Once the program is ending (a termination signal), every dialog answers as
// cancelled without being shown, and so does the device selection dialog
// that the start-up offers when no camera opened.
TEST_F(ContextTest, NoDialogIsShownOnceTheProgramEnds)
{
    // If dialogs ran, open would succeed and save would ask about the existing "taken.png". So an
    // empty caption and no question show that nothing was shown.
    std::ofstream(dir_ / "taken.png") << "x";
    desktop_->answer = qfile("taken.png");
    desktop_->allowOverwrite = true;
    // After terminate, ending() reports the program is ending and every dialog answers as
    // cancelled.
    context_.terminate();
    EXPECT_TRUE(context_.ending());

    std::wstring path = L"p", directory = L"d", text = L"t";
    EXPECT_FALSE(context_.openFile(L"Open", L"All", {{L"PNG", L".png"}}, path, directory));
    EXPECT_FALSE(context_.saveFile(L"Save", L"All", {{L"PNG", L".png"}}, path, directory,
                                   application::ReplaceQuestion::Context));
    EXPECT_FALSE(context_.saveImage(L"Save", path, directory));
    EXPECT_FALSE(context_.getText(L"Name", L"Label", text));
    EXPECT_EQ(path, L"p");
    EXPECT_EQ(text, L"t");
    // chooseDirectory still empties its output, as it does when cancelled.
    EXPECT_FALSE(context_.chooseDirectory(L"/start", directory));
    EXPECT_EQ(directory, L"");
    EXPECT_EQ(desktop_->lastCaption, "") << "a dialog was asked for";
    EXPECT_TRUE(desktop_->overwriteQuestions.empty());

    bool asked = false;
    // The factory consults the predicate. Once the program is ending the predicate returns false,
    // so no dialog is made and null comes back.
    const auto factory = application::device_selection_dialog_factory([&] {
        asked = true;
        return !context_.ending();
    });
    EXPECT_EQ(factory(nullptr, {}), nullptr);
    EXPECT_TRUE(asked);
}

TEST_F(ContextTest, ChosenFilesAndTextsComeBackUnchanged)
{
    // The literal is split so that the hex escape stops before the next letters. "\xBC" followed
    // directly by "ber" would read "be" as more hex digits. The name has multibyte UTF-8
    // characters and must come back byte for byte.
    desktop_->answer = qfile("Messung \xC3\xBC"
                             "ber 10 \xC2\xB5m.json");
    std::wstring path, directory;
    ASSERT_TRUE(context_.openFile(L"Open", L"All", {{L"JSON Files", L".json"}}, path, directory));
    EXPECT_EQ(path, file("Messung \xC3\xBC"
                         "ber 10 \xC2\xB5m.json"));
    // The directory output is the folder of the chosen file.
    EXPECT_EQ(directory, app::path_to_wide(dir_));

    desktop_->answer = QString::fromUtf8("Mikroskop \xE2\x84\x96"
                                         "1");
    std::wstring text;
    ASSERT_TRUE(context_.getText(L"Name", L"Label", text));
    EXPECT_EQ(text, L"Mikroskop \u21161");

    // A path with spaces and dots goes to the desktop as a URL, and its local file is the same
    // path.
    context_.openWithDesktop(L"/doc/Quorel 4.0 Help.html");
    ASSERT_EQ(desktop_->openedUrls.size(), 1u);
    EXPECT_EQ(desktop_->openedUrls[0].toLocalFile(), "/doc/Quorel 4.0 Help.html");
}

// The restart uses Qt's application file path rather than argv[0], and passes on at most argv[1].
// With argc 1 there are no arguments, and with argc 3 only "--first" is passed.
TEST_F(ContextTest, RestartPassesOnlyTheFirstArgument)
{
    char a0[] = "quorel", a1[] = "--first", a2[] = "second";
    char* argv[] = {a0, a1, a2, nullptr};
    context_.restart(1, argv);
    context_.restart(3, argv);
    ASSERT_EQ(desktop_->started.size(), 2u);
    EXPECT_EQ(desktop_->started[0].first, QCoreApplication::applicationFilePath());
    EXPECT_TRUE(desktop_->started[0].second.isEmpty());
    EXPECT_EQ(desktop_->started[1].second, QStringList{"--first"});
}

TEST_F(ContextTest, MissingPixmapIsNullAndCached)
{
    EXPECT_TRUE(context_.get_pixmap(L"no-such-icon.png").isNull());
    // Asking for the same missing name a second time also gives a null pixmap.
    EXPECT_TRUE(context_.get_pixmap(L"no-such-icon.png").isNull());
    EXPECT_FALSE(context_.get_pixmap(L"main_icon.png").isNull());
}

TEST_F(ContextTest, StyleSheetStandsForTheDataFolder)
{
    // The data folder is the test folder, where dark-theme.txt is written below.
    app::set_application_folders(app::path_to_wide(dir_), L"");
    qApp->setStyleSheet("");
    const QPalette standard = QApplication::palette();
    // With no theme file, both the style sheet and the palette stay as they were.
    context_.loadStyleSheet(); // missing file: Qt's default style stays
    EXPECT_EQ(qApp->styleSheet(), "");
    EXPECT_EQ(QApplication::palette(), standard);

    std::ofstream(dir_ / "dark-theme.txt")
        << "A { image: url(_DATA_PATH_/a.png); }\nB { image: url(_DATA_PATH_/b.png); }";
    context_.loadStyleSheet();
    const QString d = QString::fromStdString(dir_.string());
    EXPECT_EQ(qApp->styleSheet(), "A { image: url(" + d + "/a.png); }\nB { image: url(" + d + "/b.png); }");

    // A second load replaces the sheet completely.
    std::ofstream(dir_ / "dark-theme.txt") << "C { color: red; }";
    context_.loadStyleSheet();
    EXPECT_EQ(qApp->styleSheet(), "C { color: red; }");
    // The dark theme comes with a dark palette: light text on a dark window.
    const QPalette dark;
    EXPECT_GT(dark.color(QPalette::WindowText).lightness(), dark.color(QPalette::Window).lightness());
    EXPECT_GT(dark.color(QPalette::Text).lightness(), dark.color(QPalette::Base).lightness());
    // Restores the global style sheet and palette for later tests.
    qApp->setStyleSheet("");
    QApplication::setPalette(standard);
}

namespace {

// The relative luminance of a colour, and the contrast ratio of two.
double luminance(QRgb rgb)
{
    // Each 0–255 channel is linearised: low values are scaled linearly and higher ones follow a
    // power curve. 0 maps to 0 and 255 to 1.
    const auto channel = [](int value) {
        const double c = value / 255.0;
        return c <= 0.03928 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
    };
    // The weights add up to 1, so white has luminance 1 and black 0.
    return 0.2126 * channel(qRed(rgb)) + 0.7152 * channel(qGreen(rgb)) + 0.0722 * channel(qBlue(rgb));
}

double contrast(QRgb a, QRgb b)
{
    const double la = luminance(a), lb = luminance(b);
    // The ratio runs from 1 for equal colours to (1 + 0.05) / (0 + 0.05) = 21 for white on black,
    // whichever argument is the lighter.
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

} // namespace

// In the dark theme an unchecked check box, on its own or in a list or tree
// row (the device events), stands out from the background around it: its
// frame has at least the contrast of 3:1 asked of a control's outline.
TEST_F(ContextTest, CheckBoxesStandOutInTheDarkTheme)
{
    // The real theme shipped in the data folder beside the executable is used, not a test file.
    const fs::path data = fs::path(app::wide_to_utf8(app::get_application_directory())) / "data";
    app::set_application_folders(app::path_to_wide(data), L"");
    const QPalette standard = QApplication::palette();
    context_.loadStyleSheet();
    ASSERT_FALSE(qApp->styleSheet().isEmpty());

    // Each makes an unchecked box at the left of a 200 x 60 widget, with no
    // text beside it, and shows it.
    const struct {
        const char* name;
        std::function<QWidget*()> make;
    } rows[] = {
        {"check box", [] { return new QCheckBox; }},
        {"list row",
         [] {
             auto* list = new QListWidget;
             auto* item = new QListWidgetItem(QString(), list);
             item->setFlags(item->flags() | Qt::ItemIsUserCheckable);
             item->setCheckState(Qt::Unchecked);
             return list;
         }},
        {"tree row",
         [] {
             auto* tree = new QTreeWidget;
             tree->setHeaderHidden(true);
             tree->setRootIsDecorated(false);
             auto* item = new QTreeWidgetItem(tree);
             item->setCheckState(0, Qt::Unchecked);
             return tree;
         }},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        std::unique_ptr<QWidget> widget(row.make());
        widget->resize(200, 60);
        widget->show();
        // The widget has to be shown and events processed before the grab captures the styled
        // drawing.
        QApplication::processEvents();
        const QImage image = widget->grab().toImage();
        // The background: the widget's right half, where nothing is drawn.
        const QRgb background = image.pixel(150, 45);
        // Starts at 1, the contrast of a colour with itself.
        double best = 1;
        // The box sits in the top-left 30 × 30 area. One pixel of its frame reaching 3:1 against
        // the background is enough.
        for (int y = 0; y < 30; ++y)
            for (int x = 0; x < 30; ++x)
                best = std::max(best, contrast(image.pixel(x, y), background));
        EXPECT_GE(best, 3.0);
    }
    // Restores the global style sheet and palette.
    qApp->setStyleSheet("");
    QApplication::setPalette(standard);
}

// Selecting a language emits its code, closes the view and ends the event loop with -1. An unknown
// name emits an empty code.
TEST(MainView, LanguageSelectionClosesAndEndsTheLoopWithMinusOne)
{
    app::QtMainView view(10, 20, 640, 480);
    EXPECT_EQ(view.pos(), QPoint(10, 20));
    EXPECT_EQ(view.size(), QSize(640, 480));
    // The view is created frameless, at the given position and size.
    EXPECT_TRUE(view.windowFlags() & Qt::FramelessWindowHint);

    std::vector<std::wstring> codes;
    int closing = 0;
    view.languageSelected.push_back([&](app::IViewBase* sender, std::wstring code) {
        EXPECT_EQ(sender, &view);
        codes.push_back(code);
    });
    view.closing.push_back([&](app::IViewBase*) { ++closing; });
    view.show();
    // A zero-delay timer runs the selection from inside the loop that exec starts.
    QTimer::singleShot(0, &view, [&] { view.selectLanguage(L"German"); });
    EXPECT_EQ(QApplication::exec(), -1);
    EXPECT_EQ(codes, std::vector<std::wstring>{L"de-DE"});
    EXPECT_EQ(closing, 1);
    // Closing raised the closing handlers once and hid the view.
    EXPECT_FALSE(view.isVisible());

    // The view can be shown and run again. "Klingon" has no code, so the emitted code is empty.
    view.show();
    QTimer::singleShot(0, &view, [&] { view.selectLanguage(L"Klingon"); });
    EXPECT_EQ(QApplication::exec(), -1);
    EXPECT_EQ(codes.back(), L"");
}

// The loaded event comes from the event loop after the first show, not from show() itself, and a
// later show does not raise it again.
TEST(MainView, LoadedIsRaisedOnceAfterTheFirstShow)
{
    app::QtMainView view(0, 0, 300, 200);
    int loaded = 0, ticks = 0;
    view.loaded.push_back([&](app::IViewBase*) { ++loaded; });
    // The third tick ends the loop, so exec returns once the view has run for a while.
    view.tick.push_back([&](app::IViewBase*) {
        if (++ticks == 3)
            QCoreApplication::exit(0);
    });
    view.show();
    EXPECT_EQ(loaded, 0);
    QApplication::exec();
    // Hiding and showing again, then processing events, must not raise loaded a second time.
    view.hide();
    view.show();
    QCoreApplication::processEvents();
    EXPECT_EQ(loaded, 1);
    EXPECT_GE(ticks, 3);
}
