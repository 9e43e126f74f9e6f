// The appearance dialog: label style, line width, colours and the object text row.

#include "MeasureDialogFixture.h"

namespace quorel::test {
namespace {

TEST_F(MeasureDialogTest, TheAppearanceDialogIsBuiltOnceAndAgainWithTheValuesOfItsTime)
{
    ASSERT_TRUE(host->openAndShow(kHdName));
    button(L"Appearance").click();
    FakePropertyView& first = dialog();
    EXPECT_EQ(first.title, L"Appearance");
    // The order of the rows is checked, and the rest of the test reaches rows by index into this
    // list, so inserting a row shifts the indices used below.
    const std::vector<std::pair<std::wstring, std::wstring>> layout = {
        {L"Miscellaneous", L"Object text"},
        {L"Miscellaneous", L"Show measurements"},
        {L"Miscellaneous", L"Show scale bar"},
        {L"Miscellaneous", L"Scale Bar Alignment"},
        {L"Objects", L"Line width"},
        {L"Objects", L"Vertex size"},
        {L"Labels", L"Text colour"},
        {L"Labels", L"Border colour"},
        {L"Labels", L"Background colour"},
        {L"Labels", L"Font size"},
        {L"Measurands", L"Area"},
        {L"Measurands", L"Angle"},
        {L"Measurands", L"Width and height"},
        {L"Measurands", L"Perimeter"},
        {L"Measurands", L"Diameter"},
        {L"Measurands", L"Radius"},
        {L"Measurands", L"Length"}};
    ASSERT_EQ(first.rows.size(), layout.size());
    for (size_t i = 0; i < layout.size(); ++i) {
        EXPECT_EQ(first.rows[i].group, layout[i].first) << i;
        EXPECT_EQ(first.rows[i].label, layout[i].second) << i;
    }
    EXPECT_TRUE(first.expandedAll);
    // Row 3 is a choice row. Its items come straight from the settings' list of alignments, which
    // has nine entries running from BottomLeft to TopRight.
    const auto alignment = first.at<FakeChoiceRow>(3);
    EXPECT_EQ(alignment->items, MeasureAppearanceSettings::scaleBarAlignments());
    EXPECT_EQ(alignment->items.front(), L"BottomLeft");
    EXPECT_EQ(alignment->items.back(), L"TopRight");
    EXPECT_EQ(alignment->items.size(), 9u);
    EXPECT_EQ(alignment->current, L"BottomLeft");
    // Row 9 is Font size, with its lower bound at 12. Row 8 is Background colour, and its default
    // is compared as a full 32-bit value, top byte included.
    EXPECT_EQ(first.at<FakeIntRow>(9)->minimum, 12);
    EXPECT_EQ(first.at<FakeColourRow>(8)->colour, 0xFF2D2D30u);

    // A second click adds no second view and only raises the open one. The count reaches 2, so the
    // first show is counted as a raise too.
    button(L"Appearance").click();
    EXPECT_EQ(dialogs->views.size(), 1u);
    EXPECT_EQ(first.raises, 2);

    // The rows write the settings at once.
    auto& settings = MeasureAppearanceSettings::instance();
    // Rows 1, 3, 16 and 9 are Show measurements, Scale Bar Alignment, Length and Font size in the
    // layout above. Each write reaches the settings as soon as the row changes, with no apply
    // step, and it marks the workspace's label style dirty.
    first.at<FakeSwitchRow>(1)->setValue(false);
    alignment->choose(L"TopCenter");
    first.at<FakeSwitchRow>(16)->setValue(false);
    first.at<FakeIntRow>(9)->setValue(20);
    EXPECT_FALSE(settings.getBool(MeasureAppearanceSettings::SHOW_OVERLAY));
    EXPECT_EQ(settings.getList(MeasureAppearanceSettings::SCALE_BAR_ALIGNMENT), L"TopCenter");
    EXPECT_FALSE(settings.getBool(MeasureAppearanceSettings::SHOW_LENGTH));
    EXPECT_EQ(settings.getInt(MeasureAppearanceSettings::FONT_SIZE), 20);
    EXPECT_TRUE(workspaceOf(kHdName)->labelStyleDirty());

    // After closing, SHOW_SCALE_BAR (row 2) is changed in the settings alone. The new dialog shows
    // that change, which proves rows read the settings when they are built rather than keeping
    // values from the first dialog.
    first.close();
    settings.setBool(MeasureAppearanceSettings::SHOW_SCALE_BAR, false);
    button(L"Appearance").click();
    ASSERT_EQ(dialogs->views.size(), 2u);
    FakePropertyView& second = dialog();
    EXPECT_FALSE(second.at<FakeSwitchRow>(1)->value);
    EXPECT_FALSE(second.at<FakeSwitchRow>(2)->value);
    EXPECT_EQ(second.at<FakeChoiceRow>(3)->current, L"TopCenter");
    EXPECT_EQ(second.at<FakeIntRow>(9)->value, 20);
}

TEST_F(MeasureDialogTest, TheObjectTextRowFollowsTheSelectionAndEditsTheAnnotation)
{
    ASSERT_TRUE(host->openAndShow(kHdName));
    button(L"Annotation").click();
    clickImage(kHdName, {400, 400});
    const auto annotation = std::dynamic_pointer_cast<Measure::AnnotationObject>(objectsOf(kHdName).back());
    ASSERT_NE(annotation, nullptr);
    const ObjectPtr line = drawLine(kHdName, {700, 300}, {1000, 300});
    const auto ws = workspaceOf(kHdName);

    // With a plain line selected, the object text row has nothing to edit, so it shows an empty,
    // disabled, read-only field.
    plugin().selectObject(ws, line, false);
    button(L"Appearance").click();
    auto* text = dialog().at<FakeTextRow>(0);
    EXPECT_EQ(text->value, L"");
    EXPECT_FALSE(text->enabled);
    EXPECT_TRUE(text->readOnly);

    // Changing the selection updates the row in the dialog that is already open, without clicking
    // Appearance again.
    plugin().selectObject(ws, annotation, false);
    EXPECT_EQ(text->value, annotation->text());
    EXPECT_TRUE(text->enabled);
    EXPECT_FALSE(text->readOnly);

    // Keystroke by keystroke, any script, kept as typed.
    const std::wstring typed = L"Größe 測定 ✓";
    // Each prefix in turn ("G", "Gr", ...) is written and must land in the annotation at once.
    // Every character here is a single wchar_t, so each step adds exactly one character.
    text->setText(L"");
    for (size_t n = 1; n <= typed.size(); ++n) {
        text->setText(typed.substr(0, n));
        EXPECT_EQ(annotation->text(), typed.substr(0, n));
    }
    // The annotation saves its text under "userText" as the UTF-8 form of the wide string.
    nlohmann::json saved;
    annotation->toJson(saved);
    EXPECT_EQ(saved["userText"].get<std::string>(), app::wide_to_utf8(typed));

    plugin().selectObject(ws, line, false);
    EXPECT_EQ(text->value, L"");
    EXPECT_FALSE(text->enabled);
    EXPECT_EQ(annotation->text(), typed) << "emptying the row for a line leaves the annotation";
    plugin().selectObject(ws, annotation, false);
    EXPECT_EQ(text->value, typed);
}

// The SD image is opened and drawn on first, then the HD image is shown. A line width set through
// row 4 must still reach the objects of both images, not only those of the image on screen.
TEST_F(MeasureDialogTest, LineWidthReachesEveryObjectOfEveryCameraAndPickedColoursAreOpaque)
{
    ASSERT_TRUE(host->openAndShow(kSdName));
    drawLine(kSdName, {100, 100}, {300, 100});
    ASSERT_TRUE(host->openAndShow(kHdName));
    drawLine(kHdName, {700, 300}, {1000, 300});
    drawLine(kHdName, {700, 500}, {1000, 500});
    button(L"Appearance").click();
    FakePropertyView& view = dialog();

    view.at<FakeIntRow>(4)->setValue(10);
    for (const char* name : {kSdName, kHdName})
        for (const auto& object : objectsOf(name)) {
            const auto measured = std::dynamic_pointer_cast<Measure::MeasureObject>(object);
            ASSERT_NE(measured, nullptr);
            EXPECT_FLOAT_EQ(measured->appearance().lineWidth, 10.0f) << name;
        }

    auto& settings = MeasureAppearanceSettings::instance();
    // The colour is seeded with a top byte other than 0xFF. A pick of 0x00123456 must then come
    // back as 0xFF123456, showing that the pick sets the top byte itself rather than keeping the
    // old one.
    settings.setInt64(MeasureAppearanceSettings::ANNOTATION_BACK_COLOR, 0x40102030);
    view.at<FakeColourRow>(8)->pick(0x00123456);
    const int64_t stored = settings.getInt(MeasureAppearanceSettings::ANNOTATION_BACK_COLOR);
    EXPECT_EQ(static_cast<uint32_t>(stored & 0xFFFFFFFF), 0xFF123456u);
    // 0xFF123456 read as a signed 32-bit value is negative. The int64 that is stored therefore
    // holds it sign-extended, and the check above masks it back to 32 bits before comparing.
    EXPECT_LT(stored, 0) << "kept sign-extended";
}

} // namespace
} // namespace quorel::test
