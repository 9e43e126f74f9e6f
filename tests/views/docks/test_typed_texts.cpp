// The table of typed texts (support/TypedTexts.h) against the number fields
// of the property grid and the docks: the floating-point, integer and
// hexadecimal rows, the exposure row and the sequence settings dock's index.
#include "DockTestSupport.h"
#include "FakeApplicationContext.h"
#include "support/TypedTexts.h"
#include "views/docks/QtSequenceSettingsView.h"
#include "views/grid/ExposureParameter.h"
#include "views/grid/FloatParameter.h"
#include "views/grid/FormattingDoubleSpinBox.h"
#include "views/grid/IntParameter.h"
#include "views/grid/PropIntSpinBox.h"
#include "views/grid/QtDecimalSpinner.h"

#include <QHBoxLayout>

using namespace quorel::test;
using namespace app::QtView;

namespace {

// A window with the row and a second field that Tab moves to.
template <typename Row> std::pair<std::shared_ptr<QWidget>, Row*> window_with(Row* row)
{
    // The window owns the row through Qt parenting, so the raw Row* returned beside it stays valid
    // only while the shared window lives.
    auto window = std::make_shared<QWidget>();
    auto* layout = new QHBoxLayout(window.get());
    row->setParent(window.get());
    layout->addWidget(row);
    layout->addWidget(new QLineEdit(window.get()));
    return {window, row};
}

// Framed red, with the words that tell why (from the language file).
bool framed_red(QWidget* field, bool refused)
{
    const QString why = field->toolTip();
    // All four must hold: the field refused the text, its style sheet holds pure red, and it has a
    // tooltip that does not begin with "Fields/". A tooltip beginning with "Fields/" is not
    // counted as words from the language file.
    return refused && field->styleSheet().contains("#ff0000") && !why.isEmpty() && !why.startsWith("Fields/");
}

// The values a row reported.
template <typename Row, typename Value> std::function<std::vector<double>()> reported(Row* row)
{
    // The vector is shared by the handler and the returned reader, so it outlives this call. Each
    // read copies every value so far as a double, whether the row reports float or long long.
    auto values = std::make_shared<std::vector<double>>();
    // The handler is appended to eventValueChanged, so any listener already on the row keeps
    // running.
    row->eventValueChanged.push_back([values](app::IViewBase*, Value v) { values->push_back(v); });
    return [values] { return *values; };
}

class TypedTextsTest : public ::testing::Test {
protected:
    // gtest builds a fresh DocksEnvironment for each test and destroys it afterwards.
    DocksEnvironment environment;
};

} // namespace

TEST_F(TypedTextsTest, GridFloatRow)
{
    // The lambda bundles four things into a TypedField: the window that keeps everything alive,
    // the box the text is typed into, a reader of the values reported so far, and the red-frame
    // check for that same box.
    drive_typed_texts(kGridFloat, [] {
        auto [window, row] = window_with(new FloatParameter(0, 100, 40, 1, {}, 1, false, false, nullptr));
        FormattingDoubleSpinBox* box = row->spinBox();
        return TypedField{window, box, reported<FloatParameter, float>(row),
                          [box] { return framed_red(box, box->showsRefusedText()); }};
    });
}

TEST_F(TypedTextsTest, GridIntegerRow)
{
    drive_typed_texts(kGridInt, [] {
        auto [window, row] = window_with(new IntParameter(0, 100, 40, 1, {}, 1, false, false, nullptr));
        PropIntSpinBox* box = row->spinBox();
        return TypedField{window, box, reported<IntParameter, long long>(row),
                          [box] { return framed_red(box, box->showsRefusedText()); }};
    });
}

TEST_F(TypedTextsTest, GridHexadecimalRow)
{
    drive_typed_texts(kGridHex, [] {
        auto [window, row] = window_with(new IntParameter(0, 65535, 255, 1, {}, 4, false, false, nullptr));
        PropIntSpinBox* box = row->spinBox();
        // The row starts at 255, and its text must already read 0xFF before any typing, since the
        // table's inputs start from that text.
        EXPECT_EQ(box->findChild<QLineEdit*>()->text(), "0xFF");
        return TypedField{window, box, reported<IntParameter, long long>(row),
                          [box] { return framed_red(box, box->showsRefusedText()); }};
    });
}

TEST_F(TypedTextsTest, ExposureRow)
{
    drive_typed_texts(kExposure, [] {
        auto [window, row] = window_with(new ExposureParameter(0.0001, 4, 0.5, 0.001, false, false, nullptr));
        QtDecimalSpinner* spinner = row->spinBox();
        TypedField field{window, spinner, reported<ExposureParameter, float>(row),
                         [spinner] { return framed_red(spinner, spinner->showsRefusedText()); }};
        // Only the exposure row sets these two TypedField flags; the rest of its field is built
        // like the other rows.
        field.single = true;
        field.delayed = true;
        return field;
    });
}

TEST_F(TypedTextsTest, SequenceDockIndex)
{
    const auto context = std::make_shared<FakeApplicationContext>();
    // The fake context is installed before any dock is built and cleared only after the whole
    // table has run.
    application::set_context(context);
    drive_typed_texts(kDockIndex, [] {
        app::SequenceViewData data;
        data.indexEnabled = true;
        data.index = 40;
        auto dock = std::make_shared<QtSequenceSettingsView>(data, nullptr);
        auto indices = std::make_shared<std::vector<double>>();
        dock->settingsChanged.push_back([indices](app::IViewBase*, const app::SequenceViewData& record) {
            // settingsChanged hands over the whole record, so records still holding the starting
            // index 40 are skipped. For example, a commit of 55 records 55, but a commit of 40
            // records nothing.
            if (record.index != 40)
                indices->push_back(record.index);
        });
        PropIntSpinBox* box = dock->indexRow()->spinBox();
        // Here the dock itself is the object kept alive, where the grid rows are wrapped by
        // window_with.
        return TypedField{dock, box, [indices] { return *indices; },
                          [box] { return framed_red(box, box->showsRefusedText()); }};
    });
    application::set_context(nullptr);
}
