/*
 * Turns a field's typed text into UTF-8 for the number readers and marks a spin box that refuses
 * its text.
 */
#include "kyrgx/qt/TypedTextValidator.h"

#include "app/Localization.h"

namespace app {

std::string typed_utf8(const QString& text)
{
    return text.trimmed().toStdString();
}

QString typed_refusal_text(TypedRefusal why)
{
    if (why == TypedRefusal::None)
        return {};
    // The reason's key is looked up in the localized strings and widened into a QString.
    return QString::fromStdWString(Localization::getString(typed_refusal_key(why)));
}

void show_typed_refusal(QAbstractSpinBox* field, TypedRefusal why)
{
    const bool refused = why != TypedRefusal::None;
    field->setStyleSheet(refused ? QStringLiteral("QAbstractSpinBox { border-color: #ff0000;}") : QString());
    field->setToolTip(typed_refusal_text(why));
}

} // namespace app
