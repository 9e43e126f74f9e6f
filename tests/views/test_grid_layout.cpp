// The property grid's layout and the accordion that holds the docks' grids.
#include "GridTestSupport.h"
#include "support/LogCapture.h"
#include "views/grid/BoolParamater.h"
#include "views/grid/DataIcon.h"
#include "views/grid/DynListParameter.h"
#include "views/grid/ExposureParameter.h"
#include "views/grid/FilenameParameter.h"
#include "views/grid/FloatParameter.h"
#include "views/grid/FormattingDoubleSpinBox.h"
#include "views/grid/InfoParameter.h"
#include "views/grid/IntParameter.h"
#include "views/grid/ListParameter.h"
#include "views/grid/PropIntSpinBox.h"
#include "views/grid/PropertyGrid.h"
#include "views/grid/PropertyGridLabelBase.h"
#include "views/grid/PushParameter.h"
#include "views/grid/QtAccordion.h"
#include "views/grid/QtAccordionPage.h"
#include "views/grid/QtCategoryButton.h"
#include "views/grid/StringParameter.h"

#include <QComboBox>
#include <QGridLayout>
#include <QImage>
#include <QSlider>
#include <QVBoxLayout>
#include <algorithm>
#include <functional>
#include <stdexcept>

using namespace app::QtView;
using quorel::test::EventRecord;

namespace {

// Row and column of a widget in the grid's layout.
std::pair<int, int> cell_of(const PropertyGrid& grid, QWidget* widget)
{
    // QLayout::indexOf gives -1 for a widget that is not an item of the grid's layout. In that
    // case the position stays (-1, -1), so a comparison against any real cell fails instead of
    // matching row 0.
    const int index = grid.gridLayout()->indexOf(widget);
    int row = -1, column = -1, rowSpan = 0, columnSpan = 0;
    if (index >= 0)
        grid.gridLayout()->getItemPosition(index, &row, &column, &rowSpan, &columnSpan);
    return {row, column};
}

// The rows of pixels of a rendered widget that hold ink, as bands of
// consecutive rows (one band a line of text), and the columns the ink spans.
struct Ink {
    int bands = 0;
    int left = -1;
    int right = -1;
};

Ink inkOf(QWidget* widget)
{
    // Converting to RGB32 makes every pixel a single QRgb that can be compared with ==, whatever
    // format the grab came in.
    const QImage image = widget->grab().toImage().convertToFormat(QImage::Format_RGB32);
    // The top-left pixel is taken as the background colour. Any pixel that differs from it counts
    // as ink, so this relies on text never reaching that corner.
    const QRgb background = image.pixel(0, 0);
    Ink ink;
    bool inBand = false;
    // Each row of pixels is scanned and marked as holding ink or not. A band is counted where an
    // inked row follows an empty one. For example, ink on rows 3–10 and 14–21 gives two bands, one
    // per line of text.
    for (int y = 0; y < image.height(); ++y) {
        bool any = false;
        for (int x = 0; x < image.width(); ++x) {
            if (image.pixel(x, y) == background)
                continue;
            any = true;
            // left starts at -1, so the first ink column replaces it instead of being compared
            // with -1 by min. right needs no such case because max with -1 already takes the first
            // column.
            ink.left = ink.left < 0 ? x : std::min(ink.left, x);
            ink.right = std::max(ink.right, x);
        }
        if (any && !inBand)
            ++ink.bands;
        inBand = any;
    }
    return ink;
}

} // namespace

