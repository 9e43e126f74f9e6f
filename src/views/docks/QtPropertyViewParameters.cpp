// The row adapters: each forwards its operations to its editor while the
// editor lives, and passes the editor's events on with itself as sender.

#include "views/docks/QtPropertyViewParameters.h"

#include "views/docks/ColorChoice.h"
#include "views/grid/BoolParamater.h"
#include "views/grid/DynListParameter.h"
#include "views/grid/ExposureParameter.h"
#include "views/grid/FilenameParameter.h"
#include "views/grid/FloatParameter.h"
#include "views/grid/IntParameter.h"
#include "views/grid/ListParameter.h"
#include "views/grid/PushParameter.h"
#include "views/grid/StringParameter.h"

#include <QLineEdit>

namespace app::QtView {

namespace {
// The slider scale code each float and exposure row passes to its editor's setSliderScale:
// setLogarithmic(true) sends 1 and setLogarithmic(false) sends 0.
constexpr int kLinearSlider = 0;
constexpr int kLogarithmicSlider = 1;
} // namespace

// ---- floating-point row

std::shared_ptr<QtPropertyViewAbsParameter> QtPropertyViewAbsParameter::create(GridRow<FloatParameter> row)
{
    // make() builds the adapter over the row's label and editor and subscribes its activated event
    // to both, holding the adapter weakly.
    auto adapter = make<QtPropertyViewAbsParameter>(row);
    // A row without an editor still yields an adapter, but nothing is forwarded, and every setter
    // and query of that adapter is a no-op or returns an empty value.
    if (row.second)
        forward(adapter, row.second->eventValueChanged, &QtPropertyViewAbsParameter::valueChanged);
    return adapter;
}

// Each setter below checks editor_ first because the QPointer turns null once the grid deletes the
// editor, so a call after the view was cleared does nothing.
void QtPropertyViewAbsParameter::setValue(double value)
{
    if (editor_)
        editor_->setValue(value);
}

void QtPropertyViewAbsParameter::setLogarithmic(bool logarithmic)
{
    // For example, setLogarithmic(true) reaches the editor as setSliderScale(1), and
    // setLogarithmic(false) as setSliderScale(0).
    if (editor_)
        editor_->setSliderScale(logarithmic ? kLogarithmicSlider : kLinearSlider);
}

void QtPropertyViewAbsParameter::setUnit(const std::wstring& unit)
{
    if (editor_)
        editor_->setUnit(unit);
}

void QtPropertyViewAbsParameter::setup(double minimum, double maximum, double value, double step, bool locked,
                                       bool readOnly)
{
    if (editor_)
        editor_->setup(minimum, maximum, value, step, locked, readOnly);
}

// ---- exposure row

std::shared_ptr<QtPropertyViewExposureParameter>
QtPropertyViewExposureParameter::create(GridRow<ExposureParameter> row)
{
    auto adapter = make<QtPropertyViewExposureParameter>(row);
    if (row.second)
        forward(adapter, row.second->eventValueChanged, &QtPropertyViewExposureParameter::valueChanged);
    return adapter;
}

void QtPropertyViewExposureParameter::setValue(double value)
{
    if (editor_)
        editor_->setValue(value);
}

void QtPropertyViewExposureParameter::setLogarithmic(bool logarithmic)
{
    if (editor_)
        editor_->setSliderScale(logarithmic ? kLogarithmicSlider : kLinearSlider);
}

void QtPropertyViewExposureParameter::setUnit(const std::wstring& unit)
{
    if (editor_)
        editor_->setUnit(unit);
}

// The exposure editor is not repainted here; scheduleRepaint is asked for one, so several calls in
// a row can be served by a single paint.
void QtPropertyViewExposureParameter::repaint()
{
    if (editor_)
        editor_->scheduleRepaint();
}

void QtPropertyViewExposureParameter::setup(double minimum, double maximum, double value, double step,
                                            bool locked, bool readOnly)
{
    if (editor_)
        editor_->setup(minimum, maximum, value, step, locked, readOnly);
}

// ---- integer row

std::shared_ptr<QtPropertyViewRangeParameter> QtPropertyViewRangeParameter::create(GridRow<IntParameter> row)
{
    auto adapter = make<QtPropertyViewRangeParameter>(row);
    if (row.second)
        forward(adapter, row.second->eventValueChanged, &QtPropertyViewRangeParameter::valueChanged);
    return adapter;
}

void QtPropertyViewRangeParameter::setValue(int64_t value)
{
    if (editor_)
        editor_->setValue(value);
}

void QtPropertyViewRangeParameter::setup(int64_t minimum, int64_t maximum, int64_t value, int64_t step,
                                         bool locked, bool readOnly)
{
    if (editor_)
        editor_->setup(minimum, maximum, value, step, locked, readOnly);
}

// Passed straight to the integer editor; the adapter keeps no state of its own about the refused
// text.
void QtPropertyViewRangeParameter::refuseUnfitText()
{
    if (editor_)
        editor_->refuseUnfitText();
}

// ---- check box row

std::shared_ptr<QtPropertyViewSwitchParamater>
QtPropertyViewSwitchParamater::create(GridRow<BoolParamater> row)
{
    auto adapter = make<QtPropertyViewSwitchParamater>(row);
    if (row.second)
        forward(adapter, row.second->eventValueChanged, &QtPropertyViewSwitchParamater::valueChanged);
    return adapter;
}

void QtPropertyViewSwitchParamater::setValue(bool value)
{
    if (editor_)
        editor_->setValue(value);
}

void QtPropertyViewSwitchParamater::setup(bool value, bool locked, bool readOnly)
{
    if (editor_)
        editor_->setup(value, locked, readOnly);
}

// ---- choice row

std::shared_ptr<QtPropertyViewListParameter> QtPropertyViewListParameter::create(GridRow<ListParameter> row)
{
    auto adapter = make<QtPropertyViewListParameter>(row);
    if (row.second)
        forward(adapter, row.second->eventSelectionChanged, &QtPropertyViewListParameter::selectionChanged);
    return adapter;
}

// The item list is taken by value and moved into the editor, so a caller that passes an rvalue
// avoids a copy.
void QtPropertyViewListParameter::setItems(std::vector<std::wstring> items)
{
    if (editor_)
        editor_->setItems(std::move(items));
}

void QtPropertyViewListParameter::setCurrentText(const std::wstring& text)
{
    if (editor_)
        editor_->setCurrentText(text);
}

// Answers with an empty string when the editor is gone, so callers cannot tell an empty selection
// from a deleted row.
std::wstring QtPropertyViewListParameter::currentText()
{
    return editor_ ? editor_->current() : std::wstring();
}

void QtPropertyViewListParameter::setup(std::wstring current, std::vector<std::wstring> items, bool locked,
                                        bool readOnly)
{
    if (editor_)
        editor_->setup(std::move(current), std::move(items), locked, readOnly);
}

// ---- text row

std::shared_ptr<QtPropertyViewStringParamater>
QtPropertyViewStringParamater::create(GridRow<StringParameter> row)
{
    auto adapter = make<QtPropertyViewStringParamater>(row);
    // The text row forwards two events: each text change, and the end of an edit, which the
    // controller may use to commit.
    if (row.second) {
        forward(adapter, row.second->eventTextChanged, &QtPropertyViewStringParamater::textChanged);
        forward(adapter, row.second->eventEditingFinished, &QtPropertyViewStringParamater::editingFinished);
    }
    return adapter;
}

void QtPropertyViewStringParamater::setText(const std::wstring& text)
{
    if (editor_)
        editor_->setText(text);
}

void QtPropertyViewStringParamater::setReadOnly(bool readOnly)
{
    if (editor_)
        editor_->setReadOnly(readOnly);
}

void QtPropertyViewStringParamater::setValid(bool valid)
{
    if (editor_)
        editor_->setValid(valid);
}

void QtPropertyViewStringParamater::setRefused(const std::wstring& why)
{
    if (editor_)
        editor_->setRefused(why);
}

std::wstring QtPropertyViewStringParamater::text()
{
    return editor_ ? editor_->text() : std::wstring();
}

// ---- file-name row

std::shared_ptr<QtPropertyViewFilenameParamater>
QtPropertyViewFilenameParamater::create(GridRow<FilenameParameter> row)
{
    auto adapter = make<QtPropertyViewFilenameParamater>(row);
    if (row.second) {
        // The file-name row forwards text changes and browse requests; choosing the file is left
        // to whoever handles browseRequested.
        forward(adapter, row.second->eventTextChanged, &QtPropertyViewFilenameParamater::textChanged);
        forward(adapter, row.second->eventBrowse, &QtPropertyViewFilenameParamater::browseRequested);
    }
    return adapter;
}

void QtPropertyViewFilenameParamater::setText(const std::wstring& path)
{
    if (editor_)
        editor_->setText(path);
}

std::wstring QtPropertyViewFilenameParamater::text()
{
    return editor_ ? editor_->text() : std::wstring();
}

// ---- push-button row

std::shared_ptr<QtPropertyViewPushParam> QtPropertyViewPushParam::create(GridRow<PushParameter> row)
{
    auto adapter = make<QtPropertyViewPushParam>(row);
    if (row.second)
        forward(adapter, row.second->eventClicked, &QtPropertyViewPushParam::pushed);
    return adapter;
}

// The push row's editor text is the button caption, converted from the wide string to a QString.
void QtPropertyViewPushParam::setButtonText(const std::wstring& text)
{
    if (editor_)
        editor_->setText(QString::fromStdWString(text));
}

// Unlike the other setters, this one acts on the label, so it is guarded by label_ and keeps
// working while the editor is gone.
void QtPropertyViewPushParam::setLabelText(const std::wstring& text)
{
    if (label_)
        label_->setText(QString::fromStdWString(text));
}

// ---- colour row

QtPropertyViewColorParameter::QtPropertyViewColorParameter(PropertyGridLabelBase* label,
                                                           PushParameter* editor, uint32_t color)
    : QtPropertyViewRow(label, editor), color_(color)
{
    // The button shows the starting colour at once, before any click opens the picker.
    if (editor)
        showColor(editor, color);
}

std::shared_ptr<QtPropertyViewColorParameter> QtPropertyViewColorParameter::create(GridRow<PushParameter> row,
                                                                                   uint32_t color)
{
    auto adapter = make<QtPropertyViewColorParameter>(row, color);
    if (row.second) {
        // The click handler holds the adapter weakly, so a button that outlives the adapter stops
        // opening the picker instead of keeping the adapter alive.
        const std::weak_ptr<QtPropertyViewColorParameter> weak = adapter;
        row.second->eventClicked.push_back([weak](IViewBase*) {
            if (auto self = weak.lock())
                self->choose();
        });
    }
    return adapter;
}

void QtPropertyViewColorParameter::choose()
{
    // The picker starts from the colour currently kept; an empty result, as when nothing was
    // chosen, leaves the colour, the button and listeners untouched.
    const std::optional<uint32_t> chosen = chooseColor(color_);
    // The picker's event loop may have cleared the view meanwhile.
    if (!chosen || !editor_)
        return;
    // The colour is stored and shown before the event is raised, so a listener that reads color()
    // sees the new value.
    color_ = *chosen;
    showColor(editor_, color_);
    raise_event(colorChanged, this, color_);
}

void QtPropertyViewColorParameter::setColor(uint32_t color)
{
    // The colour is kept even when the editor is gone, so color() still reports the last value
    // set.
    color_ = color;
    if (editor_)
        showColor(editor_, color);
}

// ---- editable list row

std::shared_ptr<QtPropertyDynListParameter> QtPropertyDynListParameter::create(GridRow<DynListParameter> row)
{
    auto adapter = make<QtPropertyDynListParameter>(row);
    if (row.second) {
        // The editable list forwards selection, addition and removal with their own arguments;
        // renaming is handled apart below.
        DynListParameter* editor = row.second;
        forward(adapter, editor->eventSelectionChanged, &QtPropertyDynListParameter::selectionChanged);
        forward(adapter, editor->eventItemAdded, &QtPropertyDynListParameter::itemAdded);
        forward(adapter, editor->eventItemRemoved, &QtPropertyDynListParameter::itemRemoved);
        // The renamed entry's new text only; its index is not passed on.
        const std::weak_ptr<QtPropertyDynListParameter> weak = adapter;
        // Only the new text is passed on: a listener learns the new name but not which position
        // was renamed.
        editor->eventItemChanged.push_back([weak](IViewBase*, int, std::wstring text) {
            if (auto self = weak.lock())
                raise_event(self->itemChanged, self.get(), text);
        });
    }
    return adapter;
}

// Replaces the editor's whole item list; the adapter keeps no copy of the items.
void QtPropertyDynListParameter::setItems(std::vector<std::wstring> items)
{
    if (editor_)
        editor_->setItems(std::move(items));
}

void QtPropertyDynListParameter::setCurrentText(const std::wstring& text)
{
    if (editor_)
        editor_->setCurrentText(text);
}

std::wstring QtPropertyDynListParameter::currentText()
{
    return editor_ ? editor_->current() : std::wstring();
}

} // namespace app::QtView
