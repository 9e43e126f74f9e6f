#pragma once

#include <QAbstractSpinBox>
#include <QValidator>

namespace app {

// A spin box field's validator that lets every keystroke arrive, so that no
// other digits are read from what was typed ("1e99" never becomes 199, "1,5"
// never 15). The box judges the whole text when it is committed; text it
// calls invalid is only intermediate here.
class TypedTextValidator : public QValidator {
public:
    explicit TypedTextValidator(QAbstractSpinBox* box) : QValidator(box), box_(box) {}
    State validate(QString& input, int& pos) const override
    {
        const State state = box_->validate(input, pos);
        return state == Invalid ? Intermediate : state;
    }
    void fixup(QString& input) const override { box_->fixup(input); }

private:
    QAbstractSpinBox* box_;
};

} // namespace app
