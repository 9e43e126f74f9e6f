#pragma once

#include <QObject>
#include <QString>
#include <vector>

namespace application {

// Tests only: the key steps of a dialog's test script (kDialogTestKeysVariable),
// sent one at a time to the widget that has the focus, as typing does.
class ScriptedKeys : public QObject {
public:
    ScriptedKeys(const QString& script, QObject* owner);

private:
    struct Step {
        int key;      // 0: a character, or a wait
        QString text; // the character
        QString file; // waits until it exists (the test's sign to go on)
    };
    void next();

    std::vector<Step> steps_;
    size_t at_ = 0;
};

} // namespace application
