// The property tree dock: its first state, the filter row, clicks that toggle
// rows and fill the information box, editors for rows that come back, the
// camera switch, and closing, which leaves no editor and no notification.

#include "TreeCameras.h"
#include "dialogs/GenICamPropertyDialog.h"
#include "dialogs/IPropControl.h"
#include "dialogs/MyTreeView.h"
#include "dialogs/PropertyInfoBox.h"

#include <QComboBox>
#include <QImage>
#include <QLineEdit>
#include <QTest>
#include <set>

using namespace quorel::test;
using namespace vsx::ui_util;

namespace {

class PropertyTreeDockTest : public TreeTest {
protected:
    void SetUp() override
    {
        TreeTest::SetUp();
        open(kFilterCamera);
        before = registration_count(kFilterCamera);
        dock = make_property_tree_dock(grabber);
        dock->resize(420, 900);
        dock->show();
        QCoreApplication::processEvents();
    }
    void TearDown() override
    {
        dock.reset();
        TreeTest::TearDown();
    }

    // Every row the view shows below its root: feature name -> its index.
    std::map<std::string, QModelIndex> rows(const QModelIndex& parent) const
    {
        std::map<std::string, QModelIndex> out;
        for (int row = 0; row < dock->proxy.rowCount(parent); ++row) {
            const QModelIndex index = dock->proxy.index(row, 0, parent);
            out[PropertyTreeModel::node_of(dock->proxy.mapToSource(index))->property.name()] = index;
            out.merge(rows(index));
        }
        return out;
    }
    std::map<std::string, QModelIndex> rows() const { return rows(dock->view->rootIndex()); }

    // The editors that exist (the view deletes released ones at the next turn of the loop).
    int editors() const
    {
        int count = 0;
        for (QWidget* widget : dock->findChildren<QWidget*>())
            count += dynamic_cast<IPropControl*>(widget) != nullptr;
        return count;
    }

    void click(const QModelIndex& index)
    {
        dock->view->scrollTo(index);
        const QRect rect = dock->view->visualRect(index);
        QTest::mouseClick(dock->view->viewport(), Qt::LeftButton, {},
                          QPoint(rect.left() + 4, rect.center().y()));
    }

