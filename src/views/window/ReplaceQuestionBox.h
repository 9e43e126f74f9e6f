#pragma once

#include <QString>

class QWidget;

namespace app {

// Asks before one or more files are replaced, the same way everywhere: the
// replace question's title, a question icon, Yes and No with No the default
// (Escape and the window's close button answer No as well). True for Yes.
bool ask_replace(QWidget* parent, const QString& text);

} // namespace app