// The grid has five columns. Columns 0, 2 and 4 are fixed gutters around the label column 1 and
// the editor column 3. Only columns 1 and 3 stretch, sharing extra width 4:8, so the editor column
// gets two thirds of it.
TEST(PropertyGrid, RowsStackFromTheTopAboveAFillerRow)
{
    PropertyGrid grid(nullptr);
    QGridLayout* layout = grid.gridLayout();
    EXPECT_EQ(layout->spacing(), 0);
    EXPECT_EQ(layout->contentsMargins(), QMargins(8, 8, 8, 8));
    const int stretch[] = {0, 4, 0, 8, 0};
    const int width[] = {4, 128, 8, 196, 0};
    for (int column = 0; column < 5; ++column) {
        EXPECT_EQ(layout->columnStretch(column), stretch[column]) << column;
        EXPECT_EQ(layout->columnMinimumWidth(column), width[column]) << column;
    }

    auto first = grid.addBool(L"Enabled", true);
    // The minimum height is 40 per row plus the 8-pixel top and bottom margins. One row gives 40 +
    // 16 = 56, and three rows give 3 × 40 + 16 = 136. The width of 300 does not change as rows are
    // added.
    EXPECT_EQ(grid.minimumSize(), QSize(300, 56));
    auto second = grid.addInt(L"Gain", 0, 10, 5);
    auto third = grid.addString(L"Name", L"cam");
    EXPECT_EQ(grid.minimumSize(), QSize(300, 136));

    const std::pair<PropertyGridLabelBase*, QWidget*> rows[] = {
        {first.first, first.second}, {second.first, second.second}, {third.first, third.second}};
    // Each add call appends one row at the next free index. Its label goes in column 1 and its
    // editor in column 3, with a fixed minimum height of 40 and no stretch.
    for (int r = 0; r < 3; ++r) {
        EXPECT_EQ(cell_of(grid, rows[r].first), std::make_pair(r, 1));
        EXPECT_EQ(cell_of(grid, rows[r].second), std::make_pair(r, 3));
        EXPECT_EQ(layout->rowMinimumHeight(r), 40);
        EXPECT_EQ(layout->rowStretch(r), 0);
    }
    // The three rows are followed by a filler row (row 3) with stretch 2. The filler takes any
    // extra height, so the real rows stay packed at the top instead of spreading out.
    EXPECT_EQ(layout->rowCount(), 4);
    EXPECT_EQ(layout->rowStretch(3), 2);
}

// A long label must not make the grid wider. Word wrap together with the Ignored horizontal policy
// keeps the label's text width out of the grid's width, which is checked after the grid is resized
// to 400 and shown.
TEST(PropertyGrid, LabelsWrapRightAlignedInsteadOfWideningTheGrid)
{
    PropertyGrid grid(nullptr);
    auto [label, editor] = grid.addInfo(
        L"A label far longer than the label column could ever show on one line", L"Some information");
    EXPECT_TRUE(label->wordWrap());
    EXPECT_EQ(label->alignment(), Qt::AlignRight | Qt::AlignVCenter);
    EXPECT_EQ(label->sizePolicy().horizontalPolicy(), QSizePolicy::Ignored);
    EXPECT_EQ(label->contentsMargins(), QMargins(0, 4, 0, 4));
    // The information editor reports the same text twice: as a QString through text() and as a
    // wide string through infoText().
    EXPECT_EQ(editor->text(), "Some information");
    EXPECT_EQ(editor->infoText(), L"Some information");
    grid.resize(400, 100);
    grid.show();
    // Processing events lets the shown grid run its layout, so the width and alignment checks
    // below see the laid-out state.
    QApplication::processEvents();
    EXPECT_LE(grid.width(), 400);
    EXPECT_EQ(editor->alignment(), Qt::AlignLeft | Qt::AlignVCenter);
}

TEST(PropertyGrid, ANameWiderThanTheLabelColumnShowsWholeOnTwoLines)
{
    // The grid at the width a dock gives it by default: the label column at
    // its minimum. A single long name has no space to wrap at.
    struct Case {
        const wchar_t* name;
        bool wordWiderThanColumn;
        int lines;
    };
    // Each case gives a name, whether its last word alone is wider than the label column, and the
    // number of text lines expected on screen.
    const Case cases[] = {
        {L"Gain", false, 1},
        {L"SimFrameDropEveryN", true, 2},
        {L"Trigger Software", false, 2},            // wraps at the space
        {L"Simulation FrameDropEveryNth", true, 3}, // the row grows to three lines
    };
    PropertyGrid grid(nullptr);
    std::vector<PropertyGridLabelBase*> labels;
    for (const Case& c : cases)
        labels.push_back(grid.addInfo(c.name, L"1").first);
    // The minimum size hint's width leaves the label column at its minimum, the situation the
    // cases are built for.
    grid.resize(grid.minimumSizeHint().width(), 400);
    grid.show();
    QApplication::processEvents();

    for (size_t i = 0; i < labels.size(); ++i) {
        PropertyGridLabelBase* label = labels[i];
        const Case& c = cases[i];
        // contentsRect leaves out the label's 4-pixel top and bottom margins, so its width is the
        // room the text really has.
        const int room = label->contentsRect().width();
        if (c.wordWiderThanColumn) {
            // A case marked wordWiderThanColumn is only meaningful if its last word really
            // overflows the column with the font in use. The assertion stops the test otherwise,
            // rather than letting it pass without exercising a break inside a word.
            ASSERT_GT(label->fontMetrics().horizontalAdvance(label->text().split(' ').last()), room)
                << "the case needs a word wider than the column";
        }
        // The text itself is never altered. Line breaks exist only in the painting, so the line
        // count is read from the rendered pixels through inkOf.
        EXPECT_EQ(label->text(), QString::fromWCharArray(c.name)) << "only the display breaks the name";
        const Ink ink = inkOf(label);
        EXPECT_EQ(ink.bands, c.lines) << label->text().toStdString();
        // The label is right-aligned, so a line too wide for it would spill past the left edge. A
        // first ink column greater than 0 shows that nothing was cut off there.
        EXPECT_GT(ink.left, 0) << "nothing cut at the left: " << label->text().toStdString();
        // The row is high enough for the lines the label needs.
        EXPECT_LE(label->heightForWidth(label->width()), label->height()) << label->text().toStdString();
        EXPECT_GE(label->heightForWidth(label->width()), c.lines * label->fontMetrics().height())
            << label->text().toStdString();
    }
}

