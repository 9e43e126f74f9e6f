/*
 * Gives every dialog test the built-in simulated cameras, a captured critical-message hook and a
 * throwing library setting, and undoes these in reverse order in TearDown. Critical messages are
 * collected into `messages` instead of being shown. settle() waits for the simulator's queued
 * notifications and then dispatches the Qt events they posted, so checks made after a simulator
 * change see the dialog's reaction. The tree helpers walk the device selection tree two levels
 * deep, interfaces at the top and devices beneath, and the pane helpers find form rows by their
 * label text. The stats helpers parse the simulator's JSON report for registration counts and open
 * state.
 */
#include "DialogFixture.h"

#include "dialogs/DeviceSelectionDlg.h"
#include "dialogs/FormGroupBox.h"
#include "support/WaitLimit.h"

#include <QAbstractButton>
#include <QCoreApplication>
#include <QFormLayout>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTest>
#include <QTreeWidget>

namespace quorel::test {

void DialogTest::SetUp()
{
    init_simulated_cameras();
    throws_ = std::make_unique<LibraryDefaultThrows>(true);
    // The hook that was in place before is kept so TearDown can put it back; tests read `messages`
    // to assert that no error dialog was raised.
    previousHook_ =
        set_critical_message_hook([this](QWidget*, const QString& text) { messages.push_back(text); });
    useCameras(kBuiltInCameras);
}

void DialogTest::TearDown()
{
    // Teardown reverses SetUp: faults go first, then pending deliveries and deferred deletes run,
    // then the hook is restored and the throwing setting is released.
    vsxsim_clear_faults();
    settle();
    set_critical_message_hook(previousHook_);
    throws_.reset();
}

void DialogTest::useCameras(const std::string& json)
{
    // The JSON is printed when configuring fails; an ASSERT inside a void helper returns from this
    // helper only, so the calling test keeps running.
    ASSERT_TRUE(vsxsim_configure(json.c_str())) << json;
    settle();
}

void settle()
{
    // Waits at most kDeliveryLimitMs for the simulator's queue, then dispatches what it posted;
    // deferred deletes need their own call because sendPostedEvents() without a type never
    // dispatches them.
    EXPECT_TRUE(vsxsim_flush(quorel::test::kDeliveryLimitMs));
    QCoreApplication::sendPostedEvents();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

void press(QAbstractButton* button)
{
    // A null button fails the test instead of crashing on the click.
    ASSERT_NE(button, nullptr);
    QTest::mouseClick(button, Qt::LeftButton);
}

namespace {

// Returns the first row that match accepts, in tree order. With devices false, only top-level
// interface rows are tried; with true, only their direct children. An empty tree or no match gives
// nullptr.
template <typename Match>
QTreeWidgetItem* find_row(const DeviceSelectionDlg& dialog, Match match, bool devices)
{
    QTreeWidget* tree = dialog.tree();
    for (int top = 0; top < tree->topLevelItemCount(); ++top) {
        QTreeWidgetItem* interfaceRow = tree->topLevelItem(top);
        if (!devices) {
            if (match(interfaceRow))
                return interfaceRow;
            continue;
        }
        for (int child = 0; child < interfaceRow->childCount(); ++child)
            if (match(interfaceRow->child(child)))
                return interfaceRow->child(child);
    }
    return nullptr;
}

} // namespace

QTreeWidgetItem* device_row(const DeviceSelectionDlg& dialog, const QString& serial)
{
    // Column 1 of a device row holds its serial.
    return find_row(
        dialog, [&](QTreeWidgetItem* row) { return row->text(1) == serial; }, true);
}

QTreeWidgetItem* interface_row(const DeviceSelectionDlg& dialog, const QString& name)
{
    // Column 0 of an interface row holds its name; the first interface with that name wins.
    return find_row(
        dialog, [&](QTreeWidgetItem* row) { return row->text(0) == name; }, false);
}

namespace {

// One column of the interface rows or of the device rows, in tree order.
QStringList column_texts(const DeviceSelectionDlg& dialog, int column, bool devices)
{
    QStringList texts;
    // The matcher records every visited row and always answers false, so the walk covers all rows
    // and its nullptr result is dropped.
    find_row(
        dialog,
        [&](QTreeWidgetItem* row) {
            texts.append(row->text(column));
            return false;
        },
        devices);
    return texts;
}

} // namespace

QStringList interface_names(const DeviceSelectionDlg& dialog)
{
    return column_texts(dialog, 0, false);
}

QStringList device_serials(const DeviceSelectionDlg& dialog)
{
    return column_texts(dialog, 1, true);
}

QStringList row_labels(const FormGroupBox* pane)
{
    QStringList labels;
    QFormLayout* form = pane->form();
    for (int row = 0; row < form->rowCount(); ++row) {
        QLayoutItem* item = form->itemAt(row, QFormLayout::LabelRole);
        // A row with no QLabel in the label role still adds an empty string, so the list positions
        // keep matching the form's row numbers.
        auto* label = item ? qobject_cast<QLabel*>(item->widget()) : nullptr;
        labels.append(label ? label->text() : QString(""));
    }
    return labels;
}

QWidget* field_of(const FormGroupBox* pane, const QString& label)
{
    QFormLayout* form = pane->form();
    for (int row = 0; row < form->rowCount(); ++row) {
        QLayoutItem* labelItem = form->itemAt(row, QFormLayout::LabelRole);
        auto* text = labelItem ? qobject_cast<QLabel*>(labelItem->widget()) : nullptr;
        // Rows without a label widget are skipped; the first row whose label text equals label is
        // used.
        if (!text || text->text() != label)
            continue;
        QLayoutItem* field = form->itemAt(row, QFormLayout::FieldRole);
        return field ? field->widget() : nullptr;
    }
    return nullptr;
}

QString field_text(const FormGroupBox* pane, const QString& label)
{
    QWidget* field = field_of(pane, label);
    // Only line edits and plain-text edits give text; any other widget, or a missing row, gives an
    // empty string.
    if (auto* edit = qobject_cast<QLineEdit*>(field))
        return edit->text();
    if (auto* plain = qobject_cast<QPlainTextEdit*>(field))
        return plain->toPlainText();
    return {};
}

bool same_picture(const QIcon& a, const QIcon& b)
{
    // Both icons are rendered at 24x24 and converted to one format so that images from different
    // sources compare pixel by pixel.
    const QImage left = a.pixmap(24, 24).toImage().convertToFormat(QImage::Format_ARGB32);
    const QImage right = b.pixmap(24, 24).toImage().convertToFormat(QImage::Format_ARGB32);
    // A null rendering never counts as a match, even when both icons are null.
    return !left.isNull() && left == right;
}

namespace {

QJsonObject stats(const char* serial)
{
    // JSON that does not parse gives an empty object, so the lookups below fall back to their
    // defaults.
    return QJsonDocument::fromJson(QByteArray::fromStdString(simulator_stats(serial))).object();
}

} // namespace

int device_list_registrations()
{
    // nullptr asks for the simulator-wide stats; -1 marks a missing or non-numeric count, which
    // keeps it distinct from zero registrations.
    return stats(nullptr).value("deviceListRegistrations").toInt(-1);
}

bool camera_open(const char* serial)
{
    // A missing key reads as false.
    return stats(serial).value("open").toBool();
}

} // namespace quorel::test
