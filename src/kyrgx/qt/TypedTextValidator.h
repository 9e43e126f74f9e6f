#pragma once

#include "kyrgx/TypedNumber.h"

#include <QAbstractSpinBox>
#include <QString>
#include <QValidator>
#include <string>

class QWidget;

namespace app {

// The validator of every number field's line edit: every keystroke arrives,
// so that no other digits are read from what was typed ("1e99" never becomes
// 199, "1,5" never 15), and no text is ever fixed up behind the user's back
// (an emptied field never becomes its minimum). The field judges the whole
// text itself when it is committed (kyrgx/TypedNumber.h); a text the field
// calls invalid is only intermediate here.
class TypedTextValidator : public QValidator {
public:
    explicit TypedTextValidator(QAbstractSpinBox* box) : QValidator(box), box_(box) {}
    State validate(QString& input, int& pos) const override
    {
        const State state = box_->validate(input, pos);
        return state == Invalid ? Intermediate : state;
    }
    void fixup(QString& /*input*/) const override {}

private:
    QAbstractSpinBox* box_;
};

// The text as the number readers take it: UTF-8, blanks around it dropped.
std::string typed_utf8(const QString& text);

// The words that tell the user why a field refuses its text; empty for None.
QString typed_refusal_text(TypedRefusal why);

// The look of every number field that refuses its text: a red frame, and the
// reason in its tool tip. None gives the field its theme's frame again.
void show_typed_refusal(QAbstractSpinBox* field, TypedRefusal why);

} // namespace app