    int64_t before = 0;
    std::shared_ptr<GenICamPropertyDialog> dock;
};

TEST_F(PropertyTreeDockTest, StartsAtExpertFullyExpandedWithOneEditorPerRow)
{
    // The dock is what the main controller's factory makes.
    const app::PropertyTreeViewFactory factory = make_property_tree_dock;
    EXPECT_TRUE(factory(nullptr));
    EXPECT_EQ(dock->windowTitle(), "GenICam Properties");
    EXPECT_EQ(dock->allowedAreas(), Qt::LeftDockWidgetArea | Qt::RightDockWidgetArea);
    EXPECT_EQ(dock->minimumWidth(), 360);
    EXPECT_EQ(dock->levelBox->currentText(), "Expert");
    EXPECT_TRUE(dock->filterEdit->text().isEmpty());
    EXPECT_TRUE(dock->view->isEnabled());
    // Rooted at "Root": its categories are the top-level rows.
    EXPECT_EQ(PropertyTreeModel::node_of(dock->proxy.mapToSource(dock->view->rootIndex())),
              dock->model->root_item());
    const auto shown = rows();
    EXPECT_FALSE(shown.count("Root"));
    EXPECT_TRUE(shown.count("DeviceControl") && shown.count("LevelExpert") &&
                shown.count("SensorDefectPixelCount"));
    EXPECT_FALSE(shown.count("LevelGuru") || shown.count("Width") || shown.count("ExposureAutoReference"));
    for (const auto& [name, index] : shown) {
        EXPECT_NE(dock->view->indexWidget(index.siblingAtColumn(1)), nullptr) << name;
        if (dock->proxy.rowCount(index) > 0) {
            EXPECT_TRUE(dock->view->isExpanded(index)) << name;
        }
    }
    // One editor per row (and the hidden root row's).
    EXPECT_EQ(editors(), static_cast<int>(shown.size()) + 1);
}

TEST_F(PropertyTreeDockTest, LevelAndNameFilter)
{
    dock->levelBox->setCurrentIndex(2); // Guru
    auto shown = rows();
    EXPECT_TRUE(shown.count("LevelGuru") && shown.count("SimStall") && shown.count("LevelExpert"));
    EXPECT_TRUE(dock->view->isExpanded(shown.at("Simulation")));
    EXPECT_TRUE(dock->view->isExpanded(shown.at("Levels")));
    EXPECT_NE(dock->view->indexWidget(shown.at("SimStall").siblingAtColumn(1)), nullptr);
    dock->levelBox->setCurrentIndex(0); // Beginner
    shown = rows();
    EXPECT_TRUE(shown.count("LevelBeginner"));
    EXPECT_FALSE(shown.count("LevelExpert") || shown.count("LevelGuru"));

    dock->levelBox->setCurrentIndex(1);
    QTest::keyClicks(dock->filterEdit, "gain");
    shown = rows();
    EXPECT_TRUE(shown.count("Gain") && shown.count("GainAutoLowerLimit") && shown.count("AnalogControl"));
    EXPECT_FALSE(shown.count("ExposureTime") || shown.count("DeviceControl"));
    dock->filterEdit->setText("^Ex");
    shown = rows();
    EXPECT_TRUE(shown.count("ExposureTime") && shown.count("ExposureAuto"));
    EXPECT_FALSE(shown.count("Gain"));
    dock->filterEdit->setText("(gain");
    EXPECT_TRUE(rows().empty());
    dock->filterEdit->setText("(gain)");
    EXPECT_TRUE(rows().count("Gain"));
}

// How a name cell looks: the lines of text in it (bands of rows holding ink)
// and whether any ink touches the cell's left edge (text cut off there).
struct NameInk {
    int lines = 0;
    bool touchesLeft = false;
};

NameInk name_ink(const QImage& cell)
{
    const QRgb background = cell.pixel(cell.width() / 2, 1);
    NameInk ink;
    bool inLine = false;
    for (int y = 0; y < cell.height(); ++y) {
        bool any = false;
        for (int x = 0; x < cell.width(); ++x)
            if (cell.pixel(x, y) != background) {
                any = true;
                ink.touchesLeft = ink.touchesLeft || x == 0;
            }
        if (any && !inLine)
            ++ink.lines;
        inLine = any;
    }
    return ink;
}

TEST_F(PropertyTreeDockTest, ALongFeatureNameShowsWholeAtTheDefaultWidth)
{
    // At its minimum width the name column is narrower than a long name with no
    // space in it; the name breaks inside the word instead of being cut.
    const std::pair<const char*, int> cases[] = {{"SimStall", 1}, {"SimFrameDropEveryN", 2}};
    dock->resize(dock->minimumWidth(), 900);
    dock->levelBox->setCurrentIndex(2); // Guru
    QCoreApplication::processEvents();
    const auto shown = rows();
    for (const auto& [name, lines] : cases) {
        ASSERT_TRUE(shown.count(name)) << name;
        const QModelIndex index = shown.at(name);
        dock->view->scrollTo(index);
        QCoreApplication::processEvents();
        const QRect rect = dock->view->visualRect(index);
        if (lines > 1) {
            ASSERT_GT(dock->view->fontMetrics().horizontalAdvance(QString::fromLatin1(name)), rect.width())
                << "the case needs a name wider than the column";
        }
        const QImage cell =
            dock->view->viewport()->grab(rect).toImage().convertToFormat(QImage::Format_RGB32);
        const NameInk ink = name_ink(cell);
        EXPECT_EQ(ink.lines, lines) << name;
        EXPECT_FALSE(ink.touchesLeft) << name;
    }
}

// Every feature of every simulated camera gets a working editor at every
// level, and building them logs no error.
TEST_F(PropertyTreeDockTest, EveryFeatureOfEverySimulatedCameraGetsItsEditorAtEveryLevel)
{
    const char* const cameras[] = {kUsbColor, kUsbMono,      kGigeColor,   kReachableGigeMono,
                                   kAnalog,   kFilterCamera, kEditorCamera};
    for (const char* serial : cameras) {
        SCOPED_TRACE(serial);
        // The fixture holds the filter camera open.
        const auto camera = std::string(serial) == kFilterCamera ? grabber : open_grabber(serial);
        LogCapture log;
        dock->showDevice(camera);
        for (int level : {2, 1, 0}) {
            SCOPED_TRACE(dock->levelBox->itemText(level).toStdString());
            dock->levelBox->setCurrentIndex(level);
            QCoreApplication::processEvents();
            const auto shown = rows();
            EXPECT_GT(shown.size(), 5u);
            for (const auto& [name, index] : shown) {
                const auto* editor =
                    dynamic_cast<IPropControl*>(dock->view->indexWidget(index.siblingAtColumn(1)));
                EXPECT_NE(editor, nullptr) << name;
            }
        }
        EXPECT_TRUE(log.texts(spdlog::level::err).empty())
            << ::testing::PrintToString(log.texts(spdlog::level::err));
        dock->clearDevice();
        run_deferred_deletes();
    }
}

TEST_F(PropertyTreeDockTest, ClicksToggleRowsAndDescribeTheFeature)
{
    auto shown = rows();
    const QModelIndex category = shown.at("AnalogControl");
    click(category);
    EXPECT_FALSE(dock->view->isExpanded(category));
    EXPECT_TRUE(dock->infoView->toPlainText().startsWith("AnalogControl"));
    EXPECT_TRUE(dock->infoView->toPlainText().contains("Type: Category"));
    click(category);
    EXPECT_TRUE(dock->view->isExpanded(category));
    click(shown.at("Gain"));
    EXPECT_TRUE(dock->infoView->toPlainText().contains("Amplification of the sensor signal."));
    EXPECT_TRUE(dock->infoView->isEnabled());
}

// The information box follows the camera the tree shows: after a camera
// change it describes the new camera's feature of the name it described, or
// it is empty when that camera has none (a network camera's address after a
// USB camera took its place), and empty without a camera.
TEST_F(PropertyTreeDockTest, TheInformationBoxFollowsTheCameraTheTreeShows)
{
    const auto text = [&] { return dock->infoView->toPlainText().toStdString(); };
    click(rows().at("GevCurrentIPAddress"));
    ASSERT_NE(text().find("GevCurrentIPAddress"), std::string::npos) << text();

    const auto usb = open_grabber(kEditorCamera);
    dock->showDevice(usb);
    run_deferred_deletes();
    EXPECT_EQ(text(), "");
    click(rows().at("Snapped"));
    ASSERT_NE(text().find("Value: 40"), std::string::npos) << text();

    // Back and forth between two cameras that both have the feature: the
    // box shows the value of the camera shown.
    click(rows().at("Gain"));
    ASSERT_TRUE(vsxsim_camera_write(kFilterCamera, "Gain", "3"));
    ASSERT_TRUE(vsxsim_camera_write(kEditorCamera, "Gain", "7"));
    deliver_notifications();
    dock->showDevice(grabber);
    run_deferred_deletes();
    EXPECT_NE(text().find("Gain"), std::string::npos) << text();
    EXPECT_NE(text().find("Value: 3"), std::string::npos) << text();
    dock->showDevice(usb);
    run_deferred_deletes();
    EXPECT_NE(text().find("Value: 7"), std::string::npos) << text();

    dock->clearDevice();
    EXPECT_EQ(text(), "");
}

TEST_F(PropertyTreeDockTest, ARowThatBecomesAvailableGetsItsEditor)
{
    EXPECT_FALSE(rows().count("ExposureAutoReference"));
    ASSERT_TRUE(vsxsim_camera_write(kFilterCamera, "ExposureAuto", "Continuous"));
    deliver_notifications();
    const auto shown = rows();
    ASSERT_TRUE(shown.count("ExposureAutoReference"));
    EXPECT_NE(dock->view->indexWidget(shown.at("ExposureAutoReference").siblingAtColumn(1)), nullptr);
    EXPECT_TRUE(dock->view->isExpanded(shown.at("AcquisitionControl")));
    ASSERT_TRUE(vsxsim_camera_write(kFilterCamera, "ExposureAuto", "Off"));
    deliver_notifications();
    EXPECT_FALSE(rows().count("ExposureAutoReference"));
}

TEST_F(PropertyTreeDockTest, AnotherCameraUnderATypedFilterBringsItsGrabber)
{
    QTest::keyClicks(dock->filterEdit, "gain");
    const auto second = open_grabber(kEditorCamera);
    dock->showDevice(second);
    run_deferred_deletes();
    const auto shown = rows();
    EXPECT_TRUE(shown.count("Gain") && shown.count("GainAuto")) << "a new model is filtered by its names";
    EXPECT_FALSE(shown.count("Snapped"));
    EXPECT_EQ(dock->grabber(), second.get());
    for (QWidget* widget : dock->findChildren<QWidget*>())
        if (auto* editor = dynamic_cast<IPropControl*>(widget)) {
            EXPECT_EQ(editor->stream_grabber(), second.get());
        }
    // The first camera keeps no notification of the dock.
    EXPECT_EQ(registration_count(kFilterCamera), before);
    dock->clearDevice();
    EXPECT_EQ(dock->grabber(), nullptr);
}

TEST_F(PropertyTreeDockTest, ClosingLeavesNoEditorAndNoNotification)
{
    EXPECT_GT(registration_count(kFilterCamera), before + 50);
    int closed = 0;
    dock->closed.push_back([&](app::IViewBase* view) {
        EXPECT_EQ(view, static_cast<app::IViewBase*>(dock.get()));
        ++closed;
    });
    dock->close();
    EXPECT_EQ(closed, 1);
    EXPECT_EQ(dock->model, nullptr);
    EXPECT_EQ(registration_count(kFilterCamera), before);
    run_deferred_deletes();
    EXPECT_EQ(editors(), 0);
    EXPECT_FALSE(dock->view->isEnabled() || dock->levelBox->isEnabled() || dock->filterEdit->isEnabled() ||
                 dock->infoView->isEnabled());

    // Shown again it builds a fresh model; deleting the dock ends everything too.
    dock->showDevice(grabber);
    dock->show();
    EXPECT_GT(editors(), 50);
    dock.reset();
    run_deferred_deletes();
    EXPECT_EQ(registration_count(kFilterCamera), before);
}

} // namespace