// Each add call returns a pair of label and editor built from its arguments. Float rows step by
// 0.01 and integer rows step by 1, and both kinds carry a slider.
TEST(PropertyGrid, AddOperationsBuildTheirRowsFromTheArguments)
{
    PropertyGrid grid(nullptr);
    auto [floatLabel, floatRow] = grid.addFloat(L"Gamma", 0, 4, 1);
    EXPECT_EQ(floatLabel->text(), "Gamma");
    ASSERT_NE(floatRow->slider(), nullptr);
    EXPECT_EQ(floatRow->spinBox()->step(), 0.01);

    auto [intLabel, intRow] = grid.addInt(L"Offset", -5, 5, 2);
    ASSERT_NE(intRow->slider(), nullptr);
    EXPECT_EQ(intRow->spinBox()->step(), 1);
    EXPECT_EQ(intRow->value(), 2);

    // A camera feature's boolean representation (2) gets a row like any number.
    auto [boolLabel, boolRow] = grid.addInt(L"Reverse", 0, 1, 1, 1, {}, 2, false, false);
    EXPECT_EQ(grid.gridLayout()->indexOf(boolRow) >= 0, true);

    auto [pushLabel, push] = grid.addPush(L"Trigger software");
    EXPECT_EQ(push->text(), "Push");
    EXPECT_EQ(pushLabel->text(), "Trigger software");

    auto [exposureLabel, exposure] = grid.addExposure(L"Exposure", 0.0001, 4, 0.01, 0.0001, false, false);
    EXPECT_EQ(exposure->value(), 0.01);
    auto [listLabel, list] = grid.addList(L"Format", {L"Mono8", L"RGB24"}, L"RGB24", false, true);
    EXPECT_EQ(list->textField()->text(), "RGB24");
    auto [dynLabel, dyn] = grid.addDynList(L"Presets", {L"a", L"b"}, L"b");
    EXPECT_EQ(dyn->current(), L"b");
    auto [fileLabel, file] = grid.addFilename(L"Folder", L"/tmp");
    EXPECT_EQ(file->text(), L"/tmp");
    auto [checkLabel, check] = grid.addBool(L"Auto", true, true, false);
    EXPECT_FALSE(check->isEnabled());
    // Nine add calls give nine rows. The filler row below them brings rowCount to 10.
    EXPECT_EQ(grid.gridLayout()->rowCount(), 10);
    // Every part belongs to the grid.
    for (QWidget* w :
         std::initializer_list<QWidget*>{floatRow, intRow, exposure, list, dyn, file, check, push})
        EXPECT_EQ(w->parentWidget(), &grid);
}

