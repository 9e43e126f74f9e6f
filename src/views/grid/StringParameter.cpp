/*
 * Shows a wide string in a read-only line edit and passes the edit's textChanged and
 * editingFinished signals on as events, each raised through guardedCall. setText keeps text_ and
 * the shown text in step, and setRefused turns a reason into a red border with that reason as the
 * tool tip.
 */
#include "views/grid/StringParameter.h"

namespace app::QtView {

StringParameter::StringParameter(std::wstring text, QWidget* parent)
    : PropertyGridParameterBase<QLineEdit>(QString::fromStdWString(text), parent), text_(std::move(text))
{
    setReadOnly(true);
    setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    setMaximumWidth(1000);
    connect(this, &QLineEdit::textChanged, this, [this](const QString& changed) {
        guardedCall("StringParameter::onTextChanged()",
                    [&] { raise_event(eventTextChanged, nullptr, changed.toStdWString()); });
    });
    connect(this, &QLineEdit::editingFinished, this, [this] {
        guardedCall("StringParameter::onEditingFinished()",
                    [&] { raise_event(eventEditingFinished, nullptr, QLineEdit::text().toStdWString()); });
    });
    installEventFilters();
}

void StringParameter::setText(const std::wstring& text)
{
    text_ = text;
    QLineEdit::setText(QString::fromStdWString(text));
}

void StringParameter::setValid(bool valid)
{
    setStyleSheet(valid ? "QLineEdit { border-color: #3f3f46;}" : "QLineEdit { border-color: #ff0000;}");
}

void StringParameter::setRefused(const std::wstring& why)
{
    // An empty reason restores the normal border and sets an empty tool tip.
    setValid(why.empty());
    setToolTip(QString::fromStdWString(why));
}

} // namespace app::QtView
