/*
 * Plays a test script of keys into the focused widget, one step every kStepMs milliseconds through
 * single-shot timers. The constructor parses the script into steps: "type:" adds one step per
 * character, "wait-for:" adds a step that waits for a file, and "key:" adds a named key. Unknown
 * key names and other lines are dropped. next() runs one step and schedules itself again.
 */
#include "application/ScriptedKeys.h"

#include <QApplication>
#include <QFileInfo>
#include <QKeyEvent>
#include <QPointer>
#include <QTimer>
#include <QWidget>

namespace application {

namespace {
// Delay between steps, and also the polling interval while no target shows or a file is awaited.
constexpr int kStepMs = 30;
}

ScriptedKeys::ScriptedKeys(const QString& script, QObject* owner) : QObject(owner)
{
    for (const QString& line : script.split(QLatin1Char('\n'), Qt::SkipEmptyParts)) {
        if (line.startsWith(QLatin1String("type:"))) {
            for (const QChar c : line.mid(5))
                steps_.push_back({0, QString(c), {}});
        } else if (line.startsWith(QLatin1String("wait-for:"))) {
            steps_.push_back({0, {}, line.mid(9)});
        } else if (line.startsWith(QLatin1String("key:"))) {
            const QString name = line.mid(4);
            const int key = name == QLatin1String("Return")      ? Qt::Key_Return
                            : name == QLatin1String("Escape")    ? Qt::Key_Escape
                            : name == QLatin1String("Tab")       ? Qt::Key_Tab
                            : name == QLatin1String("Backspace") ? Qt::Key_Backspace
                            : name == QLatin1String("Down")      ? Qt::Key_Down
                            : name == QLatin1String("Up")        ? Qt::Key_Up
                                                                 : 0;
            if (key != 0)
                steps_.push_back({key, {}, {}});
        }
    }
    QTimer::singleShot(kStepMs, this, [this] { next(); });
}

void ScriptedKeys::next()
{
    QWidget* target = QApplication::focusWidget();
    if (!target)
        if (QWidget* modal = QApplication::activeModalWidget())
            target = modal->focusWidget() ? modal->focusWidget() : modal;
    // No visible target yet: retry later without using up a step.
    if (!target || !target->isVisible()) {
        QTimer::singleShot(kStepMs, this, [this] { next(); });
        return;
    }
    // After the last step no timer is set, so the script ends here.
    if (at_ >= steps_.size())
        return;
    if (!steps_[at_].file.isEmpty()) {
        if (QFileInfo::exists(steps_[at_].file))
            ++at_;
        QTimer::singleShot(kStepMs, this, [this] { next(); });
        return;
    }
    const Step step = steps_[at_++];
    // A printable character's key code is its upper-case code point.
    const int key = step.key ? step.key : step.text.at(0).toUpper().unicode();
    // The press may destroy the target; the QPointer then turns null and the release is skipped.
    QPointer<QWidget> to(target);
    QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier, step.text);
    QApplication::sendEvent(to, &press);
    if (to) {
        QKeyEvent release(QEvent::KeyRelease, key, Qt::NoModifier, step.text);
        QApplication::sendEvent(to, &release);
    }
    QTimer::singleShot(kStepMs, this, [this] { next(); });
}

} // namespace application