// Every event list gets a subscriber that throws. Each action must return without the exception
// escaping through Qt's event handling, and each must log an error containing "failed: camera
// gone".
TEST(PropertyGrid, SubscriberFailuresNeverLeaveAQtSlot)
{
    PropertyGrid grid(nullptr);
    QtAccordion accordion(nullptr);
    // The generic variadic lambda fits the signature of every event list it is pushed onto.
    const auto fail = [](auto&&...) { throw std::runtime_error("camera gone"); };
    auto check = grid.addBool(L"Reverse X", false).second;
    check->eventValueChanged.push_back(fail);
    auto list = grid.addList(L"Format", {L"a", L"b"}, L"a").second;
    list->eventSelectionChanged.push_back(fail);
    auto gain = grid.addFloat(L"Gain", 0, 10, 1).second;
    gain->eventValueChanged.push_back(fail);
    auto offset = grid.addInt(L"Offset", 0, 100, 1).second;
    offset->eventValueChanged.push_back(fail);
    auto exposure = grid.addExposure(L"Exposure", 0.0001, 4, 0.01, 0.0001, false, false).second;
    exposure->eventValueChanged.push_back(fail);
    auto push = grid.addPush(L"Trigger").second;
    push->eventClicked.push_back(fail);
    push->eventActivated.push_back(fail);
    QtAccordionPage* page = accordion.addPage(L"Page");
    page->headerButton()->expanded.push_back(fail);
    page->expanded.push_back(fail);

    const std::pair<const char*, std::function<void()>> actions[] = {
        {"check box click",
         [&] { QTest::mouseClick(check, Qt::LeftButton, {}, QPoint(6, check->height() / 2)); }},
        {"list selection", [&] { list->comboBox()->setCurrentIndex(1); }},
        {"float slider", [&] { gain->slider()->setValue(70); }},
        {"float spin box", [&] { QTest::keyClick(gain->spinBox(), Qt::Key_Up); }},
        {"integer slider",
         [&] {
             gain->slider()->setValue(70);
             offset->slider()->setValue(5);
         }},
        {"exposure slider", [&] { exposure->slider()->setValue(50); }},
        {"push button", [&] { QTest::mouseClick(push, Qt::LeftButton); }},
        {"row activation",
         [&] {
             // An Enter event sent straight to the push button is how these tests make a row raise
             // eventActivated.
             QEvent enter(QEvent::Enter);
             QApplication::sendEvent(push, &enter);
         }},
        {"accordion header", [&] { QTest::mouseClick(page->headerButton(), Qt::LeftButton); }},
    };
    for (const auto& [name, action] : actions) {
        // A fresh LogCapture for each action means the error count belongs to that action alone.
        quorel::test::LogCapture log;
        EXPECT_NO_THROW(action()) << name;
        EXPECT_GE(log.count(spdlog::level::err, "failed: camera gone"), 1) << name;
    }
}

class AccordionTest : public ::testing::Test {
protected:
    // Runs before every accordion test, so the dataIcon lookups in these tests resolve the arrow
    // images.
    void SetUp() override { quorel::test::use_built_data_folder(); }

    static void press(QtAccordionPage* page) { QTest::mouseClick(page->headerButton(), Qt::LeftButton); }
    static bool shows(QtAccordionPage* page, const char* icon)
    {
        // Icons are compared by cacheKey. The check passes only when the header's icon shares its
        // data with the icon dataIcon returns for that name.
        return page->headerButton()->icon().cacheKey() == dataIcon(icon).cacheKey();
    }
};

TEST_F(AccordionTest, ArrowIconsAreBuilt)
{
    EXPECT_FALSE(dataIcon("arrow-left.png").isNull());
    EXPECT_FALSE(dataIcon("arrow-down.png").isNull());
    // A missing file gives a null icon rather than an error.
    EXPECT_TRUE(dataIcon("no-such-icon.png").isNull());
}

// With single-open mode, setExpanded from code never closes other pages. A header press closes
// every open page except those whose title equals the pressed page's title, which is why twin
// stays open. After multiple-open mode is switched on, a press leaves the others open.
TEST_F(AccordionTest, SingleOpenClosesOtherPagesOnlyThroughTheHeader)
{
    QtAccordion accordion(nullptr);
    accordion.setMultipleOpen(false);
    QtAccordionPage* a = accordion.addPage(L"Exposure");
    QtAccordionPage* b = accordion.addPage(L"Color");
    QtAccordionPage* twin = accordion.addPage(L"Color");
    QtAccordionPage* c = accordion.addPage(L"Trigger");
    EXPECT_FALSE(a->isExpanded());
    EXPECT_TRUE(shows(a, "arrow-left.png"));

    a->setExpanded(true);
    c->setExpanded(true); // by code: a stays open
    EXPECT_TRUE(a->isExpanded());
    EXPECT_TRUE(c->isExpanded());

    twin->setExpanded(true);
    press(b);
    EXPECT_TRUE(b->isExpanded());
    EXPECT_TRUE(twin->isExpanded()); // same title
    EXPECT_FALSE(a->isExpanded());
    EXPECT_FALSE(c->isExpanded());
    EXPECT_TRUE(shows(a, "arrow-left.png"));

    accordion.setMultipleOpen(true);
    press(a);
    EXPECT_TRUE(a->isExpanded());
    EXPECT_TRUE(b->isExpanded());
}

