#pragma once

#include "app/ReplaceQuestion.h"

#include <QString>

class QWidget;

namespace app {

// Asks before one or more files are replaced, the same way everywhere: the
// replace question's title, a question icon, Yes and No with No the default
// (Escape and the window's close button answer No as well). True for Yes.
bool ask_replace(QWidget* parent, const QString& text);

// The same question when the files can also be kept and the work go another
// way: Replace, Keep Files and Cancel, Keep Files the default; Escape and the
// window's close button cancel.
ReplaceChoice ask_replace_or_keep(QWidget* parent, const QString& text);

} // namespace app
