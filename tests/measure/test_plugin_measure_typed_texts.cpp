// The table of typed texts (support/TypedTexts.h) against the microscope
// dialog's pixels per unit, typed into the real dock: the calibration in use
// after the edit, and what the field shows.

#include "MeasurePluginFixture.h"
#include "measure/Configuration.h"
#include "support/TypedTexts.h"
#include "views/docks/QtPropertyView.h"
#include "views/grid/StringParameter.h"

namespace quorel::test {
namespace {

// Hands the plug-in's dialogs to real docks.
class DockContext : public app::Plugin::PluginContext {
public:
    using PluginContext::PluginContext;
    app::IPropertyView* createPropertyView(const std::wstring& title) override
    {
        last = new app::QtView::QtPropertyView(title, nullptr, false, false, true);
        return last;
    }
    app::QtView::QtPropertyView* last = nullptr;
};

class MeasureTypedTextsTest : public MeasurePluginTest {
protected:
    void SetUp() override
    {
        MeasurePluginTest::SetUp();
        docks = std::make_unique<DockContext>(host->controller.get());
        plugin().context = docks.get();
    }
    void TearDown() override
    {
        MeasurePluginTest::TearDown();
        docks.reset();
    }
    std::unique_ptr<DockContext> docks;
};

TEST_F(MeasureTypedTextsTest, PixelsPerUnit)
{
    ASSERT_TRUE(host->openAndShow(kHdName));
    const auto magnification = workspaceOf(kHdName)->selectedConfiguration();
    ASSERT_NE(magnification, nullptr);
    drive_typed_texts(kMeasure, [&] {
        magnification->dotsPerUnitParameter->setValue(100.0);
        button(L"Microscope").click();
        app::QtView::QtPropertyView* dock = docks->last;
        // The dialog is closed before it goes, so that the plug-in lets it go.
        const std::shared_ptr<QWidget> window(dock, [](QWidget* view) {
            view->close();
            delete view;
        });
        // The length field is read-only until a calibration runs.
        app::QtView::StringParameter* field = nullptr;
        for (auto* row : dock->findChildren<app::QtView::StringParameter*>())
            if (!row->isReadOnly())
                field = row;
        EXPECT_NE(field, nullptr);
        EXPECT_EQ(field->QLineEdit::text(), "100");
        const auto applied = [magnification]() -> std::vector<double> {
            const double now = magnification->dotsPerUnit();
            return now == 100.0 ? std::vector<double>{} : std::vector<double>{now};
        };
        const auto red = [field] {
            return field->styleSheet().contains("#ff0000") && !field->toolTip().isEmpty();
        };
        return TypedField{window, field, applied, red};
    });
}

} // namespace
} // namespace quorel::test
