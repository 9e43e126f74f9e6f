#pragma once

// The measure plug-in's dialogs on the real host with simulated cameras: its
// property dialogs go to fake rows, its file dialogs through the application
// context to a scripted file chooser.

#include "../application/FakeDesktopServices.h"
#include "FakePropertyView.h"
#include "MeasurePluginFixture.h"
#include "application/qt_context.h"
#include "measure/AngleObject.h"
#include "measure/AnnotationObject.h"
#include "measure/Configuration.h"
#include "measure/LineObject.h"
#include "measure/MeasureObject.h"
#include "measure/MeasureSettings.h"
#include "measure/Microscope.h"
#include "support/FileHelpers.h"
#include "support/LogCapture.h"
#include "support/TempHome.h"

#include <cmath>
#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>

namespace quorel::test {

namespace fs = std::filesystem;

// Hands the plug-in's dialogs to fake views.
class DialogContext : public app::Plugin::PluginContext {
public:
    using PluginContext::PluginContext;
    app::IPropertyView* createPropertyView(const std::wstring& title) override
    {
        views.push_back(std::make_unique<FakePropertyView>(title));
        return views.back().get();
    }
    std::vector<std::unique_ptr<FakePropertyView>> views;
};

inline std::string read_file(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

inline void write_file(const fs::path& path, const std::string& text)
{
    std::ofstream(path, std::ios::binary) << text;
}

class MeasureDialogTest : public MeasurePluginTest {
protected:
    void SetUp() override
    {
        MeasurePluginTest::SetUp();
        dialogs = std::make_unique<DialogContext>(host->controller.get());
        plugin().context = dialogs.get(); // its dialogs come to this test
        desktop = std::make_shared<FakeDesktopServices>();
        auto fileDialogs = std::make_shared<application::qt_context>();
        fileDialogs->setDesktopServices(desktop);
        application::set_context(fileDialogs);
        dir = make_temp_dir("measure_dialogs");
        MeasureSettings::instance().setString(MeasureSettings::LAST_DIRECTORY, app::path_to_wide(dir));
    }
    void TearDown() override
    {
        application::set_context(nullptr);
        MeasurePluginTest::TearDown();
        dialogs.reset();
    }

    // The last dialog the plug-in made.
    FakePropertyView& dialog()
    {
        EXPECT_FALSE(dialogs->views.empty());
        return *dialogs->views.back();
    }
    FakePropertyView& openMicroscopeDialog()
    {
        button(L"Microscope").click();
        return dialog();
    }
    std::wstring lastDirectory()
    {
        return MeasureSettings::instance().getString(MeasureSettings::LAST_DIRECTORY);
    }
    std::shared_ptr<Measure::Configuration> magnificationOf(const char* name)
    {
        return workspaceOf(name)->selectedConfiguration();
    }
    // The user picks this file in the next file dialog.
    void choose(const fs::path& path) { desktop->answer = QString::fromStdWString(app::path_to_wide(path)); }

    std::unique_ptr<DialogContext> dialogs;
    std::shared_ptr<FakeDesktopServices> desktop;
    fs::path dir;
};

// Row order of the microscope dialog.
enum MicroscopeRow {
    kMicroscopes,
    kMagnifications,
    kCalibrationUnit,
    kCalibrationButton,
    kLength,
    kDotsPerUnit,
    kUnit,
    kDecimalPlaces,
    kLoadSettings,
    kSaveSettings
};

} // namespace quorel::test