// Opening by code fires the page's expanded event with true and a null sender, and does not fire
// the header button's events. A header press fires the button's collapsed or expanded event with
// the button as sender.
TEST_F(AccordionTest, HeaderAndCodeReportOpeningAndClosingDifferently)
{
    QtAccordion accordion(nullptr);
    QtAccordionPage* page = accordion.addPage(L"Exposure");
    EventRecord<> buttonExpanded, buttonCollapsed;
    buttonExpanded.watch(page->headerButton()->expanded);
    buttonCollapsed.watch(page->headerButton()->collapsed);
    EventRecord<bool> pageExpanded;
    pageExpanded.watch(page->expanded);

    page->setExpanded(true);
    EXPECT_TRUE(shows(page, "arrow-down.png"));
    ASSERT_EQ(pageExpanded.count(), 1u);
    EXPECT_EQ(pageExpanded.last(), std::make_tuple(true));
    EXPECT_EQ(pageExpanded.senders.front(), nullptr);
    EXPECT_EQ(buttonExpanded.count(), 0u);

    press(page);
    EXPECT_FALSE(page->isExpanded());
    EXPECT_TRUE(shows(page, "arrow-left.png"));
    ASSERT_EQ(buttonCollapsed.count(), 1u);
    EXPECT_EQ(buttonCollapsed.senders.front(), page->headerButton());

    press(page);
    EXPECT_EQ(buttonExpanded.count(), 1u);
    // The page's expanded event fired once for the code and once for the second press. So the
    // closing press did not fire it.
    EXPECT_EQ(pageExpanded.count(), 2u);
}

// Each page is a top-level item of a header-less tree with no indentation. The page's header
// button is its item widget, and its one child item, without ItemIsEnabled, holds the content
// frame with zero margins.
TEST_F(AccordionTest, PagesAreBuiltLikeThis)
{
    QtAccordion accordion(nullptr);
    EXPECT_TRUE(accordion.isHeaderHidden());
    EXPECT_EQ(accordion.indentation(), 0);
    EXPECT_EQ(accordion.verticalScrollMode(), QAbstractItemView::ScrollPerPixel);
    QtAccordionPage* page = accordion.addPage(L"Exposure");
    EXPECT_EQ(accordion.topLevelItem(0), page);
    EXPECT_EQ(page->headerButton()->text(), "Exposure");
    EXPECT_EQ(page->headerButton()->minimumHeight(), 28);
    EXPECT_EQ(accordion.itemWidget(page, 0), page->headerButton());
    ASSERT_EQ(page->childCount(), 1);
    EXPECT_EQ(page->child(0), page->contentItem());
    EXPECT_FALSE(page->contentItem()->flags() & Qt::ItemIsEnabled);
    EXPECT_EQ(accordion.itemWidget(page->contentItem(), 0), page->contentFrame());
    EXPECT_EQ(page->contentLayout()->contentsMargins(), QMargins(0, 0, 0, 0));

    // clear empties both the accordion's pages() and its top-level items.
    accordion.clear();
    EXPECT_TRUE(accordion.pages().empty());
    EXPECT_EQ(accordion.topLevelItemCount(), 0);
}

TEST_F(AccordionTest, SizeHintAddsUpTheContent)
{
    QtAccordion accordion(nullptr);
    QtAccordionPage* page = accordion.addPage(L"Histogram");
    auto* grid = new PropertyGrid(nullptr);
    auto* picture = new QFrame(nullptr);
    page->contentLayout()->addWidget(grid);
    page->contentLayout()->addWidget(picture);
    grid->resize(300, 200);
    picture->resize(365, 224);
    page->updateSizeHint();
    // The content item's size hint adds up the current sizes of the widgets in the content layout
    // in both directions: 300 + 365 = 665 wide and 200 + 224 = 424 high. It does not take the
    // larger of each.
    EXPECT_EQ(page->contentItem()->sizeHint(0), QSize(665, 424));
}
